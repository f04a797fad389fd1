// The device-independent gamepad model: one CGamepad per pad slot in a
// growable pad array (slots 0-3 standard pads with 16 buttons and 4 axes,
// slots 4-11 generic pads), the held/pressed/released and dead-zone tests,
// and the translation of the script's gp_ constants into slot codes.
// Back ends fill the pads through Update and SetConnected; connection
// changes are posted as "gamepad discovered" / "gamepad lost" system events.
#pragma once

#include <cstdint>

constexpr int32_t GAMEPAD_STANDARD_SLOTS = 4;
constexpr int32_t GAMEPAD_STANDARD_BUTTONS = 16;
constexpr int32_t GAMEPAD_STANDARD_AXES = 4;
constexpr int32_t GAMEPAD_GENERIC_SLOTS = 8;
constexpr int32_t GAMEPAD_GENERIC_BUTTONS = 128;
constexpr int32_t GAMEPAD_GENERIC_AXES = 40;
constexpr int32_t GAMEPAD_DESCRIPTION_SIZE = 512;

// Button codes: bit 0x1000 an axis read as a button (0x2000 its negative
// direction, 0x4000 ignored); axis codes: 0x1000 a button read as an axis,
// 0x8000 an inverted axis.
constexpr int32_t GP_AXIS_BUTTON = 0x1000, GP_AXIS_NEGATIVE = 0x2000, GP_AXIS_IGNORED = 0x4000;
constexpr int32_t GP_BUTTON_AXIS = 0x1000, GP_AXIS_INVERTED = 0x8000;

// The gp_ constants.
enum GamepadConstant : int32_t {
    gp_face1 = 32769, gp_face2, gp_face3, gp_face4, gp_shoulderl, gp_shoulderr, gp_shoulderlb, gp_shoulderrb,
    gp_select, gp_start, gp_stickl, gp_stickr, gp_padu, gp_padd, gp_padl, gp_padr,
    gp_axislh, gp_axislv, gp_axisrh, gp_axisrv,
};

class CGamepad {
public:
    CGamepad(int32_t button_count, int32_t axis_count);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    void SetSizes(int32_t button_count, int32_t axis_count);
    void ClearValues();
    // Current values move to previous, then the new ones become current.
    void Update(const float* buttons, const float* axes);
    void SetConnected(bool connected);
    bool IsConnected() const { return connected_; }
    // Null is ignored; at most 511 characters are kept.
    void SetDescription(const char* text);
    const char* Description() const { return description_; }
    int32_t GetButtonCount() const { return connected_ ? button_count_ : 0; }
    int32_t GetAxisCount() const { return connected_ ? axis_count_ : 0; }
    int32_t RawButtonCount() const { return button_count_; }  // [for tests]
    int32_t RawAxisCount() const { return axis_count_; }  // [for tests]

    bool ButtonDown(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    float AxisValue(int32_t code) const;

    void SetVibration(float left, float right);
    float LeftVibration() const { return left_vibration_; }
    float RightVibration() const { return right_vibration_; }
    void SetColour(uint32_t) {}
    float button_threshold = 0.5f;
    float axis_deadzone = 0.0f;

private:
    float AxisButtonValue(int32_t code, const float* axes) const;
    bool Value(int32_t code, bool current, float* out) const;

    bool connected_ = false;
    int32_t button_count_ = 0;
    int32_t axis_count_ = 0;
    float* previous_buttons_ = nullptr;
    float* current_buttons_ = nullptr;
    float* current_axes_ = nullptr;
    float* previous_axes_ = nullptr;
    float left_vibration_ = 0.0f;
    float right_vibration_ = 0.0f;
    char description_[GAMEPAD_DESCRIPTION_SIZE] = {};
};

// The pad array.
void Gamepad_SetCount(int32_t count);
int32_t Gamepad_Count();
CGamepad* Gamepad_Get(int32_t slot);  // null outside the array
void Gamepad_Set(int32_t slot, CGamepad* pad);  // [for tests]
int32_t Gamepad_SlotOf(const CGamepad* pad);  // -1 when not in the array
// Builds the array: 4 standard pads and, when `generic` is true, 8 generic
// pads after them.
void Gamepad_Init(bool generic);
// Deletes every pad and empties the array, then ends the back end.
void Gamepad_End();
// The per-step poll (live play only) and the device scan.
void Gamepad_Update();
void Gamepad_Scan();
// "gamepad discovered" again for every connected pad (game restart).
void Gamepad_PostDiscoveredEvents();

// Translation of script codes for the pad in `slot`.
int32_t Gamepad_ButtonCode(int32_t slot, int32_t code);
int32_t Gamepad_AxisCode(int32_t slot, int32_t code);

// Seams to the back end and to the asynchronous events.
struct GamepadHooks {
    // Posts the system event {"event_type", "pad_index"} (other event 75).
    void (*post_system_event)(const char* event_type, int32_t pad_index) = nullptr;
    void (*poll)() = nullptr;
    void (*scan)() = nullptr;
    void (*backend_end)() = nullptr;
    bool (*supported)() = nullptr;  // a pad back end is present
};
GamepadHooks& Gamepad_Hooks();
// Deletes the pads and forgets the hooks (tests).
void Gamepad_Reset();
// Once per run, when no back end is present: the missing-library line.
void Gamepad_WarnMissing();
bool Gamepad_IsSupported();
