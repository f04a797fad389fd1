// The free path of the step: footsteps, the small timers, walking, charging
// and the guard with its pose sprites, then the dodge and shove scripts; the
// idle breath on cold stages; and the state blocks in their fixed order.
#include "core/builtins/math_builtins.h"
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "game/script_ids.h"
#include "runner/events/commands.h"

namespace fighter {

namespace {

// The scripts act through the fighter's variables, so their result is dropped when the holder goes
// out of scope.
void CallWalkScript(CInstance* self, int32_t script)
{
    OwnedValue ignored;
    Game_CallScript(script, self, self, ignored.get(), {});
}

bool SpriteIsWalk(CInstance* self, double sprite, int32_t slot)
{
    RValue* cell = Game_Slot(self, slot);
    // The number test keeps a slot that holds something else from matching a sprite index through
    // conversion.
    return cell != nullptr && IsNumber(*cell) && RealEq(sprite, RValue_AsReal(cell));
}

// The walk loop keeps its frame below 8 and steps at frames 1 and 4.
void Footsteps(CInstance* self)
{
    StepLine(1191);
    if (!Gt(self, var::hp, 0) || !Eq(self, var::caninput, 1)) return;
    static const int32_t kWalks[] = {var::anim_walkhigh1, var::anim_walkhigh2, var::anim_walkhigh1a, var::anim_walkhigh2a,
                                     var::anim_walkmid1,  var::anim_walkmid2,  var::anim_walkmid1a,  var::anim_walkmid2a,
                                     var::anim_walklow1,  var::anim_walklow2,  var::anim_walklow1a,  var::anim_walklow2a};
    const double sprite = Bi(self, builtin_var::sprite_index);
    bool walking = false;
    for (int32_t slot : kWalks) walking = walking || SpriteIsWalk(self, sprite, slot);
    if (!walking) return;
    StepLine(1192);
    if (!RealLt(Bi(self, builtin_var::image_index), 8)) SetBi(self, builtin_var::image_index, 0);
    StepLine(1193);
    const double frame = Bi(self, builtin_var::image_index);
    // The frame index can advance by fractions, so each foot has a window of 0.1 instead of an
    // exact match: 1.05 plays a step, 1.2 does not.
    if ((!RealLt(frame, 1) && RealLt(frame, 1.1)) || (!RealLt(frame, 4) && RealLt(frame, 4.1))) {
        const double sound = Num(self, var::ss_footstep);
        Game_CallReal(builtin::audio_play_sound, self, {sound, 2, 0});
        const double pitch = Math_RandomRange(0.8, 1.2);
        Game_CallReal(builtin::audio_sound_pitch, self, {sound, pitch});
        RValue* volume = Game_GlobalSlot(global_var::soundvolume);
        Game_CallReal(builtin::audio_sound_gain, self, {sound, volume != nullptr ? RValue_AsReal(volume) : 1.0, 0});
    }
}

// A count-down stopped at 0, on the four lines from `line`.
void CountDown(CInstance* self, int32_t slot, int32_t line)
{
    StepLine(line);
    if (!Gt(self, slot, 0)) return;
    StepLine(line + 1);
    Sub(self, slot, 1);
    StepLine(line + 2);
    // Reaching 0 by subtraction needs a whole count; one that starts at 0.5 lands on -0.5 and is
    // raised to 0 here.
    if (!Gt(self, slot, 0)) {
        StepLine(line + 3);
        Set(self, slot, 0);
    }
}

// Runs missdelay rounds of misscounter. With misscounter 16 and missdelay 3, each 16 steps use up
// one round and reload the 16 until missdelay reaches 0, which is 48 steps in all. Each finished
// round also sets lastattack to -4.
void Timers(CInstance* self)
{
    StepLine(1244);
    if (Gt(self, var::misscounter, 0)) {
        StepLine(1245);
        Sub(self, var::misscounter, 1);
        StepLine(1246);
        if (!Gt(self, var::misscounter, 0)) {
            StepLine(1247);
            Set(self, var::misscounter, 0);
            StepLine(1248);
            Sub(self, var::missdelay, 1);
            StepLine(1249);
            Set(self, var::lastattack, -4);
            StepLine(1250);
            if (Gt(self, var::missdelay, 0)) {
                StepLine(1251);
                Set(self, var::misscounter, 16);
            }
        }
    }
    CountDown(self, var::movedelay, 1258);
}

// Up wins when both keys are held. The slots are passed in the order high, low, mid, so a swapped
// pair would compile and show the wrong pose.
double Pick(CInstance* self, int32_t high, int32_t low, int32_t mid)
{
    if (Eq(self, var::up, 1)) return Num(self, high);
    if (Eq(self, var::down, 1)) return Num(self, low);
    return Num(self, mid);
}

// The guard-change transition when the pose changed, and the latch.
void Transition(CInstance* self, int32_t highmid, int32_t midlow, bool with_walk_variants, int32_t highmid_walk,
                int32_t midlow_walk)
{
    if (RealEq(Bi(self, builtin_var::sprite_index), Num(self, var::sprold)) && IsNumber(*Game_Slot(self, var::sprold)))
        return;
    Set(self, var::sprchange, 1);
    const bool standing = Eq(self, var::hspd, 0);
    // One sprite serves both ways between two guards. Going straight from high to low shows the
    // high-mid one, since only the old guard "high" with up released matches. A change that keeps
    // the guard, such as idle to walk, matches neither test and keeps its new sprite, but still
    // latches.
    if ((IsText(self, var::block, "high") && Eq(self, var::up, 0)) || (IsText(self, var::block, "mid") && Eq(self, var::up, 1)))
        SetBi(self, builtin_var::sprite_index, Num(self, with_walk_variants && !standing ? highmid_walk : highmid));
    if ((IsText(self, var::block, "low") && Eq(self, var::down, 0)) || (IsText(self, var::block, "mid") && Eq(self, var::down, 1)))
        SetBi(self, builtin_var::sprite_index, Num(self, with_walk_variants && !standing ? midlow_walk : midlow));
    SetAlarm(self, 6, 5);
}

void GuardFromInputs(CInstance* self)
{
    if (Eq(self, var::up, 1)) SetText(self, var::block, "high");
    else if (Eq(self, var::down, 1)) SetText(self, var::block, "low");
    else SetText(self, var::block, "mid");
}

// Standing and walking sprites of the free branch.
void WalkingPose(CInstance* self)
{
    StepLine(1468);
    if (!Eq(self, var::sprchange, 0)) return;
    StepLine(1469);
    Set(self, var::sprold, Bi(self, builtin_var::sprite_index));
    StepLine(1471);
    const bool facing_right = RealEq(Bi(self, builtin_var::image_xscale), 1);
    double sprite;
    if (Eq(self, var::right, 1)) {
        // The sprites numbered 1 are for walking forwards and those numbered 2 for walking
        // backwards, so the pair swaps with the facing.
        sprite = facing_right ? Pick(self, var::anim_walkhigh1, var::anim_walklow1, var::anim_walkmid1)
                              : Pick(self, var::anim_walkhigh2, var::anim_walklow2, var::anim_walkmid2);
    } else if (Eq(self, var::left, 1)) {
        sprite = facing_right ? Pick(self, var::anim_walkhigh2, var::anim_walklow2, var::anim_walkmid2)
                              : Pick(self, var::anim_walkhigh1, var::anim_walklow1, var::anim_walkmid1);
    } else {
        sprite = Pick(self, var::anim_idlehigh, var::anim_idlelow, var::anim_idlemid);
    }
    SetBi(self, builtin_var::sprite_index, sprite);
    StepLine(1552);
    Transition(self, var::anim_highmid, var::anim_midlow, true, var::anim_highmidwalk, var::anim_midlowwalk);
    StepLine(1577);
    GuardFromInputs(self);
}

// Walking sprites and the ready pose of the charging branch.
void ChargingPose(CInstance* self)
{
    StepLine(1661);
    if (!Eq(self, var::sprchange, 0)) return;
    StepLine(1662);
    Set(self, var::sprold, Bi(self, builtin_var::sprite_index));
    const bool facing_right = RealEq(Bi(self, builtin_var::image_xscale), 1);
    if (Eq(self, var::left, 1) || Eq(self, var::right, 1)) {
        const bool forward = Eq(self, var::right, 1) ? facing_right : !facing_right;
        const double sprite = forward ? Pick(self, var::anim_walkhigh1a, var::anim_walklow1a, var::anim_walkmid1a)
                                      : Pick(self, var::anim_walkhigh2a, var::anim_walklow2a, var::anim_walkmid2a);
        SetBi(self, builtin_var::sprite_index, sprite);
    } else {
        // -1 means no pose was found: with a combo running and comboslash none of the three words,
        // sprite and frame stay as they are. Otherwise the frame is put back to 0 on each pass,
        // which holds the ready pose still.
        int32_t pose = -1;
        if (Eq(self, var::up, 1)) pose = var::anim_attackhigh;
        else if (Eq(self, var::down, 1)) pose = var::anim_attacklow;
        else if (Eq(self, var::combo, 0)) pose = var::anim_attackmid;
        else if (IsText(self, var::comboslash, "mid")) pose = var::anim_attackmid;
        else if (IsText(self, var::comboslash, "high")) pose = var::anim_attackhigh;
        else if (IsText(self, var::comboslash, "low")) pose = var::anim_attacklow;
        if (pose >= 0) {
            SetBi(self, builtin_var::sprite_index, Num(self, pose));
            SetBi(self, builtin_var::image_index, 0);
        }
    }
    StepLine(1700);
    // The two zeros stand for the walk slots, which are not read when with_walk_variants is false.
    Transition(self, var::anim_highmid2, var::anim_midlow2, false, 0, 0);
    StepLine(1776);
    GuardFromInputs(self);
}

void FreeBranch(CInstance* self)
{
    StepLine(1453);
    // While movedelay runs, hspd keeps its last value and the direction keys are cleared. The
    // scripts below then see no direction, so a dodge is neither a backstep nor pushed, and a
    // shove cannot start.
    if (!Gt(self, var::movedelay, 0)) {
        if (Eq(self, var::right, 1)) Set(self, var::hspd, 1.1);
        else if (Eq(self, var::left, 1)) Set(self, var::hspd, -1.1);
        else Set(self, var::hspd, 0);
    } else {
        StepLine(1465);
        Set(self, var::left, 0);
        Set(self, var::right, 0);
    }
    WalkingPose(self);
    StepLine(1610);
    // If both scripts start in one step, the later one decides the state. Here that is the shove;
    // the charging branch calls them the other way round, so there it is the dodge.
    CallWalkScript(self, script_id::scr_dodge);
    StepLine(1611);
    CallWalkScript(self, script_id::scr_shove);
}

void ChargingBranch(CInstance* self)
{
    StepLine(1626);
    // From 0 the charge takes 70 steps of 0.02 to reach its ceiling of 1.4.
    Set(self, var::charge, Game_CallReal(builtin::clamp, self, {Num(self, var::charge) + 0.02, 0, 1.4}));
    if (Eq(self, var::right, 1)) Set(self, var::hspd, 0.5);
    else if (Eq(self, var::left, 1)) Set(self, var::hspd, -0.5);
    else Set(self, var::hspd, 0);
    ChargingPose(self);
    StepLine(1783);
    CallWalkScript(self, script_id::scr_shove);
    StepLine(1786);
    CallWalkScript(self, script_id::scr_dodge);
}

}  // namespace

// A chain of gates, in which position decides what still runs. Footsteps checks for itself;
// shovetimer counts down even while caninput is 0; the timers and everything after them need
// caninput at 1. An action other than 0 or 1 does no walking at all.
void FreePath(CInstance* self)
{
    Footsteps(self);
    StepLine(1233);
    if (!Gt(self, var::hp, 0)) return;
    CountDown(self, var::shovetimer, 1235);
    StepLine(1242);
    if (!Eq(self, var::caninput, 1)) return;
    Timers(self);
    StepLine(1266);
    if (Eq(self, var::action, 0)) {
        StepLine(1268);
        // A starting attack replaces the whole free branch, so no walking, dodge or shove happens
        // in that step.
        if (Eq(self, var::strike, 1)) AttackStart(self);
        else FreeBranch(self);
    } else if (Eq(self, var::action, 1)) {
        ChargingBranch(self);
    }
}

// `dx` is measured towards the facing: with dx 5 and the fighter at x 100 facing left, the puff
// appears at 95. `line` is the first of four consecutive lines reported to the stack trace.
void BreathPuff(CInstance* self, double dx, int32_t line)
{
    StepLine(line);
    const double xscale = Bi(self, builtin_var::image_xscale);
    CInstance* puff = Command_CreateInstance(asset::obj_fade, float(Bi(self, builtin_var::x) + dx * xscale),
                                             float(Bi(self, builtin_var::y) - 7));
    StepLine(line + 1);
    RValue sides[2] = {RValue_MakeReal(-1), RValue_MakeReal(1)};
    OwnedValue side;
    // The random draws are made even if no puff was created, so the random sequence advances the
    // same either way.
    Math_ChooseOf(side.get(), 2, sides);
    if (puff != nullptr) SetBi(puff, builtin_var::image_xscale, RValue_AsReal(side.get()));
    StepLine(line + 2);
    const double drift = Math_RandomRange(0.1, 0.2);
    // The puff takes half the fighter's speed plus a small drift the way the fighter faces; a
    // negative vspeed below makes it rise.
    if (puff != nullptr) SetBi(puff, builtin_var::hspeed, Num(self, var::hspd) * 0.5 + drift * xscale);
    StepLine(line + 3);
    const double rise = Math_RandomRange(-0.15, -0.5);
    if (puff != nullptr) SetBi(puff, builtin_var::vspeed, rise);
}

void Breath(CInstance* self)
{
    StepLine(1797);
    if (!Eq(self, var::cold, 1)) return;
    StepLine(1798);
    if (!IsText(self, var::state, "idle") || !Eq(self, var::action, 0)) return;
    StepLine(1799);
    // FreePath has already tested caninput in this step, so input unlocked here lets it through on
    // the next step at the earliest.
    Set(self, var::caninput, 1);
    StepLine(1800);
    // Outweighs the 0.004 added at the end of the step, so idling in the cold lowers fatigue by
    // 0.001 a step.
    Sub(self, var::fatigue, 0.005);
    StepLine(1802);
    Add(self, var::breath, 1);
    StepLine(1803);
    // Rounded because breath counts in whole steps and is compared for equality; a fractional
    // fatigue would otherwise keep the puffs from matching. A higher fatigue makes them come
    // sooner.
    const double p = Game_CallReal(builtin::round, self, {Num(self, var::breathframe) - Num(self, var::fatigue)});
    StepLine(1804);
    // Gives up to six puffs, four steps apart: with breathframe 60 and fatigue near 0, at breath
    // 60, 64, 68, 72, 76 and 80.
    for (int k = 0; k <= 20; k += 4)
        if (Eq(self, var::breath, p + k)) {
            BreathPuff(self, 5, 1805);
            break;
        }
    StepLine(1810);
    // Fatigue shortens the cycle too: a breathmax of 120 with fatigue 20 starts over at 100.
    if (!RealLt(Num(self, var::breath), Num(self, var::breathmax) - Num(self, var::fatigue))) {
        StepLine(1811);
        Set(self, var::breath, 0);
    }
}

namespace {
// Each state block reads `state` afresh at its place.
void DeadBlock(CInstance* self) { DeadState(self); }
}  // namespace

void StateBlocks(CInstance* self)
{
    struct Block {
        int32_t line;
        const char* word;
        void (*run)(CInstance*);
    };
    // The order is part of the behaviour. Since `state` is read again for each entry, a block that
    // changes it to a word further down hands over within the same step, while a word further up
    // waits for the next step.
    static const Block kBlocks[] = {
        {1818, "dead", DeadBlock},   {1873, "block", BlockBlock}, {1920, "turn", TurnBlock},
        {1969, "draw", DrawBlock},   {2063, "dodge", DodgeBlock}, {2286, "shove", ShoveBlock},
        {2468, "busy", BusyBlock},   {2574, "arrive", ArriveBlock},
    };
    for (const Block& b : kBlocks) {
        StepLine(b.line);
        if (IsText(self, var::state, b.word)) b.run(self);
    }
}

}  // namespace fighter
