// The splash on OpenGL (Mesa under Xvfb; skipped without a rendering
// device): "splash.png" beside the game fills the window at its own shape,
// centred between black bars.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/gl_fixture.h"
#include "../support/gl_screen.h"
#include "core/memory/memory.h"
#include "core/system/timing.h"
#include "data/save_area.h"
#include "gfx/images/image_codecs.h"
#include "main/splash.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_header.h"

namespace {

constexpr int kWindowW = 160, kWindowH = 120;

int64_t g_splash_now = 0;

// Quadrants of the image: red, green / blue, white.
constexpr uint32_t kQuadrant[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

void WriteQuadrantPNG(const std::string& path, int w, int h)
{
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = kQuadrant[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
        }
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(rgba.data(), w, h, &png, &size));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
    MM_FREE(png);
}

class SplashGL : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kWindowW, kWindowH); }
    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        dir_ = std::filesystem::temp_directory_path() / ("splash_gl_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        LoadSave_SetGame((dir_ / "game.win").c_str(), "splash_gl");
        Runner_Settings().headless = false;
        Header_ResetSettings();
        // The waits between frames pass on a clock of the test's own.
        Timing_SetClock([] { return g_splash_now; });
        Timing_SetBlockingSleep([](int64_t ms) { g_splash_now += ms * 1000; });
        Timing_SetSleepMargin(0);
        Splash_Reset();
    }
    void TearDown() override
    {
        if (!started_) return;
        Timing_Reset();
        Runner_ResetSettings();
        LoadSave_Reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(SplashGL, TheImageFillsTheWindowAtItsOwnShapeBetweenBlackBars)
{
    struct Case {
        int image_w, image_h;
        int left, top, right, bottom;  // where the image lands in the 160 x 120 window
    } cases[] = {
        {40, 10, 0, 40, 160, 80},  // wider than the window: bars above and below
        {10, 40, 65, 0, 95, 120},  // taller: bars left and right
        {8, 6, 0, 0, 160, 120},    // the window's shape: no bars
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.image_w) + "x" + std::to_string(c.image_h));
        WriteQuadrantPNG((dir_ / "splash.png").string(), c.image_w, c.image_h);
        Runner_Splash();
        const std::vector<uint32_t> screen = GL_ReadScreen(kWindowW, kWindowW, kWindowH);
        ASSERT_EQ(screen.size(), size_t(kWindowW) * kWindowH);
        auto at = [&](int x, int y) { return screen[size_t(y) * kWindowW + size_t(x)] | 0xFF000000u; };
        const int mid_x = (c.left + c.right) / 2, mid_y = (c.top + c.bottom) / 2;
        const int qw = (c.right - c.left) / 4, qh = (c.bottom - c.top) / 4;
        EXPECT_EQ(at(mid_x - qw, mid_y - qh), kQuadrant[0]);
        EXPECT_EQ(at(mid_x + qw, mid_y - qh), kQuadrant[1]);
        EXPECT_EQ(at(mid_x - qw, mid_y + qh), kQuadrant[2]);
        EXPECT_EQ(at(mid_x + qw, mid_y + qh), kQuadrant[3]);
        // The image reaches its edges; outside them the bars are black.
        EXPECT_EQ(at(c.left + 1, c.top + 1), kQuadrant[0]);
        EXPECT_EQ(at(c.right - 2, c.bottom - 2), kQuadrant[3]);
        if (c.top > 0) {
            EXPECT_EQ(at(mid_x, c.top - 2), 0xFF000000u);
            EXPECT_EQ(at(mid_x, c.bottom + 1), 0xFF000000u);
        }
        if (c.left > 0) {
            EXPECT_EQ(at(c.left - 2, mid_y), 0xFF000000u);
            EXPECT_EQ(at(c.right + 1, mid_y), 0xFF000000u);
        }
    }
    EXPECT_EQ(Splash_FramesDrawn(), 15);
}

}  // namespace
