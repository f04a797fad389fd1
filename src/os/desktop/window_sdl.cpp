// The window on SDL2: one SDL window with an OpenGL 3.3 core context. The
// default framebuffer needs no alpha, depth or stencil: drawing goes to
// offscreen framebuffers that are blitted here at present.
#include "os/desktop/window.h"

#include "os/desktop/sdl_library.h"

#include "os/system/system_info.h"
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
    // The handle's link map gives the library's file name. A name holding "_dri.so" is reported as
    // closed (0) while it stays mapped.
    link_map* map = nullptr;
    if (handle != nullptr && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        std::strstr(map->l_name, "_dri.so") != nullptr)
        return 0;
    // RTLD_NEXT finds the system's dlclose behind this one. Calling dlclose by name here would
    // only recurse.
    static const auto unload = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return unload != nullptr ? unload(handle) : -1;
}
#endif

// Owns the SDL window, its context and its cursors, which OS_WindowDestroy frees together.
struct OSWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool headless = false;
    bool shown = false;
    // Starts true, so a window that has had no focus event yet counts as focused.
    bool focused = true;
    bool exclusive = false;  // fullscreen uses the display mode set for it, not the desktop's
    OSWindowHandlers handlers;
    // Indexed by the shape number of OS_WindowSetCursorShape. Entries stay null in a headless
    // window.
    SDL_Cursor* cursors[15] = {};
};

namespace {

bool g_video_up = false;        // the displays answer
bool g_video_headless = false;  // as the offscreen driver's
// Set only together with g_video_up. A headless start without a window sets g_video_up alone.
bool g_sdl_video = false;       // SDL's video driver is started

// The one display of SDL's offscreen driver, which a headless run answers
// without starting it: its desktop, and its one listed mode, empty.
constexpr int kOffscreenWidth = 1024, kOffscreenHeight = 768, kOffscreenBits = 24;
constexpr const char* kOffscreenName = "0";

// The first display's DPI from the driver (the offscreen one has none).
bool DriverDpi(float* horizontal, float* vertical)
{
    float diagonal = 0.0f;
    return sdl::WasInit(SDL_INIT_VIDEO) != 0 && sdl::GetDisplayDPI(0, &diagonal, horizontal, vertical) == 0;
}

// SDL counts subsystem starts, so the quit is tied to g_sdl_video: one quit for each successful
// start, and none after a headless run that never started the driver. A repeated stop does nothing
// more.
void stop_video()
{
    if (g_sdl_video) OS_SetDisplayDpiSource(nullptr);
    if (g_sdl_video) sdl::QuitSubSystem(SDL_INIT_VIDEO);
    g_sdl_video = false;
    g_video_up = false;
}

// with_sdl: SDL's driver itself, which a window needs; a headless run's
// displays answer without it.
bool start_video(bool headless, bool with_sdl, std::string* error)
{
    // A running state is kept if it has the same mode and already has SDL's driver when one is
    // wanted. A headless start without SDL followed by one with it passes both checks and goes on
    // to add the driver.
    if (g_video_up && g_video_headless == headless && (g_sdl_video || !with_sdl)) return true;
    // SDL chooses its driver when video starts, so a change between headless and windowed needs a
    // full stop first.
    if (g_video_up && g_video_headless != headless) stop_video();
    g_video_headless = headless;
    if (headless && !with_sdl) {
        g_video_up = true;
        return true;
    }
    std::string missing;
    if (!Sdl_Load(&missing)) {
        // A failed start leaves video down altogether, even when headless displays were answering
        // before the call.
        stop_video();
        if (error) *error = (headless ? "Cannot start the offscreen video driver: " : "Cannot open a window: ") + missing;
        return false;
    }
    // Windowed runs take the driver SDL picks (or SDL_VIDEODRIVER from the environment).
    if (headless) sdl::SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    else sdl::ResetHint(SDL_HINT_VIDEODRIVER);
    // The driver hint above must be settled before this call, which reads it.
    if (sdl::InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) {
            *error = headless ? "Cannot start the offscreen video driver: " : "Cannot open a window: no display is available (";
            *error += sdl::GetError();
            // Closes the bracket that only the windowed message opens before SDL's reason.
            if (!headless) *error += "). Run with -headless to play without a display.";
        }
        stop_video();
        return false;
    }
    g_video_up = g_sdl_video = true;
    OS_SetDisplayDpiSource(DriverDpi);
    // SDL falls back to a driver that shows nothing when no display answers;
    // a windowed run must not carry on invisibly unless that was asked for.
    const char* driver = sdl::GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // With SDL_VIDEODRIVER unset, a windowed run that ends up on "dummy" is refused; with it set
    // to "dummy", the same driver is accepted.
    if (!headless && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
        stop_video();
        if (error)
            *error = "Cannot open a window: no display is available. Run with -headless to play without a display.";
        return false;
    }
    return true;
}

