// The fighter's step event: its stages in their fixed order. The head (the
// start-up draw and the inputs) runs on every step; the normal step runs
// only while no hit-stop freezes the fighter, the hit-stop branch in its
// place otherwise; the end-of-step upkeep runs after either.
#include "game/fighter/fighter.h"
#include "game/tables.h"

namespace fighter {
namespace {
// Points at the guard on the running step's stack, and is null outside a step, when StepLine does
// nothing.
FrameGuard* g_frame = nullptr;
}

// The running step's source line, for the stack trace.
void StepLine(int32_t line)
{
    if (g_frame != nullptr) g_frame->Line(line);
}

void StartUpDraw(CInstance* self)
{
    StepLine(3);
    // Alarm 2 counts down, so the draw begins when exactly drawspeed steps remain. A drawspeed
    // that holds no number never matches.
    if (RealEq(Alarm(self, 2), Num(self, var::drawspeed)) && IsNumber(*Game_Slot(self, var::drawspeed))) {
        StepLine(4);
        SetText(self, var::state, "draw");
        SetBi(self, builtin_var::sprite_index, Num(self, var::anim_draw));
        SetBi(self, builtin_var::image_index, 0);
    }
}

void GatherInputs(CInstance* self)
{
    StepLine(7);
    // Inputs wait until the start-up alarm has run out (-1), but are still read during hit-stop so
    // that a strike pressed in the freeze can be buffered below.
    if (RealEq(Alarm(self, 2), -1) || Eq(self, var::hitstop, 1)) RunScheme(self);
}

void OpeningOfNormalStep(CInstance* self)
{
    // Double-tap windows count down; windows spent on a shove are released
    // 30 steps later.
    StepLine(973);
    if (Gt(self, var::doubletapr, 0)) Sub(self, var::doubletapr, 1);
    if (Gt(self, var::doubletapl, 0)) Sub(self, var::doubletapl, 1);
    if (Gt(self, var::doubletapd, 0)) Sub(self, var::doubletapd, 1);
    // The -1 test starts the alarm once; without it the alarm would be put back to 30 on each step
    // and never run out.
    if ((Eq(self, var::doubletapr, -2) || Eq(self, var::doubletapl, -2)) && RealEq(Alarm(self, 3), -1)) SetAlarm(self, 3, 30);
    StepLine(993);
    // y grows downwards, so a smaller bbox_bottom means the fighter is above the floor. It sinks
    // at a constant 1, with no acceleration.
    if (Gt(self, var::hp, 0) && RealLt(Bi(self, builtin_var::bbox_bottom), Num(self, var::floorheight))) Set(self, var::vspd, 1);
    StepLine(998);
    // Turns a strike buffered during hit-stop into a fresh one. Action 0 with strike 1 is what
    // sends FreePath to AttackStart later in the step.
    if (Eq(self, var::caninput, 1) && Eq(self, var::strikebuffer, 1)) {
        Set(self, var::action, 0);
        Set(self, var::strike, 1);
        Set(self, var::strikebuffer, 0);
    }
    StepLine(1011);
    if (!Gt(self, var::hp, 0)) DeathOnset(self);
}

void HitStopBranch(CInstance* self)
{
    StepLine(2732);
    // Only the first frozen step finds the alarm idle and sets the length: an extrahitstop of 4
    // gives 12 steps. At hp 0 or below, a fixed 16 replaces that.
    if (RealEq(Alarm(self, 0), -1)) {
        StepLine(2733);
        SetAlarm(self, 0, 8 + Num(self, var::extrahitstop));
        StepLine(2734);
        SetBi(self, builtin_var::image_speed, 0);
        StepLine(2735);
        if (!Gt(self, var::hp, 0)) {
            StepLine(2736);
            SetAlarm(self, 0, 16);
        }
    }
    StepLine(2739);
    if (Eq(self, var::blockbuffer, 1)) {
        StepLine(2740);
        // A strike pressed in the freeze is kept in strikebuffer for the next normal step and
        // counts as a counter, which also stops countertime from running down.
        if (Eq(self, var::strike, 1) || Eq(self, var::strike2, 1) || Eq(self, var::strikebuffer, 1)) {
            StepLine(2741);
            Set(self, var::strikebuffer, 1);
            StepLine(2742);
            Set(self, var::counter, 1);
        }
        StepLine(2744);
        if (Eq(self, var::counter, 0)) {
            StepLine(2745);
            Sub(self, var::countertime, 1);
        }
    }
}

void EndOfStep(CInstance* self)
{
    StepLine(2751);
    // Two passes move xoffs up to 2 towards 0 without overshooting whole values: 5 becomes 3,
    // while 1 becomes 0 and the second pass leaves it there.
    for (int pass = 0; pass < 2; ++pass) {
        StepLine(2752);
        if (Gt(self, var::xoffs, 0)) {
            StepLine(2753);
            Sub(self, var::xoffs, 1);
        } else {
            StepLine(2755);
            if (Lt(self, var::xoffs, 0)) {
                StepLine(2756);
                Add(self, var::xoffs, 1);
            }
        }
    }
    StepLine(2762);
    if (Gt(self, var::hp, 0)) {
        StepLine(2763);
        Add(self, var::fatigue, 0.004);
        StepLine(2765);
        // Breath may already have taken 0.005 in this step: from 0 that leaves -0.001 after the
        // gain, which is raised to 0 here.
        if (Lt(self, var::fatigue, 0)) {
            StepLine(2766);
            Set(self, var::fatigue, 0);
        }
    }
}

}  // namespace fighter

using namespace fighter;

RValue* Fighter_Step(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::step]);
    // The previous pointer is kept so that a step run inside another one gives the outer its line
    // tracking back. It must be restored before `frame` goes out of scope, or StepLine would use a
    // dead guard.
    FrameGuard* outer = g_frame;
    g_frame = &frame;
    StartUpDraw(self);
    GatherInputs(self);
    StepLine(972);
    // Tested after the inputs, so a hitstop value changed while reading them already picks the
    // branch. State blocks come after the free path, so a dodge or shove begun there can be
    // handled by its block in the same step.
    if (Eq(self, var::hitstop, 0)) {
        OpeningOfNormalStep(self);
        FreePath(self);
        Breath(self);
        StateBlocks(self);
        MovementAndFacing(self);
    } else {
        HitStopBranch(self);
    }
    EndOfStep(self);
    g_frame = outer;
    return result;
}
