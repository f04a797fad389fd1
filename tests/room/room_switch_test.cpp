// Rooms in whole games: the order of creation events, creation codes, Game
// Start and Room Start and End; persistent instances and persistent rooms;
// room commands that name no room.
#include <cstring>

#include "game_harness.h"
#include "../support/box_sprite.h"

#include "lang/objects/script_object.h"
#include "runner/collision/collision_pass.h"
#include "runner/collision/collision_queries.h"
#include "runner/datafile/game_options.h"
#include "runner/events/commands.h"
#include "runner/instances/sprite_seam.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance_activation.h"

using namespace harness;

namespace {

// Builds the text a logger is expected to leave, what:object:id; "create", "obj" and 5 give
// create:obj:5.
std::string TRoomSwitch(const char* what, const char* object, int32_t id)
{
    return std::string(what) + ":" + object + ":" + std::to_string(id);
}

// Counts the steps of the run; a handler acts on chosen ones.
int g_room_switch_step = 0;

}  // namespace

using RoomSwitchTest = GameTest;

// Two instances in the first room and one in the second log the events and codes they run. The log
// is compared as a whole, so a missing, extra or misplaced entry fails the test.
TEST_F(RoomSwitchTest, CreationEventsCodesAndRoomEventsRunInOrder)
{
    Game game;
    g_room_switch_step = 0;
    int obj = game.AddObject("obj");
    game.On(obj, EVENT_PRECREATE, 0, game.Logger("precreate"));
    game.On(obj, EVENT_CREATE, 0, game.Logger("create"));
    game.On(obj, EVENT_OTHER, OTHER_GAME_START, game.Logger("gamestart"));
    game.On(obj, EVENT_OTHER, OTHER_ROOM_START, game.Logger("roomstart"));
    game.On(obj, EVENT_OTHER, OTHER_ROOM_END, game.Logger("roomend"));
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance*, CInstance*) {
        // The count is shared by the instances, not kept for each. The expected log therefore
        // needs the round of steps to stop once a has asked for the next room: a step of b would
        // count 2 and call Command_EndGame before c is created.
        if (++g_room_switch_step == 1) Command_GotoNextRoom();
        else if (g_room_switch_step == 2) Command_EndGame();
    }));
    int first = game.AddRoom("first");
    int second = game.AddRoom("second");
    // A room's creation code belongs to no placed instance; it is called with self and other equal
    // and an id of 0.
    game.Room(first).creation_code = game.Code([](CInstance* self, CInstance* other) {
        g_log.push_back("roomcode first");
        EXPECT_EQ(self, other);
        EXPECT_EQ(self->id, 0) << "a stand-in instance is self";
    });
    game.Room(second).creation_code = game.Logger("roomcode");
    // Place takes the creation code first and the pre-creation code after it. c gets -1 for the
    // second, meaning none, so its part of the expected log goes from precreate straight to
    // create.
    int32_t a = game.Place(first, obj, 0, 0, game.Logger("code"), game.Logger("precode"));
    int32_t b = game.Place(first, obj, 0, 0, game.Logger("code"), game.Logger("precode"));
    int32_t c = game.Place(second, obj, 0, 0, game.Logger("code"), -1);
    EXPECT_EQ(game.Run(), 0);

    // An instance runs its four stages to the end before the next one starts: b's precreate comes
    // after a's code. Game Start follows once both exist, then the room's code, then Room Start.
    // The second room keeps that order but has no Game Start.
    std::vector<std::string> expected = {
        TRoomSwitch("precreate", "obj", a), TRoomSwitch("precode", "obj", a), TRoomSwitch("create", "obj", a), TRoomSwitch("code", "obj", a),
        TRoomSwitch("precreate", "obj", b), TRoomSwitch("precode", "obj", b), TRoomSwitch("create", "obj", b), TRoomSwitch("code", "obj", b),
        TRoomSwitch("gamestart", "obj", a), TRoomSwitch("gamestart", "obj", b), "roomcode first", TRoomSwitch("roomstart", "obj", a),
        TRoomSwitch("roomstart", "obj", b),
        // room_goto_next at the first step
        TRoomSwitch("roomend", "obj", a), TRoomSwitch("roomend", "obj", b), TRoomSwitch("precreate", "obj", c), TRoomSwitch("create", "obj", c),
        TRoomSwitch("code", "obj", c), "roomcode:obj:0", TRoomSwitch("roomstart", "obj", c),
        // game_end
        TRoomSwitch("roomend", "obj", c)};
    EXPECT_EQ(g_log, expected);
}

