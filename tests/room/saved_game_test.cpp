// Saved games in whole games: what a save holds comes back at the start of
// the step after a load (instances, running rooms, globals, the run state and
// a pending room change); loads that cannot be read change nothing; the file
// forms and the queue's rules.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include "../support/builtin_call.h"
#include "../support/line_console.h"
#include "core/memory/size_limits.h"
#include "data/buffer_table.h"
#include "data/save_area.h"
#include "input/virtual_buttons.h"
#include "game_harness.h"
#include "../support/box_sprite.h"
#include "lang/runtime/object_runtime.h"
#include "room/saving/room_save_game.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/builtins/saved_game.h"
#include "runner/collision/collision_pass.h"
#include "runner/collision/collision_queries.h"
#include "runner/datafile/game_options.h"
#include "runner/events/commands.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance_activation.h"
#include "runner/instances/sprite_seam.h"
#include "script/variables/variables.h"

using namespace harness;

namespace {

// Plays small games in the harness whose event code saves and loads, and checks what the running
// game holds afterwards. An event counts the steps in the counter below, which is not part of a
// save and so keeps counting across a load; the tests choose by it when to save, change, load and
// check. A load is only queued by the call and takes effect at the start of the next step, so its
// result is looked at in a later event than the one that asked for it. Values passed between
// events sit in static variables, as the event functions capture locals by copy. The fixture
// empties the global tables, the buffers and the load queue between games.
int g_saved_game_step = 0;
// Collects the lines of the debug console, where refused loads and saves are reported; g_errors
// holds the errors separately.
LineConsole g_debug;

// Looks the slot up at each call, so a test keeps no pointer to it across a load.
RValue* Global(int n) { return GlobalObject_Get()->GetSlot(n); }

// Returns an index into the buffer table, not a pointer. The tests do not free these buffers one
// by one; Fresh releases them together.
int32_t NewBuffer() { return Buffer_Create(256, BUFFER_GROW, 1); }

// A buffer holding bytes, positioned at its start.
int32_t BufferOf(const std::vector<uint8_t>& bytes)
{
    const int32_t index = Buffer_Create(int32_t(bytes.size()), BUFFER_GROW, 1);
    Buffer_Base* b = Buffer_Get(index);
    b->LoadFromMemory(bytes.data(), int64_t(bytes.size()), 0, int64_t(bytes.size()), 0);
    // A load reads from the buffer's position, so it is put at the start whatever LoadFromMemory
    // left.
    b->Seek(0, 0);
    return index;
}

// Copies up to the position and not the whole allocation, so the unused room of a grown buffer
// stays out. Call it before any Seek on the buffer, as it relies on the position still marking the
// end of the writing.
std::vector<uint8_t> BytesOf(int32_t index)
{
    const Buffer_Base* b = Buffer_Get(index);
    return std::vector<uint8_t>(b->data, b->data + b->position);  // written from the start
}

// The games get two globals and three instance variables.
void Configure()
{
    SavedGame_Install();
    // The tables are set up in this hook so that they exist before the game's data is read.
    // Global(0) is then "level" and Global(1) is "best", and an instance has slots 0 to 2.
    GameData_Hooks().before_chunks = [](const GameDataDescriptor*) {
        Variable_InitNameTables(2, 3, 0);
        Variable_Define("level", VARIABLE_SCOPE_GLOBAL, 0);
        Variable_Define("best", VARIABLE_SCOPE_GLOBAL, 1);
    };
}

// Adds to the game fixture a debug console that keeps its lines and a clean set of the global
// tables that saving touches.
struct SavedGameTest : GameTest {
    tagIConsole* kept_debug = DebugConsole;

