// The menu on OpenGL (Mesa under Xvfb): the duel started in-process with a
// window, its pages read back from the application surface, the window's
// fullscreen toggle and crop sizes, and the set-up preview's shader against
// its CPU reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../support/window_required.h"
#include "../../support/line_console.h"
#include "../duel_run.h"
#include "game/duel_assets.h"
#include "gfx/startup/startup.h"
#include "game/menu/menu_calls.h"
#include "game/menu/menu_pages.h"
#include "game/vars.h"
#include "input/input_state.h"
#include "runner/instances/run_state.h"
#include "runner/events/with_iteration.h"

namespace {

using namespace harness;
using namespace menu;

std::function<void(int)> g_watch;
std::map<int, std::vector<int32_t>> g_down, g_up;

void EndFrameMenuScreens(bool present)
{
    const int frame = g_frames;
    if (g_watch) g_watch(frame);
    if (auto it = g_up.find(frame); it != g_up.end())
        for (int32_t k : it->second) IO_KeyUp(k, 0);
    if (auto it = g_down.find(frame); it != g_down.end())
        for (int32_t k : it->second) IO_KeyDown(k, 0, false);
    CountFrame(present);
}

void InstallEndFrame() { Runner_Hooks().end_frame = EndFrameMenuScreens; }

// The window's events handled, and the hand clock moved on.
void PumpWindow()
{
    Graphics_PumpEvents();
    g_now += 1;
}

CInstance* MainMenu()
{
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    CInstance* found = nullptr;
    WithIterator it;
    if (VM_WithBegin(&it, &self, &other, asset::obj_menu3) > 0) found = self;
    VM_WithEnd(&it, &self, &other);
    return found;
}

// The duel with a window: the same start as the headless runs otherwise.
int RunWindowed(int frames)
{
    DuelStart start;
    start.headless = false;
    start.pump = PumpWindow;
    Duel_Install(start);
    g_frames = 0;
    g_frame_limit = frames;
    g_duel_first_frame = InstallEndFrame;
    Runner_Hooks().end_frame = Duel_EndFrame;
    return Runner_Main();
}

// A pixel of the application surface as 0xRRGGBB.
uint32_t Pixel(CInstance* self, int x, int y)
{
    const double surface = BuiltinReal(self, 32);
    const Arg s(surface), ax(x), ay(y);
    return uint32_t(CallReal(self, "surface_getpixel", {&s, &ax, &ay})) & 0xFFFFFFu;
}

// How many pixels of a box are near white (text).
int WhitePixels(CInstance* self, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; y += 1)
        for (int x = x0; x < x1; x += 1) {
            const uint32_t c = Pixel(self, x, y);
            if ((c & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) > 200) ++count;
        }
    return count;
}

struct MenuScreens : ::testing::Test {
    LineConsole log;
    tagIConsole* saved_log = nullptr;
    std::filesystem::path home;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
        saved_log = LogConsole;
        LogConsole = &log;
        home = std::filesystem::temp_directory_path() / ("menu_gl_" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        g_down.clear();
        g_up.clear();
        g_watch = nullptr;
    }
    void TearDown() override
    {
        if (saved_log == nullptr) return;
        LogConsole = saved_log;
        g_watch = nullptr;
        Duel_Stop();
        ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(home);
    }
};

TEST_F(MenuScreens, PagesShowTheirTextsWhereTheyAreDrawn)
{
    struct Shot {
        int frame;
        std::function<void(CInstance*)> setup;
        int box[4];  // a box that holds text on that page
        int empty[4];  // a box that holds none
    };
    int title_text = -1, title_empty = -1, setup_text = -1, setup_empty = -1, options_text = -1;
    g_watch = [&](int frame) {
        CInstance* m = MainMenu();
        if (m == nullptr) return;
        if (frame == 3) {
            title_text = WhitePixels(m, 412, 380, 612, 410);
            title_empty = WhitePixels(m, 0, 0, 200, 200);
            SetReal(m, var::menu, kSetup);
            SetText(m, var::player1, "keyboard");
            SetReal(m, var::player2, 0);
        }
        if (frame == 5) {
            setup_text = WhitePixels(m, 300, 195, 420, 275);    // player 1's costume rows
            setup_empty = WhitePixels(m, 0, 600, 200, 760);
            SetReal(m, var::menu, kOptions);
        }
        if (frame == 7) options_text = WhitePixels(m, 200, 195, 420, 520);  // the labels
    };
    ASSERT_EQ(RunWindowed(8), 0) << Duel_FirstError();
    EXPECT_GT(title_text, 20);
    EXPECT_EQ(title_empty, 0);
    EXPECT_GT(setup_text, 50);
    EXPECT_EQ(setup_empty, 0);
    EXPECT_GT(options_text, 100);
}

TEST_F(MenuScreens, TheFullscreenRowSwitchesTheWindowAndBack)
{
    std::vector<double> fullscreen, shown;
    g_watch = [&](int frame) {
        CInstance* m = MainMenu();
        if (m == nullptr) return;
        if (frame == 2) {
            SetReal(m, var::menu, kOptions);
            SetReal(m, var::select, 2);
        }
        if (frame == 4 || frame == 6) {
            fullscreen.push_back(CallReal(m, "window_get_fullscreen") > 0.5 ? 1 : 0);
            shown.push_back(Global(global_var::fullscreen));
        }
    };
    for (int f : {2, 4}) {
        g_down[f].push_back(key::space);
        g_up[f + 1].push_back(key::space);
    }
    ASSERT_EQ(RunWindowed(7), 0) << Duel_FirstError();
    EXPECT_EQ(fullscreen, (std::vector<double>{1, 0}));
    EXPECT_EQ(shown, (std::vector<double>{1, 0}));
}

// Channels of two colours differ by at most one step.
bool NearMenuScreens(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 1) return false;
    return true;
}

TEST_F(MenuScreens, ThePreviewRecoloursTheCostumeThroughTheColourReplaceShader)
{
    // Sprite pixel (12, 20) of the walking fighter's first frame holds the
    // costume colour exactly; the shader gives it the column's colour, which
    // the CPU computes with make_color_hsv.
    uint32_t got = 0, want = 0, outside = 0;
    g_watch = [&](int frame) {
        CInstance* m = MainMenu();
        if (m == nullptr) return;
        if (frame == 2) {
            SetReal(m, var::menu, kSetup);
            SetText(m, var::player1, "keyboard");
            SetReal(m, var::player1select, 7);  // no row under the cursor: the colour stays
            SetReal(m, var::hval, 40);
            SetReal(m, var::sval, 170);
            SetReal(m, var::vval, 190);
        }
        if (frame == 3) SetReal(m, var::imgspd, 0);
        if (frame == 4) {
            const Arg h(40), s(170), v(190);
            want = uint32_t(CallReal(m, "make_color_hsv", {&h, &s, &v})) & 0xFFFFFFu;
            got = Pixel(m, 166 - 33 + 36 + 1, 200 - 45 + 60 + 1);
            outside = Pixel(m, 166 - 33 + 3 * 20 + 1, 200 - 45 + 3 * 2 + 1);  // clear above the head
        }
    };
    ASSERT_EQ(RunWindowed(5), 0) << Duel_FirstError();
    EXPECT_TRUE(NearMenuScreens(got, want)) << std::hex << got << " against " << want;
    EXPECT_FALSE(NearMenuScreens(outside, want)) << std::hex << outside;
}

}  // namespace
