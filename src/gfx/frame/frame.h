// Graphics start-up and the frame: opening and closing the scene of every
// frame, presenting, the drawing area's size, the clear, and pixel reads.
// The view (viewport, projection, visible rectangle) comes with it.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/device/device.h"
#include "gfx/pipeline/view.h"

class CBitmap32;
struct OSWindow;

// Start-up: device, render state, viewport and projection for the back
// buffer, the white texture. False with the reason in *error.
bool GR_D3D_Init(OSWindow* window, int width, int height, uint32_t flags, std::string* error);
bool Start_Frame();
bool End_Frame(bool present);
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
bool GR_D3D_Present();
// The frame rate that alternate sync paces presents to (the frame loop's target).
void GR_D3D_SetPacingRate(double frames_per_second);
// The alternate-sync pacing before a present.
void GR_D3D_WaitForVBlank();

void GR_Display_SetSize(int width, int height);
void GR_Display_GetSize(int* width, int* height);

// colour: red in the low byte, alpha in the top byte. flags: CLEAR_TARGET,
// CLEAR_ZBUFFER, CLEAR_STENCIL. Only inside an open scene.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t flags);
// One pixel of the current target (script colour order, alpha on top); 0 when unreadable.
uint32_t GR_Draw_GetPixel(int x, int y);
// The pixels of a rectangle of the current target, clipped to bound size and
// the target; width and height are written back. Null when nothing is left.
// The block comes from the memory manager (MM_FREE).
uint32_t* GR_Screen_ReadRect(int bound_width, int bound_height, int x, int y, int* width, int* height);
// A rectangle of the current target as a new image, clipped to the
// visible rectangle's size and the target; null when nothing is left or the
// size is too large to hold.
CBitmap32* GR_Screen_GrabPixels(int x, int y, int width, int height);

// The 1 x 1 opaque white texture primitives draw with (null before start-up).
DeviceTexture* GR_WhiteTexture();
int64_t GR_FramePresentTime();
// Whether the presents keep the frames' pace: alternate sync is on and they
// were not seen returning without a wait (timed over the first frames and
// watched after; switching alternate sync on again watches them anew).
bool GR_PresentsPace();

// Frame state back to start-up values (tests; does not touch the device).
void Frame_Reset();