    void SetUp() override
    {
        g_saved_game_step = 0;
        g_debug.lines.clear();
        Fresh();
        DebugConsole = &g_debug;
    }
    void TearDown() override
    {
        // The base fixture ends first, so the tables and buffers are emptied only after its own
        // cleaning up.
        GameTest::TearDown();
        Fresh();
        DebugConsole = kept_debug;
    }
    // Static and separate from SetUp because the tests that run several games in a loop call it
    // between them, where SetUp does not run again. It does not reset the step counter or the log;
    // a loop that needs that does it itself.
    static void Fresh()
    {
        SavedGame_Reset();
        Buffer_FreeAll();
        ScriptObjects_Reset();
        Variable_ResetNames();
        LoadSave_Reset();
    }
};

TEST_F(SavedGameTest, LoadBringsBackInstancesGlobalsAndRunStateAtTheNextStep)
{
    Game game;
    game.configure = Configure;
    const int ctl = game.AddObject("controller");
    const int mover = game.AddObject("mover");
    const int first = game.AddRoom("first");
    const int second = game.AddRoom("second");
    game.Place(first, ctl);
    const int32_t a = game.Place(first, mover, 10, 20);
    const int32_t b = game.Place(first, mover, 30, 40);
    game.Place(second, ctl);
    // Static, so the save event can set them and a later event can read them. A local captured by
    // [=] would be a copy made when the event was added.
    static int32_t saved, counter;
    game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([=](CInstance*, CInstance*) {
        RunState& run = Run_State();
        ++g_saved_game_step;
        if (g_saved_game_step == 1) {
            CInstance* i = Instance_Find(a);
            i->SetPosition(12.5f, 20.0f);
            i->alarm[3] = 7;
            // Slot 1 holds a text and global 0 a number, so both kinds of value pass through the
            // save.
            RValue_SetString(i->GetSlot(1), "hello");
            *Global(0) = RValue_MakeReal(5.0);
            run.score = 1234;
            run.health = 42.5;
            run.lives = 3;
            run.score_caption = "Points: ";
            saved = NewBuffer();
            ASSERT_TRUE(Game_SaveToBuffer(saved));
            // Read right after the save. The two instances made below use up more ids, so the id
            // expected after the load, counter + 1, is reached only if the counter was put back
            // too.
            counter = int32_t(Header_Settings().instance_id_counter);
            // Everything changes after the save.
            i->SetPosition(99.0f, 99.0f);
            RValue_SetString(i->GetSlot(1), "changed");
            *Global(0) = RValue_MakeReal(6.0);
            run.score = 1;
            run.health = 7.0;
            run.room->AddInstance(0.0f, 0.0f, mover);
            // One of the extra instances is deactivated, so both room lists have something that
            // the load must remove.
            run.room->AddInstance(0.0f, 0.0f, mover)->SetDeactivated(true);
            // Asked for after the save, so step 2 runs in the second room and the load has to come
            // back to the first.
            run.room_command = second;
        } else if (g_saved_game_step == 2) {
            EXPECT_EQ(run.room_index, second);
            Buffer_Get(saved)->Seek(0, 0);
            // The answer says only that the load was queued. The two checks below show the game
            // still in the second room with the changed score.
            EXPECT_TRUE(Game_LoadFromBuffer(saved));
            EXPECT_EQ(run.room_index, second) << "a load waits for the next step";
            EXPECT_EQ(run.score, 1);
        }
    }));
    game.On(ctl, EVENT_STEP, EVENT_STEP_BEGIN, game.Code([=](CInstance*, CInstance*) {
        // This event runs before the counter is raised, so 0 means the very first step. Instance b
        // is therefore already deactivated when the save is made.
        if (g_saved_game_step == 0) Instance_Find(b)->SetDeactivated(true);  // saved deactivated
        // The counter is still 2 at the beginning of the third step, which makes this the first
        // event to see the loaded game.
        if (g_saved_game_step != 2) return;
        RunState& run = Run_State();
        // Logged ahead of the checks. Without the entry a game that never reached this event would
        // pass, as none of the checks would have run.
        g_log.push_back("checked");
        EXPECT_EQ(run.room_index, first);
        CInstance* i = Instance_Find(a);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->x, 12.5f);
        EXPECT_EQ(i->alarm[3], 7);
        EXPECT_STREQ(RValue_GetStringText(i->GetSlot(1)), "hello");
        CInstance* parked = Instance_Find(b);
        ASSERT_NE(parked, nullptr);
        EXPECT_EQ(parked->x, 30.0f);
        EXPECT_TRUE(parked->deactivated);
        EXPECT_EQ(run.room->deactivated.head, parked);
        EXPECT_EQ(run.room->deactivated.count, 1) << "the instances made after the save are gone";
        ASSERT_EQ(Object_Get(mover)->instances.count, 1) << "a deactivated instance joins no object list";
        EXPECT_EQ(Object_Get(mover)->instances.head->item, i);
        // The controller and instance a.
        EXPECT_EQ(run.room->instances.count, 2);
        EXPECT_EQ(Global(0)->val, 5.0);
        EXPECT_EQ(run.score, 1234);
        EXPECT_EQ(run.health, 42.5) << "health keeps its fraction";
        EXPECT_EQ(run.lives, 3);
        EXPECT_EQ(run.score_caption, "Points: ");
        EXPECT_EQ(run.room->AddInstance(0.0f, 0.0f, mover)->id, counter + 1) << "ids continue from the saved counter";
        Command_EndGame();
    }));
    EXPECT_EQ(game.Run(), 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"checked"});
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
}

// An instance saved while deactivated and activated after the load collides
// and is found again just as it is without the save, in the collision tree as
// in the object pairs. The mover shifts a pixel every step, so the tree pass
// searches from it.
TEST_F(SavedGameTest, AnInstanceSavedDeactivatedCollidesAgainOnceActivated)
{
    // The same game is played four times, with either collision pass and with or without the save,
    // and has to give the same log.
    for (const bool tree : {false, true})
        for (const bool load : {false, true}) {
            SCOPED_TRACE(std::string(tree ? "collision tree" : "object pairs") + (load ? ", loaded" : ", no save"));
            Game game;
            // The event functions here capture nothing, so what they need is static, and it is
            // assigned afresh for each of the four games.
            static int mover = 0, block = 0;
            static bool reload = false;
            static int32_t saved = -1;
            reload = load;
            mover = game.AddObject("mover");
            block = game.AddObject("block");
            for (int o : {mover, block}) game.Object(o).sprite = 0;
            if (tree) game.options.flags |= 1u << option_bit::kFastCollision;
            game.On(mover, EVENT_COLLISION, block, game.Code([](CInstance*, CInstance* other) {
                g_log.push_back("step " + std::to_string(g_saved_game_step) + ": hits " + std::to_string(other->id));
            }));
            game.On(mover, EVENT_STEP, EVENT_STEP_BEGIN, game.Code([](CInstance* self, CInstance*) {
                // Deactivated in the first step, so the save at the end of step 2 holds the block
                // deactivated in the games that load.
                if (++g_saved_game_step == 1) Instance_DeactivateObject(self, self, block);
            }));
            // After the pass, so a change shows in the next step's pass.
            game.On(mover, EVENT_STEP, EVENT_STEP_END, game.Code([](CInstance* self, CInstance*) {
                const int step = g_saved_game_step;
                // The x goes between 50 and 51: 51 in step 5 and 50 in step 6.
                self->SetPosition(float(50 + step % 2), 50.0f);
                if (reload && step == 2) {
                    saved = NewBuffer();
                    ASSERT_TRUE(Game_SaveToBuffer(saved));
                }
                // Asked for at the end of step 3, the load takes effect as step 4 starts. The
                // counter is not restored, so the activation below still happens at the end of
                // step 4 in the games that load and in those that do not.
                if (reload && step == 3) {
                    Buffer_Get(saved)->Seek(0, 0);
                    ASSERT_TRUE(Game_LoadFromBuffer(saved));
                }
                if (step == 4) Instance_ActivateObject(self, self, block);
                // Step 5 is the first whole step with the block active again. The position,
                // rectangle and meeting queries are asked besides the collision event, because
                // they can go wrong separately.
                if (step >= 5)
                    g_log.push_back("step " + std::to_string(step) + ": place " +
                                    IdText(Command_InstancePlace(self, self->x, self->y, TARGET_ALL)) + ", rect " +
                                    IdText(Command_CollisionRectangle(self, 45, 45, 60, 60, TARGET_ALL, false, true)) +
                                    ", meeting " + std::to_string(Command_PlaceMeeting(self, block, self->x, self->y)));
                if (step == 6) Command_EndGame();
            }));
            const int room = game.AddRoom("room");
            const std::string b = std::to_string(game.Place(room, block, 50, 50));
            game.Place(room, mover, 50, 50);
            // Runs for each of the four games, so the collision state starts empty and the hooks
            // are in place before play.
            game.configure = [] {
                Configure();
                SpriteSeam_SetLookup(BoxSprite);
                Collision_Reset();
                Collision_InstallHooks();
            };
            // Fresh leaves the counter alone, so without this the second game would begin past the
            // step that deactivates the block.
            g_saved_game_step = 0;
            EXPECT_EQ(game.Run(), 0);
            Collision_Reset();
            EXPECT_EQ(g_errors, std::vector<std::string>{});
            // No hit appears before step 5: the block is deactivated until the end of step 4,
            // although the mover stands on it from the start.
            EXPECT_EQ(g_log, (std::vector<std::string>{"step 5: hits " + b,
                                                       "step 5: place " + b + ", rect " + b + ", meeting 1",
                                                       "step 6: hits " + b,
                                                       "step 6: place " + b + ", rect " + b + ", meeting 1"}));
            g_log.clear();
            g_errors.clear();
            Fresh();
        }
}

