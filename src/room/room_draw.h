// The room draw pipeline of first-generation rooms: DrawRoom draws one frame
// of the current room (pre-draw events, each visible view or the whole room,
// post-draw events, the application surface copied to the window, the GUI
// events and the cursor sprite); DrawTheRoom draws the room for one view
// (clear, draw begin, background slots, instances and tiles merged by depth,
// foreground slots, draw end; a room with layers draws its layers instead).
// The application surface state lives here.
#pragma once

#include <cstdint>

class CRoom;
struct CInstance;

struct ApplicationSurfaceState {
    bool enabled = true;
    bool draw_automatically = true;   // application_surface_draw_enable
    bool in_use = false;              // this frame (and, between frames, the last one)
    int32_t id = -1;
    int32_t width = 0, height = 0;    // current size
    int32_t requested_width = 0, requested_height = 0;  // 0: the back-buffer size
    bool resize_pending = false;
};

struct RoomDrawState {
    int32_t view_current = 0;
    float port_scale_x = 1.0f, port_scale_y = 1.0f;
    CInstance* draw_instance = nullptr;  // whose draw event or default drawing runs
    bool drawing_gui = false;
    int32_t gui_width = -1, gui_height = -1;  // -1: the back-buffer size
    bool keep_aspect = false;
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
// aspect ratio when asked (letterbox or pillarbox, centred).
void Room_DrawApplicationSurface(int32_t surface, float x, float y, float w, float h, bool keep_aspect);
// The rectangle the surface takes inside (x, y, w, h) for an aspect-keeping copy.
void Room_FitSurface(float surface_w, float surface_h, float w, float h, float* offset_x, float* offset_y,
                     float* drawn_w, float* drawn_h);

// Viewport and projection of the GUI events over the whole back buffer (a
// surface target reset inside a GUI event returns here).
void Room_SetGUIProjection();

// Installs DrawRoom as the frame loop's draw stage.
void RoomDraw_InstallHooks();
