// The chop of a fighter already dead when the event began: the corpse is
// jolted two frames back, a kill sound plays, one more splat is queued, and
// its death type with the stroke's stance decides what comes off: a change of
// death type, a leg, one arm or both, the head of its flying upper body; then
// the piece its new state calls for (head, upper body, hat halves). The
// corpse's own step plays the new state out.
#include "core/builtins/math_builtins.h"
#include "game/duel_assets.h"
#include "game/effects/calls.h"
#include "game/stroke/stroke_hit.h"
#include "game/vars.h"

using namespace fx;

namespace {

void ChopKillSound(CInstance* self) { PlaySfx(self, int32_t(Choose({asset::s_kill, asset::s_kill2})), 0.8, 1.2); }

// An arm flying off; `side` 0.5 towards the corpse's facing, -0.5 away.
void ArmPiece(CInstance* corpse, double side)
{
    CInstance* arm = Create(asset::obj_phys, corpse->x, corpse->y);
    if (arm == nullptr) return;
    arm->SetSpriteIndex(asset::spr_arm);
    arm->SetVSpeed(float(RandomRange(-2, -1.5)));
    arm->SetHSpeed(float(RandomRange(corpse->image_xscale * side, 0)));
    arm->SetImageXScale(corpse->image_xscale);
    SetBlend(arm, Blend(corpse));
    SetDepth(arm, -5);
}

// The corpse's blood surface shared with a piece when it exists.
void ShareBlood(CInstance* corpse, CInstance* piece)
{
    const double surface = Num(corpse, var::bloodsurf);
    if (Builtin(piece, bi::surface_exists, {surface}) > 0.5) CopyVar(piece, var::bloodsurf, corpse, var::bloodsurf);
}

// One frame behind the corpse, never below 0.
double StartFrame(CInstance* corpse)
{
    return Math_Clamp(double(corpse->image_index) - 1, 0, double(corpse->image_index));
}

void ChopHeadPiece(CInstance* corpse)
{
    const double start = StartFrame(corpse);
    CInstance* head = Create(asset::obj_anim2, corpse->x, corpse->y);
    if (head == nullptr) return;
    head->SetSpriteIndex(int32_t(Num(corpse, var::anim_head)));
    head->SetImageXScale(corpse->image_xscale);
    head->image_speed = 0.1f;
    head->SetHSpeed(float(RandomRange(0, corpse->image_xscale * 0.2)));
    SetBlend(head, Blend(corpse));
    head->image_index = float(start);
    SetNum(head, var::tag, corpse->id);
    SetNum(head, var::head, 1);
    ShareBlood(corpse, head);
}

void ChopTopPiece(CInstance* corpse)
{
    const double start = StartFrame(corpse);
    CInstance* top = Create(asset::obj_anim2, corpse->x, corpse->y);
    if (top == nullptr) return;
    top->SetSpriteIndex(int32_t(Num(corpse, var::anim_top)));
    top->SetImageXScale(corpse->image_xscale);
    top->image_speed = 0.1f;
    top->SetHSpeed(float(RandomRange(0, corpse->image_xscale * 0.2)));
    CopyVar(top, var::col, corpse, var::colorOut);
    SetBlend(top, Blend(corpse));
    SetNum(top, var::torso, 1);
    top->image_index = float(start);
    CopyVar(top, var::c_blood, corpse, var::c_blood);
    SetNum(top, var::tag, corpse->id);
    ShareBlood(corpse, top);
}

void ChopHatPieces(CInstance* corpse)
{
    struct Half {
        int32_t sprite;
        double side, depth;
    };
    for (const Half& h : {Half{asset::spr_hat1, 0.4, -5}, Half{asset::spr_hat2, -0.4, 2}}) {
        CInstance* hat = Create(asset::obj_phys, corpse->x, corpse->y - 11);
        if (hat == nullptr) continue;
        hat->SetSpriteIndex(h.sprite);
        hat->SetVSpeed(float(RandomRange(-2, -1.5)));
        hat->SetHSpeed(float(RandomRange(corpse->image_xscale * h.side, 0)));
        hat->SetImageXScale(corpse->image_xscale);
        SetBlend(hat, Blend(corpse));
        SetDepth(hat, h.depth);
    }
}

// The flying upper body of a cut corpse, while it still plays with three
// frames to go, loses its head, then its arms.
void UpperBodyCut(CInstance* corpse)
{
    if (SameValue(Game_Slot(corpse, var::anim_top), Game_Slot(corpse, var::anim_torso))) return;
    int topcut = 0;
    With(asset::obj_anim2, [&](CInstance* piece) {
        if (Eq(piece->image_speed, 0) || !Le(piece->image_index, SpriteFrames(piece, piece->sprite_index) - 3)) return;
        if (!Eq(Num(piece, var::tag), corpse->id)) return;
        if (Eq(Num(piece, var::torso), 1) && !Eq(piece->sprite_index, Num(corpse, var::anim_headlesstorso))) {
            piece->SetSpriteIndex(int32_t(Num(corpse, var::anim_headlesstorso)));
            piece->image_index = float(double(piece->image_index) - 1);
            topcut = 1;
        } else if (Eq(Num(piece, var::torso), 1)) {
            piece->SetSpriteIndex(int32_t(Num(corpse, var::anim_torso)));
            piece->image_index = float(double(piece->image_index) - 1);
            topcut = 2;
        }
        if (Le(piece->image_index, 0)) piece->image_index = 0;
    });
    if (topcut == 1) ChopHeadPiece(corpse);
    if (topcut == 2) {
        ArmPiece(corpse, 0.5);
        ArmPiece(corpse, -0.5);
    }
}

void Chop(CInstance* stroke, CInstance* corpse)
{
    // The blow.
    SetWord(corpse, var::state, "chop");
    corpse->image_index = float(double(corpse->image_index) - 2);
    if (Le(corpse->image_index, 0)) corpse->image_index = 0.6f;
    ChopKillSound(corpse);
    AddNum(corpse, var::splat, 1);

    const bool high = Is(stroke, var::height, "high");
    const bool low = !high && Is(stroke, var::height, "low");
    const double death = Num(corpse, var::death);
    if (Eq(death, 1)) {
        if (high) {
            SetNum(corpse, var::death, 5);
            CopyVar(corpse, var::anim_die5, corpse, var::anim_noheadnoarm);
            SetNum(corpse, var::dismember, 1);
            ArmPiece(corpse, 0.5);
        } else if (low) {
            SetNum(corpse, var::death, 2);
        } else {
            SetNum(corpse, var::death, 3);
            SetNum(corpse, var::dead, 1);
        }
    } else if (Eq(death, 2)) {
        if (high) {
            SetNum(corpse, var::death, 5);
        } else if (low) {
            SetNum(corpse, var::death, 5);
            SetNum(corpse, var::dead, 2);
        } else {
            SetNum(corpse, var::death, 3);
            SetNum(corpse, var::dead, 1);
        }
    } else if (Eq(death, 3)) {
        SetNum(corpse, var::dead, 2);
        CopyVar(corpse, var::anim_die3, corpse, var::anim_oneleg);
        UpperBodyCut(corpse);
    } else if (Eq(death, 4)) {
        SetNum(corpse, var::death, 5);
        SetNum(corpse, var::dismember, 2);
        CopyVar(corpse, var::anim_die5, corpse, var::anim_noheadnoarms);
        ArmPiece(corpse, 0.5);
        if (Eq(corpse->image_speed, 0) || Gt(corpse->image_index, 5)) {
            corpse->image_speed = 0.1f;
            corpse->image_index = 4;
        }
    } else if (Eq(death, 5)) {
        SetNum(corpse, var::dead, 2);
        if (Eq(Num(corpse, var::dismember), 0)) {
            CopyVar(corpse, var::anim_die5, corpse, var::anim_noheadnoarm);
            ArmPiece(corpse, 0.5);
        }
        // A headless corpse loses an arm at each of its first two chops and
        // is cut in two at the third.
        if (Eq(Num(corpse, var::dismember), 1)) {
            CopyVar(corpse, var::anim_die5, corpse, var::anim_noheadnoarms);
            ArmPiece(corpse, 0.5);
        } else if (Eq(Num(corpse, var::dismember), 2)) {
            SetNum(corpse, var::death, 3);
            CopyVar(corpse, var::anim_top, corpse, var::anim_torso);
            SetNum(corpse, var::dead, 1);
        }
        AddNum(corpse, var::dismember, 1);
    } else if (Eq(death, 6)) {
        if (high) {
            SetNum(corpse, var::death, 5);
        } else if (low) {
            SetNum(corpse, var::death, 2);
        } else {
            SetNum(corpse, var::death, 3);
            SetNum(corpse, var::dead, 1);
        }
    }

    // The piece the new state calls for.
    if (!Eq(Num(corpse, var::dead), 1)) return;
    const double now = Num(corpse, var::death);
    if (Eq(now, 5)) ChopHeadPiece(corpse);
    else if (Eq(now, 3)) ChopTopPiece(corpse);
    else if (Eq(now, 2) && Eq(Num(corpse, var::hat), 1)) ChopHatPieces(corpse);
}

}  // namespace

void Stroke_ChopStage(CInstance* stroke, CInstance* corpse, StrokeHit* hit)
{
    if (!hit->deadhit) return;
    hit->victimdead = true;
    if (corpse->destroyed || corpse->deactivated) return;
    Chop(stroke, corpse);
}
