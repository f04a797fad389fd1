// The room draw pipeline on the recording fake: view ports scaled into the
// application surface, the surface created at its requested size, and an
// unbalanced surface stack that ends the frame before the surface copy, and
// the cursor sprite at the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "draw/gui/gui_space.h"
#include "draw/sprites/background.h"
#include "draw/sprites/sprite.h"
#include "gfx/images/bitmap.h"
#include "gfx/pipeline/batch.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/pipeline/view.h"
#include "gfx/device/graphics_device.h"
#include "gfx/startup/startup.h"
#include "gfx/textures/surface.h"
#include "gfx/frame/window_map.h"
#include "room/scene/room.h"
#include "room/scene/room_draw.h"
#include "room/scene/room_views.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "../support/error_sink.h"

namespace {

std::vector<std::string> g_room_draw_errors;

struct RoomDrawTest : ::testing::Test {
    FakeDevice* fake = nullptr;
    CRoom* room = nullptr;

    void SetUp() override
    {
        g_room_draw_errors.clear();
        Error_Reset();
        error_sink::Install([](const char* text, bool) { g_room_draw_errors.push_back(text); });
        Run_ResetAll();
        RoomDraw_Reset();
        GuiSpace_Reset();
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 1280, 480, 0, &error)) << error;
        fake = static_cast<FakeDevice*>(GR_Device());
        room = new CRoom();
        room->width = 1000;
        room->height = 1000;
        room->views_enabled = true;
        for (int v = 0; v < 2; ++v) {
            RoomView& view = room->views[v];
            view = RoomView();
            view.visible = true;
            view.view_width = 320;
            view.view_height = 240;
            view.port_x = 320 * v;
            view.port_width = 320;
            view.port_height = 240;
        }
        Run_SetCurrentRoom(room);
        RoomDraw_State().app.requested_width = 1280;
        RoomDraw_State().app.requested_height = 480;
    }
    void TearDown() override
    {
        Run_SetCurrentRoom(nullptr);
        delete room;
        WindowMap_SetServices(WindowMapServices{});
        Sprite_FreeAll();
        Surface_FreeAll();
        RoomDraw_Reset();
        Run_ResetAll();
        GR_Shutdown();
        Graphics_ResetAll();
        Error_Reset();
    }

    bool ViewportSet(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const
    {
        for (const FakeCall& c : fake->calls)
            if (c.op == "SetViewport" && c.a == (x | uint64_t(y) << 32) && c.b == (w | uint64_t(h) << 32)) return true;
        return false;
    }
};

TEST_F(RoomDrawTest, ViewPortsAreScaledIntoTheApplicationSurface)
{
    Start_Frame();
    fake->ClearLog();
    DrawRoom();
    GraphicsFlush();
    End_Frame(false);
    EXPECT_EQ(RoomDraw_State().port_scale_x, 2.0f);
    EXPECT_EQ(RoomDraw_State().port_scale_y, 2.0f);
    EXPECT_TRUE(ViewportSet(0, 0, 640, 480));
    EXPECT_TRUE(ViewportSet(640, 0, 640, 480));
    const int app = RoomDraw_State().app.id;
    ASSERT_TRUE(Surface_Exists(app));
    EXPECT_EQ(Surface_GetApplicationSurface(), app);
    EXPECT_EQ(Surface_GetWidth(app), 1280);
    EXPECT_EQ(Surface_GetHeight(app), 480);
    EXPECT_EQ(RoomDraw_State().view_current, 0);
    EXPECT_TRUE(g_room_draw_errors.empty());
    EXPECT_EQ(Surface_StackDepth(), 0);
}

