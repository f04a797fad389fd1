// The pause notice and the window focus: a focus loss makes os_is_paused
// true for exactly the next step; window_has_focus follows the SDL window
// unless the override forces it.
#include <SDL2/SDL.h>

#include "../support/window_required.h"
#include "os/desktop/window.h"
#include "platform/services/machine_info.h"
#include "platform_test_support.h"

namespace platform_test {
namespace {

class PauseAndFocus : public PlatformTest {};

TEST_F(PauseAndFocus, PausedForExactlyOneStepAfterASignal)
{
    EXPECT_EQ(Runner_Hooks().platform_update, &Vandu_Update);
    Vandu_Update();
    EXPECT_EQ(CallReal("os_is_paused"), 0);

    // Two losses before one step count once.
    OS_SignalPause();
    OS_SignalPause();
    Vandu_Update();
    EXPECT_EQ(CallReal("os_is_paused"), 1);
    EXPECT_EQ(CallReal("Vandu_OSPauseEvent"), 1);
    Vandu_Update();
    EXPECT_EQ(CallReal("os_is_paused"), 0);
    Vandu_Update();
    EXPECT_EQ(CallReal("os_is_paused"), 0);
    const std::vector<std::string> expected = {"Pause event has been registered for this frame\n",
                                               "Pause event has been unregistered\n"};
    EXPECT_EQ(log.lines, expected);

    // A loss during the paused step makes the next step paused as well.
    log.lines.clear();
    OS_SignalPause();
    Vandu_Update();
    OS_SignalPause();
    Vandu_Update();
    EXPECT_EQ(CallReal("os_is_paused"), 1);
    Vandu_Update();
    EXPECT_EQ(CallReal("os_is_paused"), 0);
    EXPECT_EQ(log.lines.size(), 3u);
}

TEST_F(PauseAndFocus, OverrideForcesTheFocus)
{
    // No window: nothing of this process has the focus.
    EXPECT_EQ(CallReal("window_has_focus"), 0);
    OS_SetFocusOverride(OSFocusOverride::kFocused);
    EXPECT_EQ(CallReal("window_has_focus"), 1);
    ASSERT_NE(Runner_Hooks().window_active, nullptr);
    EXPECT_TRUE(Runner_Hooks().window_active());
    OS_SetFocusOverride(OSFocusOverride::kUnfocused);
    EXPECT_EQ(CallReal("window_has_focus"), 0);
    EXPECT_FALSE(Runner_Hooks().window_active());
}

// A real (offscreen) SDL window: its focus events reach window_has_focus
// and the pause notice.
TEST_F(PauseAndFocus, FollowsTheSdlWindow)
{
    [[maybe_unused]] DriverAllocationsIgnored ignored;
    OSWindowDesc desc;
    desc.headless = true;
    desc.width = 64;
    desc.height = 48;
    std::string error;
    OSWindow* window = OS_WindowCreate(desc, &error);
    if (window == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no offscreen window: " << error;
    GR_Graphics().window = window;
    Vandu_Update();  // arms the watch on the running video driver
    EXPECT_EQ(CallReal("window_has_focus"), 1);

    auto push = [&](Uint8 which) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = which;
        e.window.windowID = 0;
        SDL_PushEvent(&e);
        OS_WindowPumpEvents(window);
    };
    push(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(CallReal("window_has_focus"), 0);
    EXPECT_EQ(CallReal("os_is_paused"), 0);  // until the next step
    Vandu_Update();
    EXPECT_EQ(CallReal("os_is_paused"), 1);
    Vandu_Update();
    EXPECT_EQ(CallReal("os_is_paused"), 0);

    push(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(CallReal("window_has_focus"), 1);
    Vandu_Update();
    EXPECT_EQ(CallReal("os_is_paused"), 0);

    OS_SetFocusOverride(OSFocusOverride::kUnfocused);
    EXPECT_EQ(CallReal("window_has_focus"), 0);
    OS_SetFocusOverride(OSFocusOverride::kNone);

    OS_WatchFocusLoss(nullptr);
    GR_Graphics().window = nullptr;
    OS_WindowDestroy(window);
}

}  // namespace
}  // namespace platform_test
