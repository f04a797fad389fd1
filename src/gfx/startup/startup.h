// Graphics start-up as the runner calls it: open the game window at a size,
// create the device on it, run frames, close. Without a display the start
// fails with a clear message, unless headless: then the window lives on the
// offscreen video driver, or, failing that, the recording fake stands in.
#pragma once

#include <cstdint>
#include <string>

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

// False with the message in *error.
bool Graphics_Start(const GraphicsStartOptions& options, std::string* error);
// True when the device draws through OpenGL (false: the recording fake).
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
