// The gamepad built-ins: the pad slot is argument 0; a slot outside the
// array leaves the prepared result (0, or an empty text) and does nothing.
#include <string>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "input/gamepad.h"
#include "input/gamepad_builtins.h"
#include "input/gamepad_mapping.h"
#include "script/builtins/builtin_registry.h"

namespace {

// The pad named by argument 0 after the result is set to 0; null when none.
CGamepad* PadFor(RValue* r, RValue* a, int32_t* slot = nullptr)
{
    RValue_SetReal(r, 0.0);
    const int32_t s = KXGetInt32(a, 0);
    // Written before the lookup, because the button and axis callers need the raw slot number
    // again to translate their codes.
    if (slot) *slot = s;
    return Gamepad_Get(s);
}

void F_IsSupported(RValue* r, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(r, Gamepad_IsSupported() ? 1.0 : 0.0); }
void F_DeviceCount(RValue* r, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(r, Gamepad_Count()); }
void F_IsConnected(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    if (CGamepad* pad = PadFor(r, a)) RValue_SetReal(r, pad->IsConnected() ? 1.0 : 0.0);
}
void F_GetDescription(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    // PadFor is not used here because it would prepare the number 0, while a missing pad must give
    // a text.
    RValue_SetString(r, "");
    if (CGamepad* pad = Gamepad_Get(KXGetInt32(a, 0))) RValue_SetString(r, pad->Description());
}
void F_GetThreshold(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    if (CGamepad* pad = PadFor(r, a)) RValue_SetReal(r, pad->button_threshold);
}
void F_SetThreshold(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    CGamepad* pad = PadFor(r, a);
    if (pad == nullptr) return;
    const float value = KXGetFloat(a, 1);
    // Both ends are accepted, so 0 and 1 are valid. A refused value, NaN included because it fails
    // both comparisons, keeps the old threshold and shows a message.
    if (value >= 0.0f && value <= 1.0f) pad->button_threshold = value;
    else Error_ShowMessage("Button threshold is outside the accepted range", false);
}
void F_GetDeadzone(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    if (CGamepad* pad = PadFor(r, a)) RValue_SetReal(r, pad->axis_deadzone);
}
void F_SetDeadzone(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    CGamepad* pad = PadFor(r, a);
    if (pad == nullptr) return;
    const float value = KXGetFloat(a, 1);
    // The same closed range: 1.0 is stored, 1.5 brings up the message and changes nothing.
    if (value >= 0.0f && value <= 1.0f) pad->axis_deadzone = value;
    else Error_ShowMessage("Axis dead zone is outside the accepted range", false);
}
void F_ButtonCount(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    if (CGamepad* pad = PadFor(r, a)) RValue_SetReal(r, pad->GetButtonCount());
}
void F_AxisCount(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    if (CGamepad* pad = PadFor(r, a)) RValue_SetReal(r, pad->GetAxisCount());
}

// The button family: translate argument 1 for the slot's back end, test.
template <typename Test>
void ButtonBuiltin(RValue* r, RValue* a, Test test)
{
    // Runs before the slot is looked up, so it is reached even when argument 0 names no pad.
    Gamepad_WarnMissing();
    int32_t slot = 0;
    CGamepad* pad = PadFor(r, a, &slot);
    if (pad == nullptr) return;
    // The slot goes into the translation along with the button number, so the same script constant
    // can become different codes on different pads. The test returns a double, which lets the
    // yes/no checks and the analogue value share this path.
    RValue_SetReal(r, double(test(pad, Gamepad_ButtonCode(slot, KXGetInt32(a, 1)))));
}
void F_ButtonCheck(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    ButtonBuiltin(r, a, [](CGamepad* p, int32_t c) { return p->ButtonDown(c) ? 1.0 : 0.0; });
}
void F_ButtonCheckPressed(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    ButtonBuiltin(r, a, [](CGamepad* p, int32_t c) { return p->ButtonPressed(c) ? 1.0 : 0.0; });
}
void F_ButtonCheckReleased(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    ButtonBuiltin(r, a, [](CGamepad* p, int32_t c) { return p->ButtonReleased(c) ? 1.0 : 0.0; });
}
void F_ButtonValue(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    ButtonBuiltin(r, a, [](CGamepad* p, int32_t c) { return double(p->ButtonValue(c)); });
}
void F_AxisValue(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    Gamepad_WarnMissing();
    int32_t slot = 0;
    CGamepad* pad = PadFor(r, a, &slot);
    if (pad == nullptr) return;
    RValue_SetReal(r, double(pad->AxisValue(Gamepad_AxisCode(slot, KXGetInt32(a, 1)))));
}
void F_SetVibration(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    Gamepad_WarnMissing();
    CGamepad* pad = PadFor(r, a);
    if (pad == nullptr) return;
    const float left = KXGetFloat(a, 1), right = KXGetFloat(a, 2);
    pad->SetVibration(left, right);
}
void F_AddMappingString(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    const char* text = KXGetString(a, 0);
    // A null result means the text was not understood. The result value is left alone, so this
    // routine reports the failure only through the debug console. Null text is replaced because %s
    // needs a real string.
    if (GamepadMapping_ParseString(text) == nullptr && DebugConsole)
        DebugConsole->Output("Unable to parse mapping string - %s\n", text != nullptr ? text : "");
}
void F_AddMappingFile(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    RValue_SetReal(r, 0.0);
    RValue_SetReal(r, GamepadMapping_LoadFile(KXGetString(a, 0)));
}
void F_GetMappings(RValue* r, CInstance*, CInstance*, int, RValue*)
{
    // Held in a named string so that the pointer from c_str stays valid while the result is set.
    const std::string list = GamepadMapping_List();
    RValue_SetString(r, list.c_str());
}
void F_SetColour(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    Gamepad_WarnMissing();
    CGamepad* pad = PadFor(r, a);
    if (pad == nullptr) return;
    const uint32_t bgr = uint32_t(KXGetInt32(a, 1));
    // Swaps the lowest and third bytes, keeps the middle one and sets bit 24. For 0xFF8040 the
    // parts are 0x400000, 0x8000 and 0xFF, which gives 0x014080FF. Whatever the argument holds
    // above bit 23 is dropped by the masks.
    const uint32_t rgb = 0x01000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
    if (ErrorConsole) ErrorConsole->Output("setting pad color to 0x%x\n", rgb);
    pad->SetColour(rgb);
}

struct GamepadRow {
    const char* name;
    BuiltinRoutine routine;
    // The handlers ignore their count parameter and index the arguments directly, so this must
    // cover the highest index read: F_SetVibration reads index 2 and needs 3.
    int args;
};
const GamepadRow kGamepadRows[] = {
    {"gamepad_is_supported", F_IsSupported, 0}, {"gamepad_get_device_count", F_DeviceCount, 0},
    {"gamepad_is_connected", F_IsConnected, 1}, {"gamepad_get_description", F_GetDescription, 1},
    {"gamepad_get_button_threshold", F_GetThreshold, 1}, {"gamepad_set_button_threshold", F_SetThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GetDeadzone, 1}, {"gamepad_set_axis_deadzone", F_SetDeadzone, 2},
    {"gamepad_button_count", F_ButtonCount, 1}, {"gamepad_button_check", F_ButtonCheck, 2},
    {"gamepad_button_check_pressed", F_ButtonCheckPressed, 2},
    {"gamepad_button_check_released", F_ButtonCheckReleased, 2}, {"gamepad_button_value", F_ButtonValue, 2},
    {"gamepad_axis_count", F_AxisCount, 1}, {"gamepad_axis_value", F_AxisValue, 2},
    {"gamepad_set_vibration", F_SetVibration, 3},
    {"gamepad_add_hardware_mapping_from_string", F_AddMappingString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_AddMappingFile, 1},
    {"gamepad_get_hardware_mappings", F_GetMappings, 0}, {"gamepad_set_color", F_SetColour, 2},
    {"gamepad_set_colour", F_SetColour, 2},
};

}  // namespace

void Gamepad_RegisterFunctions()
{
    for (const GamepadRow& row : kGamepadRows) Builtin_Register(row.name, row.routine, row.args, 1);
    const char* builtin = GamepadMapping_BuiltinText();
    // Mappings are fed in a fixed order: built-in text, then the file, then the environment
    // variable. The length leaves out the terminating zero, so the built-in text must be a
    // zero-terminated string.
    GamepadMapping_ParseText(builtin, std::char_traits<char>::length(builtin));
    // The result is ignored, so startup goes on whatever the load returns.
    GamepadMapping_LoadFile("gamecontrollerdb.txt");
    if (char* env = Platform_GetEnvironmentVariable("SDL_GAMECONTROLLERCONFIG")) {
        GamepadMapping_ParseString(env);
        // The returned text belongs to this function; it is freed only after parsing, and a null
        // from the lookup skips both steps.
        MM_FREE(env);
    }
}
