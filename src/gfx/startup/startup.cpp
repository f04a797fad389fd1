#include "gfx/startup/startup.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/system/console.h"
#include "gfx/device/graphics_device.h"
#include "gfx/fake/deferred_device.h"
#include "gfx/frame/debug_overlay.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/window_map.h"
#include "gfx/gl/gl_device.h"
#include "gfx/pipeline/batch.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/pipeline/light.h"
#include "gfx/pipeline/shader.h"
#include "gfx/pipeline/transform.h"
#include "gfx/pipeline/vertex_format.h"
#include "gfx/shapes/model3d.h"
#include "gfx/shapes/primitive3d.h"
#include "gfx/shapes/vertex_buffer.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/textures/texture_page.h"
#include "os/desktop/window.h"

namespace {

OSWindow* g_window = nullptr;
bool g_headless_recording = false;
// The window a deferred headless start makes when the real device is needed.
OSWindowDesc g_deferred_window;
int64_t g_start_deadline_ms = kGraphicsStartDeadlineMs;
GraphicsDeviceMaker g_device_maker = GLDevice_Create;

// Ends the process with the report when the driver has not answered by the
// deadline: a start that hangs in a driver would otherwise wait for ever.
class StartDeadline {
public:
    explicit StartDeadline(int64_t ms)
        : watcher_([this, ms] {
              std::unique_lock<std::mutex> hold(mutex_);
              if (cv_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return done_; })) return;
              std::fprintf(stderr, "Could not start the graphics: the graphics driver did not answer within %lld ms\n",
                           static_cast<long long>(ms));
              std::fflush(stderr);
              std::_Exit(1);
          })
    {
    }
    ~StartDeadline()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        watcher_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watcher_;
};

// The GL dispatch library, opened before a window is: a run that cannot have
// it says why without making a window and a GL context for nothing.
bool GLLibraryReady(std::string* reason)
{
    return g_device_maker != GLDevice_Create || GLDevice_LoadLibrary(reason);
}

// The real device of a deferred headless start: its window, the device, and
// what the engine read from the fake's answers in its place.
GfxDevice* StartRealDevice(const DevicePresentParams& initial)
{
    std::string reason;
    OSWindow* window = nullptr;
    GfxDevice* device = nullptr;
    {
        const StartDeadline deadline(g_start_deadline_ms);
        if (GLLibraryReady(&reason)) window = OS_WindowCreate(g_deferred_window, &reason);
        if (window) device = g_device_maker(window, initial, &reason);
    }
    if (!device) {
        // The recording fake goes on, as in a run whose offscreen driver fails at the start.
        if (window) OS_WindowDestroy(window);
        std::string ignored;
        OS_VideoStart(true, &ignored);
        if (LogConsole) LogConsole->Output("No offscreen graphics device (%s): the recording device stays\n", reason.c_str());
        return nullptr;
    }
    GraphicsDevice& gd = GR_Graphics();
    g_window = window;
    gd.window = window;
    gd.backend = GraphicsBackend::kOpenGL;
    OSWindowHandlers handlers;
    handlers.on_resized = GR_Window_OnResized;
    handlers.on_focus = GR_Window_OnFocus;
    handlers.on_alt_enter = GR_Window_OnAltEnter;
    OS_WindowSetHandlers(window, handlers);
    GR_Window_SetCaption(std::string(GR_Window_GetCaption()).c_str());
    gd.caps = device->Caps();
    gd.multisample_mask = gd.caps.multisample_mask;
    gd.colour_targets = std::min(4, gd.caps.max_simultaneous_targets);
    if (!gd.adapters.empty()) gd.adapters[0].description = device->Description();
    GR_D3D_DetectManualClears();
    return device;
}

// The command line's device choices, taken before the device is made.
void ApplyDeviceOptions(const GraphicsStartOptions& options)
{
    GraphicsDevice& gd = GR_Graphics();
    gd.manual_clears = gd.batch_workaround = options.manual_clears;
    gd.vanilla = options.vanilla;
    gd.alternate_sync = options.alternate_sync;
}

}  // namespace

void Graphics_SetHeadlessRecording(bool on) { g_headless_recording = on; }

void Graphics_SetStartDeadline(int64_t ms) { g_start_deadline_ms = ms > 0 ? ms : kGraphicsStartDeadlineMs; }

void Graphics_SetDeviceMaker(GraphicsDeviceMaker maker) { g_device_maker = maker ? maker : GLDevice_Create; }

bool Graphics_StartDeferred()
{
    auto* deferred = dynamic_cast<DeferredDevice*>(GR_Device());
    return deferred != nullptr && deferred->Start();
}

bool Graphics_IsDeferred()
{
    const auto* deferred = dynamic_cast<const DeferredDevice*>(GR_Device());
    return deferred != nullptr && deferred->Recording();
}

