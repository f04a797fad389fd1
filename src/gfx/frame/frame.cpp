#include "gfx/frame/frame.h"
#include "gfx/frame/window_map.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/system/timing.h"
#include "gfx/frame/device_setup.h"
#include "gfx/images/bitmap.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/colour.h"
#include "gfx/frame/debug_overlay.h"
#include "gfx/frame/display.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/pipeline/matrix.h"
#include "gfx/pipeline/shader.h"
#include "gfx/textures/surface.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/transform.h"
#include "os/desktop/window.h"

namespace {

struct FrameState {
    int display_width = 0, display_height = 0;
    DeviceTexture* white = nullptr;
    int64_t present_time = 0;
    // Alternate-sync pacing.
    double pacing_rate = 60.0;
    int64_t previous_present = -1;
    int64_t drift = 0;
    // Whether the presents wait for the refresh, as alternate sync counts on:
    // some displays (a virtual one, a driver or compositor forcing sync off)
    // return at once, and the frames would run as fast as they are made.
    struct PresentWatch {
        bool watching = false;  // alternate sync is on and presents are timed
        int64_t last = -1;      // the previous present's end
        int seen = 0;           // presents of the current window
        int fast = 0;           // of them, those that came well within a refresh
        bool waits = true;      // false once a window found them not waiting
    } presents;
};

FrameState g_frame;

// The presents before this many may fill a queue of frames and return at
// once on any display; then each window of kWindow intervals is judged, and
// kFastInWindow of them well under a refresh (less than 3/4 of it) mean the
// presents do not wait.
constexpr int kQueuedPresents = 3;
constexpr int kWindow = 6;
constexpr int kFastInWindow = 5;

double RefreshPeriod()
{
    const GraphicsDevice& gd = GR_Graphics();
    double period = 16666.666;
    if (!gd.adapters.empty() && gd.adapters[0].refresh != 0) {
        period = 1000000.0 / gd.adapters[0].refresh;
        if (gd.adapters[0].interlaced) period /= 2.0;
    }
    return period;
}

// Times a present made under alternate sync; once they are seen not to
// wait, the frame loop keeps the pace itself (said once).
void WatchPresent(int64_t now)
{
    auto& watch = g_frame.presents;
    if (!GR_Graphics().alternate_sync) {
        watch = FrameState::PresentWatch{};  // switched on again, it is watched again
        return;
    }
    if (!watch.waits) return;
    if (!watch.watching) {
        watch.watching = true;
        watch.seen = -kQueuedPresents;
    }
    const double period = RefreshPeriod();
    const int64_t last = watch.last;
    watch.last = now;
    if (last < 0 || ++watch.seen <= 0) return;
    if (double(now - last) < 0.75 * period) ++watch.fast;
    if (watch.seen < kWindow) return;
    if (watch.fast >= kFastInWindow) {
        watch.waits = false;
        ErrorConsole->Output(
            "The display's presents do not wait for its refresh (%d of %d frames came within %.1f ms): the frame "
            "loop now waits to the room speed itself\n",
            watch.fast, watch.seen, 0.75 * period / 1000.0);
    }
    watch.seen = watch.fast = 0;
}

}  // namespace

bool GR_D3D_Init(OSWindow* window, int width, int height, uint32_t flags, std::string* error)
{
    if (window) {
        int cw = 0, ch = 0;
        OS_WindowGetClientSize(window, &cw, &ch);
        if (cw > 0 && width > cw) width = cw;
        if (ch > 0 && height > ch) height = ch;
        const int depth = Display_GetColourDepth();
        if (depth != 16 && depth != 32) {
            const char* text = "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in "
                               "your display properties and run again.";
            Display_MessageBox(text);
            if (error) *error = text;
            return false;
        }
    }
    g_frame.display_width = width;
    g_frame.display_height = height;
    if (!GR_D3D_CreateDevice(window, width, height, flags, error)) return false;

    GraphicsDevice& gd = GR_Graphics();
    GR_Transform_Set(kTransformWorld, Matrix_Identity());
    GPUState::SetDefaults();
    GR_RestoreDeviceState();
    // No scene is open yet, so the start-up clear goes to the device directly.
    gd.device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);

    GR_Viewport_Set(0, 0, gd.backbuffer_width, gd.backbuffer_height);
    GR_View_SetProjection(0, 0, (float)gd.backbuffer_width, (float)gd.backbuffer_height, 0);
    gd.scene_open = 0;

    if (!g_frame.white) {
        const uint32_t white = 0xFFFFFFFFu;
        g_frame.white = gd.device->CreateTexture(1, 1, &white);
    }
    return true;
}

bool Start_Frame()
{
    if (!GR_Device()) return false;
    GR_D3D_BeginScene();
    return true;
}

bool End_Frame(bool present)
{
    if (!GR_Device()) return false;
    GR_D3D_EndScene();
    const int64_t start = Timing_GetMicroseconds();
    GR_D3D_WaitForVBlank();
    if (present) GR_D3D_Present();
    const int64_t end = Timing_GetMicroseconds();
    g_frame.present_time = end - start;
    if (present) WatchPresent(end);
    return true;
}

