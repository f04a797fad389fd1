// The stroke's own life: its fields and swing sound, the drift that decays by
// 0.06 a step and stops whole against a solid, the blood of a bloody blade one
// step after creation, and the miss penalty of a still-swinging owner when
// its animation ends.
#include <cmath>

#include "game/duel_assets.h"
#include "game/effects/calls.h"
#include "game/script_ids.h"
#include "game/stroke/stroke.h"
#include "game/tables.h"
#include "game/vars.h"

using namespace fx;

namespace {
constexpr int32_t kStrokeCreate = 164, kStrokeAlarm0 = 165, kStrokeStep = 166, kStrokeAnimationEnd = 169;
}  // namespace

void Stroke_ShedBlood(CInstance* self, CInstance* other, FrameGuard* frame)
{
    auto line = [frame](int32_t n) {
        if (frame != nullptr) frame->Line(n);
    };
    const double xs = self->image_xscale;
    const double x = self->x, y = self->y;
    line(1);
    if (Is(self, var::height, "mid")) Script(script_id::scr_bloodline, self, other, {x + 32 * xs, y + 6, x + 16 * xs, y + 6, 10, 2, 1, 3, 4.4});
    line(2);
    if (Is(self, var::height, "high")) {
        for (SetNum(self, var::i, 0); Lt(Num(self, var::i), 24); AddNum(self, var::i, 1)) {
            const double i = Num(self, var::i);
            const double d = Eq(self->image_xscale, 1) ? 180 - 7 * i + RandomRange(0, -3) : 7 * i + RandomRange(0, 3);
            CInstance* n = Create(asset::obj_blood, self->x + 8 * self->image_xscale + LengthDirX(20, d),
                                  self->y - 20 + LengthDirY(16, d));
            SetNum(self, var::n, n != nullptr ? n->id : kNoone);
            if (n == nullptr) continue;
            n->SetSpeed(float(1.5 + i / 10 + RandomRange(0, 0.5)));
            n->SetDirection(float(d));
            SetDepth(n, -5);
            const double frandom = Num(self, var::frandom);
            SetNum(n, var::floorheight, Num(self, var::floorheight) + RandomRange(-frandom, frandom));
        }
    }
    line(3);
    if (Is(self, var::height, "low"))
        Script(script_id::scr_bloodline, self, other, {self->x + 26 * xs, self->y - 16, self->x + 26 * xs, self->y + 10, 80, 2, 1, 5, 4.4});
    line(4);
    PlaySfx(self, asset::s_blood2, 0.8, 1.2);
    SetNum(self, var::blood, 0);
}

RValue* Stroke_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kStrokeCreate]);
    frame.Line(1);
    SetNum(self, var::frandom, 0);
    SetNum(self, var::hspd, 0);
    self->image_speed = 0.2f;
    SetNum(self, var::pad_num, kNoone);
    SetWord(self, var::height, "mid");
    SetNum(self, var::tag, 0);
    frame.Line(2);
    PlaySfx(self, asset::s_swing, 0.9, 1.1);
    frame.Line(3);
    self->SetAlarm(0, 1);
    SetNum(self, var::floorheight, 270);
    SetNum(self, var::blood, 0);
    SetNum(self, var::anim_sblockmid, asset::spr_midsb);
    SetNum(self, var::anim_sblocklow, asset::spr_lowsb);
    SetNum(self, var::anim_sblockhigh, asset::spr_highsb);
    return result;
}

RValue* Stroke_Step(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kStrokeStep]);
    frame.Line(1);
    if (!Eq(Num(self, var::hspd), 0)) {
        if (Gt(Num(self, var::hspd), 0)) {
            AddNum(self, var::hspd, -0.06);
            if (Lt(Num(self, var::hspd), 0)) SetNum(self, var::hspd, 0);
        }
        if (Lt(Num(self, var::hspd), 0)) {
            AddNum(self, var::hspd, 0.06);
            if (Gt(Num(self, var::hspd), 0)) SetNum(self, var::hspd, 0);
        }
    }
    frame.Line(2);
    if (!Eq(Num(self, var::hspd), 0)) {
        // One trial of the whole move; a blocked trial zeroes the speed, so the
        // shorter ones that follow move nothing.
        for (SetNum(self, var::i, std::fabs(Num(self, var::hspd))); Gt(Num(self, var::i), 0); AddNum(self, var::i, -1)) {
            const double h = Num(self, var::hspd);
            const double sign = h > 0 ? 1 : (h < 0 ? -1 : 0);
            SetNum(self, var::move_check, sign * Num(self, var::i));
            const double move = Num(self, var::move_check);
            double left, top, right, bottom;
            Box(self, &left, &top, &right, &bottom);
            if (!RectMeets(self, self->x - 4 + move, top, self->x + 4 + move, bottom, asset::obj_solid, true)) {
                self->SetPosition(float(self->x + move), self->y);
                break;
            }
            SetNum(self, var::hspd, 0);
        }
    }
    return result;
}

RValue* Stroke_Alarm0(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kStrokeAlarm0]);
    if (!Eq(Num(self, var::blood), 1)) return result;
    Stroke_ShedBlood(self, other, &frame);
    return result;
}

RValue* Stroke_AnimationEnd(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kStrokeAnimationEnd]);
    frame.Line(1);
    With(asset::obj_player, [self](CInstance* fighter) {
        if (!SameValue(Game_Slot(fighter, var::tag), Game_Slot(self, var::tag))) return;
        if (!Is(fighter, var::state, "busy")) return;
        AddNum(fighter, var::missdelay, 1);
        if (Le(Num(fighter, var::misscounter), 16)) SetNum(fighter, var::misscounter, 16);
    });
    frame.Line(2);
    Destroy(self);
    return result;
}
