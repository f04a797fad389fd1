// A first-generation room drawn through the room draw pipeline on OpenGL:
// a tiled background slot, a tile, sprite instances at several depths, two
// views side by side, drawn into a 64 x 64 application surface that is
// shown scaled 2x over a 128 x 128 window. Compared with
// tests/room/golden/two_views.png (RUNNER_UPDATE_GOLDEN=1 rewrites it).
// A room whose port is smaller than the window fills the window, stretched
// or letterboxed.
#include <cstring>

#include "../../support/golden.h"
#include "room_gl_fixture.h"
#include "core/memory/memory.h"
#include "gfx/textures/surface.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/room_views.h"
#include "../../support/gl_screen.h"
#include "gfx/device/graphics_device.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/loop/run_state.h"

namespace {

// Red, green, blue and white quadrants.
Bytes HeroPNG()
{
    std::vector<uint8_t> rgba(16 * 16 * 4);
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    // The colour index is 2 for the lower half plus 1 for the right half: pixel (10, 3) gets
    // colour 1, green.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            std::memcpy(&rgba[size_t(y * 16 + x) * 4], colours[(y < 8 ? 0 : 2) + (x < 8 ? 0 : 1)], 4);
    return EncodePNG(rgba, 16, 16);
}

// A 16 x 16 checker of two browns.
Bytes GroundPNG()
{
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Cells are 4 x 4 pixels: (5, 2) lies in cell (1, 0), whose odd sum makes it dark.
            const bool dark = ((x / 4) + (y / 4)) % 2 != 0;
            const uint8_t c[4] = {uint8_t(dark ? 90 : 150), uint8_t(dark ? 60 : 110), 40, 255};
            std::memcpy(&rgba[size_t(y * 16 + x) * 4], c, 4);
        }
    return EncodePNG(rgba, 16, 16);
}

// The tests use the positions in these lists as indices: sprite 0 is hero, background 0 is ground,
// object 0 is walker and object 1 is front. Reordering a list changes what they place.
Bytes BuildGame()
{
    Assets a;
    SpriteSpec hero;
    hero.name = "hero";
    hero.width = hero.height = 16;
    hero.box_right = hero.box_bottom = 15;
    // The origin is the middle of the 16 x 16 image, so an instance at x 16 covers x 8 to 23, and
    // rotation turns it about its centre.
    hero.origin_x = hero.origin_y = 8;
    hero.frames = {a.pages.AddImage(HeroPNG(), 16, 16)};
    BackgroundSpec ground;
    ground.name = "ground";
    ground.entry = a.pages.AddImage(GroundPNG(), 16, 16);
    ObjectSpec walker;
    walker.name = "walker";
    walker.sprite = 0;
    // Copied after the sprite is set, so both objects show hero and differ in name and depth.
    ObjectSpec front = walker;
    front.name = "front";
    front.depth = -10;
    a.sprites = {hero};
    a.backgrounds = {ground};
    a.objects = {walker, front};
    return a.Build();
}

class RoomGolden : public RoomGLTest {
protected:
    void SetUp() override
    {
        RoomGLTest::SetUp();
        if (!started_) return;
        // Clears the state left by earlier tests before a test loads its own game data.
        ResetRoomState();
    }
};

