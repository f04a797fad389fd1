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
#include "script/builtins/builtin_variables.h"

namespace fighter {

void StepLine(int32_t line);

namespace {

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
    VM_WithEnd(&it, &it_self, &it_other);
}

double Collide(CInstance* self, double x1, double y1, double x2, double y2, int32_t object)
{
    return Game_CallReal(builtin::collision_rectangle, self, {x1, y1, x2, y2, double(object), 0, 1});
}

bool Found(double id) { return id > 0.5; }

// `foe`.variable for a fighter id.
CInstance* InstanceOf(double id)
{
    return id > 0.5 ? Instance_Find(int32_t(id)) : nullptr;
}

void SetMasks(CInstance* self, double mask)
{
    if (!Gt(self, var::hp, 0)) return;
    SetBi(self, builtin_var::mask_index, mask);
    WithFighters(self, [&](CInstance* f) {
        if (Gt(f, var::hp, 0)) SetBi(f, builtin_var::mask_index, mask);
    });
}

void Park(CInstance* self, double shift)
{
    WithFighters(self, [&](CInstance* f) {
        if (!Gt(f, var::hp, 0)) SetBi(f, builtin_var::x, Bi(f, builtin_var::x) + shift);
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
    if (IsText(other, var::state, "dodge") || !Gt(other, var::hp, 0)) return;
    *playerblock = false;
    const double x = Bi(self, builtin_var::x), fx = Bi(other, builtin_var::x);
    StepLine(2623);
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
    if (Eq(self, var::hspd, 0) || !IsNumber(*Game_Slot(self, var::hspd))) return;
    Set(self, var::i, std::fabs(Num(self, var::hspd)));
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
        Add(self, var::i, -1);
    }
}

void SweepVertical(CInstance* self)
{
    StepLine(2657);
    if (Eq(self, var::vspd, 0) || !IsNumber(*Game_Slot(self, var::vspd))) return;
    Set(self, var::i, std::fabs(Num(self, var::vspd)));
    while (Gt(self, var::i, 0)) {
        StepLine(2660);
        const double move = Math_SignOf(Num(self, var::vspd)) * Num(self, var::i);
        Set(self, var::move_check, move);
        StepLine(2661);
        if (!Found(Collide(self, Bi(self, builtin_var::bbox_left), Bi(self, builtin_var::bbox_top) + move,
                           Bi(self, builtin_var::bbox_right), Bi(self, builtin_var::bbox_bottom) + move, asset::obj_solid))) {
            StepLine(2662);
            SetBi(self, builtin_var::y, Bi(self, builtin_var::y) + move);
            return;
        }
        StepLine(2665);
        Set(self, var::vspd, 0);
        Add(self, var::i, -1);
    }
}

void TurnToFace(CInstance* self)
{
    StepLine(2684);
    if (!Gt(self, var::hp, 0)) return;
    double foe = kNoone;
    const int32_t me = self->id;
    WithFighters(self, [&](CInstance* f) {
        if (f->id != me && Gt(f, var::hp, 0)) foe = double(f->id);
    });
    StepLine(2692);
    CInstance* other = InstanceOf(foe);
    if (other == nullptr) return;
    StepLine(2693);
    const double x = Bi(self, builtin_var::x), fx = Bi(other, builtin_var::x);
    const double xscale = Bi(self, builtin_var::image_xscale);
    const bool away = (RealGt(x, fx) && RealEq(xscale, 1)) || (RealLt(x, fx) && RealEq(xscale, -1));
    if (!away) return;
    if (IsText(self, var::state, "idle")) {
        StepLine(2695);
        SetText(self, var::state, "turn");
        Set(self, var::caninput, 0);
        SetBi(self, builtin_var::image_index, 0.5);
        Set(self, var::shoveconnect, 4);
        StepLine(2700);
        if (Eq(self, var::up, 1)) {
            SetBi(self, builtin_var::sprite_index, Num(self, var::anim_turnhigh));
            SetText(self, var::block, "high");
        } else if (Eq(self, var::down, 1)) {
            StepLine(2704);
            SetBi(self, builtin_var::sprite_index, Num(self, var::anim_turnlow));
            SetText(self, var::block, "low");
        } else {
            StepLine(2709);
            SetBi(self, builtin_var::sprite_index, Num(self, var::anim_turnmid));
            SetText(self, var::block, "mid");
        }
    } else if (IsText(self, var::state, "dodge")) {
        StepLine(2713);
        SetBi(self, builtin_var::image_xscale, -xscale);
    }
}

}  // namespace

void MovementAndFacing(CInstance* self)
{
    StepLine(2597);
    Park(self, -kParking);
    StepLine(2605);
    bool playerblock = true;
    if (Gt(self, var::hp, 0)) {
        StepLine(2607);
        SetMasks(self, asset::spr_pmidb);
        StepLine(2614);
        if ((IsText(self, var::state, "turn") && Eq(self, var::shoveconnect, 3)) || IsText(self, var::state, "dodge"))
            playerblock = false;
        StepLine(2618);
        if (IsText(self, var::state, "idle") && playerblock) Separate(self, &playerblock);
    }
    SweepHorizontal(self, playerblock);
    SweepVertical(self);
    StepLine(2674);
    Park(self, kParking);
    TurnToFace(self);
    StepLine(2721);
    SetMasks(self, asset::spr_pmid);
}

}  // namespace fighter
