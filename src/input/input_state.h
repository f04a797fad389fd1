// Keyboard and mouse state in two copies: the window side, written by the
// window-system notifications as they arrive, and the game copy, which every
// input built-in, the input events and the recording read. IO_Update runs
// once per step: it clears the one-step edges of the game copy, then merges
// the window side in (live) or reads one recorded frame (playback).
// Key codes are Windows virtual-key codes 0..255; every code outside that
// range (negative ones included) is ignored by every operation here.
#pragma once

#include <cstdint>

constexpr int IO_KEY_COUNT = 256;
constexpr int IO_STRING_UNITS = 1025;  // 1024 characters and the terminator
constexpr int IO_MOUSE_DEVICES = 10;
constexpr int IO_MOUSE_BUTTONS = 3;
constexpr int IO_TOUCH_SLOTS = 128;

struct KeyboardState {
    uint8_t down[IO_KEY_COUNT];
    uint8_t pressed[IO_KEY_COUNT];
    uint8_t released[IO_KEY_COUNT];
    uint16_t text[IO_STRING_UNITS];
    int32_t last_key;
    int32_t current_key;
    uint16_t last_char;
};

struct WindowKeyboardState : KeyboardState {
    int32_t previous_key;
    int32_t length;  // characters in the window-side string
};

struct MouseState {
    uint8_t held[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t pressed[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t released[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    int32_t current_button[IO_MOUSE_DEVICES];
    int32_t last_button[IO_MOUSE_DEVICES];
    uint8_t wheel_up[IO_MOUSE_DEVICES];
    uint8_t wheel_down[IO_MOUSE_DEVICES];
    int32_t device_x[IO_MOUSE_DEVICES];
    int32_t device_y[IO_MOUSE_DEVICES];
    int32_t mouse_x, mouse_y;
    int32_t cursor_x, cursor_y;
};

struct WindowMouseState {
    uint8_t held[IO_MOUSE_BUTTONS];
    uint8_t pressed[IO_MOUSE_BUTTONS];
    uint8_t released[IO_MOUSE_BUTTONS];
    int32_t current_button;
    int32_t last_button;
    uint8_t wheel_up, wheel_down;
    int32_t x, y;
};

// A finger of a touch screen beyond the one the mouse follows: window-side
// state of pointer devices 1 to 9, merged like the mouse.
struct WindowFingerState {
    uint8_t held, pressed, released;
    int32_t x, y;
};

// One pointer contact; bit 31 of state set while it is down.
struct TouchSlot {
    int32_t state;
    int32_t x, y;
    int32_t reserved;
    int32_t word4;
};

// The program-wide input state (one instance).
struct InputState {
    WindowKeyboardState window_keys;
    KeyboardState keys;
    WindowMouseState window_mouse;
    WindowFingerState window_fingers[IO_MOUSE_DEVICES];  // entry 0 unused: device 0 is the mouse
    MouseState mouse;
    TouchSlot staging_touch[IO_TOUCH_SLOTS];
    TouchSlot touch[IO_TOUCH_SLOTS];
    int32_t key_map[IO_KEY_COUNT];
    bool merged_once;
};
InputState& IO_State();

// What the input layer asks of the platform; tests install fakes. Null
// entries answer "up", (0, 0) and do nothing.
struct InputPlatform {
    bool (*shift_down)(bool left) = nullptr;          // left/right Shift polled at each merge
    void (*cursor_position)(int32_t* x, int32_t* y) = nullptr;  // screen coordinates
    void (*pump_messages)() = nullptr;                // runs the window-system notifications
    void (*sleep_ms)(int32_t ms) = nullptr;
    void (*client_size)(int32_t* width, int32_t* height) = nullptr;  // of the window, for finger positions
};
InputPlatform& IO_Platform();

// Everything back to the zero-filled start state (the key map to the
// identity); platform seams and recording are left alone.
void IO_Reset();

// Window-side notifications.
void IO_KeyDown(int32_t key, int32_t modifiers, bool repeat);
void IO_KeyUp(int32_t key, int32_t modifiers);
void IO_Char(int32_t code);
void IO_MouseDown(int32_t button, int32_t x, int32_t y);
void IO_MouseUp(int32_t button, int32_t x, int32_t y);
void IO_MouseMove(int32_t x, int32_t y);
// A finger as device 1 to 9 (state 1 down, 0 moved, -1 up) at a position
// normalised to the window; fingers are not part of input recordings.
void IO_Finger(int32_t device, int32_t state, float x, float y);
void IO_MouseWheelUp();
void IO_MouseWheelDown();

void IO_MergeWindowInput();
void IO_Update();
void IO_Clear();
// False when the -playback file cannot be opened.
bool IO_Start();
void IO_End();
// The frame loop copies the staging touch slots into the game copy.
void IO_CopyTouchSlots();

uint8_t IO_KeyHeld(int32_t key);
uint8_t IO_KeyPressed(int32_t key);
uint8_t IO_KeyReleased(int32_t key);
void IO_ClearKey(int32_t key);
void IO_ClearKeys();
int32_t IO_GetCurrentKey();
int32_t IO_GetLastKey();
uint16_t IO_GetLastChar();  // [for tests]
// The last character typed, as keyboard_lastchar reads it: a character
// outside the basic plane (typed as two units, the last one kept) whole while
// the keyboard string ends with it, U+FFFD for half of one.
uint32_t IO_GetLastCharacter();
void IO_SetCurrentKey(int32_t key);
void IO_SetLastKey(int32_t key);
// The last character as a 16-bit unit, in both copies.
void IO_SetLastChar(uint16_t unit);
// UTF-8 copy of the game string in a static buffer valid until the next call.
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* utf8);

int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetLastMouseButton(int32_t device);
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetLastMouseButton(int32_t button, int32_t device);
uint8_t IO_MouseButtonHeld(int32_t button, int32_t device);
uint8_t IO_MouseButtonPressed(int32_t button, int32_t device);
uint8_t IO_MouseButtonReleased(int32_t button, int32_t device);
uint8_t IO_WheelUp(int32_t device);
uint8_t IO_WheelDown(int32_t device);
void IO_ClearMouseButton(int32_t button, int32_t device);
// A device's position in window client coordinates (the game copy); 0 for a
// device outside 0 to 9.
int32_t IO_GetRawMouseX(int32_t device);
int32_t IO_GetRawMouseY(int32_t device);

int32_t IO_MapKey(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t code);
void IO_ResetKeyMap();

// Steps of IO_Update that belong to other parts: the gamepad poll and the
// virtual buttons (live play only). Null: nothing.
struct InputUpdateHooks {
    void (*poll_gamepads)() = nullptr;
    void (*virtual_buttons)() = nullptr;
    void (*gamepads_end)() = nullptr;
};
InputUpdateHooks& IO_UpdateHooks();
