// The fighter's actions: the stroke start and its launch, and the blocks of
// the action states (block recoil, turn, sword draw, dodge with its endings,
// the swing and its stroke, the walk-in). Each block runs when the step's
// state test at its place finds its word.
#include <string>

#include "core/builtins/math_builtins.h"
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "game/script_ids.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"
#include "runner/events/with_iteration.h"

namespace fighter {

void StepLine(int32_t line);

namespace {

void CallScript(CInstance* self, int32_t script)
{
    OwnedValue ignored;
    Game_CallScript(script, self, self, ignored.get(), {});
}

double Frame(CInstance* self) { return Bi(self, builtin_var::image_index); }
double Speed(CInstance* self) { return Bi(self, builtin_var::image_speed); }
double Frames(CInstance* self) { return Bi(self, builtin_var::image_number); }
double Facing(CInstance* self) { return Bi(self, builtin_var::image_xscale); }
// Two more advances carry the frame past the frame count less k.
bool AnimationEnds(CInstance* self, double k) { return RealGt(Frame(self) + Speed(self) * 2, Frames(self) - k); }
bool Within(double v, double low, double high) { return !RealLt(v, low) && !RealGt(v, high); }
bool InWindow(double v, double low, double high) { return !RealLt(v, low) && RealLt(v, high); }

bool SameSprite(CInstance* self, int32_t a, int32_t b)
{
    RValue* x = Game_Slot(self, a);
    RValue* y = Game_Slot(self, b);
    return x && y && IsNumber(*x) && IsNumber(*y) && RealEq(RValue_AsReal(x), RValue_AsReal(y));
}

// hspd comes s closer to 0 and never changes sign.
void Friction(CInstance* self, double s)
{
    if (Eq(self, var::hspd, 0)) return;
    if (Gt(self, var::hspd, 0)) {
        Add(self, var::hspd, -s);
        if (Lt(self, var::hspd, 0)) Set(self, var::hspd, 0);
    }
    if (Lt(self, var::hspd, 0)) {
        Add(self, var::hspd, s);
        if (Gt(self, var::hspd, 0)) Set(self, var::hspd, 0);
    }
}

double Volume()
{
    RValue* v = Game_GlobalSlot(global_var::soundvolume);
    return v != nullptr ? RValue_AsReal(v) : 1.0;
}

// Plays a sound, then sets the sound's gain and pitch (in that order when
// pitch_first is false).
void PlaySound(CInstance* self, double sound, double pitch_low, double pitch_high, bool pitch_first)
{
    Game_CallReal(builtin::audio_play_sound, self, {sound, 2, 0});
    if (pitch_first) {
        Game_CallReal(builtin::audio_sound_pitch, self, {sound, Math_RandomRange(pitch_low, pitch_high)});
        Game_CallReal(builtin::audio_sound_gain, self, {sound, Volume(), 0});
    } else {
        Game_CallReal(builtin::audio_sound_gain, self, {sound, Volume(), 0});
        Game_CallReal(builtin::audio_sound_pitch, self, {sound, Math_RandomRange(pitch_low, pitch_high)});
    }
}

void SetSprite(CInstance* self, int32_t anim) { SetBi(self, builtin_var::sprite_index, Num(self, anim)); }

// The lunge of an attack out of a dodge or a shoved dodge, limited to 2.
void DodgeLunge(CInstance* self, double toward, double away)
{
    const double facing = Facing(self);
    if (RealEq(facing, 1)) {
        if (Eq(self, var::right, 1)) Add(self, var::hspd, toward);
        else if (Eq(self, var::left, 1)) Add(self, var::hspd, -away);
    } else if (RealEq(facing, -1)) {
        if (Eq(self, var::right, 1)) Add(self, var::hspd, away);
        else if (Eq(self, var::left, 1)) Add(self, var::hspd, -toward);
    }
    Set(self, var::hspd, Game_CallReal(builtin::clamp, self, {Num(self, var::hspd), -2, 2}));
}

// The attack a dodge ends in, by the kind of the dodge.
void DodgeAttack(CInstance* self, const double frames[3])
{
    static const int32_t kBodies[3] = {var::anim_attacklow, var::anim_attackmid, var::anim_attackhigh};
    static const int32_t kSlashes[3] = {var::anim_lowslash, var::anim_midslash, var::anim_highslash};
    for (int kind = 0; kind < 3; ++kind)
        if (Eq(self, var::dodgetype, kind)) {
            SetSprite(self, kBodies[kind]);
            Set(self, var::slashspr, Num(self, kSlashes[kind]));
            SetBi(self, builtin_var::image_index, frames[kind]);
        }
}

void Launch(CInstance* self, const RValue& prevattack)
{
    const bool counter = Eq(self, var::blockbuffer, 1) &&
                         ((IsText(self, var::block, "mid") && Eq(self, var::up, 0) && Eq(self, var::down, 0)) ||
                          (IsText(self, var::block, "high") && Eq(self, var::up, 1) && Eq(self, var::down, 0)) ||
                          (IsText(self, var::block, "low") && Eq(self, var::up, 0) && Eq(self, var::down, 1)));
    const double facing = Facing(self);
    auto penalty = [&](double recovery, double release) {
        if (!Gt(self, var::missdelay, 0)) return;
        if (Gt(self, var::missdelay, 10)) Set(self, var::missdelay, 10);
        Set(self, var::attackrecovery, recovery * (Num(self, var::missdelay) * 0.5));
        Set(self, var::attackrelease, release * (Num(self, var::missdelay) * 0.5));
    };
    if (counter) {
        StepLine(1386);
        double fraction = Gt(self, var::countertime, 0) ? Num(self, var::countertime) / 8 : 0;
        Set(self, var::countertime, 10);
        fraction = Game_CallReal(builtin::ceil, self, {fraction * 10}) / 13;
        if (SameSprite(self, var::slashspr, var::anim_lowslash)) {
            SetBi(self, builtin_var::image_index, 0.2 + fraction);
            Add(self, var::hspd, facing * 0.6);
        } else if (SameSprite(self, var::slashspr, var::anim_highslash)) {
            SetBi(self, builtin_var::image_index, 0.1 + fraction);
            Add(self, var::hspd, facing * 0.5);
        } else {
            SetBi(self, builtin_var::image_index, fraction);
            Add(self, var::hspd, facing * 0.2);
        }
        if (!RealLt(Frame(self), 0.5)) SetBi(self, builtin_var::image_index, 0.5);
        if (!RealLt(fraction, 0.4)) {
            const double gain = Game_CallReal(builtin::clamp, self, {Volume() - 1 + fraction, 0, 1});
            Game_CallReal(builtin::audio_play_sound, self, {double(asset::s_counter), 2, 0});
            Game_CallReal(builtin::audio_sound_pitch, self, {double(asset::s_counter), Math_RandomRange(0.9, 1.1)});
            Game_CallReal(builtin::audio_sound_gain, self, {double(asset::s_counter), gain, 0});
            Set(self, var::xoffs, facing * (fraction * 5));
            Set(self, var::flash, fraction * 10);
        }
        penalty(0.24, 1.5);
    } else {
        StepLine(1410);
        if (SameSprite(self, var::slashspr, var::anim_lowslash)) SetBi(self, builtin_var::image_index, 0.3);
        else if (SameSprite(self, var::slashspr, var::anim_highslash)) SetBi(self, builtin_var::image_index, 0.2);
        else SetBi(self, builtin_var::image_index, 0.1);
        if (Ge(self, var::charge, 0.25)) SetBi(self, builtin_var::image_index, Frame(self) + 0.2);
        Set(self, var::attackrelease, 0);
        Set(self, var::attackrecovery, 0);
        RValue* last = Game_Slot(self, var::lastattack);
        const bool same = last != nullptr && RValue_GetStringText(last) != nullptr &&
                          RValue_GetStringText(&prevattack) != nullptr && prevattack.Kind() == VALUE_STRING &&
                          last->Kind() == VALUE_STRING &&
                          std::string(RValue_GetStringText(last)) == RValue_GetStringText(&prevattack);
        if (Eq(self, var::combo, 1) && same) {
            Add(self, var::missdelay, 1);
            if (Le(self, var::misscounter, 16)) Set(self, var::misscounter, 16);
        }
        penalty(0.1, 2.2);
    }
    StepLine(1438);
    Set(self, var::blockbuffer, 0);
    Set(self, var::combo, 0);
    StepLine(1442);
    Set(self, var::strikebuffer, 0);
    StepLine(1443);
    SetText(self, var::state, "busy");
    Set(self, var::charge, 0);
}

}  // namespace

void AttackStart(CInstance* self)
{
    StepLine(1270);
    OwnedValue prevattack;
    prevattack.v.CopyFrom(*Game_Slot(self, var::lastattack));
    StepLine(1284);
    const double facing = Facing(self);
    auto choose = [&](int32_t body, int32_t slash, bool push, const char* word) {
        SetSprite(self, body);
        Set(self, var::slashspr, Num(self, slash));
        if (push) Add(self, var::hspd, facing * 0.7);
        SetText(self, var::lastattack, word);
    };
    if (Eq(self, var::up, 1)) choose(var::anim_attackhigh, var::anim_highslash, false, "high");
    else if (Eq(self, var::down, 1)) choose(var::anim_attacklow, var::anim_lowslash, false, "low");
    else if (Eq(self, var::combo, 0) || Eq(self, var::left, 1) || Eq(self, var::right, 1))
        choose(var::anim_attackmid, var::anim_midslash, false, "mid");
    else if (IsText(self, var::comboslash, "high")) choose(var::anim_attackhigh, var::anim_highslash, true, "high");
    else if (IsText(self, var::comboslash, "low")) choose(var::anim_attacklow, var::anim_lowslash, true, "low");
    else choose(var::anim_attackmid, var::anim_midslash, true, "mid");
    StepLine(1311);
    if (Lt(self, var::charge, 0.25)) Set(self, var::charge, 0);
    double lungefactor = 1;
    const bool low = SameSprite(self, var::slashspr, var::anim_lowslash);
    if (Eq(self, var::right, 1)) {
        if (RealEq(facing, -1)) {
            Set(self, var::charge, Num(self, var::charge) / 3);
            lungefactor = 0.7;
        }
        Add(self, var::hspd, (low ? 1.3 : 1.1) * lungefactor + Num(self, var::charge));
    } else if (Eq(self, var::left, 1)) {
        if (RealEq(facing, 1)) {
            Set(self, var::charge, Num(self, var::charge) / 3);
            lungefactor = 0.7;
        }
        Add(self, var::hspd, -((low ? 1.3 : 1.1) * lungefactor + Num(self, var::charge)));
    }
    Launch(self, prevattack.v);
}

void BlockBlock(CInstance* self)
{
    StepLine(1874);
    Set(self, var::caninput, 0);
    SetAlarm(self, 4, 8);
    StepLine(1876);
    Friction(self, 0.02);
    StepLine(1891);
    if (Eq(self, var::cold, 1) && Within(Frame(self), 0.2, 1)) BreathPuff(self, 5);
    StepLine(1901);
    if (Eq(self, var::strike, 1)) {
        Set(self, var::strikebuffer, 1);
        Set(self, var::charge, 0);
    }
    StepLine(1908);
    if (AnimationEnds(self, 0.4)) {
        SetText(self, var::state, "idle");
        Set(self, var::caninput, 1);
    }
}

void TurnBlock(CInstance* self)
{
    StepLine(1921);
    Set(self, var::caninput, 0);
    StepLine(1922);
    if (!Eq(self, var::shoveconnect, 3)) {
        Friction(self, 0.08);
        StepLine(1937);
        CallScript(self, script_id::scr_dodge);
        StepLine(1938);
        if (Eq(self, var::strike, 1)) Set(self, var::strikebuffer, 1);
    }
    StepLine(1943);
    if (!RealGt(Frame(self) + Speed(self) * 2, Frames(self))) return;
    if (Eq(self, var::shoveconnect, 3)) {
        StepLine(1945);
        SetText(self, var::state, "dodge");
        Set(self, var::caninput, 0);
        SetBi(self, builtin_var::image_index, 0);
        SetText(self, var::block, "high");
        Set(self, var::up, 1);
        SetSprite(self, var::anim_dodge2);
        Set(self, var::dodgetype, 2);
        SetBi(self, builtin_var::image_xscale, -Facing(self));
    } else {
        StepLine(1955);
        SetText(self, var::state, "idle");
        Set(self, var::caninput, 1);
        Set(self, var::shoveconnect, 0);
        SetBi(self, builtin_var::image_xscale, -Facing(self));
        SetBi(self, builtin_var::image_index, Frames(self));
    }
}

void DrawBlock(CInstance* self)
{
    StepLine(1970);
    Set(self, var::caninput, 0);
    StepLine(1971);
    Friction(self, 0.08);
    StepLine(1986);
    if (InWindow(Frame(self), 3, 3.1)) {
        const double facing = Facing(self);
        CInstance* sheath = Command_CreateInstance(asset::obj_phys, float(Bi(self, builtin_var::x) - facing * 9),
                                                   float(Bi(self, builtin_var::y) + 5));
        const double spin = Math_RandomRange(-1, 1);
        if (sheath != nullptr) {
            SetBi(sheath, builtin_var::sprite_index, asset::spr_sheath);
            SetBi(sheath, builtin_var::vspeed, 0);
            Set(sheath, var::spin, spin);
            SetBi(sheath, builtin_var::image_xscale, facing);
            SetBi(sheath, builtin_var::image_blend, Bi(self, builtin_var::image_blend));
        }
    }
    StepLine(1996);
    if (InWindow(Frame(self), 1.5, 1.6)) PlaySound(self, asset::s_dodge, 0.9, 1.1, false);
    StepLine(2004);
    if (InWindow(Frame(self), 2, 2.1)) PlaySound(self, asset::s_draw, 0.9, 1.1, false);
    StepLine(2012);
    if (RealGt(Frame(self) + Speed(self) * 2, Frames(self))) {
        SetText(self, var::state, "idle");
        Set(self, var::caninput, 1);
        Set(self, var::victim, 0);
    }
}

void DodgeBlock(CInstance* self)
{
    StepLine(2064);
    Set(self, var::caninput, 0);
    StepLine(2066);
    if (RealEq(Frame(self), 0)) {
        Game_CallReal(builtin::audio_play_sound, self, {double(asset::s_dodge), 2, 0});
        Game_CallReal(builtin::audio_sound_gain, self, {double(asset::s_dodge), Volume(), 0});
        Set(self, var::charge, 0);
    }
    StepLine(2074);
    if (!Eq(self, var::hspd, 0)) {
        if (Gt(self, var::hspd, 0)) {
            Add(self, var::hspd, Eq(self, var::right, 1) ? -0.04 : -0.08);
            if (Lt(self, var::hspd, 0)) Set(self, var::hspd, 0);
        }
        if (Lt(self, var::hspd, 0)) {
            Add(self, var::hspd, Eq(self, var::left, 1) ? 0.04 : 0.08);
            if (Gt(self, var::hspd, 0)) Set(self, var::hspd, 0);
        }
    }
    StepLine(2099);
    if (Eq(self, var::sprchange, 0)) {
        auto guard = [&](int32_t high, int32_t low, int32_t mid) {
            if (Eq(self, var::up, 1)) {
                SetText(self, var::block, "high");
                SetSprite(self, high);
            } else if (Eq(self, var::down, 1)) {
                SetText(self, var::block, "low");
                SetSprite(self, low);
            } else {
                SetText(self, var::block, "mid");
                SetSprite(self, mid);
            }
        };
        if (Eq(self, var::dodgetype, 1)) {
            guard(var::anim_backstephigh, var::anim_backsteplow, var::anim_backstepmid);
            StepLine(2114);
            if (Eq(self, var::hspd, 0)) Set(self, var::dodgetype, 0);
        }
        StepLine(2119);
        if (Eq(self, var::dodgetype, 0)) guard(var::anim_dodgehigh, var::anim_dodgelow, var::anim_dodgemid);
        StepLine(2133);
        if (!(IsNumber(*Game_Slot(self, var::sprold)) && RealEq(Num(self, var::sprold), Bi(self, builtin_var::sprite_index)))) {
            Set(self, var::sprchange, 1);
            SetAlarm(self, 6, 8);
        }
    }
    StepLine(2139);
    if (Eq(self, var::dodgetype, 2) && !RealLt(Frame(self), 1)) CallScript(self, script_id::scr_dodge);
    StepLine(2144);
    if (AnimationEnds(self, 2) && Eq(self, var::strike, 1)) Set(self, var::strikebuffer, 1);
    StepLine(2150);
    if (InWindow(Frame(self), 1, 2) && Eq(self, var::dodge, 1)) SetBi(self, builtin_var::image_index, 1);
    StepLine(2155);
    if (!Eq(self, var::shoved, 0)) {
        // The end of a backstep a shove forced.
        StepLine(2227);
        if (!RealGt(Frame(self) + Speed(self) * 2, Frames(self))) return;
        if (Eq(self, var::strikebuffer, 0)) {
            SetText(self, var::state, "idle");
            Set(self, var::caninput, 1);
            Set(self, var::sprchange, 0);
        } else {
            static const double kFrames[3] = {0.2, 0, 0.1};
            DodgeAttack(self, kFrames);
            DodgeLunge(self, 1.5, 1.2);
            Set(self, var::charge, 0);
            Set(self, var::combo, 0);
            Set(self, var::strikebuffer, 0);
            SetText(self, var::state, "busy");
        }
        StepLine(2276);
        SetBi(self, builtin_var::depth, 0);
        Set(self, var::shoved, 0);
        return;
    }
    StepLine(2156);
    if (!AnimationEnds(self, 0.5)) return;
    if (Eq(self, var::strikebuffer, 0)) {
        StepLine(2158);
        SetText(self, var::state, "idle");
        Set(self, var::caninput, 1);
        Set(self, var::sprchange, 0);
        const bool high = Eq(self, var::dodgetype, 2);
        Set(self, var::iframesv, high ? 1 : 0);
        Set(self, var::iframesh, high ? 0 : 1);
        SetAlarm(self, 7, 10);
    } else {
        StepLine(2172);
        const bool high = Eq(self, var::dodgetype, 2);
        Set(self, var::iframesv, high ? 1 : 0);
        Set(self, var::iframesh, high ? 0 : 1);
        SetAlarm(self, 7, 5);
        static const double kFrames[3] = {0.6, 0.2, 0.5};
        DodgeAttack(self, kFrames);
        DodgeLunge(self, 1.7, 1.4);
        Set(self, var::charge, 0);
        Set(self, var::combo, 0);
        Set(self, var::strikebuffer, 0);
        SetText(self, var::state, "busy");
    }
    StepLine(2223);
    SetBi(self, builtin_var::depth, 0);
}

void BusyBlock(CInstance* self)
{
    StepLine(2469);
    Set(self, var::caninput, 0);
    StepLine(2471);
    Friction(self, 0.07);
    StepLine(2487);
    if (!RealGt(Frame(self), 1) && Gt(self, var::attackrelease, 0)) {
        Add(self, var::attackrelease, -1);
        SetBi(self, builtin_var::image_index, Frame(self) - Speed(self));
    }
    StepLine(2499);
    if (Within(Frame(self), 0.5, 2)) CallScript(self, script_id::scr_dodge);
    StepLine(2503);
    if (Eq(self, var::cold, 1) && Within(Frame(self), 2, 2.8)) BreathPuff(self, 6);
    StepLine(2512);
    if (Within(Frame(self), 2, 2.1)) {
        CInstance* stroke = Command_CreateInstance(asset::obj_slash, float(Bi(self, builtin_var::x) + Num(self, var::hspd)),
                                                   float(Bi(self, builtin_var::y)));
        if (stroke != nullptr) {
            SetBi(stroke, builtin_var::sprite_index, Num(self, var::slashspr));
            Copy(stroke, var::pad_num, *Game_Slot(self, var::pad_num));
            Copy(stroke, var::tag, *Game_Slot(self, var::tag));
            SetBi(stroke, builtin_var::image_xscale, Facing(self));
            Set(stroke, var::hspd, Num(self, var::hspd));
            SetBi(stroke, builtin_var::image_blend, Bi(self, builtin_var::image_blend));
            Copy(stroke, var::floorheight, *Game_Slot(self, var::floorheight));
            Copy(stroke, var::frandom, *Game_Slot(self, var::frandom));
            StepLine(2522);
            if (SameSprite(self, var::slashspr, var::anim_midslash)) SetText(stroke, var::height, "mid");
            if (SameSprite(self, var::slashspr, var::anim_lowslash)) SetText(stroke, var::height, "low");
            if (SameSprite(self, var::slashspr, var::anim_highslash)) SetText(stroke, var::height, "high");
            StepLine(2531);
            if (Eq(self, var::bloodied, 1)) {
                Set(stroke, var::blood, 1);
                Set(self, var::bloodied, 0);
                const double rest = Game_CallReal(builtin::make_colour_rgb, self, {255, 50, 255});
                Set(self, var::colorIn1, rest);
                Set(self, var::colorIn2, rest);
            }
        }
    }
    StepLine(2541);
    if (AnimationEnds(self, 2) && Eq(self, var::strike, 1)) {
        Set(self, var::strikebuffer, 1);
        Set(self, var::combo, 1);
        if (SameSprite(self, var::slashspr, var::anim_midslash)) SetText(self, var::comboslash, "mid");
        if (SameSprite(self, var::slashspr, var::anim_lowslash)) SetText(self, var::comboslash, "high");
        if (SameSprite(self, var::slashspr, var::anim_highslash)) SetText(self, var::comboslash, "low");
    }
    StepLine(2558);
    if (RealGt(Frame(self) + Speed(self) * 2, Frames(self))) {
        if (!Gt(self, var::attackrecovery, 0)) {
            SetText(self, var::state, "idle");
            Set(self, var::caninput, 1);
        } else {
            Add(self, var::attackrecovery, -1);
            SetBi(self, builtin_var::image_index, Frames(self) - 0.2);
        }
    }
}

void ArriveBlock(CInstance* self)
{
    StepLine(2575);
    SetSprite(self, var::anim_walk);
    StepLine(2576);
    const double frame = Frame(self);
    if (InWindow(frame, 1, 1.1) || InWindow(frame, 4, 4.1)) PlaySound(self, Num(self, var::ss_footstep), 0.8, 1.2, true);
    StepLine(2581);
    const double x = Bi(self, builtin_var::x), facing = Facing(self);
    const double width = Game_GetReal(self, builtin_var::room_width);
    if ((RealGt(x, 30) && RealEq(facing, 1)) || (RealLt(x, width - 30) && RealEq(facing, -1))) {
        SetText(self, var::state, "draw");
        SetSprite(self, var::anim_draw);
        SetBi(self, builtin_var::image_index, 0);
    } else {
        StepLine(2592);
        SetBi(self, builtin_var::x, x + facing * 0.5);
    }
}

}  // namespace fighter

