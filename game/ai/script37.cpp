// script37, a second version of the opponent's decision that measures its
// defence and strike timing by where the target's stroke will land; and
// scr_aishove, which presses action and left. The script table holds both;
// no game code calls them.
#include <cmath>

#include "game/ai/ai_scripts.h"
#include "game/ai/ai_values.h"
#include "game/duel_assets.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"

namespace {

using namespace ai;

// Runs an opponent that times its guards, dodges, shoves and strikes by how far off its target
// will be when a stroke lands. Ai_Script37 builds a Script37 for the run and takes it through the
// stages in a fixed order. Lasting state sits in the fighter's variables, while gap and defended
// live for one run. The distance, frame and state that the stages test are Snapshot37's copies,
// which can be older than the current run. Tracking, footwork, defence, attack and parry each wait
// for their own rate to reach zero, then reload it from a cap.
struct Script37 {
    CInstance* self;
    CInstance* other;
    CInstance* target;
    double defended = 0.0;
    RValue gap = RValue_MakeUndefined();  // a local: unset until a stage computes it

    const RValue& V(int32_t slot) const { return Get(self, slot); }
    const RValue& T(int32_t slot) const { return Get(target, slot); }
    void Set(int32_t slot, double value) const { SetReal(self, slot, value); }
    double N(int32_t slot) const { return Num(V(slot)); }
    // The projected distance when the target's stroke lands, less `reach_px`.
    void Gap(double impact, double reach_px, bool capped)
    {
        // With tdist 100, tspd 2, impact 10 and reach_px 50, the target closes 20 and the gap is
        // 30.
        double closing = N(var::tspd) * impact;
        // The cap stops the target being projected past the fighter, so a capped gap is no lower
        // than minus reach_px.
        if (capped && closing > N(var::tdist)) closing = N(var::tdist);
        gap = RValue_MakeReal(N(var::tdist) - reach_px - closing);
    }
    double OwnSpeed() const
    {
        // Multiplying by facing makes forward motion positive: hspd -3 while facing -1 gives 3.
        const double facing = Builtin(self, kImageXScale);
        const double speed = N(var::hspd) * facing;
        return Below(RValue_MakeReal(std::fabs(speed)), 0.5) ? facing : speed;
    }
};

void Snapshot37(const Script37& c)
{
    CInstance* self = c.self;
    SetReal(self, var::tdist,
            std::floor(PointDistance(Builtin(self, kX), Builtin(self, kY), Builtin(c.target, kX), Builtin(c.target, kY))));
    SetReal(self, var::tspd, Num(c.T(var::hspd)) * -Builtin(self, kImageAngle));
    Copy(self, var::tstate, c.T(var::state));
    SetReal(self, var::tframe, Builtin(c.target, kImageIndex));
    Copy(self, var::tblock, c.T(var::block));
    Copy(self, var::tdodge, c.T(var::dodgetype));
    SetReal(self, var::tfacing, Builtin(c.target, kImageXScale));
    c.Set(var::safezone, 62);
    c.Set(var::attackzone, 60);
    c.Set(var::midzone, 57);
    c.Set(var::overheadzone, 42);
    c.Set(var::closerange, 34);
    c.Set(var::dodge, 0);
    Copy(self, var::trackrate, c.V(var::trackcap));
    Copy(self, var::tslash, c.T(var::slashspr));
    Copy(self, var::tcharge, c.T(var::charge));
    const RValue& tslash = c.V(var::tslash);
    // A stroke sprite outside these three leaves theight at its earlier value.
    if (Equals(tslash, asset::spr_mids)) SetWord(self, var::theight, "mid");
    else if (Equals(tslash, asset::spr_highs)) SetWord(self, var::theight, "high");
    else if (Equals(tslash, asset::spr_lows)) SetWord(self, var::theight, "low");
}

// Clears and rechooses the movement flags, which then stand until positionrate next runs out.
// Directions37 turns them into left and right.
void Footwork37(const Script37& c)
{
    c.Set(var::left, 0);
    c.Set(var::right, 0);
    c.Set(var::forward, 0);
    c.Set(var::back, 0);
    const RValue& tdist = c.V(var::tdist);
    // A target past frame 0.4 of "busy" and facing the other way is kept at the edge of its reach:
    // with safezone 62, back at 68.2 or nearer and forward beyond. In other cases the fighter
    // closes in above 42, backs off at 34 or less, and stands between the two.
    if (Is(c.V(var::tstate), "busy") && Exceeds(c.V(var::tframe), 0.4) &&
        !Equals(c.V(var::tfacing), Builtin(c.self, kImageXScale))) {
        if (AtMost(tdist, c.N(var::safezone) * 1.1)) c.Set(var::back, 1);
        else c.Set(var::forward, 1);
    } else if (Exceeds(tdist, c.V(var::overheadzone))) {
        c.Set(var::forward, 1);
    } else if (AtMost(tdist, c.V(var::closerange))) {
        c.Set(var::back, 1);
    }
    Copy(c.self, var::positionrate, c.V(var::positioncap));
}

// A shove toward a target the fighter faces; `forward` stays either way.
void ShoveFacing(const Script37& c)
{
    c.Set(var::shove, 1);
    c.Set(var::forward, 1);
    const double facing = Builtin(c.self, kImageXScale);
    const RValue target_x = RValue_MakeReal(Builtin(c.target, kX));
    const double own_x = Builtin(c.self, kX);
    // A target behind the fighter, or at the very same x, cancels the shove whichever way the
    // fighter faces.
    if ((Game_RealEqual(facing, 1) && AtMost(target_x, own_x)) || (Game_RealEqual(facing, -1) && AtLeast(target_x, own_x)))
        c.Set(var::shove, 0);
}

// Reads the gap its caller has just computed, so Gap must run first. With tspd 1 the margin is 30,
// and against half a closerange of 34 a gap up to 47 passes.
bool ShoveGapClose(const Script37& c)
{
    const double shovemargin = (c.N(var::tspd) + 1) * 15;
    const double shovegap = Num(c.gap) - shovemargin;
    return AtMost(shovegap, c.N(var::closerange) / 2);
}

void Defence37(Script37& c)
{
    CInstance* self = c.self;
    // Reset ahead of the rate test, so a run in which defence is not due still leaves
    // AttackDecision37 free to act.
    c.defended = 0;
    if (!AtMost(c.V(var::defenserate), 0)) return;
    c.Set(var::dodge, 0);
    const RValue& tstate = c.V(var::tstate);
    const RValue& tframe = c.V(var::tframe);
    if (Is(tstate, "busy") && AtLeast(tframe, 0)) {
        // Counts the steps until the target reaches frame 2 at a tenth of a frame per step: from
        // frame 0.5 that is 15.
        c.Gap((2 - Num(tframe)) / 0.1, 50, false);
        if (AtMost(c.gap, c.N(var::safezone) * 1.1)) {
            // While attackdelay is running the guard stays as it is, yet the run still counts as
            // defended.
            if (AtMost(c.V(var::attackdelay), 0)) GuardTo(self, c.V(var::theight));
            c.defended = 1;
            // The dodge belongs to the late part of the stroke, from frame 1.2, and the shove
            // below to its start, up to frame 0.5.
            if (!Is(c.V(var::state), "dodge") && AtLeast(tframe, 1.2) && Chance(self, c.other, c.V(var::dodgechance)))
                c.Set(var::dodge, 1);
            if (Equals(c.V(var::dodge), 0) && Chance(self, c.other, c.V(var::shovechance)) && AtMost(tframe, 0.5) &&
                ShoveGapClose(c))
                ShoveFacing(c);
        }
    } else if (Is(tstate, "dodge") && AtLeast(tframe, 1.5)) {
        // A target late in its dodge is met by the guard that its tdodge value selects, with a
        // step back.
        if (AtMost(c.V(var::tdist), c.V(var::safezone)) && AtMost(c.V(var::attackdelay), 0)) {
            const RValue& tdodge = c.V(var::tdodge);
            if (Equals(tdodge, 0)) Guard(self, 0, 1);
            else if (Equals(tdodge, 1)) Guard(self, 0, 0);
            else if (Equals(tdodge, 2)) Guard(self, 1, 0);
            if (Equals(tdodge, 0) || Equals(tdodge, 1) || Equals(tdodge, 2)) c.Set(var::back, 1);
            c.defended = 1;
        }
    } else {
        // With no stroke to time, the gap is projected a flat 20 steps ahead. This branch leaves
        // defended at 0, so an attack can still follow.
        c.Gap(20, 50, false);
        const RValue half = RValue_MakeReal(c.N(var::shovechance) * 0.5);
        if (Chance(self, c.other, half) && ShoveGapClose(c)) ShoveFacing(c);
    }
    Copy(self, var::defenserate, c.V(var::defensecap));
}

// Keeps a dodge going while the target's stroke runs on towards frame 3. It has no rate of its own
// and must follow Defence37, which clears dodge whenever it is due.
void EvasionHold37(Script37& c)
{
    const RValue& tframe = c.V(var::tframe);
    if (!Is(c.V(var::state), "dodge") || !Is(c.V(var::tstate), "busy") || !AtLeast(tframe, 1.5)) return;
    c.Gap((3 - Num(tframe)) / 0.1, 50, false);
    if (AtMost(c.gap, c.V(var::safezone))) c.Set(var::dodge, 1);
}

// Skips a run that has just defended, unless an attack is already pending in action.
void AttackDecision37(const Script37& c)
{
    if (c.defended == 0 || Equals(c.V(var::action), 1)) {
        // Projects the distance 20 steps ahead at the fighter's own speed: 80 away at speed 1
        // gives 60, just inside an attackzone of 60.
        double reach = c.N(var::tdist) - c.OwnSpeed() * 20;
        if (Below(RValue_MakeReal(reach), 0)) reach = 0;
        if (AtMost(reach, c.V(var::attackzone)) && AtMost(c.V(var::attackdelay), 0)) Ai_ChooseAttack(c.self, c.target);
    }
    Copy(c.self, var::attackrate, c.V(var::attackcap));
}

// Turns a pending action into a strike once the projected reach is within midzone and attackdelay
// has run down to 1.
void StrikeTiming37(Script37& c)
{
    // Computed before the early return, so Parry37 has a number to test even when the strike must
    // wait.
    c.Gap((2 - c.N(var::tframe)) / 0.1, 49, true);
    const double facing = Builtin(c.self, kImageXScale);
    double reach = c.N(var::tdist) - (c.OwnSpeed() + c.N(var::charge) * facing) * 20;
    if (Below(RValue_MakeReal(reach), 0)) reach = 0;
    const bool stepin = AtLeast(reach, c.V(var::overheadzone));
    if (!AtMost(c.V(var::attackdelay), 1)) return;
    if (AtMost(reach, c.V(var::midzone))) {
        c.Set(var::action, 0);
        c.Set(var::strike, 1);
        // From overheadzone to midzone, 42 to 57, the strike needs a step forward as well.
        if (stepin) c.Set(var::forward, 1);
    }
    // Holding attackdelay at 1 keeps it above the 0 that the guards and AttackDecision37 wait for.
    if (Below(c.V(var::attackdelay), 1)) c.Set(var::attackdelay, 1);
}

// Strikes into the opening of the target's stroke. The gap is a number only if Defence37 or
// StrikeTiming37 computed it in this run, hence the IsNumber test.
void Parry37(const Script37& c)
{
    const RValue& tframe = c.V(var::tframe);
    if (Is(c.V(var::tstate), "busy") && AtLeast(tframe, 0.1) && AtMost(tframe, 1) && IsNumber(c.gap) &&
        AtMost(c.gap, c.V(var::midzone))) {
        c.Set(var::action, 0);
        c.Set(var::strike, 1);
    }
    Copy(c.self, var::parryrate, c.V(var::parrycap));
}

// Forward wins when both flags are set, as when a shove follows a step back.
void Directions37(const Script37& c)
{
    const bool facing_right = Game_RealEqual(Builtin(c.self, kImageXScale), 1);
    if (Equals(c.V(var::forward), 1)) c.Set(facing_right ? var::right : var::left, 1);
    else if (Equals(c.V(var::back), 1)) c.Set(facing_right ? var::left : var::right, 1);
}

}  // namespace