// A change still queued when the game is saved (the lists move at the next
// update) comes back from the load as the running game has it a step later:
// a deactivation on the deactivated list and rejoined by an activation, an
// activation live, a destroyed instance gone, a changed one in its new
// object, one made in the saving event there. Each case runs twice, once
// loading the save a step after it was made; from the step after the load
// on, the two runs see the same room.
TEST_F(SavedGameTest, ChangesQueuedInTheSavingEventLoadAsAStepLaterHasThem)
{
    namespace fs = std::filesystem;
    // The process id keeps two runs of the tests at the same time out of each other's files.
    const fs::path root = fs::temp_directory_path() / ("saved_game_queued_" + std::to_string(getpid()));
    // What the step after the load sees, and the steps after every instance
    // was activated; C the controller, X the instance of obj_x, N one made.
    struct Case {
        const char* name;
        const char* setup;   // in the begin step of the saving step, applied before it
        const char* change;  // in the saving event, before game_save
        const char* seen;
        // Left empty when activating every instance changes nothing; the line in seen is then
        // expected for the later steps too.
        const char* activated;
    };
    // In the rows, -4 is what instance_find gives when there is no such instance. The activation
    // row first deactivates X in the begin step, so that its change in the normal step has
    // something to bring back.
    const Case cases[] = {
        {"deactivation", "", "instance_deactivate_object", "live C, parked X, stepped, x 0 first -4, y 0 first -4",
         "live C X, parked, stepped X, x 1 first X, y 0 first -4"},
        {"activation", "instance_deactivate_object", "instance_activate_object",
         "live C X, parked, stepped X, x 1 first X, y 0 first -4", ""},
        {"destroy", "", "instance_destroy", "live C, parked, stepped, x 0 first -4, y 0 first -4", ""},
        {"instance_change", "", "instance_change", "live C X, parked, stepped X, x 0 first -4, y 1 first X", ""},
        {"creation", "", "instance_create", "live C X N, parked, stepped X N, x 2 first X, y 0 first -4", ""},
    };
    static int x = 0, y = 0;
    static const Case* running = nullptr;
    static bool reload = false;
    // Emptied in the controller's begin step and filled by the normal step events, so at the end
    // of a step it names the instances whose step event ran in it. An instance can be on the live
    // list and still be left out of the events, which the lists alone would not show.
    static std::set<int32_t> stepped;
    std::map<std::string, std::vector<std::string>> seen;  // without the load
    for (const Case& c : cases)
        for (const bool load : {false, true}) {
            fs::remove_all(root);
            fs::create_directories(root / "game");
            // Sends the saved files into the temporary folder; the game's own folder name,
            // savetest, is added to it.
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            running = &c;
            reload = load;
            stepped.clear();
            g_saved_game_step = 0;
            Game game;
            game.configure = [root] {
                Configure();
                Instance_RegisterBuiltins();
                LoadSave_SetGame((root / "game" / "data.win").c_str(), "savetest");
            };
            const int ctl = game.AddObject("controller");
            x = game.AddObject("obj_x");
            y = game.AddObject("obj_y");
            const int room = game.AddRoom("only");
            const int32_t cid = game.Place(room, ctl);
            const int32_t xid = game.Place(room, x, 10, 10);
            for (int o : {x, y})
                game.On(o, EVENT_STEP, EVENT_STEP_NORMAL,
                        game.Code([](CInstance* self, CInstance*) { stepped.insert(self->id); }));
            const auto file = [](const char* routine, CInstance* self) {
                std::vector<RValue> args;
                args.push_back(TextArgument("p.sav"));
                RValue r = CallBuiltinWith(routine, self, std::move(args));
                RValue_Free(&r);
            };
            // Calls a builtin with number arguments and gives its answer as a number, or -1 when
            // it answers with something else. A count cannot be -1 and a missing instance is -4,
            // so the log tells the three apart.
            const auto call = [](const char* routine, CInstance* self, std::initializer_list<double> reals) {
                RValue r = CallBuiltinWith(routine, self, RealArguments(reals));
                const double answer = r.Kind() == VALUE_REAL ? r.val : -1;
                RValue_Free(&r);
                return answer;
            };
            game.On(ctl, EVENT_STEP, EVENT_STEP_BEGIN, game.Code([=](CInstance* self, CInstance*) {
                stepped.clear();
                // Done in the begin step and not together with the change, so the setup has been
                // applied by the time the normal step queues the change.
                if (++g_saved_game_step == 1 && *running->setup) call(running->setup, self, {double(x)});
            }));
            game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([=](CInstance* self, CInstance*) {
                RunState& run = Run_State();
                const std::string change = running->change;
                if (g_saved_game_step == 1) {
                    if (change == "instance_change") {
                        // Called as X, since instance_change acts on the instance that calls it;
                        // the other changes name the object and are called by the controller.
                        call("instance_change", Instance_Find(xid), {double(y), 0});
                    } else if (change == "instance_create") {
                        call("instance_create", self, {20, 20, double(x)});
                    } else {
                        call(running->change, self, {double(x)});
                    }
                    // Serves as a mark of the save: 1 is saved and step 2 sets 2, so step 3 finds
                    // 1 only if the load really happened. Without it, a load that did nothing
                    // would give the same log as the run that never loaded.
                    run.score = 1;
                    // Saved in the same event as the change, while the instance lists have not yet
                    // been moved.
                    file("game_save", self);
                } else if (g_saved_game_step == 2) {
                    run.score = 2;
                    if (reload) file("game_load", self);
                } else if (g_saved_game_step == 3) {
                    EXPECT_EQ(run.score, reload ? 1 : 2) << "the load took effect";
                }
            }));
            // After every instance's step: what the game sees, then (in the
            // step after the load) every instance activated.
            game.On(ctl, EVENT_STEP, EVENT_STEP_END, game.Code([=](CInstance* self, CInstance*) {
                // The load asked for in step 2 is in force from step 3, so the two runs are
                // compared from there on.
                if (g_saved_game_step < 3) return;
                RunRoom* r = Run_State().room;
                // Sets, so the ids are logged in rising order and the order of the lists plays no
                // part. C was placed before X and N is made last, which is the order the expected
                // lines use.
                std::set<int32_t> live, parked;
                for (CInstance* i = r->instances.head; i != nullptr; i = i->next) live.insert(i->id);
                for (CInstance* i = r->deactivated.head; i != nullptr; i = i->next) parked.insert(i->id);
                const auto ids = [](const std::set<int32_t>& s) {
                    std::string out;
                    for (int32_t id : s) out += " " + std::to_string(id);
                    return out;
                };
                g_log.push_back(std::to_string(g_saved_game_step) + ": live" + ids(live) + ", parked" +
                                ids(parked) + ", stepped" + ids(stepped) + ", x " +
                                std::to_string(int(call("instance_number", self, {double(x)}))) + " first " +
                                std::to_string(int(call("instance_find", self, {double(x), 0}))) + ", y " +
                                std::to_string(int(call("instance_number", self, {double(y)}))) + " first " +
                                std::to_string(int(call("instance_find", self, {double(y), 0}))));
                // Comes after the log line of step 3, so the effect is first seen in step 4. An
                // instance that the load had filed wrongly would fail to rejoin here, or would
                // rejoin twice.
                if (g_saved_game_step == 3) call("instance_activate_all", self, {});
                if (g_saved_game_step == 5) Command_EndGame();
            }));
            EXPECT_EQ(game.Run(), 0);
            EXPECT_EQ(g_errors, std::vector<std::string>{}) << c.name;
            if (!load) {
                std::vector<std::string> expected;
                for (int step = 3; step <= 5; ++step) {
                    std::string line = step == 3 || !*c.activated ? c.seen : c.activated;
                    // Puts the real ids in place of the letters. N is xid + 1, as X is the last
                    // instance placed and the one made in play takes the next id.
                    for (const auto& [letter, id] : {std::pair{'C', cid}, {'X', xid}, {'N', xid + 1}})
                        for (size_t at; (at = line.find(letter)) != std::string::npos;)
                            line.replace(at, 1, std::to_string(id));
                    expected.push_back(std::to_string(step) + ": " + line);
                }
                EXPECT_EQ(g_log, expected) << c.name << ", without the load";
                seen[c.name] = g_log;
            } else {
                // Compared with the other run's log and not with the expected lines again, so a
                // difference is shown as the effect of the load.
                EXPECT_EQ(g_log, seen[c.name]) << c.name << ": loaded, against the run without the load";
            }
            unsetenv("XDG_DATA_HOME");
            fs::remove_all(root);
            // Drops the names and buffers of this game, as the next one in the loop defines them
            // anew.
            Fresh();
        }
}