// The desktop's size, from the driver or as the offscreen one answers.
bool desktop_size(int* width, int* height)
{
    // On false the outputs are not written, so a caller must test the answer before using them.
    if (!g_video_up) return false;
    if (g_video_headless) {
        *width = kOffscreenWidth;
        *height = kOffscreenHeight;
        return true;
    }
    SDL_DisplayMode mode;
    if (sdl::GetDesktopDisplayMode(0, &mode) != 0) return false;
    *width = mode.w;
    *height = mode.h;
    return true;
}

}  // namespace

OSWindowSize OS_WindowFitToScreen(int width, int height, int screen_width, int screen_height,
                                  bool borderless, bool scale_to_fit)
{
    // Width is fitted first, and the height check then works on the height that step may have
    // reduced. For a borderless 2000x1000 on a 1000x400 screen with scaling, the width step gives
    // 1000x500 and the height step 800x400. Without scaling each side is simply cut, giving
    // 1000x400.
    if (width > screen_width) {
        if (scale_to_fit) height = (int)((float)height * ((float)screen_width / (float)width));
        width = screen_width;
    }
    // A window with a frame leaves room for its decoration. On a very low screen this can fall to
    // zero or below, which OS_WindowPlannedSize raises to 1.
    const int usable = screen_height - (borderless ? 0 : kOSWindowDecorationHeight);
    if (height > usable) {
        if (scale_to_fit) width = (int)((float)width * ((float)usable / (float)height));
        height = usable;
    }
    return {width, height};
}

// A headless start skips SDL here; OS_WindowCreate starts the offscreen driver later if a window
// is wanted.
bool OS_VideoStart(bool headless, std::string* error) { return start_video(headless, !headless, error); }

void OS_VideoStop() { stop_video(); }

OSWindowSize OS_WindowPlannedSize(const OSWindowDesc& desc)
{
    int width = desc.width, height = desc.height;
    int desktop_width = 0, desktop_height = 0;
    // With video down there is no desktop to fit to, and the requested size only gets the lower
    // limit: 0x-5 becomes 1x1. Fullscreen counts as borderless, since it shows no frame.
    if (desktop_size(&desktop_width, &desktop_height)) {
        const OSWindowSize fitted = OS_WindowFitToScreen(width, height, desktop_width, desktop_height,
                                                         desc.borderless || desc.fullscreen, desc.scale_to_fit);
        width = fitted.width;
        height = fitted.height;
    }
    return {width < 1 ? 1 : width, height < 1 ? 1 : height};
}

