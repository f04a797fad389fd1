// Legacy views follow the first live instance of an object (or an instance
// by id above 99999); the room clamp comes after the border rule, so a view
// wider than the room ends at room width - view width.
#include "room/scene/room_views.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gfx/frame/display.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/window_map.h"
#include "room/scene/camera.h"
#include "room/scene/room_draw.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"

float View_FollowAxis(float view, float size, float target, float border, float speed, float room_size)
{
    const float t = std::floor(target);
    float pos = view;
    if (2.0f * border >= size) pos = t - size / 2.0f;
    else if (view > t - border) pos = t - border;
    else if (t + border > size + view) pos = t + border - size;
    if (pos < 0.0f) pos = 0.0f;
    if (pos + size > room_size) pos = room_size - size;
    if (speed >= 0.0f) {
        if (view - pos > speed) pos = view - speed;
        if (pos - view > speed) pos = view + speed;
    }
    return pos;
}

namespace {

CInstance* Followed(int32_t followed)
{
    if (followed > 99999) {
        CInstance* i = Instance_Find(followed);
        return i != nullptr && !i->destroyed && !i->deactivated ? i : nullptr;
    }
    CObject* o = Object_Get(followed);
    if (o == nullptr) return nullptr;
    for (auto* n = o->instances.head; n != nullptr; n = n->next)
        if (!n->item->destroyed && !n->item->deactivated) return n->item;
    return nullptr;
}

}  // namespace

void Room_UpdateViews(RunRoom* room, int surface_w, int surface_h)
{
    if (room == nullptr || !room->views_enabled) {
        for (int v = 0; v < ROOM_VIEW_COUNT; ++v) GR_ViewPort_Clear(v);
        return;
    }
    const bool cameras = GR_Graphics().second_generation;
    for (RoomView& view : room->views) {
        if (cameras) {
            // Cameras follow (or run their update scripts) instead of the views.
            if (!view.visible) continue;
            if (CCamera* camera = Camera_Manager().GetCamera(view.camera_id)) camera->Update();
            continue;
        }
        if (!view.visible || view.followed < 0) continue;
        CInstance* i = Followed(view.followed);
        if (i == nullptr) continue;
        if (i->bbox_dirty) Compute_BoundingBox(i, true);
        view.view_x = View_FollowAxis(view.view_x, view.view_width, i->x, float(view.border_x), float(view.speed_x),
                                      float(room->width));
        view.view_y = View_FollowAxis(view.view_y, view.view_height, i->y, float(view.border_y),
                                      float(view.speed_y), float(room->height));
    }
    float min_x = 999999.0f, min_y = 999999.0f, max_x = -999999.0f, max_y = -999999.0f;
    for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
        GR_ViewPort_Clear(v);
        const RoomView& view = room->views[v];
        if (!view.visible) continue;
        GR_ViewPort_Set(v, float(view.port_x), float(view.port_y), float(view.port_width), float(view.port_height),
                        view.view_x, view.view_y, view.view_width, view.view_height, view.angle, view.surface,
                        view.camera_id);
        min_x = std::min(min_x, float(view.port_x));
        min_y = std::min(min_y, float(view.port_y));
        // A port's end may pass the int range (a script's port of 2^31-1).
        max_x = std::max(max_x, float(int64_t{view.port_x} + view.port_width));
        max_y = std::max(max_y, float(int64_t{view.port_y} + view.port_height));
    }
    RoomDrawState& s = RoomDraw_State();
    // No visible view leaves the scale alone (nothing is drawn through it).
    if (max_x > min_x && max_y > min_y) {
        s.port_scale_x = float(surface_w) / (max_x - min_x);
        s.port_scale_y = float(surface_h) / (max_y - min_y);
    }
    GR_ViewPort_SetScale(s.port_scale_x, s.port_scale_y);  // the mouse maps through it
}

void Room_ScreenSizeFromViews(const RunRoom* room, int screen_w, int screen_h, int* width, int* height)
{
    // Wider than int: a port's end may pass its range.
    int64_t w = room->width, h = room->height;
    if (room->views_enabled) {
        w = h = 8;
        for (const RoomView& view : room->views) {
            if (!view.visible) continue;
            w = std::max(w, int64_t{view.port_x} + view.port_width);
            h = std::max(h, int64_t{view.port_y} + view.port_height);
        }
    }
    *width = int(std::min<int64_t>(w, screen_w));
    *height = int(std::min<int64_t>(h, screen_h));
}

void Room_SetScreenSizeFromViews(const RunRoom* room)
{
    if (room == nullptr) return;
    int screen_w = Display_GetWidth(), screen_h = Display_GetHeight();
    // No display to ask (headless): the room's own size stands.
    if (screen_w <= 0) screen_w = 1 << 30;
    if (screen_h <= 0) screen_h = 1 << 30;
    int w = 0, h = 0;
    Room_ScreenSizeFromViews(room, screen_w, screen_h, &w, &h);
    if (w == GR_Window_GetWindowedWidth() && h == GR_Window_GetWindowedHeight()) return;
    GR_Display_SetSize(w, h);
}