// A file whose sections disagree with its records' flags (written while a
// change was queued, by an older runner or elsewhere): each record is filed
// by its own flags. Made here from a save of a live instance, its record's
// deactivated (second) or destroyed (47th) value set.
TEST_F(SavedGameTest, ARecordIsFiledByItsOwnFlagsWhicheverSectionHoldsIt)
{
    // Field 1 turns a live record into a deactivated one, which joins again when everything is
    // activated. Field 46 marks it destroyed, and such a record must stay gone even then.
    const struct {
        int field;  // of the record, from 0
        const char* loaded;
        const char* activated;
    } cases[] = {
        {1, "live C, parked X, x 0", "live C X, parked, x 1"},
        {46, "live C, parked, x 0", "live C, parked, x 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.field));
        g_saved_game_step = 0;
        Game game;
        game.configure = Configure;
        const int ctl = game.AddObject("controller");
        static int x = 0;
        static int field = 0;
        // Assigned here and not in the declarations, since a static's initialiser runs only once
        // and the loop plays two games.
        x = game.AddObject("obj_x");
        field = c.field;
        const int room = game.AddRoom("only");
        const int32_t cid = game.Place(room, ctl);
        const int32_t xid = game.Place(room, x, 10, 10);
        game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([=](CInstance*, CInstance*) {
            if (++g_saved_game_step != 1) return;
            const int32_t saved = NewBuffer();
            ASSERT_TRUE(Game_SaveToBuffer(saved));
            std::vector<uint8_t> bytes = BytesOf(saved);
            // The record starts with its id, deactivated and object index.
            const int32_t head[3] = {xid, 0, x};
            const uint8_t* start = reinterpret_cast<const uint8_t*>(head);
            const auto at = std::search(bytes.begin(), bytes.end(), start, start + sizeof head);
            ASSERT_NE(at, bytes.end());
            const int32_t one = 1;
            // The record's first values are four bytes wide, so field 46 lies 4 * 46 = 184 bytes
            // behind the start of the record.
            std::memcpy(&*at + 4 * field, &one, 4);
            ASSERT_TRUE(Game_LoadFromBuffer(BufferOf(bytes)));
        }));
        game.On(ctl, EVENT_STEP, EVENT_STEP_END, game.Code([=](CInstance*, CInstance*) {
            // Step 1 queued the altered save, so step 2 is the first to run with it.
            if (g_saved_game_step < 2) return;
            RunRoom* r = Run_State().room;
            std::string line = "live";
            for (CInstance* i = r->instances.head; i != nullptr; i = i->next) line += " " + std::to_string(i->id);
            line += ", parked";
            for (CInstance* i = r->deactivated.head; i != nullptr; i = i->next) line += " " + std::to_string(i->id);
            // The count from the object's side stands next to the two room lists: a parked
            // instance is listed but not counted, so the line reads "parked X, x 0".
            g_log.push_back(line + ", x " + std::to_string(Instance_Number(nullptr, nullptr, x)));
            // Activated after the log line of step 2, so the result is in the line of step 3,
            // where the game ends.
            if (g_saved_game_step == 2) Instance_ActivateAll();
            else Command_EndGame();
        }));
        EXPECT_EQ(game.Run(), 0);
        EXPECT_EQ(g_errors, std::vector<std::string>{});
        std::vector<std::string> expected;
        for (std::string line : {c.loaded, c.activated}) {
            for (const auto& [letter, id] : {std::pair{'C', cid}, {'X', xid}})
                for (size_t at; (at = line.find(letter)) != std::string::npos;) line.replace(at, 1, std::to_string(id));
            expected.push_back(line);
        }
        EXPECT_EQ(g_log, expected);
        Fresh();
    }
}

