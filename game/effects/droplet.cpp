// A blood droplet flies under its own gravity turned along its flight, may
// leave a trail of lesser droplets, lands on its own floor line and splats;
// at rest it waits for the floor's stain surface, which draws it into itself
// once and destroys it, so spilled blood costs one surface draw a frame.
#include "draw/builtins/builtins_graphics.h"
#include "game/duel_assets.h"
#include "game/effects/blood.h"
#include "game/effects/calls.h"
#include "game/tables.h"
#include "game/vars.h"
#include "gfx/textures/surface.h"

using namespace fx;

namespace {
// Droplets and the stain surface work together through instance variables. Step flies a droplet
// until done becomes 1, the end of the splat animation sets draw to 1, and StainSurface_Draw takes
// only droplets with draw at 1. A positive streak counts the trail droplets still to be left, and
// -1 marks a trail droplet itself. These numbers pick the frame names and must agree with the rows
// that bind the functions.
constexpr int32_t kCreate = 65, kAlarm0 = 66, kStep = 67, kMeetsGrass = 68, kAnimationEnd = 69, kDraw = 70;
constexpr int32_t kSurfCreate = 74, kSurfRoomEnd = 75, kSurfDraw = 76;
constexpr double kFloor = 160;  // the fighters' floor line
}  // namespace

RValue* Droplet_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kCreate]);
    frame.Line(1);
    SetNum(self, var::draw, 0);
    // Frames are picked by Step during flight, not played.
    self->image_speed = 0;
    SetNum(self, var::done, 0);
    frame.Line(2);
    self->SetSpriteIndex(int32_t(Choose({asset::spr_blood, asset::spr_blood2, asset::spr_blood3})));
    frame.Line(3);
    SetNum(self, var::floorheight, kFloor);
    // Alarm 0 runs after creation is over, so whoever made the droplet can still change
    // floorheight before Droplet_Alarm0 reads it.
    self->SetAlarm(0, 1);
    SetNum(self, var::drip, 0);
    SetNum(self, var::streak, 0);
    frame.Line(4);
    // About 4 droplets in 100 become streakers that leave 6 to 24 trail droplets.
    if (PercentChance(self, 4)) {
        SetNum(self, var::streak, double(IRandomRange(6, 24)));
        self->SetSpriteIndex(asset::spr_shineblood);
    }
    return result;
}

RValue* Droplet_Alarm0(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kAlarm0]);
    // A floor behind the fighters' line is drawn behind them.
    if (Lt(Num(self, var::floorheight), kFloor)) SetDepth(self, 5);
    return result;
}

RValue* Droplet_Step(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kStep]);
    // A landed droplet skips everything below, which would otherwise reset the frame of its splat
    // animation.
    if (!Eq(Num(self, var::done), 0)) return result;
    frame.Line(1);
    self->SetImageAngle(self->direction);
    frame.Line(2);
    // Slow on both axes shows frame 1: speeds 0.5 and -0.8 give 1, while 0.5 and 1.2 give 0.
    self->image_index = Le(std::fabs(self->hspeed), 1) && Le(std::fabs(self->vspeed), 1) ? 1.0f : 0.0f;
    frame.Line(3);
    if (Eq(Num(self, var::streak), -1)) self->image_index = 1;
    frame.Line(4);
    // Setting drip to 2 also ends this test, which needs drip at 0.
    if (Eq(Num(self, var::drip), 0) && PercentChance(self, 10) && PlaceMeeting(self, self->x, self->y, asset::obj_player))
        SetNum(self, var::drip, 2);
    frame.Line(5);
    // Looks one step ahead with the full speed, not only its vertical part. With the floor at 160
    // and y at 155, speed 4 gives 159 and flies on, while speed 6 gives 161 and lands.
    if (Lt(double(self->y) + self->speed, Num(self, var::floorheight))) {
        if (!Eq(Num(self, var::drip), 1)) self->SetVSpeed(float(double(self->vspeed) + 0.2));
        if (Gt(Num(self, var::streak), 0)) {
            // Counted down before use, so a streak of 11 leaves a droplet computed with 10: 0.8
            // times the parent's speed, turned by 15 degrees. The last one uses 0 and starts at
            // rest.
            AddNum(self, var::streak, -1);
            const double streak = Num(self, var::streak);
            CInstance* trail = Create(asset::obj_blood, self->xprevious, self->yprevious);
            if (trail != nullptr) {
                trail->SetSpeed(float(self->speed * (streak / 10) * 0.8));
                trail->SetDirection(float(self->direction - 1.5 * streak));
                SetDepth(trail, self->depth);
                // The new droplet's Create event may have rolled a streak of its own; -1 cancels
                // it, so trails do not leave trails.
                SetNum(trail, var::streak, -1);
            }
            if (Eq(Num(self, var::streak), 0)) self->SetSpriteIndex(asset::spr_blood);
        }
        return result;
    }
    frame.Line(6);
    // The rebound reads the landing speeds, so it must come before they are zeroed. Speeds of 2
    // across and 4 down give 1 across and 1 up.
    if (PercentChance(self, 5)) {
        CInstance* bounce = Create(asset::obj_blood, self->x, self->y);
        if (bounce != nullptr) {
            bounce->SetVSpeed(float(self->vspeed * -0.25));
            bounce->SetHSpeed(float(self->hspeed * 0.5));
            SetNum(bounce, var::streak, 0);
        }
    }
    self->SetPosition(self->x, float(Num(self, var::floorheight) - 1));
    // The splat plays from frame 2 until Droplet_AnimationEnd freezes it.
    self->image_index = 2;
    self->SetImageAngle(0);
    self->image_speed = 0.2f;
    self->SetHSpeed(0);
    self->SetVSpeed(0);
    SetNum(self, var::done, 1);
    return result;
}

