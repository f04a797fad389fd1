// Pads never read outside their arrays: every code is range-checked against
// the counts, and disconnected pads read through their cleared values.
#include "input/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/system/console.h"
#include "core/memory/memory.h"

namespace {

// Slot number is the index here. The array owns its pads: Gamepad_Init, Gamepad_End and
// Gamepad_Reset delete them, so a pointer got from Gamepad_Get must not be kept across those
// calls. An entry may be null after Gamepad_SetCount has grown the array.
std::vector<CGamepad*> g_pads;
GamepadHooks g_gamepad_hooks;
bool g_warned = false;

// A count of 0 gives null, so a value array is null exactly when its count is 0; ClearValues and
// Update test the byte size before touching the pointer for that reason.
float* NewValues(int32_t count)
{
    return count > 0 ? static_cast<float*>(MM_ALLOC_CLEAR(size_t(count) * sizeof(float))) : nullptr;
}

// Resized arrays keep their values; added slots start at 0.
float* Resize(float* old, int32_t old_count, int32_t count)
{
    float* fresh = NewValues(count);
    // Only the slots common to both sizes are copied: 20 to 16 keeps the first 16, 16 to 20 keeps
    // 16 and leaves four at 0.
    if (old != nullptr && fresh != nullptr) std::memcpy(fresh, old, size_t(std::min(old_count, count)) * sizeof(float));
    MM_FREE(old);
    return fresh;
}

void Post(const char* type, int32_t slot)
{
    if (g_gamepad_hooks.post_system_event) g_gamepad_hooks.post_system_event(type, slot);
}

}  // namespace

// Negative counts become 0 in the initialisers, which run before the body, so the arrays are
// allocated from the corrected counts.
CGamepad::CGamepad(int32_t button_count, int32_t axis_count)
    : button_count_(std::max(button_count, 0)), axis_count_(std::max(axis_count, 0))
{
    previous_buttons_ = NewValues(button_count_);
    current_buttons_ = NewValues(button_count_);
    current_axes_ = NewValues(axis_count_);
    previous_axes_ = NewValues(axis_count_);
}

CGamepad::~CGamepad()
{
    MM_FREE(previous_buttons_);
    MM_FREE(current_buttons_);
    MM_FREE(current_axes_);
    MM_FREE(previous_axes_);
}

// Current and previous arrays change size together with their count, since Update copies count
// floats between them. An unchanged count skips the reallocation, which matters because generic
// pads come through here on every reading.
void CGamepad::SetSizes(int32_t button_count, int32_t axis_count)
{
    button_count = std::max(button_count, 0);
    axis_count = std::max(axis_count, 0);
    if (button_count != button_count_) {
        previous_buttons_ = Resize(previous_buttons_, button_count_, button_count);
        current_buttons_ = Resize(current_buttons_, button_count_, button_count);
        // Stored after both Resize calls, which still need the old count to know how much to copy.
        button_count_ = button_count;
    }
    if (axis_count != axis_count_) {
        current_axes_ = Resize(current_axes_, axis_count_, axis_count);
        previous_axes_ = Resize(previous_axes_, axis_count_, axis_count);
        axis_count_ = axis_count;
    }
}

void CGamepad::ClearValues()
{
    const size_t b = size_t(button_count_) * sizeof(float), a = size_t(axis_count_) * sizeof(float);
    if (b != 0) {
        std::memset(previous_buttons_, 0, b);
        std::memset(current_buttons_, 0, b);
    }
    if (a != 0) {
        std::memset(current_axes_, 0, a);
        std::memset(previous_axes_, 0, a);
    }
}

// Each source must hold at least as many floats as the pad's own count. A null source leaves the
// current values alone, so previous and current become equal and no press or release shows.
void CGamepad::Update(const float* buttons, const float* axes)
{
    const size_t b = size_t(button_count_) * sizeof(float), a = size_t(axis_count_) * sizeof(float);
    if (b != 0) {
        // The old reading has to be saved before it is overwritten; the pressed and released tests
        // compare the two arrays.
        std::memcpy(previous_buttons_, current_buttons_, b);
        if (buttons != nullptr) std::memcpy(current_buttons_, buttons, b);
    }
    if (a != 0) {
        std::memcpy(previous_axes_, current_axes_, a);
        if (axes != nullptr) std::memcpy(current_axes_, axes, a);
    }
}

void CGamepad::SetConnected(bool connected)
{
    const bool old = connected_;
    connected_ = connected;
    // The event is posted only on a change, so back ends may repeat the call at each poll. The new
    // state is already stored when the hook runs, and the slot is -1 for a pad outside the array.
    if (old != connected) Post(connected ? "gamepad discovered" : "gamepad lost", Gamepad_SlotOf(this));
    // Both readings are cleared, so with a threshold above 0 a button held at the moment of loss
    // reads as up, without a release.
    if (!connected) ClearValues();
}

