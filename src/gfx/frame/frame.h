// Graphics start-up and the frame: opening and closing the scene of every
// frame, presenting, the drawing area's size, the viewport, the projection of
// a view area, the visible rectangle and bounds, the clear, and pixel reads.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/device/device.h"

class TBitmap;
struct OSWindow;

struct ProjectionRange {
    float near_z = 1.0f;
    float far_z = 32000.0f;
    bool orthographic = true;
};

struct VisibleRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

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
void GR_Viewport_Set(int x, int y, int width, int height);
const DeviceViewport& GR_Viewport_Get();
void GR_View_SetProjection(float x, float y, float width, float height, float angle);
// The view area of the last GR_View_SetProjection.
void GR_View_GetArea(float* x, float* y, float* width, float* height, float* angle);
void GR_SetVisibleRect(float x, float y, float width, float height, float angle);
// The visible rectangle given by its edges, as they are.
void GR_SetVisibleRectEdges(const VisibleRect& rect);
const VisibleRect& GR_GetVisibleRect();
void GR_Transform_MarkDirty();
void GR_UpdateVisibleBounds();
const VisibleRect& GR_GetVisibleBounds();
ProjectionRange& GR_Projection_Range();

// colour: red in the low byte, alpha in the top byte. flags: CLEAR_TARGET,
// CLEAR_ZBUFFER, CLEAR_STENCIL. Only inside an open scene.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t flags);
// One pixel of the current target (script colour order, alpha on top); 0 when unreadable.
uint32_t GR_Draw_GetPixel(int x, int y);
// The pixels of a rectangle of the current target, clipped to bound size and
// the target; width and height are written back. Null when nothing is left.
// The block comes from the memory manager (MM_FREE).
uint32_t* GR_Screen_ReadRect(int bound_width, int bound_height, int x, int y, int* width, int* height);
// A rectangle of the current target as a new 32-bit bitmap, clipped to the
// visible rectangle's size and the target; null when nothing is left or the
// size is too large to hold.
TBitmap* GR_Screen_GrabPixels(int x, int y, int width, int height);

// The 1 x 1 opaque white texture primitives draw with (null before start-up).
DeviceTexture* GR_WhiteTexture();
int64_t GR_FramePresentTime();

// Frame state back to start-up values (tests; does not touch the device).
void Frame_Reset();
