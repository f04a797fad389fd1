// The ROOM reader and the room table: records of first-generation data, the
// room order and what the reader refuses.
#include "game_harness.h"

#include <algorithm>
#include <cstring>

#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/events/commands.h"
#include "runner/instances/event_type.h"

using namespace harness;

namespace {

// Loads a game without running it. The native code rows are set before the load, as the records
// name codes. The load steps are chained, so the first failure skips the rest and LoadErrorText
// can give its reason.
bool LoadOnly(Game& game)
{
    std::vector<uint8_t> bytes = game.Build();
    ResetAll();
    Room_InstallServices();
    GameData_Hooks().get_game_data = nullptr;
    Code_SetNativeTable(Rows().data(), kCodeRows);
    return GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData();
}

std::string LoadErrorText() { return LoadError_Text(GameData_Error()); }

}  // namespace

using RoomTableTest = GameTest;

// Checks the loaded template first and then a running room copied from it, so both the stored
// records and what is made of them are covered.
TEST_F(RoomTableTest, ReadsFirstGenerationRecords)
{
    Game game;
    int obj = game.AddObject("obj");
    int room = game.AddRoom("room_duel");
    RoomSpec& r = game.Room(room);
    r.caption = "Duel";
    r.width = 1024;
    r.height = 768;
    r.speed = 0;
    r.persistent = true;
    r.colour = 0x123456;
    r.views_enabled = true;
    r.clear_display = false;
    // The fraction is dropped toward zero: 9.9 is read back as 9 and -9.9 as -9, not -10.
    r.gravity_x = 9.9f;
    r.gravity_y = -9.9f;
    RoomSpec::View view;
    view.visible = true;
    view.x = 10;
    view.width = 320;
    r.views.push_back(view);
    r.creation_code = 3;
    game.Place(room, obj, 16, 32, 5, 6);
    RoomSpec::Tile tile;
    tile.depth = 100;
    // The top byte becomes the alpha and the low 24 bits the blend colour: 0x80 is 128, giving 128
    // / 255, about 0.502, and 0xFF0000 remains.
    tile.colour = 0x80FF0000;
    r.tiles.push_back(tile);
    ASSERT_TRUE(LoadOnly(game)) << LoadErrorText();

    CRoom* t = Room_Get(0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "room_duel");
    EXPECT_STREQ(t->caption, "Duel");
    EXPECT_EQ(t->width, 1024);
    EXPECT_EQ(t->speed, 0);
    EXPECT_TRUE(t->persistent);
    EXPECT_EQ(t->colour, 0x123456);
    EXPECT_TRUE(t->views_enabled);
    EXPECT_FALSE(t->clear_display);
    EXPECT_EQ(t->gravity_x, 9);
    EXPECT_EQ(t->gravity_y, -9);
    EXPECT_TRUE(t->views[0].visible);
    EXPECT_EQ(t->views[0].view_x, 10.0f);
    EXPECT_EQ(t->views[0].view_width, 320.0f);
    EXPECT_FALSE(t->views[1].visible);
    ASSERT_NE(t->creation_code, nullptr);
    EXPECT_EQ(t->creation_code->index, 3);
    ASSERT_EQ(t->stored_instances.count, 1);
    RoomInstanceRecord rec = t->StoredInstance(0);
    EXPECT_EQ(rec.x, 16);
    EXPECT_EQ(rec.object_index, obj);
    ASSERT_NE(Code_GetByIndex(rec.creation_code), nullptr) << "the code word holds a code-table slot now";
    EXPECT_EQ(Code_GetByIndex(rec.creation_code)->index, 5);
    EXPECT_EQ(Code_GetByIndex(rec.precreation_code)->index, 6);
    EXPECT_EQ(t->stored_tiles.count, 1);

    CRoom running;
    running.CopyFrom(t, true);
    ASSERT_EQ(running.instances.count, 1);
    EXPECT_EQ(running.instances.head->x, 16.0f);
    EXPECT_EQ(running.instances.head->creation_code, Code_GetByIndex(rec.creation_code));
    EXPECT_EQ(running.creation_code, t->creation_code) << "shared, not copied";
    ASSERT_EQ(running.tile_count, 1);
    EXPECT_EQ(running.tiles[0].depth, 100.0f);
    EXPECT_NEAR(running.tiles[0].alpha, 128.0 / 255.0, 1e-6);
    EXPECT_EQ(running.tiles[0].blend, 0xFF0000);
    // Clearing the running room also takes its instance out of the id lookup. rec is a copy, so
    // its id can still be used for the check.
    running.Clear();
    EXPECT_EQ(Instance_Find(rec.id), nullptr);
}

