// The window family's wiring: the window map sees the rooms, cameras and mouse
// devices; the mouse stage maps through the views and tests precise masks;
// the frame loop reaches the device's pending reset; the game start and end
// set and restore the draw state; a surface reset inside a GUI event returns
// to the GUI projection.
#include "main/install_parts.h"

#include "draw/gui/gui_space.h"
#include "draw/text/text.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/frame.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/surface.h"
#include "gfx/frame/window_map.h"
#include "input/input_events.h"
#include "input/input_state.h"
#include "os/desktop/window.h"
#include "room/scene/camera.h"
#include "room/scene/room_draw.h"
#include "runner/collision/collision_instance.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/variables/variables_runner.h"

namespace {

bool CurrentRoom(int* width, int* height)
{
    const RunRoom* room = Run_State().room;
    if (room == nullptr) return false;
    *width = room->width;
    *height = room->height;
    return true;
}

bool RoomViewVisible(int view)
{
    const RunRoom* room = Run_State().room;
    return room != nullptr && room->views_enabled && view >= 0 && view < ROOM_VIEW_COUNT && room->views[view].visible;
}

bool CameraMatrix(int camera, bool inverse, Matrix* out)
{
    const CCamera* c = Camera_Manager().GetCamera(camera);
    if (c == nullptr) return false;
    *out = inverse ? c->GetInverseViewProjMatrix() : c->GetViewProjMatrix();
    return true;
}

void MousePosition(int device, int* x, int* y)
{
    *x = IO_GetRawMouseX(device);
    *y = IO_GetRawMouseY(device);
}

// A headless window is never shown, yet its game still takes pushed input.
bool WindowVisible()
{
    const OSWindow* window = GR_Graphics().window;
    return window == nullptr || Runner_Settings().headless || OS_WindowIsShown(window);
}

// As mouse_x reads it: through the views with a room, the window position without.
void MouseRoomPosition(int32_t x, int32_t y, int32_t* room_x, int32_t* room_y)
{
    int rx = x, ry = y;
    if (Run_State().room != nullptr) GR_Window_PointToRoom(x, y, &rx, &ry);
    *room_x = rx;
    *room_y = ry;
}

bool InstanceContainsPoint(CInstance* instance, float x, float y) { return Collision_Point(instance, x, y, true); }

int32_t MouseX() { return GR_Window_ViewsMouseGetX(0); }
int32_t MouseY() { return GR_Window_ViewsMouseGetY(0); }

// Quiet without a window: a playback asks at every step. A headless run's
// window not made yet has its planned size.
void ClientSize(int32_t* width, int32_t* height)
{
    const bool window = GR_Graphics().window != nullptr || WindowMap_HasPlanned();
    *width = window ? GR_Window_GetWidth() : 0;
    *height = window ? GR_Window_GetHeight() : 0;
}

void ReapplyGPUState() { GPUState::ApplyAll(); }

void StartGameDrawState()
{
    const GameOptions& options = Options();
    if (Header_Settings().second_generation) GR_Draw_SetColour(options.draw_colour);
    GR_Window_SetCursor(options.Flag(option_bit::kShowCursor) ? 0 : -1);
    GR_Texture_SetInterpolation((Header_Settings().info_flags & kInfoInterpolate) != 0);
}

void EndGameDrawState()
{
    GR_Window_SetCursor(0);
    Text_ResetState();
    GPUState::SetDefaults();
}

}  // namespace

void Install_Window()
{
    InputEventHooks& input = IO_EventHooks();
    input.window_visible = WindowVisible;
    input.mouse_room_position = MouseRoomPosition;
    input.instance_contains_point = InstanceContainsPoint;
    IO_Platform().client_size = ClientSize;

    RunnerVariableServices& variables = RunnerVariable_Services();
    variables.mouse_x = MouseX;
    variables.mouse_y = MouseY;

    RunnerHooks& hooks = Runner_Hooks();
    hooks.display_countdown = GR_Window_PendingResetStep;
    // Alternate sync (-manualvsync at start, display_set_windows_alternate_sync
    // while running) leaves the pace to presents that wait.
    hooks.presents_pace = GR_PresentsPace;
    hooks.gpu_reset = ReapplyGPUState;
    hooks.start_game_draw_state = StartGameDrawState;
    hooks.reset_draw_state = EndGameDrawState;
}

void Install_WindowAfterGraphics()
{
    WindowMapServices map;
    map.current_room = CurrentRoom;
    map.room_view_visible = RoomViewVisible;
    map.camera_matrix = CameraMatrix;
    map.mouse_position = MousePosition;
    WindowMap_SetServices(map);

    SurfaceRoomHooks& surface = Surface_Hooks();
    surface.drawing_gui = [] { return Gui_Space().drawing_gui; };
    surface.set_gui_projection = Room_SetGUIProjection;
    surface.set_default_view = Room_SetDefaultView;
}

void Install_WindowAfterHeader()
{
    // Every load: cameras, the mouse mapping and surfaces branch on it.
    GR_Graphics().second_generation = Header_Settings().second_generation;
}
