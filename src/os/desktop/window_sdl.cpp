// The window on SDL2: one SDL window with an OpenGL 3.3 core context. The
// default framebuffer needs no alpha, depth or stencil: drawing goes to
// offscreen framebuffers that are blitted here at present.
#include "os/desktop/window.h"

#include <SDL2/SDL.h>

#include "os/system/termination.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#if RUNNER_SANITIZED
#include <dlfcn.h>
#include <link.h>

// The sanitizers' build keeps OpenGL drivers loaded. A driver is loaded and
// unloaded with each context, and what it keeps past its unloading would
// show to the leak checker as leaks of a module it can no longer name (no
// suppression can); mapped for the whole process, what it keeps stays
// reachable. Every other library is unloaded as usual.
extern "C" int dlclose(void* handle)
{
    link_map* map = nullptr;
    if (handle != nullptr && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        std::strstr(map->l_name, "_dri.so") != nullptr)
        return 0;
    static const auto unload = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return unload != nullptr ? unload(handle) : -1;
}
#endif

struct OSWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool headless = false;
    bool shown = false;
    bool focused = true;
    bool exclusive = false;  // fullscreen uses the display mode set for it, not the desktop's
    OSWindowHandlers handlers;
    SDL_Cursor* cursors[15] = {};
};

namespace {

bool g_video_up = false;
bool g_video_headless = false;

void stop_video()
{
    if (g_video_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_video_up = false;
}

bool start_video(bool headless, std::string* error)
{
    if (g_video_up && g_video_headless == headless) return true;
    if (g_video_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_video_up = false;
    g_video_headless = headless;
    // Windowed runs take the driver SDL picks (or SDL_VIDEODRIVER from the environment).
    if (headless) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    else SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) {
            *error = headless ? "Cannot start the offscreen video driver: " : "Cannot open a window: no display is available (";
            *error += SDL_GetError();
            if (!headless) *error += "). Run with -headless to play without a display.";
        }
        return false;
    }
    g_video_up = true;
    // SDL falls back to a driver that shows nothing when no display answers;
    // a windowed run must not carry on invisibly unless that was asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!headless && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
        stop_video();
        if (error)
            *error = "Cannot open a window: no display is available. Run with -headless to play without a display.";
        return false;
    }
    return true;
}

}  // namespace

OSWindowSize OS_WindowFitToScreen(int width, int height, int screen_width, int screen_height,
                                  bool borderless, bool scale_to_fit)
{
    if (width > screen_width) {
        if (scale_to_fit) height = (int)((float)height * ((float)screen_width / (float)width));
        width = screen_width;
    }
    const int usable = screen_height - (borderless ? 0 : kOSWindowDecorationHeight);
    if (height > usable) {
        if (scale_to_fit) width = (int)((float)width * ((float)usable / (float)height));
        height = usable;
    }
    return {width, height};
}

bool OS_VideoStart(bool headless, std::string* error) { return start_video(headless, error); }

void OS_VideoStop() { stop_video(); }

OSWindowSize OS_WindowPlannedSize(const OSWindowDesc& desc)
{
    int width = desc.width, height = desc.height;
    SDL_DisplayMode mode;
    if (g_video_up && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        const OSWindowSize fitted = OS_WindowFitToScreen(width, height, mode.w, mode.h, desc.borderless || desc.fullscreen,
                                                         desc.scale_to_fit);
        width = fitted.width;
        height = fitted.height;
    }
    return {width < 1 ? 1 : width, height < 1 ? 1 : height};
}

OSWindow* OS_WindowCreate(const OSWindowDesc& desc, std::string* error)
{
    if (!start_video(desc.headless, error)) return nullptr;

    const OSWindowSize planned = OS_WindowPlannedSize(desc);
    const int width = planned.width, height = planned.height;

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    else if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (desc.resizable && !desc.borderless) flags |= SDL_WINDOW_RESIZABLE;

    auto* w = new OSWindow;
    w->headless = desc.headless;
    w->window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!w->window) {
        if (error) *error = std::string("Failed to create mainwindow: ") + SDL_GetError();
        delete w;
        stop_video();
        return nullptr;
    }
    w->context = SDL_GL_CreateContext(w->window);
    if (!w->context) {
        if (error) *error = std::string("Cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        SDL_DestroyWindow(w->window);
        delete w;
        stop_video();
        return nullptr;
    }
    SDL_GL_MakeCurrent(w->window, w->context);
    SDL_GL_SetSwapInterval(0);

    static const SDL_SystemCursor kShapes[15] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,    SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_WAIT,      SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,
    };
    if (!desc.headless)
        for (int i = 0; i < 15; ++i) w->cursors[i] = SDL_CreateSystemCursor(kShapes[i]);
    OS_WindowShowCursor(desc.show_cursor);
    return w;
}

