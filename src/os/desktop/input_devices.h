// Keyboard, mouse and pad devices of the window system, in the terms the
// input layer uses: Windows virtual-key codes, UTF-16 typed characters,
// buttons 1 left, 2 right, 3 middle, wheel directions, and pad slots
// (0-3 standard controllers, 4 and up generic joysticks).
// Notifications are delivered as the window system queues them (inside the
// event pump, or at once for events pushed by a program).
#pragma once

#include <cstdint>

struct OSInputHandlers {
    void (*key_down)(int32_t vk, int32_t modifiers, bool repeat) = nullptr;
    void (*key_up)(int32_t vk, int32_t modifiers) = nullptr;
    void (*character)(int32_t utf16_unit) = nullptr;
    void (*mouse_down)(int32_t button, int32_t x, int32_t y) = nullptr;
    void (*mouse_up)(int32_t button, int32_t x, int32_t y) = nullptr;
    void (*mouse_move)(int32_t x, int32_t y) = nullptr;
    void (*wheel)(int32_t direction) = nullptr;  // +1 forward, -1 backward
    void (*activation)() = nullptr;              // focus gained or lost
    void (*devices_changed)() = nullptr;         // a pad came or went
    // A further finger on a touch screen as pointer device 1 to 9, at a
    // position normalised to the window (0 to 1). The window system's mouse
    // emulation drives device 0 with the finger it follows, so that finger is
    // never reported here. state: 1 down, 0 moved, -1 up.
    void (*finger)(int32_t device, int32_t state, float x, float y) = nullptr;
};
// Modifier mask bits of key notifications.
constexpr int32_t OS_MOD_SHIFT = 1, OS_MOD_ALT = 2, OS_MOD_CONTROL = 4;

// Starts (or replaces) delivery; the event subsystem is started when needed.
void OS_InputInstall(const OSInputHandlers& handlers);
void OS_InputUninstall();

// The virtual-key code of a key: letters by keycode, the rest by scancode,
// the numpad by the NumLock state. 0 when the key has no code.
int32_t OS_VirtualKeyFor(int32_t sdl_keycode, int32_t sdl_scancode, bool numlock);
// A scancode that produces the virtual-key code (0 when none).
int32_t OS_ScancodeForVirtualKey(int32_t vk);

bool OS_InputShiftDown(bool left);
void OS_InputCursorPosition(int32_t* x, int32_t* y);
// The instantaneous state of a key by virtual-key code.
bool OS_InputKeyDownNow(int32_t vk);
bool OS_InputNumLock();
void OS_InputSetNumLock(bool on);
// Queues a key-down or key-up that arrives later as a notification.
void OS_InputInjectKey(int32_t vk, bool down);

// Pads. Start and stop the controller subsystems; false when unavailable.
bool OS_PadsStart();
void OS_PadsStop();
bool OS_PadsStarted();
// Hands a mapping line to the controller database.
bool OS_PadAddMapping(const char* line);

struct OSPadChange {
    void (*attached)(int32_t slot, const char* name, const uint8_t (&guid)[16]) = nullptr;
    void (*detached)(int32_t slot) = nullptr;
};
// Opens devices that are not open yet into free slots (controllers into
// 0-3; others into generic slots 4 .. 3 + generic_slots, taking the most
// recently freed slot first) and closes devices that went away.
void OS_PadsScan(int32_t generic_slots, const OSPadChange& change);

// A standard slot in the 16-button, 4-axis layout (sticks with up
// positive, triggers 0 to 1); false when no device is there any more.
bool OS_PadReadStandard(int32_t slot, float (&buttons)[16], float (&axes)[4]);

constexpr int32_t OS_PAD_MAX_BUTTONS = 128, OS_PAD_MAX_AXES = 40, OS_PAD_MAX_HATS = 8;
struct OSJoystickReading {
    int32_t button_count = 0, axis_count = 0, hat_count = 0;
    float buttons[OS_PAD_MAX_BUTTONS] = {};
    float axes[OS_PAD_MAX_AXES] = {};    // -1 to 1
    uint8_t hats[OS_PAD_MAX_HATS] = {};  // 1 up, 2 right, 4 down, 8 left
};
bool OS_PadReadGeneric(int32_t slot, OSJoystickReading* out);
// Motor strengths 0 to 1, resent every step.
void OS_PadRumble(int32_t slot, float left, float right);

// Legacy joysticks 0 and 1: joystick devices 0 and 1 as the older joystick
// interface presents them (opened beside the pad slots' view of the same
// device). Axes X, Y, Z, R, U, V from 0 to 65535 (missing ones centred),
// a 32-bit button mask, the hat in hundredths of degrees clockwise from up
// (65535 centred or absent). The capability word has bits for Z, R, U, V
// and a hat.
struct OSLegacyJoystick {
    char name[260] = {};
    int32_t axis_count = 0, button_count = 0;
    uint32_t capabilities = 0;
    uint32_t axes[6] = {};
    uint32_t buttons = 0;
    uint32_t pov = 65535;
};
constexpr uint32_t OS_JOYCAPS_HASZ = 1, OS_JOYCAPS_HASR = 2, OS_JOYCAPS_HASU = 4, OS_JOYCAPS_HASV = 8,
                   OS_JOYCAPS_HASPOV = 16;
// Reads a legacy joystick, opening the device when it is not open yet; false
// when there is none (or the pads are not started).
bool OS_LegacyJoystickRead(int32_t which, OSLegacyJoystick* out);
// Closes both (they are opened again on the next read).
void OS_LegacyJoysticksClose();
// The fingers being tracked forgotten (tests).
void OS_InputResetFingers();  // [for tests]

// Lets the window system queue pending input (the notifications follow).
void OS_InputPumpEvents();