RValue* Ai_Script37(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::script37]);
    if (result != nullptr) Game_ScriptResultStart(result);
    SearchTarget(self);
    Script37 c{self, other, Target(self)};
    if (c.target != nullptr) {
        if (AtMost(c.V(var::trackrate), 0)) Snapshot37(c);
        // A strike lasts from the run that sets it to the next one, even if the target has died
        // meanwhile.
        if (Equals(c.V(var::strike), 1)) c.Set(var::strike, 0);
        if (Exceeds(c.T(var::hp), 0)) {
            if (AtMost(c.V(var::positionrate), 0)) Footwork37(c);
            Defence37(c);
            EvasionHold37(c);
            if (Is(c.V(var::state), "idle") || Is(c.V(var::state), "dodge")) {
                if (AtMost(c.V(var::attackrate), 0)) AttackDecision37(c);
                if (Equals(c.V(var::action), 1)) StrikeTiming37(c);
                if (AtMost(c.V(var::parryrate), 0)) Parry37(c);
            }
            Directions37(c);
        }
        // Footwork37 is skipped for a beaten target, so the last direction has to be released
        // here.
        if (AtMost(c.T(var::hp), 0)) {
            c.Set(var::left, 0);
            c.Set(var::right, 0);
        }
    }
    // Runs without a target too.
    Ai_ShoveAndCountdowns(self);
    return result;
}

RValue* Ai_ScrAiShove(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::scr_aishove]);
    if (result != nullptr) Game_ScriptResultStart(result);
    // An alarm at -1 is not running, so the press waits until alarm 3 has run out.
    if (Game_RealEqual(Alarm(self, 3), -1)) {
        SetReal(self, var::action, 1);
        SetReal(self, var::doubletapl, -1);
        SetReal(self, var::left, 1);
    }
    return result;
}
