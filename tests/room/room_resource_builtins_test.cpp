// The room rows of the resource group over run-time rooms: stored tiles and
// their alpha, stored instances, views per data generation, and the rows'
// answers for a missing room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_fixture.h"
#include "draw/sprites/background.h"
#include "room/builtins/builtins_room_assets.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/datafile/game_header.h"

namespace {

// Calls the room functions by their registered names and then reads the room table directly to see
// what they stored. Prepare resets the header settings, sets a known tile id counter and registers
// the first-generation functions, so new ids can be predicted. Each test adds its own rooms at run
// time, and messages raised by the functions are compared through g_builtin_errors.
struct RoomResourceRows : BuiltinRoomTest {
    void Prepare() override
    {
        Header_ResetSettings();
        Header_Settings().tile_id_counter = 10000000;
        Room_Init();
        Room_RegisterResourceBuiltins(false);
    }
    void Release() override
    {
        Room_Init();
        Background_FreeAll();
        Header_ResetSettings();
    }
    // Hides the base class's Call so that tests can pass plain numbers; the qualified name is
    // needed to reach the hidden one.
    RValue Call(const char* name, std::vector<double> args) { return BuiltinRoomTest::Call(name, RealArgs(args)); }
};

}  // namespace

TEST_F(RoomResourceRows, StoredTilesTakeTheirAlphaWithinZeroToOne)
{
    const double r = Call("room_add", {}).val;
    const double back = Background_AddEmpty();
    struct Case {
        double alpha;
        uint32_t colour;
    };
    // Alpha is held to 0..1 and becomes the top byte over white: 2 gives FF, -1 gives 00, and 0.5
    // gives 127.5, cut to 7F.
    const Case cases[] = {{2, 0xFFFFFFFFu}, {-1, 0x00FFFFFFu}, {0.5, 0x7FFFFFFFu}};
    for (const Case& c : cases) {
        const double id = Call("room_tile_add_ext", {r, back, 1, 2, 3, 4, 5, 6, 7, 2, 3, c.alpha}).val;
        CRoom* room = Room_Get(int32_t(r));
        const RoomTileRecord& t = room->own_tiles.back();
        EXPECT_EQ(double(t.id), id);
        EXPECT_EQ(t.colour, c.colour) << c.alpha;
        EXPECT_EQ(t.xscale, 2.0f);
        EXPECT_EQ(t.depth, 7);
    }
    // The counter began at 10000000 and the loop used up 10000001 to 10000003, so this tile is
    // 10000004. With no alpha argument it is fully opaque.
    EXPECT_EQ(Call("room_tile_add", {r, back, 0, 0, 8, 8, 0, 0, 0}).val, 10000004.0);
    EXPECT_EQ(Room_Get(int32_t(r))->own_tiles.back().colour, 0xFFFFFFFFu);
    EXPECT_TRUE(g_builtin_errors.empty());

    // Index back + 1 has no background: the answer is -1 and a message is raised.
    EXPECT_EQ(Call("room_tile_add", {r, back + 1, 0, 0, 8, 8, 0, 0, 0}).val, -1.0);
    EXPECT_EQ(g_builtin_errors, (std::vector<std::string>{"Background does not exist."}));
    EXPECT_EQ(Call("room_tile_add", {r + 1, back, 0, 0, 8, 8, 0, 0, 0}).val, -1.0) << "a missing room";
    Call("room_tile_clear", {r});
    EXPECT_EQ(Room_Get(int32_t(r))->stored_tiles.count, 0);
}

TEST_F(RoomResourceRows, StoredInstancesAndRoomCopies)
{
    // Set again here because Prepare resets the settings; the first instance then gets 100001.
    Header_Settings().instance_id_counter = 100000;
    const double r = Call("room_add", {}).val;
    EXPECT_EQ(Call("room_instance_add", {r, 10.7, 20, 3}).val, 100001.0);
    EXPECT_EQ(Call("room_instance_add", {r + 5, 0, 0, 3}).val, -1.0);
    const double copy = Call("room_duplicate", {r}).val;
    EXPECT_EQ(Room_Get(int32_t(copy))->stored_instances.count, 1);
    EXPECT_EQ(Call("room_duplicate", {copy + 1}).val, -1.0);
    Call("room_instance_clear", {r});
    EXPECT_EQ(Room_Get(int32_t(r))->stored_instances.count, 0);
    EXPECT_EQ(Room_Get(int32_t(copy))->stored_instances.count, 1) << "the copy keeps its own";
    Call("room_assign", {r, 42});
    // The list holds this message alone, so the -1 answers for missing rooms above came without an
    // error.
    EXPECT_EQ(g_builtin_errors, (std::vector<std::string>{"Error assigning a room."}));
}