void GR_D3D_BeginScene()
{
    GraphicsDevice& gd = GR_Graphics();
    if (!gd.device || gd.scene_open) return;
    if (gd.device->TestCooperativeLevel() != DeviceStatus::kOk) GR_Display_Reset();
    RenderTarget_PopAll();
    gd.device->BeginScene();
    if (gd.window) OS_WindowGetClientSize(gd.window, &gd.client_width, &gd.client_height);
    else if (WindowMap_HasPlanned()) {
        gd.client_width = GR_Window_GetWidth();
        gd.client_height = GR_Window_GetHeight();
    }
    gd.scene_open = 1;
    DebugOverlay_SceneBegin();
}

void GR_D3D_EndScene()
{
    GraphicsDevice& gd = GR_Graphics();
    if (!gd.device || gd.scene_open != 1) return;
    GraphicsFlush();
    RenderTarget_PopAll();
    DebugOverlay_Draw();  // over the back buffer, after every target is popped
    gd.scene_open = 0;
    GraphicsFlush();
    GR_Batch_EndFrame();
    gd.device->EndScene();
}

bool GR_D3D_Present()
{
    GfxDevice* device = GR_Device();
    if (!device) return false;
    GR_Window_ShowIfHidden();
    return device->Present();
}

void GR_D3D_SetPacingRate(double frames_per_second)
{
    if (frames_per_second > 0) g_frame.pacing_rate = frames_per_second;
}

// With alternate sync the present itself waits for the vertical blank (the
// swap interval), whatever the game's vsync; this sleeps until shortly before
// the blank that is due, so the frames keep their rate and the present waits
// little: without it a room slower than the refresh would run at the refresh.
// A drift carried from frame to frame corrects the sleep's lateness, and a
// present that returns at once. A display reset due (up to 10 frames after a
// resize) changes nothing here: the frame loop does not wait meanwhile.
void GR_D3D_WaitForVBlank()
{
    const GraphicsDevice& gd = GR_Graphics();
    // Presents that do not wait leave the pace to the frame loop. The frame
    // is still marked: a sleep switched on again measures from it.
    if (!gd.alternate_sync || !g_frame.presents.waits) {
        g_frame.previous_present = Timing_GetMicroseconds();
        return;
    }
    const double period = RefreshPeriod();
    const int64_t start = g_frame.previous_present;
    if (g_frame.previous_present == -1) g_frame.previous_present = Timing_GetMicroseconds();
    const int64_t elapsed = Timing_GetMicroseconds() - g_frame.previous_present;
    const int64_t target = int64_t(1000000.0 / g_frame.pacing_rate);
    if (elapsed - g_frame.drift < target) {
        const double sleep = double(target) - 0.9 * period - double(elapsed) + double(g_frame.drift);
        Timing_SleepMicroseconds(int64_t(std::min(std::max(sleep, 0.0), 1000000.0)));
    }
    const int64_t now = Timing_GetMicroseconds();
    g_frame.previous_present = now;
    if (start != -1) {
        const int64_t limit = int64_t(period);
        g_frame.drift = std::min(std::max(g_frame.drift + start + target - now, -limit), limit);
    }
}

void GR_Display_SetSize(int width, int height)
{
    const int sw = Display_GetWidth(), sh = Display_GetHeight();
    if (sw > 0 && width > sw) width = sw;
    if (sh > 0 && height > sh) height = sh;
    if (width == g_frame.display_width && height == g_frame.display_height) return;
    g_frame.display_width = width;
    g_frame.display_height = height;
    if (GR_Device()) GR_Viewport_Set(0, 0, width, height);
    GR_View_SetProjection(0, 0, (float)width, (float)height, 0);
}

void GR_Display_GetSize(int* width, int* height)
{
    if (width) *width = g_frame.display_width;
    if (height) *height = g_frame.display_height;
}

