// The one graphics device of the process: which back end drives it, its
// window, present settings and capabilities, the window size requests, the
// display table and its release (frame/device_setup.h makes and resets it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/device/device.h"

struct OSWindow;

// kDeferredOpenGL: the recording fake until the game needs pixels, then
// OpenGL on an offscreen window (headless runs).
enum class GraphicsBackend { kOpenGL, kRecordingFake, kDeferredOpenGL };

struct DisplayModeEntry {
    int16_t width;
    int16_t height;
    uint8_t bits;
    uint8_t refresh;
    int16_t mode;
    int32_t adapter;
};

struct AdapterInfo {
    uint32_t flags = 0;  // bit 0 portrait desktop
    int32_t group_size = 1;
    std::string description;
    std::string device_name;
    std::vector<DisplayModeEntry> modes;
    int32_t desktop_x = 0, desktop_y = 0, desktop_width = 640, desktop_height = 480;
    int32_t bits_per_pixel = 8;
    int32_t refresh = 60;
    bool interlaced = false;
    int32_t ordinal = 0;
};

// Header information flags the device reads.
enum : uint32_t {
    kInfoFullscreen = 0x1,
    kInfoVSync = 0x2,
    kInfoSoftwareVertex = 0x4,
    kInfoInterpolate = 0x8,
    kInfoKeepAspect = 0x10,
    kInfoBorderless = 0x4000,
};

struct GraphicsDevice {
    GraphicsBackend backend = GraphicsBackend::kOpenGL;
    GfxDevice* device = nullptr;  // owned; null until created
    OSWindow* window = nullptr;
    uint32_t info_flags = 0;
    bool second_generation = false;  // data file major version above 1

    DevicePresentParams present;
    DeviceCaps caps;
    int wanted_multisample = 0;
    uint32_t multisample_mask = 0;
    int colour_targets = 1;
    int scene_open = 0;

    bool fullscreen = false;
    bool vsync = false;
    bool alternate_sync = false;  // -manualvsync
    bool software = false;        // -software
    bool manual_clears = false;   // -intel, or detected
    bool batch_workaround = false;
    bool vanilla = false;         // -vanillaGFX
    bool interpolate = false;
    bool keep_aspect = false;

    int backbuffer_width = 640, backbuffer_height = 480;
    int windowed_width = 640, windowed_height = 480;  // remembered windowed client size
    int client_width = 0, client_height = 0;
    int pending_width = -1, pending_height = -1;
    int saved_windowed_width = -1, saved_windowed_height = -1;
    bool explicit_position = false;
    bool returning_from_fullscreen = false;
    bool window_shown = false;
    // Frame-loop countdown to a device reset (1 = reset before the next frame).
    int pending_reset = 0;

    std::vector<AdapterInfo> adapters;
};

GraphicsDevice& GR_Graphics();
inline GfxDevice* GR_Device() { return GR_Graphics().device; }

// Forgets everything (deleting any device) for a clean start in tests.
void GraphicsDevice_Reset();

void GR_D3D_EnumerateAdapters();
void GR_D3D_DetectManualClears();
DisplayModeEntry GR_D3D_ChooseDisplayMode(int width, int height);
// The device's vertex-shader major version times 256, plus 1 when vertex
// and pixel shaders are both of version 2 or more.
int GR_D3D_GetShaderLevel();
void GR_D3D_Release();
bool GR_Window_ShowIfHidden();
void Display_SetAntialias(int samples);
void Display_SetVSync(bool on);
int Display_GetBackBufferWidth();
int Display_GetBackBufferHeight();