// Creation codes run outside the dispatcher; a report from one names the
// creation it belongs to, not what the start-up's preparation left stored
// (here Room Start, the object's last event, which has not run yet).
TEST_F(RoomSwitchTest, ErrorsInCreationCodesNameTheCreationTheyBelongTo)
{
    // The failing codes run in the order pre-code, instance code, room code, before the first step
    // ends the game. The run still returns 0, so reports made this way do not stop it.
    Game game;
    int obj = game.AddObject("obj");
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance*, CInstance*) { Command_EndGame(); }));
    game.On(obj, EVENT_OTHER, OTHER_ROOM_START, game.Logger("roomstart"));
    // Each keeps the report it made.
    std::vector<std::string> reports;
    auto fail = [&](const char* message) {
        return game.Code([message, &reports](CInstance*, CInstance*) {
            Error_ReportRuntime(message, false);
            reports.push_back(Error_LastText());
        });
    };
    int first = game.AddRoom("first");
    game.Room(first).creation_code = fail("room code");
    game.Place(first, obj, 0, 0, fail("instance code"), fail("instance pre-code"));
    EXPECT_EQ(game.Run(), 0);
    const char* expected[] = {
        "ERROR in\naction number 1\nof PreCreate Event\nfor object obj:\n\n\ninstance pre-code",
        "ERROR in\naction number 1\nof Create Event\nfor object obj:\n\n\ninstance code",
        "ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\nroom code",
    };
    // The count has to match first, because the loop below indexes expected by the number of
    // reports.
    ASSERT_EQ(reports.size(), std::size(expected));
    for (size_t k = 0; k < reports.size(); ++k) EXPECT_NE(reports[k].find(expected[k]), std::string::npos) << reports[k];
}

// The value in slot 7 tells a carried instance from a new one: Create writes 42, the keeper
// changes it to 43 before leaving, and 43 at its next Room Start shows that Create has not run
// again.
TEST_F(RoomSwitchTest, PersistentInstancesKeepIdAndVariablesWithoutCreationEventsAgain)
{
    Game game;
    g_room_switch_step = 0;
    int keeper = game.AddObject("keeper");
    game.Object(keeper).persistent = true;
    int plain = game.AddObject("plain");
    for (int obj : {keeper, plain}) {
        game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
            g_log.push_back(Tag("create", self));
            *self->GetSlot(7) = RValue_MakeReal(42.0);
        }));
        game.On(obj, EVENT_OTHER, OTHER_ROOM_START, game.Code([](CInstance* self, CInstance*) {
            g_log.push_back(Tag("roomstart", self) + " var=" + std::to_string(int(self->GetSlot(7)->val)));
        }));
    }
    game.On(keeper, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        ++g_room_switch_step;
        if (g_room_switch_step == 1) {
            self->SetPosition(50.0f, 60.0f);
            *self->GetSlot(7) = RValue_MakeReal(43.0);
            Command_GotoRoom(1);
        } else if (g_room_switch_step == 2) {
            g_log.push_back(Tag("step", self) + " at " + std::to_string(int(self->x)) + "," +
                            std::to_string(int(self->y)));
            Command_EndGame();
        }
    }));
    int first = game.AddRoom("first");
    int second = game.AddRoom("second");
    int32_t k = game.Place(first, keeper, 10, 10);
    int32_t p = game.Place(first, plain);
    // The second room places no keeper, so the one that steps there must have come from the first
    // room.
    int32_t q = game.Place(second, plain);
    EXPECT_EQ(game.Run(), 0);

    std::vector<std::string> expected = {
        TRoomSwitch("create", "keeper", k), TRoomSwitch("create", "plain", p), TRoomSwitch("roomstart", "keeper", k) + " var=42",
        TRoomSwitch("roomstart", "plain", p) + " var=42",
        // the second room: its own instance first, then the keeper arrives
        TRoomSwitch("create", "plain", q), TRoomSwitch("roomstart", "plain", q) + " var=42", TRoomSwitch("roomstart", "keeper", k) + " var=43",
        TRoomSwitch("step", "keeper", k) + " at 50,60"};
    EXPECT_EQ(g_log, expected);
}

