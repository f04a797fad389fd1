// The script's view of the game window and the bridge between window pixels
// and room coordinates: fullscreen, position, size, caption, cursor and colour
// requests; the application-surface rectangle inside the window; the view-port
// table that each room draw fills; and the mouse mapping through it.
#pragma once

#include <cstdint>

#include "gfx/pipeline/matrix.h"

constexpr int kViewPortEntries = 32;

struct ViewPortEntry {
    uint8_t registered = 0;
    float view_x = 0, view_y = 0, view_w = 0, view_h = 0;
    float port_x = 0, port_y = 0, port_w = 0, port_h = 0;
    float angle = 0;
    int surface = -1;
    int camera = -1;
};

// What the mapping needs from the rooms, cameras and input layers above.
struct WindowMapServices {
    // The current room's size and whether its view (0..7) is visible; false without a room.
    bool (*current_room)(int* width, int* height) = nullptr;
    bool (*room_view_visible)(int view) = nullptr;
    // A camera's view-projection matrix or its inverse; false when the camera does not exist.
    bool (*camera_matrix)(int camera, bool inverse, Matrix* out) = nullptr;
    // Window position of mouse device 0..9.
    void (*mouse_position)(int device, int* x, int* y) = nullptr;
};
void WindowMap_SetServices(const WindowMapServices& services);
const WindowMapServices& WindowMap_GetServices();  // [for tests]

// Window state
void GR_Window_SetFullscreen(bool on);
bool GR_Window_GetFullscreen();
void GR_Window_SetPosition(int x, int y);
int GR_Window_GetX();
int GR_Window_GetY();
int GR_Window_GetWidth();
int GR_Window_GetHeight();
// The largest side of the window and its back buffer: the largest texture
// side (the back buffer is one), within X's 16-bit sizes. A larger request
// is held to it.
int GR_Window_LargestSide();
void GR_Window_SetSize(int width, int height);
void GR_Window_ApplyPendingSize();
// The frame loop's pending-reset countdown, once per frame: above 1 the
// pending window size is applied and the count drops; at 1 the device resets.
void GR_Window_PendingResetStep();
void GR_Window_SetRectangle(int x, int y, int width, int height);
void GR_Window_SetMinWidth(int value);
void GR_Window_SetMaxWidth(int value);
void GR_Window_SetMinHeight(int value);
void GR_Window_SetMaxHeight(int value);
int GR_Window_GetWindowedWidth();
int GR_Window_GetWindowedHeight();
void GR_Window_SetColour(uint32_t colour);
uint32_t GR_Window_GetColour();
void GR_Window_SetCaption(const char* text);
const char* GR_Window_GetCaption();
void GR_Window_SetShowCursor(bool show);
void GR_Window_SetCursor(int value);
int GR_Window_GetCursor();
void GR_Window_MouseSet(int x, int y);
// Window events: a new client size becomes the pending size request (-1 x -1
// when either side is 0) with the reset countdown at 10, except in
// fullscreen; the focus decides whether the runner may move the cursor.
void GR_Window_OnResized(int client_width, int client_height);
void GR_Window_OnFocus(bool focused);
// Alt+Enter switches between fullscreen and the window when the options
// allow it (on by default).
void GR_Window_SetAltEnterAllowed(bool allowed);
bool GR_Window_GetAltEnterAllowed();  // [for tests]
void GR_Window_OnAltEnter();

// Application surface (its size, and whether it is drawn to the window).
void GR_AppSurface_SetSize(int width, int height);
void GR_AppSurface_SetDrawn(bool drawn);
void GR_AppSurface_GetPosition(int* x, int* y, int* right, int* bottom);
void GR_ViewPort_SetScale(float x, float y);

void GR_Window_InitViewPorts();
void GR_ViewPort_Set(int view, float port_x, float port_y, float port_w, float port_h, float view_x, float view_y,
                     float view_w, float view_h, float angle, int surface, int camera);
void GR_ViewPort_Clear(int view);
const ViewPortEntry* GR_ViewPort_Get(int view);  // [for tests]

void GR_View_WindowToRoom(int view, int x, int y, int* room_x, int* room_y);
void GR_View_RoomToWindow(int view, float x, float y, int* px, int* py);
int GR_View_FindAtPoint(int x, int y);
void GR_Window_PointToRoom(int x, int y, int* room_x, int* room_y);
int GR_Window_MouseGetX();
int GR_Window_MouseGetY();
int GR_Window_ViewMouseGetX(int view);
int GR_Window_ViewMouseGetY(int view);
void GR_Window_ViewsMouseGet(int device, int* x, int* y);
int GR_Window_ViewsMouseGetX(int device);
int GR_Window_ViewsMouseGetY(int device);

void WindowMap_Reset();
// A headless run's window before it is made: the position and client size
// it will have, which the window's queries answer until then (it has the
// focus, as a made one does).
void WindowMap_SetPlanned(int x, int y, int width, int height);
bool WindowMap_HasPlanned();
