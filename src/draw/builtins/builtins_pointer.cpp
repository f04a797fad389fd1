// The virtual keys and the pointer-device built-ins: the buttons and positions of devices 0 to 9
// (device 0 is the mouse) in window, room and GUI coordinates, under their
// plain names and their older Vandu_ names.
#include <cmath>

#include "draw/builtins/builtins_family.h"
#include "gfx/frame/window_map.h"
#include "input/gui_transform.h"
#include "input/input_state.h"
#include "input/interaction_services.h"
#include "input/virtual_buttons.h"

namespace {

// Turns script arguments into calls on the input layer and writes the answer back as a real. The
// three button checks share one helper that differs only by a kind number, and the two GUI
// positions share another that differs only by axis. The device range is tested here for the GUI
// pair alone; the other built-ins pass the device number on as read. No state is held here:
// buttons and positions live in the input and window code.
bool device_in_range(int32_t device) { return device >= 0 && device < IO_MOUSE_DEVICES; }

// The kind is 0 for held, 1 for pressed and 2 for released, as the three callers below pass it.
void check(RValue* result, RValue* args, int32_t kind)
{
    // Scripts give the device first and the button second, while IO_MouseCheck wants the button
    // before the device. A script call with (1, 2) therefore becomes IO_MouseCheck(kind, 2, 1).
    const int32_t device = KXGetInt32(args, 0);
    SetReal(result, IO_MouseCheck(kind, KXGetInt32(args, 1), device) ? 1 : 0);
}

GRAPHICS_BUILTIN(f_virtual_key_add)
{
    // The answer is the handle that the delete, show and hide built-ins take as their only
    // argument.
    SetReal(result, IO_AddVirtualButton(KXGetInt32(args, 0), KXGetInt32(args, 1), KXGetInt32(args, 2),
                                        KXGetInt32(args, 3), KXGetInt32(args, 4)));
}
GRAPHICS_BUILTIN(f_virtual_key_delete) { IO_DeleteVirtualButtonHandle(KXGetInt32(args, 0)); }
// Showing and hiding are one input routine with a flag, and neither sets an answer.
GRAPHICS_BUILTIN(f_virtual_key_show) { IO_ShowVirtualButton(KXGetInt32(args, 0), true); }
GRAPHICS_BUILTIN(f_virtual_key_hide) { IO_ShowVirtualButton(KXGetInt32(args, 0), false); }

GRAPHICS_BUILTIN(f_device_mouse_check_button) { check(result, args, 0); }
GRAPHICS_BUILTIN(f_device_mouse_check_button_pressed) { check(result, args, 1); }
GRAPHICS_BUILTIN(f_device_mouse_check_button_released) { check(result, args, 2); }
GRAPHICS_BUILTIN(f_device_mouse_x) { SetReal(result, GR_Window_ViewsMouseGetX(KXGetInt32(args, 0))); }
GRAPHICS_BUILTIN(f_device_mouse_y) { SetReal(result, GR_Window_ViewsMouseGetY(KXGetInt32(args, 0))); }
GRAPHICS_BUILTIN(f_device_mouse_raw_x) { SetReal(result, IO_GetRawMouseX(KXGetInt32(args, 0))); }
GRAPHICS_BUILTIN(f_device_mouse_raw_y) { SetReal(result, IO_GetRawMouseY(KXGetInt32(args, 0))); }

// The window point through the window-to-GUI transform, rounded to a float
// and then down to a whole number; a device outside 0 to 9 leaves the result.
void to_gui(RValue* result, RValue* args, bool y_axis)
{
    const int32_t device = KXGetInt32(args, 0);
    if (!device_in_range(device)) return;
    float gx = 0.0f, gy = 0.0f;
    // The transform takes a whole point, so both coordinates are computed even though one is
    // returned.
    Gui_TransformPoint(float(IO_GetRawMouseX(device)), float(IO_GetRawMouseY(device)), &gx, &gy);
    // Rounding goes down rather than toward zero: -0.25 gives -1, where a plain cast would give 0
    // and place a point left of the GUI inside its first column.
    SetReal(result, std::floor(double(y_axis ? gy : gx)));
}

GRAPHICS_BUILTIN(f_device_mouse_x_to_gui) { to_gui(result, args, false); }
GRAPHICS_BUILTIN(f_device_mouse_y_to_gui) { to_gui(result, args, true); }

// Paired names share one routine and must keep the same argument count. The two GUI names have no
// Vandu_ partner.
const GraphicsBuiltin kPointerBuiltins[] = {
    {"virtual_key_add", f_virtual_key_add, 5, 0},
    {"Vandu_AddVirtualKey", f_virtual_key_add, 5, 0},
    {"virtual_key_delete", f_virtual_key_delete, 1, 0},
    {"Vandu_DeleteVirtualKey", f_virtual_key_delete, 1, 0},
    {"virtual_key_show", f_virtual_key_show, 1, 0},
    {"Vandu_ShowVirtualKey", f_virtual_key_show, 1, 0},
    {"virtual_key_hide", f_virtual_key_hide, 1, 0},
    {"Vandu_HideVirtualKey", f_virtual_key_hide, 1, 0},
    {"device_mouse_check_button", f_device_mouse_check_button, 2, 0},
    {"Vandu_MouseCheckButton", f_device_mouse_check_button, 2, 0},
    {"device_mouse_check_button_pressed", f_device_mouse_check_button_pressed, 2, 0},
    {"Vandu_MouseCheckButtonPressed", f_device_mouse_check_button_pressed, 2, 0},
    {"device_mouse_check_button_released", f_device_mouse_check_button_released, 2, 0},
    {"Vandu_MouseCheckButtonReleased", f_device_mouse_check_button_released, 2, 0},
    {"device_mouse_x", f_device_mouse_x, 1, 0},
    {"Vandu_MouseX", f_device_mouse_x, 1, 0},
    {"device_mouse_y", f_device_mouse_y, 1, 0},
    {"Vandu_MouseY", f_device_mouse_y, 1, 0},
    {"device_mouse_raw_x", f_device_mouse_raw_x, 1, 0},
    {"Vandu_MouseXRaw", f_device_mouse_raw_x, 1, 0},
    {"device_mouse_raw_y", f_device_mouse_raw_y, 1, 0},
    {"Vandu_MouseYRaw", f_device_mouse_raw_y, 1, 0},
    {"device_mouse_x_to_gui", f_device_mouse_x_to_gui, 1, 0},
    {"device_mouse_y_to_gui", f_device_mouse_y_to_gui, 1, 0},
};

}  // namespace

void GraphicsFamily_RegisterPointer() { GraphicsFamily_Register(kPointerBuiltins, GraphicsTableSize(kPointerBuiltins)); }
