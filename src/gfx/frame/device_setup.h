// Making the device and keeping it usable: creation on its back end (OpenGL
// on a window, the recording fake without one), the reset after a lost
// device or for a new back-buffer size, leaving fullscreen, and sending the
// render state to the device again.
#pragma once

#include <cstdint>
#include <string>

struct OSWindow;

// Creates the device on the window (OpenGL) or without one (recording fake).
// False with the reason in *error when it cannot.
bool GR_D3D_CreateDevice(OSWindow* window, int width, int height, uint32_t flags, std::string* error);
bool GR_D3D_Reset();
bool GR_Display_Reset();
void GR_RestoreDeviceState();
void GR_D3D_LeaveFullscreen();
