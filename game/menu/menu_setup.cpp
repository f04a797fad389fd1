// The player set-up page's step: joining from the keyboard or a pad, the
// scheme list, each joined column's costume and colour rows and readiness,
// the page's way on and back, and the costume colours.
#include <cmath>
#include <iterator>

#include "game/duel_assets.h"
#include "game/menu/menu_calls.h"
#include "game/menu/menu_pages.h"
#include "game/menu/menu_settings.h"
#include "game/native.h"
#include "game/vars.h"

namespace menu {

namespace {

// The variables one column works on; `first` is player 1's column.
struct Column {
    bool first;
    // These are slot numbers, not values. The player slot holds kNone while the column is empty,
    // the text "keyboardselect" while a scheme is being picked, then a scheme text or the number
    // of a pad.
    int32_t player, other, select, ready, other_ready, held;
    // In cursor order: the value in the select slot indexes this list and kRows alike, so both
    // must be changed together.
    int32_t rows[7];
};

const Column kColumns[2] = {
    {true, var::player1, var::player2, var::player1select, var::player1ready, var::player2ready, var::p1held,
     {var::hair1, var::hak1, var::robe1, var::hat1, var::hval, var::sval, var::vval}},
    {false, var::player2, var::player1, var::player2select, var::player2ready, var::player1ready, var::p2held,
     {var::hair2, var::hak2, var::robe2, var::hat2, var::hval2, var::sval2, var::vval2}},
};

struct RowRange {
    bool held;  // changed per step while held, else per press
    double bottom, top;
};
const RowRange kRows[7] = {
    {false, 0, 2}, {false, 0, 1}, {false, 0, 1}, {false, 0, 1}, {true, 5, 250}, {true, 5, 180}, {true, 50, 200},
};

// Flags of one run of the step: keys player 1's column has handled.
struct StepFlags {
    // Player 1's column runs first and sets these, so that one press of Enter or Escape it has
    // used is not taken again by player 2's column in the same step.
    bool confirmed = false;
    bool cancelled = false;
};

bool IsSetupText(CInstance* self, int32_t slot, const char* text) { return SlotIsText(self, slot, text); }

bool IsKeyboardValue(const RValue& value)
{
    return IsText(value, "keyboardselect") || IsText(value, "keyboard") || IsText(value, "keyboardmouse") ||
           IsText(value, "keyboarda") || IsText(value, "keyboardb");
}

bool AnyPressed(CInstance* self, std::initializer_list<int32_t> keys)
{
    for (int32_t k : keys)
        if (KeyPressed(self, k)) return true;
    return false;
}

void Move(CInstance* self, int32_t slot, double by)
{
    SetReal(self, slot, Real(self, slot) + by);
    PlayMenuSound(self, asset::s_ui2);
}

// Keeps a list cursor circular over 0..last: with last 5, a step down from 5 gives 6 and becomes
// 0, a step up from 0 gives -1 and becomes 5.
void Wrap(CInstance* self, int32_t slot, double last)
{
    const double value = Real(self, slot);
    if (Above(value, last)) SetReal(self, slot, 0);
    else if (Below(value, 0)) SetReal(self, slot, last);
}

// B1: joining a column that nobody holds. The keys depend on what the other
// column holds while it is a keyboard value and not ready; Enter is counted
// apart because player 2 may not use one player 1 has handled this step.
struct JoinKeys {
    const char* other;  // null: every other case
    int32_t keys[2][3];  // player 1, player 2 (Enter apart); 0 ends a list
    bool enter;
    bool sets_flag;  // player 1 only
};

const JoinKeys kJoinKeys[] = {
    {"keyboardb", {{key::space, key::B}, {key::space, key::B}}, false, false},
    {"keyboarda", {{key::numpad1}, {key::numpad1}}, true, true},
    {"keyboardmouse", {{key::numpad1, key::Z, key::B}, {key::numpad1, key::Z, key::B}}, true, false},
    {"keyboardselect", {{0}, {0}}, false, false},
    {"keyboard", {{0}, {0}}, false, false},
    {nullptr, {{key::space, key::Z}, {key::space, key::Z, key::B}}, true, true},
};

// Picks the row of kJoinKeys that fits the other column, tests its keys, then looks at the pads. A
// successful join puts the column into the scheme list or, for a pad, straight onto its costume
// rows.
void Join(CInstance* self, const Column& c, StepFlags& flags)
{
    const RValue& other = Slot(self, c.other);
    const bool other_keyboard = IsKeyboardValue(other) && !SlotIs(self, c.other_ready, 1);
    // The last row is the general case, used when the other column is empty, on a pad, or already
    // ready, and so it must stay last in the table.
    const JoinKeys* row = &kJoinKeys[std::size(kJoinKeys) - 1];
    if (other_keyboard)
        for (const JoinKeys& k : kJoinKeys)
            if (k.other != nullptr && IsText(other, k.other)) {
                row = &k;
                break;
            }
    // Without the flag test, the Enter that brings player 1 in would also bring player 2 in during
    // the same step.
    const bool enter = row->enter && KeyPressed(self, key::enter) && (c.first || !flags.confirmed);
    bool join = enter;
    for (int32_t k : row->keys[c.first ? 0 : 1])
        if (!join && k != 0) join = KeyPressed(self, k);
    if (join) {
        SetText(self, c.player, "keyboardselect");
        SetReal(self, c.select, 0);
        PlayMenuSound(self, asset::s_ui);
        if (c.first && row->sets_flag) flags.confirmed = true;
    }
    // Runs even after a keyboard join, and a pad's number then replaces "keyboardselect". If pads
    // 2 and 5 press start in one step, both pass and 5 stays, being written last. A pad the other
    // column already holds is skipped.
    for (int32_t i = 0; i <= 7; ++i) {
        if (!PadPressed(self, i, pad::start) || SlotIs(self, c.other, i)) continue;
        SetReal(self, c.player, i);
        SetReal(self, c.select, 0);
        PlayMenuSound(self, asset::s_ui);
        // Only the first column hands the menu keys to its pad; a pad joining as player 2 leaves
        // them where they are.
        if (c.first) SetReal(self, var::playermenu, i);
    }
}

// B2: the scheme list of a column that joined from the keyboard.
void ChooseScheme(CInstance* self, const Column& c, StepFlags& flags)
{
    // While the other column plays on one half of the keyboard, the keys of that half are ignored
    // here, so its owner cannot move this list by accident. Z and X stay open to both.
    const bool other_a = IsSetupText(self, c.other, "keyboarda");
    const bool other_b = IsSetupText(self, c.other, "keyboardb");
    if ((KeyPressed(self, key::up) && !other_b) || (KeyPressed(self, key::W) && !other_a)) Move(self, c.select, -1);
    else if ((KeyPressed(self, key::down) && !other_b) || (KeyPressed(self, key::S) && !other_a)) Move(self, c.select, 1);
    Wrap(self, c.select, 5);

    const bool confirm = (KeyPressed(self, key::space) && !other_a) || KeyPressed(self, key::Z) ||
                         (KeyPressed(self, key::enter) && !other_b);
    if (confirm) {
        struct Entry {
            const char* scheme;
            bool tap;
        };
        static const Entry entries[6] = {{"keyboardmouse", false}, {"keyboard", false}, {"keyboarda", false},
                                         {"keyboardb", false},     {"keyboarda", true}, {"keyboardb", true}};
        // The cursor number selects the entry. Entries 4 and 5 store the same scheme texts as 2
        // and 3 and differ in setting the held slot to 0.
        for (int32_t e = 0; e < 6; ++e) {
            if (!SlotIs(self, c.select, e)) continue;
            const Entry& entry = entries[e];
            const bool half = e >= 2;
            // A refused half leaves the column in the list with its cursor unmoved, though the
            // sound still plays and the press still counts as handled.
            if (half && IsSetupText(self, c.other, entry.scheme)) break;  // the other player holds that half
            SetText(self, c.player, entry.scheme);
            SetReal(self, c.select, 0);
            if (entry.tap) SetReal(self, c.held, 0);
            break;
        }
        PlayMenuSound(self, asset::s_ui);
        if (c.first) flags.confirmed = true;
        return;
    }
    // Player 2 ignores an Escape that player 1's column has used in this step, so one press backs
    // out one column.
    const bool escape = KeyPressed(self, key::escape) && !other_a && (c.first || !flags.cancelled);
    if (escape || KeyPressed(self, key::X) || (KeyPressed(self, key::backspace) && !other_b)) {
        SetReal(self, c.player, kNone);
        PlayMenuSound(self, asset::s_ui2);
        if (c.first) flags.cancelled = true;
    }
}

// The column's left and right inputs of the step.
struct Sideways {
    bool left_held = false, right_held = false, left_pressed = false, right_pressed = false;
};

// Translates the column's scheme into four plain flags, so that ChangeRow need not know the
// device. The full keyboard schemes accept arrows and letters, each half accepts its own pair, a
// number is read as a pad, and a scheme matching none of these leaves all four false.
Sideways ReadSideways(CInstance* self, const RValue& scheme)
{
    Sideways s;
    if (IsText(scheme, "keyboard") || IsText(scheme, "keyboardmouse")) {
        s.right_held = KeyHeld(self, key::right) || KeyHeld(self, key::D);
        s.left_held = KeyHeld(self, key::left) || KeyHeld(self, key::A);
        s.right_pressed = KeyPressed(self, key::right) || KeyPressed(self, key::D);
        s.left_pressed = KeyPressed(self, key::left) || KeyPressed(self, key::A);
    } else if (IsText(scheme, "keyboarda")) {
        s.right_held = KeyHeld(self, key::D);
        s.left_held = KeyHeld(self, key::A);
        s.right_pressed = KeyPressed(self, key::D);
        s.left_pressed = KeyPressed(self, key::A);
    } else if (IsText(scheme, "keyboardb")) {
        s.right_held = KeyHeld(self, key::right);
        s.left_held = KeyHeld(self, key::left);
        s.right_pressed = KeyPressed(self, key::right);
        s.left_pressed = KeyPressed(self, key::left);
    } else if (IsReal(scheme)) {
        const double slot = AsReal(scheme);
        s.right_held = PadHeld(self, slot, pad::padr);
        s.left_held = PadHeld(self, slot, pad::padl);
        s.right_pressed = PadPressed(self, slot, pad::padr);
        s.left_pressed = PadPressed(self, slot, pad::padl);
    }
    return s;
}

// On a keyboard, up is tested first and wins when both directions are pressed in one step. On a
// pad both tests run, so pressing both moves the cursor up and down again.
void MoveRowCursor(CInstance* self, const Column& c, const RValue& scheme)
{
    if (IsText(scheme, "keyboard") || IsText(scheme, "keyboardmouse")) {
        if (KeyPressed(self, key::up) || KeyPressed(self, key::W)) Move(self, c.select, -1);
        else if (KeyPressed(self, key::down) || KeyPressed(self, key::S)) Move(self, c.select, 1);
    } else if (IsText(scheme, "keyboarda")) {
        if (KeyPressed(self, key::W)) Move(self, c.select, -1);
        else if (KeyPressed(self, key::S)) Move(self, c.select, 1);
    } else if (IsText(scheme, "keyboardb")) {
        if (KeyPressed(self, key::up)) Move(self, c.select, -1);
        else if (KeyPressed(self, key::down)) Move(self, c.select, 1);
    } else if (IsReal(scheme)) {
        const double slot = AsReal(scheme);
        if (PadPressed(self, slot, pad::padu)) Move(self, c.select, -1);
        if (PadPressed(self, slot, pad::padd)) Move(self, c.select, 1);
    }
    Wrap(self, c.select, 6);
}

// The row under the cursor takes the column's input and wraps into its range.
void ChangeRow(CInstance* self, const Column& c, const Sideways& s)
{
    // Each difference is -1, 0 or 1; left and right together cancel out.
    const int held_step = int(s.right_held) - int(s.left_held);
    const int pressed_step = int(s.right_pressed) - int(s.left_pressed);
    for (int32_t r = 0; r < 7; ++r) {
        if (!SlotIs(self, c.select, r)) continue;
        const RowRange& range = kRows[r];
        const int32_t slot = c.rows[r];
        // Row 4 at 250 with right held becomes 251, is above its top and restarts at 5. The range
        // tests also run without any input, so a value of 10 in row 6 jumps to 200 as soon as the
        // cursor rests there.
        SetReal(self, slot, Real(self, slot) + (range.held ? held_step : pressed_step));
        if (Above(Real(self, slot), range.top)) SetReal(self, slot, range.bottom);
        if (Below(Real(self, slot), range.bottom)) SetReal(self, slot, range.top);
        return;
    }
}

// Reads the confirm and cancel keys of the column's scheme. Cancelling works in two stages: a
// ready column first becomes unready, and a further press empties it.
void Readiness(CInstance* self, const Column& c, const RValue& scheme, StepFlags& flags)
{
    const bool keyboard = IsText(scheme, "keyboard") || IsText(scheme, "keyboardmouse");
    const bool left_half = IsText(scheme, "keyboarda");
    const bool right_half = IsText(scheme, "keyboardb");
    const bool sets_flags = keyboard || left_half;
    const bool escape_free = c.first || !flags.cancelled;
    bool ready = false, cancel = false;
    if (keyboard) {
        ready = AnyPressed(self, {key::space, key::Z, key::enter});
        cancel = (escape_free && KeyPressed(self, key::escape)) || AnyPressed(self, {key::X, key::backspace});
    } else if (left_half) {
        ready = AnyPressed(self, {key::space, key::B});
        cancel = (escape_free && KeyPressed(self, key::escape)) || KeyPressed(self, key::N);
    } else if (right_half) {
        ready = AnyPressed(self, {key::enter, key::numpad1});
        cancel = AnyPressed(self, {key::backspace, key::numpad2});
    } else if (IsReal(scheme)) {
        const double slot = AsReal(scheme);
        ready = PadPressed(self, slot, pad::start) || PadPressed(self, slot, pad::face1);
        cancel = PadPressed(self, slot, pad::select) || PadPressed(self, slot, pad::face2);
    }
    // Ready is tested before cancel, so pressing both in one step leaves the column ready.
    if (ready) {
        SetReal(self, c.ready, 1);
        PlayMenuSound(self, asset::s_ui);
        if (c.first && sets_flags) flags.confirmed = true;
    } else if (cancel) {
        if (SlotIs(self, c.ready, 1)) {
            SetReal(self, c.ready, 0);
            PlayMenuSound(self, asset::s_ui2);
            if (c.first && sets_flags) flags.cancelled = true;
        } else {
            SetReal(self, c.player, kNone);
            PlayMenuSound(self, asset::s_ui2);
        }
    }
}

// Sends the column to the handler for its present state, one state per step. Since Join and
// ChooseScheme return straight away, the press that joins cannot also pick a scheme, and the press
// that picks one cannot also make the column ready.
void RunColumn(CInstance* self, const Column& c, StepFlags& flags)
{
    if (SlotIs(self, c.player, kNone)) {
        Join(self, c, flags);
        return;
    }
    // A column held by "ai" takes no input at all; only the second column is tested for it.
    if (!c.first && IsSetupText(self, c.player, "ai")) return;
    if (IsSetupText(self, c.player, "keyboardselect")) {
        ChooseScheme(self, c, flags);
        return;
    }
    // A copy is used because the calls below write the instance's variables, and Readiness may
    // overwrite the very slot the scheme came from. The copy is owned here and freed at the end.
    RValue scheme = RValue_MakeUndefined();
    scheme.CopyFrom(Slot(self, c.player));
    // The cursor moves before the row is changed, so sideways input in the same step applies to
    // the row just reached.
    MoveRowCursor(self, c, scheme);
    const Sideways sideways = ReadSideways(self, scheme);
    ChangeRow(self, c, sideways);
    Readiness(self, c, scheme, flags);
    RValue_Free(&scheme);
}

double HsvColourSetup(CInstance* self, int32_t h, int32_t s, int32_t v)
{
    const Arg ah(Real(self, h)), as(Real(self, s)), av(Real(self, v));
    return CallReal(self, "make_color_hsv", {&ah, &as, &av});
}

}  // namespace

void Setup_Step(CInstance* self)
{
    // The ready flags seen here were set by an earlier step, as the columns run further down. The
    // page change is started by hand, without the sound ChangePage takes, and the pending test
    // keeps the costumes from being written again on each step until the alarm fires.
    if (SlotIs(self, var::player1ready, 1) && SlotIs(self, var::player2ready, 1)) {
        if (!ChangePending(self)) {
            SetReal(self, var::menugoto, kStage);
            SetAlarm(self, 2, 8);
            Settings_WriteCostumes(self);
        }
        SetReal(self, var::select, 0);
    }
    if (SlotIs(self, var::gamemode, 0)) {
        // Tested before the columns run, so the press that empties player 1's column does not
        // leave the page in that same step. In game mode 0 player 1 alone decides, and player 2's
        // column is cleared along with the page.
        if (SlotIs(self, var::player1, kNone) && Input(self, var::back) && !ChangePending(self)) {
            ChangePage(self, kGameMode, asset::s_ui2);
            SetReal(self, var::player2, kNone);
            SetReal(self, var::player2ready, 0);
            Settings_WriteCostumes(self);
        }
    } else if (SlotIs(self, var::player1, kNone) && SlotIs(self, var::player2, kNone) && Input(self, var::back) &&
               !ChangePending(self)) {
        ChangePage(self, kGameMode, asset::s_ui2);
        Settings_WriteCostumes(self);
    }

    StepFlags flags;
    // The order matters: player 2's column relies on the flags player 1's column has just set.
    RunColumn(self, kColumns[0], flags);
    RunColumn(self, kColumns[1], flags);

    // Recomputed each step after the columns have run, so a colour row changed in this step
    // already shows in the next drawing.
    SetReal(self, var::colorOut1, HsvColourSetup(self, var::hval, var::sval, var::vval));
    SetReal(self, var::colorOut2, HsvColourSetup(self, var::hval2, var::sval2, var::vval2));
}

}  // namespace menu
