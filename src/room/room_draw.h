// The room draw pipeline of first-generation rooms: DrawRoom draws one frame
// of the current room (pre-draw events, each visible view or the whole room,
// post-draw events, the application surface copied to the window, the GUI
// events and the cursor sprite); DrawTheRoom draws the room for one view
// (clear, draw begin, background slots, instances and tiles merged by depth,
// foreground slots, draw end; a room with layers draws its layers instead).
// The GUI settings and the application-surface switches are read from the
// one copy in draw/gui_space.h; the pipeline keeps the surface itself here.
#pragma once

#include <cstdint>

#include "gfx/frame/frame.h"
#include "gfx/pipeline/matrix.h"

class CRoom;
struct CInstance;

// The pipeline's own record of the application surface (the switches and
// its current size are AppSurface_Settings()).
struct ApplicationSurfaceState {
    bool in_use = false;              // this frame (and, between frames, the last one)
    int32_t id = -1;
    int32_t requested_width = 0, requested_height = 0;  // 0: the back-buffer size
    bool resize_pending = false;
};

struct RoomDrawState {
    int32_t view_current = 0;
    float port_scale_x = 1.0f, port_scale_y = 1.0f;
    CInstance* draw_instance = nullptr;  // whose draw event or default drawing runs
    ApplicationSurfaceState app;
};

RoomDrawState& RoomDraw_State();
// Everything back to start-up values (the application surface record is
// forgotten, not freed: surfaces have their own reset).
void RoomDraw_Reset();

// Draws the frame of the current room (Run_State().room); nothing without one.
void DrawRoom();
// Draws `room` for the view the caller set up (visible rectangle and projection).
void DrawTheRoom(CRoom* room);
// The instance draw rule: its draw event, else its sprite at its place.
void Room_DrawInstance(CInstance* instance);
// A draw event over the live, visible instances from the greatest depth.
void Room_PerformDrawEvent(CRoom* room, int32_t type, int32_t number);
// Copies the application surface to the window rectangle, keeping its
// aspect ratio when asked (letterbox or pillarbox, centred). With
// `reset_states` the copy takes the surface's pixels as they are (no
// blending, culling, depth, lighting, fog, alpha or stencil test) and the
// GPU state record is sent to the device again afterwards.
void Room_DrawApplicationSurface(int32_t surface, float x, float y, float w, float h, bool keep_aspect,
                                 bool reset_states);
// The rectangle the surface takes inside (x, y, w, h) for an aspect-keeping copy.
void Room_FitSurface(float surface_w, float surface_h, float w, float h, float* offset_x, float* offset_y,
                     float* drawn_w, float* drawn_h);

// The GUI space for a bw x bh back buffer: scales and offsets, the view
// matrix from GUI space to the centred window, its inverse (window pixels to
// GUI space) and the part of GUI space the window shows.
struct GuiTransform {
    float x_scale = 1.0f, y_scale = 1.0f;
    float x_offset = 0.0f, y_offset = 0.0f;
    Matrix view;
    Matrix window_to_gui;
    VisibleRect visible;
};
GuiTransform Room_ComputeGUITransform(int bw, int bh);
// The GUI matrices for the current back buffer: the view matrix, the
// window-to-GUI transform (input/gui_transform.h) and the visible rectangle.
void Room_UpdateGUIMatrices();
// Viewport and projection over the whole back buffer, then the GUI matrices:
// what the GUI events draw with (also after a surface target is reset).
void Room_SetGUIProjection();

// Points the default camera at a rectangle, applies it and makes it the
// active camera (second-generation data); nothing without a default camera.
void Room_SetDefaultView(float x, float y, float w, float h, float angle);

// Installs DrawRoom as the frame loop's draw stage and the GUI matrix update.
void RoomDraw_InstallHooks();