bool Graphics_Start(const GraphicsStartOptions& options, std::string* error)
{
    Graphics_Stop();
    // A data file's window size is held as a script's request is.
    const int width = std::min(options.width, GR_Window_LargestSide());
    const int height = std::min(options.height, GR_Window_LargestSide());
    OSWindowDesc desc;
    desc.width = width;
    desc.height = height;
    desc.fullscreen = (options.info_flags & kInfoFullscreen) != 0;
    desc.borderless = (options.info_flags & kInfoBorderless) != 0;
    desc.resizable = options.resizable;
    desc.scale_to_fit = (options.info_flags & kInfoKeepAspect) != 0;
    desc.headless = options.headless;
    desc.show_cursor = options.show_cursor;
    desc.title = options.caption;

    std::string reason;
    // Headless: the displays answer at once; the window and its GL driver
    // come when the game first needs pixels.
    const bool deferred = options.headless && !g_headless_recording && OS_VideoStart(true, &reason);
    int device_width = width, device_height = height;
    if (deferred) {
        g_deferred_window = desc;
        const OSWindowSize planned = OS_WindowPlannedSize(desc);
        device_width = std::min(width, planned.width);
        device_height = std::min(height, planned.height);
    } else if (!options.headless) {
        if (GLLibraryReady(&reason)) g_window = OS_WindowCreate(desc, &reason);
        if (!g_window) {
            if (error) *error = reason;
            return false;
        }
    }
    GraphicsDevice& gd = GR_Graphics();
    gd.backend = deferred ? GraphicsBackend::kDeferredOpenGL
                 : g_window ? GraphicsBackend::kOpenGL
                            : GraphicsBackend::kRecordingFake;
    ApplyDeviceOptions(options);
    std::string failure;
    bool ok = GR_D3D_Init(g_window, device_width, device_height, options.info_flags, &failure);
    if (ok && deferred) {
        static_cast<DeferredDevice*>(gd.device)->SetStarter(StartRealDevice);
        // Centred on the first display, as the window will be.
        const OSWindowSize planned = OS_WindowPlannedSize(desc);
        OSDisplayInfo display;
        if (!OS_DisplayGetInfo(0, &display)) display = OSDisplayInfo{};
        WindowMap_SetPlanned(display.x + (display.width - planned.width) / 2,
                             display.y + (display.height - planned.height) / 2, planned.width, planned.height);
    }
    if (!ok && options.headless && g_window) {
        // The offscreen driver gave no usable GL: the recording fake stands in.
        Graphics_ResetAll();
        OS_WindowDestroy(g_window);
        g_window = nullptr;
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        ApplyDeviceOptions(options);
        ok = GR_D3D_Init(nullptr, width, height, options.info_flags, &failure);
    }
    if (!ok) {
        if (error) *error = failure;
        Graphics_Stop();
        return false;
    }
    if (g_window) {
        OSWindowHandlers handlers;
        handlers.on_resized = GR_Window_OnResized;
        handlers.on_focus = GR_Window_OnFocus;
        handlers.on_alt_enter = GR_Window_OnAltEnter;
        OS_WindowSetHandlers(g_window, handlers);
    }
    GR_Window_SetShowCursor(options.show_cursor);
    GR_Window_SetCaption(options.caption.c_str());
    return true;
}

bool Graphics_IsRendering()
{
    Graphics_StartDeferred();
    return GR_Device() && GR_Graphics().backend == GraphicsBackend::kOpenGL;
}

bool Graphics_ShowClearFrame(uint32_t colour)
{
    if (!Start_Frame()) return false;
    GR_D3D_Clear(colour | 0xFF000000u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL);
    return End_Frame(true);
}

bool Graphics_PumpEvents() { return g_window ? OS_WindowPumpEvents(g_window) : true; }

void Graphics_Stop()
{
    if (GR_Device()) GR_Shutdown();
    Graphics_ResetAll();
    if (g_window) OS_WindowDestroy(g_window);
    else OS_VideoStop();
    g_window = nullptr;
}

void GR_Shutdown()
{
    Shader_Reset();
    Surface_FreeAll();
    GR_Texture_FreeAll();
    Frame_Reset();
    GR_Batch_ReleaseAll();
    VertexBuffer_ReleaseAllDevice();
    Model3D_ReleaseAllDevice();
    VertexFormat_FreeAll();
    GR_D3D_Release();
}

void Graphics_ResetAll()
{
    // Shaders, surfaces and textures first: they release device objects.
    Shader_Reset();
    Surface_Reset();
    Texture_Reset();
    TextureDraw_Reset();
    TexturePage_Reset();
    GR_Batch_Reset();
    VertexBuffer_Reset();
    Model3D_Reset();
    Primitive3D_Reset();
    Light_Reset();
    VertexFormat_FreeAll();
    VertexFormat_Reset();
    Frame_Reset();
    DebugOverlay_ForgetFont();
    GraphicsDevice_Reset();
    GPUState_Reset();
    Transform_Reset();
    WindowMap_Reset();
}