// A save made inside the destroy or clean-up event of an instance being
// destroyed: by the end of that event the instance is gone, so the load
// brings it back neither live nor to run those events again.
TEST_F(SavedGameTest, AnInstanceSavedFromItsOwnDestroyIsGoneAfterTheLoad)
{
    // Without the destroy event the clean-up event still runs, so the third row saves from it
    // although the first event was skipped.
    const struct {
        const char* name;
        int event;     // the event that saves
        bool perform;  // instance_destroy's second argument
    } cases[] = {
        {"destroy event", EVENT_DESTROY, true},
        {"clean-up event", EVENT_CLEANUP, true},
        {"clean-up event, without the destroy event", EVENT_CLEANUP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_saved_game_step = 0;
        Game game;
        game.configure = Configure;
        const int ctl = game.AddObject("controller");
        static int x = 0;
        static int32_t saved = -1;
        static int saving_event = 0;
        static bool perform = true;
        // Copied to statics because the events run later, inside Run, and the statics outlive this
        // pass of the loop.
        saving_event = c.event;
        perform = c.perform;
        x = game.AddObject("obj_x");
        const int room = game.AddRoom("only");
        game.Place(room, ctl);
        const int32_t xid = game.Place(room, x, 10, 10);
        for (int event : {EVENT_DESTROY, EVENT_CLEANUP})
            game.On(x, event, 0, game.Code([event](CInstance*, CInstance*) {
                // Logged whichever event does the saving, so an event run a second time after the
                // load would leave an extra line.
                g_log.push_back(std::to_string(g_saved_game_step) + ": " + (event == EVENT_DESTROY ? "destroy" : "clean-up"));
                if (event != saving_event) return;
                saved = NewBuffer();
                ASSERT_TRUE(Game_SaveToBuffer(saved));
            }));
        game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([=](CInstance* self, CInstance*) {
            ++g_saved_game_step;
            if (g_saved_game_step == 1) {
                RValue args[2] = {RValue_MakeReal(double(xid)), RValue_MakeReal(perform ? 1.0 : 0.0)};
                Instance_Destroy(self, self, 2, args);
            } else if (g_saved_game_step == 2) {
                Buffer_Get(saved)->Seek(0, 0);
                ASSERT_TRUE(Game_LoadFromBuffer(saved));
            } else {
                RunRoom* r = Run_State().room;
                // Counts X through its object, its id and the two room lists, as an instance left
                // behind by the load could be missing from one and still be present in another.
                // The one instance listed is the controller.
                g_log.push_back(std::to_string(g_saved_game_step) + ": x " +
                                std::to_string(Instance_Number(nullptr, nullptr, x)) + ", found " +
                                std::to_string(Instance_Find(xid) != nullptr) + ", listed " +
                                std::to_string(r->instances.count + r->deactivated.count));
                if (g_saved_game_step == 3) {
                    // Destroys whatever is left of the object after the load. An instance that had
                    // come back half alive would run its events now and show up in the log.
                    RValue all = RValue_MakeReal(double(x));
                    Instance_Destroy(self, self, 1, &all);
                } else {
                    Command_EndGame();
                }
            }
        }));
        EXPECT_EQ(game.Run(), 0);
        EXPECT_EQ(g_errors, std::vector<std::string>{});
        std::vector<std::string> expected;
        // The only line that depends on the row: the destroy event is logged unless it was
        // switched off in the call.
        if (c.perform) expected.push_back("1: destroy");
        expected.insert(expected.end(), {"1: clean-up", "3: x 0, found 0, listed 1", "4: x 0, found 0, listed 1"});
        EXPECT_EQ(g_log, expected);
        // The log is compared whole, so it is emptied before the next row.
        g_log.clear();
        Fresh();
    }
}

