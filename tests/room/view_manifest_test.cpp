// Views (ports, borders, speeds, followed object) and background slots of a
// first-generation room written from a manifest and read back.
#include "game_harness.h"

#include "manifest.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"

using namespace harness;

namespace {

// Carries a room from manifest text into data file bytes and back into a CRoom. BuildDataFile
// encodes the manifest, the loader reads the bytes from memory after a full reset, and the test
// compares the room's views and backgrounds field by field. Fields the manifest leaves out are
// checked as well, which pins their defaults.
const char* kViewManifestManifest = R"({
  "header": {"name": "views", "room_order": [0]},
  "objects": [{"name": "obj_hero"}],
  "rooms": [
    {"name": "room_two_views", "width": 2000, "height": 600, "views_enabled": true, "clear_window": true,
     "views": [{"visible": true, "x": 100, "width": 320, "height": 240, "port_width": 640, "port_height": 480,
                "border_x": 64, "speed_x": 4, "follow": "obj_hero"},
               {"visible": true, "x": 900, "width": 320, "height": 240, "port_x": 640}],
     "backgrounds": [{"visible": true, "background": 2, "x": 3, "y": 4, "tile_y": false, "hspeed": -1},
                     {"visible": true, "foreground": true, "background": 0}]}
  ]
})";

}  // namespace

using ViewManifestTest = GameTest;

TEST_F(ViewManifestTest, ViewsAndBackgroundSlotsRoundTrip)
{
    std::vector<uint8_t> bytes = BuildDataFile(kViewManifestManifest, ".");
    ResetAll();
    Room_InstallServices();
    // The steps run in this order and stop at the first failure, whose error text is then printed.
    ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData())
        << LoadError_Text(GameData_Error());
    CRoom* r = Room_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->clear_window);
    const RoomView& v0 = r->views[0];
    EXPECT_TRUE(v0.visible);
    EXPECT_EQ(v0.view_x, 100.0f);
    EXPECT_EQ(v0.port_width, 640);
    EXPECT_EQ(v0.port_height, 480);
    EXPECT_EQ(v0.border_x, 64);
    // Not given in the manifest: border_y falls back to 32, and speed_y below to -1.
    EXPECT_EQ(v0.border_y, 32);
    EXPECT_EQ(v0.speed_x, 4);
    EXPECT_EQ(v0.speed_y, -1);
    // The name obj_hero has become an object index, 0 for the first object; a view that follows
    // nothing holds -1.
    EXPECT_EQ(v0.followed, 0);
    const RoomView& v1 = r->views[1];
    EXPECT_EQ(v1.port_x, 640);
    EXPECT_EQ(v1.port_width, 320) << "the port defaults to the view's size";
    EXPECT_EQ(v1.followed, -1);
    const RoomBackground& b0 = r->backgrounds[0];
    EXPECT_TRUE(b0.visible);
    EXPECT_FALSE(b0.foreground);
    EXPECT_EQ(b0.background_index, 2);
    EXPECT_EQ(b0.x, 3.0f);
    EXPECT_EQ(b0.y, 4.0f);
    // Only tile_y was given, so horizontal tiling keeps its default of true.
    EXPECT_TRUE(b0.tile_horizontally);
    EXPECT_FALSE(b0.tile_vertically);
    EXPECT_EQ(b0.hspeed, -1.0f);
    EXPECT_TRUE(r->backgrounds[1].foreground);
    // A slot the manifest does not list still exists but stays hidden.
    EXPECT_FALSE(r->backgrounds[2].visible);
}
