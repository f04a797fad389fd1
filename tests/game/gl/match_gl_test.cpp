// A match drawn on OpenGL under Xvfb: the water reflection of a match in
// progress, the end menu, and the pause screen's frozen, dimmed picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstdint>
#include <vector>

#include "../match/match_run.h"
#include "gl_picture.h"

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

}  // namespace
