/*
 * Builds the graphics device and brings it back after a lost device, a new size or a change out of
 * fullscreen. The shared GraphicsDevice record carries everything between the steps: creation
 * fills it from the flags and the new device, and a reset reads the pending, saved and windowed
 * sizes from it and writes the winning size back. A reset does nothing to the screen until
 * creation has succeeded. Since a reset device can't be relied on to hold its render state, each
 * successful reset ends by sending that state again from the render settings.
 */
#include "gfx/frame/device_setup.h"

#include <algorithm>
#include <string>

#include "core/system/console.h"
#include "gfx/frame/display.h"
#include "gfx/device/graphics_device.h"
#include "gfx/fake/deferred_device.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/window_map.h"
#include "gfx/gl/gl_device.h"
#include "gfx/pipeline/batch.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/surface.h"
#include "os/desktop/window.h"

bool GR_D3D_CreateDevice(OSWindow* window, int width, int height, uint32_t flags, std::string* error)
{
    GraphicsDevice& gd = GR_Graphics();
    gd.window = window;
    gd.info_flags = flags;
    gd.vsync = (flags & kInfoVSync) != 0;
    gd.interpolate = (flags & kInfoInterpolate) != 0;
    for (int i = 0; i < kGPUSamplerStages; ++i) GR_RenderSettings().interpolation[i] = gd.interpolate ? 1 : 0;
    gd.keep_aspect = (flags & kInfoKeepAspect) != 0;

    LogConsole->Output("Enumerate Adapters\n");
    GR_D3D_EnumerateAdapters();
    GR_D3D_ChooseDisplayMode(width, height);

    gd.fullscreen = (flags & kInfoFullscreen) != 0;
    // Fullscreen takes the first adapter's desktop size over the requested one: 1280x720 asked on
    // a 1920x1080 desktop makes a 1920x1080 back buffer. With no adapter listed the request
    // stands.
    if (gd.fullscreen && !gd.adapters.empty()) {
        width = gd.adapters[0].desktop_width;
        height = gd.adapters[0].desktop_height;
    }
    LogConsole->Output("Selected Resolution: %dx%d\n", width, height);
    LogConsole->Output("Prepare to create device\n");

    DevicePresentParams params;
    params.width = width;
    params.height = height;
    params.fullscreen = gd.fullscreen;
    // Alternate sync always presents at the vertical blank; the vsync flag
    // then says whether the frames are paced to it as well.
    params.vsync = gd.vsync || gd.alternate_sync;
    // The device starts without multisampling; a wanted level only enters the present parameters
    // in GR_D3D_Reset.
    gd.wanted_multisample = 0;

    // The size is tested before any device is made. A missing window is enough to reach this test,
    // so the deferred back end without a window is held to the same limit, although it gets its
    // own device in the next branch.
    if ((gd.backend == GraphicsBackend::kRecordingFake || !window) && !FakeDevice::Holds(width, height)) {
        const std::string text = "Failed to create the recording device: a back buffer of " + std::to_string(width) +
                                 "x" + std::to_string(height) + " is larger than it holds";
        Display_InfoBox(text.c_str());
        if (error) *error = text;
        return false;
    } else if (gd.backend == GraphicsBackend::kDeferredOpenGL) {
        LogConsole->Output("Creating recording device (the offscreen GL device when first needed)\n");
        gd.device = new DeferredDevice(params);
    } else if (gd.backend == GraphicsBackend::kRecordingFake || !window) {
        LogConsole->Output("Creating recording device\n");
        auto* fake = new FakeDevice(width, height);
        fake->present_params = params;
        gd.device = fake;
        // A missing window overrides the back end that was selected, so the record is changed to
        // name the device really made.
        gd.backend = GraphicsBackend::kRecordingFake;
    } else {
        LogConsole->Output("Creating GL device - ARGB=32bit, D24S8\n");
        std::string reason;
        gd.device = GLDevice_Create(window, params, &reason);
        // On failure gd.device stays null, which makes GR_D3D_Reset answer false and
        // GR_RestoreDeviceState return at once.
        if (!gd.device) {
            const std::string text = "Failed to create Direct3D Device. Please check that your drivers are up-to-date. "
                                     "Alternatively try switching your computer to a lower resolution to reduce graphics "
                                     "memory requirements. (" + reason + ")";
            Display_InfoBox(text.c_str());
            if (error) *error = text;
            return false;
        }
    }
    if (!gd.adapters.empty()) gd.adapters[0].description = gd.device->Description();
    GR_D3D_DetectManualClears();

    LogConsole->Output("Creating screen render target\n");
    gd.present = params;
    gd.backbuffer_width = width;
    gd.backbuffer_height = height;
    LogConsole->Output("Get Device Caps\n");
    gd.caps = gd.device->Caps();
    gd.multisample_mask = gd.caps.multisample_mask;
    // At most four colour targets are used, whatever the device offers: 8 gives 4, while 1 stays
    // 1.
    gd.colour_targets = std::min(4, gd.caps.max_simultaneous_targets);
    // A pending size of -1 means nobody has asked for one; GR_D3D_Reset tests the sign to tell a
    // request from none.
    gd.pending_width = gd.pending_height = -1;
    LogConsole->Output("Graphics initialisation end...\n");
    return true;
}

