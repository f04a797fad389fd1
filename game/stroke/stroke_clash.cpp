// Two blades meet: in the run whose self is the younger stroke (or one of the
// same age), the owner of the older stroke is forced to block (same stance)
// or staggers (another stance); both strokes go, leaving a spark that plays
// the younger swing on and a flash.
#include "game/duel_assets.h"
#include "game/effects/calls.h"
#include "game/stroke/stroke.h"
#include "game/tables.h"
#include "game/vars.h"

using namespace fx;

namespace {
constexpr int32_t kEntry = 168;

void ParrySound(CInstance* self, double pitch_low, double pitch_high)
{
    PlaySfx(self, int32_t(Choose({asset::s_parry, asset::s_parry2})), pitch_low, pitch_high);
}

// The older stroke's living owner stopped; `stroke` is that older stroke.
void StopOwner(CInstance* owner, CInstance* stroke)
{
    if (SameValue(Game_Slot(stroke, var::oh), Game_Slot(owner, var::height))) {
        SetNum(owner, var::hitstop, 1);
        SetWord(owner, var::state, "block");
        SetNum(owner, var::caninput, 0);
        owner->image_index = 0;
        SetNum(owner, var::hspd, stroke->image_xscale * -1.5);
        ParrySound(owner, 0.8, 1.2);
        if (Le(Num(owner, var::misscounter), 8)) SetNum(owner, var::misscounter, 8);
        AddNum(owner, var::missdelay, 1);
        // A high clash shows the low block pose and a low clash the high one.
        if (Is(stroke, var::oh, "mid")) owner->SetSpriteIndex(int32_t(Num(owner, var::anim_blockmid)));
        if (Is(stroke, var::oh, "high")) owner->SetSpriteIndex(int32_t(Num(owner, var::anim_blocklow)));
        if (Is(stroke, var::oh, "low")) owner->SetSpriteIndex(int32_t(Num(owner, var::anim_blockhigh)));
        if (Is(stroke, var::oh, "mid")) SetNum(owner, var::extrahitstop, 2);
        return;
    }
    SetNum(owner, var::hitstop, 1);
    SetNum(owner, var::extrahitstop, 2);
    SetNum(owner, var::hspd, -stroke->image_xscale);
    ParrySound(owner, 1.0, 1.3);
    if (Le(Num(owner, var::misscounter), 8)) SetNum(owner, var::misscounter, 8);
    AddNum(owner, var::missdelay, 1);
}
}  // namespace

RValue* Stroke_MeetsStroke(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kEntry]);
    if (other == nullptr) return result;
    frame.Line(1);
    if (SameValue(Game_Slot(self, var::pad_num), Game_Slot(other, var::pad_num))) return result;
    if (!Le(self->image_index, other->image_index)) return result;
    if (!Lt(self->image_index, 1.5)) return result;
    if (!Le(other->image_index, 2)) return result;
    // What is done to the other stroke and its owner runs inside a `with` over
    // it: nothing when an earlier run has destroyed it.
    if (!other->destroyed && !other->deactivated) {
        frame.Line(2);
        CopyVar(other, var::oh, self, var::height);
        With(asset::obj_player, [other](CInstance* owner) {
            if (!Gt(Num(owner, var::hp), 0)) return;
            if (!SameValue(Game_Slot(owner, var::pad_num), Game_Slot(other, var::pad_num))) return;
            StopOwner(owner, other);
        });
        frame.Line(3);
        Destroy(other);
    }
    frame.Line(4);
    if (CInstance* spark = Create(asset::obj_anim, self->x, self->y)) {
        spark->SetSpriteIndex(self->sprite_index);
        spark->image_index = self->image_index;
        spark->SetImageXScale(self->image_xscale);
        spark->image_speed = self->image_speed;
        SetDepth(spark, self->depth);
    }
    frame.Line(5);
    Create(asset::obj_shine, self->x + 16 * self->image_xscale, self->y);
    frame.Line(6);
    Destroy(self);
    return result;
}