TEST_F(RoomResourceRows, AssignCopiesTheContentsAndEachRoomKeepsItsName)
{
    Header_Settings().instance_id_counter = 100000;
    const double target = Call("room_add", {}).val;
    const double source = Call("room_add", {}).val;
    Call("room_set_width", {source, 1000});
    Call("room_instance_add", {source, 10, 20, 3});
    Call("room_assign", {target, source});
    auto name = [&](double room) {
        RValue v = Call("room_get_name", {room});
        // The text pointer is tested first because std::string must not be built from null.
        return std::string(RValue_GetStringText(&v) ? RValue_GetStringText(&v) : "");
    };
    // Had the name been copied too, both rooms would be "__newroom1" and the lookups below could
    // not tell them apart.
    EXPECT_EQ(name(target), "__newroom0");
    EXPECT_EQ(name(source), "__newroom1");
    // The lookup behind asset_get_index: each name still leads to its own room.
    EXPECT_EQ(Room_Find("__newroom0"), int32_t(target));
    EXPECT_EQ(Room_Find("__newroom1"), int32_t(source));
    EXPECT_EQ(Room_Get(int32_t(target))->width, 1000);
    EXPECT_EQ(Room_Get(int32_t(target))->stored_instances.count, 1);
    EXPECT_TRUE(g_builtin_errors.empty());
}

TEST_F(RoomResourceRows, ViewRowsFollowTheDataGeneration)
{
    for (bool second : {false, true}) {
        // Emptied before each registration; otherwise names from the other generation would still
        // be found.
        Builtin_FreeAll();
        Room_RegisterResourceBuiltins(second);
        int id = -1;
        EXPECT_EQ(Builtin_Find("room_set_view", &id), !second);
        for (const char* name : {"room_set_viewport", "room_get_viewport", "room_get_camera", "room_set_camera"})
            EXPECT_EQ(Builtin_Find(name, &id), second) << name;
    }

    // The loop ended with the second generation registered, which is what makes the viewport
    // functions callable here.
    const double r = Call("room_add", {}).val;
    Call("room_set_viewport", {r, 2, 1, 10, 20, 300, 200});
    EXPECT_EQ(Reals(Call("room_get_viewport", {r, 2})), (std::vector<double>{1, 10, 20, 300, 200}));
    // Index 8 is one past the last view; the answer still has five values, all zero.
    EXPECT_EQ(Reals(Call("room_get_viewport", {r, 8})), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Call("room_get_camera", {r + 1, 0}).val, -1.0);

    // room_set_view exists only in the first generation, so the functions are swapped back. Only
    // the function table is emptied: room r is still there.
    Builtin_FreeAll();
    Room_RegisterResourceBuiltins(false);
    // After room and view come visible, the view's x, y, width and height (5, 6, 100, 80), the
    // port's (1, 2, 3, 4), borders, speeds and the followed object. The checks pick one value from
    // several groups, so a shifted argument would show.
    Call("room_set_view", {r, 1, 1, 5, 6, 100, 80, 1, 2, 3, 4, 16, 17, 2, 3, 9});
    const RoomView& v = Room_Get(int32_t(r))->views[1];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.view_width, 100.0f);
    EXPECT_EQ(v.port_height, 4);
    EXPECT_EQ(v.followed, 9);
}

TEST_F(RoomResourceRows, RoomSettings)
{
    const double r = Call("room_add", {}).val;
    Call("room_set_width", {r, 1000});
    Call("room_set_persistent", {r, 1});
    Call("room_set_background_colour", {r, 0x123456, 0});
    Call("room_set_background", {r, 3, 1, 1, 4, 5, 6, 0, 1, 0.5, 0.25, 0.75});
    // Slot 8 is past the last background. Nothing is read back from it; the checks below show that
    // the room's other settings still hold.
    Call("room_set_background", {r, 8, 1, 1, 4, 5, 6, 0, 1, 0.5, 0.25, 0.75});
    const CRoom* room = Room_Get(int32_t(r));
    EXPECT_EQ(room->width, 1000);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x123456);
    EXPECT_FALSE(room->show_colour);
    const RoomBackground& b = room->backgrounds[3];
    EXPECT_TRUE(b.visible && b.foreground);
    EXPECT_EQ(b.background_index, 4);
    EXPECT_FALSE(b.tile_horizontally);
    // 0.75 is exact in binary, so the stored float can be compared for equality.
    EXPECT_EQ(b.alpha, 0.75f);
    EXPECT_EQ(Call("room_exists", {r}).val, 1.0);
    EXPECT_EQ(Call("room_exists", {r + 1}).val, 0.0);
}
