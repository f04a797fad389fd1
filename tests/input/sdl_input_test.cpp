// The window-system layer: synthetic SDL events reach the input state and
// the instance events; a virtual SDL controller fills pad slot 0.
#include "input_test_support.h"

#include <SDL.h>

#include <cmath>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "input/gamepad.h"
#include "input/input_setup.h"
#include "os/desktop/input_devices.h"
#include "runner/base/runner_hooks.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

namespace {

// Queues one key event as SDL would send it; nothing reaches the input state until the next
// IO_Update. Both the key code and the scancode are given, because the translation takes both. The
// default modifier state has Num Lock off.
void PushKey(SDL_Scancode sc, SDL_Keycode sym, bool down, bool repeat = false, uint16_t mod = KMOD_NONE)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    // SDL returns 1 for a queued event, 0 for one dropped by a filter and a negative number on
    // error. An ASSERT in a helper leaves only the helper, so the test itself goes on.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// The text is UTF-8. One byte of the event's buffer is kept back, so the zero left by the
// initializer still ends a text that fills it.
void PushText(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Tests on this fixture queue synthetic SDL events, run IO_Update or Step to take them in, then
// read the state through the script built-ins or the IO functions.
class SdlInput : public InputWorld {
protected:
    void SetUp() override
    {
        InputWorld::SetUp();
        Builtin_FreeAll();
        Input_Install(nullptr);
        IO_Platform().shift_down = nullptr;  // synthetic events leave SDL's key state alone
        Input_RegisterFunctions(true);
        // The queue is flushed and one update is run, so the pressed and released edges a test
        // sees come from its own events.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        IO_Update();
    }
    // Input_End is called here for the derived fixture as well, which is the one that calls
    // Input_Start.
    void TearDown() override
    {
        Input_End();
        Builtin_FreeAll();
        Runner_ResetHooks();
        InputWorld::TearDown();
    }
};

// The codes are the Windows virtual keys. Letters follow the key code, so SDLK_z on the W scancode
// gives 90, as on another keyboard layout. Num Lock changes the keypad: 4 is digit code 100 with
// it on and the left arrow, 37, with it off. An unknown key gives 0.
TEST_F(SdlInput, VirtualKeyTable)
{
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode sc;
        bool numlock;
        int32_t vk;
    };
    const Case cases[] = {
        {SDLK_a, SDL_SCANCODE_A, false, 65},        {SDLK_z, SDL_SCANCODE_W, false, 90},  // letters by keycode
        {SDLK_1, SDL_SCANCODE_1, false, 49},        {SDLK_RETURN, SDL_SCANCODE_RETURN, false, 13},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, false, 32}, {SDLK_LEFT, SDL_SCANCODE_LEFT, false, 37},
        {SDLK_F12, SDL_SCANCODE_F12, false, 123},   {SDLK_KP_4, SDL_SCANCODE_KP_4, true, 100},
        {SDLK_KP_4, SDL_SCANCODE_KP_4, false, 37},  {SDLK_KP_0, SDL_SCANCODE_KP_0, false, 45},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, true, 110}, {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false, 16},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, false, 186}, {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(OS_VirtualKeyFor(c.sym, c.sc, c.numlock), c.vk) << SDL_GetScancodeName(c.sc);
}