OSWindow* OS_WindowCreate(const OSWindowDesc& desc, std::string* error)
{
    // Even a headless window needs SDL's driver for its context, hence true. On failure
    // start_video has already filled in the error.
    if (!start_video(desc.headless, true, error)) return nullptr;

    const OSWindowSize planned = OS_WindowPlannedSize(desc);
    const int width = planned.width, height = planned.height;

    // SDL reads these attributes when the window and context are created, so they must be set
    // before both. The reset drops values left by an earlier window.
    sdl::GL_ResetAttributes();
    sdl::GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl::GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl::GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdl::GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    sdl::GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    sdl::GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    sdl::GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    sdl::GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    sdl::GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    sdl::GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    // The window stays hidden until OS_WindowShow, in step with the shown flag, which starts
    // false.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    // Fullscreen wins over borderless when both are asked for.
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    else if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (desc.resizable && !desc.borderless) flags |= SDL_WINDOW_RESIZABLE;

    auto* w = new OSWindow;
    w->headless = desc.headless;
    w->window = sdl::CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!w->window) {
        // SDL's reason is copied before the cleanup, whose own SDL calls could replace it.
        if (error) *error = std::string("Failed to create mainwindow: ") + sdl::GetError();
        delete w;
        stop_video();
        return nullptr;
    }
    w->context = sdl::GL_CreateContext(w->window);
    if (!w->context) {
        if (error) *error = std::string("Cannot create an OpenGL 3.3 core context: ") + sdl::GetError();
        sdl::DestroyWindow(w->window);
        delete w;
        // As with a failed window, video stops entirely, so display queries find nothing until it
        // is started again.
        stop_video();
        return nullptr;
    }
    sdl::GL_MakeCurrent(w->window, w->context);
    // The interval belongs to the current context, so this must follow GL_MakeCurrent. At 0 a swap
    // does not wait for the display's refresh.
    sdl::GL_SetSwapInterval(0);

    // The position is the shape number, so the order matters, and the length must match the
    // cursors array and the range check in OS_WindowSetCursorShape. Entry 1 is never shown,
    // because that shape hides the cursor.
    static const SDL_SystemCursor kShapes[15] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,    SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_WAIT,      SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,
    };
    if (!desc.headless)
        for (int i = 0; i < 15; ++i) w->cursors[i] = sdl::CreateSystemCursor(kShapes[i]);
    OS_WindowShowCursor(desc.show_cursor);
    return w;
}

void OS_WindowDestroy(OSWindow* window)
{
    if (!window) return;
    // Cursors, context and window all depend on the video driver, so they go before stop_video.
    // The context is deleted while its window still exists.
    for (SDL_Cursor* c : window->cursors)
        if (c) sdl::FreeCursor(c);
    if (window->context) sdl::GL_DeleteContext(window->context);
    if (window->window) sdl::DestroyWindow(window->window);
    delete window;
    stop_video();
}

void OS_WindowSetHandlers(OSWindow* window, const OSWindowHandlers& handlers)
{
    // Replaces the whole set, so a handler left empty in the new one is no longer called.
    if (window) window->handlers = handlers;
}

void OS_WindowLookForClose()
{
    // Peeking needs a running event queue; without SDL's video there is no window to close.
    if (!Sdl_Loaded() || sdl::WasInit(SDL_INIT_VIDEO) == 0) return;
    // Gathers new events without taking them out, so OS_WindowPumpEvents still delivers them. SDL
    // runs event watches while queuing, so the focus-loss listener can be called from here.
    sdl::PumpEvents();
    if (sdl::PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) {
        OS_RequestTermination();
        return;
    }
    // Without a buffer SDL only counts the matching events; the second call copies up to that
    // many. A close stays queued, so later calls request termination again until the events are
    // pumped.
    const int count = sdl::PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    if (count <= 0) return;
    std::vector<SDL_Event> events(static_cast<size_t>(count));
    const int got = sdl::PeepEvents(events.data(), count, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < got; ++i)
        if (events[size_t(i)].window.event == SDL_WINDOWEVENT_CLOSE) OS_RequestTermination();
}

