// scr_ai: the computer fighter's decision, once per step in its input
// stage. It plays through the fighter's own inputs (left, right, up, down,
// action, strike, dodge, R2) from a snapshot of its target refreshed every
// `trackcap` steps, and times each decision by a countdown reloaded from its
// cap.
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

// The working state of one step's decision, built on the stack and passed through the stages.
// `target` must not be null once a stage runs. `zonefactor` is set anew by each stage that uses
// it, while `defended` carries Defence's verdict to AttackDecision.
struct ScrAi {
    CInstance* self;
    CInstance* other;
    CInstance* target;
    double zonefactor = 0.0;
    double defended = 0.0;

    const RValue& V(int32_t slot) const { return Get(self, slot); }
    // Reads the target as it is now; the t-slots read through V hold it as it was at the last
    // Snapshot.
    const RValue& T(int32_t slot) const { return Get(target, slot); }
    void Set(int32_t slot, double value) const { SetReal(self, slot, value); }
};

void Snapshot(const ScrAi& c)
{
    CInstance* self = c.self;
    // Aims eight steps ahead of the target: at x 100 with hspd 3, the distance is measured to x
    // 124.
    const double ahead = Builtin(c.target, kX) + Num(c.T(var::hspd)) * 8;
    SetReal(self, var::tdist,
            std::floor(PointDistance(Builtin(self, kX), Builtin(self, kY), ahead, Builtin(c.target, kY))));
    // Kept as written: the own angle is 0 in play, so the figure is 0.
    SetReal(self, var::tspd, Num(c.T(var::hspd)) * -Builtin(self, kImageAngle));
    Copy(self, var::tstate, c.T(var::state));
    SetReal(self, var::tframe, Builtin(c.target, kImageIndex));
    Copy(self, var::tblock, c.T(var::block));
    Copy(self, var::tdodge, c.T(var::dodgetype));
    SetReal(self, var::tfacing, Builtin(c.target, kImageXScale));
    Copy(self, var::taction, c.T(var::action));
    c.Set(var::safezone, 64);
    c.Set(var::attackzone, 60);
    c.Set(var::overheadzone, 42);
    c.Set(var::closerange, 34);
    c.Set(var::dodge, 0);
    // The countdown at the end of the step takes one off at once, so a cap of 30 gives a snapshot
    // every 30 steps.
    Copy(self, var::trackrate, c.V(var::trackcap));
    Copy(self, var::tslash, c.T(var::slashspr));
    Copy(self, var::tcharge, c.T(var::charge));
    // A sprite that is none of the three leaves `theight` at its previous word.
    const RValue& tslash = c.V(var::tslash);
    if (Equals(tslash, asset::spr_mids)) SetWord(self, var::theight, "mid");
    else if (Equals(tslash, asset::spr_highs)) SetWord(self, var::theight, "high");
    else if (Equals(tslash, asset::spr_lows)) SetWord(self, var::theight, "low");
}

void Footwork(ScrAi& c)
{
    // The walking inputs and intentions are cleared only when this stage is due, so a chosen walk
    // holds until the next decision.
    c.Set(var::left, 0);
    c.Set(var::right, 0);
    c.Set(var::forward, 0);
    c.Set(var::back, 0);
    c.zonefactor = (Num(c.V(var::tcharge)) + 1) * 0.8;
    const RValue& tdist = c.V(var::tdist);
    // A swing under way from a target turned the other way comes before the spacing rules below.
    if (Is(c.V(var::tstate), "busy") && AtLeast(c.V(var::tframe), 0.2) &&
        !Equals(c.V(var::tfacing), Builtin(c.self, kImageXScale))) {
        // The factor is added to the zone here: safezone 64 with a tcharge of 4 backs off up to
        // 68.
        if (AtMost(tdist, Num(c.V(var::safezone)) + c.zonefactor)) c.Set(var::back, 1);
        else c.Set(var::forward, 1);
    } else if (Exceeds(tdist, c.V(var::overheadzone))) {
        // Without such a swing the fighter keeps between the two zones: a distance of 50 walks
        // forward, 30 walks back and 38 stands.
        c.Set(var::forward, 1);
    } else if (AtMost(tdist, c.V(var::closerange))) {
        c.Set(var::back, 1);
    }
    Copy(c.self, var::positionrate, c.V(var::positioncap));
}