void CGamepad::SetDescription(const char* text)
{
    if (text == nullptr) return;
    // Also covers a caller passing the pad's own Description(), which would otherwise make strncpy
    // copy a buffer onto itself.
    if (std::strncmp(text, description_, GAMEPAD_DESCRIPTION_SIZE) == 0) return;
    std::strncpy(description_, text, GAMEPAD_DESCRIPTION_SIZE - 1);
    // strncpy writes no terminator when the text has 511 or more characters.
    description_[GAMEPAD_DESCRIPTION_SIZE - 1] = 0;
}

// Strips the flag bits to leave an axis index. With a dead zone of 0.2, code 0x3002 reads axis 2
// in its negative direction: -0.7 gives 0.7, while 0.7 gives 0. Unlike AxisValue, what passes the
// dead zone is not rescaled.
float CGamepad::AxisButtonValue(int32_t code, const float* axes) const
{
    code &= ~(GP_AXIS_BUTTON | GP_AXIS_IGNORED);
    const bool negative = (code & GP_AXIS_NEGATIVE) != 0;
    code &= ~GP_AXIS_NEGATIVE;
    if (code >= axis_count_ || axes == nullptr) return 0.0f;
    const float v = axes[code];
    if (negative) return v < -axis_deadzone ? std::fabs(v) : 0.0f;
    return v > axis_deadzone ? v : 0.0f;
}

// The value of a button code on the current or previous arrays; false when
// the code names nothing.
bool CGamepad::Value(int32_t code, bool current, float* out) const
{
    // Negative codes must go first: their high bits are set and would pass for flags below.
    if (code < 0) return false;
    // An axis code beyond the axis count still succeeds and reads 0, whereas a button code beyond
    // the button count fails.
    if (code & GP_AXIS_BUTTON) {
        *out = AxisButtonValue(code, current ? current_axes_ : previous_axes_);
        return true;
    }
    if (code >= button_count_) return false;
    *out = current ? current_buttons_[code] : previous_buttons_[code];
    return true;
}

bool CGamepad::ButtonDown(int32_t code) const
{
    float v;
    return Value(code, true, &v) && v >= button_threshold;
}

// True only for the reading that crosses the threshold: with 0.5, going from 0.2 to 0.6 is a
// press, 0.6 to 0.7 is not. The answer stays the same until the next Update.
bool CGamepad::ButtonPressed(int32_t code) const
{
    float now, before;
    return Value(code, true, &now) && Value(code, false, &before) && now >= button_threshold &&
           before < button_threshold;
}

// The opposite crossing: 0.6 then 0.2 is a release. A value equal to the threshold counts as held.
bool CGamepad::ButtonReleased(int32_t code) const
{
    float now, before;
    return Value(code, true, &now) && Value(code, false, &before) && now < button_threshold &&
           before >= button_threshold;
}

float CGamepad::ButtonValue(int32_t code) const
{
    float v;
    return Value(code, true, &v) ? v : 0.0f;
}

float CGamepad::AxisValue(int32_t code) const
{
    if (code < 0) return 0.0f;
    // Bit 0x1000 means a button here, though the same bit means an axis in button codes; the two
    // kinds of code are not interchangeable.
    if (code & GP_BUTTON_AXIS) {
        code &= ~GP_BUTTON_AXIS;
        return code < button_count_ ? current_buttons_[code] : 0.0f;
    }
    float sign = 1.0f;
    // The flag is removed before the range check, so 0x8001 becomes axis 1 with its sign turned.
    if (code & GP_AXIS_INVERTED) {
        sign = -1.0f;
        code &= ~GP_AXIS_INVERTED;
    }
    if (code >= axis_count_) return 0.0f;
    float v = current_axes_[code];
    const float dz = axis_deadzone;
    if (dz > 0.0f) {
        if (dz > std::fabs(v)) return 0.0f;
        const float d = v >= 0.0f ? 1.0f : -1.0f;
        // The range outside the dead zone is stretched back to 0..1 so that movement starts from 0
        // without a jump: with a dead zone of 0.2, 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, and -0.6
        // gives -0.5. A dead zone of 1 or more would divide by zero or less, so it yields full
        // deflection instead.
        v = dz >= 1.0f ? d : (std::fabs(v) - dz) / (1.0f - dz) * d;
    }
    return v * sign;
}

// Only stores the strengths; the back end's poll reads them and passes them to the device.
void CGamepad::SetVibration(float left, float right)
{
    left_vibration_ = std::clamp(left, 0.0f, 1.0f);
    right_vibration_ = std::clamp(right, 0.0f, 1.0f);
}

void Gamepad_SetCount(int32_t count)
{
    if (DebugConsole) DebugConsole->Output("Attempting to set gamepadcount to %d\n", count);
    if (count < 0) count = 0;
    if (size_t(count) == g_pads.size()) return;
    // Added slots are null until Gamepad_Init or Gamepad_Set fills them.
    g_pads.resize(size_t(count), nullptr);
}

int32_t Gamepad_Count() { return int32_t(g_pads.size()); }

CGamepad* Gamepad_Get(int32_t slot)
{
    return slot >= 0 && size_t(slot) < g_pads.size() ? g_pads[size_t(slot)] : nullptr;
}

