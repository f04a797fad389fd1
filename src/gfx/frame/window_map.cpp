/*
 * Carries out window requests and turns window pixels into room coordinates and back. A size or
 * fullscreen change does not act at once: it sets a pending size or a countdown in the shared
 * graphics device, and the per-frame step works that down to a device reset. The mapping takes a
 * window point, removes the letterbox, scales it to application-surface pixels, then goes through
 * a registered view port by camera matrix or by plain scaling and rotation. Room, camera and mouse
 * data come through the services, so these must be set before mouse queries can answer anything
 * but zeros.
 */
#include "gfx/frame/window_map.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "core/system/console.h"
#include "gfx/frame/device_setup.h"
#include "gfx/frame/display.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/texture.h"
#include "os/desktop/window.h"

namespace {

// X keeps a window's sizes in 16 bits and its coordinates signed: past this
// a request ends the process with BadValue.
constexpr int kXLargestSide = 32767;

// What the module remembers between calls, apart from the sizes and countdown kept in the graphics
// device. An application size of 0 stands for the back buffer's size, and a limit of -1 is one the
// script has not set.
struct WindowMapState {
    WindowMapServices services;
    int min_width = -1, max_width = -1, min_height = -1, max_height = -1;
    uint32_t colour = 0xFF000000u;  // device ARGB
    std::string caption;
    int cursor = 0;
    bool show_cursor = true;
    int app_width = 0, app_height = 0;
    bool app_drawn = true;
    bool alt_enter = true;  // the options let Alt+Enter switch fullscreen
    // A headless run's window before it is made (width 0: none).
    int planned_x = 0, planned_y = 0, planned_width = 0, planned_height = 0;
    float scale_x = 1.0f, scale_y = 1.0f;
    ViewPortEntry ports[kViewPortEntries];
};

WindowMapState g_map;

// A double held to int before the cast, which is undefined outside it (and
// for NaN, taken as 0): positions come from recordings and game matrices.
int to_int_held(double v)
{
    if (std::isnan(v)) return 0;
    return v <= double(INT_MIN) ? INT_MIN : v >= double(INT_MAX) ? INT_MAX : int(v);
}

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int round_nearest(double v) { return to_int_held(std::nearbyint(v)); }

// Limits from above only, so an unset limit of -1 passes through unchanged.
int held(int side) { return std::min(side, GR_Window_LargestSide()); }

// Tries the sources in order and moves on while either side is still not positive: the device's
// recorded client size, the real window, the planned window, then the back buffer. The mapping
// divides by this size, so a 0 from a window not yet measured must not get through while a later
// source knows better.
void client_size(int* w, int* h)
{
    const GraphicsDevice& gd = GR_Graphics();
    *w = gd.client_width;
    *h = gd.client_height;
    if ((*w <= 0 || *h <= 0) && gd.window) OS_WindowGetClientSize(gd.window, w, h);
    if ((*w <= 0 || *h <= 0) && g_map.planned_width > 0 && !gd.window) {
        *w = g_map.planned_width;
        *h = g_map.planned_height;
    }
    if (*w <= 0 || *h <= 0) {
        *w = gd.backbuffer_width;
        *h = gd.backbuffer_height;
    }
}

// Each side falls back to the back buffer by itself when it has not been set.
void app_size(int* w, int* h)
{
    *w = g_map.app_width > 0 ? g_map.app_width : GR_Graphics().backbuffer_width;
    *h = g_map.app_height > 0 ? g_map.app_height : GR_Graphics().backbuffer_height;
}

// The zeros come first because without a mouse service nothing else writes the outputs.
void mouse_of(int device, int* x, int* y)
{
    *x = *y = 0;
    if (g_map.services.mouse_position) g_map.services.mouse_position(device, x, y);
}

// Window position scaled into application-surface pixels, with or without
// removing the letterbox offset.
void scaled(int x, int y, bool remove_offset, double* sx, double* sy)
{
    int ox, oy, right, bottom, ww, wh, aw, ah;
    GR_AppSurface_GetPosition(&ox, &oy, &right, &bottom);
    client_size(&ww, &wh);
    app_size(&aw, &ah);
    // The bars are equal on both sides, so twice the offset comes off the window's width. With a
    // window 1000 wide, an offset of 100, a surface 400 wide and scale 1, the factor is 400 / 800
    // = 0.5; x = 300 gives 100 with the offset removed and 150 with it kept.
    const double fx = (double)aw / (double)(ww - 2 * ox) / g_map.scale_x;
    const double fy = (double)ah / (double)(wh - 2 * oy) / g_map.scale_y;
    *sx = std::trunc(fx * (remove_offset ? x - ox : x));
    *sy = std::trunc(fy * (remove_offset ? y - oy : y));
}

// Whether the mouse mapping may consider a view: it must be registered, have surface -1 and be
// visible in the room. Only 0 to 7 can pass, the range the visibility service takes, and the test
// on the number comes first so that the service is not asked about others.
bool is_candidate(int view)
{
    const ViewPortEntry& e = g_map.ports[view];
    return view < 8 && e.registered && e.surface == -1 && g_map.services.room_view_visible &&
           g_map.services.room_view_visible(view);
}

// A service that is not set counts as no room; the outputs are then not written.
bool current_room(int* w, int* h)
{
    return g_map.services.current_room && g_map.services.current_room(w, h);
}

}  // namespace

