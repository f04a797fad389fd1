// The fighter's two move scripts: `scr_dodge` starts a dodge, a backstep or
// a high dodge (or drops a dodging fighter into a plain dodge), `scr_shove`
// a shove or a grab.
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "game/script_ids.h"
#include "game/tables.h"

using namespace fighter;

// Works in two parts. A fighter outside "dodge" with dodgecool at 0 takes the first part, which
// either starts a dodge or returns. Any other fighter reaches the second part, where only a held
// down key has an effect. The walk has already set hspd when the step calls this, so the push adds
// to walking speed.
RValue* Fighter_ScrDodge(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::scr_dodge]);
    Game_ScriptResultStart(result);
    frame.Line(1);
    const bool keyboard_keys = IsText(self, var::pad_num, "keyboard") && Eq(self, var::keyboardodge, 1);
    const bool up = Eq(self, keyboard_keys ? var::up2 : var::up, 1);
    const bool down = Eq(self, keyboard_keys ? var::down2 : var::down, 1);
    frame.Line(2);
    if (!IsText(self, var::state, "dodge") && Eq(self, var::dodgecool, 0)) {
        // Nothing is written before this return, so a dodge request that meets a strike stays
        // pending. An accepted request is cleared below and starts one dodge only.
        if (!Eq(self, var::dodge, 1) || !Eq(self, var::strike, 0)) return result;
        Set(self, var::dodgetype, 0);
        Set(self, var::dodge, 0);
        SetText(self, var::state, "dodge");
        SetBi(self, builtin_var::image_index, 0);
        SetBi(self, builtin_var::depth, -1);
        Set(self, var::shoved, 0);
        frame.Line(3);
        const bool facing_right = RealEq(Bi(self, builtin_var::image_xscale), 1);
        const int direction = Eq(self, var::left, 1) ? -1 : Eq(self, var::right, 1) ? 1 : 0;
        // A backstep moves against the facing: facing right with left held gives direction -1 and
        // dodgetype 1. Up, tested next, replaces that 1 with 2.
        const bool backstep = (direction == -1 && facing_right) || (direction == 1 && !facing_right);
        if (backstep) Set(self, var::dodgetype, 1);
        frame.Line(4);
        if (up) {
            SetText(self, var::block, "high");
            SetBi(self, builtin_var::sprite_index, Num(self, var::anim_dodge2));
            Set(self, var::dodgetype, 2);
            SetBi(self, builtin_var::depth, 1);
        } else if (down) {
            SetText(self, var::block, "low");
            // With no direction held, a low dodge shows the mid sprite although block is "low".
            SetBi(self, builtin_var::sprite_index,
                  Num(self, backstep ? var::anim_backsteplow : direction != 0 ? var::anim_dodgelow : var::anim_dodgemid));
        } else {
            SetText(self, var::block, "mid");
            SetBi(self, builtin_var::sprite_index, Num(self, backstep ? var::anim_backstepmid : var::anim_dodgemid));
        }
        frame.Line(5);
        if (direction == -1) Sub(self, var::hspd, 0.7);
        if (direction == 1) Add(self, var::hspd, 0.7);
        frame.Line(6);
        // Closes the first part to a new dodge until dodgecool is back at 0, which this script
        // never does itself.
        Set(self, var::dodgecool, 1);
        SetAlarm(self, 9, 8);
        frame.Line(7);
        // Walking right at 1.1 leaves the push at 1.8, inside the limit; the clamp only cuts
        // faster starts.
        Set(self, var::hspd, Game_CallReal(builtin::clamp, self, {Num(self, var::hspd), -2.5, 2.5}));
        return result;
    }
    frame.Line(8);
    if (down) {
        SetText(self, var::block, "mid");
        SetBi(self, builtin_var::sprite_index, Num(self, var::anim_dodgemid));
        Set(self, var::dodgetype, 0);
        Set(self, var::dodge, 0);
        SetText(self, var::state, "dodge");
        SetBi(self, builtin_var::image_index, 0);
    }
    return result;
}

RValue* Fighter_ScrShove(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::scr_shove]);
    Game_ScriptResultStart(result);
    frame.Line(1);
    if (Gt(self, var::shovetimer, 0)) return result;
    frame.Line(2);
    const double facing = Bi(self, builtin_var::image_xscale);
    const bool forward = (RealEq(facing, 1) && Eq(self, var::right, 1)) || (RealEq(facing, -1) && Eq(self, var::left, 1));
    const bool back = (RealEq(facing, -1) && Eq(self, var::right, 1)) || (RealEq(facing, 1) && Eq(self, var::left, 1));
    frame.Line(3);
    if (!Eq(self, var::R2, 1) || (!forward && !back)) return result;
    frame.Line(4);
    // Both moves travel the way the fighter faces, even the grab, whose key points backwards:
    // facing left (-1), a shove gives -1.5 and a grab -1. With left and right both held, forward
    // wins.
    Set(self, var::hspd, (forward ? 1.5 : 1.0) * facing);
    // -2 is a mark, not a count: the step's count-down skips it and starts alarm 3 instead.
    Set(self, var::doubletapr, -2);
    Set(self, var::doubletapl, -2);
    SetText(self, var::state, "shove");
    Set(self, var::grab, forward ? 0 : 1);
    // FreePath returns early while caninput is 0, so neither walking nor these scripts run during
    // the move.
    Set(self, var::caninput, 0);
    SetBi(self, builtin_var::image_index, forward ? 0.3 : 0.2);
    SetBi(self, builtin_var::sprite_index, Num(self, var::anim_shove));
    SetText(self, var::height, "none");
    Set(self, var::R2, 0);
    Game_CallReal(builtin::audio_play_sound, self, {double(asset::s_dodge), 2, 0});
    RValue* volume = Game_GlobalSlot(global_var::soundvolume);
    Game_CallReal(builtin::audio_sound_gain, self, {double(asset::s_dodge), volume ? RValue_AsReal(volume) : 1.0, 0});
    return result;
}