namespace {

// Drivers whose clears misbehave (-intel) get the clear drawn instead: a
// quad over the whole viewport that writes colour and depth unconditionally.
void ManualClear(uint32_t argb, float depth, uint32_t flags)
{
    Matrix saved[3];
    const int kinds[3] = {kTransformWorld, kTransformView, kTransformProjection};
    for (int k = 0; k < 3; ++k) GR_Transform_Get(kinds[k], &saved[k]);
    GPUState::Push();
    CShader* shader = Shader_Current();
    Shader_SetPending(nullptr);
    Shader_Apply();
    GPUState::SetRenderState(GPU_ZENABLE, 1);
    GPUState::SetRenderState(GPU_ZFUNC, 8);  // always
    GPUState::SetRenderState(GPU_ALPHABLENDENABLE, 0);
    GPUState::SetRenderState(GPU_ALPHATESTENABLE, 0);
    GPUState::SetRenderState(GPU_LIGHTING, 0);
    GPUState::SetRenderState(GPU_CULLMODE, 0);  // none
    GPUState::SetRenderState(GPU_COLORWRITEENABLE, (flags & CLEAR_TARGET) ? 15u : 0u);
    GPUState::SetRenderState(GPU_ZWRITEENABLE, (flags & CLEAR_ZBUFFER) ? 1u : 0u);
    GR_Transform_SetHalfPixelOffset(false);
    const Matrix identity = Matrix_Identity();
    for (int kind : kinds) GR_Transform_Set(kind, identity);

    // Each bound colour target gets its own quad, bound alone as target 0.
    GfxDevice* device = GR_Device();
    DeviceRenderTarget* targets[4] = {};
    int count = 0;
    for (int slot = 0; slot < 4; ++slot)
        if (DeviceRenderTarget* t = device->GetRenderTarget(slot)) targets[count++] = t;
    const DeviceViewport viewport = device->GetViewport();
    if (count > 1) {
        RenderTarget_Push();
        for (int slot = 1; slot < 4; ++slot) device->SetRenderTarget(slot, nullptr);
    }
    for (int k = 0; k < (count > 0 ? count : 1); ++k) {
        if (count > 1) {
            device->SetRenderTarget(0, targets[k]);
            device->SetViewport(viewport);
        }
        auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(PT_TRIANGLESTRIP, GR_WhiteTexture(), kLayoutColour, 4));
        if (v != nullptr) {
            const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            for (int c = 0; c < 4; ++c) v[c] = {corners[c][0], corners[c][1], depth, argb};
        }
        GraphicsFlush();
    }
    if (count > 1) {
        RenderTarget_Pop();
        device->SetViewport(viewport);  // binding target 0 reset it
    }
    for (int k = 0; k < count; ++k) device->Release(targets[k]);
    GPUState::Pop();
    for (int k = 0; k < 3; ++k) GR_Transform_Set(kinds[k], saved[k]);
    Shader_SetPending(shader);
    Shader_Apply();
    GR_Transform_SetHalfPixelOffset(true);
}

}  // namespace

void GR_D3D_Clear(uint32_t colour, float depth, uint32_t flags)
{
    GraphicsDevice& gd = GR_Graphics();
    if (!gd.device || flags == 0 || !gd.scene_open) return;
    GraphicsFlush();
    if (gd.manual_clears) {
        ManualClear(Colour_SwapRedBlue(colour), depth, flags);
        return;
    }
    gd.device->Clear(flags, Colour_SwapRedBlue(colour), 1.0f, 0);
}

uint32_t* GR_Screen_ReadRect(int bound_width, int bound_height, int x, int y, int* width, int* height)
{
    GfxDevice* device = GR_Device();
    if (!device || !width || !height) return nullptr;
    GraphicsFlush();
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    int w = *width, h = *height;
    if (w > bound_width - x) w = bound_width - x;
    if (h > bound_height - y) h = bound_height - y;
    if (w < 1 || h < 1) return nullptr;
    DeviceRenderTarget* target = device->GetRenderTarget(0);
    if (!target) return nullptr;
    int tw = 0, th = 0;
    device->GetRenderTargetSize(target, &tw, &th);
    if (w > tw - x) w = tw - x;
    if (h > th - y) h = th - y;
    uint32_t* block = nullptr;
    if (w >= 1 && h >= 1) {
        block = static_cast<uint32_t*>(MM_ALLOC((size_t)w * h * 4));
        if (!device->ReadPixels(target, x, y, w, h, block)) {
            MM_FREE(block);
            block = nullptr;
        }
    }
    device->Release(target);
    *width = w;
    *height = h;
    return block;
}

CBitmap32* GR_Screen_GrabPixels(int x, int y, int width, int height)
{
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // Cut to the visible rectangle and the target before anything is made:
    // the grab is never larger than the target, whatever was asked.
    // Before any visible rectangle is set the target's own size bounds it.
    const VisibleRect& visible = GR_GetVisibleRect();
    const int64_t visible_w = int64_t(visible.right) - visible.left, visible_h = int64_t(visible.bottom) - visible.top;
    const int bound_w = int(visible_w > 0 ? std::min<int64_t>(visible_w, INT32_MAX) : INT32_MAX);
    const int bound_h = int(visible_h > 0 ? std::min<int64_t>(visible_h, INT32_MAX) : INT32_MAX);
    int w = width, h = height;
    uint32_t* block = GR_Screen_ReadRect(bound_w, bound_h, x, y, &w, &h);
    if (block == nullptr) return nullptr;
    return CBitmap32::Adopt(block, w, h);
}

uint32_t GR_Draw_GetPixel(int x, int y)
{
    int w = 1, h = 1;
    uint32_t* block = GR_Screen_ReadRect(g_frame.display_width, g_frame.display_height, x, y, &w, &h);
    if (!block) return 0;
    const uint32_t pixel = Colour_SwapRedBlue(block[0]);
    MM_FREE(block);
    return pixel;
}

DeviceTexture* GR_WhiteTexture() { return g_frame.white; }
int64_t GR_FramePresentTime() { return g_frame.present_time; }
bool GR_PresentsPace() { return GR_Graphics().alternate_sync && g_frame.presents.waits; }

void Frame_Reset()
{
    if (g_frame.white)
        if (GfxDevice* device = GR_Device()) device->ReleaseTexture(g_frame.white);
    g_frame = FrameState{};
    View_Reset();
}