void WindowMap_SetServices(const WindowMapServices& services) { g_map.services = services; }
const WindowMapServices& WindowMap_GetServices() { return g_map.services; }

void GR_Window_SetFullscreen(bool on)
{
    GraphicsDevice& gd = GR_Graphics();
    // A repeated request must stop here: going on would overwrite the saved windowed size with the
    // fullscreen one and reset the device for nothing.
    if (on == gd.fullscreen) return;
    if (on) {
        gd.saved_windowed_width = gd.backbuffer_width;
        gd.saved_windowed_height = gd.backbuffer_height;
    }
    gd.fullscreen = on;
    // At 1 the next countdown step resets the device straight away, with no frames of waiting.
    gd.pending_reset = 1;
}

bool GR_Window_GetFullscreen() { return GR_Graphics().fullscreen; }

void GR_Window_SetPosition(int x, int y)
{
    // The window layer places the client area itself.
    if (OSWindow* w = GR_Graphics().window) OS_WindowSetPosition(w, x, y);
}

void WindowMap_SetPlanned(int x, int y, int width, int height)
{
    g_map.planned_x = x;
    g_map.planned_y = y;
    g_map.planned_width = width;
    g_map.planned_height = height;
}

// The plan counts only until a real window exists, so it need not be cleared when one is made.
bool WindowMap_HasPlanned() { return g_map.planned_width > 0 && !GR_Graphics().window; }

int GR_Window_GetX()
{
    // The planned position is just the starting value; a real window writes over it.
    int x = WindowMap_HasPlanned() ? g_map.planned_x : 0;
    if (OSWindow* w = GR_Graphics().window) OS_WindowGetPosition(w, &x, nullptr);
    return x;
}

int GR_Window_GetY()
{
    int y = WindowMap_HasPlanned() ? g_map.planned_y : 0;
    if (OSWindow* w = GR_Graphics().window) OS_WindowGetPosition(w, nullptr, &y);
    return y;
}

int GR_Window_GetWidth()
{
    OSWindow* w = GR_Graphics().window;
    if (WindowMap_HasPlanned()) return g_map.planned_width;
    if (!w) {
        ErrorConsole->Output("GetClientRect failed (%d)\n", 1400);
        return 0;
    }
    int width = 0;
    OS_WindowGetClientSize(w, &width, nullptr);
    return width;
}

int GR_Window_GetHeight()
{
    OSWindow* w = GR_Graphics().window;
    if (WindowMap_HasPlanned()) return g_map.planned_height;
    if (!w) return 0;
    int height = 0;
    OS_WindowGetClientSize(w, nullptr, &height);
    return height;
}

int GR_Window_LargestSide() { return std::min(GR_GetMaxTextureSize(), kXLargestSide); }

void GR_Window_SetSize(int width, int height)
{
    if (width < 1 || height < 1) return;
    width = held(width);
    height = held(height);
    GraphicsDevice& gd = GR_Graphics();
    // Stored before the checks below, so the latest request is remembered even when it starts no
    // countdown, as in fullscreen.
    gd.pending_width = width;
    gd.pending_height = height;
    int cw = gd.client_width, ch = gd.client_height;
    if (gd.window) OS_WindowGetClientSize(gd.window, &cw, &ch);
    if ((width == cw && height == ch) || gd.fullscreen) return;
    // Starts or restarts the countdown at 10, but leaves a reset due at the next step (1) and a
    // count above 10 as they are.
    if (gd.pending_reset != 1 && gd.pending_reset <= 10) gd.pending_reset = 10;
}