// A save made in the Room End event is made while the room change that
// ends the room is pending: the loaded game makes that change too, before
// the step's events as the run that never loaded has it.
TEST_F(SavedGameTest, ASaveInRoomEndKeepsTheRoomChangeUnderWay)
{
    Game game;
    game.configure = Configure;
    const int ctl = game.AddObject("controller");
    const int first = game.AddRoom("first");
    const int second = game.AddRoom("second");
    game.Place(first, ctl);
    game.Place(second, ctl);
    static int32_t saved = -1;
    game.On(ctl, EVENT_OTHER, OTHER_ROOM_END, game.Code([](CInstance*, CInstance*) {
        // The counter is 1 only when the first room ends because of the change asked for in step
        // 1, so a later Room End does not write a second save over it.
        if (g_saved_game_step != 1) return;
        saved = NewBuffer();
        ASSERT_TRUE(Game_SaveToBuffer(saved));
    }));
    game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([=](CInstance*, CInstance*) {
        const int step = ++g_saved_game_step;
        // Logged before the step acts, so the line names the room the step began in.
        g_log.push_back(std::to_string(step) + ": room " + std::to_string(Run_State().room_index));
        if (step == 1) Command_GotoRoom(second);
        if (step == 2) {
            // The save holds the first room with the change to the second under way, while the
            // game has already arrived in the second.
            Buffer_Get(saved)->Seek(0, 0);
            ASSERT_TRUE(Game_LoadFromBuffer(saved));
        }
        if (step == 4) Command_EndGame();
    }));
    EXPECT_EQ(game.Run(), 0);
    EXPECT_EQ(g_errors, std::vector<std::string>{});
    const std::string a = std::to_string(first), b = std::to_string(second);
    // Step 3 is the one after the load. If the pending change were lost, or made only after the
    // step's events, that line would name the first room.
    EXPECT_EQ(g_log, (std::vector<std::string>{"1: room " + a, "2: room " + b, "3: room " + b, "4: room " + b}));
}

TEST_F(SavedGameTest, PersistentRoomsAndAPendingRoomChangeAreRestored)
{
    Game game;
    game.configure = Configure;
    const int ctl = game.AddObject("controller");
    const int mover = game.AddObject("mover");
    const int hub = game.AddRoom("hub");
    const int arena = game.AddRoom("arena");
    // Because the hub is persistent, leaving it keeps its instances in a stored room, which the
    // later steps look at.
    game.Room(hub).persistent = true;
    game.Place(hub, ctl);
    const int32_t m = game.Place(hub, mover, 50, 60);
    game.Place(arena, ctl);
    game.On(ctl, EVENT_OTHER, OTHER_ROOM_START, game.Code([](CInstance*, CInstance*) {
        g_log.push_back(std::string("start ") + Room_GetName(Run_State().room_index));
    }));
    static int32_t saved;
    game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([=](CInstance*, CInstance*) {
        RunState& run = Run_State();
        switch (++g_saved_game_step) {
        case 1:
            // Saved while the change to the arena is pending.
            Instance_Find(m)->alarm[0] = 40;
            // Set before the save, so the save holds the hub as the current room and the arena as
            // the room to go to.
            run.room_command = arena;
            saved = NewBuffer();
            Game_SaveToBuffer(saved);
            break;
        case 2: {
            // The mover was placed after the controller, which makes it the last of the hub's
            // list.
            CInstance* parked = Room_SavedState(hub)->instances.tail;
            ASSERT_EQ(parked->id, m);
            // Differs from the 40 that was saved, so step 3 can tell the stored room that the load
            // brought back from the one that was there before.
            parked->alarm[0] = 1;
            EXPECT_EQ(Instance_Find(m), nullptr) << "a left persistent room's instances are parked";
            g_log.push_back("load");
            Buffer_Get(saved)->Seek(0, 0);
            Game_LoadFromBuffer(saved);
            break;
        }
        case 3: {
            // In the arena again: the hub came back as it was saved, parked.
            EXPECT_EQ(run.room_index, arena);
            CRoom* kept = Room_SavedState(hub);
            ASSERT_NE(kept, nullptr);
            // The controller and the mover, both parked. The id lookup below must not find the
            // mover while its room is not the current one.
            ASSERT_EQ(kept->instances.count, 2);
            EXPECT_EQ(kept->instances.tail->alarm[0], 40);
            EXPECT_EQ(Instance_Find(m), nullptr);
            // Going back proves more than the stored values: the restored room can be resumed and
            // its instances can be found by id again.
            run.room_command = hub;
            break;
        }
        case 4:
            ASSERT_NE(Instance_Find(m), nullptr) << "resuming the room enters its instances";
            EXPECT_EQ(Instance_Find(m)->alarm[0], 40);
            Command_EndGame();
            break;
        }
    }));
    EXPECT_EQ(game.Run(), 0);
    // The load puts the game back in the hub with the arena change pending:
    // the change runs at the end of that step, without a hub start.
    EXPECT_EQ(g_log, (std::vector<std::string>{"start hub", "start arena", "load", "start arena", "start hub"}));
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
}

