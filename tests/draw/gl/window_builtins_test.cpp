// The window and display built-ins on a real SDL window (Xvfb in CI): caption,
// position, colour, cursor, fullscreen flag, monitors, and the requests SDL
// cannot honour (desktop mode changes) answering as failures without harm.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/builtin_call.h"
#include "../../support/window_required.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "draw/builtins/builtins_graphics.h"
#include "gfx/device/graphics_device.h"
#include "gfx/startup/startup.h"
#include "gfx/frame/window_map.h"
#include "os/desktop/window.h"
#include "script/builtins/builtin_registry.h"
#include "../../support/error_sink.h"

namespace {

// Calls the window and display built-ins by name, as a script would, and checks the effect through
// the matching getters. The suite opens one 200 by 150 window and fills the registry with the
// graphics functions; where no window came up, SetUp stops each test before its body. Calls with
// plain numbers go through WindowReal, while those that take or return strings and arrays use
// CallWindowBuiltins. All tests share the window, so a caption or position set by one is still
// there for the next.
void SinkWindowBuiltins(const char*, bool) {}

RValue CallWindowBuiltins(const char* name, std::vector<RValue> args) { return CallBuiltinWith(name, nullptr, std::move(args)); }

// Hands back just the number in the result, so it suits built-ins that answer with a real; a
// string or array result has to be kept as an RValue and freed by the caller.
double WindowReal(const char* name, std::initializer_list<double> reals = {})
{
    std::vector<RValue> args;
    for (double r : reals) args.push_back(RValue_MakeReal(r));
    return CallWindowBuiltins(name, args).val;
}

class WindowBuiltins : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Leaves started_ false, which SetUp then reports as a missing DISPLAY.
        if (!std::getenv("DISPLAY")) return;  // needs a real (virtual) screen
        GraphicsStartOptions options;
        options.width = 200;
        options.height = 150;
        options.caption = "start";
        std::string error;
        // A successful start is not enough: without a window handle these tests have nothing to
        // act on.
        started_ = Graphics_Start(options, &error) && GR_Graphics().window;
        if (!started_) reason_ = error;
        // Empties the registry first, so it holds only what the next call registers.
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
    }
    static void TearDownTestSuite()
    {
        Builtin_FreeAll();
        if (started_) Graphics_Stop();
        // Statics outlive the suite, so without this a repeated run in the same process could take
        // the old start for a new one.
        started_ = false;
    }
    void SetUp() override
    {
        if (!started_) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no window: " << (std::getenv("DISPLAY") ? reason_ : "no DISPLAY");
        error_sink::Install(SinkWindowBuiltins);
    }

    static inline bool started_ = false;
    static inline std::string reason_;
};

TEST_F(WindowBuiltins, CaptionColourCursorAndSize)
{
    // The two escaped bytes are one accented letter in UTF-8, which shows that text beyond ASCII
    // survives the round trip.
    CallWindowBuiltins("window_set_caption", {TextArgument("Duel \xC3\xA9")});
    RValue got = CallWindowBuiltins("window_get_caption", {});
    ASSERT_EQ(got.kind, (uint32_t)VALUE_STRING);
    EXPECT_STREQ(RValue_GetStringText(&got), "Duel \xC3\xA9");
    RValue_Free(&got);

    WindowReal("window_set_colour", {0x123456});
    // Set under one spelling and read under the other, so both must reach the same value.
    EXPECT_EQ(WindowReal("window_get_color"), 0x123456);
    WindowReal("window_set_cursor", {-1});
    EXPECT_EQ(WindowReal("window_get_cursor"), -1);

    // These sizes repeat the start options in SetUpTestSuite and must change with them.
    EXPECT_EQ(WindowReal("window_get_width"), 200);
    EXPECT_EQ(WindowReal("window_get_height"), 150);
    EXPECT_EQ(WindowReal("window_get_fullscreen"), 0);
    EXPECT_EQ(WindowReal("window_get_visible"), 1);
    EXPECT_EQ(WindowReal("window_get_stayontop"), 0);
}

TEST_F(WindowBuiltins, PositionAndCentre)
{
    WindowReal("window_set_position", {40, 30});
    // A move is a request to the window system, so events are pumped before the position is read
    // back.
    OS_WindowPumpEvents(GR_Graphics().window);
    EXPECT_EQ(WindowReal("window_get_x"), 40);
    EXPECT_EQ(WindowReal("window_get_y"), 30);
    WindowReal("window_center");
    OS_WindowPumpEvents(GR_Graphics().window);
    const double w = WindowReal("display_get_width");
    ASSERT_GT(w, 0);
    // On a screen 1280 wide the centred left edge is 540, and anything from 500 to 580 passes.
    EXPECT_NEAR(WindowReal("window_get_x"), (w - 200) / 2, 40);  // decorations may shift it a little
}

TEST_F(WindowBuiltins, DisplayQueriesAndRefusedModeChanges)
{
    EXPECT_GT(WindowReal("display_get_width"), 0);
    EXPECT_GT(WindowReal("display_get_height"), 0);
    const double tested = WindowReal("display_test_all", {640, 480, 60, 32});
    // Whether the mode is available depends on the screen, so either answer passes as long as it
    // is 0 or 1.
    EXPECT_TRUE(tested == 0 || tested == 1);
    // A windowed SDL game cannot change the desktop mode: a failed request.
    EXPECT_EQ(WindowReal("display_set_size", {640, 480}), 0);
    EXPECT_EQ(WindowReal("display_set_colordepth", {16}), 0);

    // One monitor: its part of the rectangle, then its own bounds.
    RValue rects = CallWindowBuiltins("window_get_visible_rects", {RValue_MakeReal(-10), RValue_MakeReal(-10), RValue_MakeReal(50),
                                                     RValue_MakeReal(60)});
    ASSERT_EQ(rects.kind, (uint32_t)VALUE_ARRAY);
    RValue e;
    ASSERT_TRUE(RValue_ArrayGet(&e, &rects, 0));
    // The left edge asked for was -10, cut back to the monitor's edge at 0; the right edge of 50
    // already lies on the monitor and comes back unchanged.
    EXPECT_EQ(e.val, 0);
    ASSERT_TRUE(RValue_ArrayGet(&e, &rects, 2));
    EXPECT_EQ(e.val, 50);
    ASSERT_TRUE(RValue_ArrayGet(&e, &rects, 6));
    // Entry 6 is the right edge of the monitor's own bounds, equal to the display width because
    // the monitor starts at x 0.
    EXPECT_EQ(e.val, WindowReal("display_get_width"));
    RValue_Free(&rects);
}

}  // namespace
