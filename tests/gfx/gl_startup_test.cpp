// Graphics start-up as the runner calls it: no display gives a clear message
// unless headless, where the recording device answers until pixels are
// needed and the offscreen driver (or, failing it, the fake) then carries the
// run; a driver that does not answer ends the start with the report.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "gfx/frame/display.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/startup/startup.h"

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
    EXPECT_TRUE(Graphics_IsDeferred());
    EXPECT_EQ(Display_GetColourDepth(), 32);  // the driver's 24-bit desktop counts as 32
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Graphics_ShowClearFrame(0x0000FF));
        EXPECT_TRUE(Graphics_PumpEvents());
    }
    EXPECT_TRUE(Graphics_IsDeferred());
    // The read starts the driver; the picture presented before is there.
    Start_Frame();
    EXPECT_EQ(GR_Draw_GetPixel(100, 100), 0xFF0000FFu);
    End_Frame(false);
    EXPECT_FALSE(Graphics_IsDeferred());
    if (Graphics_IsRendering()) {
        EXPECT_TRUE(Graphics_ShowClearFrame(0x00FF00));
        Start_Frame();
        EXPECT_EQ(GR_Draw_GetPixel(100, 100), 0xFF00FF00u);
        End_Frame(false);
    }
    Graphics_Stop();
    EXPECT_EQ(GR_Device(), nullptr);
}

GfxDevice* NoDriver(OSWindow*, const DevicePresentParams&, std::string* error)
{
    *error = "no driver here";
    return nullptr;
}

GfxDevice* SilentDriver(OSWindow*, const DevicePresentParams&, std::string*)
{
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return nullptr;
}

GraphicsStartOptions HeadlessOptions()
{
    GraphicsStartOptions options;
    options.width = 64;
    options.height = 48;
    options.headless = true;
    return options;
}

TEST(GraphicsStartup, AHeadlessRunWhoseDriverFailsGoesOnOnTheRecordingDevice)
{
    Graphics_SetDeviceMaker(NoDriver);
    std::string error;
    ASSERT_TRUE(Graphics_Start(HeadlessOptions(), &error)) << error;
    EXPECT_FALSE(Graphics_StartDeferred());
    EXPECT_FALSE(Graphics_IsDeferred());
    EXPECT_FALSE(Graphics_IsRendering());  // the fake, for good
    EXPECT_TRUE(Graphics_ShowClearFrame(0x00FF00));
    Start_Frame();
    EXPECT_EQ(GR_Draw_GetPixel(10, 10), 0xFF00FF00u);  // the fake's clear
    End_Frame(false);
    Graphics_Stop();
    Graphics_SetDeviceMaker(nullptr);
}

TEST(GraphicsStartupDeathTest, ADriverThatDoesNotAnswerEndsTheStartWithTheReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Graphics_SetDeviceMaker(SilentDriver);
            Graphics_SetStartDeadline(300);
            std::string error;
            if (Graphics_Start(HeadlessOptions(), &error)) Graphics_StartDeferred();
            std::exit(0);  // never reached: the deadline ends the process
        },
        ::testing::ExitedWithCode(1), "Could not start the graphics: the graphics driver did not answer within 300 ms");
}

}  // namespace