TEST_F(SavedGameTest, SavesThatCannotBeReadChangeNothing)
{
    Game game;
    game.configure = Configure;
    const int ctl = game.AddObject("controller");
    const int room = game.AddRoom("only");
    const int32_t c = game.Place(room, ctl, 5, 5);
    struct Variant {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Built once in step 1, when a good save exists to be altered, and then used up one by one in
    // the following steps.
    static std::vector<Variant> variants;
    static CInstance* original;
    game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([=](CInstance* self, CInstance*) {
        RunState& run = Run_State();
        ++g_saved_game_step;
        if (g_saved_game_step == 1) {
            run.score = 100;
            self->alarm[5] = 3;
            const int32_t good = NewBuffer();
            Game_SaveToBuffer(good);
            const std::vector<uint8_t> bytes = BytesOf(good);
            const int32_t scratch = NewBuffer();
            // Writes the state record alone to learn its length. As a save begins with that
            // record, this length is also where the globals start in the full save.
            Game_WriteState(Buffer_Get(scratch));
            const size_t globals_at = size_t(Buffer_Get(scratch)->position);
            variants.clear();
            std::vector<uint8_t> foreign = bytes;
            // 851 is 0x0353 and is stored low byte first, so changing the first byte from 0x53 to
            // 0x52 makes it 850.
            foreign[0] = 0x52;  // 850
            variants.push_back({"first value not 851", foreign});
            // Ten bytes end in the middle of the third four-byte value.
            variants.push_back({"cut in the state record", {bytes.begin(), bytes.begin() + 10}});
            // The virtual-button section (851, the count, 128 entries of 44 bytes) comes last.
            const ptrdiff_t buttons = 8 + 128 * 44;
            variants.push_back({"cut in the last instance", {bytes.begin(), bytes.end() - buttons - 20}});
            // Last: a fatal error, which stops the game.
            std::vector<uint8_t> globals = bytes;
            // Raises the low byte of the first value behind the state record, so the count in the
            // save no longer agrees with the game's.
            globals[globals_at] += 1;
            variants.push_back({"another global count", globals});
            // The saved values were 100 and 3 and the live ones are now 777 and -1, so a save that
            // was applied only in part would show up in the checks.
            run.score = 777;
            self->alarm[5] = -1;
            // Kept as a pointer: equal values would not prove that the instance was left in place,
            // as it could have been rebuilt.
            original = self;
        }
        // Each step loads the next variant.
        const size_t k = size_t(g_saved_game_step - 1);
        if (k < variants.size()) {
            // True even for a save that cannot be read, because the call only queues it; the
            // contents are looked at when the next step starts.
            EXPECT_TRUE(Game_LoadFromBuffer(BufferOf(variants[k].bytes)));
        }
    }));
    game.On(ctl, EVENT_STEP, EVENT_STEP_BEGIN, game.Code([=](CInstance* self, CInstance*) {
        if (g_saved_game_step == 0) return;
        // The counter still has the previous step's number here, so this is the variant that has
        // just been tried.
        const Variant& v = variants[size_t(g_saved_game_step - 1)];
        EXPECT_EQ(self, original) << v.name;
        EXPECT_EQ(Instance_Find(c), original) << v.name;
        EXPECT_EQ(Run_State().score, 777) << v.name;
        EXPECT_EQ(self->alarm[5], -1) << v.name;
        // Only the last variant ends in an error; the ones before it are turned down without one.
        if (size_t(g_saved_game_step) == variants.size()) {
            ASSERT_FALSE(g_errors.empty());
            EXPECT_EQ(g_errors[0], "FATAL Save game format has changed");
        } else {
            EXPECT_TRUE(g_errors.empty()) << v.name << ": " << g_errors.front();
        }
    }));
    // Has to be alive while the game runs, as the fatal error is raised inside Run.
    error_sink::ExpectFatal expect("Save game format has changed");
    game.Run();
    EXPECT_EQ(g_saved_game_step, 4) << "the fatal error stops the game";
}

TEST_F(SavedGameTest, VirtualButtonsTravelInTheSavedGame)
{
    Game game;
    game.configure = Configure;
    const int ctl = game.AddObject("controller");
    const int room = game.AddRoom("only");
    game.Place(room, ctl);
    // Copies of the entries taken during play, so the checks after the run do not depend on what
    // ending the game does to the buttons.
    static VirtualButton after_load[2];
    game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance*, CInstance*) {
        ++g_saved_game_step;
        if (g_saved_game_step == 1) {
            // Empties the table first, so the button added next takes entry 0, the one checked
            // later.
            IO_ResetVirtualButtons();
            IO_ShowVirtualButton(IO_AddVirtualButton(5, 6, 7, 8, 'K'), true);
            const int32_t saved = NewBuffer();
            ASSERT_TRUE(Game_SaveToBuffer(saved));
            // Two other buttons take the place of the saved one. The load then has to write over
            // entry 0 and also empty entry 1, which the save holds as unused.
            IO_ClearVirtualButtons();
            IO_AddVirtualButton(1, 1, 1, 1, 'X');
            IO_AddVirtualButton(2, 2, 2, 2, 'Y');
            Buffer_Get(saved)->Seek(0, 0);
            EXPECT_TRUE(Game_LoadFromBuffer(saved));
        } else if (g_saved_game_step == 2) {
            after_load[0] = IO_VirtualButtons().entries[0];
            after_load[1] = IO_VirtualButtons().entries[1];
        }
    }));
    game.Run();
    ASSERT_GE(g_saved_game_step, 2);
    EXPECT_EQ(after_load[0].flags, VIRTUAL_BUTTON_ACTIVE | VIRTUAL_BUTTON_SHOWN);
    // The left edge 5 plus the width 7.
    EXPECT_EQ(after_load[0].x2, 12);
    EXPECT_EQ(after_load[0].key, 'K');
    EXPECT_EQ(after_load[1].flags, 0) << "the button added after the save is gone";
    // The button table is global and the fixture does not clear it.
    IO_ResetVirtualButtons();
}