void Defence(ScrAi& c)
{
    CInstance* self = c.self;
    // Cleared before the countdown test, so on steps where no defence is due AttackDecision is not
    // held back by an old verdict.
    c.defended = 0;
    if (!AtMost(c.V(var::defenserate), 0)) return;
    const RValue& tstate = c.V(var::tstate);
    const RValue& tdist = c.V(var::tdist);
    if ((Is(tstate, "busy") && AtLeast(c.V(var::tframe), 0.1)) || Equals(c.V(var::taction), 1)) {
        c.zonefactor = (Num(c.V(var::charge)) + 1) * 0.8;
        if (Is(tstate, "busy")) {
            // With no charge the factor is 0.8, so a safezone of 64 reacts up to 64 * 1.5 * 0.8 =
            // 76.8.
            if (AtMost(tdist, Num(c.V(var::safezone)) * 1.5 * c.zonefactor)) {
                if (AtMost(c.V(var::attackdelay), 0)) GuardTo(self, c.V(var::theight));
                // Set even when `attackdelay` kept the guard from changing, so a swing in range
                // still holds back a new attack.
                c.defended = 1;
                if (!Is(c.V(var::state), "dodge") && Chance(self, c.other, c.V(var::dodgechance))) c.Set(var::dodge, 1);
            }
        } else if (AtMost(c.V(var::attackdelay), 0) && AtMost(tdist, Num(c.V(var::safezone)) * 2 * c.zonefactor)) {
            // The blow is raised but not yet swinging, so its height comes from the target's live
            // inputs. `defended` stays 0, which leaves an attack possible in the same step.
            const char* height = Equals(c.T(var::up), 1) ? "high" : Equals(c.T(var::down), 1) ? "low" : "mid";
            SetWord(self, var::theight, height);
            GuardTo(self, c.V(var::theight));
        }
    } else if (Is(tstate, "dodge") && AtLeast(c.V(var::tframe), 1.5)) {
        c.Set(var::dodge, 0);
        if (AtMost(tdist, c.V(var::closerange)) && AtMost(c.V(var::attackdelay), 0)) {
            const RValue& tdodge = c.V(var::tdodge);
            if (Equals(tdodge, 0) || Equals(tdodge, 1)) {
                Guard(self, 0, 1);
                c.Set(var::back, 1);
            } else if (Equals(tdodge, 2)) {
                Guard(self, 1, 0);
                c.Set(var::back, 1);
            }
            // Counts as defended for every dodge type, including those that changed no guard.
            c.defended = 1;
        }
    } else {
        c.Set(var::dodge, 0);
        c.Set(var::shove, 0);
        // The draw comes before the distance tests, so percent_chance runs even when the target is
        // out of reach; reordering the tests would change how often it is called. The "dodge" test
        // matters because a dodge before frame 1.5 also lands in this branch.
        if (!Is(c.V(var::state), "busy") && Chance(self, c.other, c.V(var::shovechance)) &&
            AtMost(tdist, c.V(var::overheadzone)) && !Is(tstate, "dodge") && AtMost(c.V(var::tspd), 0)) {
            c.Set(var::shove, 1);
            c.Set(var::forward, 1);
        }
    }
    Copy(self, var::defenserate, c.V(var::defensecap));
}

void EvasionHold(const ScrAi& c)
{
    // Runs every engaged step, after Snapshot and Defence, because both may have cleared `dodge`
    // while the fighter is still dodging.
    if (!Is(c.V(var::state), "dodge")) return;
    if (Is(c.V(var::tstate), "busy") && AtLeast(c.V(var::tframe), 1)) c.Set(var::dodge, 1);
    else if (PlaceMeeting(c.self, c.other, Builtin(c.self, kX), Builtin(c.self, kY), asset::obj_slash))
        c.Set(var::dodge, 1);
}

void AttackDecision(ScrAi& c)
{
    const RValue& tstate = c.V(var::tstate);
    // An action already raised passes despite `defended`, so its height can still be chosen again.
    if ((c.defended == 0 || Equals(c.V(var::action), 1)) && !Is(tstate, "busy") && !Is(tstate, "block") &&
        AtMost(c.V(var::tdist), c.V(var::attackzone)) && AtMost(c.V(var::attackdelay), 0))
        Ai_ChooseAttack(c.self, c.target);
    Copy(c.self, var::attackrate, c.V(var::attackcap));
}

