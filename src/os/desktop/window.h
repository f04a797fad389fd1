// The game window with its OpenGL 3.3 core context, the desktop displays and
// the global cursor. One window per process, created, pumped and destroyed on
// the main thread. A headless window lives on SDL's offscreen video driver: it
// has a working GL context but nothing is shown and no display is needed.
#pragma once

#include <cstdint>
#include <string>

struct OSWindow;

struct OSWindowDesc {
    int width = 640;
    int height = 480;
    bool fullscreen = false;   // desktop-sized, borderless
    bool borderless = false;
    bool resizable = false;
    bool scale_to_fit = false; // keep the aspect when the size is fitted to the screen
    bool headless = false;     // offscreen video driver
    bool show_cursor = true;
    std::string title;
};

// Size fitted to a screen: a width larger than the screen becomes the screen
// width (the height scaled alike with scale_to_fit, in single precision); then
// a height larger than the screen height less the decorations becomes that
// height (the width scaled alike with scale_to_fit).
struct OSWindowSize {
    int width;
    int height;
};
OSWindowSize OS_WindowFitToScreen(int width, int height, int screen_width, int screen_height,
                                  bool borderless, bool scale_to_fit);
// Height taken by a caption and two frame edges on the desktop.
constexpr int kOSWindowDecorationHeight = 31;

// Handlers the upper layers install; any may be null. Key codes are SDL
// keycodes, buttons 1 left, 2 right, 3 middle.
struct OSWindowHandlers {
    void (*on_close)() = nullptr;
    void (*on_focus)(bool focused) = nullptr;
    void (*on_resized)(int client_width, int client_height) = nullptr;
    void (*on_mouse_move)(int x, int y) = nullptr;
    void (*on_mouse_button)(int button, bool down, int x, int y) = nullptr;
    void (*on_mouse_wheel)(int delta, int x, int y) = nullptr;
    void (*on_key)(int32_t keycode, bool down, bool repeat) = nullptr;
    void (*on_text)(const char* utf8) = nullptr;
    // Alt+Return pressed (not a repeat); the keys still reach the input layer.
    void (*on_alt_enter)() = nullptr;
};

// Null and a reason in *error when no window or GL context can be made (for
// instance when there is no display and the window is not headless).
OSWindow* OS_WindowCreate(const OSWindowDesc& desc, std::string* error);
// Stops the video driver with the window.
void OS_WindowDestroy(OSWindow* window);

// The video driver without a window: the displays answer, and no GL
// library is loaded (a headless run's window comes when it draws). False
// with a reason in *error. A driver already up for the same kind of run stays.
bool OS_VideoStart(bool headless, std::string* error);
void OS_VideoStop();
// The client size OS_WindowCreate would give the window (the video driver
// started by OS_VideoStart).
OSWindowSize OS_WindowPlannedSize(const OSWindowDesc& desc);

void OS_WindowSetHandlers(OSWindow* window, const OSWindowHandlers& handlers);
// Drains the event queue and calls the handlers; answers false once the user
// asked to close the window, which is also the request to end the process
// (os/system/termination.h), wherever the queue is drained.
bool OS_WindowPumpEvents(OSWindow* window);
// Between pumps (a long step of the game, on the thread that made the
// window): the window system's messages are read into the queue, where they
// stay for the next pump, and a close among them requests the end.
void OS_WindowLookForClose();

void OS_WindowShow(OSWindow* window);
// Shows the window and brings it above the others.
void OS_WindowRaise(OSWindow* window);
bool OS_WindowIsShown(const OSWindow* window);
bool OS_WindowHasFocus(const OSWindow* window);
void OS_WindowSetTitle(OSWindow* window, const char* utf8);
void OS_WindowGetClientSize(const OSWindow* window, int* width, int* height);
void OS_WindowSetClientSize(OSWindow* window, int width, int height);
void OS_WindowGetPosition(const OSWindow* window, int* x, int* y);
void OS_WindowSetPosition(OSWindow* window, int x, int y);
void OS_WindowCentre(OSWindow* window);
// Fullscreen at the desktop size, or back to the windowed size.
void OS_WindowSetFullscreen(OSWindow* window, bool on);
bool OS_WindowIsFullscreen(const OSWindow* window);  // [for tests]
// Exclusive fullscreen in that mode of the window's display (refresh 0 or
// less: any); later fullscreen switches keep it. False when refused.
bool OS_WindowSetDisplayMode(OSWindow* window, int width, int height, int refresh);
void OS_WindowSetMinimumSize(OSWindow* window, int width, int height);
void OS_WindowSetMaximumSize(OSWindow* window, int width, int height);
void OS_WindowShowCursor(bool show);
// Cursor shapes in the order of the system cursor table: arrow, none, cross,
// I-beam, size NE-SW, size N-S, size NW-SE, size W-E, up arrow, wait, hand,
// no, app-starting, help, size-all.
void OS_WindowSetCursorShape(OSWindow* window, int shape);

// The window's GL context: make it current, swap the window's buffers, set the
// swap interval (0 immediate, 1 synchronised to the vertical blank).
bool OS_WindowMakeCurrent(OSWindow* window);
void OS_WindowSwapBuffers(OSWindow* window);
void OS_WindowSetSwapInterval(OSWindow* window, int interval);

// Desktop displays (the video driver must be up: a window exists).
struct OSDisplayInfo {
    int x, y, width, height;
    int bits_per_pixel;
    int refresh;
    std::string name;
};
int OS_DisplayCount();
bool OS_DisplayGetInfo(int index, OSDisplayInfo* info);
int OS_DisplayModeCount(int index);
bool OS_DisplayGetMode(int index, int mode, int* width, int* height, int* bits, int* refresh);

// The cursor in desktop coordinates.
void OS_MouseGetGlobal(int* x, int* y);
void OS_MouseWarpGlobal(int x, int y);