// One shared count drives the visit: step 1 belongs to w, which leaves for the second room, step 2
// to v, which goes back, and step 3 to w again.
TEST_F(RoomSwitchTest, APersistentRoomIsResumedWithoutCreationEventsOrCode)
{
    Game game;
    g_room_switch_step = 0;
    // Static, so the handler reaches it without a capture; the -1 set before the run makes the
    // final check fail if the third step never comes.
    static float x_on_return;
    x_on_return = -1.0f;
    int walker = game.AddObject("walker");
    game.On(walker, EVENT_CREATE, 0, game.Logger("create"));
    game.On(walker, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        ++g_room_switch_step;
        if (g_room_switch_step == 1) {
            // The return is judged by this move from 100 to 105: an instance made again from its
            // record would stand at 100.
            self->SetPosition(self->x + 5.0f, self->y);
            Command_GotoRoom(1);
        } else if (g_room_switch_step == 2) {
            Command_GotoRoom(0);
        } else if (g_room_switch_step == 3) {
            x_on_return = self->x;
            Command_EndGame();
        }
    }));
    int first = game.AddRoom("first");
    game.Room(first).persistent = true;
    game.Room(first).creation_code = game.Logger("roomcode");
    int second = game.AddRoom("second");
    int32_t w = game.Place(first, walker, 100, 0);
    int32_t v = game.Place(second, walker, 0, 0);
    EXPECT_EQ(game.Run(), 0);

    std::vector<std::string> expected = {TRoomSwitch("create", "walker", w), "roomcode:walker:0", TRoomSwitch("create", "walker", v)};
    EXPECT_EQ(g_log, expected) << "returning runs neither Create nor the room's creation code";
    EXPECT_EQ(x_on_return, 105.0f) << "the instance is resumed as it was left";
}

// Each case issues its command from the one instance of a game with one room, so indexes 7 and 9
// name nothing, and neither a next nor a previous room exists.
TEST_F(RoomSwitchTest, RoomCommandsNamingNoRoomStopTheGameWithAFatalReport)
{
    struct Case {
        const char* name;
        void (*act)();
        const char* message;
    };
    // The first case writes the pending index straight into the run state, so nothing objects
    // until the loop takes it up. That is why the last check lets this case log a step; the others
    // go through commands and must not.
    const Case cases[] = {
        {"pending index", [] { Run_State().room_command = 7; }, "FATAL Unexisting room number: 7"},
        {"room_goto", [] { Command_GotoRoom(9); }, "FATAL Unexisting room number: 9"},
        {"next of last", [] { Command_GotoNextRoom(); }, "FATAL Moving to next room after the last room."},
        {"previous of first", [] { Command_GotoPreviousRoom(); },
         "FATAL Moving to previous room before the first room."},
    };
    for (const Case& c : cases) {
        Game game;
        static void (*act)();
        act = c.act;
        int obj = game.AddObject("obj");
        // Begin Step comes before Step in a frame, so an empty log shows that the game was stopped
        // before Step was reached.
        game.On(obj, EVENT_STEP, EVENT_STEP_BEGIN, game.Code([](CInstance*, CInstance*) { act(); }));
        game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Logger("step"));
        int room = game.AddRoom("only");
        game.Place(room, obj);
        error_sink::ExpectFatal expect(std::string(c.message).substr(std::strlen("FATAL ")));
        EXPECT_EQ(game.Run(), ERROR_STATUS_RUNTIME) << c.name;
        ASSERT_FALSE(g_errors.empty()) << c.name;
        EXPECT_EQ(g_errors.front(), c.message) << c.name;
        EXPECT_LE(g_frames, 2) << c.name << ": the game stops";
        EXPECT_TRUE(g_log.empty() || c.act == cases[0].act) << c.name;
    }
}

// A game loaded with no room to enter first ends its start with a fatal
// report and the status of a game that did not start, before any frame:
// the frame loop would otherwise run on with no room, headless or not.
TEST_F(RoomSwitchTest, AGameWithNoFirstRoomToEnterEndsItsStartWithAReport)
{
    struct Case {
        const char* name;
        void (*configure)();
        const char* message;
    };
    // In the first case the replaced ROOM reader returns true without reading, so the load
    // succeeds with an empty order. In the second the order still names room 0, but the room is
    // said not to exist.
    const Case cases[] = {
        {"no room read", [] { GameData_SetChunkReader(tags::ROOM, [](DataReader&) { return true; }); },
         "FATAL No room to start in: the game's room order is empty"},
        {"the first room gone",
         [] {
             // Works on a copy of the installed services, so that exists is replaced and the other
             // functions stay as they were.
             RoomServices rooms = Run_RoomServices();
             rooms.exists = [](int32_t) { return false; };
             Run_SetRoomServices(rooms);
         },
         "FATAL No room to start in: the first room of the order does not exist: 0"},
    };
    for (const Case& c : cases) {
        Game game;
        int obj = game.AddObject("obj");
        game.On(obj, EVENT_CREATE, 0, game.Logger("create"));
        game.Place(game.AddRoom("only"), obj);
        game.configure = c.configure;
        error_sink::ExpectFatal expect(std::string(c.message).substr(std::strlen("FATAL ")));
        EXPECT_EQ(game.Run(), ERROR_STATUS_NOT_STARTED) << c.name;
        EXPECT_EQ(g_errors, std::vector<std::string>{c.message}) << c.name;
        EXPECT_LE(g_frames, 1) << c.name << ": the start ends";
        EXPECT_TRUE(g_log.empty()) << c.name;
    }
}