void StrikeTiming(ScrAi& c)
{
    const double lead = 20;
    const double facing = Builtin(c.self, kImageXScale);
    double ownspeed = Num(c.V(var::hspd)) * facing;
    if (Below(RValue_MakeReal(std::fabs(ownspeed)), 0.5)) ownspeed = facing;
    // Estimates the gap after `lead` steps. Facing right with hspd 2, no charge and a distance of
    // 60, it is 60 - 2 * 20 = 20, below the overhead zone of 42, so no step in is added.
    double reach = Num(c.V(var::tdist)) - (ownspeed + Num(c.V(var::charge)) * facing) * lead;
    if (Below(RValue_MakeReal(reach), 0)) reach = 0;
    const double stepin = AtLeast(reach, c.V(var::overheadzone)) ? 1 : 0;
    // The raise is held until its delay has run down to the last step.
    if (!AtMost(c.V(var::attackdelay), 1)) return;
    c.zonefactor = Num(c.V(var::tspd)) * 0.8 + 1;
    if (AtMost(c.V(var::tdist), Num(c.V(var::attackzone)) * c.zonefactor)) {
        // Lowering `action` together with setting `strike` lets the raised blow go.
        c.Set(var::action, 0);
        c.Set(var::strike, 1);
        if (stepin == 1) c.Set(var::forward, 1);
    }
    // The countdown then takes the 1 to 0, so a blow still waiting for range is tested again on
    // each following step.
    if (Below(c.V(var::attackdelay), 1)) c.Set(var::attackdelay, 1);
}

void Parry(ScrAi& c)
{
    c.zonefactor = Num(c.V(var::tspd)) + 1;
    const RValue& tframe = c.V(var::tframe);
    // Strikes into the early part of the target's swing, as the snapshot saw it, and drops any
    // raise of its own.
    if (Is(c.V(var::tstate), "busy") && AtLeast(tframe, 0.2) && AtMost(tframe, 0.6) &&
        AtMost(c.V(var::tdist), Num(c.V(var::safezone)) * c.zonefactor)) {
        c.Set(var::action, 0);
        c.Set(var::strike, 1);
    }
    Copy(c.self, var::parryrate, c.V(var::parrycap));
}

void Attack(ScrAi& c)
{
    // Deciding comes first, so a new raise is seen by StrikeTiming in the same step. With a delay
    // cap of 2 that step returns early, and the strike can come on the next one.
    if (AtMost(c.V(var::attackrate), 0)) AttackDecision(c);
    if (Equals(c.V(var::action), 1)) StrikeTiming(c);
    if (AtMost(c.V(var::parryrate), 0)) Parry(c);
}

// Walking intentions into the walking inputs; the other direction is left.
void Directions(const ScrAi& c)
{
    const bool facing_right = Game_RealEqual(Builtin(c.self, kImageXScale), 1);
    // Tested first, so forward wins when different stages have set both intentions.
    if (Equals(c.V(var::forward), 1)) c.Set(facing_right ? var::right : var::left, 1);
    else if (Equals(c.V(var::back), 1)) c.Set(facing_right ? var::left : var::right, 1);
}

void Counter(const ScrAi& c)
{
    // Chance comes last, so it is drawn only while blocking with counter time left.
    if (Is(c.V(var::state), "block") && Exceeds(c.V(var::countertime), 0) &&
        Chance(c.self, c.other, c.V(var::counterchance)))
        c.Set(var::strike, 1);
}

}  // namespace

