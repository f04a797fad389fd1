// The OpenGL 3.3 core device (through libepoxy) on the window's GL context.
// Every render target, the back buffer included, is an offscreen framebuffer
// with row 0 at the top; Present blits the back buffer flipped into the
// window. The fixed-function pipeline the engine expects (vertex colour times
// texture, alpha test, fog) runs in the device's own shader programs. A shadow
// of the GL state makes re-applying unchanged state free.
#pragma once

#include <string>

#include "gfx/device/device.h"

struct OSWindow;

// Null with the reason in *error when the context lacks OpenGL 3.3.
GfxDevice* GLDevice_Create(OSWindow* window, const DevicePresentParams& params, std::string* error);
// Opens the GL dispatch library the device calls through (once for the
// process; GLDevice_Create does too); false with the reason in *error.
bool GLDevice_LoadLibrary(std::string* error);