RValue* Droplet_MeetsGrass(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMeetsGrass]);
    if (other == nullptr) return result;
    // A blade takes one droplet: once its frame is 1, later droplets pass and live on.
    if (Eq(Num(other, var::cut), 0) && Eq(other->image_index, 0)) {
        other->image_index = 1;  // the blade shows its stained frame
        Destroy(self);
    }
    return result;
}

RValue* Droplet_AnimationEnd(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kAnimationEnd]);
    self->image_index = 4;
    self->image_speed = 0;
    // From here on the next stain surface draw may take the droplet.
    SetNum(self, var::draw, 1);
    SetDepth(self, Eq(Num(self, var::floorheight), kFloor) ? -4 : 10);
    return result;
}

RValue* Droplet_Draw(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kDraw]);
    Graphics_DrawSelf(self);
    return result;
}

RValue* StainSurface_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kSurfCreate]);
    // No surface has this number, so the first draw takes the creating branch.
    SetNum(self, var::bloodsurf, kNoone);
    return result;
}

RValue* StainSurface_RoomEnd(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kSurfRoomEnd]);
    if (Builtin(self, bi::surface_exists, {Num(self, var::bloodsurf)}) > 0.5)
        Builtin(self, bi::surface_free, {Num(self, var::bloodsurf)});
    return result;
}

RValue* StainSurface_Draw(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kSurfDraw]);
    if (Builtin(self, bi::surface_exists, {Num(self, var::bloodsurf)}) > 0.5) {
        frame.Line(1);
        Graphics_SurfaceSetTarget(int32_t(Num(self, var::bloodsurf)));
        With(asset::obj_blood, [](CInstance* drop) {
            // Skips this droplet only; the loop goes on with those still in flight or splatting.
            if (!Eq(Num(drop, var::draw), 1)) return;
            Graphics_DrawSelf(drop);
            // Its picture is now kept by the surface; left alive, it would be drawn in again every
            // frame.
            Destroy(drop);
        });
        // Drawing must return to the previous target first, or the surface would be drawn onto
        // itself.
        Surface_ResetTarget();
        Builtin(self, bi::draw_surface, {Num(self, var::bloodsurf), 0, 0});
        return result;
    }
    frame.Line(2);
    // Also reached when an existing surface is lost: the stains start again from blank, and
    // waiting droplets are drawn in on the next frame.
    SetNum(self, var::bloodsurf, Builtin(self, bi::surface_create, {RoomWidth(self), RoomHeight(self)}));
    Graphics_SurfaceSetTarget(int32_t(Num(self, var::bloodsurf)));
    // A new surface has undefined contents, so it is cleared to fully transparent.
    Builtin(self, bi::draw_clear_alpha, {kWhite, 0});
    Surface_ResetTarget();
    return result;
}