TEST_F(SavedGameTest, FilesAndTheQueueRules)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("saved_game_test_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "game");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    Game game;
    game.configure = [root] {
        Configure();
        LoadSave_SetGame((root / "game" / "data.win").c_str(), "savetest");
    };
    const int ctl = game.AddObject("controller");
    const int room = game.AddRoom("only");
    game.Place(room, ctl);
    static int32_t file_buffer, after;
    game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([=](CInstance*, CInstance*) {
        RunState& run = Run_State();
        ++g_saved_game_step;
        if (g_saved_game_step == 1) {
            run.score = 1234;
            RValue name;
            RValue_SetUndefined(name);
            RValue_SetString(&name, "slots/one.sav");
            RValue result = RValue_MakeUndefined();
            // The name has a folder in it that does not exist yet; the check after the run finds
            // the file there, so the save has to create it.
            F_GameSave(&result, nullptr, nullptr, 1, &name);
            run.score = 5;
            // These three fail at once, for a null name, a missing file and an unknown buffer.
            // They must leave nothing in the queue, or the game_load that follows would be
            // refused.
            EXPECT_FALSE(Game_LoadFromFile(nullptr));
            EXPECT_FALSE(Game_LoadFromFile("missing.sav"));
            EXPECT_FALSE(Game_LoadFromBuffer(4000));
            // Notes the index that the load's own buffer will get, so the test can see it in use
            // now and freed after the load. No buffer may be created between this line and
            // F_GameLoad, as it would take the slot.
            file_buffer = Buffer_FindFreeSlot();
            F_GameLoad(&result, nullptr, nullptr, 1, &name);
            RValue_Free(&name);
            EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << "game_load sets no result";
            EXPECT_NE(Buffer_Get(file_buffer), nullptr) << "the load was queued";
            const int32_t other = NewBuffer();
            Game_SaveToBuffer(other);
            EXPECT_FALSE(Game_LoadFromBuffer(other)) << "a queued file load is not replaced";
        } else if (g_saved_game_step == 2) {
            // Two buffer loads in one step: the second is applied. A save
            // made after them still sees the running game.
            int32_t saves[2];
            for (int k = 0; k < 2; ++k) {
                // The two saves differ only in the score, 10 and 20, which tells later which of
                // them was applied.
                run.score = 10 * (k + 1);
                saves[k] = NewBuffer();
                Game_SaveToBuffer(saves[k]);
                Buffer_Get(saves[k])->Seek(0, 0);
            }
            run.score = 30;
            RValue result = RValue_MakeUndefined();
            // Unlike the file load in step 1, a queued buffer load gives way to a later one, so
            // the second save wins.
            for (int32_t buffer : saves) {
                RValue index = RValue_MakeReal(buffer);
                F_GameLoadBuffer(&result, nullptr, nullptr, 1, &index);
            }
            // Saved with a load waiting, while the score is 30: the save must hold the running
            // game and not the one about to be loaded.
            after = NewBuffer();
            Game_SaveToBuffer(after);
        }
    }));
    game.On(ctl, EVENT_STEP, EVENT_STEP_BEGIN, game.Code([=](CInstance*, CInstance*) {
        RunState& run = Run_State();
        if (g_saved_game_step == 1) {
            EXPECT_EQ(run.score, 1234) << "the file's state";
            EXPECT_EQ(Buffer_Get(file_buffer), nullptr) << "the file's buffer is freed after the load";
        } else if (g_saved_game_step == 2) {
            EXPECT_EQ(run.score, 20);
            Buffer_Base* b = Buffer_Get(after);
            b->Seek(0, 0);
            SavedGameState state;
            // Reads the state record into a plain struct, so the save can be checked without being
            // loaded into the game.
            ASSERT_TRUE(Game_ParseState(b, &state));
            EXPECT_EQ(state.score, 30);
            Command_EndGame();
        }
    }));
    EXPECT_EQ(game.Run(), 0);
    EXPECT_TRUE(fs::is_regular_file(root / "data" / "savetest" / "slots" / "one.sav"));
    for (const char* line : {"WARNING: Game load failed, null filename passed\n",
                             "WARNING: Game load failed,  not found\n", "WARNING: No buffer available for 4000\n",
                             "WARNING: Load game being ignored due to load game already queued\n"})
        EXPECT_TRUE(g_debug.Has(line)) << line;
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root);
}

// A saved game the buffer cannot hold whole (two globals of 256 MB pass its
// 512 MiB) was written cut short over the last save, which was lost, and the
// file never loaded: the file is kept, with a line.
TEST_F(SavedGameTest, ASaveTheBufferCannotHoldKeepsTheLastSave)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("saved_game_big_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data" / "savetest");
    // Put there directly as the earlier save, with contents short enough to compare whole.
    std::ofstream(root / "data" / "savetest" / "slot.sav", std::ios::binary) << "the last save";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    Game game;
    game.configure = [root] {
        Configure();
        LoadSave_SetGame((root / "game" / "data.win").c_str(), "savetest");
    };
    const int ctl = game.AddObject("controller");
    const int room = game.AddRoom("only");
    game.Place(room, ctl);
    game.On(ctl, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([=](CInstance*, CInstance*) {
        {
            // The inner block frees this large text before the save starts, so it does not take up
            // memory beside the two globals and the save buffer.
            const std::string text(size_t(SIZE_MAX_TEXT_BYTES), 'x');
            for (int n = 0; n < 2; ++n) RValue_SetString(Global(n), text.c_str());
        }
        RValue name = RValue_MakeUndefined();
        RValue_SetString(&name, "slot.sav");
        RValue result = RValue_MakeUndefined();
        F_GameSave(&result, nullptr, nullptr, 1, &name);
        RValue_Free(&name);
        // Lets go of the two large texts as soon as the save has been tried, ahead of the game's
        // end.
        for (int n = 0; n < 2; ++n) RValue_Free(Global(n));
        Command_EndGame();
    }));
    EXPECT_EQ(game.Run(), 0);
    const fs::path slot = root / "data" / "savetest" / "slot.sav";
    // The size is checked first and stops the test on a mismatch, so a huge file written by
    // mistake is not read into a string below.
    ASSERT_EQ(fs::file_size(slot), std::strlen("the last save"));
    std::ifstream in(slot, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "the last save");
    EXPECT_TRUE(g_debug.Has("Unable to save file " + (root / "data" / "savetest" / "slot.sav").string() +
                            ": the saved game passes " + std::to_string(SIZE_MAX_BUFFER_BYTES) +
                            " bytes, so the file is kept\n"));
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root);
}

}  // namespace