// The restart shows as a second Create under the same id: the instance is made again from the
// room's data.
TEST_F(RoomSwitchTest, RoomRestartStartsTheRoomAfresh)
{
    Game game;
    g_room_switch_step = 0;
    int obj = game.AddObject("obj");
    game.On(obj, EVENT_CREATE, 0, game.Logger("create"));
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance*, CInstance*) {
        if (++g_room_switch_step == 1) {
            Command_RestartRoom();
            EXPECT_EQ(Run_State().room_command, 0) << "the current room's index";
            EXPECT_EQ(Run_State().transition_kind, 0);
        } else {
            Command_EndGame();
        }
    }));
    int room = game.AddRoom("room");
    int32_t id = game.Place(room, obj);
    // Starts from a kind other than 0; otherwise the check for 0 after the restart command would
    // hold even if the command left the field alone.
    game.configure = [] { Run_State().transition_kind = 5; };
    EXPECT_EQ(game.Run(), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{TRoomSwitch("create", "obj", id), TRoomSwitch("create", "obj", id)}));
}

// A persistent room's Room End may change what the list updates take up
// (depth, object, activation); they belong to the room that is left, not to
// the next one, whose lists must not take in or lose an instance of the other.
TEST_F(RoomSwitchTest, ChangesQueuedInAPersistentRoomsEndStayWithThatRoom)
{
    // The first walker changes itself during Room End, and the log then shows the lists at three
    // moments: the first visit, the second room and the return. The cases share the first two
    // lines and differ in the last.
    struct Case {
        const char* name;
        void (*act)(CInstance* self);
        const char* back;  // the first room on return
    };
    // Static because act is a plain function pointer, so the lambdas in the table cannot capture
    // the object indexes; AddObject fills them in for each game.
    static int walker = 0, other = 0;
    // On return, the new depth 10 comes after 0; the changed object moves one from the walkers'
    // count to the others'; the deactivated instance is gone from both the room's list and its
    // object's count.
    const Case cases[] = {
        {"depth",
         [](CInstance* self) {
             self->depth = 10.0f;
             Run_QueueDepthChange(self);
         },
         "back: 2 listed, depths 0 10, walkers 2, others 0"},
        {"object", [](CInstance* self) { self->ChangeObject(other); }, "back: 2 listed, depths 0 0, walkers 1, others 1"},
        {"deactivation", [](CInstance* self) { Instance_DeactivateObject(self, self, self->id); },
         "back: 1 listed, depths 0, walkers 1, others 0"},
    };
    for (const Case& c : cases) {
        Game game;
        static void (*act)(CInstance*);
        static int64_t logged_step;
        act = c.act;
        logged_step = -1;
        walker = game.AddObject("walker");
        other = game.AddObject("other");
        // The first walker of the first room acts as that room ends.
        game.On(walker, EVENT_OTHER, OTHER_ROOM_END, game.Code([](CInstance* self, CInstance*) {
            // A null prev marks the head of the room's list, which picks one of the two walkers.
            // Ending the game runs Room End as well, so the action happens again in the first
            // room, after the last line is logged.
            if (Run_State().room_index == 0 && self->prev == nullptr) act(self);
        }));
        game.On(walker, EVENT_STEP, EVENT_STEP_END, game.Code([](CInstance*, CInstance*) {
            RunState& run = Run_State();
            // Each walker in the room gets this event. The step number lets one of them through;
            // otherwise two walkers would log twice and advance the visit count twice.
            if (int64_t(run.step_count) == logged_step) return;  // once a step
            logged_step = int64_t(run.step_count);
            RunRoom* room = run.room;
            std::string depths;
            const CInstance* before = nullptr;
            int32_t walked = 0;
            // Checks each back link on the way, then the stored count and the tail, so a list
            // damaged by a late update is found even if the logged line looks right.
            for (const CInstance* i = room->instances.head; i != nullptr; i = i->next, ++walked) {
                if (i->prev != before) g_errors.push_back("broken links");
                before = i;
                depths += " " + std::to_string(int(i->depth));
            }
            if (walked != room->instances.count || room->instances.tail != before) g_errors.push_back("broken list");
            g_log.push_back(std::string(run.room_index == 0 && g_room_switch_step > 0 ? "back: " : "") +
                            std::to_string(walked) + " listed, depths" + depths + ", walkers " +
                            std::to_string(Object_Get(walker)->instances.count) + ", others " +
                            std::to_string(Object_Get(other)->instances.count));
            // Room 0 with count 0 goes to room 1, room 1 goes back without counting, and room 0
            // with count 1 ends the game. The count is raised after the line is logged, so the
            // first visit still sees 0 and gets no prefix.
            if (run.room_index == 1) Command_GotoRoom(0);
            else if (g_room_switch_step++ == 0) Command_GotoRoom(1);
            else Command_EndGame();
        }));
        int first = game.AddRoom("first");
        game.Room(first).persistent = true;
        int second = game.AddRoom("second");
        game.Place(first, walker);
        game.Place(first, walker);
        game.Place(second, walker);
        g_room_switch_step = 0;
        EXPECT_EQ(game.Run(), 0) << c.name;
        EXPECT_EQ(g_errors, std::vector<std::string>{}) << c.name;
        EXPECT_EQ(g_log, (std::vector<std::string>{"2 listed, depths 0 0, walkers 2, others 0",
                                                   "1 listed, depths 0, walkers 1, others 0", c.back}))
            << c.name;
        g_log.clear();
        g_errors.clear();
    }
}

