// Legacy view following, the view-port scale and port registration, the
// back-buffer size from the views, and the aspect-keeping copy of the
// application surface.
#include <cstdint>

#include <gtest/gtest.h>

#include "gfx/frame/window_map.h"
#include "room/scene/room_draw.h"
#include "room/scene/room_views.h"
#include "runner/instances/run_room.h"

namespace {

// Calls the view routines directly, with no game running: how one axis of a view follows a target,
// how the visible ports set the draw scale and the back-buffer size, and how a surface is fitted
// into a window. The fixture describes a room with two ports side by side; its tests alter that
// room and read the answer from the draw state, the port table or the out-parameters. The draw
// state and the port table outlive a test, so the fixture resets them around it.
TEST(RoomViews, FollowAxisBordersSpeedAndClamp)
{
    // A left miss puts the view at target - border (110 - 32 = 78), a right miss at target +
    // border - size (390 + 32 - 300 = 122). Centring gives 1000.7 - 150 with the fraction dropped,
    // 850. A speed of -1 sets no limit.
    struct Case {
        const char* what;
        float view, size, target, border, speed, room, expect;
    } cases[] = {
        {"border of half the view or more centres", 0, 300, 1000.7f, 200, -1, 100000, 850},
        {"speed limits the move", 100, 300, 600, 32, 4, 2000, 104},
        {"speed limits a move back", 500, 300, 100, 32, 4, 2000, 496},
        {"inside the borders stays", 100, 300, 200, 32, -1, 2000, 100},
        {"past the left border", 100, 300, 110, 32, -1, 2000, 78},
        {"past the right border", 100, 300, 390, 32, -1, 2000, 122},
        {"clamped at 0", 10, 300, 5, 32, -1, 2000, 0},
        {"clamped at the room's right", 1600, 300, 1990, 32, -1, 2000, 1700},
        {"wider than the room ends at room - width", 0, 300, 50, 32, -1, 200, -100},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(View_FollowAxis(c.view, c.size, c.target, c.border, c.speed, c.room), c.expect) << c.what;
}

struct RoomViewsTest : ::testing::Test {
    RunRoom room;
    void SetUp() override
    {
        RoomDraw_Reset();
        room.views_enabled = true;
        room.views[0].visible = true;
        room.views[0].port_x = 0;
        room.views[0].port_width = 320;
        room.views[0].port_height = 240;
        room.views[1].visible = true;
        room.views[1].port_x = 320;
        room.views[1].port_width = 320;
        room.views[1].port_height = 240;
        room.views[1].view_x = 500;
    }
    void TearDown() override
    {
        for (int v = 0; v < ROOM_VIEW_COUNT; ++v) GR_ViewPort_Clear(v);
        RoomDraw_Reset();
    }
};

TEST_F(RoomViewsTest, PortScaleFromTheUnionOfVisiblePorts)
{
    // The ports join to 0..640 by 0..240, so the scale is 1280 / 640 = 2 across and 480 / 240 = 2
    // down.
    Room_UpdateViews(&room, 1280, 480);
    EXPECT_FLOAT_EQ(RoomDraw_State().port_scale_x, 2.0f);
    EXPECT_FLOAT_EQ(RoomDraw_State().port_scale_y, 2.0f);
    const ViewPortEntry* e = GR_ViewPort_Get(1);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->registered);
    EXPECT_EQ(e->port_x, 320.0f);
    EXPECT_EQ(e->view_x, 500.0f);
    // A view that is not visible still has an entry in the table, only unregistered.
    const ViewPortEntry* off = GR_ViewPort_Get(2);
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->registered);

    room.views_enabled = false;
    // Switching views off must also withdraw the ports registered by the call above.
    Room_UpdateViews(&room, 1280, 480);
    EXPECT_FALSE(GR_ViewPort_Get(0)->registered);
}

TEST_F(RoomViewsTest, BackBufferSizeFromTheViews)
{
    int w = 0, h = 0;
    room.views[1].port_width = 580;  // reaches 900
    Room_ScreenSizeFromViews(&room, 1920, 1080, &w, &h);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 240);
    // The 900 by 240 span is cut to the screen on both axes.
    Room_ScreenSizeFromViews(&room, 800, 200, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 200);
    // With views on but none visible the size falls to 8 by 8, not to 0 and not to the room's
    // size.
    room.views[0].visible = room.views[1].visible = false;
    Room_ScreenSizeFromViews(&room, 1920, 1080, &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    room.views_enabled = false;
    room.width = 1000;
    room.height = 700;
    Room_ScreenSizeFromViews(&room, 1920, 1080, &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 700);
}

// A script may set a port anywhere in the int range: its end, past that
// range, still widens the back buffer to the screen and shrinks the scale.
TEST_F(RoomViewsTest, PortsWhoseEndsPassTheIntRange)
{
    struct Case {
        const char* what;
        int32_t x, width;
        // In the second row view 1 ends left of 0, so view 0's right edge, 320, decides the width.
        int screen_width;  // the back buffer's from the views, on a 1920 screen
        double span;       // of the ports, which the scale divides
    } cases[] = {
        {"2^31-1 wide at 2^31-1", INT32_MAX, INT32_MAX, 1920, 2.0 * INT32_MAX},
        {"-1 wide at -2^31", INT32_MIN, -1, 320, 320.0 - INT32_MIN},
    };
    for (const Case& c : cases) {
        room.views[1].port_x = c.x;
        room.views[1].port_width = c.width;
        int w = 0, h = 0;
        Room_ScreenSizeFromViews(&room, 1920, 1080, &w, &h);
        EXPECT_EQ(w, c.screen_width) << c.what;
        Room_UpdateViews(&room, 1280, 480);
        // The first row's span runs from view 0's left edge at 0 to 4294967294, so the sum has to
        // be formed wider than 32 bits.
        EXPECT_FLOAT_EQ(RoomDraw_State().port_scale_x, float(1280.0 / c.span)) << c.what;
    }
}

TEST(ApplicationSurfaceFit, LetterboxAndPillarbox)
{
    float ox, oy, w, h;
    Room_FitSurface(320, 240, 640, 480, &ox, &oy, &w, &h);  // same aspect
    EXPECT_EQ(ox, 0.0f);
    EXPECT_EQ(oy, 0.0f);
    EXPECT_EQ(w, 640.0f);
    EXPECT_EQ(h, 480.0f);
    // The smaller ratio wins: 640 / 320 = 2 against 600 / 240 = 2.5, so the height is 480 and (600
    // - 480) / 2 = 60 is left above.
    Room_FitSurface(320, 240, 640, 600, &ox, &oy, &w, &h);  // taller window: bars above and below
    EXPECT_EQ(h, 480.0f);
    EXPECT_EQ(oy, 60.0f);
    EXPECT_EQ(ox, 0.0f);
    Room_FitSurface(320, 240, 800, 480, &ox, &oy, &w, &h);  // wider window: bars left and right
    EXPECT_EQ(w, 640.0f);
    EXPECT_EQ(ox, 80.0f);
    EXPECT_EQ(oy, 0.0f);
}

}  // namespace
