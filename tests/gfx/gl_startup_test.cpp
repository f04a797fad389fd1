// Graphics start-up as the runner calls it: no display gives a clear message
// unless headless, where the offscreen driver (or the fake) carries the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gfx/device/display.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/startup.h"

namespace {

TEST(GraphicsStartup, WithoutADisplayAWindowedStartFailsClearly)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    GraphicsStartOptions options;
    options.width = 320;
    options.height = 240;
    std::string error;
    EXPECT_FALSE(Graphics_Start(options, &error));
    EXPECT_NE(error.find("no display"), std::string::npos) << error;
    EXPECT_NE(error.find("-headless"), std::string::npos) << error;
    EXPECT_EQ(GR_Device(), nullptr);
}

TEST(GraphicsStartup, HeadlessRunsFramesWithoutADisplay)
{
    unsetenv("DISPLAY");
    GraphicsStartOptions options;
    options.width = 320;
    options.height = 240;
    options.headless = true;
    options.caption = "duel";
    std::string error;
    ASSERT_TRUE(Graphics_Start(options, &error)) << error;
    EXPECT_EQ(GR_Graphics().backbuffer_width, 320);
    if (Graphics_IsRendering()) {
        EXPECT_EQ(Display_GetColourDepth(), 32);  // the driver's 24-bit desktop counts as 32
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Graphics_ShowClearFrame(0x0000FF));
        EXPECT_TRUE(Graphics_PumpEvents());
    }
    // The picture stays in the back buffer after presenting.
    if (Graphics_IsRendering()) {
        Start_Frame();
        EXPECT_EQ(GR_Draw_GetPixel(100, 100), 0xFF0000FFu);
        End_Frame(false);
    }
    Graphics_Stop();
    EXPECT_EQ(GR_Device(), nullptr);
}

}  // namespace
