// Legacy tiles of a running room and their built-ins (ids, the stable depth
// sort, growth by ten, exact depth matches, the nearest tile at a point),
// and rooms made at run time (names, blank records, stored lists, a room
// assigned to itself).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_fixture.h"
#include "core/system/error.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "draw/sprites/background.h"
#include "room/builtins_layer_args.h"
#include "room/builtins_tile.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Only place, size and depth are set here; the other fields keep the defaults of RoomTile. The id
// is given by AddTile, so the tests read it back from the room.
RoomTile Tile(float x, float y, int32_t w, int32_t h, float depth)
{
    RoomTile t;
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    t.depth = depth;
    return t;
}

struct LegacyTilesTest : BuiltinRoomTest {
    // The counter is set after the reset, which would otherwise be free to overwrite it. An id is
    // the counter after it has gone up by one, so the first tile of each test gets 10000001.
    void Prepare() override
    {
        Header_ResetSettings();
        Header_Settings().tile_id_counter = 10000000;
        Tile_InstallBuiltins();
    }
    // Rooms, backgrounds and header settings are global and outlive the fixture, so they are
    // cleared here to keep one test's additions from shifting the indices and ids the next one
    // expects.
    void Release() override
    {
        Room_Init();
        Background_FreeAll();
        Header_ResetSettings();
    }

    // These built-ins take only reals.
    RValue Call(const char* name, std::vector<double> args) { return BuiltinRoomTest::Call(name, RealArgs(args)); }
};

TEST_F(LegacyTilesTest, IdsCapacityAndTheStableDepthSort)
{
    // Each tile's x is its place in this list, so x still tells which tile is which once the sort
    // has moved them.
    const float depths[] = {10, 10, 20, 5};
    std::vector<int32_t> ids;
    for (int k = 0; k < 4; ++k) {
        // AddTile returns an index into the tile array, not an id, and that index holds only until
        // a sort or a delete moves the tiles.
        const int32_t index = room->AddTile(Tile(float(k), 0, 8, 8, depths[k]));
        ids.push_back(room->tiles[index].id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{10000001, 10000002, 10000003, 10000004}));
    EXPECT_EQ(room->tile_capacity, 10);
    room->SortTiles();
    std::vector<float> x;
    for (int k = 0; k < 4; ++k) x.push_back(room->tiles[k].x);
    EXPECT_EQ(x, (std::vector<float>{2, 0, 1, 3})) << "20, then the two tens in their old order, then 5";
    // Four tiles are there already, so these seven make eleven, one more than the first ten places
    // hold.
    for (int k = 4; k < 11; ++k) room->AddTile(Tile(0, 0, 8, 8, 0));
    EXPECT_EQ(room->tile_capacity, 20) << "the 11th tile grows the array to 20";
    // The third tile made has depth 20, so the sort put it at index 0. Its id moved with it, and
    // the later growth kept it in place.
    EXPECT_EQ(room->FindTile(10000003), 0);
    // DeleteTile takes an index, while FindTile takes an id and returns the index, or -1 when no
    // tile has that id.
    room->DeleteTile(0);
    EXPECT_EQ(room->FindTile(10000003), -1);
    EXPECT_EQ(room->tile_count, 10);
}

TEST_F(LegacyTilesTest, DepthMatchesAreExact)
{
    // Both depths are exact as float and as double, so a match can fail only through rounding to
    // whole numbers, which would make 1000 and 1000.5 the same layer.
    room->AddTile(Tile(0, 0, 8, 8, 1000.0f));
    room->AddTile(Tile(0, 0, 8, 8, 1000.5f));
    room->AddTile(Tile(0, 0, 8, 8, 1000.0f));
    Call("tile_layer_depth", {1000, 1000.5});
    EXPECT_EQ(room->tiles[0].depth, 1000.5f);
    EXPECT_EQ(room->tiles[2].depth, 1000.5f);
    // The call before moved tiles 0 and 2 to the depth of tile 1, so all three now share 1000.5
    // and move together.
    Call("tile_layer_depth", {1000.5, 7});
    for (int k = 0; k < 3; ++k) EXPECT_EQ(room->tiles[k].depth, 7.0f);
    EXPECT_EQ(Reals(Call("tile_get_ids_at_depth", {7})).size(), 3u);
    EXPECT_EQ(Reals(Call("tile_get_ids_at_depth", {8})), std::vector<double>{0}) << "none: one element 0";
    // Deleting the last tile also drops the array. That state differs from a depth without
    // matches: with tiles present the answer is an array holding 0, with none it is undefined.
    Call("tile_layer_delete", {7});
    EXPECT_EQ(room->tile_count, 0);
    EXPECT_EQ(room->tiles, nullptr);
    EXPECT_EQ(Call("tile_get_ids_at_depth", {7}).kind, VALUE_UNDEFINED) << "no tiles: no result";
}

TEST_F(LegacyTilesTest, FindAtTakesTheNearestCentreAndTheEarlierOnATie)
{
    room->AddTile(Tile(0, 0, 100, 100, 0));   // centre 50, 50
    room->AddTile(Tile(40, 40, 20, 20, 0));   // centre 50, 50: a tie, later
    room->AddTile(Tile(30, 0, 40, 40, 0));    // centre 50, 20
    EXPECT_EQ(room->FindTileAt(0, 50, 50), 0);
    // Tile 1 starts at y 40 and misses this point. Tile 0 has its centre 25 away and tile 2 only 5
    // away, so tile 2 wins although it was added last.
    EXPECT_EQ(room->FindTileAt(0, 50, 25), 2);
    EXPECT_EQ(room->FindTileAt(0, 100, 50), -1) << "the far edge is outside";
    EXPECT_EQ(room->FindTileAt(1, 50, 50), -1) << "another depth";
    // The built-in answers with the tile's id, where FindTileAt gives its index.
    EXPECT_EQ(Call("tile_layer_find", {0, 50, 25}).val, double(room->tiles[2].id));
    // Tile 2 covers y from 0 up to 40, so it does not hold the point and moves down to index 0.
    room->DeleteTilesAt(0, 50, 50);
    EXPECT_EQ(room->tile_count, 1) << "both tiles holding the point go";
    EXPECT_EQ(room->tiles[0].x, 30.0f);
}