void GR_Window_ApplyPendingSize()
{
    GraphicsDevice& gd = GR_Graphics();
    // A pending side below 1 means there is no size to apply; GR_Window_OnResized stores -1 for an
    // empty client area.
    if (gd.fullscreen || gd.pending_width < 1 || gd.pending_height < 1) return;
    if (gd.window) OS_WindowSetClientSize(gd.window, gd.pending_width, gd.pending_height);
    GR_Display_SetSize(gd.pending_width, gd.pending_height);
}

// From 10, nine steps apply the pending size and bring the count to 1, and the tenth resets the
// device.
void GR_Window_PendingResetStep()
{
    GraphicsDevice& gd = GR_Graphics();
    if (gd.pending_reset > 1) {
        GR_Window_ApplyPendingSize();
        --gd.pending_reset;
    } else if (gd.pending_reset == 1) {
        // Cleared before the reset, so that a new request raised during it is not wiped out
        // afterwards.
        gd.pending_reset = 0;
        GR_Display_Reset();
    }
}

void GR_Window_SetRectangle(int x, int y, int width, int height)
{
    GR_Window_SetPosition(x, y);
    GR_Window_SetSize(width, height);
    GR_Graphics().explicit_position = true;
}

void GR_Window_SetMinWidth(int value)
{
    g_map.min_width = value;
    // The window takes both sides at once, so the other side's stored value goes along with the
    // new one.
    if (OSWindow* w = GR_Graphics().window) OS_WindowSetMinimumSize(w, held(g_map.min_width), held(g_map.min_height));
}
void GR_Window_SetMaxWidth(int value)
{
    g_map.max_width = value;
    if (OSWindow* w = GR_Graphics().window) OS_WindowSetMaximumSize(w, held(g_map.max_width), held(g_map.max_height));
}
void GR_Window_SetMinHeight(int value)
{
    g_map.min_height = value;
    if (OSWindow* w = GR_Graphics().window) OS_WindowSetMinimumSize(w, held(g_map.min_width), held(g_map.min_height));
}
void GR_Window_SetMaxHeight(int value)
{
    g_map.max_height = value;
    if (OSWindow* w = GR_Graphics().window) OS_WindowSetMaximumSize(w, held(g_map.max_width), held(g_map.max_height));
}

int GR_Window_GetWindowedWidth() { return GR_Graphics().windowed_width; }
int GR_Window_GetWindowedHeight() { return GR_Graphics().windowed_height; }

// The given alpha is dropped and replaced by opaque: 0x12345678 is kept as 0xFF345678, and
// GR_Window_GetColour returns 0x345678.
void GR_Window_SetColour(uint32_t colour) { g_map.colour = (colour & 0x00FFFFFFu) | 0xFF000000u; }
uint32_t GR_Window_GetColour() { return g_map.colour & 0x00FFFFFFu; }

void GR_Window_SetCaption(const char* text)
{
    g_map.caption = text ? text : "";
    if (OSWindow* w = GR_Graphics().window) OS_WindowSetTitle(w, g_map.caption.c_str());
}

// Points into the stored string, so it holds only until the next caption change or
// WindowMap_Reset.
const char* GR_Window_GetCaption() { return g_map.caption.c_str(); }
void GR_Window_SetShowCursor(bool show) { g_map.show_cursor = show; }

void GR_Window_SetCursor(int value)
{
    // Kept before the range check, so GR_Window_GetCursor returns whatever was set, even a value
    // that has no shape in the table.
    g_map.cursor = value;
    if (value < -22 || value > 0) return;
    // Indexed by the negated cursor value: -4 picks entry 4, shape 3. The check above keeps the
    // index within the 23 entries.
    static const int kShapes[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, 13, 10, 14};
    if (g_map.show_cursor)
        if (OSWindow* w = GR_Graphics().window) OS_WindowSetCursorShape(w, kShapes[-value]);
}

int GR_Window_GetCursor() { return g_map.cursor; }

void GR_Window_MouseSet(int x, int y)
{
    // The sum is made in 64 bits and then clamped, since window position plus offset can pass the
    // range of int.
    auto saturated = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    Display_MouseSet(saturated(int64_t{GR_Window_GetX()} + x), saturated(int64_t{GR_Window_GetY()} + y));
}