// A port (and a view) at the ends of int, as a data file or a saved game may
// give it: its end lies past int, so the sums are taken in 64 bits (the back
// buffer's size, the port scale); the frame draws (a background slot over a
// visible area wider than int included), the mouse maps through it in both
// generations, the screen is read, and nothing converts out of range.
TEST_F(RoomDrawTest, PortsAtTheEndsOfIntDrawAndMapWithoutFault)
{
    const int background = Background_AddEmpty();
    room->backgrounds[0].visible = true;
    room->backgrounds[0].background_index = background;
    struct Case {
        int32_t x, y, width, height;
        float view, view_size;
        bool first_view;  // view 0 shown beside it
    } cases[] = {
        {INT32_MAX - 10, 0, 100, 100, 320, 320, true},
        {0, INT32_MAX - 10, 100, INT32_MAX, 320, 320, true},
        {INT32_MIN, INT32_MIN, -1, -1, -2147483648.0f, -2147483648.0f, true},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 2147483647.0f, 2147483647.0f, true},
        {0, 0, INT32_MAX, INT32_MAX, 1, 1, true},
        {INT32_MAX, INT32_MAX, -INT32_MAX, -INT32_MAX, -2147483648.0f, 2147483647.0f, false},
        {INT32_MIN, INT32_MIN, 10, 10, -2147483648.0f, 2147483647.0f, false},
    };
    for (const Case& c : cases) {
        room->views[0].visible = c.first_view;
        RoomView& view = room->views[1];
        view.port_x = c.x;
        view.port_y = c.y;
        view.port_width = c.width;
        view.port_height = c.height;
        view.view_x = view.view_y = c.view;
        view.view_width = view.view_height = c.view_size;
        RoomDraw_Reset();
        RoomDraw_State().app.requested_width = 1280;
        RoomDraw_State().app.requested_height = 480;
        Start_Frame();
        DrawRoom();
        GraphicsFlush();
        // A grab bounded by the view's visible area.
        GR_View_SetProjection(c.view, c.view, c.view_size, c.view_size, 0.0f);
        if (CBitmap32* grab = GR_Screen_GrabPixels(0, 0, 4, 4)) delete grab;
        End_Frame(false);

        // The union of the shown ports, from the draw's starting values.
        const float first_x = c.first_view ? 320.0f : -999999.0f, first_y = c.first_view ? 240.0f : -999999.0f;
        const float min_x = std::min(c.first_view ? 0.0f : 999999.0f, float(c.x));
        const float min_y = std::min(c.first_view ? 0.0f : 999999.0f, float(c.y));
        const float max_x = std::max(first_x, float(int64_t{c.x} + c.width));
        const float max_y = std::max(first_y, float(int64_t{c.y} + c.height));
        if (max_x > min_x && max_y > min_y) {
            EXPECT_EQ(RoomDraw_State().port_scale_x, 1280.0f / (max_x - min_x)) << c.x << " " << c.width;
            EXPECT_EQ(RoomDraw_State().port_scale_y, 480.0f / (max_y - min_y)) << c.y << " " << c.height;
        }
        int w = 0, h = 0;
        Room_ScreenSizeFromViews(room, 4096, 4096, &w, &h);
        const int64_t first_w = c.first_view ? 320 : 8, first_h = c.first_view ? 240 : 8;
        EXPECT_EQ(w, int(std::clamp<int64_t>(std::max<int64_t>(first_w, int64_t{c.x} + c.width), 8, 4096))) << c.x;
        EXPECT_EQ(h, int(std::clamp<int64_t>(std::max<int64_t>(first_h, int64_t{c.y} + c.height), 8, 4096))) << c.y;
        int rx = 0, ry = 0;
        for (bool second : {false, true}) {
            GR_Graphics().second_generation = second;
            GR_View_WindowToRoom(1, 10, 10, &rx, &ry);
            GR_View_RoomToWindow(1, 10, 10, &rx, &ry);
        }
        GR_Graphics().second_generation = false;
    }
    EXPECT_TRUE(g_room_draw_errors.empty());
    room->backgrounds[0] = RoomBackground();
    Background_FreeAll();
}