// The stroke height against the target's guard, the raise, the rules
// against a dodging target and the facing check, shared with script37.
void Ai_ChooseAttack(CInstance* self, CInstance* target)
{
    auto V = [self](int32_t slot) -> const RValue& { return Get(self, slot); };
    // The snapshot distance less the fighter's own speed, whichever way it moves: 40 with hspd -5
    // gives 35.
    auto close = [&V]() { return Num(V(var::tdist)) - std::fabs(Num(V(var::hspd))); };
    const RValue& tblock = V(var::tblock);
    // Against a middle guard: low up to 34, high up to 42, and from 42 on a step forward. At
    // exactly 42 both the high stroke and the step apply; further out the height is left as it
    // was.
    if (Is(tblock, "mid")) {
        if (AtMost(close(), V(var::closerange))) Guard(self, 0, 1);
        else if (AtMost(close(), V(var::overheadzone))) Guard(self, 1, 0);
        if (AtLeast(close(), V(var::overheadzone))) SetReal(self, var::forward, 1);
    } else if (Is(tblock, "high")) {
        if (AtMost(close(), V(var::closerange))) Guard(self, 0, 1);
        else Guard(self, 0, 0);
    } else if (Is(tblock, "low")) {
        if (Exceeds(close(), V(var::overheadzone))) {
            Guard(self, 0, 0);
        } else {
            // Within the overhead zone, a low guard is met by a high or a middle stroke, picked at
            // random.
            const double pick = Choose({0, 1});
            if (Game_RealEqual(pick, 0)) Guard(self, 1, 0);
            else if (Game_RealEqual(pick, 1)) Guard(self, 0, 0);
        }
    }
    // The delay is loaded only when the raise begins, so later calls may change the height without
    // restarting the wait.
    if (Equals(V(var::action), 0)) {
        SetReal(self, var::action, 1);
        Copy(self, var::attackdelay, V(var::attackdelaycap));
    }
    // Must follow the choices above, because it overrides them. A raise cancelled here keeps its
    // loaded delay, so AttackDecision waits for that to run out before trying again.
    if (Is(V(var::tstate), "dodge")) {
        if (Equals(V(var::tdodge), 2)) {
            Guard(self, 0, 0);
        } else if (AtMost(close(), V(var::closerange))) {
            Guard(self, 0, 1);
            SetReal(self, var::action, 0);
        } else if (AtMost(close(), V(var::overheadzone))) {
            Guard(self, 1, 0);
        } else {
            SetReal(self, var::action, 0);
        }
        if (AtLeast(V(var::tframe), 1.5)) SetReal(self, var::action, 0);
    }
    // A target level with or behind the fighter's back cancels the raise.
    const double facing = Builtin(self, kImageXScale);
    const RValue target_x = RValue_MakeReal(Builtin(target, kX));
    const double own_x = Builtin(self, kX);
    if (Game_RealEqual(facing, 1) && AtMost(target_x, own_x)) SetReal(self, var::action, 0);
    else if (Game_RealEqual(facing, -1) && AtLeast(target_x, own_x)) SetReal(self, var::action, 0);
}

// The shove intention and the countdowns, shared with script37.
void Ai_ShoveAndCountdowns(CInstance* self)
{
    // Must come after Defence, which sets `shove`; clearing it makes one request act once.
    if (Equals(Get(self, var::shove), 1)) {
        SetReal(self, var::R2, 1);
        SetReal(self, Game_RealEqual(Builtin(self, kImageXScale), 1) ? var::right : var::left, 1);
        SetReal(self, var::shove, 0);
    }
    // Counts every step, even without a target, and after the stages have reloaded their caps. All
    // six must hold numbers, or CountDown raises the type error.
    for (int32_t slot : {var::trackrate, var::defenserate, var::attackrate, var::parryrate, var::positionrate,
                         var::attackdelay})
        CountDown(self, slot);
}

RValue* Ai_ScrAi(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::scr_ai]);
    if (result != nullptr) Game_ScriptResultStart(result);
    SearchTarget(self);
    ScrAi c{self, other, Target(self)};
    if (c.target != nullptr) {
        if (AtMost(c.V(var::trackrate), 0)) Snapshot(c);
        // Ends last step's strike before any stage can set a new one, so a strike is a press of
        // one step.
        if (Equals(c.V(var::strike), 1)) c.Set(var::strike, 0);
        // A fighter with flaw 0 goes on against a target without hp for as long as that target's
        // animation still runs.
        const bool engaged = Exceeds(c.T(var::hp), 0) ||
                             (Equals(c.V(var::flaw), 0) && !Game_RealEqual(Builtin(c.target, kImageSpeed), 0));
        if (engaged) {
            // Footwork goes first because it clears the walking intentions that Defence and Attack
            // may add to; Directions must follow them to turn the result into inputs.
            if (AtMost(c.V(var::positionrate), 0)) Footwork(c);
            Defence(c);
            EvasionHold(c);
            if (Is(c.V(var::state), "idle") || Is(c.V(var::state), "dodge")) Attack(c);
            Directions(c);
            Counter(c);
        }
        // Stops the walk towards a fallen target, including what Directions has just set.
        if (AtMost(c.T(var::hp), 0)) {
            c.Set(var::left, 0);
            c.Set(var::right, 0);
        }
    }
    Ai_ShoveAndCountdowns(self);
    return result;
}