void Gamepad_Set(int32_t slot, CGamepad* pad)
{
    if (slot >= 0 && size_t(slot) < g_pads.size()) g_pads[size_t(slot)] = pad;
}

// A null argument matches the first empty slot, if there is one.
int32_t Gamepad_SlotOf(const CGamepad* pad)
{
    for (size_t i = 0; i < g_pads.size(); ++i)
        if (g_pads[i] == pad) return int32_t(i);
    return -1;
}

void Gamepad_Init(bool generic)
{
    const int32_t generic_count = generic ? GAMEPAD_GENERIC_SLOTS : 0;
    Gamepad_SetCount(GAMEPAD_STANDARD_SLOTS + generic_count);
    for (int32_t i = 0; i < GAMEPAD_STANDARD_SLOTS + generic_count; ++i) {
        // Pads left from an earlier start are replaced, not reused; deleting a null entry does
        // nothing.
        delete g_pads[size_t(i)];
        g_pads[size_t(i)] = i < GAMEPAD_STANDARD_SLOTS
                                ? new CGamepad(GAMEPAD_STANDARD_BUTTONS, GAMEPAD_STANDARD_AXES)
                                : new CGamepad(GAMEPAD_GENERIC_BUTTONS, GAMEPAD_GENERIC_AXES);
    }
    // Scanning comes last because the back end looks pads up by slot as it attaches devices.
    Gamepad_Scan();
}

void Gamepad_End()
{
    for (CGamepad*& pad : g_pads) {
        delete pad;
        pad = nullptr;
    }
    g_pads.clear();
    if (g_gamepad_hooks.backend_end) g_gamepad_hooks.backend_end();
}

void Gamepad_Update()
{
    if (g_gamepad_hooks.poll) g_gamepad_hooks.poll();
}

void Gamepad_Scan()
{
    if (g_gamepad_hooks.scan) g_gamepad_hooks.scan();
}

// Repeats the event without touching the connected flags; SetConnected would stay silent for a pad
// already connected.
void Gamepad_PostDiscoveredEvents()
{
    for (size_t i = 0; i < g_pads.size(); ++i)
        if (g_pads[i] != nullptr && g_pads[i]->IsConnected()) Post("gamepad discovered", int32_t(i));
}

int32_t Gamepad_ButtonCode(int32_t slot, int32_t code)
{
    // Smaller codes are plain indexes or flag combinations such as 0x1003 and pass through
    // unchanged.
    if (code < 32768) return code;
    // Standard pads have their own button order, starting with the D-pad, so each constant is
    // looked up; one not listed becomes button 0.
    if (slot < GAMEPAD_STANDARD_SLOTS) {
        switch (code) {
        case gp_padu: return 0;
        case gp_padd: return 1;
        case gp_padl: return 2;
        case gp_padr: return 3;
        case gp_start: return 4;
        case gp_select: return 5;
        case gp_stickl: return 6;
        case gp_stickr: return 7;
        case gp_shoulderl: return 8;
        case gp_shoulderr: return 9;
        case gp_shoulderlb: return 10;
        case gp_shoulderrb: return 11;
        case gp_face1: return 12;
        case gp_face2: return 13;
        case gp_face3: return 14;
        case gp_face4: return 15;
        default: return 0;
        }
    }
    // The constants run consecutively, so generic pads take them by offset: gp_face1 gives 0,
    // gp_shoulderl 4, gp_padr 15. Reordering the enum would change these codes.
    if (code >= gp_face1 && code <= gp_padr) return code - gp_face1;
    return code;
}

int32_t Gamepad_AxisCode(int32_t slot, int32_t code)
{
    if (code < 32768) return code;
    if (slot < GAMEPAD_STANDARD_SLOTS) {
        switch (code) {
        // Vertical axes carry the inverted flag, so AxisValue negates them: a raw 0.5 on axis 1
        // reads as -0.5. gp_axislh reaches axis 0 through the default.
        case gp_axislv: return GP_AXIS_INVERTED | 1;
        case gp_axisrh: return 2;
        case gp_axisrv: return GP_AXIS_INVERTED | 3;
        default: return 0;
        }
    }
    // By offset and without inversion: gp_axislv gives 1, gp_axisrv 3.
    if (code >= gp_axislh && code <= gp_axisrv) return code - gp_axislh;
    return code;
}

GamepadHooks& Gamepad_Hooks() { return g_gamepad_hooks; }

// Unlike Gamepad_End, this does not call backend_end; the hook is simply dropped with the others.
void Gamepad_Reset()
{
    for (CGamepad*& pad : g_pads) delete pad;
    g_pads.clear();
    g_gamepad_hooks = GamepadHooks{};
    g_warned = false;
}

bool Gamepad_IsSupported() { return g_gamepad_hooks.supported && g_gamepad_hooks.supported(); }

void Gamepad_WarnMissing()
{
    // The flag is set only when the line is due, so a call made while a back end is present does
    // not use up the one warning.
    if (g_warned || Gamepad_IsSupported()) return;
    g_warned = true;
    if (ErrorConsole) ErrorConsole->Output("!!!!! %s not found. Gamepad support disabled\n", "SDL game controller support");
}