void OS_WindowDestroy(OSWindow* window)
{
    if (!window) return;
    for (SDL_Cursor* c : window->cursors)
        if (c) SDL_FreeCursor(c);
    if (window->context) SDL_GL_DeleteContext(window->context);
    if (window->window) SDL_DestroyWindow(window->window);
    delete window;
    stop_video();
}

void OS_WindowSetHandlers(OSWindow* window, const OSWindowHandlers& handlers)
{
    if (window) window->handlers = handlers;
}

void OS_WindowLookForClose()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) {
        OS_RequestTermination();
        return;
    }
    const int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    if (count <= 0) return;
    std::vector<SDL_Event> events(static_cast<size_t>(count));
    const int got = SDL_PeepEvents(events.data(), count, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < got; ++i)
        if (events[size_t(i)].window.event == SDL_WINDOWEVENT_CLOSE) OS_RequestTermination();
}

bool OS_WindowPumpEvents(OSWindow* window)
{
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            OS_RequestTermination();
        if (!window) continue;
        const OSWindowHandlers& h = window->handlers;
        switch (e.type) {
        case SDL_QUIT:
            open = false;
            if (h.on_close) h.on_close();
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                open = false;
                if (h.on_close) h.on_close();
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
                window->focused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                if (h.on_focus) h.on_focus(window->focused);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (h.on_resized) h.on_resized(e.window.data1, e.window.data2);
                break;
            default:
                break;
            }
            break;
        case SDL_MOUSEMOTION:
            if (h.on_mouse_move) h.on_mouse_move(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Side buttons (X1, X2) are not mouse buttons of the game: never report them as the left one.
            int button = 0;
            if (e.button.button == SDL_BUTTON_LEFT) button = 1;
            else if (e.button.button == SDL_BUTTON_RIGHT) button = 2;
            else if (e.button.button == SDL_BUTTON_MIDDLE) button = 3;
            if (button != 0 && h.on_mouse_button)
                h.on_mouse_button(button, e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y);
            break;
        }
        case SDL_MOUSEWHEEL:
            if (h.on_mouse_wheel) {
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                h.on_mouse_wheel(e.wheel.y, x, y);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (h.on_key) h.on_key(e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0);
            if (h.on_alt_enter && e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
                (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) &&
                (e.key.keysym.mod & KMOD_ALT) != 0)
                h.on_alt_enter();
            break;
        case SDL_TEXTINPUT:
            if (h.on_text) h.on_text(e.text.text);
            break;
        default:
            break;
        }
    }
    return open;
}

void OS_WindowShow(OSWindow* window)
{
    if (!window) return;
    SDL_ShowWindow(window->window);
    window->shown = true;
}

void OS_WindowRaise(OSWindow* window)
{
    if (!window) return;
    OS_WindowShow(window);
    if (window->window) SDL_RaiseWindow(window->window);
}

bool OS_WindowIsShown(const OSWindow* window) { return window && window->shown; }
bool OS_WindowHasFocus(const OSWindow* window) { return window && window->focused; }

void OS_WindowSetTitle(OSWindow* window, const char* utf8)
{
    if (window) SDL_SetWindowTitle(window->window, utf8 ? utf8 : "");
}