void GR_Window_OnResized(int client_width, int client_height)
{
    GraphicsDevice& gd = GR_Graphics();
    // Our own resize at a device reset reports the size it just made; during
    // a countdown the device's size is a user's going back, and is heard.
    const bool counting = gd.pending_reset > 1;
    if (gd.fullscreen || (!counting && client_width == gd.backbuffer_width && client_height == gd.backbuffer_height))
        return;
    // The countdown's own resize to the size it brings in reports that size
    // a frame later: the countdown runs on rather than starting again.
    if (counting && client_width == gd.pending_width && client_height == gd.pending_height) return;
    const bool empty = client_width <= 0 || client_height <= 0;
    // An empty client area still starts the countdown, but with -1 nothing is applied on the way
    // to the reset.
    gd.pending_width = empty ? -1 : held(client_width);
    gd.pending_height = empty ? -1 : held(client_height);
    // Each further new size starts the count again, so dragging an edge leads to one reset after
    // the size settles, not one for every event.
    gd.pending_reset = 10;
}

void GR_Window_OnFocus(bool focused) { Display_SetCursorMoveAllowed(focused); }

void GR_Window_SetAltEnterAllowed(bool allowed) { g_map.alt_enter = allowed; }
bool GR_Window_GetAltEnterAllowed() { return g_map.alt_enter; }

void GR_Window_OnAltEnter()
{
    if (g_map.alt_enter) GR_Window_SetFullscreen(!GR_Window_GetFullscreen());
}

void GR_AppSurface_SetSize(int width, int height)
{
    g_map.app_width = width;
    g_map.app_height = height;
}

void GR_AppSurface_SetDrawn(bool drawn) { g_map.app_drawn = drawn; }

// Finds the rectangle, in back buffer pixels, that the application surface covers. It is the whole
// back buffer unless the aspect is kept, the surface is drawn and its size is positive. Outputs
// may be null.
void GR_AppSurface_GetPosition(int* x, int* y, int* right, int* bottom)
{
    const GraphicsDevice& gd = GR_Graphics();
    const int bw = gd.backbuffer_width, bh = gd.backbuffer_height;
    int px = 0, py = 0, pr = bw, pb = bh;
    int aw, ah;
    app_size(&aw, &ah);
    if (gd.keep_aspect && g_map.app_drawn && aw > 0 && ah > 0) {
        const double r = (double)aw / (double)ah;
        // A back buffer too tall for the surface's ratio gets bars above and below, otherwise left
        // and right. A 400 x 200 surface in 1000 x 1000 has ratio 2; 1000 > 500, so the height is
        // 500 and the rectangle runs from y = 250 to 750.
        if (bh > bw / r) {
            const double height = (double)ah / (double)aw * bw;
            py = (int)((bh - height) / 2.0);
            pb = (int)(py + height);
        } else {
            const double width = bh * r;
            px = (int)((bw - width) / 2.0);
            pr = (int)(px + width);
        }
    }
    if (x) *x = px;
    if (y) *y = py;
    if (right) *right = pr;
    if (bottom) *bottom = pb;
}

void GR_ViewPort_SetScale(float x, float y)
{
    g_map.scale_x = x;
    g_map.scale_y = y;
}

void GR_Window_InitViewPorts()
{
    g_map.app_drawn = true;
    // Only the flag is cleared. The old numbers stay in the entry, so a reader of GR_ViewPort_Get
    // must check registered first.
    for (ViewPortEntry& e : g_map.ports) e.registered = 0;
}

void GR_ViewPort_Set(int view, float port_x, float port_y, float port_w, float port_h, float view_x, float view_y,
                     float view_w, float view_h, float angle, int surface, int camera)
{
    if (view < 0 || view >= kViewPortEntries) return;
    // The entry holds the view rectangle before the port, the reverse of the parameters. The order
    // here must follow the fields of ViewPortEntry, as swapped floats would compile without a
    // word.
    g_map.ports[view] = {1, view_x, view_y, view_w, view_h, port_x, port_y, port_w, port_h, angle, surface, camera};
}

void GR_ViewPort_Clear(int view)
{
    if (view >= 0 && view < kViewPortEntries) g_map.ports[view].registered = 0;
}

const ViewPortEntry* GR_ViewPort_Get(int view)
{
    return view >= 0 && view < kViewPortEntries ? &g_map.ports[view] : nullptr;
}