namespace fighter {

namespace {

// Every living fighter's mask, the running one first; nothing when it is dead.
void ShoveMasks(CInstance* self, double mask)
{
    if (!Gt(self, var::hp, 0)) return;
    SetBi(self, builtin_var::mask_index, mask);
    CInstance* it_self = self;
    CInstance* it_other = self;
    WithIterator it;
    if (VM_WithBegin(&it, &it_self, &it_other, asset::obj_player) > 0) {
        do {
            if (Gt(it_self, var::hp, 0)) SetBi(it_self, builtin_var::mask_index, mask);
        } while (VM_WithNext(&it, &it_self));
    }
    VM_WithEnd(&it, &it_self, &it_other);
}

// The met fighter is pushed back into a forced backstep.
void PushBack(CInstance* self, CInstance* met)
{
    StepLine(2345);
    SetText(met, var::state, "dodge");
    Set(met, var::caninput, 0);
    Set(met, var::dodgetype, 1);
    Set(met, var::shoved, 1);
    SetBi(met, builtin_var::sprite_index, Num(met, var::anim_backstepmid));
    SetBi(met, builtin_var::image_index, 0);
    Set(met, var::hspd, -2 * Bi(met, builtin_var::image_xscale));
    StepLine(2352);
    Game_CallReal(builtin::audio_play_sound, self, {double(asset::s_shove), 2, 0});
    Game_CallReal(builtin::audio_sound_gain, self, {double(asset::s_shove), Volume(), 0});
    StepLine(2354);
    Set(self, var::shoveconnect, 1);
    SetBi(self, builtin_var::image_index, 2);
    StepLine(2357);
    Set(met, var::misscounter, 16);
    Add(met, var::missdelay, 1);
}

// The met fighter is grabbed: it turns, the grabber turns round.
void Grab(CInstance* self, CInstance* met)
{
    StepLine(2362);
    if (!(Eq(self, var::grab, 1) && !RealLt(Frame(self), 2) && Eq(self, var::shoveconnect, 0))) return;
    SetText(met, var::state, "turn");
    Set(met, var::caninput, 0);
    SetBi(met, builtin_var::image_index, 0);
    SetBi(met, builtin_var::depth, -1);
    Set(met, var::shoveconnect, 3);
    StepLine(2368);
    if (Eq(met, var::up, 1)) SetSprite(met, var::anim_turnhigh);
    else if (Eq(met, var::down, 1)) SetSprite(met, var::anim_turnlow);
    else SetSprite(met, var::anim_turnmid);
    StepLine(2378);
    SetBi(self, builtin_var::image_xscale, -Facing(self));
    Set(self, var::xoffs, -10 * Facing(self));
    StepLine(2381);
    SetBi(met, builtin_var::x, Bi(met, builtin_var::x) + 10 * Facing(met));
    Set(met, var::hspd, Facing(met) * 2.1);
    Set(self, var::shoveconnect, 2);
    SetBi(self, builtin_var::image_index, 0);
    StepLine(2386);
    Set(met, var::misscounter, 16);
    Add(met, var::missdelay, 1);
    StepLine(2390);
    if (!(Game_CallReal(builtin::audio_is_playing, self, {double(asset::s_shove)}) > 0.5)) {
        Game_CallReal(builtin::audio_play_sound, self, {double(asset::s_shove), 2, 0});
        Game_CallReal(builtin::audio_sound_gain, self, {double(asset::s_shove), Volume(), 0});
    }
}

void Contact(CInstance* self)
{
    StepLine(2325);
    const double x = Bi(self, builtin_var::x), y = Bi(self, builtin_var::y), facing = Facing(self);
    const double reach = x + 22 * facing;
    StepLine(2327);
    ShoveMasks(self, asset::spr_pmid);
    StepLine(2336);
    const double found = Game_CallReal(builtin::collision_rectangle, self, {x, y - 10, reach, y + 24, double(asset::obj_player), 0, 1});
    CInstance* met = found > 0.5 ? Instance_Find(int32_t(found)) : nullptr;
    StepLine(2337);
    if (met == nullptr) return;
    StepLine(2338);
    const double mx = Bi(met, builtin_var::x);
    if (!((RealLt(x, mx) && RealEq(facing, 1)) || (RealGt(x, mx) && RealEq(facing, -1)))) return;
    StepLine(2340);
    const double overlap = Game_CallReal(builtin::rectangle_in_rectangle, met,
                                         {mx - 4, Bi(met, builtin_var::bbox_bottom), mx + 4, Bi(met, builtin_var::bbox_top), x,
                                          y - 10, reach, y + 24});
    StepLine(2341);
    if (RealEq(overlap, 0) || !Gt(met, var::hp, 0) || IsText(met, var::state, "turn")) return;
    if (IsText(met, var::state, "dodge") && !(!RealLt(Frame(met), 0.5) && Eq(met, var::shoved, 0))) return;
    StepLine(2344);
    if (Eq(self, var::grab, 0) && !RealGt(Frame(self), 3)) PushBack(self, met);
    else Grab(self, met);
}

}  // namespace

void ShoveBlock(CInstance* self)
{
    StepLine(2287);
    Set(self, var::caninput, 0);
    StepLine(2288);
    Friction(self, 0.15);
    StepLine(2304);
    if (Within(Frame(self), 1, 1.15)) Set(self, var::hspd, 2.8 * Facing(self));
    StepLine(2309);
    if (Eq(self, var::cold, 1) && Within(Frame(self), 1.2, 2)) BreathPuff(self, 8);
    StepLine(2319);
    if (Within(Frame(self), 0.3, 1.5)) CallScript(self, script_id::scr_dodge);
    StepLine(2324);
    const double look = Frame(self) + Speed(self) * 2;
    if (!RealLt(look, 1) && !RealGt(look, Frames(self) - 1)) {
        Contact(self);
        StepLine(2404);
        ShoveMasks(self, asset::spr_pmidb);
    }
    StepLine(2417);
    if ((!RealLt(Frame(self), 1) || Eq(self, var::shoveconnect, 2)) && Eq(self, var::strike, 1)) Set(self, var::strikebuffer, 1);
    StepLine(2424);
    if (Eq(self, var::shoveconnect, 2) && !RealLt(Frame(self), 2) && RealLt(Frame(self), 4)) SetBi(self, builtin_var::image_index, 4);
    StepLine(2445);
    auto end = [&] {
        SetText(self, var::state, "idle");
        Set(self, var::shoveconnect, 0);
        Set(self, var::caninput, 1);
        Set(self, var::shovetimer, 24);
    };
    if (Eq(self, var::shoveconnect, 1) && RealGt(Frame(self) + Speed(self) * 2, Frames(self) - 0.4)) end();
    StepLine(2456);
    if (RealGt(Frame(self) + Speed(self) * 2, Frames(self) - 0.1)) end();
}

}  // namespace fighter
