// Views of a first-generation room: following an instance (border, speed,
// clamp to the room), the registration of each view's port for mapping
// mouse positions, and the view-port scale from room ports to the drawing
// target. Room_SetScreenSizeFromViews sizes the back buffer after the views.
#pragma once

#include <cstdint>

struct RunRoom;

// One axis of following: the new view position for a view at `view` of
// size `size` following a target at floor(target), in a room of `room_size`.
float View_FollowAxis(float view, float size, float target, float border, float speed, float room_size);

// Follows instances with the visible views, registers the ports and computes
// the view-port scale for an application surface of surface_w x surface_h.
void Room_UpdateViews(RunRoom* room, int surface_w, int surface_h);

// The back-buffer size the room asks for: the ports' far edges (at least 8 x
// 8) with views, else the room size; limited to screen_w x screen_h.
void Room_ScreenSizeFromViews(const RunRoom* room, int screen_w, int screen_h, int* width, int* height);
// At room start and after a game load: the back buffer takes that size for
// the screen, unless it is already the window's windowed client size.
void Room_SetScreenSizeFromViews(const RunRoom* room);