// A persistent room that is left keeps its instances, but they are in no
// room that runs: the next room's instances standing where they stood must
// neither collide with them nor find them, in the collision tree as in the
// object pairs; back in the first room they collide again.
TEST_F(RoomSwitchTest, AParkedRoomsInstancesMeetNothingInTheNextRoomAndCollideAgainOnReturn)
{
    // The same scene runs with and without the fast collision flag, and both ways must give the
    // same log.
    for (const bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "collision tree" : "object pairs");
        Game game;
        g_room_switch_step = 0;
        static int mover = 0, block = 0;
        mover = game.AddObject("mover");
        block = game.AddObject("block");
        for (int o : {mover, block}) game.Object(o).sprite = 0;
        if (tree) game.options.flags |= 1u << option_bit::kFastCollision;
        auto hit = [](CInstance* self, CInstance* other) {
            g_log.push_back("room " + std::to_string(Run_State().room_index) + ": " + std::to_string(self->id) + " hits " +
                            std::to_string(other->id));
        };
        game.On(mover, EVENT_COLLISION, block, game.Code(hit));
        game.On(block, EVENT_COLLISION, mover, game.Code(hit));
        game.On(mover, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
            // Each room has one mover, so the count rises once a step: 1 and 2 fall in the first
            // room, 3 and 4 in the second, 5 and 6 in the first again.
            const int step = ++g_room_switch_step;
            // Both queries leave the caller out: the second room's mover stands at 50,50, inside
            // the rectangle from 45 to 60, and none is still expected. The first room's block,
            // parked at the same spot, would show up here if it were still listed.
            g_log.push_back("room " + std::to_string(Run_State().room_index) + " step " + std::to_string(step) +
                            ": place " + IdText(Command_InstancePlace(self, self->x, self->y, TARGET_ALL)) + ", rect " +
                            IdText(Command_CollisionRectangle(self, 45, 45, 60, 60, TARGET_ALL, false, true)));
            if (step == 2) Command_GotoRoom(1);
            else if (step == 4) Command_GotoRoom(0);
            else if (step == 6) Command_EndGame();
        }));
        int first = game.AddRoom("first");
        game.Room(first).persistent = true;
        int second = game.AddRoom("second");
        const std::string b = std::to_string(game.Place(first, block, 50, 50));
        const std::string m = std::to_string(game.Place(first, mover, 50, 50));
        game.Place(second, mover, 50, 50);
        game.configure = [] {
            SpriteSeam_SetLookup(BoxSprite);
            Collision_Reset();
            Collision_InstallHooks();
        };
        EXPECT_EQ(game.Run(), 0);
        // Clears the collision state after the run as well, so that the next round and later tests
        // do not start with it.
        Collision_Reset();
        std::vector<std::string> expected;
        for (int step = 1; step <= 6; ++step) {
            const bool away = step == 3 || step == 4;
            expected.push_back("room " + std::string(away ? "1" : "0") + " step " + std::to_string(step) + ": place " +
                               (away ? "none" : b) + ", rect " + (away ? "none" : b));
            // Both events of the pair, in the order the pass found it; a step
            // that asks for a room change leaves its room before the pass.
            if (step == 1 || step == 5) {
                expected.push_back("room 0: " + m + " hits " + b);
                expected.push_back("room 0: " + b + " hits " + m);
            }
        }
        EXPECT_EQ(g_log, expected);
        g_log.clear();
    }
}
