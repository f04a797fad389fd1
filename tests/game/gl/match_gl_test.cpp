// A match drawn on OpenGL under Xvfb: the water reflection of a match in
// progress, the end menu, the pause screen's frozen, dimmed picture, and the
// picture of each crop row of the options page filling the whole window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstdint>
#include <vector>

#include "../match/match_run.h"
#include "gfx/device/graphics_device.h"
#include "gl_picture.h"
#include "../../support/own_screen.h"
#include "../../support/window_required.h"

namespace {

using namespace matchrun;
using namespace gltest;

struct MatchGL : MatchTest {
    void SetUp() override
    {
        MatchTest::SetUp();
        g_setup.headless = false;
    }
};

TEST_F(MatchGL, WaterStagesMirrorTheSceneBelowTheFloor)
{
    static Picture wet, dry;
    for (double water : {1.0, 0.0}) {
        g_setup = MatchSetup();
        g_setup.headless = false;
        g_setup.stagepick = "grass";
        g_setup.water = water;
        static Picture* into;
        into = water == 1 ? &wet : &dry;
        g_before = [](int step) {
            if (step == 40) *into = ApplicationSurface();
        };
        ASSERT_EQ(Play(41), 0) << Duel_FirstError();
        Stop();
    }
    ASSERT_GT(wet.w, 0);
    ASSERT_EQ(wet.w, dry.w);
    ASSERT_EQ(wet.h, dry.h);
    // above the floor line the two pictures agree; below it the water differs
    EXPECT_NEAR(wet.Brightness(0, 20, 288, 150), dry.Brightness(0, 20, 288, 150), 2.0);
    double changed = 0;
    const int top = wet.h * 170 / 216;
    for (int y = top; y < wet.h; ++y)
        for (int x = 0; x < wet.w; ++x) changed += wet.At(x, y) != dry.At(x, y);
    EXPECT_GT(changed / (double(wet.h - top) * wet.w), 0.3);
}

TEST_F(MatchGL, TheEndMenuShowsTheResultItsEntriesAndTheArrow)
{
    static Picture menu, before;
    g_setup.roundmode = true;
    g_setup.winscore = 1;
    g_setup.stagepick = "indoors";
    g_before = [](int step) {
        Run_State().drawing_enabled = step < 5 || step > 405;
        if (step == 10) SetNumber(FighterTagged(0), var::hp, 0);
        if (step == 400) before = ApplicationSurface();
        if (step == 420) menu = ApplicationSurface();
    };
    ASSERT_EQ(Play(421), 0) << Duel_FirstError();
    ASSERT_GT(menu.w, 0);
    // the arrow at (96, 98) on "Rematch": that square changed, a far corner did not
    EXPECT_GT(std::fabs(menu.Brightness(96, 98, 104, 106) - before.Brightness(96, 98, 104, 106)), 5.0);
    // the result above and the two entries are written
    for (const int y : {38, 98, 118})
        EXPECT_GT(std::fabs(menu.Brightness(110, y, 178, y + 12) - before.Brightness(110, y, 178, y + 12)), 3.0) << y;
}

TEST_F(MatchGL, ThePauseScreenFreezesADimmedPicture)
{
    static Picture playing, paused1, paused2;
    g_setup.stagepick = "indoors";
    g_after = [](int step) {
        if (step == 29) playing = Screen(1024, 768);  // the round's fade-in is over
        if (step == 40) paused1 = Screen(1024, 768);
        if (step == 50) paused2 = Screen(1024, 768);
    };
    g_before = [](int step) {
        if (step == 30) IO_KeyDown(32, 0, false);
        if (step == 31) IO_KeyUp(32, 0);
    };
    ASSERT_EQ(Play(51), 0) << Duel_FirstError();
    ASSERT_GT(paused1.w, 0);
    if (const char* dump = std::getenv("MATCH_GL_DUMP")) {
        for (const auto& [name, pic] : {std::pair<const char*, const Picture*>{"playing", &playing}, {"paused", &paused1}}) {
            FILE* f = std::fopen((std::string(dump) + name + ".ppm").c_str(), "wb");
            std::fprintf(f, "P6 %d %d 255\n", pic->w, pic->h);
            for (uint32_t c : pic->px) {
                const unsigned char rgb[3] = {(unsigned char)(c >> 16), (unsigned char)(c >> 8), (unsigned char)c};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    EXPECT_EQ(paused1.px, paused2.px);  // frozen
    // Under the half-black cover the picture is about half as bright as in
    // play, in the corner and over the windows alike (the cover spans the GUI
    // space the pause sets, which fills the window). The snapshot keeps the
    // application surface's alpha, which the window copy does not blend in,
    // so where that alpha is low the paused picture is darker still.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{40, 50}}) {
        const double before = playing.Brightness(x, y, x + 30, y + 25), now = paused1.Brightness(x, y, x + 30, y + 25);
        EXPECT_GT(now / before, 0.2) << x << "," << y;
        EXPECT_LT(now / before, 0.7) << x << "," << y;
    }
}

// The options page's crop rows: the window takes the row's width, the match
// room draws its band into the application surface, and the band, scaled,
// is every pixel of the window. Before the frame looked at, the back buffer
// is filled with a colour the game never draws: none of it may be left.
// The widest row's window (1366) is wider than some screens a run is given:
// the test draws on a screen of its own.
TEST_F(MatchGL, EveryCropRowFillsTheWholeWindowWithTheBand)
{
    OwnScreen own(1440, 900);
    if (!own.Up()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no X server of the test's own (Xvfb)";
    constexpr uint32_t kStale = 0xFF0000FEu;
    const struct {
        double cropped;
        int width, band;  // window width; band height in room pixels, 288 wide
    } cases[] = {{0, 1024, 216}, {1, 1366, 162}, {2, 1229, 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        g_setup = MatchSetup();
        g_setup.headless = false;
        g_setup.stagepick = "indoors";
        g_setup.cropped = c.cropped;
        static int width;
        static Picture screen, app;
        width = c.width;
        screen = app = Picture();
        g_before = [](int step) {
            // The options page widens the window before a match: here the
            // round starts again once the window has its new size.
            if (step == 1 && width != 1024) CallBuiltin(nullptr, "window_set_size", {Real(width), Real(768)});
            if (step == 20) CallBuiltin(nullptr, "room_restart", {});
            if (step == 40) {
                GfxDevice* device = GR_Device();
                device->SetViewport({0, 0, uint32_t(Display_GetBackBufferWidth()),
                                     uint32_t(Display_GetBackBufferHeight()), 0.0f, 1.0f});
                device->Clear(CLEAR_TARGET, kStale, 1.0f, 0);
            }
        };
        g_after = [](int step) {
            if (step != 40) return;
            screen = Screen(width, 768);
            app = ApplicationSurface();
        };
        ASSERT_EQ(Play(41), 0) << Duel_FirstError();
        Stop();
        ASSERT_EQ(screen.w, c.width);
        ASSERT_EQ(screen.h, 768);
        ASSERT_EQ(app.w, 288);
        ASSERT_EQ(app.h, c.band);
        int stale = 0;
        for (const uint32_t p : screen.px) stale += p == kStale;
        EXPECT_EQ(stale, 0);
        // Window pixels are the band's texels, scaled to the whole window.
        int wrong = 0, looked = 0;
        for (int y = 0; y < screen.h; y += 7)
            for (int x = 0; x < screen.w; x += 5) {
                const double u = (x + 0.5) * 288.0 / screen.w, v = (y + 0.5) * c.band / 768.0;
                bool found = false;
                for (const double du : {-0.01, 0.01})
                    for (const double dv : {-0.01, 0.01}) {
                        const int tx = std::min(287, std::max(0, int(u + du)));
                        const int ty = std::min(c.band - 1, std::max(0, int(v + dv)));
                        found = found || ((app.At(tx, ty) ^ screen.At(x, y)) & 0xFFFFFFu) == 0;
                    }
                wrong += !found;
                ++looked;
            }
        EXPECT_EQ(wrong, 0) << "of " << looked;
    }
}

}  // namespace
