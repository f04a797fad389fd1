// Movement with collision sweeps and facing the opponent. Speeds become
// moves that keep a fighter clear of solid blocks and, in most states, of
// the other fighters, measured with the narrow body mask; dead fighters are
// parked far to the left while the sweeps run; an idle fighter facing away
// from its opponent starts to turn, a dodging one flips at once.
#include <cmath>

#include "core/builtins/math_builtins.h"
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "runner/instances/instance.h"
#include "runner/events/with_iteration.h"
#include "script/variables/builtin_variables.h"

namespace fighter {

namespace {

// Turns hspd and vspd into changes of position, then settles which way the fighter faces.
// MovementAndFacing drives the order: park the dead, narrow the masks, push overlapping fighters
// apart, sweep horizontally and then vertically, bring the dead back, face the opponent and
// restore the masks. The playerblock flag links the stages, as it is settled before the horizontal
// sweep and tells it whether other fighters stop the move. Both parking calls must use the same
// distance, because the old x is not stored.
constexpr double kParking = 99999999;

// Runs `body` for every fighter, the running one included, in `with` order.
template <typename Body>
void WithFighters(CInstance* self, Body body)
{
    CInstance* it_self = self;
    CInstance* it_other = self;
    WithIterator it;
    if (VM_WithBegin(&it, &it_self, &it_other, asset::obj_player) > 0) {
        do {
            body(it_self);
        } while (VM_WithNext(&it, &it_self));
    }
    // Ends the iteration even when no fighter matched and the loop never ran.
    VM_WithEnd(&it, &it_self, &it_other);
}

double Collide(CInstance* self, double x1, double y1, double x2, double y2, int32_t object)
{
    // The last two arguments ask for a plain bounding box test and leave out the calling instance,
    // so a fighter never collides with itself.
    return Game_CallReal(builtin::collision_rectangle, self, {x1, y1, x2, y2, double(object), 0, 1});
}

// A search without a hit gives noone, -4, which falls below this threshold.
bool Found(double id) { return id > 0.5; }

// `foe`.variable for a fighter id.
CInstance* InstanceOf(double id)
{
    return id > 0.5 ? Instance_Find(int32_t(id)) : nullptr;
}

// Dead fighters out of the way and back: a with-statement on the three
// lines from `line`.
void Park(CInstance* self, double shift, int32_t line)
{
    StepLine(line);
    WithFighters(self, [&](CInstance* f) {
        StepLine(line + 1);
        // The test is made afresh on the way out and on the way back, so nothing between the two
        // calls may carry hp across 0, or a fighter would be left parked. An hp without a number
        // counts as dead.
        if (!Gt(f, var::hp, 0)) {
            StepLine(line + 2);
            SetBi(f, builtin_var::x, Bi(f, builtin_var::x) + shift);
        }
    });
}

void Separate(CInstance* self, bool* playerblock)
{
    StepLine(2619);
    const double foe = Collide(self, Bi(self, builtin_var::bbox_left), Bi(self, builtin_var::bbox_top),
                               Bi(self, builtin_var::bbox_right), Bi(self, builtin_var::bbox_bottom), asset::obj_player);
    StepLine(2620);
    CInstance* other = Found(foe) ? InstanceOf(foe) : nullptr;
    if (other == nullptr) return;
    StepLine(2621);
    // A dodging or dead fighter is no obstacle, so the overlap is left alone and playerblock stays
    // as it was.
    if (IsText(other, var::state, "dodge") || !Gt(other, var::hp, 0)) return;
    *playerblock = false;
    const double x = Bi(self, builtin_var::x), fx = Bi(other, builtin_var::x);
    StepLine(2623);
    // The speed becomes at least 1 away from the other fighter: with the foe on the right, 3
    // becomes -1 while -4 stays. The caller's flag is already cleared, because a sweep that still
    // counted the overlapped fighter could block the way out. At equal x the speed is kept.
    if (RealLt(x, fx)) {
        if (Gt(self, var::hspd, -1)) Set(self, var::hspd, -1);
    } else if (RealGt(x, fx)) {
        StepLine(2628);
        if (Lt(self, var::hspd, 1)) Set(self, var::hspd, 1);
    }
}

void SweepHorizontal(CInstance* self, bool playerblock)
{
    StepLine(2640);
    // Eq is also false for a slot that holds no number, hence the second test.
    if (Eq(self, var::hspd, 0) || !IsNumber(*Game_Slot(self, var::hspd))) return;
    StepLine(2641);
    Set(self, var::i, std::fabs(Num(self, var::hspd)));
    // Tries the full distance first and shortens it by 1 until the shifted box is free: a speed of
    // 3.5 tries 3.5, 2.5, 1.5 and 0.5. If all are blocked, x stays and hspd keeps its value.
    while (Gt(self, var::i, 0)) {
        StepLine(2643);
        const double move = Math_SignOf(Num(self, var::hspd)) * Num(self, var::i);
        Set(self, var::move_check, move);
        const double l = Bi(self, builtin_var::bbox_left) + move, r = Bi(self, builtin_var::bbox_right) + move;
        const double t = Bi(self, builtin_var::bbox_top), b = Bi(self, builtin_var::bbox_bottom);
        StepLine(2644);
        if (!Found(Collide(self, l, t, r, b, asset::obj_solid))) {
            StepLine(2645);
            if (!playerblock || !Found(Collide(self, l, t, r, b, asset::obj_player))) {
                StepLine(2646);
                SetBi(self, builtin_var::x, Bi(self, builtin_var::x) + move);
                return;
            }
        }
        StepLine(2649);
        Sub(self, var::i, 1);
    }
}

void SweepVertical(CInstance* self)
{
    StepLine(2657);
    if (Eq(self, var::vspd, 0) || !IsNumber(*Game_Slot(self, var::vspd))) return;
    StepLine(2658);
    Set(self, var::i, std::fabs(Num(self, var::vspd)));
    while (Gt(self, var::i, 0)) {
        StepLine(2660);
        const double move = Math_SignOf(Num(self, var::vspd)) * Num(self, var::i);
        Set(self, var::move_check, move);
        StepLine(2661);
        // Only solid blocks are tested here, so other fighters never stop a vertical move.
        if (!Found(Collide(self, Bi(self, builtin_var::bbox_left), Bi(self, builtin_var::bbox_top) + move,
                           Bi(self, builtin_var::bbox_right), Bi(self, builtin_var::bbox_bottom) + move, asset::obj_solid))) {
            StepLine(2662);
            SetBi(self, builtin_var::y, Bi(self, builtin_var::y) + move);
            return;
        }
        StepLine(2665);
        Set(self, var::vspd, 0);
        Sub(self, var::i, 1);
    }
}

void TurnToFace(CInstance* self)
{
    StepLine(2684);
    if (!Gt(self, var::hp, 0)) return;
    StepLine(2685);
    double foe = kNoone;
    const int32_t me = self->id;
    StepLine(2686);
    WithFighters(self, [&](CInstance* f) {
        StepLine(2687);
        // With several living opponents, the last one in iteration order is kept. With none, foe
        // stays noone and the lookup below gives null.
        if (f->id != me && Gt(f, var::hp, 0)) {
            StepLine(2688);
            foe = double(f->id);
        }
    });
    StepLine(2692);
    CInstance* other = InstanceOf(foe);
    if (other == nullptr) return;
    StepLine(2693);
    const double x = Bi(self, builtin_var::x), fx = Bi(other, builtin_var::x);
    const double xscale = Bi(self, builtin_var::image_xscale);
    // An xscale of 1 means facing right: at x 300 with the foe at 200 the fighter looks away.
    // Equal positions never count as away.
    const bool away = (RealGt(x, fx) && RealEq(xscale, 1)) || (RealLt(x, fx) && RealEq(xscale, -1));
    if (!away) return;
    StepLine(2694);
    if (IsText(self, var::state, "idle")) {
        StepLine(2695);
        SetText(self, var::state, "turn");
        StepLine(2696);
        Set(self, var::caninput, 0);
        StepLine(2697);
        SetBi(self, builtin_var::image_index, 0.5);
        StepLine(2698);
        // The pass-through test in MovementAndFacing looks for 3, so a turn holding 4 is still
        // stopped by other fighters.
        Set(self, var::shoveconnect, 4);
        // The turning sprite and the guard, on the two lines after each test.
        const auto guard = [self](int32_t line, int32_t sprite, const char* word) {
            StepLine(line + 1);
            SetBi(self, builtin_var::sprite_index, Num(self, sprite));
            StepLine(line + 2);
            SetText(self, var::block, word);
        };
        StepLine(2700);
        // Up is tested before down, so it wins when both are held, and neither gives the middle
        // guard.
        if (Eq(self, var::up, 1)) {
            guard(2700, var::anim_turnhigh, "high");
            return;
        }
        StepLine(2704);
        if (Eq(self, var::down, 1)) guard(2704, var::anim_turnlow, "low");
        else guard(2708, var::anim_turnmid, "mid");
        return;
    }
    StepLine(2713);
    if (IsText(self, var::state, "dodge")) {
        StepLine(2714);
        SetBi(self, builtin_var::image_xscale, -xscale);
    }
}

}  // namespace

void MovementAndFacing(CInstance* self)
{
    Park(self, -kParking, 2597);
    StepLine(2605);
    bool playerblock = true;
    StepLine(2606);
    if (Gt(self, var::hp, 0)) {
        // Collision boxes follow the mask, so the switch must come before Separate and the sweeps
        // measure them.
        MaskSwitch(self, asset::spr_pmidb, 2606);
        StepLine(2614);
        if ((IsText(self, var::state, "turn") && Eq(self, var::shoveconnect, 3)) || IsText(self, var::state, "dodge"))
            playerblock = false;
        StepLine(2618);
        if (IsText(self, var::state, "idle") && playerblock) Separate(self, &playerblock);
    }
    // The sweeps stand outside the hp test, so a dead fighter's speeds are still applied. The
    // vertical sweep then measures from the new x.
    SweepHorizontal(self, playerblock);
    SweepVertical(self);
    Park(self, kParking, 2674);
    TurnToFace(self);
    MaskSwitch(self, asset::spr_pmid, 2721);
}

void MaskSwitch(CInstance* self, double mask, int32_t line)
{
    StepLine(line);
    if (!Gt(self, var::hp, 0)) return;
    StepLine(line + 1);
    SetBi(self, builtin_var::mask_index, mask);
    StepLine(line + 2);
    WithFighters(self, [&](CInstance* f) {
        StepLine(line + 3);
        // Dead fighters keep the mask they had.
        if (Gt(f, var::hp, 0)) {
            StepLine(line + 4);
            SetBi(f, builtin_var::mask_index, mask);
        }
    });
}

}  // namespace fighter
