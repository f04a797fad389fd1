// Grass tufts: a quad whose top edge leans towards a target lean that gusts
// and walkers push and that swings back at 60 % each time; strokes cut a
// tuft to a stub with a spray of blades (and snow on snowy settings).
#include <cmath>

#include "game/arena/arena_api.h"
#include "game/arena/arena_events.h"
#include "game/duel_assets.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "runner/instances/instance.h"

namespace arena {
namespace {

// Leans, draws and cuts tufts through variables kept on each instance. Collisions push xskew, the
// target lean; Spring moves xset, the lean actually drawn, after it in End Step; DrawTuft reads
// xset together with the size in sw and sh. StandUp has to run first, since the other helpers read
// what it sets. Foreground grass shares these helpers but reacts to wind alone and keeps the
// sprite it was given.
constexpr uint32_t kGrey = 8421504;

void StandUp(CInstance* self, bool choose_sprite)
{
    self->image_speed = 0.0f;
    self->image_index = 0.0f;
    SetNum(self, var::xskew, 0);
    SetNum(self, var::xset, 0);
    SetNum(self, var::xlimit, 6);
    SetNum(self, var::xspeed, 0);
    // Lowers the top edge by 0 to 4 pixels so neighbouring tufts differ in height. It is drawn
    // before the sprite choice, and that order fixes which random value each one gets.
    SetNum(self, var::yset, IRandomRange(0, 4));
    if (choose_sprite) self->SetSpriteIndex(int32_t(Choose({asset::spr_grass, asset::spr_grass2})));
    // Measured after the sprite is chosen, because DrawTuft builds its quad from these two numbers
    // and not from the sprite.
    SetNum(self, var::sw, SpriteWidth(self));
    SetNum(self, var::sh, SpriteHeight(self));
    SetNum(self, var::cut, 0);
    SetNum(self, var::dark, 0);
    SetNum(self, var::snow, 0);
}

// Keeps the target lean within xlimit on both sides: with a limit of 6, 7.5 becomes 6 and -9
// becomes -6. Callers run it after adding to xskew.
void ClampLean(CInstance* self)
{
    const double limit = Num(self, var::xlimit);
    if (Gt(Num(self, var::xskew), limit)) SetNum(self, var::xskew, limit);
    if (Lt(Num(self, var::xskew), -limit)) SetNum(self, var::xskew, -limit);
}

void Gust(CInstance* self, CInstance* gust)
{
    const double half = Num(self, var::xlimit) / 2;
    const double skew = Num(self, var::xskew);
    // A tuft already leaning half its limit or more ignores the gust, so a gust that overlaps it
    // for several steps does not keep adding. With a limit of 6, a lean of 2.5 is pushed and one
    // of 3 is not.
    if (!(Lt(-half, skew) && Lt(skew, half))) return;
    const double force = Num(gust, var::force);
    // A gust with hspeed 8 and force 1 takes a lean of 2.5 to 10.5, which ClampLean then cuts to
    // 6.
    SetNum(self, var::xskew, skew + double(gust->hspeed) * force);
    SetNum(self, var::xspeed, 0.6 * force);
    ClampLean(self);
}

void Spring(CInstance* self)
{
    const double set = Num(self, var::xset);
    const double skew = Num(self, var::xskew);
    // The target holds still until the drawn lean has reached it; only then does the other branch
    // throw it to the opposite side. Flipping earlier would end the swing before the tuft got
    // there.
    if (!Eq(set, skew)) {
        RValue a = R(set), b = R(skew), amount = R(0.2 + Num(self, var::xspeed));
        RValue moved = RValue_MakeUndefined();
        Game_CallScript(script_id::approach, self, self, &moved, {&a, &b, &amount});
        // A script result that is not a real counts as 0, an upright tuft.
        SetNum(self, var::xset, moved.Kind() == VALUE_REAL ? moved.val : 0.0);
        RValue_Free(&moved);
    } else {
        // From 6 the target goes to -3.6, 2.16, -1.296 and so on, shrinking at each turn.
        SetNum(self, var::xskew, skew * -0.6);
    }
    const double now = Num(self, var::xskew);
    // Without this cut-off the swing would go on in ever smaller turns: the ninth turn from 6
    // gives about -0.06, which becomes 0 here.
    if (Lt(-0.1, now) && Lt(now, 0.1)) SetNum(self, var::xskew, 0);
    const double speed = Num(self, var::xspeed);
    // The extra speed from a push wears off by 0.1 a step, so after a walker's 0.8 the amount
    // given to approach starts at 1.0 and falls back to 0.2 in eight steps.
    if (Gt(speed, 0)) SetNum(self, var::xspeed, speed - 0.1);
}

void DrawTuft(CInstance* self)
{
    const double sw = Num(self, var::sw), sh = Num(self, var::sh);
    const double xset = Num(self, var::xset), yset = Num(self, var::yset);
    const double x = self->x, y = self->y;
    const double top = y - sh + yset;
    // Corners run top left, top right, bottom right, bottom left. Only the top pair takes xset, so
    // the roots stay put: with x 100, sw 16 and xset 6 the top spans 98 to 114 and the bottom 92
    // to 108.
    RValue corners[8] = {R(x - sw / 2 + xset), R(top), R(x + sw / 2 + xset), R(top),
                         R(x + sw / 2), R(y), R(x - sw / 2), R(y)};
    RValue sprite = R(self->sprite_index), frame = R(self->image_index), alpha = R(self->image_alpha);
    RValue out = RValue_MakeUndefined();
    // The built-in has no colour argument, so a tinted tuft goes through the script that takes
    // one.
    if (self->image_blend == kWhite) {
        Game_Call(self, self, &out, Game_Builtin(::builtin::draw_sprite_pos),
                  {&sprite, &frame, &corners[0], &corners[1], &corners[2], &corners[3], &corners[4], &corners[5],
                   &corners[6], &corners[7], &alpha});
    } else {
        RValue blend = R(self->image_blend);
        Game_CallScript(script_id::draw_sprite_pos_color, self, self, &out,
                        {&sprite, &frame, &corners[0], &corners[1], &corners[2], &corners[3], &corners[4],
                         &corners[5], &corners[6], &corners[7], &blend, &alpha});
    }
    RValue_Free(&out);
}

// A piece thrown by the cut: y's offset is drawn before x's.
CInstance* Thrown(CInstance* tuft, int32_t object, double y_from, double y_to)
{
    const double dy = RandomRange(y_from, y_to);
    const double dx = RandomRange(-4, 4);
    return Create(double(tuft->x) + dx, double(tuft->y) + dy, object);
}

// Zero is not among the choices, so no piece gets a spin of 0.
double Spin() { return Choose({-15, -10, -5, 5, 10, 15}); }

void Blade(CInstance* tuft, bool short_blade)
{
    // The blade's own Create runs inside this call, before the speed, angle and spin draws below.
    // Negative vertical speed is upward, so blades start at or above the tuft's base and fly up.
    CInstance* blade = Thrown(tuft, asset::obj_phys, 0, -6);
    if (blade == nullptr) return;
    blade->SetSpriteIndex(asset::spr_grassblade);
    blade->SetVSpeed(float(RandomRange(0, -6)));
    blade->SetHSpeed(float(RandomRange(2, -2)));
    blade->SetImageAngle(float(Random(360)));
    if (short_blade) blade->SetImageYScale(0.5f);
    SetNum(blade, var::spin, Spin());
    // Grey is for a dark value above 1; at exactly 1 the blade keeps its colour, matching the
    // split StubSprite makes.
    if (Gt(Num(tuft, var::dark), 1)) blade->image_blend = kGrey;
}

void SnowBurst(CInstance* tuft)
{
    for (int k = 0; k < 6; ++k) {
        CInstance* clump = Thrown(tuft, asset::obj_phys, 0, -6);
        // A failed creation also skips that piece's remaining draws, and the loop goes on with the
        // next piece.
        if (clump == nullptr) continue;
        clump->SetSpriteIndex(asset::spr_breath);
        clump->SetVSpeed(float(RandomRange(0, -4)));
        clump->SetHSpeed(float(RandomRange(2, -2)));
        clump->SetImageAngle(float(Random(360)));
        SetNum(clump, var::spin, Spin());
        clump->SetImageXScale(0.5f);
        clump->SetImageYScale(0.5f);
        clump->image_alpha = 0.7f;
    }
    for (int k = 0; k < 8; ++k) {
        CInstance* puff = Thrown(tuft, asset::obj_fade, -2, -6);
        if (puff == nullptr) continue;
        puff->SetVSpeed(float(RandomRange(-0.5, -1)));
        puff->SetHSpeed(float(RandomRange(0.5, -0.5)));
        puff->SetImageAngle(float(Random(360)));
        puff->SetImageXScale(1.5f);
        puff->SetImageYScale(1.5f);
        SetNum(puff, var::alph2, 0.5);
        puff->image_alpha = 0.3f;
    }
}

// Darkness wins over snow: a tuft with dark 1 and snow 1 gets a spr_dgrasscut stub. A dark value
// above 0 other than 1 takes the spr_ngrasscut pair, and an unset dark fails the first test and
// falls through to the snow check.
int32_t StubSprite(double dark, double snow)
{
    if (Gt(dark, 0)) {
        if (Eq(dark, 1)) return int32_t(Choose({asset::spr_dgrasscut, asset::spr_dgrasscut2}));
        return int32_t(Choose({asset::spr_ngrasscut, asset::spr_ngrasscut2}));
    }
    if (Eq(snow, 1)) return int32_t(Choose({asset::spr_sgrasscut, asset::spr_sgrasscut2}));
    return int32_t(Choose({asset::spr_grasscut, asset::spr_grasscut2}));
}

}  // namespace

ARENA_ENTRY(Grass_Create)
{
    FrameGuard frame(kEntryNames[110]);
    StandUp(self, true);
    return result;
}

ARENA_ENTRY(Grass_EndStep)
{
    FrameGuard frame(kEntryNames[111]);
    Spring(self);
    return result;
}

ARENA_ENTRY(Grass_CollisionFighter)
{
    FrameGuard frame(kEntryNames[112]);
    const double hspd = Num(other, var::hspd);
    // A fighter standing still (or one whose speed is not a number) leaves it.
    if (!(Lt(hspd, 0) || Gt(hspd, 0))) return result;
    RValue bottom = RValue_MakeUndefined();
    Game_GetVar(other, Game_BuiltinVar(::builtin_var::bbox_bottom), &bottom);
    // The collision event itself can fire on any overlap, so this narrows it to a 4-pixel line
    // around the fighter's x, 4 pixels above the bottom of its box. Passing self->id limits the
    // test to this tuft.
    const double foot = (bottom.Kind() == VALUE_REAL ? bottom.val : 0.0) - 4;
    const double x = other->x;
    const double hit = CallReal(::builtin::collision_line, self,
                                {R(x - 2), R(foot), R(x + 2), R(foot), R(self->id), R(0), R(0)});
    if (!Eq(hit, self->id)) return result;
    // Unlike Gust this has no half-limit check, so a walker adds its speed on each step of contact
    // and can hold the tuft at its limit.
    SetNum(self, var::xskew, Num(self, var::xskew) + hspd);
    SetNum(self, var::xspeed, 0.8);
    ClampLean(self);
    return result;
}

ARENA_ENTRY(Grass_CollisionStroke)
{
    FrameGuard frame(kEntryNames[113]);
    // A tuft is cut once; a stroke that stays in contact would otherwise throw new blades each
    // step.
    if (!Eq(Num(self, var::cut), 0)) return result;
    // Both points use the tuft's y, so this is the horizontal distance alone. A stroke 19 pixels
    // away cuts and one 20 away does not, whatever its height.
    const double distance =
        CallReal(::builtin::point_distance, self, {R(self->x), R(self->y), R(other->x), R(self->y)});
    if (!Lt(distance, 20)) return result;
    self->SetSpriteIndex(StubSprite(Num(self, var::dark), Num(self, var::snow)));
    // The stub has its own size, and with the old one DrawTuft would stretch it to the height of
    // the uncut tuft.
    SetNum(self, var::sw, SpriteWidth(self));
    SetNum(self, var::sh, SpriteHeight(self));
    SetNum(self, var::cut, 1);
    for (int k = 0; k < 8; ++k) Blade(self, false);
    for (int k = 0; k < 4; ++k) Blade(self, true);
    if (Eq(Num(self, var::snow), 1)) SnowBurst(self);
    return result;
}

ARENA_ENTRY(Grass_CollisionWind)
{
    FrameGuard frame(kEntryNames[114]);
    Gust(self, other);
    return result;
}

ARENA_ENTRY(Grass_Draw)
{
    FrameGuard frame(kEntryNames[115]);
    DrawTuft(self);
    return result;
}

ARENA_ENTRY(ForegroundGrass_Create)
{
    FrameGuard frame(kEntryNames[105]);
    StandUp(self, false);
    return result;
}

ARENA_ENTRY(ForegroundGrass_EndStep)
{
    FrameGuard frame(kEntryNames[106]);
    Spring(self);
    return result;
}

ARENA_ENTRY(ForegroundGrass_CollisionWind)
{
    FrameGuard frame(kEntryNames[107]);
    Gust(self, other);
    return result;
}

ARENA_ENTRY(ForegroundGrass_RoomStart)
{
    FrameGuard frame(kEntryNames[108]);
    // Grass lower on the screen gets a smaller depth and so is drawn in front: depth 10 at y 160
    // asks for 8.4.
    SetDepth(self, double(self->depth) - double(self->y) / 100);
    return result;
}

ARENA_ENTRY(ForegroundGrass_Draw)
{
    FrameGuard frame(kEntryNames[109]);
    DrawTuft(self);
    return result;
}

}  // namespace arena
