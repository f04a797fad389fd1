// Graphics start-up as the runner calls it: open the game window at a size,
// create the device on it, run frames, close. Without a display the start
// fails with a clear message, unless headless: then the window lives on the
// offscreen video driver, made when the game first needs pixels, or, failing
// that, the recording fake stands in.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/device/device.h"

struct OSWindow;

struct GraphicsStartOptions {
    int width = 640;
    int height = 480;
    uint32_t info_flags = 0;  // header information flags (fullscreen, vsync, ...)
    bool headless = false;
    bool resizable = false;
    bool show_cursor = true;
    bool manual_clears = false;  // -intel: clears are drawn, with the batch workaround
    bool vanilla = false;        // -vanillaGFX: no renderer-specific workarounds
    bool alternate_sync = false;  // -manualvsync: presents paced to the display's refresh
    std::string caption;
};

// Headless runs draw on the recording fake instead of the offscreen driver:
// a choice of the process (tests of game logic, which need no pixels and
// run ten times faster without a software rasteriser), kept across resets.
void Graphics_SetHeadlessRecording(bool on);  // [for tests]

// A headless run starts on the recording fake (gfx/fake/deferred_device.h)
// and makes its offscreen window and GL device when the game first needs
// pixels. That start has a deadline: a driver that has not answered by then
// ends the process with "Could not start the graphics: ..." and status 1.
#if RUNNER_SANITIZED || RUNNER_THREAD_SANITIZED
constexpr int64_t kGraphicsStartDeadlineMs = 20000;
#else
constexpr int64_t kGraphicsStartDeadlineMs = 8000;
#endif
void Graphics_SetStartDeadline(int64_t ms);  // [for tests] 0: the default
using GraphicsDeviceMaker = GfxDevice* (*)(OSWindow* window, const DevicePresentParams& params, std::string* error);
void Graphics_SetDeviceMaker(GraphicsDeviceMaker maker);  // [for tests] null: the GL device
// Starts the real device of a headless run that waits for it; true when a
// real device draws. Nothing for any other run.
bool Graphics_StartDeferred();
// True while a headless run's device is still the recording fake.
bool Graphics_IsDeferred();

// False with the message in *error.
bool Graphics_Start(const GraphicsStartOptions& options, std::string* error);
// True when the device draws through OpenGL (false: the recording fake); a
// headless run's device starts first, as for a game that reads pixels.
bool Graphics_IsRendering();  // [for tests]
// One frame that only clears the back buffer to a script colour, then presents.
bool Graphics_ShowClearFrame(uint32_t colour);  // [for tests]
// Pumps window events; false once the window was asked to close.
bool Graphics_PumpEvents();
void Graphics_Stop();

// Releases every device object, then the device.
void GR_Shutdown();
// Resets the whole graphics layer: device, render state, batch, transforms,
// frame state, vertex formats and window mapping.
void Graphics_ResetAll();