TEST_F(RoomTableTest, TheReaderRefusesABadRoomOrder)
{
    // The last two refusals differ: 4 lies beyond the two slots, while 1 is inside the table but
    // holds no room, so a range check alone would not catch it.
    struct Case {
        const char* name;
        std::vector<int32_t> order;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, "the room order is empty"},
        {"missing room", {0, 4}, "room order entry 1 names room 4, which does not exist"},
        {"empty slot", {1}, "names room 1"},
    };
    for (const Case& c : cases) {
        Game game;
        game.AddRoom("a");
        game.rooms.emplace_back();  // an empty slot at 1
        game.header.room_order = c.order;
        if (c.order.empty()) game.rooms.clear();
        EXPECT_FALSE(LoadOnly(game)) << c.name;
        EXPECT_NE(LoadErrorText().find(c.message), std::string::npos) << c.name << ": " << LoadErrorText();
        EXPECT_NE(LoadErrorText().find("ROOM"), std::string::npos) << c.name;
    }
}

TEST_F(RoomTableTest, TheReaderRefusesListsOutsideTheChunk)
{
    Game game;
    game.AddRoom("a");
    std::vector<uint8_t> bytes = game.Build();
    const uint32_t tag = tags::ROOM;
    // Starts past the FORM tag and length, 4 bytes each. A chunk's length leaves out its own
    // 8-byte header, hence the advance by 8 + length. The search ends because the game built above
    // has a ROOM chunk.
    uint64_t chunk = 8;
    while (true) {
        uint32_t t;
        std::memcpy(&t, bytes.data() + chunk, 4);
        if (t == tag) break;
        uint32_t length;
        std::memcpy(&length, bytes.data() + chunk + 4, 4);
        chunk += 8 + length;
    }
    uint32_t record;
    // After the 8-byte header comes the room count, then the list of record offsets, so chunk + 12
    // holds the first room's offset, counted from the start of the data.
    std::memcpy(&record, bytes.data() + chunk + 12, 4);
    const uint32_t outside = 4;  // the views list word points into FORM's header
    std::memcpy(bytes.data() + record + 11 * 4, &outside, 4);
    ResetAll();
    Room_InstallServices();
    EXPECT_FALSE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());
    EXPECT_NE(LoadErrorText().find("view list lies outside ROOM"), std::string::npos) << LoadErrorText();
}

TEST_F(RoomTableTest, PreviousAndNextFollowTheRoomOrder)
{
    struct Case {
        std::vector<int32_t> order;
        int32_t room, previous, next;
    };
    // At the ends of a longer order the answer is not -1: in {0, 1, 2} the next of 2 is 1 and so
    // is the previous of 0, and room 5, absent from the order, gets 1 both ways. In {2, 0} the
    // previous of 2 is 2 itself. The one-entry order {2} gives -1.
    const Case cases[] = {
        {{0, 1, 2}, 1, 0, 2}, {{0, 1, 2}, 2, 1, 1}, {{0, 1, 2}, 0, 1, 1},
        {{0, 1, 2}, 5, 1, 1}, {{2}, 2, -1, -1},     {{2, 0}, 2, 2, 0},
    };
    for (const Case& c : cases) {
        Game game;
        for (int i = 0; i < 3; ++i) game.AddRoom("r" + std::to_string(i));
        game.header.room_order = c.order;
        ASSERT_TRUE(LoadOnly(game)) << LoadErrorText();
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
        EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
        EXPECT_EQ(Room_First(), c.order.front());
        EXPECT_EQ(Room_Last(), c.order.back());
    }
    // Still asks the last game loaded, with rooms r0 to r2: names are matched by case, and index 9
    // is past the table.
    EXPECT_EQ(Room_Find("r1"), 1);
    EXPECT_EQ(Room_Find("R1"), -1);
    EXPECT_STREQ(Room_GetName(9), "<undefined>");
}

// The order names room 3 in a game with one room, so the load fails and Run returns 1 before a
// frame.
TEST_F(RoomTableTest, TheRunnerRefusesTheGameWithANonZeroExit)
{
    Game game;
    game.AddRoom("only");
    game.header.room_order = {3};
    EXPECT_EQ(game.Run(), 1);
    EXPECT_EQ(g_frames, 0) << "no frame runs";
}

