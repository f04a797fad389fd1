// The control schemes: a gamepad, three keyboard schemes and the
// keyboard-and-mouse scheme write the fighter's input variables; the mouse
// scheme's guard comes from an aiming cursor that circles the fighter.
#include <cmath>

#include "core/maths/geometry.h"
#include "game/fighter/fighter.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "input/input_state.h"

namespace fighter {
namespace {

// Turns the state of one input device into the fighter's input slots, so code that reads the slots
// need not know the device. RunScheme compares pad_num with the scheme names and runs one reader
// per call. Held inputs become 0 or 1, while strike2 and strike mark the press and the release of
// the attack input. A reader has to settle up and down before it calls DoubleTap, which reads them
// back from the slots. The mouse reader gets them from Fighter_ScrMouse, and HandGuard carries a
// tapped guard from call to call in the slots themselves.
constexpr int32_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
constexpr int32_t kNumpad3 = 99, kNumpad6 = 102, kNumpad9 = 105;
constexpr int32_t kMbLeft = 1, kMbRight = 2, kMbMiddle = 3;
constexpr double kGpFace1 = 32769, kGpFace3 = 32771, kGpShoulderRb = 32776;
constexpr double kGpPadU = 32781, kGpPadD = 32782, kGpPadL = 32783, kGpPadR = 32784;

// Built-in answers come back as reals; above one half counts as true, the engine's own rule for
// truth.
bool True(double answer) { return answer > 0.5; }

// The range test comes first, so IO_KeyHeld is asked just for codes from 2 to IO_KEY_COUNT - 1;
// other codes read as not held.
bool KeyHeld(int32_t key) { return key >= 2 && key < IO_KEY_COUNT && IO_KeyHeld(key) != 0; }
bool KeyPressed(CInstance* self, int32_t key) { return True(Game_CallReal(builtin::keyboard_check_pressed, self, {double(key)})); }
bool KeyReleased(CInstance* self, int32_t key) { return True(Game_CallReal(builtin::keyboard_check_released, self, {double(key)})); }
bool MouseHeld(CInstance* self, int32_t b) { return True(Game_CallReal(builtin::mouse_check_button, self, {double(b)})); }
bool MousePressed(CInstance* self, int32_t b) { return True(Game_CallReal(builtin::mouse_check_button_pressed, self, {double(b)})); }
bool MouseReleased(CInstance* self, int32_t b) { return True(Game_CallReal(builtin::mouse_check_button_released, self, {double(b)})); }

// The device argument is the pad_num slot as it is stored, so the value that led to the gamepad
// scheme also names the pad. An answer that is not a number counts as not pressed.
bool PadTest(CInstance* self, int32_t test, double button)
{
    OwnedValue out;
    RValue b = RValue_MakeReal(button);
    Game_CallInto(test, self, out.get(), {Game_Slot(self, var::pad_num), &b});
    return IsNumber(out.v) && True(RValue_AsReal(out.get()));
}
bool PadHeld(CInstance* self, double button) { return PadTest(self, builtin::gamepad_button_check, button); }
bool PadPressed(CInstance* self, double button) { return PadTest(self, builtin::gamepad_button_check_pressed, button); }
bool PadReleased(CInstance* self, double button) { return PadTest(self, builtin::gamepad_button_check_released, button); }

void SetFlag(CInstance* self, int32_t slot, bool on) { Set(self, slot, on ? 1 : 0); }

// A direction released opens its double-tap window, held while it is open
// marks a double tap; only while no guard input is held.
void DoubleTap(CInstance* self, int32_t window, bool released, bool held)
{
    // With the guard up or down the window is left as it stands, neither opened nor closed.
    if (Eq(self, var::up, 1) || Eq(self, var::down, 1)) return;
    // A window at 0 is closed, above 0 open, and -1 is a marked double tap. A release at 0 stores
    // 8, and holding again while it is above 0 stores -1. From -1 neither branch applies, so the
    // mark stays until other code puts 0 back, as Fighter_Alarm3 does.
    if (released && Eq(self, window, 0)) Set(self, window, 8);
    else if (held && Gt(self, window, 0)) Set(self, window, -1);
}

// The guard of the two hand schemes: followed while held, or moved by taps.
void HandGuard(CInstance* self, bool down_held, bool up_held, bool down_pressed, bool up_pressed)
{
    if (Eq(self, var::hold, 1)) {
        SetFlag(self, var::down, down_held);
        SetFlag(self, var::up, up_held);
        return;
    }
    // A hold value other than 0 or 1 leaves the guard untouched.
    if (!Eq(self, var::hold, 0)) return;
    int tap = 0;
    if (down_pressed) tap = 1;
    // Tested second, so up wins when both keys are pressed in the same call.
    if (up_pressed) tap = -1;
    if (tap == 1) {
        // Read before up is cleared below. A down tap moves one level: high (up 1) goes to middle
        // (both 0), middle goes to low (down 1), and low stays low.
        const bool from_high = Eq(self, var::up, 1);
        Set(self, var::up, 0);
        Set(self, var::down, from_high ? 0 : 1);
    } else if (tap == -1) {
        // The mirror of the down tap: low goes to middle, middle to high, and high stays high.
        const bool from_low = Eq(self, var::down, 1);
        Set(self, var::up, from_low ? 0 : 1);
        Set(self, var::down, 0);
    }
}

// RunScheme fills this by position and the fields share one type, so a changed order would still
// compile but swap the keys.
struct Keys {
    int32_t dodge, shove, down, up, right, left, attack;
};

void KeyboardScheme(CInstance* self, const Keys& k, bool hand)
{
    SetFlag(self, var::dodge, KeyHeld(k.dodge));
    SetFlag(self, var::R2, KeyHeld(k.shove));
    if (hand) {
        HandGuard(self, KeyHeld(k.down), KeyHeld(k.up), KeyPressed(self, k.down), KeyPressed(self, k.up));
    } else {
        SetFlag(self, var::down, KeyHeld(k.down));
        SetFlag(self, var::up, KeyHeld(k.up));
    }
    SetFlag(self, var::right, KeyHeld(k.right));
    SetFlag(self, var::left, KeyHeld(k.left));
    SetFlag(self, var::action, KeyHeld(k.attack));
    SetFlag(self, var::strike2, KeyPressed(self, k.attack));
    SetFlag(self, var::strike, KeyReleased(self, k.attack));
    // These follow the guard writes, since DoubleTap returns early when up or down is 1.
    DoubleTap(self, var::doubletapr, KeyReleased(self, k.right), KeyHeld(k.right));
    DoubleTap(self, var::doubletapl, KeyReleased(self, k.left), KeyHeld(k.left));
}

void GamepadScheme(CInstance* self)
{
    SetFlag(self, var::dodge, PadHeld(self, kGpFace1));
    SetFlag(self, var::R2, PadHeld(self, kGpShoulderRb));
    SetFlag(self, var::down, PadHeld(self, kGpPadD));
    SetFlag(self, var::up, PadHeld(self, kGpPadU));
    SetFlag(self, var::right, PadHeld(self, kGpPadR));
    SetFlag(self, var::left, PadHeld(self, kGpPadL));
    SetFlag(self, var::action, PadHeld(self, kGpFace3));
    SetFlag(self, var::strike2, PadPressed(self, kGpFace3));
    SetFlag(self, var::strike, PadReleased(self, kGpFace3));
    DoubleTap(self, var::doubletapr, PadReleased(self, kGpPadR), PadHeld(self, kGpPadR));
    DoubleTap(self, var::doubletapl, PadReleased(self, kGpPadL), PadHeld(self, kGpPadL));
}

void MouseScheme(CInstance* self)
{
    SetFlag(self, var::dodge, KeyHeld('C') || MouseHeld(self, kMbRight));
    SetFlag(self, var::R2, KeyHeld('V') || MouseHeld(self, kMbMiddle));
    OwnedValue ignored;
    // Writes up and down from the aim, so it must run before the DoubleTap calls below.
    Game_CallScript(script_id::scr_mouse, self, self, ignored.get(), {});
    SetFlag(self, var::right, KeyHeld('D'));
    SetFlag(self, var::left, KeyHeld('A'));
    SetFlag(self, var::action, MouseHeld(self, kMbLeft));
    SetFlag(self, var::strike2, MousePressed(self, kMbLeft));
    SetFlag(self, var::strike, MouseReleased(self, kMbLeft));
    DoubleTap(self, var::doubletapr, KeyReleased(self, 'D'), KeyHeld('D'));
    DoubleTap(self, var::doubletapl, KeyReleased(self, 'A'), KeyHeld('A'));
}

}  // namespace

void RunScheme(CInstance* self)
{
    if (IsText(self, var::pad_num, "ai")) {
        OwnedValue ignored;
        Game_CallScript(script_id::scr_ai, self, self, ignored.get(), {});
    } else if (IsText(self, var::pad_num, "keyboard")) {
        KeyboardScheme(self, {'X', 'C', kDown, kUp, kRight, kLeft, 'Z'}, false);
    } else if (IsText(self, var::pad_num, "keyboarda")) {
        KeyboardScheme(self, {'N', 'M', 'S', 'W', 'D', 'A', 'B'}, true);
    } else if (IsText(self, var::pad_num, "keyboardb")) {
        KeyboardScheme(self, {kNumpad6, kNumpad9, kDown, kUp, kRight, kLeft, kNumpad3}, true);
    } else if (IsText(self, var::pad_num, "keyboardmouse")) {
        MouseScheme(self);
    } else {
        // A pad_num that matches no name lands here, numbers included, such as the -4 that
        // Fighter_Create stores.
        GamepadScheme(self);
    }
}

}  // namespace fighter

