// The installed program behaves as its parts do behind their fakes: the mouse
// maps through the letterbox and the views, window requests take effect
// through the device's countdown, the options and the game start and end set
// and restore the draw state. Whole games run in-process, headless.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "draw/text.h"
#include "game_harness.h"
#include "gfx/gpu_state.h"
#include "gfx/graphics_device.h"
#include "gfx/primitive.h"
#include "gfx/window_map.h"
#include "input/input_state.h"
#include "main/install.h"
#include "runner/command_line.h"
#include "script/builtin_registry.h"
#include "script/builtin_variables.h"

namespace {

using namespace harness;

constexpr int32_t kNoIndex = int32_t(0x80000000);

double Read(const char* name)
{
    RValue out{};
    EXPECT_TRUE(Variable_GetValue(nullptr, Variable_FindBuiltin(name), kNoIndex, &out)) << name;
    return out.val;
}

double Call(CInstance* self, const char* name, std::vector<double> args = {})
{
    int id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_MakeReal(d));
    std::vector<RValue*> pointers;
    for (RValue& v : values) pointers.push_back(&v);
    RValue result{};
    Code_CallBuiltin(self, self, &result, int(values.size()), id, pointers.data());
    return result.val;
}

struct WiringTest : ::testing::Test {
    void TearDown() override
    {
        Runner_ResetInstalled();
        ResetAll();
    }
};

Game InstalledGame(int* obj, int width, int height)
{
    Game game;
    game.header.window_width = width;
    game.header.window_height = height;
    *obj = game.AddObject("obj_probe");
    game.frame_limit = 4;
    game.configure = [] {
        Runner_Settings().headless = true;
        Runner_InstallAll();
        Timing_SetMessagePump(Pump);
    };
    return game;
}

// View 0 shows 320 x 240 of the room from (100, 50) through a port of the
// same size; the window is 960 x 480 with the aspect kept: the picture is
// pillarboxed at x 160..800, and two window pixels make one room unit.
TEST_F(WiringTest, TheMouseMapsThroughThePillarboxAndViewZero)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 960, 480);
    game.header.info_flags = kInfoKeepAspect;
    const int room = game.AddRoom("room_views");
    game.Room(room).width = 640;
    game.Room(room).height = 480;
    game.Room(room).views_enabled = true;
    RoomSpec::View view;
    view.visible = true;
    view.x = 100;
    view.y = 50;
    view.width = view.port_width = 320;
    view.height = view.port_height = 240;
    game.Room(room).views.push_back(view);
    game.Place(room, obj);

    struct Case {
        int wx, wy;      // window pixel
        int rx, ry;      // room position (mouse_x, mouse_y)
        const char* where;
    };
    static const Case kCases[] = {
        {480, 240, 100 + 160, 50 + 120, "the middle"},
        {160, 0, 100 + 0, 50 + 0, "the top-left edge of the picture"},
        {799, 479, 100 + 319, 50 + 239, "the bottom-right edge"},
        {100, 240, 100 - 30, 50 + 120, "the left bar (through view 0, outside it)"},
    };
    static std::vector<std::string> failures;
    failures.clear();
    static int checked = 0;
    checked = 0;
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        // The first frame has drawn: the ports are registered.
        if (Run_State().step_count < 1 || checked > 0) return;
        const GraphicsDevice& gd = GR_Graphics();
        if (gd.client_width != 960 || gd.client_height != 480) {
            failures.push_back("the window is " + std::to_string(gd.client_width) + " x " +
                               std::to_string(gd.client_height) + ", not 960 x 480");
            checked = -1;
            return;
        }
        for (const Case& c : kCases) {
            IO_MouseMove(c.wx, c.wy);
            IO_Update();
            const int mx = int(Read("mouse_x")), my = int(Read("mouse_y"));
            const int vx = int(Call(self, "window_view_mouse_get_x", {0}));
            const int vy = int(Call(self, "window_view_mouse_get_y", {0}));
            const int wx = int(Call(self, "window_mouse_get_x")), wy = int(Call(self, "window_mouse_get_y"));
            std::string got = std::to_string(mx) + "," + std::to_string(my) + " view " + std::to_string(vx) + "," +
                              std::to_string(vy) + " window " + std::to_string(wx) + "," + std::to_string(wy);
            std::string want = std::to_string(c.rx) + "," + std::to_string(c.ry) + " view " + std::to_string(c.rx) +
                               "," + std::to_string(c.ry) + " window " + std::to_string(c.wx) + "," +
                               std::to_string(c.wy);
            if (got != want) failures.push_back(std::string(c.where) + ": got " + got + ", want " + want);
            ++checked;
        }
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(checked, 4);
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// window_set_size moves the window at once, the device (back buffer) only
// when the countdown ends, ten frames later.
TEST_F(WiringTest, WindowSetSizeResetsTheDeviceAtTheEndOfTheCountdown)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 16;
    game.Place(game.AddRoom("room_start"), obj);
    static std::vector<int> pending, widths;
    pending.clear();
    widths.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) { Call(self, "window_set_size", {800, 600}); }));
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
        pending.push_back(GR_Graphics().pending_reset);
        widths.push_back(GR_Graphics().backbuffer_width);
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    ASSERT_GE(pending.size(), 12u);
    // Set to 10 in the create event, then one less before each step.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(pending[size_t(k)], 9 - k) << "step " << k;
    EXPECT_EQ(pending[9], 0);
    EXPECT_EQ(widths[8], 320) << "the back buffer waits for the countdown";
    EXPECT_EQ(widths[9], 800);
    EXPECT_EQ(pending[10], 0);
}