TEST_F(LegacyTilesTest, TileBuiltinsReportMissingTilesAndBackgrounds)
{
    // No background has been added yet, so index 0 names none. The refused call uses up no id: the
    // next tile still gets 10000001.
    EXPECT_EQ(Call("tile_add", {0, 0, 0, 16, 16, 1, 2, 3}).val, -1.0);
    ASSERT_EQ(g_builtin_errors.size(), 1u);
    EXPECT_NE(g_builtin_errors[0].find("Background does not exist."), std::string::npos);
    const int background = Background_AddEmpty();
    const double id = Call("tile_add", {double(background), 0, 0, 16, 16, 1, 2, 3}).val;
    EXPECT_EQ(id, 10000001.0);
    EXPECT_EQ(Call("tile_get_count", {}).val, 1.0);
    EXPECT_EQ(Call("tile_get_xscale", {id}).val, 1.0);
    EXPECT_EQ(Call("tile_get_blend", {id}).val, 16777215.0);
    EXPECT_EQ(Call("tile_get_depth", {id}).val, 3.0);
    // tile_get_id takes a position in the tile list. With one tile only 0 is valid, and -1 and 1
    // test both sides of that range.
    EXPECT_EQ(Call("tile_get_id", {-1}).val, -1.0);
    EXPECT_EQ(Call("tile_get_id", {1}).val, -1.0);
    EXPECT_EQ(Call("tile_get_id", {0}).val, id);
    Call("tile_set_scale", {id, 2, -1});
    EXPECT_EQ(Call("tile_get_yscale", {id}).val, -1.0);
    Call("tile_delete", {id});
    // Emptied so that the count below covers only the read of the deleted tile, which reports an
    // error and still returns 0.
    g_builtin_errors.clear();
    EXPECT_EQ(Call("tile_get_x", {id}).val, 0.0);
    ASSERT_EQ(g_builtin_errors.size(), 1u);
    EXPECT_NE(g_builtin_errors[0].find("Tile does not exist."), std::string::npos);
    EXPECT_EQ(Call("tile_exists", {id}).val, 0.0);
    Call("tile_get_ids", {1});
    EXPECT_NE(g_builtin_errors.back().find("Incorrect argument count"), std::string::npos);
}

TEST_F(LegacyTilesTest, RoomsMadeAtRunTime)
{
    Room_Init();
    EXPECT_EQ(Room_Add(), 0);
    EXPECT_EQ(Room_Add(), 1);
    EXPECT_EQ(Room_Add(), 2);
    EXPECT_EQ(Room_Add(), 3);
    EXPECT_STREQ(Room_GetName(3), "__newroom3");
    EXPECT_EQ(Room_Add(), 4);
    CRoom* blank = Room_Get(3);
    EXPECT_EQ(blank->speed, 30);
    EXPECT_TRUE(blank->has_record);
    EXPECT_EQ(blank->stored_instances.count, 0);

    Header_Settings().instance_id_counter = 100000;
    // Positions are cut toward zero, not rounded down: -3.9 is stored as -3, where a floor would
    // give -4.
    const int32_t stored = blank->AddStoredInstance(12.9f, -3.9f, -1);
    EXPECT_EQ(stored, 100001);
    ASSERT_EQ(blank->stored_instances.count, 1);
    EXPECT_EQ(blank->StoredInstance(0).x, 12);
    EXPECT_EQ(blank->StoredInstance(0).y, -3);
    // Stored tiles draw their ids from the same header counter as live ones, still at 10000000
    // from Prepare.
    EXPECT_EQ(blank->AddStoredTile(0, 1, 2, 3, 4, 5, 6, 7, 1, 1, 0xFFFFFFFF), 10000001);
    EXPECT_EQ(blank->stored_tiles.count, 1);

    // A duplicate owns copies of the stored lists.
    const int32_t copy = Room_Duplicate(3);
    // Indices 0 to 4 are taken, so the copy lands at 5, with a name made from its own index, not
    // the name of its source.
    EXPECT_EQ(copy, 5);
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    EXPECT_EQ(Room_Duplicate(77), -1);
    // Emptying the source's list shows that the two rooms share no storage: the copy still has its
    // tile.
    blank->ClearStoredTiles();
    EXPECT_EQ(Room_Get(5)->stored_tiles.count, 1);
    EXPECT_EQ(Room_Get(5)->stored_instances.count, 1);

    // A room assigned to itself becomes a fresh copy that keeps its stored lists.
    EXPECT_TRUE(Room_Assign(5, 5));
    // The room is looked up again because the assignment puts a fresh copy at this index, so a
    // pointer taken earlier need not be the room now there.
    CRoom* assigned = Room_Get(5);
    ASSERT_NE(assigned, nullptr);
    EXPECT_EQ(assigned->stored_instances.count, 1);
    EXPECT_EQ(assigned->StoredInstance(0).x, 12);
    EXPECT_EQ(assigned->stored_tiles.count, 1);
    EXPECT_EQ(assigned->tile_count, 0) << "a template keeps its tiles as records";
    EXPECT_FALSE(Room_Assign(5, 99));
    EXPECT_FALSE(Room_Assign(99, 5));
}

}  // namespace