bool GR_D3D_Reset()
{
    GraphicsDevice& gd = GR_Graphics();
    // Coming back from fullscreen, the remembered window size becomes the pending one unless a
    // newer request is already waiting. It is used once and then forgotten.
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
    // The level is a bit position in the mask, so it must lie within 0 to 31. With a mask of
    // binary 10101 the levels 0, 2 and 4 pass, and 8 falls back to 0.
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
        // Neither a request nor a remembered size is waiting, so the window keeps its last
        // windowed size instead of the back buffer's, which may be the fullscreen one.
        if (gd.pending_width < 0) {
            width = gd.windowed_width;
            height = gd.windowed_height;
            gd.client_width = width;
            gd.client_height = height;
        }
    }
    // Whatever asked for it (a request, the desktop, a size kept from
    // before), the back buffer is no larger than a texture may be.
    width = std::min(width, GR_Window_LargestSide());
    height = std::min(height, GR_Window_LargestSide());
    DevicePresentParams params = gd.present;
    params.width = width;
    params.height = height;
    params.fullscreen = gd.fullscreen;
    params.vsync = gd.vsync || gd.alternate_sync;
    params.multisample = gd.wanted_multisample;
    // A refused reset is tried once more without multisampling. If that fails too, the recorded
    // sizes stay as they were and the pending size is kept, so a later reset asks for it again.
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
            // Centring follows the resize so that it works with the new size. An explicit position
            // suppresses it for this one reset, as the flag is cleared below.
            if (!gd.explicit_position) OS_WindowCentre(gd.window);
        }
    } else if (gd.pending_width > 0) {
        gd.windowed_width = gd.pending_width;
        gd.windowed_height = gd.pending_height;
    }
    GR_Display_SetSize(width, height);
    gd.returning_from_fullscreen = false;
    gd.explicit_position = false;
    // This goes to the device directly because GR_D3D_Clear ignores calls while no scene is open.
    gd.device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    gd.pending_width = gd.pending_height = -1;
    GR_RestoreDeviceState();
    return true;
}

// GR_D3D_BeginScene calls this before opening a scene when the device reports that it isn't ready.
// The state is sent only after a successful reset.
bool GR_Display_Reset()
{
    if (!GR_D3D_Reset()) return false;
    if (GR_Graphics().second_generation) GPUState::ApplyAll();
    else GR_RestoreDeviceState();
    return true;
}

void GR_RestoreDeviceState()
{
    GraphicsDevice& gd = GR_Graphics();
    GfxDevice* device = gd.device;
    if (!device) return;
    GR_D3D_EnableNormalize();
    GPUState::SetRenderState(GPU_ALPHABLENDENABLE, 1);
    const RenderSettings& s = GR_RenderSettings();
    // Depth testing needs both 3D mode and hidden surface removal; either one alone leaves it off.
    GPUState::SetRenderState(GPU_ZENABLE, s.mode_3d && s.hidden_surface ? 1 : 0);
    GR_3D_SetFog(s.fog_enable, s.fog_script_colour, (int16_t)(int)s.fog_start, (int16_t)(int)s.fog_end);
    device->SetTexture(0, nullptr);
    GR_Texture_SetInterpolation(gd.interpolate);
    GraphicsFlush();
    Texture_SetStageBlending(true);
    GR_Texture_SetRepeat(s.repeat[0] != 0);
    // Sending the whole state comes last so that it includes the values set above.
    GPUState::ApplyAll();
}

// An open scene is closed without presenting, then opened again after the reset, so the caller can
// carry on drawing. The fullscreen flag has to be cleared before GR_D3D_Reset, which reads it to
// choose between the desktop and the window size. Without fullscreen or a device, only a hidden
// window is shown.
void GR_D3D_LeaveFullscreen()
{
    GR_Window_ShowIfHidden();
    GraphicsDevice& gd = GR_Graphics();
    if (!gd.fullscreen || !gd.device) return;
    gd.fullscreen = false;
    const bool open = gd.scene_open != 0;
    if (open) End_Frame(false);
    GR_D3D_Reset();
    if (open) Start_Frame();
}