TEST_F(RoomDrawTest, UnbalancedSurfaceStackEndsTheFrameWithAMessage)
{
    const int extra = Surface_Create(16, 16, -1);
    Start_Frame();
    ASSERT_TRUE(Surface_SetTarget(0, extra));  // never reset
    const int64_t before = GR_Batch_Stats().draw_calls;
    DrawRoom();
    EXPECT_EQ(GR_Batch_Stats().draw_calls, before);  // no copy of the application surface
    ASSERT_EQ(g_room_draw_errors.size(), 1u);
    EXPECT_EQ(g_room_draw_errors[0], "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    Surface_ResetTarget();
    End_Frame(false);
}

// The copy to the window takes the surface's pixels as they are; the game's
// own states come back to the device afterwards.
TEST_F(RoomDrawTest, TheWindowCopyDrawsWithoutBlendingAndPutsTheStatesBack)
{
    GPUState::SetRenderState(GPU_ALPHABLENDENABLE, 1);
    GPUState::SetRenderState(GPU_CULLMODE, 1);
    GPUState::Apply();
    Start_Frame();
    fake->ClearLog();
    DrawRoom();
    // The last draw of the frame is the copy; the states it saw are the last ones set before it.
    const auto last_draw = std::find_if(fake->calls.rbegin(), fake->calls.rend(),
                                        [](const FakeCall& c) { return c.op.rfind("DrawPrimitive", 0) == 0; });
    ASSERT_NE(last_draw, fake->calls.rend());
    auto state_before = [&](DeviceRenderState state) {
        for (auto it = last_draw; it != fake->calls.rend(); ++it)
            if (it->op == "SetRenderState" && it->a == uint64_t(state)) return int64_t(it->b);
        return int64_t(-1);
    };
    EXPECT_EQ(state_before(RS_ALPHABLENDENABLE), 0);
    EXPECT_EQ(state_before(RS_CULLMODE), int64_t(CULL_NONE));
    EXPECT_EQ(fake->render_state[RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(fake->render_state[RS_CULLMODE], uint32_t(CULL_CW));
    End_Frame(false);
    GPUState::SetDefaults();
}

TEST_F(RoomDrawTest, DisabledApplicationSurfaceIsFreed)
{
    Start_Frame();
    DrawRoom();
    const int app = RoomDraw_State().app.id;
    ASSERT_TRUE(Surface_Exists(app));
    AppSurface_Enable(false);
    DrawRoom();
    EXPECT_FALSE(Surface_Exists(app));
    EXPECT_EQ(RoomDraw_State().app.id, kApplicationSurfaceNone);
    EXPECT_FALSE(RoomDraw_State().app.in_use);
    End_Frame(false);
}

TEST_F(RoomDrawTest, CursorSpriteIsDrawnAtTheMouseWithTheStepFrame)
{
    auto* s = new CSprite;
    s->width = s->height = 4;
    s->frame_count = 2;
    s->bitmaps = {new CBitmap32(4, 4, 0x0000FF), new CBitmap32(4, 4, 0x00FF00)};
    s->CreateTextures();
    s->BuildOwnEntries();
    s->ComputeRotationRadius();
    const int index = Sprite_Append(s, "spr_cursor");
    WindowMapServices services;
    services.mouse_position = [](int, int* x, int* y) {
        *x = 1500;  // right of the 1280-wide back buffer: still drawn
        *y = 40;
    };
    WindowMap_SetServices(services);

    std::vector<const DeviceTexture*> textures;
    for (int64_t step : {0, 3, 4}) {
        Run_State().cursor_sprite = step == 4 ? -1 : index;
        Run_State().step_count = step;
        Start_Frame();
        fake->ClearLog();
        fake->draws.clear();
        DrawRoom();
        const size_t count = fake->draws.size();
        End_Frame(false);
        if (step == 4) {
            // No cursor sprite: the frame's last draw is the application surface copy.
            ASSERT_GT(count, 0u);
            EXPECT_NE(fake->draws[count - 1].texture, textures[0]);
            EXPECT_NE(fake->draws[count - 1].texture, textures[1]);
            continue;
        }
        ASSERT_GT(count, 0u);
        const FakeDraw* d = &fake->draws[count - 1];
        ASSERT_GE(d->vertices.size(), 2 * sizeof(float));
        float xy[2];
        std::memcpy(xy, d->vertices.data(), sizeof(xy));
        EXPECT_EQ(xy[0], 1500.0f);
        EXPECT_EQ(xy[1], 40.0f);
        textures.push_back(d->texture);
        // The view puts the window's top-left at the origin.
        EXPECT_EQ(fake->transform[TS_VIEW][12], -640.0f);
        EXPECT_EQ(fake->transform[TS_VIEW][13], -240.0f);
        EXPECT_EQ(fake->transform[TS_VIEW][14], 16000.0f);
    }
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_NE(textures[0], textures[1]);  // step 3 shows frame 1
}

}  // namespace
