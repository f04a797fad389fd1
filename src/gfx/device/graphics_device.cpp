#include "gfx/device/graphics_device.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/system/console.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/debug_overlay.h"
#include "gfx/device/display.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/gl/gl_device.h"
#include "gfx/device/gpu_state.h"
#include "gfx/shapes/light.h"
#include "gfx/shapes/model3d.h"
#include "gfx/shapes/primitive3d.h"
#include "gfx/pipeline/shader.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"
#include "gfx/pipeline/vertex_buffer.h"
#include "gfx/pipeline/vertex_format.h"
#include "gfx/frame/window_map.h"
#include "os/window.h"

namespace {

GraphicsDevice g_gd;

}  // namespace

GraphicsDevice& GR_Graphics() { return g_gd; }

void GraphicsDevice_Reset()
{
    delete g_gd.device;
    g_gd = GraphicsDevice{};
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

void GR_D3D_EnumerateAdapters()
{
    g_gd.adapters.clear();
    const int count = OS_DisplayCount();
    for (int i = 0; i < count; ++i) {
        AdapterInfo a;
        a.ordinal = i;
        OSDisplayInfo info;
        if (OS_DisplayGetInfo(i, &info)) {
            a.device_name = info.name;
            a.desktop_x = info.x;
            a.desktop_y = info.y;
            a.desktop_width = info.width;
            a.desktop_height = info.height;
            a.bits_per_pixel = info.bits_per_pixel == 24 ? 32 : info.bits_per_pixel;
            a.refresh = info.refresh > 0 ? info.refresh : 60;
        }
        const int modes = OS_DisplayModeCount(i);
        for (int m = 0; m < modes; ++m) {
            int w, h, bits, refresh;
            if (!OS_DisplayGetMode(i, m, &w, &h, &bits, &refresh)) continue;
            if (bits == 24) bits = 32;
            if (bits != 16 && bits != 32) continue;
            a.modes.push_back({(int16_t)w, (int16_t)h, (uint8_t)bits, (uint8_t)refresh, (int16_t)m, i});
        }
        if (a.desktop_width < a.desktop_height) a.flags |= 1;
        g_gd.adapters.push_back(std::move(a));
    }
}

void GR_D3D_DetectManualClears()
{
    if (g_gd.vanilla || g_gd.adapters.empty()) return;
    std::string description = g_gd.adapters[0].description;
    std::transform(description.begin(), description.end(), description.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    if (description.find("intel") != std::string::npos) {
        g_gd.manual_clears = true;
        g_gd.batch_workaround = true;
        LogConsole->Output("Switching to manual clears\n");
    }
}

DisplayModeEntry GR_D3D_ChooseDisplayMode(int width, int height)
{
    DisplayModeEntry none{0, 0, 0, 0, -1, 0};
    if (g_gd.adapters.empty() || g_gd.adapters[0].modes.empty()) return none;
    const std::vector<DisplayModeEntry>& modes = g_gd.adapters[0].modes;
    const DisplayModeEntry* chosen = nullptr;
    long best_h = 999999999, best_w = 999999999;
    for (const DisplayModeEntry& m : modes) {
        if (m.height >= height && m.height - height < best_h) {
            chosen = &m;
            if (m.width >= width && m.width - width < best_w) {
                best_h = m.height - height;
                best_w = m.width - width;
            }
        }
    }
    if (chosen) return *chosen;
    double best = 0;
    for (const DisplayModeEntry& m : modes) {
        const double score = std::fabs(1.0 - ((double)m.width * m.height) / ((double)width * height));
        if (!chosen || score < best) {
            chosen = &m;
            best = score;
        } else if (score == best) {
            if (m.bits == 32 && chosen->bits != 32) chosen = &m;
            else if (m.bits == 32 && chosen->bits == 32 && std::abs(m.refresh - 60) < std::abs(chosen->refresh - 60))
                chosen = &m;
        }
    }
    return *chosen;
}

bool GR_D3D_CreateDevice(OSWindow* window, int width, int height, uint32_t flags, std::string* error)
{
    g_gd.window = window;
    g_gd.info_flags = flags;
    g_gd.vsync = (flags & kInfoVSync) != 0;
    g_gd.interpolate = (flags & kInfoInterpolate) != 0;
    for (int i = 0; i < kGPUSamplerStages; ++i) GR_RenderSettings().interpolation[i] = g_gd.interpolate ? 1 : 0;
    g_gd.keep_aspect = (flags & kInfoKeepAspect) != 0;

    LogConsole->Output("Enumerate Adapters\n");
    GR_D3D_EnumerateAdapters();
    GR_D3D_ChooseDisplayMode(width, height);

    g_gd.fullscreen = (flags & kInfoFullscreen) != 0;
    if (g_gd.fullscreen && !g_gd.adapters.empty()) {
        width = g_gd.adapters[0].desktop_width;
        height = g_gd.adapters[0].desktop_height;
    }
    LogConsole->Output("Selected Resolution: %dx%d\n", width, height);
    LogConsole->Output("Prepare to create device\n");

    DevicePresentParams params;
    params.width = width;
    params.height = height;
    params.fullscreen = g_gd.fullscreen;
    // Alternate sync always presents at the vertical blank; the vsync flag
    // then says whether the frames are paced to it as well.
    params.vsync = g_gd.vsync || g_gd.alternate_sync;
    g_gd.wanted_multisample = 0;

    if (g_gd.backend == GraphicsBackend::kRecordingFake || !window) {
        LogConsole->Output("Creating recording device\n");
        auto* fake = new FakeDevice(width, height);
        fake->present_params = params;
        g_gd.device = fake;
        g_gd.backend = GraphicsBackend::kRecordingFake;
    } else {
        LogConsole->Output("Creating GL device - ARGB=32bit, D24S8\n");
        std::string reason;
        g_gd.device = GLDevice_Create(window, params, &reason);
        if (!g_gd.device) {
            const std::string text = "Failed to create Direct3D Device. Please check that your drivers are up-to-date. "
                                     "Alternatively try switching your computer to a lower resolution to reduce graphics "
                                     "memory requirements. (" + reason + ")";
            Display_InfoBox(text.c_str());
            if (error) *error = text;
            return false;
        }
    }
    if (!g_gd.adapters.empty()) g_gd.adapters[0].description = g_gd.device->Description();
    GR_D3D_DetectManualClears();

    LogConsole->Output("Creating screen render target\n");
    g_gd.present = params;
    g_gd.backbuffer_width = width;
    g_gd.backbuffer_height = height;
    LogConsole->Output("Get Device Caps\n");
    g_gd.caps = g_gd.device->Caps();
    g_gd.multisample_mask = g_gd.caps.multisample_mask;
    g_gd.colour_targets = std::min(4, g_gd.caps.max_simultaneous_targets);
    g_gd.pending_width = g_gd.pending_height = -1;
    LogConsole->Output("Graphics initialisation end...\n");
    return true;
}

bool GR_D3D_Reset()
{
    GraphicsDevice& gd = g_gd;
    if (!gd.fullscreen && gd.saved_windowed_width > 0) {
        if (gd.pending_width < 0) {
            gd.pending_width = gd.saved_windowed_width;
            gd.pending_height = gd.saved_windowed_height;
        }
        gd.saved_windowed_width = gd.saved_windowed_height = -1;
        gd.returning_from_fullscreen = true;
    }
    if (!gd.device) return false;
    // Render targets do not survive a reset: every surface goes (games make
    // them again when surface_exists answers false).
    RenderTarget_PopAll();
    Surface_FreeAll();
    if ((gd.multisample_mask & (1u << gd.wanted_multisample)) == 0) gd.wanted_multisample = 0;

    int width = gd.pending_width > 0 ? gd.pending_width : gd.backbuffer_width;
    int height = gd.pending_height > 0 ? gd.pending_height : gd.backbuffer_height;
    if (gd.fullscreen) {
        if (gd.window) OS_WindowSetFullscreen(gd.window, true);
        if (!gd.adapters.empty()) {
            width = gd.adapters[0].desktop_width;
            height = gd.adapters[0].desktop_height;
        }
    } else {
        if (gd.returning_from_fullscreen && gd.window) OS_WindowSetFullscreen(gd.window, false);
        if (gd.pending_width < 0) {
            width = gd.windowed_width;
            height = gd.windowed_height;
            gd.client_width = width;
            gd.client_height = height;
        }
    }
    DevicePresentParams params = gd.present;
    params.width = width;
    params.height = height;
    params.fullscreen = gd.fullscreen;
    params.vsync = gd.vsync || gd.alternate_sync;
    params.multisample = gd.wanted_multisample;
    if (!gd.device->Reset(params)) {
        ErrorConsole->Output("Reset() Failed: %X\n", 0x8876086Cu);
        gd.wanted_multisample = 0;
        params.multisample = 0;
        ErrorConsole->Output("Change SWAP+Multisample type effect, try Reset() again\n");
        if (!gd.device->Reset(params)) return false;
    }
    gd.present = params;
    gd.backbuffer_width = width;
    gd.backbuffer_height = height;
    if (!gd.fullscreen) {
        gd.windowed_width = width;
        gd.windowed_height = height;
        gd.client_width = width;
        gd.client_height = height;
        if (gd.window) {
            OS_WindowSetClientSize(gd.window, width, height);
            if (!gd.explicit_position) OS_WindowCentre(gd.window);
        }
    } else if (gd.pending_width > 0) {
        gd.windowed_width = gd.pending_width;
        gd.windowed_height = gd.pending_height;
    }
    GR_Display_SetSize(width, height);
    gd.returning_from_fullscreen = false;
    gd.explicit_position = false;
    gd.device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    gd.pending_width = gd.pending_height = -1;
    GR_RestoreDeviceState();
    return true;
}

bool GR_Display_Reset()
{
    if (!GR_D3D_Reset()) return false;
    if (g_gd.second_generation) GPUState::ApplyAll();
    else GR_RestoreDeviceState();
    return true;
}

void GR_RestoreDeviceState()
{
    GfxDevice* device = g_gd.device;
    if (!device) return;
    GR_D3D_EnableNormalize();
    GPUState::SetRenderState(GPU_ALPHABLENDENABLE, 1);
    const RenderSettings& s = GR_RenderSettings();
    GPUState::SetRenderState(GPU_ZENABLE, s.mode_3d && s.hidden_surface ? 1 : 0);
    GR_3D_SetFog(s.fog_enable, s.fog_script_colour, (int16_t)(int)s.fog_start, (int16_t)(int)s.fog_end);
    device->SetTexture(0, nullptr);
    GR_Texture_SetInterpolation(g_gd.interpolate);
    GraphicsFlush();
    device->SetTextureStageBlending(true);
    GR_Texture_SetRepeat(s.repeat[0] != 0);
    GPUState::ApplyAll();
}

void GR_D3D_LeaveFullscreen()
{
    GR_Window_ShowIfHidden();
    if (!g_gd.fullscreen || !g_gd.device) return;
    g_gd.fullscreen = false;
    const bool open = g_gd.scene_open != 0;
    if (open) End_Frame(false);
    GR_D3D_Reset();
    if (open) Start_Frame();
}

int GR_D3D_GetShaderLevel()
{
    const DeviceCaps& c = g_gd.caps;
    const bool two = c.vertex_shader_major >= 2 && c.pixel_shader_major >= 2;
    return c.vertex_shader_major * 256 + (two ? 1 : 0);
}

void GR_D3D_Release()
{
    delete g_gd.device;
    g_gd.device = nullptr;
    g_gd.saved_windowed_width = g_gd.saved_windowed_height = -1;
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

bool GR_Window_ShowIfHidden()
{
    if (g_gd.window_shown || !g_gd.window) return false;
    OS_WindowShow(g_gd.window);
    const int pumps = (g_gd.info_flags & kInfoBorderless) ? 1 : 10;
    for (int i = 0; i < pumps; ++i) OS_WindowPumpEvents(g_gd.window);
    g_gd.window_shown = true;
    return true;
}

void Display_SetAntialias(int samples)
{
    g_gd.wanted_multisample = (samples == 2 || samples == 4 || samples == 8 || samples == 16) ? samples : 0;
}

void Display_SetVSync(bool on) { g_gd.vsync = on; }
int Display_GetBackBufferWidth() { return g_gd.backbuffer_width; }
int Display_GetBackBufferHeight() { return g_gd.backbuffer_height; }