using namespace fighter;

// The mouse aim: the cursor moves with the mouse's motion since the last
// call, stays on a circle of 35 in front of the fighter, and its angle picks
// the guard.
RValue* Fighter_ScrMouse(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::scr_mouse]);
    Game_ScriptResultStart(result);
    frame.Line(1);
    Game_CallReal(builtin::window_set_cursor, self, {-1});
    frame.Line(2);
    const double w = Game_CallReal(builtin::window_get_width, self, {});
    const double h = Game_CallReal(builtin::window_get_height, self, {});
    // The pointer is put back at the window's centre below, so its offset from there is the new
    // motion. With a width of 640, a pointer at 340 and a sensitivity of 0.3 give 20 * 0.3 = 6.
    // hspd is added unscaled, so the cursor travels with the fighter.
    const double mx = (Game_CallReal(builtin::window_mouse_get_x, self, {}) - w / 2) * Num(self, var::mousesensitivity) +
                      Num(self, var::hspd);
    const double my = (Game_CallReal(builtin::window_mouse_get_y, self, {}) - h / 2) * Num(self, var::mousesensitivity);
    frame.Line(3);
    if (!RealLt(my, 15) || !RealGt(my, -15)) Set(self, var::sprchange, 0);
    frame.Line(4);
    Set(self, var::cursor_x, Num(self, var::cursor_x) + mx);
    Set(self, var::cursor_y, Num(self, var::cursor_y) + my);
    // Must come after both mouse reads; without it the same offset would be added again on the
    // next call.
    Game_CallReal(builtin::window_mouse_set, self, {w / 2, h / 2});
    const double x = Bi(self, builtin_var::x), y = Bi(self, builtin_var::y);
    const double xscale = Bi(self, builtin_var::image_xscale);
    const double ox = Num(self, var::cursor_x) - x, oy = Num(self, var::cursor_y) - y;
    const double d = Game_CallReal(builtin::sqrt, self, {oy * oy + ox * ox});
    if (d > kEpsilon) {
        // Both limits are 35, so k scales the offset to that length: (30, 40) has d = 50 and k =
        // 0.7, which gives (21, 28).
        const double k = Game_CallReal(builtin::clamp, self, {d, 35, 35}) / d;
        Set(self, var::cursor_x, x + ox * k);
        Set(self, var::cursor_y, y + oy * k);
    } else {
        // On the origin the push has no direction: straight ahead.
        Set(self, var::cursor_x, x + 35 * (RealEq(xscale, 1) ? 1 : -1));
        Set(self, var::cursor_y, y);
    }
    // Keeps the cursor at least 20 ahead in x: facing right, an offset of (0, 35) becomes (20,
    // 35). Facing left the products are negative, so the limits change places to keep the smaller
    // one first.
    if (RealEq(xscale, 1))
        Set(self, var::cursor_x, Game_CallReal(builtin::clamp, self, {Num(self, var::cursor_x), x + xscale * 20, x + xscale * 100}));
    else
        Set(self, var::cursor_x, Game_CallReal(builtin::clamp, self, {Num(self, var::cursor_x), x + xscale * 100, x + xscale * 20}));
    frame.Line(5);
    const double a = Math_PointDirection(float(x), float(y), float(Num(self, var::cursor_x)), float(Num(self, var::cursor_y)));
    frame.Line(6);
    auto zone = [&](bool up, bool down) {
        Set(self, var::mouseup, up ? 1 : 0);
        Set(self, var::mousedown, down ? 1 : 0);
    };
    // These are the complements of RealLt and RealGt, so an angle on a shared bound falls in just
    // one of the two neighbouring zones.
    const auto ge = [](double v, double b) { return !RealLt(v, b); };
    const auto le = [](double v, double b) { return !RealGt(v, b); };
    // Facing right, the middle zone straddles 0 and needs two tests: 350 and 10 are both middle,
    // 30 is up and 300 is down. Facing left it lies around 180. When no test matches, mouseup and
    // mousedown keep their last values.
    if (RealEq(xscale, 1)) {
        if (ge(a, 20) && RealLt(a, 270)) zone(true, false);
        else if (RealLt(a, 20) || ge(a, 340)) zone(false, false);
        else if (ge(a, 270) && RealLt(a, 340)) zone(false, true);
    } else if (RealEq(xscale, -1)) {
        if (RealGt(a, 90) && le(a, 156)) zone(true, false);
        else if (RealGt(a, 156) && le(a, 204)) zone(false, false);
        else if (RealGt(a, 204) && RealLt(a, 270)) zone(false, true);
    }
    frame.Line(7);
    if (Eq(self, var::mouseup, 1)) {
        Set(self, var::up, 1);
        Set(self, var::down, 0);
        Set(self, var::mouseframe, 1);
    } else if (Eq(self, var::mousedown, 1)) {
        Set(self, var::up, 0);
        Set(self, var::down, 1);
        Set(self, var::mouseframe, 2);
    } else {
        Set(self, var::up, 0);
        Set(self, var::down, 0);
        Set(self, var::mouseframe, 0);
    }
    return result;
}
