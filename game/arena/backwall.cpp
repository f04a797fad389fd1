// The stage's back wall: a surface over the upper room on which the fight's
// blood builds up (marks, stains, drips that slide and fall off), drawn
// tinted under an optional band of moving rain streaks and the screen
// overlay. Each surface is made (and cleared) in the Draw that finds it
// missing, which draws nothing else.
#include "core/builtins/math_builtins.h"
#include "game/arena/arena_api.h"
#include "game/arena/arena_events.h"
#include "game/duel_assets.h"
#include "game/tables.h"
#include "runner/instances/instance.h"

namespace arena {
namespace {

constexpr double kWallRows = 159;
constexpr double kRainRows = 96;

bool SurfaceExists(CInstance* self, double id) { return CallReal(::builtin::surface_exists, self, {R(id)}) > 0.5; }

// surface_create, then set it as the target, clear it transparent, reset.
double NewClearSurface(CInstance* self, double height)
{
    const double id = CallReal(::builtin::surface_create, self, {R(RoomWidth()), R(height)});
    CallNamedReal("surface_set_target", self, {R(id)});
    CallReal(::builtin::draw_clear_alpha, self, {R(0), R(0)});
    CallNamedReal("surface_reset_target", self, {});
    return id;
}

void DrawSurface(CInstance* self, double id, double y, double colour, double alpha)
{
    CallReal(::builtin::draw_surface_ext, self, {R(id), R(0), R(y), R(1), R(1), R(0), R(colour), R(alpha)});
}

// A new droplet at rest sideways, falling at a speed drawn from [low, high)
// once it exists (its own Create draws first).
CInstance* NewDroplet(double x, double y, double low, double high)
{
    CInstance* d = Create(x, y, asset::obj_blood);
    if (d == nullptr) return nullptr;
    d->SetHSpeed(0.0f);
    d->SetVSpeed(float(RandomRange(low, high)));
    return d;
}

// One droplet, drawn onto the wall surface while it is the target.
void Capture(CInstance* d)
{
    if (!Eq(Num(d, var::done), 0) || !Eq(Num(d, var::streak), 0)) return;
    const double drip = Num(d, var::drip);
    if (Eq(drip, 1)) {
        CallNamedReal("draw_self", d, {});
        if (PercentChance(d, 1)) {
            if (CInstance* drop = NewDroplet(d->x, d->y, 0.8, 1.4)) SetDepth(drop, 100);
            Destroy(d);
        }
        return;
    }
    if (!Eq(drip, 0)) return;
    if (!PercentChance(d, 30 - 4 * double(d->speed))) return;
    CallNamedReal("draw_self", d, {});
    if (!PercentChance(d, 3)) return;
    // Arguments are evaluated last to first: the angle is drawn before the frame.
    const double angle = Random(360);
    const double frame = double(Math_IRandom(4));
    CallNamedReal("draw_sprite_ext", d,
                  {R(asset::spr_stain), R(frame), R(d->x), R(d->y), R(d->image_xscale), R(d->image_yscale),
                   R(angle), R(d->image_blend), R(d->image_alpha)});
    Destroy(d);
    if (CInstance* slide = NewDroplet(d->x, d->y, 0.05, 0.4)) {
        SetNum(slide, var::drip, 1);
        SetDepth(slide, 100);
    }
    if (PercentChance(d, 30)) NewDroplet(d->x, d->y, 0.8, 1.4);
}

void RainStreaks(CInstance* self)
{
    const double id = Num(self, var::rainsurf);
    if (!SurfaceExists(self, id)) {
        SetNum(self, var::rainsurf, NewClearSurface(self, kRainRows));
        return;
    }
    double rspd = Num(self, var::rspd) + 1.6;
    if (Ge(rspd, kRainRows)) rspd = 0;
    SetNum(self, var::rspd, rspd);
    CallNamedReal("surface_set_target", self, {R(id)});
    CallNamedReal("draw_sprite", self, {R(asset::spr_rainwall), R(0), R(0), R(rspd)});
    CallNamedReal("draw_sprite", self, {R(asset::spr_rainwall), R(0), R(0), R(rspd - kRainRows)});
    CallNamedReal("surface_reset_target", self, {});
    DrawSurface(self, id, 56, Num(self, var::rcolour), 0.07);
}

}  // namespace

ARENA_ENTRY(BackWall_Create)
{
    FrameGuard frame(kEntryNames[62]);
    SetNum(self, var::surf, kNone);
    SetNum(self, var::rain, 0);
    SetNum(self, var::c, CallReal(::builtin::make_colour_rgb, self, {R(155), R(168), R(178)}));
    SetNum(self, var::rcolour, kWhite);
    SetNum(self, var::rspd, 0);
    SetNum(self, var::rainsurf, kNone);
    SetNum(self, var::screen, asset::bg_screen);
    return result;
}

ARENA_ENTRY(BackWall_RoomEnd)
{
    FrameGuard frame(kEntryNames[63]);
    for (int32_t slot : {var::surf, var::rainsurf})
        if (SurfaceExists(self, Num(self, slot))) CallReal(::builtin::surface_free, self, {R(Num(self, slot))});
    return result;
}

ARENA_ENTRY(BackWall_Draw)
{
    FrameGuard frame(kEntryNames[64]);
    const double surf = Num(self, var::surf);
    if (!SurfaceExists(self, surf)) {
        SetNum(self, var::surf, NewClearSurface(self, kWallRows));
        return result;
    }
    CallNamedReal("surface_set_target", self, {R(surf)});
    With(self, asset::obj_blood, Capture);
    CallNamedReal("surface_reset_target", self, {});
    const bool rain = !Eq(Num(self, var::rain), 0);
    DrawSurface(self, surf, 0, rain ? Num(self, var::c) : kWhite, 1);
    if (rain) RainStreaks(self);
    const double screen = Num(self, var::screen);
    if (!Eq(screen, kNone))
        CallReal(::builtin::draw_background_ext, self,
                 {R(screen), R(0), R(0), R(1), R(1), R(0), R(kWhite), R(0.3)});
    return result;
}

}  // namespace arena