TEST_F(SdlInput, KeysTextAndMouseReachTheStateAndTheBuiltins)
{
    PushKey(SDL_SCANCODE_A, SDLK_a, true);
    // The bytes C3 A9 are one character. The press and the repeat of backspace below therefore
    // remove both characters; deleting by bytes would take only the two bytes of the second and
    // leave "a" before the "x".
    PushText("a\xC3\xA9");
    PushKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true);
    PushKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true, true);  // a repeat types again
    PushText("x");
    PushMotion(7, 9);
    PushButton(SDL_BUTTON_RIGHT, true, 7, 9);
    IO_Update();
    EXPECT_EQ(Call("keyboard_check", {65}), 1.0);
    EXPECT_EQ(Call("keyboard_check_pressed", {65}), 1.0);
    // For the keyboard, 1 means any key and 0 means no key, so 0 answers false while A is held.
    // Codes outside the key table, such as 300 and -1, answer 0.
    EXPECT_EQ(Call("keyboard_check_pressed", {1}), 1.0);
    EXPECT_EQ(Call("keyboard_check", {0}), 0.0);
    EXPECT_EQ(Call("keyboard_check", {300}), 0.0);
    EXPECT_EQ(Call("keyboard_check", {-1}), 0.0);
    EXPECT_STREQ(IO_GetKeyboardString(), "x");
    // Scripts number the right button 2, while SDL numbers it 3. For the mouse, -1 means any
    // button and 0 means no button; the unknown button 4 answers 0.
    EXPECT_EQ(Call("mouse_check_button", {2}), 1.0);
    EXPECT_EQ(Call("mouse_check_button_pressed", {-1}), 1.0);
    EXPECT_EQ(Call("mouse_check_button", {4}), 0.0);
    EXPECT_EQ(Call("mouse_check_button", {0}), 0.0);
    EXPECT_EQ(IO_GetRawMouseX(0), 7);

    // Backspace has to be released along with A, or the no-key check after the update would still
    // answer 0.
    PushKey(SDL_SCANCODE_A, SDLK_a, false);
    PushKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, false);
    PushButton(SDL_BUTTON_RIGHT, false, 7, 9);
    IO_Update();
    EXPECT_EQ(Call("keyboard_check_released", {65}), 1.0);
    EXPECT_EQ(Call("keyboard_check", {0}), 1.0);
    EXPECT_EQ(Call("mouse_check_button_released", {2}), 1.0);
    EXPECT_EQ(Call("mouse_check_button", {0}), 1.0);
}