void OS_WindowGetClientSize(const OSWindow* window, int* width, int* height)
{
    int w = 0, h = 0;
    if (window) SDL_GL_GetDrawableSize(window->window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void OS_WindowSetClientSize(OSWindow* window, int width, int height)
{
    if (window && width > 0 && height > 0) SDL_SetWindowSize(window->window, width, height);
}

void OS_WindowGetPosition(const OSWindow* window, int* x, int* y)
{
    int px = 0, py = 0;
    if (window) SDL_GetWindowPosition(window->window, &px, &py);
    if (x) *x = px;
    if (y) *y = py;
}

void OS_WindowSetPosition(OSWindow* window, int x, int y)
{
    if (window) SDL_SetWindowPosition(window->window, x, y);
}

void OS_WindowCentre(OSWindow* window)
{
    if (window) SDL_SetWindowPosition(window->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void OS_WindowSetFullscreen(OSWindow* window, bool on)
{
    if (!window) return;
    const Uint32 mode = window->exclusive ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window->window, on ? mode : 0);
}

bool OS_WindowIsFullscreen(const OSWindow* window)
{
    return window && (SDL_GetWindowFlags(window->window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool OS_WindowSetDisplayMode(OSWindow* window, int width, int height, int refresh)
{
    if (!window || width <= 0 || height <= 0) return false;
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = refresh > 0 ? refresh : 0;
    if (SDL_SetWindowDisplayMode(window->window, &mode) != 0) return false;
    // SDL gives the desktop back when the window leaves or loses the focus.
    if (SDL_SetWindowFullscreen(window->window, SDL_WINDOW_FULLSCREEN) != 0) return false;
    window->exclusive = true;
    return true;
}

void OS_WindowSetMinimumSize(OSWindow* window, int width, int height)
{
    if (window) SDL_SetWindowMinimumSize(window->window, width > 0 ? width : 0, height > 0 ? height : 0);
}

void OS_WindowSetMaximumSize(OSWindow* window, int width, int height)
{
    if (window) SDL_SetWindowMaximumSize(window->window, width > 0 ? width : 0, height > 0 ? height : 0);
}

void OS_WindowShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void OS_WindowSetCursorShape(OSWindow* window, int shape)
{
    if (!window || shape < 0 || shape >= 15) return;
    if (shape == 1) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (window->cursors[shape]) SDL_SetCursor(window->cursors[shape]);
    SDL_ShowCursor(SDL_ENABLE);
}

bool OS_WindowMakeCurrent(OSWindow* window)
{
    return window && SDL_GL_MakeCurrent(window->window, window->context) == 0;
}

void OS_WindowSwapBuffers(OSWindow* window)
{
    if (window) SDL_GL_SwapWindow(window->window);
}

void OS_WindowSetSwapInterval(OSWindow* window, int interval)
{
    if (window) SDL_GL_SetSwapInterval(interval);
}

int OS_DisplayCount() { return g_video_up ? SDL_GetNumVideoDisplays() : 0; }

bool OS_DisplayGetInfo(int index, OSDisplayInfo* info)
{
    if (!g_video_up || !info) return false;
    SDL_Rect bounds;
    SDL_DisplayMode mode;
    if (SDL_GetDisplayBounds(index, &bounds) != 0 || SDL_GetDesktopDisplayMode(index, &mode) != 0) return false;
    info->x = bounds.x;
    info->y = bounds.y;
    info->width = mode.w;
    info->height = mode.h;
    info->bits_per_pixel = (int)SDL_BITSPERPIXEL(mode.format);
    info->refresh = mode.refresh_rate;
    const char* name = SDL_GetDisplayName(index);
    info->name = name ? name : "";
    return true;
}

int OS_DisplayModeCount(int index) { return g_video_up ? SDL_GetNumDisplayModes(index) : 0; }

bool OS_DisplayGetMode(int index, int mode, int* width, int* height, int* bits, int* refresh)
{
    SDL_DisplayMode m;
    if (!g_video_up || SDL_GetDisplayMode(index, mode, &m) != 0) return false;
    if (width) *width = m.w;
    if (height) *height = m.h;
    if (bits) *bits = (int)SDL_BITSPERPIXEL(m.format);
    if (refresh) *refresh = m.refresh_rate;
    return true;
}

void OS_MouseGetGlobal(int* x, int* y)
{
    int px = 0, py = 0;
    if (g_video_up) SDL_GetGlobalMouseState(&px, &py);
    if (x) *x = px;
    if (y) *y = py;
}

void OS_MouseWarpGlobal(int x, int y)
{
    if (g_video_up) SDL_WarpMouseGlobal(x, y);
}