bool OS_WindowPumpEvents(OSWindow* window)
{
    bool open = true;
    if (!Sdl_Loaded()) return open;
    SDL_Event e;
    // The queue is drained completely even after a close, so events behind it still reach their
    // handlers.
    while (sdl::PollEvent(&e)) {
        // Done before the window check, so a quit is honoured with no window too. The return value
        // stays true in that case.
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            OS_RequestTermination();
        if (!window) continue;
        // The loop goes on using the window after a handler returns, so no handler may destroy it.
        const OSWindowHandlers& h = window->handlers;
        switch (e.type) {
        case SDL_QUIT:
            open = false;
            // SDL by default also queues SDL_QUIT when its last window is closed, so on_close can
            // run twice for one click.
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
                // Stored before the handler runs, so a handler that calls OS_WindowHasFocus gets
                // the new state.
                window->focused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                if (h.on_focus) h.on_focus(window->focused);
                break;
            // SDL sends this for changes made by the program as well as by the user, so
            // OS_WindowSetClientSize can lead to on_resized too.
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
            // The game's numbers differ from SDL's, which has the middle button as 2 and the right
            // as 3.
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
                // The wheel event's x and y are scroll amounts, so the pointer's place is asked
                // for separately.
                sdl::GetMouseState(&x, &y);
                h.on_mouse_wheel(e.wheel.y, x, y);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (h.on_key) h.on_key(e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0);
            // Alt+Enter comes in addition to on_key, which has already had the key. Ignoring
            // repeats gives one call per press, however long the keys are held.
            if (h.on_alt_enter && e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
                (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) &&
                (e.key.keysym.mod & KMOD_ALT) != 0)
                h.on_alt_enter();
            break;
        case SDL_TEXTINPUT:
            // The text is UTF-8 inside the local event, which the next poll overwrites; a handler
            // must copy what it keeps.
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
    sdl::ShowWindow(window->window);
    window->shown = true;
}

void OS_WindowRaise(OSWindow* window)
{
    if (!window) return;
    // Goes through OS_WindowShow so that the shown flag is set as well.
    OS_WindowShow(window);
    if (window->window) sdl::RaiseWindow(window->window);
}

// Records that OS_WindowShow was called. Nothing clears it, so a minimized window still counts as
// shown.
bool OS_WindowIsShown(const OSWindow* window) { return window && window->shown; }
bool OS_WindowHasFocus(const OSWindow* window) { return window && window->focused; }

void OS_WindowSetTitle(OSWindow* window, const char* utf8)
{
    if (window) sdl::SetWindowTitle(window->window, utf8 ? utf8 : "");
}

void OS_WindowGetClientSize(const OSWindow* window, int* width, int* height)
{
    int w = 0, h = 0;
    // Measured in pixels of the drawable. A null window gives 0x0, and either output may be null.
    if (window) sdl::GL_GetDrawableSize(window->window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void OS_WindowSetClientSize(OSWindow* window, int width, int height)
{
    if (window && width > 0 && height > 0) sdl::SetWindowSize(window->window, width, height);
}

void OS_WindowGetPosition(const OSWindow* window, int* x, int* y)
{
    int px = 0, py = 0;
    if (window) sdl::GetWindowPosition(window->window, &px, &py);
    if (x) *x = px;
    if (y) *y = py;
}

void OS_WindowSetPosition(OSWindow* window, int x, int y)
{
    if (window) sdl::SetWindowPosition(window->window, x, y);
}

void OS_WindowCentre(OSWindow* window)
{
    if (window) sdl::SetWindowPosition(window->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void OS_WindowSetFullscreen(OSWindow* window, bool on)
{
    if (!window) return;
    // Once OS_WindowSetDisplayMode has succeeded, leaving fullscreen and coming back returns to
    // that mode for the rest of the window's life.
    const Uint32 mode = window->exclusive ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    sdl::SetWindowFullscreen(window->window, on ? mode : 0);
}

bool OS_WindowIsFullscreen(const OSWindow* window)
{
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains this bit, so one test covers both kinds of
    // fullscreen.
    return window && (sdl::GetWindowFlags(window->window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool OS_WindowSetDisplayMode(OSWindow* window, int width, int height, int refresh)
{
    if (!window || width <= 0 || height <= 0) return false;
    // Zeroed fields leave the pixel format, and a refresh rate not asked for, to SDL.
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = refresh > 0 ? refresh : 0;
    if (sdl::SetWindowDisplayMode(window->window, &mode) != 0) return false;
    // SDL gives the desktop back when the window leaves or loses the focus.
    if (sdl::SetWindowFullscreen(window->window, SDL_WINDOW_FULLSCREEN) != 0) return false;
    // Set only after both calls succeed, so a refused mode does not change what
    // OS_WindowSetFullscreen uses.
    window->exclusive = true;
    return true;
}

void OS_WindowSetMinimumSize(OSWindow* window, int width, int height)
{
    if (window) sdl::SetWindowMinimumSize(window->window, width > 0 ? width : 0, height > 0 ? height : 0);
}

void OS_WindowSetMaximumSize(OSWindow* window, int width, int height)
{
    if (window) sdl::SetWindowMaximumSize(window->window, width > 0 ? width : 0, height > 0 ? height : 0);
}

void OS_WindowShowCursor(bool show)
{
    // The cursor's visibility belongs to SDL as a whole, not to one window, and needs its driver
    // running.
    if (g_sdl_video) sdl::ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void OS_WindowSetCursorShape(OSWindow* window, int shape)
{
    if (!window || shape < 0 || shape >= 15) return;
    // Shape 1 means no cursor. Any other valid shape turns it on again below, even after
    // OS_WindowShowCursor(false).
    if (shape == 1) {
        sdl::ShowCursor(SDL_DISABLE);
        return;
    }
    // Without a cursor object, as in a headless window, the previous look stays.
    if (window->cursors[shape]) sdl::SetCursor(window->cursors[shape]);
    sdl::ShowCursor(SDL_ENABLE);
}

bool OS_WindowMakeCurrent(OSWindow* window)
{
    return window && sdl::GL_MakeCurrent(window->window, window->context) == 0;
}

void OS_WindowSwapBuffers(OSWindow* window)
{
    if (window) sdl::GL_SwapWindow(window->window);
}

void OS_WindowSetSwapInterval(OSWindow* window, int interval)
{
    // The interval goes to the context current on this thread; the window is only checked for
    // null. Call OS_WindowMakeCurrent first.
    if (window) sdl::GL_SetSwapInterval(interval);
}

int OS_DisplayCount()
{
    if (!g_video_up) return 0;
    // Headless answers one fixed display even while the offscreen driver runs.
    return g_video_headless ? 1 : sdl::GetNumVideoDisplays();
}

bool OS_DisplayGetInfo(int index, OSDisplayInfo* info)
{
    if (!g_video_up || !info) return false;
    if (g_video_headless) {
        if (index != 0) return false;
        *info = OSDisplayInfo {0, 0, kOffscreenWidth, kOffscreenHeight, kOffscreenBits, 0, kOffscreenName};
        return true;
    }
    SDL_Rect bounds;
    SDL_DisplayMode mode;
    // Both queries must succeed before a field is written, so a failure leaves info as it was.
    if (sdl::GetDisplayBounds(index, &bounds) != 0 || sdl::GetDesktopDisplayMode(index, &mode) != 0) return false;
    info->x = bounds.x;
    info->y = bounds.y;
    info->width = mode.w;
    info->height = mode.h;
    info->bits_per_pixel = (int)SDL_BITSPERPIXEL(mode.format);
    info->refresh = mode.refresh_rate;
    const char* name = sdl::GetDisplayName(index);
    // SDL may answer null for the name, which a string cannot be built from.
    info->name = name ? name : "";
    return true;
}

int OS_DisplayModeCount(int index)
{
    if (!g_video_up) return 0;
    // A bad index gives -1, in line with SDL's negative answer on error.
    if (g_video_headless) return index == 0 ? 1 : -1;
    return sdl::GetNumDisplayModes(index);
}

bool OS_DisplayGetMode(int index, int mode, int* width, int* height, int* bits, int* refresh)
{
    // Stays zeroed for the headless display's mode 0, which therefore reports 0x0, 0 bits and 0
    // refresh, unlike the 1024x768 of OS_DisplayGetInfo.
    SDL_DisplayMode m {};
    if (!g_video_up) return false;
    if (g_video_headless) {
        if (index != 0 || mode != 0) return false;
    } else if (sdl::GetDisplayMode(index, mode, &m) != 0) {
        return false;
    }
    if (width) *width = m.w;
    if (height) *height = m.h;
    if (bits) *bits = (int)SDL_BITSPERPIXEL(m.format);
    if (refresh) *refresh = m.refresh_rate;
    return true;
}

void OS_MouseGetGlobal(int* x, int* y)
{
    int px = 0, py = 0;
    // Headless runs have no real pointer and answer 0, 0, as does a call before video starts.
    if (g_sdl_video && !g_video_headless) sdl::GetGlobalMouseState(&px, &py);
    if (x) *x = px;
    if (y) *y = py;
}

void OS_MouseWarpGlobal(int x, int y)
{
    // Ignored under the same conditions, so a headless run never moves the desktop's pointer.
    if (g_sdl_video && !g_video_headless) sdl::WarpMouseGlobal(x, y);
}