TEST_F(SdlInput, AltAndControlReportTheGenericThenTheSideCode)
{
    PushKey(SDL_SCANCODE_RALT, SDLK_RALT, true);
    PushKey(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
    IO_Update();
    // Right Alt sets 18 and 165, and left Control sets 17 and 162. Code 164, the left Alt, must
    // stay clear.
    for (int32_t vk : {18, 165, 17, 162}) EXPECT_EQ(IO_KeyHeld(vk), 1) << vk;
    EXPECT_EQ(IO_KeyHeld(164), 0);
    // The side code is reported after the generic one, so 162 and not 17 is the last key.
    EXPECT_EQ(IO_GetLastKey(), 162);
}

// Return goes down and up before a single step, and the step must still raise its held, pressed
// and released events.
TEST_F(SdlInput, SyntheticEventsRaiseInstanceEventsInOrder)
{
    const int32_t obj = MakeObject({{EVENT_KEYBOARD, 13}, {EVENT_KEYPRESS, 13}, {EVENT_KEYRELEASE, 13},
                                    {EVENT_KEYPRESS, 162}, {EVENT_MOUSE, 4}, {EVENT_MOUSE, 53}});
    CInstance* a = MakeInstance(obj, 0, 0);
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
    PushKey(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
    PushMotion(3, 3);
    PushButton(SDL_BUTTON_LEFT, true, 3, 3);
    EventLog().clear();
    Step();
    // Return's three events come before Control's press, and the keyboard's before the mouse's.
    // Control adds one record because the object listens only for the press of 162. A change in
    // the dispatch order breaks this comparison.
    EXPECT_EQ(EventLog(), (std::vector<EventRecord>{{a->id, 5, 13}, {a->id, 9, 13}, {a->id, 10, 13},
                                                    {a->id, 9, 162}, {a->id, 6, 4}, {a->id, 6, 53}}));
    EXPECT_EQ(IO_GetLastChar(), 13) << "Enter types a carriage return";
}

// No key-up is queued for B, so only the focus event can clear it. Otherwise a key let go while
// another window has the focus would stay held.
TEST_F(SdlInput, FocusChangeClearsTheInput)
{
    PushKey(SDL_SCANCODE_B, SDLK_b, true);
    PushText("b");
    IO_Update();
    EXPECT_EQ(IO_KeyHeld(66), 1);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    IO_Update();
    EXPECT_EQ(IO_KeyHeld(66), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(SdlInput, KeyboardBuiltinsOnTheMap)
{
    Call("keyboard_set_map", {65, 66});
    EXPECT_EQ(Call("keyboard_get_map", {65}), 66.0);
    // A key outside the table is not stored, and asking for it returns the number itself, the same
    // answer an unmapped key gives.
    Call("keyboard_set_map", {-3, 66});
    EXPECT_EQ(Call("keyboard_get_map", {-3}), -3.0);
    Call("keyboard_unset_map");
    EXPECT_EQ(Call("keyboard_get_map", {65}), 65.0);
    PushKey(SDL_SCANCODE_C, SDLK_c, true);
    IO_Update();
    Call("keyboard_clear", {67});
    EXPECT_EQ(Call("keyboard_check", {67}), 0.0);
    // No key-up was queued for C, so a held state left on the window side would come back with
    // this second update.
    IO_Update();
    EXPECT_EQ(Call("keyboard_check", {67}), 0.0) << "the window side was cleared too";
}

// Adds one virtual device, driven through its own SDL handle, and records the system events the
// gamepad code posts as text such as "gamepad discovered:0".
class VirtualPad : public SdlInput {
protected:
    void SetUp() override
    {
        SdlInput::SetUp();
        posted_.clear();
        // Input_Start runs with the hook empty, so whatever is reported while starting stays out
        // of posted_.
        Gamepad_Hooks().post_system_event = nullptr;
        Input_Start();
        Gamepad_Hooks().post_system_event = [](const char* type, int32_t slot) {
            posted_.push_back(std::string(type) + ":" + std::to_string(slot));
        };
        if (!OS_PadsStarted()) GTEST_SKIP() << "no SDL joystick subsystem";
    }
    void TearDown() override
    {
        // A test may already have removed its device and reset these fields, hence the checks. The
        // handle is closed before the device is detached, and both before the base fixture ends
        // the input.
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
        SdlInput::TearDown();
    }

    // Attaches a virtual standard controller (or a plain joystick with 12
    // buttons, one hat and 3 axes) and opens a handle to drive it.
    void Attach(bool controller = true)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.naxes = controller ? SDL_CONTROLLER_AXIS_MAX : 3;
        desc.nbuttons = controller ? SDL_CONTROLLER_BUTTON_MAX : 12;
        desc.nhats = controller ? 0 : 1;
        desc.name = controller ? "Test Pad" : "Test Stick";
        device_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(device_);
        ASSERT_NE(joystick_, nullptr);
    }

    // Set and Press pass controller enum values as raw numbers. This works because Attach gives a
    // controller one axis and one button for each enum value; for the plain joystick the tests use
    // raw numbers.
    void Set(SDL_GameControllerAxis axis, int16_t value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
    void Press(SDL_GameControllerButton button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down); }

    // Static because the hook's lambda captures nothing; it therefore outlives a test and is
    // cleared in SetUp.
    static inline std::vector<std::string> posted_;
    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

TEST_F(VirtualPad, ArrivesInSlotZeroAndAnswersWithThresholdsAndDeadZones)
{
    // This counts slots, not devices: it is 12 before anything is attached.
    EXPECT_EQ(Call("gamepad_get_device_count"), 12.0);
    Attach();
    IO_Update();  // the device change is scanned at the next poll
    ASSERT_EQ(posted_, (std::vector<std::string>{"gamepad discovered:0"}));
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 1.0);
    EXPECT_EQ(Call("gamepad_button_count", {0}), 16.0);
    EXPECT_EQ(Call("gamepad_is_supported"), 1.0);

    Press(SDL_CONTROLLER_BUTTON_A, true);
    Set(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // stick fully up
    Set(SDL_CONTROLLER_AXIS_LEFTX, 8192);    // a quarter right
    // A virtual trigger's raw range is the full axis: its middle is half pulled.
    Set(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 4);
    IO_Update();
    EXPECT_EQ(Call("gamepad_button_check", {0, gp_face1}), 1.0);
    EXPECT_EQ(Call("gamepad_button_check_pressed", {0, gp_face1}), 1.0);
    EXPECT_EQ(Call("gamepad_button_check", {0, gp_face2}), 0.0);
    EXPECT_NEAR(Call("gamepad_axis_value", {0, gp_axislv}), -1.0, 1e-4) << "script sees up as negative";
    EXPECT_NEAR(Gamepad_Get(0)->AxisValue(1), 1.0, 1e-4) << "the slot keeps up positive";
    // 8192 / 32768 = 0.25.
    EXPECT_NEAR(Call("gamepad_axis_value", {0, gp_axislh}), 0.25, 1e-4);
    // Raw 4 is 32772 steps above the minimum in a range of 65535, about 0.5001. Being just past
    // the middle keeps it from rounding below the 0.5 threshold checked next.
    EXPECT_NEAR(Call("gamepad_button_value", {0, gp_shoulderrb}), 0.5, 1e-3);
    EXPECT_EQ(Call("gamepad_button_check", {0, gp_shoulderrb}), 1.0) << "half a trigger is down at 0.5";

    // No update runs between these settings and the reads, so dead zone and threshold apply when a
    // value is asked for. The stick's 0.25 falls inside a dead zone of 0.5, and the trigger's 0.5
    // is below 0.75.
    Call("gamepad_set_axis_deadzone", {0, 0.5});
    EXPECT_EQ(Call("gamepad_axis_value", {0, gp_axislh}), 0.0);
    Call("gamepad_set_button_threshold", {0, 0.75});
    EXPECT_EQ(Call("gamepad_button_check", {0, gp_shoulderrb}), 0.0);
    EXPECT_EQ(Call("gamepad_get_button_threshold", {0}), 0.75);

    Press(SDL_CONTROLLER_BUTTON_A, false);
    IO_Update();
    EXPECT_EQ(Call("gamepad_button_check_released", {0, gp_face1}), 1.0);

    SDL_JoystickClose(joystick_);
    // Cleared, like device_ below, so TearDown does not close or detach a second time.
    joystick_ = nullptr;
    SDL_JoystickDetachVirtual(device_);
    device_ = -1;
    IO_Update();
    EXPECT_EQ(posted_.back(), "gamepad lost:0");
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0.0);
    EXPECT_EQ(Call("gamepad_get_axis_deadzone", {0}), 0.5) << "settings survive disconnection";
}

TEST_F(VirtualPad, PlainJoystickTakesAGenericSlotInTheRawLayout)
{
    Attach(false);
    IO_Update();
    IO_Update();  // the first poll after the scan reads the device
    ASSERT_FALSE(posted_.empty());
    EXPECT_EQ(posted_.front(), "gamepad discovered:4");
    EXPECT_STREQ(Gamepad_Get(4)->Description(), "Test Stick");
    // One diagonal hat position has to read as two buttons. The device's own 12 buttons take
    // numbers 0 to 11, and the hat follows with up at 12 and right at 13.
    SDL_JoystickSetVirtualHat(joystick_, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(joystick_, 0, 1);
    SDL_JoystickSetVirtualAxis(joystick_, 1, -32768);
    IO_Update();
    EXPECT_EQ(Call("gamepad_button_count", {4}), 16.0);
    EXPECT_EQ(Call("gamepad_button_check", {4, gp_face1}), 1.0) << "the device's first button";
    EXPECT_EQ(Call("gamepad_button_check", {4, 12}), 1.0) << "hat up";
    EXPECT_EQ(Call("gamepad_button_check", {4, 13}), 1.0) << "hat right";
    EXPECT_EQ(Call("gamepad_button_check", {4, 14}), 0.0);
    EXPECT_NEAR(Call("gamepad_axis_value", {4, gp_axislv}), -1.0, 1e-4) << "the device's own sign";
}

// No device is attached, so this also shows that the settings of an empty slot can be changed and
// read.
TEST_F(VirtualPad, RangeChecksOfTheBuiltins)
{
    static int reports = 0;
    // The counter is static so the lambda can reach it without a capture, and it is reset because
    // it keeps its value if the test is repeated in one process.
    reports = 0;
    error_sink::Install([](const char*, bool) { ++reports; });
    Call("gamepad_set_button_threshold", {0, 1.5});
    // The refused 1.5 leaves the default of 0.5 in place.
    EXPECT_EQ(Call("gamepad_get_button_threshold", {0}), 0.5);
    Call("gamepad_set_axis_deadzone", {0, 0});
    Call("gamepad_set_axis_deadzone", {0, 1});
    EXPECT_EQ(Call("gamepad_get_axis_deadzone", {0}), 1.0);
    EXPECT_EQ(reports, 1);
    // Slots outside 0 to 11, here -1 and 20, answer 0.
    EXPECT_EQ(Call("gamepad_is_connected", {-1}), 0.0);
    EXPECT_EQ(Call("gamepad_button_check", {20, gp_face1}), 0.0);
}

}  // namespace
