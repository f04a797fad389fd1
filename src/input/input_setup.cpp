/*
 * Connects the input layer to its callers by filling tables of function pointers, then starts,
 * ends and resets it. Input_Install hands the window system its handlers and gives the frame loop
 * its per-step stages, so window notifications set state on the window side and IO_Update later
 * merges it for the game. Input_Start relies on the start-up settings being ready and opens any
 * recording or playback file. Input_End shuts the pads and the file down, and Input_Reset returns
 * the input modules to their defaults.
 */
#include "input/input_setup.h"

#include "input/desktop_dialogs.h"
#include "input/dialogs.h"
#include "input/gamepad.h"
#include "input/gamepad_backend.h"
#include "input/gamepad_builtins.h"
#include "input/gamepad_mapping.h"
#include "input/gesture.h"
#include "input/gui_transform.h"
#include "input/highscore.h"
#include "input/input_events.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "input/input_variables.h"
#include "input/legacy_joystick.h"
#include "input/interaction_services.h"
#include "input/virtual_buttons.h"
#include "os/system/clock.h"
#include "os/desktop/input_devices.h"
#include "runner/base/command_line.h"
#include "runner/loading/game_data.h"
#include "runner/base/runner_hooks.h"

namespace {

void Wheel(int32_t direction)
{
    // Only the sign counts, and the window side keeps a flag, so several notches within one step
    // reach the game as one. Zero does nothing.
    if (direction > 0) IO_MouseWheelUp();
    else if (direction < 0) IO_MouseWheelDown();
}

// Pads and the legacy joysticks look at the devices again.
void DevicesChanged()
{
    GamepadBackend_DevicesChanged();
    LegacyJoystick_RequestDetect();
}

void Cursor(int32_t* x, int32_t* y) { OS_InputCursorPosition(x, y); }
void SleepMs(int32_t ms) { OS_SleepMilliseconds(ms); }

}  // namespace

void Input_Install(void (*pump)())
{
    OSInputHandlers handlers;
    handlers.key_down = IO_KeyDown;
    handlers.key_up = IO_KeyUp;
    handlers.character = IO_Char;
    handlers.mouse_down = IO_MouseDown;
    handlers.mouse_up = IO_MouseUp;
    handlers.mouse_move = IO_MouseMove;
    handlers.wheel = Wheel;
    // A key let go while another window has the focus may send no key-up here; clearing on
    // activation keeps it from staying held.
    handlers.activation = IO_Clear;
    handlers.devices_changed = DevicesChanged;
    handlers.finger = IO_Finger;
    OS_InputInstall(handlers);

    InputPlatform& platform = IO_Platform();
    platform.shift_down = OS_InputShiftDown;
    platform.cursor_position = Cursor;
    platform.pump_messages = pump != nullptr ? pump : OS_InputPumpEvents;
    platform.sleep_ms = SleepMs;

    InputUpdateHooks& update = IO_UpdateHooks();
    update.poll_gamepads = Gamepad_Update;
    update.gamepads_end = Gamepad_End;
    update.virtual_buttons = IO_UpdateVirtualButtons;
    GameData_Hooks().read_options = IO_LoadVirtualButtons;

    RunnerHooks& hooks = Runner_Hooks();
    hooks.io_update = IO_Update;
    hooks.io_clear = IO_Clear;
    hooks.dispatch_keyboard = IO_DispatchKeyboardEvents;
    hooks.handle_mouse = HandleMouse;
    hooks.handle_joystick = HandleJoystick;
    IO_EventHooks().gestures = Gesture_Update;

    GamepadMapping_SetListener(GamepadBackend_AddMapping);
    Input_AddVariableFamily();
}

bool Input_Start()
{
    const RunnerSettings& settings = Runner_Settings();
    // Must come before IO_Start, which opens the file chosen here. Null means the option was not
    // given, while an empty name is still passed on so that it can be reported.
    IO_RecordConfigure(settings.record ? settings.record_file.c_str() : nullptr,
                       settings.playback ? settings.playback_file.c_str() : nullptr);
    // A playback file that fails to open does not cut this step short: the pads are still started
    // and the failure is returned at the end.
    const bool started = IO_Start();
    LegacyJoystick_Reset();
    GamepadBackend_Start(settings.no_direct_input);
    return started;
}

void Input_End()
{
    Dialog_CloseShown();  // no dialog outlives its game
    // Runs the gamepads_end hook, so it comes before the pad back end is stopped.
    IO_End();
    GamepadBackend_Stop();
    OS_InputUninstall();
}

void Input_RegisterFunctions(bool first_generation)
{
    Interaction_RegisterFunctions(first_generation);
    Gamepad_RegisterFunctions();
}

void Input_Reset()
{
    GamepadBackend_Stop();
    IO_RecordReset();
    IO_Reset();
    Gui_ResetWindowTransform();
    // A fresh value turns the pointers null. The merge and update code tests each one before
    // calling it, so a step can still run before the next Input_Install.
    IO_Platform() = InputPlatform{};
    IO_UpdateHooks() = InputUpdateHooks{};
    IO_ResetEventHooks();
    Gesture_Reset();
    Gesture_Services() = GestureServices{};
    Gamepad_Reset();
    GamepadMapping_Reset();
    GamepadMapping_SetListener(nullptr);
    GamepadMapping_SetFileReader(nullptr);
    Interaction_ResetServices();
    Interaction_ResetState();
    DesktopDialogs_Reset();
    Dialog_Reset();
    Highscore_Reset();
    LegacyJoystick_Reset();
}
