// Blood kept on a body: each owner paints splashes and the marks of droplets
// that touched it into a 60 x 40 surface in its own frame of reference,
// masks it by the current sprite frame (a black frame cut out of an opaque
// stencil with the subtracting blend, then that stencil cut out of the
// stain) and lays the result over itself at 65 %. Surfaces are made one per
// call, and again after a loss.
#include <cmath>

#include "draw/builtins/builtins_graphics.h"
#include "game/duel_assets.h"
#include "game/effects/blood.h"
#include "game/effects/calls.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"
#include "gfx/textures/surface.h"
#include "runner/collision/collision_queries.h"

using namespace fx;

namespace {

constexpr double kBlack = 0;
constexpr int32_t kNormal = 0, kSubtract = 3;

bool SlotSurfaceExists(CInstance* self, int32_t slot) { return Builtin(self, bi::surface_exists, {Num(self, slot)}) > 0.5; }

double NewSurface(CInstance* self, double w, double h) { return Builtin(self, bi::surface_create, {w, h}); }

void TargetSlotSurface(CInstance* self, int32_t slot) { Graphics_SurfaceSetTarget(int32_t(Num(self, slot))); }

void ClearAndReset(CInstance* self)
{
    Builtin(self, bi::draw_clear_alpha, {kWhite, 0});
    Surface_ResetTarget();
}

enum class Painting { Always, OnSplat };

// One update of an owner's blood; `painting` is when the paint step runs.
void Update(CInstance* self, CInstance* other, Painting painting)
{
    double lift = 0;
    if (!SlotSurfaceExists(self, var::bloodsurf)) {
        SetNum(self, var::bloodsurf, NewSurface(self, 60, 40));
        TargetSlotSurface(self, var::bloodsurf);
        ClearAndReset(self);
        return;
    }
    if (!SlotSurfaceExists(self, var::stencil)) {
        SetNum(self, var::stencil, NewSurface(self, 62, 42));
        return;
    }
    // The current frame cut out of an opaque black stencil.
    TargetSlotSurface(self, var::stencil);
    Builtin(self, bi::draw_clear_alpha, {kBlack, 1});
    Graphics_DrawSetBlendMode(kSubtract);
    Graphics_DrawSpriteExt(self, self->sprite_index, int32_t(self->image_index), 31, 16, self->image_xscale,
                           self->image_yscale, self->image_angle, uint32_t(kBlack), 1);
    Graphics_DrawSetBlendMode(kNormal);
    Surface_ResetTarget();

    // The walk cycle lifts the body a pixel on some frames.
    const double hspd = Num(self, var::hspd);
    double dirn = -1;
    if ((Eq(self->image_xscale, 1) && Gt(hspd, 0)) || (Eq(self->image_xscale, -1) && Lt(hspd, 0))) dirn = 1;
    if (Is(self, var::state, "idle") && !Eq(hspd, 0)) {
        const double f = std::floor(self->image_index);
        const bool raised = Eq(f, 2) || Eq(f, 3) || Eq(f, 6) || Eq(f, 7);
        if (raised ? Eq(dirn, 1) : Eq(dirn, -1)) lift = -1;
    }

    if (painting == Painting::Always || Eq(Num(self, var::splat), 1)) {
        TargetSlotSurface(self, var::bloodsurf);
        const uint32_t paint = uint32_t(Num(self, var::c_blood));
        double left, top, right, bottom;
        Box(other, &left, &top, &right, &bottom);
        if (Eq(Num(self, var::splat), 1)) {
            const double angle = Random(360);
            Graphics_DrawSpriteExt(self, asset::spr_bloodgeneric, 0, float(self->x - (other->x - 30)),
                                   float(self->y - (bottom - 40)), 1, 1, float(angle), paint, 1);
            SetNum(self, var::splat, 0);
        }
        With(asset::obj_blood, [&](CInstance* drop) {
            if (!Eq(Num(drop, var::drip), 2) || !Eq(Num(drop, var::done), 0) || !Eq(Num(drop, var::streak), 0)) return;
            double l, t, r, owner_bottom;
            Box(self, &l, &t, &r, &owner_bottom);
            const int32_t frame = int32_t(IRandom(5));
            const double angle = Random(360);
            Graphics_DrawSpriteExt(drop, asset::spr_stain, frame, float(drop->x - (self->x - 30)),
                                   float(drop->y - (owner_bottom - 40)), 0.5f, 0.5f, float(angle), paint, 1);
            if (PercentChance(drop, 15)) Destroy(drop);
        });
        Surface_ResetTarget();
    }

    if (!SlotSurfaceExists(self, var::stainsurf)) {
        SetNum(self, var::stainsurf, NewSurface(self, 60, 40));
        TargetSlotSurface(self, var::stainsurf);
        ClearAndReset(self);
        return;
    }
    TargetSlotSurface(self, var::stainsurf);
    Builtin(self, bi::draw_surface, {Num(self, var::bloodsurf), 0, lift});
    Graphics_DrawSetBlendMode(kSubtract);
    Builtin(self, bi::draw_surface, {Num(self, var::stencil), -1, -2});
    Graphics_DrawSetBlendMode(kNormal);
    Surface_ResetTarget();
}

void Display(CInstance* self)
{
    if (!SlotSurfaceExists(self, var::stainsurf)) return;
    Builtin(self, bi::draw_surface_ext,
            {Num(self, var::stainsurf), self->x - 30 + Num(self, var::xoffs), self->y - 13, 1, 1, 0, Blend(self), 0.65});
}

}  // namespace

RValue* Blood_OnBody(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::scr_bloodsurface]);
    Game_ScriptResultStart(result);
    Update(self, other != nullptr ? other : self, Painting::Always);
    Display(self);
    return result;
}

RValue* Blood_OnPiece(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::scr_bloodsurfacelite]);
    Game_ScriptResultStart(result);
    if (!Eq(self->image_speed, 0)) Update(self, other != nullptr ? other : self, Painting::OnSplat);
    Display(self);
    return result;
}

void Game_FreeBloodSurfaces(CInstance* self)
{
    for (int32_t slot : {var::bloodsurf, var::stencil, var::stainsurf}) {
        if (SlotSurfaceExists(self, slot)) Builtin(self, bi::surface_free, {Num(self, slot)});
        SetNum(self, slot, kNoone);
    }
}