// The second room is assigned to itself while the first one runs. The copy must hold records, not
// live instances, until the controller's third step enters the room.
TEST_F(RoomTableTest, AnAssignedRoomKeepsRecordsUntilItStarts)
{
    Game game;
    const int obj = game.AddObject("obj");
    const int controller = game.AddObject("controller");
    const int first = game.AddRoom("first");
    const int second = game.AddRoom("second");
    game.Place(first, controller);
    const int32_t placed = game.Place(second, obj, 10, 20);
    static int creation_runs = 0, controller_steps = 0;
    static std::vector<int32_t> counted_while_away;  // instance_number (obj) in the first room
    static std::vector<std::vector<int32_t>> stepped;  // per step of the second room, the ids of obj
    creation_runs = controller_steps = 0;
    counted_while_away.clear();
    stepped.clear();
    game.Room(second).creation_code = game.Code([](CInstance*, CInstance*) { ++creation_runs; });
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([obj](CInstance* self, CInstance*) {
        // Groups the ids by step: a new list starts once the last one holds as many ids as obj has
        // instances. With one instance each step gives {placed}; a duplicate would put two ids in
        // a list and fail the comparison.
        if (stepped.empty() || int32_t(stepped.back().size()) == Object_Get(obj)->instances.count) stepped.emplace_back();
        stepped.back().push_back(self->id);
        if (stepped.size() == 3) Command_EndGame();
    }));
    game.On(controller, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([second, obj](CInstance* self, CInstance*) {
        // Twice, the second room assigned to itself: the copy shares its creation code.
        if (++controller_steps <= 2) {
            // A failed ASSERT leaves this handler, not the test; the count below is then not
            // pushed, and the comparison after the run fails too.
            ASSERT_TRUE(Room_Assign(second, second));
        }
        counted_while_away.push_back(Instance_Number(self, self, obj));
        if (controller_steps == 3) Command_GotoRoom(second);
    }));
    EXPECT_EQ(game.Run(), 0);
    EXPECT_EQ(counted_while_away, (std::vector<int32_t>{0, 0, 0})) << "the assigned room runs nothing while away";
    ASSERT_EQ(stepped.size(), 3u) << "obj steps only once its room runs";
    for (const std::vector<int32_t>& ids : stepped) EXPECT_EQ(ids, std::vector<int32_t>{placed}) << "one instance, its stored id";
    EXPECT_EQ(creation_runs, 1);
}

// The template is rewritten while a live instance with the same stored id exists; the assignment
// must neither make a second one nor take the id from the first.
TEST_F(RoomTableTest, AssigningTheRunningRoomToItselfLeavesItsInstancesAlone)
{
    Game game;
    const int obj = game.AddObject("obj");
    const int controller = game.AddObject("controller");
    const int room = game.AddRoom("room");
    const int32_t placed = game.Place(room, obj, 10, 20);
    game.Place(room, controller);
    static std::vector<int32_t> ids_of_obj;
    static CInstance* running = nullptr;
    static int steps = 0;
    ids_of_obj.clear();
    steps = 0;
    // The restart makes the controller again, so the step count is kept in a static: step 1
    // assigns and restarts, step 2 checks the outcome.
    game.On(controller, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([&](CInstance*, CInstance*) {
        if (++steps == 1) {
            running = Instance_Find(placed);
            ASSERT_NE(running, nullptr);
            ASSERT_TRUE(Room_Assign(room, room));
            EXPECT_EQ(Room_Get(room)->instances.count, 0) << "a template holds records, not instances";
            EXPECT_EQ(Room_Get(room)->stored_instances.count, 2) << "obj and the controller";
            EXPECT_EQ(Instance_Find(placed), running) << "the running instance keeps its id";
            for (auto* n = Object_Get(obj)->instances.head; n != nullptr; n = n->next) ids_of_obj.push_back(n->item->id);
            Command_RestartRoom();
        } else {
            // The restart made the stored instance again, under its stored id, once.
            CInstance* again = Instance_Find(placed);
            ASSERT_NE(again, nullptr);
            int with_id = 0;
            // Adds 1 for each instance of obj that carries the placed id, since Instance_Find
            // alone would not reveal a duplicate.
            for (auto* n = Object_Get(obj)->instances.head; n != nullptr; n = n->next) with_id += n->item->id == placed;
            EXPECT_EQ(with_id, 1);
            Command_EndGame();
        }
    }));
    EXPECT_EQ(game.Run(), 0);
    EXPECT_EQ(ids_of_obj, std::vector<int32_t>{placed}) << "no second live instance of obj";
}