void GR_View_WindowToRoom(int view, int x, int y, int* room_x, int* room_y)
{
    // A view that cannot be mapped leaves the outputs untouched, so callers must give them a value
    // beforehand.
    if (view < 0 || view >= kViewPortEntries) return;
    const ViewPortEntry& e = g_map.ports[view];
    if (!e.registered || e.port_w == 0 || e.port_h == 0) return;
    double sx, sy;
    scaled(x, y, true, &sx, &sy);
    const double X = sx - std::trunc(e.port_x), Y = sy - std::trunc(e.port_y);
    if (GR_Graphics().second_generation) {
        Matrix m;
        if (g_map.services.camera_matrix && g_map.services.camera_matrix(e.camera, true, &m)) {
            // Turns the position in the port into the -1 to 1 range and puts it through the
            // camera's inverse matrix at depth 0. In a port 400 wide, X = 100 gives -0.5; with
            // m[0] = 200, m[12] = 500 and no other x terms, the room x is 400. Without a matrix
            // the position in the port is the answer.
            const double nx = X / e.port_w * 2.0 - 1.0, ny = Y / e.port_h * 2.0 - 1.0;
            *room_x = to_int_held(std::trunc(m.m[0] * nx + m.m[4] * ny + m.m[12]));
            *room_y = to_int_held(std::trunc(m.m[1] * nx + m.m[5] * ny + m.m[13]));
        } else {
            *room_x = to_int_held(X);
            *room_y = to_int_held(Y);
        }
        return;
    }
    // Port pixels to room units: with a view 200 wide in a port 400 wide, X = 100 is 50 units into
    // the view.
    const double dx = X * e.view_w / e.port_w, dy = Y * e.view_h / e.port_h;
    if (std::fabs(e.angle) < 0.001) {
        *room_x = round_nearest(e.view_x + dx);
        *room_y = round_nearest(e.view_y + dy);
        return;
    }
    // Rotates about the view's centre, with the angle's sign opposite to GR_View_RoomToWindow,
    // which goes the other way. In a 200 x 100 view at 0, 0 with angle 90, the offset (200, 50) is
    // (100, 0) from the centre and lands at (100, 150).
    const double a = -(double)e.angle * 3.14159265358979323846 / 180.0;
    const double ex = dx - e.view_w / 2.0, ey = dy - e.view_h / 2.0;
    *room_x = round_nearest(std::cos(a) * ex + std::sin(a) * ey + e.view_x + e.view_w / 2.0);
    *room_y = round_nearest(-std::sin(a) * ex + std::cos(a) * ey + e.view_y + e.view_h / 2.0);
}

void GR_View_RoomToWindow(int view, float x, float y, int* px, int* py)
{
    const ViewPortEntry* e = view >= 0 && view < kViewPortEntries ? &g_map.ports[view] : nullptr;
    // Without a usable view the room position itself is returned, rounded; the size check also
    // keeps the divisions below from dividing by 0.
    if (!e || !e->registered || e->view_w == 0 || e->view_h == 0) {
        *px = round_nearest(x);
        *py = round_nearest(y);
        return;
    }
    Matrix m;
    if (GR_Graphics().second_generation && g_map.services.camera_matrix &&
        g_map.services.camera_matrix(e->camera, false, &m)) {
        // The camera matrix may hold a perspective, so x and y are divided by w before the -1 to 1
        // range is spread over the port: 0.5 becomes 0.75, which is 300 pixels into a port 400
        // wide.
        const double w = m.m[3] * x + m.m[7] * y + m.m[15];
        *px = to_int_held(std::trunc(((m.m[0] * x + m.m[4] * y + m.m[12]) / w * 0.5 + 0.5) * e->port_w + e->port_x));
        *py = to_int_held(std::trunc(((m.m[1] * x + m.m[5] * y + m.m[13]) / w * 0.5 + 0.5) * e->port_h + e->port_y));
        return;
    }
    const double dx = (x - e->view_x) * e->port_w / e->view_w, dy = (y - e->view_y) * e->port_h / e->view_h;
    if (std::fabs(e->angle) < 0.01) {
        *px = round_nearest(e->port_x + dx);
        *py = round_nearest(e->port_y + dy);
        return;
    }
    const double b = (double)e->angle * 3.14159265358979323846 / 180.0;
    // The offset is already scaled to port pixels, so the rotation is about the port's centre, not
    // the view's.
    const double ex = dx - e->port_w / 2.0, ey = dy - e->port_h / 2.0;
    *px = round_nearest(std::cos(b) * ex + std::sin(b) * ey + e->port_x + e->port_w / 2.0);
    *py = round_nearest(-std::sin(b) * ex + std::cos(b) * ey + e->port_y + e->port_h / 2.0);
}

