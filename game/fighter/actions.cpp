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

namespace fighter {

namespace {

// The script's result lands in a local value that is dropped on return, so callers such as
// TurnBlock see only what the script changed on the instance, which is passed as both instance
// arguments.
void CallScript(CInstance* self, int32_t script)
{
    OwnedValue ignored;
    Game_CallScript(script, self, self, ignored.get(), {});
}

double Frame(CInstance* self) { return Bi(self, builtin_var::image_index); }
double Speed(CInstance* self) { return Bi(self, builtin_var::image_speed); }
double Frames(CInstance* self) { return Bi(self, builtin_var::image_number); }
// The code below tests this against exactly 1 and -1 and also multiplies distances by it. A scale
// of another size would fail both tests and stretch the lunges and offsets.
double Facing(CInstance* self) { return Bi(self, builtin_var::image_xscale); }
// Two more advances carry the frame past the frame count less k.
bool AnimationEnds(CInstance* self, double k) { return RealGt(Frame(self) + Speed(self) * 2, Frames(self) - k); }
// Both ends count here, while InWindow leaves out the upper one: 2.1 is within 2 to 2.1 but not in
// the window 2 to 2.1.
bool Within(double v, double low, double high) { return !RealLt(v, low) && !RealGt(v, high); }
bool InWindow(double v, double low, double high) { return !RealLt(v, low) && RealLt(v, high); }

// Compares the sprite numbers held in two variables of the fighter. A missing or non-number value
// gives false instead of stopping, so in Launch such a slash falls through to the last, mid
// branch.
bool SameSprite(CInstance* self, int32_t a, int32_t b)
{
    RValue* x = Game_Slot(self, a);
    RValue* y = Game_Slot(self, b);
    return x && y && IsNumber(*x) && IsNumber(*y) && RealEq(RValue_AsReal(x), RValue_AsReal(y));
}

// Without the global the sounds play at full gain, 1.0.
double Volume()
{
    RValue* v = Game_GlobalSlot(global_var::soundvolume);
    return v != nullptr ? RValue_AsReal(v) : 1.0;
}

// Plays a sound, then sets the sound's gain and pitch (in that order when
// pitch_first is false): three statements on the lines from `line`.
void PlaySound(CInstance* self, double sound, double pitch_low, double pitch_high, bool pitch_first, int32_t line)
{
    // The handle that the play call returns is dropped. Gain and pitch are addressed to the sound
    // asset itself, so they hold for the asset and not just for this one playing.
    StepLine(line);
    Game_CallReal(builtin::audio_play_sound, self, {sound, 2, 0});
    StepLine(line + 1);
    if (pitch_first) {
        Game_CallReal(builtin::audio_sound_pitch, self, {sound, Math_RandomRange(pitch_low, pitch_high)});
        StepLine(line + 2);
        Game_CallReal(builtin::audio_sound_gain, self, {sound, Volume(), 0});
    } else {
        Game_CallReal(builtin::audio_sound_gain, self, {sound, Volume(), 0});
        StepLine(line + 2);
        Game_CallReal(builtin::audio_sound_pitch, self, {sound, Math_RandomRange(pitch_low, pitch_high)});
    }
}

// Here `anim` is the id of a variable on the fighter, not a sprite number. The sprite is read
// through that variable, so two fighters can show different sprites for the same action.
void SetSprite(CInstance* self, int32_t anim) { SetBi(self, builtin_var::sprite_index, Num(self, anim)); }

// The lunge of an attack out of a dodge or a shoved dodge, limited to 2;
// its statements stand on the twenty lines from `line`.
void DodgeLunge(CInstance* self, double toward, double away, int32_t line)
{
    const double facing = Facing(self);
    // One facing: `right` held adds to hspd, else `left` held takes away.
    auto lunge = [&](int32_t at, double rightward, double leftward) {
        StepLine(at + 1);
        // `right` is tested first and returns, so holding both keys lunges right.
        if (Eq(self, var::right, 1)) {
            StepLine(at + 2);
            Add(self, var::hspd, rightward);
            return;
        }
        StepLine(at + 5);
        if (Eq(self, var::left, 1)) {
            StepLine(at + 6);
            Sub(self, var::hspd, leftward);
        }
    };
    StepLine(line);
    if (RealEq(facing, 1)) {
        lunge(line, toward, away);
    } else {
        StepLine(line + 9);
        // The two amounts swap places, because for a fighter facing left the left key means
        // toward. With 1.7 toward and 1.4 away, `left` takes 1.7 from hspd and `right` adds 1.4.
        if (RealEq(facing, -1)) lunge(line + 9, away, toward);
    }
    StepLine(line + 19);
    // The limit also applies when no key is held, so speed carried in from the dodge is cut too. A
    // hspd of 1 plus a lunge of 1.7 gives 2.7, which ends as 2.
    Set(self, var::hspd, Game_CallReal(builtin::clamp, self, {Num(self, var::hspd), -2, 2}));
}

// The attack a dodge ends in, by the kind of the dodge: three tests of four
// lines each from `line`, a line between them.
void DodgeAttack(CInstance* self, const double frames[3], int32_t line)
{
    static const int32_t kBodies[3] = {var::anim_attacklow, var::anim_attackmid, var::anim_attackhigh};
    static const int32_t kSlashes[3] = {var::anim_lowslash, var::anim_midslash, var::anim_highslash};
    // dodgetype indexes all three tables: 0 is the low attack, 1 mid, 2 high. The loop leaves
    // dodgetype alone, so at most one row runs; keep body, slash and start frame in the same order
    // when changing one.
    for (int kind = 0; kind < 3; ++kind) {
        const int32_t at = line + 5 * kind;
        StepLine(at);
        if (Eq(self, var::dodgetype, kind)) {
            StepLine(at + 1);
            SetSprite(self, kBodies[kind]);
            StepLine(at + 2);
            Set(self, var::slashspr, Num(self, kSlashes[kind]));
            StepLine(at + 3);
            SetBi(self, builtin_var::image_index, frames[kind]);
        }
    }
}

// Last stage of AttackStart, which must already have set slashspr, lastattack and the lunge. It
// picks the start frame and the delays that BusyBlock later spends, then clears the buffers that
// led here. `prevattack` is the attack word from before this stroke.
void Launch(CInstance* self, const RValue& prevattack)
{
    // A counter needs a buffered block and guard keys that still match the blocked height: up
    // alone for high, down alone for low, neither for mid. Holding up and down together matches
    // none of them.
    const bool counter = Eq(self, var::blockbuffer, 1) &&
                         ((IsText(self, var::block, "mid") && Eq(self, var::up, 0) && Eq(self, var::down, 0)) ||
                          (IsText(self, var::block, "high") && Eq(self, var::up, 1) && Eq(self, var::down, 0)) ||
                          (IsText(self, var::block, "low") && Eq(self, var::up, 0) && Eq(self, var::down, 1)));
    const double facing = Facing(self);
    // Turns missdelay, capped at 10, into the two delays at half weight. With missdelay 4 a
    // counter gets recovery 0.24 * 2 = 0.48 and release 1.5 * 2 = 3. At 0 or less nothing is
    // written, so the plain branch has to zero both fields before it calls this.
    auto penalty = [&](double recovery, double release) {
        if (!Gt(self, var::missdelay, 0)) return;
        if (Gt(self, var::missdelay, 10)) Set(self, var::missdelay, 10);
        Set(self, var::attackrecovery, recovery * (Num(self, var::missdelay) * 0.5));
        Set(self, var::attackrelease, release * (Num(self, var::missdelay) * 0.5));
    };
    if (counter) {
        StepLine(1386);
        // The old countertime must be read before the next line resets it to 10. A value of 8
        // gives 1, then ceil(10) / 13, about 0.77; a value of 4 gives ceil(5) / 13, about 0.38,
        // which stays under the 0.4 needed for the sound and flash.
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
        // Caps the start at 0.5. A low counter with fraction 1 would otherwise start at 1.2, past
        // frame 1, where BusyBlock no longer applies the release hold.
        if (!RealLt(Frame(self), 0.5)) SetBi(self, builtin_var::image_index, 0.5);
        if (!RealLt(fraction, 0.4)) {
            // The fraction lowers the gain by what it lacks to 1: volume 0.8 with fraction 0.77
            // gives 0.57. The clamp is needed because a quiet setting such as 0.2 would go below
            // 0.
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
        // Must follow the choice of start frame, since it adds to it: a charged low slash starts
        // at 0.5 instead of 0.3. AttackStart has already cut the charge to a third for a lunge
        // against the facing, so 0.6 arrives as 0.2 and misses this bonus.
        if (Ge(self, var::charge, 0.25)) SetBi(self, builtin_var::image_index, Frame(self) + 0.2);
        Set(self, var::attackrelease, 0);
        Set(self, var::attackrecovery, 0);
        // By now lastattack holds the word of the new stroke, so this compares it with the one
        // before. Both must be strings; otherwise the attack counts as different.
        RValue* last = Game_Slot(self, var::lastattack);
        const bool same = last != nullptr && RValue_GetStringText(last) != nullptr &&
                          RValue_GetStringText(&prevattack) != nullptr && prevattack.Kind() == VALUE_STRING &&
                          last->Kind() == VALUE_STRING &&
                          std::string(RValue_GetStringText(last)) == RValue_GetStringText(&prevattack);
        // Repeating the same height in a combo raises missdelay before the penalty is worked out,
        // so this very swing pays for it. From 0 it becomes 1, giving a release of 1.1, which
        // BusyBlock spends as two held steps. misscounter is raised to 16 but a higher value is
        // kept.
        if (Eq(self, var::combo, 1) && same) {
            Add(self, var::missdelay, 1);
            if (Le(self, var::misscounter, 16)) Set(self, var::misscounter, 16);
        }
        penalty(0.1, 2.2);
    }
    StepLine(1438);
    // These are cleared only here, after the counter test has read blockbuffer and the repeat test
    // has read combo.
    Set(self, var::blockbuffer, 0);
    Set(self, var::combo, 0);
    StepLine(1442);
    Set(self, var::strikebuffer, 0);
    StepLine(1443);
    SetText(self, var::state, "busy");
    // The charge is spent: AttackStart has used it for the lunge and the plain branch for the
    // start frame, so it may not be cleared any earlier.
    Set(self, var::charge, 0);
}

}  // namespace

// Moves hspd toward 0 by `f` and stops there. With hspd 0.05 and f 0.08 the subtraction gives
// -0.03, which is set to 0; the second side then finds nothing to do. Without that stop a slow
// fighter would jitter around 0.
void Friction(CInstance* self, double f, int32_t line)
{
    // One side of 0, on the four lines from `at`.
    const auto side = [self, f](int32_t at, double sign) {
        StepLine(at);
        if (!(sign > 0 ? Gt(self, var::hspd, 0) : Lt(self, var::hspd, 0))) return;
        StepLine(at + 1);
        if (sign > 0) Sub(self, var::hspd, f);
        else Add(self, var::hspd, f);
        StepLine(at + 2);
        if (sign > 0 ? Lt(self, var::hspd, 0) : Gt(self, var::hspd, 0)) {
            StepLine(at + 3);
            Set(self, var::hspd, 0);
        }
    };
    StepLine(line);
    if (Eq(self, var::hspd, 0)) return;
    side(line + 1, 1);
    side(line + 7, -1);
}

void AttackStart(CInstance* self)
{
    StepLine(1270);
    OwnedValue prevattack;
    // The copy has to be taken before `choose` overwrites lastattack, because Launch needs the old
    // word to detect a repeat. The variable must exist on the fighter at this point.
    prevattack.v.CopyFrom(*Game_Slot(self, var::lastattack));
    StepLine(1284);
    const double facing = Facing(self);
    auto choose = [&](int32_t body, int32_t slash, bool push, const char* word) {
        SetSprite(self, body);
        Set(self, var::slashspr, Num(self, slash));
        if (push) Add(self, var::hspd, facing * 0.7);
        SetText(self, var::lastattack, word);
    };
    // Up beats down, and either beats the combo. Only a combo stroke with no direction key held
    // follows comboslash, the word BusyBlock left behind, and only that route gets the extra push
    // of 0.7 along the facing.
    if (Eq(self, var::up, 1)) choose(var::anim_attackhigh, var::anim_highslash, false, "high");
    else if (Eq(self, var::down, 1)) choose(var::anim_attacklow, var::anim_lowslash, false, "low");
    else if (Eq(self, var::combo, 0) || Eq(self, var::left, 1) || Eq(self, var::right, 1))
        choose(var::anim_attackmid, var::anim_midslash, false, "mid");
    else if (IsText(self, var::comboslash, "high")) choose(var::anim_attackhigh, var::anim_highslash, true, "high");
    else if (IsText(self, var::comboslash, "low")) choose(var::anim_attacklow, var::anim_lowslash, true, "low");
    else choose(var::anim_attackmid, var::anim_midslash, true, "mid");
    StepLine(1311);
    // A charge below 0.25 counts as none. The test comes before the division by 3 below, so a
    // charge of 0.6 that shrinks to 0.2 still adds to the lunge.
    if (Lt(self, var::charge, 0.25)) Set(self, var::charge, 0);
    double lungefactor = 1;
    const bool low = SameSprite(self, var::slashspr, var::anim_lowslash);
    // Facing right with charge 0.5, a high or mid stroke adds 1.1 + 0.5 = 1.6. Facing left it adds
    // 1.1 * 0.7 + 0.5 / 3, about 0.94. `right` wins when both keys are held, and with neither the
    // charge gives no speed.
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
        Sub(self, var::hspd, (low ? 1.3 : 1.1) * lungefactor + Num(self, var::charge));
    }
    Launch(self, prevattack.v);
}

void BlockBlock(CInstance* self)
{
    StepLine(1874);
    Set(self, var::caninput, 0);
    StepLine(1875);
    // Set again on each run of the block, so the count of 8 effectively starts from the last step
    // of the recoil.
    SetAlarm(self, 4, 8);
    Friction(self, 0.02, 1876);
    StepLine(1891);
    if (Eq(self, var::cold, 1)) {
        StepLine(1892);
        if (Within(Frame(self), 0.2, 1)) BreathPuff(self, 5, 1893);
    }
    StepLine(1901);
    // A strike pressed during the recoil is only noted in strikebuffer; the block itself starts no
    // attack and leaves to idle as usual.
    if (Eq(self, var::strike, 1)) {
        StepLine(1902);
        Set(self, var::strikebuffer, 1);
        StepLine(1903);
        Set(self, var::charge, 0);
    }
    StepLine(1908);
    if (AnimationEnds(self, 0.4)) {
        StepLine(1909);
        SetText(self, var::state, "idle");
        StepLine(1910);
        Set(self, var::caninput, 1);
    }
}

// Serves two turns. In the fighter's own turn it brakes, may dodge or buffer a strike, and ends
// idle. In a turn forced by Grab, marked by shoveconnect 3, all that is skipped and the turn runs
// on into a dodge.
void TurnBlock(CInstance* self)
{
    StepLine(1921);
    Set(self, var::caninput, 0);
    StepLine(1922);
    // Skipping the friction lets a grabbed fighter keep the full 2.1 of speed that Grab gave it
    // through the whole turn.
    if (!Eq(self, var::shoveconnect, 3)) {
        Friction(self, 0.08, 1923);
        StepLine(1937);
        CallScript(self, script_id::scr_dodge);
        StepLine(1938);
        if (Eq(self, var::strike, 1)) {
            StepLine(1939);
            Set(self, var::strikebuffer, 1);
        }
    }
    StepLine(1943);
    if (!RealGt(Frame(self) + Speed(self) * 2, Frames(self))) return;
    StepLine(1944);
    if (Eq(self, var::shoveconnect, 3)) {
        StepLine(1945);
        SetText(self, var::state, "dodge");
        StepLine(1946);
        Set(self, var::caninput, 0);
        StepLine(1947);
        SetBi(self, builtin_var::image_index, 0);
        StepLine(1948);
        SetText(self, var::block, "high");
        StepLine(1949);
        Set(self, var::up, 1);
        StepLine(1950);
        SetSprite(self, var::anim_dodge2);
        StepLine(1951);
        // Kind 2 matches neither guard test in DodgeBlock, so the sprite set just above stays, and
        // the dodge ends with the iframesv flag on. `up` is forced to 1 to agree with the high
        // block.
        Set(self, var::dodgetype, 2);
        StepLine(1952);
        // The facing flips only at the end of the turn, in both branches; until then image_xscale
        // still holds the old direction.
        SetBi(self, builtin_var::image_xscale, -Facing(self));
    } else {
        StepLine(1955);
        SetText(self, var::state, "idle");
        StepLine(1956);
        Set(self, var::caninput, 1);
        StepLine(1957);
        Set(self, var::shoveconnect, 0);
        StepLine(1958);
        SetBi(self, builtin_var::image_xscale, -Facing(self));
        StepLine(1959);
        SetBi(self, builtin_var::image_index, Frames(self));
    }
}

void DrawBlock(CInstance* self)
{
    StepLine(1970);
    Set(self, var::caninput, 0);
    Friction(self, 0.08, 1971);
    StepLine(1986);
    // The window is 0.1 wide so that one pass of the animation drops one sheath. An image speed
    // below 0.1 could land in it twice, and a faster one may step over it; check this when
    // changing the speed.
    if (InWindow(Frame(self), 3, 3.1)) {
        StepLine(1987);
        const double facing = Facing(self);
        // Subtracting facing * 9 puts the sheath behind the fighter, and since y grows downward
        // the 5 puts it lower.
        CInstance* sheath = Command_CreateInstance(asset::obj_phys, float(Bi(self, builtin_var::x) - facing * 9),
                                                   float(Bi(self, builtin_var::y) + 5));
        if (sheath != nullptr) {
            StepLine(1988);
            SetBi(sheath, builtin_var::sprite_index, asset::spr_sheath);
            StepLine(1989);
            SetBi(sheath, builtin_var::vspeed, 0);
        }
        StepLine(1990);
        // Drawn even when no sheath could be created, so the random sequence advances by the same
        // amount either way.
        const double spin = Math_RandomRange(-1, 1);
        if (sheath != nullptr) {
            Set(sheath, var::spin, spin);
            StepLine(1991);
            SetBi(sheath, builtin_var::image_xscale, facing);
            StepLine(1992);
            SetBi(sheath, builtin_var::image_blend, Bi(self, builtin_var::image_blend));
        }
    }
    StepLine(1996);
    if (InWindow(Frame(self), 1.5, 1.6)) PlaySound(self, asset::s_dodge, 0.9, 1.1, false, 1997);
    StepLine(2004);
    if (InWindow(Frame(self), 2, 2.1)) PlaySound(self, asset::s_draw, 0.9, 1.1, false, 2005);
    StepLine(2012);
    if (RealGt(Frame(self) + Speed(self) * 2, Frames(self))) {
        StepLine(2013);
        SetText(self, var::state, "idle");
        StepLine(2014);
        Set(self, var::caninput, 1);
        StepLine(2015);
        Set(self, var::victim, 0);
    }
}

namespace {

// The dodge's own friction: holding the direction it slides in halves it.
void DodgeFriction(CInstance* self)
{
    // One side of 0, on the nine lines from `line`.
    const auto side = [self](int32_t line, double sign, int32_t held_slot) {
        StepLine(line);
        if (!(sign > 0 ? Gt(self, var::hspd, 0) : Lt(self, var::hspd, 0))) return;
        StepLine(line + 1);
        // Only the key that points along the slide counts: `right` while hspd is positive, `left`
        // while it is negative. Held, it drops the loss from 0.08 to 0.04 a step, so the slide
        // carries about twice as far.
        const bool held = Eq(self, held_slot, 1);
        StepLine(held ? line + 2 : line + 5);
        if (sign > 0) Sub(self, var::hspd, held ? 0.04 : 0.08);
        else Add(self, var::hspd, held ? 0.04 : 0.08);
        StepLine(line + 7);
        // Stops an overshoot at 0, as Friction does, so the call for the other side finds hspd at
        // 0 and leaves it.
        if (sign > 0 ? Lt(self, var::hspd, 0) : Gt(self, var::hspd, 0)) {
            StepLine(line + 8);
            Set(self, var::hspd, 0);
        }
    };
    StepLine(2074);
    if (Eq(self, var::hspd, 0)) return;
    side(2075, 1, var::right);
    side(2086, -1, var::left);
}

// The guard sprite of a dodge row: block and sprite by the guard keys, on
// the lines of the row from `line`.
void DodgeGuard(CInstance* self, int32_t high, int32_t low, int32_t mid, int32_t line)
{
    StepLine(line);
    // Up is tested before down, and with neither the guard falls to mid. Block word and sprite are
    // set together, so the guard shown is the guard that counts.
    if (Eq(self, var::up, 1)) {
        StepLine(line + 1);
        SetText(self, var::block, "high");
        StepLine(line + 2);
        SetSprite(self, high);
        return;
    }
    StepLine(line + 4);
    if (Eq(self, var::down, 1)) {
        StepLine(line + 5);
        SetText(self, var::block, "low");
        StepLine(line + 6);
        SetSprite(self, low);
        return;
    }
    StepLine(line + 9);
    SetText(self, var::block, "mid");
    StepLine(line + 10);
    SetSprite(self, mid);
}

// The protection flag of the dodge's kind.
void DodgeProtection(CInstance* self, int32_t line)
{
    StepLine(line);
    const bool high = Eq(self, var::dodgetype, 2);
    StepLine(high ? line + 1 : line + 5);
    // Exactly one of the two flags is on afterwards: iframesv for kind 2, iframesh for the others.
    // Writing both clears whichever was left from an earlier dodge.
    Set(self, var::iframesv, high ? 1 : 0);
    StepLine(high ? line + 2 : line + 6);
    Set(self, var::iframesh, high ? 0 : 1);
}

// The last statements of an attack that a dodge ends in.
void DodgeAttackEnd(CInstance* self, int32_t line)
{
    // Runs after DodgeAttack and DodgeLunge in both dodge endings. This route does not pass
    // through Launch, so the buffers and the change to the busy state have to be handled here.
    StepLine(line);
    Set(self, var::charge, 0);
    StepLine(line + 1);
    Set(self, var::combo, 0);
    StepLine(line + 2);
    Set(self, var::strikebuffer, 0);
    StepLine(line + 3);
    SetText(self, var::state, "busy");
}

// The end of a backstep a shove forced.
void ShovedDodgeEnd(CInstance* self)
{
    StepLine(2227);
    // Returning here leaves `shoved` set, so DodgeBlock comes back to this ending on the next step
    // until the animation has run out.
    if (!RealGt(Frame(self) + Speed(self) * 2, Frames(self))) return;
    StepLine(2228);
    if (Eq(self, var::strikebuffer, 0)) {
        StepLine(2229);
        SetText(self, var::state, "idle");
        StepLine(2230);
        Set(self, var::caninput, 1);
        StepLine(2231);
        Set(self, var::sprchange, 0);
    } else {
        // These start frames are lower than the 0.6, 0.2 and 0.5 of a free dodge, and the lunge
        // below is shorter too, so striking back after a shove takes longer and reaches less far.
        static const double kFrames[3] = {0.2, 0, 0.1};
        DodgeAttack(self, kFrames, 2234);
        DodgeLunge(self, 1.5, 1.2, 2250);
        DodgeAttackEnd(self, 2271);
    }
    StepLine(2276);
    SetBi(self, builtin_var::depth, 0);
    StepLine(2277);
    // Cleared for both outcomes. While it stays set, Contact refuses to hit this fighter again
    // during the dodge.
    Set(self, var::shoved, 0);
}

}  // namespace

void DodgeBlock(CInstance* self)
{
    StepLine(2064);
    Set(self, var::caninput, 0);
    StepLine(2066);
    // Frame 0 marks the first step of the dodge, so whoever starts one must reset image_index, as
    // PushBack and TurnBlock do; otherwise the sound is missed and an old charge survives.
    if (RealEq(Frame(self), 0)) {
        StepLine(2067);
        Game_CallReal(builtin::audio_play_sound, self, {double(asset::s_dodge), 2, 0});
        StepLine(2068);
        Game_CallReal(builtin::audio_sound_gain, self, {double(asset::s_dodge), Volume(), 0});
        StepLine(2069);
        Set(self, var::charge, 0);
    }
    DodgeFriction(self);
    StepLine(2099);
    // While sprchange is 0 the guard keys can still pick the sprite. Once the sprite differs from
    // sprold, the flag locks the choice for the rest of the dodge.
    if (Eq(self, var::sprchange, 0)) {
        StepLine(2100);
        if (Eq(self, var::dodgetype, 1)) {
            DodgeGuard(self, var::anim_backstephigh, var::anim_backsteplow, var::anim_backstepmid, 2101);
            StepLine(2114);
            // A backstep without speed turns into a standing dodge. The test for kind 0 must stay
            // below this one, so that the new kind gets its sprite in the same step.
            if (Eq(self, var::hspd, 0)) {
                StepLine(2115);
                Set(self, var::dodgetype, 0);
            }
        }
        StepLine(2119);
        if (Eq(self, var::dodgetype, 0)) DodgeGuard(self, var::anim_dodgehigh, var::anim_dodgelow, var::anim_dodgemid, 2120);
        StepLine(2133);
        // A sprold that is not a number counts as changed, so the choice locks at once.
        if (!(IsNumber(*Game_Slot(self, var::sprold)) && RealEq(Num(self, var::sprold), Bi(self, builtin_var::sprite_index)))) {
            StepLine(2134);
            Set(self, var::sprchange, 1);
            StepLine(2135);
            SetAlarm(self, 6, 8);
        }
    }
    StepLine(2139);
    if (Eq(self, var::dodgetype, 2) && !RealLt(Frame(self), 1)) {
        StepLine(2141);
        CallScript(self, script_id::scr_dodge);
    }
    StepLine(2144);
    // The margin of 2 frames opens the strike buffer late in the dodge: with 6 frames and a speed
    // of 0.25 it accepts strikes once the frame is past 3.5.
    if (AnimationEnds(self, 2) && Eq(self, var::strike, 1)) {
        StepLine(2146);
        Set(self, var::strikebuffer, 1);
    }
    StepLine(2150);
    // Holding dodge keeps setting the frame back to 1, so the pose is held and the ending below is
    // put off until the key is released.
    if (InWindow(Frame(self), 1, 2) && Eq(self, var::dodge, 1)) {
        StepLine(2152);
        SetBi(self, builtin_var::image_index, 1);
    }
    StepLine(2155);
    // A forced backstep has its own ending and returns before the protection flags and alarm 7,
    // which only a free dodge sets.
    if (!Eq(self, var::shoved, 0)) {
        ShovedDodgeEnd(self);
        return;
    }
    StepLine(2156);
    if (!AnimationEnds(self, 0.5)) return;
    StepLine(2157);
    if (Eq(self, var::strikebuffer, 0)) {
        StepLine(2158);
        SetText(self, var::state, "idle");
        StepLine(2159);
        Set(self, var::caninput, 1);
        StepLine(2160);
        Set(self, var::sprchange, 0);
        DodgeProtection(self, 2161);
        StepLine(2169);
        SetAlarm(self, 7, 10);
    } else {
        DodgeProtection(self, 2172);
        StepLine(2180);
        SetAlarm(self, 7, 5);
        static const double kFrames[3] = {0.6, 0.2, 0.5};
        DodgeAttack(self, kFrames, 2181);
        DodgeLunge(self, 1.7, 1.4, 2197);
        DodgeAttackEnd(self, 2218);
    }
    StepLine(2223);
    SetBi(self, builtin_var::depth, 0);
}

// Plays the swing that Launch or a dodge set up: an optional hold at the start, the stroke object
// at frame 2, a late window that buffers the next strike, and an optional hold at the end before
// idle.
void BusyBlock(CInstance* self)
{
    StepLine(2469);
    Set(self, var::caninput, 0);
    Friction(self, 0.07, 2471);
    StepLine(2487);
    // Each held step takes one frame advance back and spends 1 of attackrelease. A release of 3
    // holds three steps; 4.4 holds five, since the hold goes on while anything above 0 is left.
    if (!RealGt(Frame(self), 1) && Gt(self, var::attackrelease, 0)) {
        StepLine(2492);
        Sub(self, var::attackrelease, 1);
        StepLine(2493);
        SetBi(self, builtin_var::image_index, Frame(self) - Speed(self));
    }
    StepLine(2499);
    if (Within(Frame(self), 0.5, 2)) {
        StepLine(2500);
        CallScript(self, script_id::scr_dodge);
    }
    StepLine(2503);
    if (Eq(self, var::cold, 1) && Within(Frame(self), 2, 2.8)) BreathPuff(self, 6, 2505);
    StepLine(2512);
    if (Within(Frame(self), 2, 2.1)) {
        StepLine(2513);
        // The stroke is placed one step of hspd ahead and given the same hspd, so it keeps up with
        // the moving fighter.
        CInstance* stroke = Command_CreateInstance(asset::obj_slash, float(Bi(self, builtin_var::x) + Num(self, var::hspd)),
                                                   float(Bi(self, builtin_var::y)));
        if (stroke != nullptr) {
            StepLine(2514);
            SetBi(stroke, builtin_var::sprite_index, Num(self, var::slashspr));
            StepLine(2515);
            Copy(stroke, var::pad_num, *Game_Slot(self, var::pad_num));
            StepLine(2516);
            Copy(stroke, var::tag, *Game_Slot(self, var::tag));
            StepLine(2517);
            SetBi(stroke, builtin_var::image_xscale, Facing(self));
            StepLine(2518);
            Set(stroke, var::hspd, Num(self, var::hspd));
            StepLine(2519);
            SetBi(stroke, builtin_var::image_blend, Bi(self, builtin_var::image_blend));
            StepLine(2520);
            Copy(stroke, var::floorheight, *Game_Slot(self, var::floorheight));
            StepLine(2521);
            Copy(stroke, var::frandom, *Game_Slot(self, var::frandom));
            StepLine(2522);
            // The height word is derived from the slash sprite, so a new slash sprite needs a test
            // of its own here or its stroke gets no height.
            if (SameSprite(self, var::slashspr, var::anim_midslash)) {
                StepLine(2523);
                SetText(stroke, var::height, "mid");
            }
            StepLine(2525);
            if (SameSprite(self, var::slashspr, var::anim_lowslash)) {
                StepLine(2526);
                SetText(stroke, var::height, "low");
            }
            StepLine(2528);
            if (SameSprite(self, var::slashspr, var::anim_highslash)) {
                StepLine(2529);
                SetText(stroke, var::height, "high");
            }
            StepLine(2531);
            // Blood on the fighter passes to one stroke only: the flag is cleared as it is handed
            // over, and both colour variables go back to the same value.
            if (Eq(self, var::bloodied, 1)) {
                StepLine(2532);
                Set(stroke, var::blood, 1);
                StepLine(2533);
                Set(self, var::bloodied, 0);
                StepLine(2534);
                const double rest = Game_CallReal(builtin::make_colour_rgb, self, {255, 50, 255});
                Set(self, var::colorIn1, rest);
                StepLine(2535);
                Set(self, var::colorIn2, rest);
            }
        }
    }
    StepLine(2541);
    if (AnimationEnds(self, 2) && Eq(self, var::strike, 1)) {
        StepLine(2543);
        Set(self, var::strikebuffer, 1);
        StepLine(2544);
        Set(self, var::combo, 1);
        // The height that a combo stroke without direction keys takes next: low leads to high,
        // high to low, and mid to mid again, which Launch penalises as a repeat if lastattack was
        // mid as well.
        static const struct {
            int32_t slash;
            const char* word;
        } kCombos[3] = {{var::anim_midslash, "mid"}, {var::anim_lowslash, "high"}, {var::anim_highslash, "low"}};
        for (int k = 0; k < 3; ++k) {
            StepLine(2546 + 3 * k);
            if (SameSprite(self, var::slashspr, kCombos[k].slash)) {
                StepLine(2547 + 3 * k);
                SetText(self, var::comboslash, kCombos[k].word);
            }
        }
    }
    StepLine(2558);
    if (RealGt(Frame(self) + Speed(self) * 2, Frames(self))) {
        StepLine(2561);
        // Recovery holds the end of the swing: each pass spends 1 and sets the frame back to 0.2
        // before the end. With 1.2 left, two passes hold (0.2, then -0.8) and the third goes idle.
        if (!Gt(self, var::attackrecovery, 0)) {
            StepLine(2562);
            SetText(self, var::state, "idle");
            StepLine(2563);
            Set(self, var::caninput, 1);
        } else {
            StepLine(2566);
            Sub(self, var::attackrecovery, 1);
            StepLine(2567);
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
    // The two footfalls of the walk; the windows are narrow so that a step sounds once as the
    // frame passes 1 and 4.
    if (InWindow(frame, 1, 1.1) || InWindow(frame, 4, 4.1))
        PlaySound(self, Num(self, var::ss_footstep), 0.8, 1.2, true, 2577);
    StepLine(2581);
    const double x = Bi(self, builtin_var::x), facing = Facing(self);
    const double width = Game_GetReal(self, builtin_var::room_width);
    const auto draw = [&](int32_t line) {
        StepLine(line);
        SetText(self, var::state, "draw");
        StepLine(line + 1);
        SetSprite(self, var::anim_draw);
        StepLine(line + 2);
        SetBi(self, builtin_var::image_index, 0);
    };
    // The facing tells which side the fighter came from. Facing right it walks until x is past 30,
    // facing left until x is below the room width less 30; in a room 320 wide it still walks at
    // 290 and draws at 289.5.
    if (RealGt(x, 30) && RealEq(facing, 1)) {
        draw(2582);
        return;
    }
    StepLine(2586);
    if (RealLt(x, width - 30) && RealEq(facing, -1)) {
        draw(2587);
        return;
    }
    StepLine(2592);
    SetBi(self, builtin_var::x, x + facing * 0.5);
}

}  // namespace fighter

namespace fighter {

namespace {

// The met fighter is pushed back into a forced backstep.
void PushBack(CInstance* self, CInstance* met)
{
    StepLine(2345);
    SetText(met, var::state, "dodge");
    StepLine(2346);
    Set(met, var::caninput, 0);
    StepLine(2347);
    Set(met, var::dodgetype, 1);
    StepLine(2348);
    // Makes DodgeBlock take the forced ending and keeps Contact from pushing the same fighter
    // again on the next steps.
    Set(met, var::shoved, 1);
    StepLine(2349);
    SetBi(met, builtin_var::sprite_index, Num(met, var::anim_backstepmid));
    StepLine(2350);
    SetBi(met, builtin_var::image_index, 0);
    StepLine(2351);
    // The push goes backward by the met fighter's own facing, not the shover's: one facing left
    // gets +2 and slides right.
    Set(met, var::hspd, -2 * Bi(met, builtin_var::image_xscale));
    StepLine(2352);
    Game_CallReal(builtin::audio_play_sound, self, {double(asset::s_shove), 2, 0});
    StepLine(2353);
    Game_CallReal(builtin::audio_sound_gain, self, {double(asset::s_shove), Volume(), 0});
    StepLine(2354);
    Set(self, var::shoveconnect, 1);
    StepLine(2355);
    SetBi(self, builtin_var::image_index, 2);
    StepLine(2357);
    Set(met, var::misscounter, 16);
    StepLine(2358);
    Add(met, var::missdelay, 1);
}

// The met fighter is grabbed: it turns, the grabber turns round.
void Grab(CInstance* self, CInstance* met)
{
    StepLine(2362);
    // `grab` must be 1 because Contact also comes here for a plain shove past frame 3. The
    // shoveconnect test allows one grab per shove, since success sets it to 2 below.
    if (!(Eq(self, var::grab, 1) && !RealLt(Frame(self), 2) && Eq(self, var::shoveconnect, 0))) return;
    StepLine(2363);
    SetText(met, var::state, "turn");
    StepLine(2364);
    Set(met, var::caninput, 0);
    StepLine(2365);
    SetBi(met, builtin_var::image_index, 0);
    StepLine(2366);
    SetBi(met, builtin_var::depth, -1);
    StepLine(2367);
    // The value 3 sends the met fighter through the forced branch of TurnBlock, which ends in a
    // dodge.
    Set(met, var::shoveconnect, 3);
    StepLine(2368);
    if (Eq(met, var::up, 1)) {
        StepLine(2369);
        SetSprite(met, var::anim_turnhigh);
    } else {
        StepLine(2371);
        if (Eq(met, var::down, 1)) {
            StepLine(2372);
            SetSprite(met, var::anim_turnlow);
        } else {
            StepLine(2375);
            SetSprite(met, var::anim_turnmid);
        }
    }
    StepLine(2378);
    SetBi(self, builtin_var::image_xscale, -Facing(self));
    StepLine(2379);
    // Read after the flip above, so the offset points the way the grabber faced before: a grabber
    // that faced right now has -1, and -10 * -1 gives 10.
    Set(self, var::xoffs, -10 * Facing(self));
    StepLine(2381);
    // The met fighter is moved forward by its own facing. When it faces the grabber, this and the
    // speed below carry it past, and the two change sides.
    SetBi(met, builtin_var::x, Bi(met, builtin_var::x) + 10 * Facing(met));
    StepLine(2382);
    Set(met, var::hspd, Facing(met) * 2.1);
    StepLine(2383);
    Set(self, var::shoveconnect, 2);
    StepLine(2384);
    SetBi(self, builtin_var::image_index, 0);
    StepLine(2386);
    Set(met, var::misscounter, 16);
    StepLine(2387);
    Add(met, var::missdelay, 1);
    StepLine(2390);
    if (!(Game_CallReal(builtin::audio_is_playing, self, {double(asset::s_shove)}) > 0.5)) {
        StepLine(2391);
        Game_CallReal(builtin::audio_play_sound, self, {double(asset::s_shove), 2, 0});
        StepLine(2392);
        Game_CallReal(builtin::audio_sound_gain, self, {double(asset::s_shove), Volume(), 0});
    }
}

void Contact(CInstance* self)
{
    StepLine(2325);
    const double x = Bi(self, builtin_var::x), y = Bi(self, builtin_var::y), facing = Facing(self);
    const double reach = x + 22 * facing;
    MaskSwitch(self, asset::spr_pmid, 2327);
    StepLine(2336);
    // The last argument leaves the shover out of the search; without it the rectangle, which
    // starts at its own x, could find the shover itself. A result that is not above 0.5 means
    // nobody was met.
    const double found = Game_CallReal(builtin::collision_rectangle, self, {x, y - 10, reach, y + 24, double(asset::obj_player), 0, 1});
    CInstance* met = found > 0.5 ? Instance_Find(int32_t(found)) : nullptr;
    StepLine(2337);
    if (met == nullptr) return;
    StepLine(2338);
    const double mx = Bi(met, builtin_var::x);
    // The met fighter must stand on the side the shover faces; at exactly the same x neither test
    // holds and there is no contact.
    if (!((RealLt(x, mx) && RealEq(facing, 1)) || (RealGt(x, mx) && RealEq(facing, -1)))) return;
    StepLine(2340);
    // Narrows the hit to a strip 4 either side of the met fighter's x. From x 100 facing right the
    // reach is 122: a fighter at 125 (121 to 129) is hit, one at 127 (123 to 131) is not.
    const double overlap = Game_CallReal(builtin::rectangle_in_rectangle, met,
                                         {mx - 4, Bi(met, builtin_var::bbox_bottom), mx + 4, Bi(met, builtin_var::bbox_top), x,
                                          y - 10, reach, y + 24});
    StepLine(2341);
    if (RealEq(overlap, 0)) return;
    StepLine(2342);
    if (!Gt(met, var::hp, 0)) return;
    StepLine(2343);
    if (IsText(met, var::state, "turn")) return;
    // A dodging fighter can be hit only from frame 0.5 on, and only if the dodge was not itself
    // forced by a shove.
    if (IsText(met, var::state, "dodge") && !(!RealLt(Frame(met), 0.5) && Eq(met, var::shoved, 0))) return;
    StepLine(2344);
    if (Eq(self, var::grab, 0) && !RealGt(Frame(self), 3)) PushBack(self, met);
    else Grab(self, met);
}

// The end of the shove, on the lines from `line`.
void ShoveEnd(CInstance* self, int32_t line)
{
    StepLine(line);
    SetText(self, var::state, "idle");
    StepLine(line + 1);
    Set(self, var::shoveconnect, 0);
    StepLine(line + 2);
    Set(self, var::caninput, 1);
    StepLine(line + 4);
    Set(self, var::shovetimer, 24);
}

}  // namespace

void ShoveBlock(CInstance* self)
{
    StepLine(2287);
    Set(self, var::caninput, 0);
    Friction(self, 0.15, 2288);
    StepLine(2304);
    // Must come after the friction, so the shover gets the full 2.8 in this step. It sets the
    // speed instead of adding, so what the fighter carried in is lost.
    if (Within(Frame(self), 1, 1.15)) {
        StepLine(2305);
        Set(self, var::hspd, 2.8 * Facing(self));
    }
    StepLine(2309);
    if (Eq(self, var::cold, 1) && Within(Frame(self), 1.2, 2)) BreathPuff(self, 8, 2311);
    StepLine(2319);
    if (Within(Frame(self), 0.3, 1.5)) {
        StepLine(2320);
        CallScript(self, script_id::scr_dodge);
    }
    StepLine(2324);
    const double look = Frame(self) + Speed(self) * 2;
    // Contact is tried only while the frame two advances ahead lies between 1 and the frame count
    // less 1. At a speed of 0.25 that begins at frame 0.5.
    if (!RealLt(look, 1) && !RealGt(look, Frames(self) - 1)) {
        Contact(self);
        // Placed here and not in Contact, which has many early returns after its own mask switch;
        // this one follows whichever way Contact ended.
        MaskSwitch(self, asset::spr_pmidb, 2404);
    }
    StepLine(2417);
    if (!RealLt(Frame(self), 1) || Eq(self, var::shoveconnect, 2)) {
        StepLine(2418);
        if (Eq(self, var::strike, 1)) {
            StepLine(2419);
            Set(self, var::strikebuffer, 1);
        }
    }
    StepLine(2424);
    // After a grab the animation restarts at 0, and this jumps over frames 2 and 3, which
    // therefore do not play out.
    if (Eq(self, var::shoveconnect, 2) && !RealLt(Frame(self), 2) && RealLt(Frame(self), 4)) {
        StepLine(2426);
        SetBi(self, builtin_var::image_index, 4);
    }
    StepLine(2445);
    // A shove that connected ends a little earlier than one that missed, 0.4 before the last frame
    // instead of 0.1. If both tests hold in one step, ShoveEnd runs twice and writes the same
    // values.
    if (Eq(self, var::shoveconnect, 1) && RealGt(Frame(self) + Speed(self) * 2, Frames(self) - 0.4)) ShoveEnd(self, 2447);
    StepLine(2456);
    if (RealGt(Frame(self) + Speed(self) * 2, Frames(self) - 0.1)) ShoveEnd(self, 2457);
}

}  // namespace fighter
