/*
 * Answers focus queries from a test override or the window's own flag, and relays SDL's focus-lost
 * events through one event watch to one stored listener.
 */
#include "os/desktop/window_focus.h"

#include "os/desktop/sdl_library.h"

#include "os/desktop/window.h"

namespace {

OSFocusOverride g_override = OSFocusOverride::kNone;
void (*g_listener)() = nullptr;

int FocusWatch(void*, SDL_Event* event)
{
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_FOCUS_LOST && g_listener)
        g_listener();
    return 0;
}

}  // namespace

void OS_SetFocusOverride(OSFocusOverride state) { g_override = state; }

bool OS_GameWindowHasFocus(const OSWindow* window)
{
    if (g_override != OSFocusOverride::kNone) return g_override == OSFocusOverride::kFocused;
    return OS_WindowHasFocus(window);
}

void OS_WatchFocusLoss(void (*listener)())
{
    g_listener = listener;
    if (!Sdl_Loaded()) return;  // only a window loses the focus, and a window loads SDL
    // Taking the watch out first keeps a second arming from registering it twice, which would run
    // the listener twice per loss.
    sdl::DelEventWatch(FocusWatch, nullptr);
    if (listener != nullptr) sdl::AddEventWatch(FocusWatch, nullptr);
}