TEST_F(WiringTest, FullscreenSwitchesAtTheNextFrameAndBack)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 6;
    game.Place(game.AddRoom("room_start"), obj);
    static std::vector<int> pending;
    pending.clear();
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        pending.push_back(GR_Graphics().pending_reset);
        if (Run_State().step_count == 0) Call(self, "window_set_fullscreen", {1});
        if (Run_State().step_count == 2) Call(self, "window_set_fullscreen", {0});
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    ASSERT_GE(pending.size(), 4u);
    EXPECT_EQ(pending[1], 0) << "the switch to fullscreen was made before the next step";
    EXPECT_EQ(pending[3], 0) << "and the way back";
    EXPECT_FALSE(GR_Graphics().fullscreen);
}

// The window colour (word 5) and "@@DrawColour" come from the options chunk;
// the draw colour is a second-generation game's start colour.
TEST_F(WiringTest, WindowAndDrawColourComeFromTheOptions)
{
    struct Case {
        uint32_t major;
        uint32_t window_colour;
        const char* draw_colour;
        uint32_t want_window, want_draw;
    };
    const Case cases[] = {
        {1, 0x336699, "0xFF0000", 0x336699, 0xFF0000},
        {2, 0x000000, "4294967295", 0x000000, 0xFFFFFFFF},
        {2, 0x123456, "0x00FF00", 0x123456, 0x00FF00},
    };
    for (const Case& c : cases) {
        int obj = 0;
        Game game = InstalledGame(&obj, 320, 240);
        game.header.major = c.major;
        game.options.window_colour = c.window_colour;
        game.options.constants.push_back({"@@DrawColour", std::string(c.draw_colour)});
        game.Place(game.AddRoom("room_start"), obj);
        static uint32_t window, draw;
        window = draw = 0xDEADBEEF;
        game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance*, CInstance*) {
            window = GR_Window_GetColour();
            draw = GR_Draw_GetColour();
        }));
        ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
        EXPECT_EQ(window, c.want_window) << c.draw_colour;
        EXPECT_EQ(draw & 0xFFFFFFu, c.want_draw & 0xFFFFFFu) << c.draw_colour;
        Runner_ResetInstalled();
        ResetAll();
    }
}

}  // namespace
