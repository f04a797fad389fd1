// Whether the game window has the keyboard focus, with an override that
// tests set (under a display server without a window manager the window may
// never receive the focus), and a listener told when a window of this
// process loses the focus to another program.
#pragma once

struct OSWindow;

enum class OSFocusOverride { kNone, kFocused, kUnfocused };
void OS_SetFocusOverride(OSFocusOverride state);  // [for tests]

// The override when one is set, else the window's own focus; false without
// a window.
bool OS_GameWindowHasFocus(const OSWindow* window);

// The listener runs on the thread that pumps the window events, as SDL
// queues each focus loss. Arming again is harmless, and is needed after the
// video driver restarts (a restart forgets the watch). Null disarms.
void OS_WatchFocusLoss(void (*listener)());