TEST_F(RoomGolden, TwoViewsIntoAnApplicationSurfaceScaledTwice)
{
    ASSERT_TRUE(DrawTest::Load(BuildGame())) << DrawTest::Error();
    room_ = new CRoom();
    CRoom& r = *room_;
    r.width = 128;
    r.height = 64;
    r.colour = 0x403020;
    r.show_colour = true;
    r.backgrounds[0].visible = true;
    r.backgrounds[0].background_index = 0;
    r.views_enabled = true;
    r.views[0] = RoomView();
    r.views[0].visible = true;
    r.views[0].view_width = 32;
    r.views[0].view_height = 64;
    r.views[0].port_width = 32;
    r.views[0].port_height = 64;
    // Copied once view 0 is complete. View 1 then shows room x 64 to 95 at port x 32 to 63, so
    // room x 80 lands at port x 48.
    r.views[1] = r.views[0];
    r.views[1].view_x = 64;
    r.views[1].port_x = 32;
    // A tile cut from the ground, over the instance at its depth.
    r.tiles = static_cast<RoomTile*>(MM_ALLOC(sizeof(RoomTile)));
    r.tiles[0] = RoomTile();
    r.tiles[0].x = 8;
    r.tiles[0].y = 40;
    r.tiles[0].background_index = 0;
    r.tiles[0].width = 12;
    r.tiles[0].height = 8;
    r.tiles[0].depth = 0;
    // Both match the single tile allocated above.
    r.tile_count = r.tile_capacity = 1;
    Run_SetCurrentRoom(room_);
    r.AddInstance(16, 16, 0);
    // The sprite covers x 4 to 19 and y 36 to 51, the tile x 8 to 19 and y 40 to 47, so the sprite
    // shows around the tile and the picture tells which is on top.
    r.AddInstance(12, 44, 0);  // under the tile
    CInstance* turned = r.AddInstance(80, 40, 0);
    turned->SetImageXScale(1.5f);
    turned->SetImageAngle(45.0f);
    // Depth -10, object 1. The sprite starts at x 62 and view 1 at x 64, so the view's edge cuts
    // off its two left columns.
    CInstance* tinted = r.AddInstanceAtDepth(70, 20, -10, 1);
    // Red is the low byte, so this is yellow: the blend takes the blue out of the sprite.
    tinted->image_blend = 0x00FFFF;
    tinted->image_alpha = 0.75f;
    // It covers x 32 to 47, starting just past view 0's last column, 31, and ending before view 1.
    r.AddInstance(40, 16, 0);  // between the views: not shown

    // The two 32 x 64 ports fill 64 x 64 exactly, hence the port scale of 1 checked below; the
    // doubling happens when the surface is shown in the window.
    RoomDraw_State().app.requested_width = 64;
    RoomDraw_State().app.requested_height = 64;
    GL_DefaultState();
    Start_Frame();
    GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    DrawRoom();
    EXPECT_EQ(RoomDraw_State().port_scale_x, 1.0f);
    EXPECT_EQ(Surface_GetWidth(RoomDraw_State().app.id), 64);
    // Batched drawing has to reach the screen before the comparison reads it.
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "two_views", kWindow);
    End_Frame(false);
}

TEST_F(RoomGolden, APortSmallerThanTheWindowFillsItStretchedOrLetterboxed)
{
    ASSERT_TRUE(DrawTest::Load(BuildGame())) << DrawTest::Error();
    room_ = new CRoom();
    CRoom& r = *room_;
    r.width = 64;
    r.height = 32;
    r.colour = 0x0000FF;  // red
    r.show_colour = true;
    r.clear_display = true;
    r.views_enabled = true;
    r.views[0] = RoomView();
    r.views[0].visible = true;
    r.views[0].view_width = r.views[0].port_width = 64;
    r.views[0].view_height = r.views[0].port_height = 32;
    Run_SetCurrentRoom(room_);
    // Screen pixels are ARGB, so the room colour 0x0000FF reads back as 0xFFFF0000. Green marks
    // whatever DrawRoom failed to paint.
    constexpr uint32_t kStale = 0xFF00FF00u, kRed = 0xFFFF0000u, kBar = 0xFF000000u;
    for (const bool keep_aspect : {false, true}) {
        SCOPED_TRACE(keep_aspect ? "keep aspect" : "stretched");
        // Each pass starts without surfaces or room-drawing state, so the size is requested again
        // and the second pass cannot reuse the first one's application surface.
        Surface_FreeAll();
        RoomDraw_Reset();
        Room_SetScreenSizeFromViews(room_);  // the port asks for 64 x 32
        GR_Graphics().keep_aspect = keep_aspect;
        GL_DefaultState();
        Start_Frame();
        GR_Viewport_Set(0, 0, kWindow, kWindow);
        GR_D3D_Clear(kStale, 1.0f, CLEAR_TARGET);
        DrawRoom();
        EXPECT_EQ(Surface_GetWidth(RoomDraw_State().app.id), 64);
        EXPECT_EQ(Surface_GetHeight(RoomDraw_State().app.id), 32);
        const std::vector<uint32_t> screen = GL_ReadScreen(kWindow, kWindow, kWindow);
        ASSERT_EQ(screen.size(), size_t(kWindow) * kWindow);
        int wrong = 0;
        for (int y = 0; y < kWindow; ++y)
            for (int x = 0; x < kWindow; ++x) {
                // Keeping the aspect, 64 x 32 doubles to 128 x 64 in the 128 square window. The
                // remaining 64 rows split into bars of 32, which leaves the picture rows 32 to 95.
                const bool picture = !keep_aspect || (y >= 32 && y < 96);
                // Alpha is forced to opaque on the read pixel, so only the colour counts; each
                // mismatch adds one.
                wrong += (screen[size_t(y) * kWindow + size_t(x)] | 0xFF000000u) != (picture ? kRed : kBar);
            }
        EXPECT_EQ(wrong, 0);
        End_Frame(false);
    }
    // These settings live outside the fixture, so they are put back for the tests that follow.
    GR_Graphics().keep_aspect = false;
    GR_Display_SetSize(kWindow, kWindow);
}

}  // namespace