namespace {

// The view under (x, y) and its mapping; -1 when none passes (the mapping is
// then the last candidate's, or the whole-window one without candidates).
int find_view(int x, int y, int* room_x, int* room_y)
{
    int rw = 0, rh = 0;
    const bool room = current_room(&rw, &rh);
    bool any = false;
    if (room)
        for (int v = 0; v < 8 && !any; ++v) any = is_candidate(v);
    // With no candidate view the room is stretched over the window inside the bars: for a room 800
    // wide, a window 400 wide and no bars, x = 100 gives 200. Without a room the factor is 1, so
    // points inside come out as 0.
    if (!any) {
        int ox, oy, right, bottom, ww, wh;
        GR_AppSurface_GetPosition(&ox, &oy, &right, &bottom);
        client_size(&ww, &wh);
        const double fx = room ? rw : 1, fy = room ? rh : 1;
        *room_x = to_int_held(std::trunc((double(x) - ox) * fx / (double(ww) - 2.0 * ox)));
        *room_y = to_int_held(std::trunc((double(y) - oy) * fy / (double(wh) - 2.0 * oy)));
        return -1;
    }
    // Goes from the highest number down, so where views overlap the higher one wins. Each
    // candidate tried overwrites the outputs.
    for (int v = kViewPortEntries - 1; v >= 0; --v) {
        if (!is_candidate(v)) continue;
        const ViewPortEntry& e = g_map.ports[v];
        GR_View_WindowToRoom(v, x, y, room_x, room_y);
        bool inside;
        // The second generation tests the surface position against the port; otherwise the mapped
        // room point is tested against the view's unrotated rectangle. Left and top edges count as
        // inside, right and bottom do not, so views side by side never both claim a point.
        if (GR_Graphics().second_generation) {
            double sx, sy;
            scaled(x, y, false, &sx, &sy);
            inside = e.port_x <= sx && sx < e.port_x + e.port_w && e.port_y <= sy && sy < e.port_y + e.port_h;
        } else {
            inside = e.view_x <= *room_x && *room_x < e.view_x + e.view_w && e.view_y <= *room_y &&
                     *room_y < e.view_y + e.view_h;
        }
        if (inside) return v;
    }
    return -1;
}

}  // namespace

int GR_View_FindAtPoint(int x, int y)
{
    int rx = 0, ry = 0;
    return find_view(x, y, &rx, &ry);
}

void GR_Window_PointToRoom(int x, int y, int* room_x, int* room_y) { find_view(x, y, room_x, room_y); }

int GR_Window_MouseGetX()
{
    int x, y;
    mouse_of(0, &x, &y);
    return x;
}

int GR_Window_MouseGetY()
{
    int x, y;
    mouse_of(0, &x, &y);
    return y;
}

int GR_Window_ViewMouseGetX(int view)
{
    int x, y;
    mouse_of(0, &x, &y);
    int rx = x, ry = y;  // an unregistered view maps nothing: the window position
    GR_View_WindowToRoom(view, x, y, &rx, &ry);
    return rx;
}

int GR_Window_ViewMouseGetY(int view)
{
    int x, y;
    mouse_of(0, &x, &y);
    int rx = x, ry = y;
    GR_View_WindowToRoom(view, x, y, &rx, &ry);
    return ry;
}

void GR_Window_ViewsMouseGet(int device, int* x, int* y)
{
    *x = *y = 0;
    if (device < 0 || device > 9) return;
    int wx, wy;
    mouse_of(device, &wx, &wy);
    int rw, rh;
    // Only the presence of a room matters here, not its size. Without one the raw window position
    // is given, because the mapping would shrink it to a fraction of the window.
    if (current_room(&rw, &rh)) {
        GR_Window_PointToRoom(wx, wy, x, y);
    } else {
        *x = wx;
        *y = wy;
    }
}

int GR_Window_ViewsMouseGetX(int device)
{
    int x, y;
    GR_Window_ViewsMouseGet(device, &x, &y);
    return x;
}

int GR_Window_ViewsMouseGetY(int device)
{
    int x, y;
    GR_Window_ViewsMouseGet(device, &x, &y);
    return y;
}

// Drops the services, caption and planned window as well, so the services must be set again
// afterwards. The pending size and countdown belong to the graphics device and stay.
void WindowMap_Reset() { g_map = WindowMapState{}; }
