// The gesture recognisers' services: the screen's DPI, the views, and the
// ds maps of their events (made, filled and destroyed under the ds lock).
#include "main/install_parts.h"

#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "gfx/frame/window_map.h"
#include "input/gesture.h"
#include "os/system/system_info.h"
#include "runner/base/async_requests.h"

namespace {

void Dpi(double* x, double* y)
{
    *x = OS_ScreenDpiX();
    *y = OS_ScreenDpiY();
}

// A negative view stands for no single view and takes the window-wide mapping; view 0 and up map
// through that view alone.
void WindowToRoom(int32_t view, int32_t x, int32_t y, int32_t* room_x, int32_t* room_y)
{
    if (view < 0) GR_Window_PointToRoom(x, y, room_x, room_y);
    else GR_View_WindowToRoom(view, x, y, room_x, room_y);
}

int32_t CreateMap()
{
    DsMutex_Lock();
    // Only the handle outlives the lock, so MapAddReal and DestroyMap find the map again by handle
    // under their own lock.
    const int32_t map = DS_Map_CreateNew(32);
    DsMutex_Unlock();
    return map;
}

void MapAddReal(int32_t handle, const char* key, double value)
{
    DsMutex_Lock();
    // Lookup and add share one hold of the lock, so DestroyMap cannot run between them. A handle
    // that finds no map drops the value, and the unlock still runs.
    if (CDS_Map* map = DS_Map_Get(handle)) map->AddKey(key, value);
    DsMutex_Unlock();
}

void DestroyMap(int32_t handle)
{
    DsMutex_Lock();
    DS_Map_DestroyIndex(handle);
    DsMutex_Unlock();
}

}  // namespace

void Install_Gestures()
{
    GestureServices& services = Gesture_Services();
    services.dpi = Dpi;
    services.view_at_point = GR_View_FindAtPoint;
    services.window_to_room = WindowToRoom;
    services.create_map = CreateMap;
    services.map_add_real = MapAddReal;
    services.destroy_map = DestroyMap;
}
