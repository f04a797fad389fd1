// A fighter at no health: the onset turns it into a body (the death sprite of
// its type, the sounds, the blood it sheds at once and the pieces that fly
// off), the dead state lets the body slide to rest and play its fall out, and
// alarm 1 keeps it bleeding while the animation runs.
#include <initializer_list>

#include "core/builtins/math_builtins.h"
#include "core/values/operators.h"
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "runner/events/commands.h"

namespace fighter {

void StepLine(int32_t line);

namespace {

double Rr(double a, double b) { return Math_RandomRange(a, b); }

// `choose` over one or two reals; it draws even for a single value.
double ChooseDeath(std::initializer_list<double> values)
{
    RValue options[2];
    int count = 0;
    for (double v : values)
        if (count < 2) options[count++] = RValue_MakeReal(v);
    OwnedValue picked;
    Math_ChooseOf(picked.get(), count, options);
    return RValue_AsReal(picked.get());
}

// `+=` with the value rules: a string there is the runtime's fatal error.
void AddByRules(CInstance* self, int32_t slot, double v)
{
    if (RValue* cell = Game_Slot(self, slot)) RValue_AddReal(cell, cell, v);
}

// The menu's setting; full volume, its default, until the menu has set it.
double SoundVolume()
{
    RValue* volume = Game_GlobalSlot(global_var::soundvolume);
    return volume != nullptr && IsNumber(*volume) ? RValue_AsReal(volume) : 1.0;
}

// Pitch and gain go to the sound asset, so they reach the voice just started.
void PlayDeathSound(CInstance* self, double sound) { Game_CallReal(builtin::audio_play_sound, self, {sound, 2, 0}); }
void SetGain(CInstance* self, double sound)
{
    Game_CallReal(builtin::audio_sound_gain, self, {sound, SoundVolume(), 0});
}
bool IsPlaying(CInstance* self, double sound) { return Game_CallReal(builtin::audio_is_playing, self, {sound}) > 0.5; }

void KillSound(CInstance* self, std::initializer_list<double> sounds)
{
    const double sound = ChooseDeath(sounds);
    PlayDeathSound(self, sound);
    SetGain(self, sound);
}

bool SpriteIs(CInstance* self, int32_t slot)
{
    RValue* cell = Game_Slot(self, slot);
    return cell != nullptr && IsNumber(*cell) && RealEq(Bi(self, builtin_var::sprite_index), RValue_AsReal(cell));
}

double X(CInstance* self) { return Bi(self, builtin_var::x); }
double Y(CInstance* self) { return Bi(self, builtin_var::y); }
double Xs(CInstance* self) { return Bi(self, builtin_var::image_xscale); }
double Blend(CInstance* self) { return Bi(self, builtin_var::image_blend); }

void BloodLine(CInstance* self, double x1, double y1, double x2, double y2, double dir, double speed, double passes,
               double spread, double speed_spread)
{
    RValue a[9] = {RValue_MakeReal(x1),    RValue_MakeReal(y1),     RValue_MakeReal(x2),
                   RValue_MakeReal(y2),    RValue_MakeReal(dir),    RValue_MakeReal(speed),
                   RValue_MakeReal(passes), RValue_MakeReal(spread), RValue_MakeReal(speed_spread)};
    OwnedValue ignored;
    Game_CallScript(script_id::scr_bloodline, self, self, ignored.get(),
                    {&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8]});
}

void BloodArc(CInstance* self, double x, double y, double facing, double count, double dir, double speed,
              double speed_spread, double spacing)
{
    RValue a[8] = {RValue_MakeReal(x),     RValue_MakeReal(y),     RValue_MakeReal(facing),
                   RValue_MakeReal(count), RValue_MakeReal(dir),   RValue_MakeReal(speed),
                   RValue_MakeReal(speed_spread), RValue_MakeReal(spacing)};
    OwnedValue ignored;
    Game_CallScript(script_id::scr_bloodarc, self, self, ignored.get(),
                    {&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7]});
}

// The pieces take the fighter's facing and tint as they are now. Every draw
// is made even when the piece could not be created, as the game's writes to
// a missing instance still evaluate their values.
void HatPieces(CInstance* self)
{
    struct Half {
        int32_t sprite;
        double drift;
        double depth;
    };
    const double x = X(self), y = Y(self), xs = Xs(self), blend = Blend(self);
    for (const Half& h : {Half{asset::spr_hat1, 0.4, -5}, Half{asset::spr_hat2, -0.4, 2}}) {
        CInstance* p = Command_CreateInstance(asset::obj_phys, float(x), float(y - 11));
        if (p != nullptr) SetBi(p, builtin_var::sprite_index, h.sprite);
        const double rise = Rr(-2, -1.5);
        if (p != nullptr) SetBi(p, builtin_var::vspeed, rise);
        const double drift = Rr(xs * h.drift, 0);
        if (p == nullptr) continue;
        SetBi(p, builtin_var::hspeed, drift);
        SetBi(p, builtin_var::image_xscale, xs);
        SetBi(p, builtin_var::image_blend, blend);
        SetBi(p, builtin_var::depth, h.depth);
    }
    Set(self, var::hat, 0);
    if (RealEq(Alarm(self, 11), -1)) SetAlarm(self, 11, 1);  // the costume again, bare-headed
}

// A severed top or head: it slides on while its own animation plays.
CInstance* BodyPiece(CInstance* self, int32_t sprite_slot)
{
    const double xs = Xs(self);
    CInstance* p = Command_CreateInstance(asset::obj_anim2, float(X(self)), float(Y(self)));
    if (p != nullptr) {
        SetBi(p, builtin_var::sprite_index, Num(self, sprite_slot));
        SetBi(p, builtin_var::image_xscale, xs);
        SetBi(p, builtin_var::image_speed, 0.1);
    }
    const double slide = Rr(0, xs * 0.2);
    if (p != nullptr) SetBi(p, builtin_var::hspeed, slide);
    return p;
}

void TopPiece(CInstance* self)
{
    CInstance* p = BodyPiece(self, var::anim_top);
    if (p == nullptr) return;
    if (RValue* colour = Game_Slot(self, var::colorOut)) Copy(p, var::col, *colour);
    SetBi(p, builtin_var::image_blend, Blend(self));
    Set(p, var::torso, 1);
    Set(p, var::tag, Bi(self, builtin_var::id));  // a later chop finds its top by this
}

// The head keeps its sprite's own colours.
void HeadPiece(CInstance* self)
{
    CInstance* p = BodyPiece(self, var::anim_head);
    if (p == nullptr) return;
    SetBi(p, builtin_var::image_blend, Blend(self));
    Set(p, var::tag, Bi(self, builtin_var::id));
    Set(p, var::head, 1);
}

void SwordPiece(CInstance* self)
{
    const double xs = Xs(self);
    CInstance* p = Command_CreateInstance(asset::obj_phys, float(X(self) + xs * 4), float(Y(self)));
    if (p != nullptr) SetBi(p, builtin_var::sprite_index, asset::spr_sword);
    const double rise = Rr(-2, 0);
    if (p == nullptr) return;
    SetBi(p, builtin_var::vspeed, rise);
    SetBi(p, builtin_var::image_xscale, xs);
    SetBi(p, builtin_var::image_blend, Blend(self));
}

bool First(CInstance* self) { return Eq(self, var::dead, 0); }

// The death type's sprite, blood, pieces and sounds, in the type's own order.
// The blood runs at every onset; what needs `dead` at 0 only at the first.
void DeathType(CInstance* self)
{
    const auto sprite = [self](int32_t slot) { SetBi(self, builtin_var::sprite_index, Num(self, slot)); };
    const double s = Xs(self);
    if (Eq(self, var::death, 1)) {
        sprite(var::anim_die1);
        const double bend = Num(self, var::deathdir);
        BloodLine(self, X(self) + 2 * s, Y(self) + 4, X(self) - 10 * s, Y(self) - 6, 180 + bend, 0.5, 3, 5, 4);
        if (First(self)) KillSound(self, {asset::s_blood2});
    } else if (Eq(self, var::death, 2)) {
        sprite(var::anim_die2);
        Set(self, var::offset, 5);
        BloodLine(self, X(self), Y(self) + 6, X(self), Y(self) - 6, 95 + Num(self, var::deathdir), 1, 4, 3, 5);
        if (First(self) && Eq(self, var::hat, 1)) HatPieces(self);
        if (First(self)) KillSound(self, {asset::s_blood2});
    } else if (Eq(self, var::death, 3)) {
        sprite(var::anim_die3);
        if (First(self)) TopPiece(self);
        Set(self, var::offset, 1);
        if (First(self)) KillSound(self, {asset::s_blood, asset::s_blood2});
        BloodLine(self, X(self) + 2 * s, Y(self) + 4, X(self) - 10 * s, Y(self) - 2, 110, 1, 5, 8, 5);
        BloodArc(self, X(self), Y(self) + 5, s, 20, 270 + 45 * s, 0.2, 0.5, 5);
        Set(self, var::extrahitstop, 8);
    } else if (Eq(self, var::death, 5)) {
        sprite(var::anim_die5);
        if (First(self)) HeadPiece(self);
        BloodLine(self, X(self) + 6 * s, Y(self) - 10, X(self) - 6 * s, Y(self) - 10, 170, -1, 4, 5, 5);
        Set(self, var::offset, 10);
        if (First(self)) KillSound(self, {asset::s_blood, asset::s_blood2});
    } else if (Eq(self, var::death, 6)) {
        sprite(var::anim_die6);
        Set(self, var::offset, 7);
        if (First(self)) KillSound(self, {asset::s_blood, asset::s_blood2});
        BloodLine(self, X(self) + 4 * s, Y(self) - 8, X(self) - 4 * s, Y(self) - 8, 200, -1, 3, 4, 4);
    } else if (Eq(self, var::death, 4)) {
        sprite(var::anim_die4);
        Set(self, var::offset, 2);
        if (First(self)) KillSound(self, {asset::s_blood, asset::s_blood2});
    }
}

}  // namespace

// Runs on every normal step at no health. The onset is the step that finds
// the fighter not yet "dead": the first one, or one after a chop took the
// body out of that state.
void DeathOnset(CInstance* self)
{
    if (IsText(self, var::state, "dead")) return;
    if (RealEq(Bi(self, builtin_var::depth), 0)) SetBi(self, builtin_var::depth, ChooseDeath({-1, 1}));
    SetText(self, var::state, "dead");
    Set(self, var::hitstop, 1);
    if (RealEq(Alarm(self, 10), -1) && !Eq(self, var::death, 4)) SetAlarm(self, 10, 180);
    Set(self, var::xoffs, 0);
    if (First(self)) {
        PlayDeathSound(self, asset::s_sworddrop);
        Game_CallReal(builtin::audio_sound_pitch, self, {double(asset::s_sworddrop), Rr(0.9, 1.1)});
        SetGain(self, asset::s_sworddrop);
    }
    DeathType(self);
    if (First(self)) {
        SetBi(self, builtin_var::image_index, 0);
        if (RealEq(Alarm(self, 1), -1)) SetAlarm(self, 1, 8);
        SwordPiece(self);
    }
    AddByRules(self, var::dead, 1);
}

// The body takes no input, slides to rest, sounds its fall at the animation's
// cues and stops on the last frame for good.
void DeadState(CInstance* self)
{
    StepLine(1819);
    Set(self, var::caninput, 0);
    StepLine(1821);
    if (!Eq(self, var::hspd, 0)) {
        if (Gt(self, var::hspd, 0)) {
            Add(self, var::hspd, -0.04);
            if (Lt(self, var::hspd, 0)) Set(self, var::hspd, 0);
        }
        if (Lt(self, var::hspd, 0)) {
            Add(self, var::hspd, 0.04);
            if (Gt(self, var::hspd, 0)) Set(self, var::hspd, 0);
        }
    }
    StepLine(1836);
    if (!RealEq(Bi(self, builtin_var::image_speed), 0)) {
        // The frame must equal 5: an animation that steps over it stays silent.
        StepLine(1838);
        if (SpriteIs(self, var::anim_die4)) {
            StepLine(1839);
            if (RealEq(Bi(self, builtin_var::image_index), 5)) {
                StepLine(1840);
                if (!IsPlaying(self, asset::s_fall2)) {
                    StepLine(1841);
                    PlayDeathSound(self, asset::s_fall2);
                    StepLine(1842);
                    SetGain(self, asset::s_fall2);
                }
            }
        }
        StepLine(1851);
        const double ahead = Bi(self, builtin_var::image_index) + Bi(self, builtin_var::image_speed) * 2;
        if (RealGt(ahead, Bi(self, builtin_var::image_number) - 3)) {
            StepLine(1852);
            if (!IsPlaying(self, asset::s_fall)) {
                StepLine(1853);
                PlayDeathSound(self, asset::s_fall);
                StepLine(1854);
                SetGain(self, asset::s_fall);
            }
        }
    }
    // Two advances ahead, so the animation never wraps to its first frame.
    StepLine(1860);
    const double ahead = Bi(self, builtin_var::image_index) + Bi(self, builtin_var::image_speed) * 2;
    if (RealGt(ahead, Bi(self, builtin_var::image_number))) {
        StepLine(1861);
        SetBi(self, builtin_var::image_speed, 0);
        StepLine(1862);
        const double frames = Game_CallReal(builtin::sprite_get_number, self, {Bi(self, builtin_var::sprite_index)});
        SetBi(self, builtin_var::image_index, frames - 1);
    }
}

}  // namespace fighter

using namespace fighter;

namespace {

// One firing of the death blood: droplets (and, when due, breath puffs) at
// points of the body that follow the death animation's frame.
struct Bleeding {
    CInstance* self;
    double x, oy, ii, xs;
    bool puffs;  // a cold stage, on every third firing

    // Instance creation evaluates its arguments from the last, so a y jitter
    // is drawn before the x one.
    template <class Px, class Py>
    CInstance* Create(int32_t object, Px px, Py py) const
    {
        const double y = py();
        const double x = px();
        CInstance* made = Command_CreateInstance(object, float(x), float(y));
        Set(self, var::n, made != nullptr ? Bi(made, builtin_var::id) : -1);
        return made;
    }

    template <class Px, class Py, class Vs, class Hs>
    void Droplet(Px px, Py py, Vs vs, Hs hs, bool deep = false, double depth = 0) const
    {
        CInstance* d = Create(asset::obj_blood, px, py);
        const double v = vs();
        if (d != nullptr) SetBi(d, builtin_var::vspeed, v);
        const double h = hs();
        if (d != nullptr) SetBi(d, builtin_var::hspeed, h);
        if (d != nullptr && deep) SetBi(d, builtin_var::depth, depth);
        const double land = Num(self, var::floorheight) + Rr(-Num(self, var::frandom), Num(self, var::frandom));
        if (d != nullptr) Set(d, var::floorheight, land);
    }

    template <class Px, class Py>
    void Puff(Px px, Py py) const
    {
        if (!puffs) return;
        CInstance* p = Create(asset::obj_fade, px, py);
        const double rise = Rr(-0.5, -0.15);
        if (p != nullptr) SetBi(p, builtin_var::vspeed, rise);
        const double scale = Rr(1, 1.5) * ChooseDeath({1, -1});
        if (p != nullptr) {
            SetBi(p, builtin_var::image_xscale, scale);
            SetBi(p, builtin_var::image_yscale, scale);
        }
        const double drift = 0.5 * Num(self, var::hspd) + Rr(-0.1, 0.1) * xs;
        if (p != nullptr) SetBi(p, builtin_var::hspeed, drift);
    }

    // A column: x plus a facing offset and a jitter of +-j.
    auto Jx(double ahead, double j) const
    {
        return [=, this] { return x + ahead * xs + Rr(-j, j); };
    }
    // A row without jitter, and one with a jitter between lo and hi.
    static auto At(double v)
    {
        return [=] { return v; };
    }
    static auto Jy(double v, double lo, double hi)
    {
        return [=] { return v + Rr(lo, hi); };
    }
    static auto R(double a, double b, double times = 1)
    {
        return [=] { return Rr(a, b) * times; };
    }
};

void ThroughCut(const Bleeding& b)  // anim_die3
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    for (int k = 0; k < 5; ++k) {
        if (RealLt(ii, 3)) {
            b.Droplet(b.Jx(0, 2), b.At(oy + ii + 4), b.R(-4, 0), b.R(-2, 2), true, -5);
            b.Puff(b.Jx(0, 2), b.At(oy + ii + 4));
            b.Droplet(b.Jx(0, 4), b.At(oy + ii + 4), b.R(0, 2), b.R(-4, 4), true, -5);
        }
        if (RealLt(ii, 8)) {
            b.Puff(b.Jx(0, 1), b.At(oy + ii + 4));
            b.Droplet(b.Jx(0, 1), b.At(oy + ii + 4), b.R(-3, 0), b.R(-2, 2));
            b.Droplet(b.Jx(0, 4), b.At(oy + ii), b.R(0, 1), b.R(-1, 1));
        } else {
            b.Puff(b.Jx(2, 4), b.At(oy + 1.8 * ii + 2));
            b.Droplet(b.Jx(2, 4), b.At(oy + 1.8 * ii + 5), [ii] { return Rr(-4, 0) / (ii / 2); }, b.R(4 * xs, -xs));
        }
    }
}

void HatCut(const Bleeding& b)  // anim_die2
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    if (RealLt(ii, 4)) {
        b.Puff(b.Jx(0, 1), b.Jy(oy + ii + 1, -4, 0));
        b.Droplet(b.Jx(0, 1), b.Jy(oy + ii + 1, -4, 0), [ii] { return Rr(-5, -3) + ii; }, b.R(-0.5, 0.5, xs * ii));
    }
    if (RealLt(ii, 7)) {
        b.Puff(b.Jx(0, 1), b.Jy(oy + ii, -4, 0));
        b.Droplet(b.Jx(0, 1), b.Jy(oy + ii, -4, 0), b.R(-3, 1), b.R(2 * xs, 0));
        b.Droplet(b.Jx(0, 2), b.Jy(oy + ii, -4, 0), b.R(-2, 0), b.R(-1, 1));
    } else {
        b.Puff(b.Jx(4, 1), b.Jy(oy + 2 * ii, -4, 0));
        for (int k = 0; k < 2; ++k) b.Droplet(b.Jx(6, 1), b.Jy(oy + 2 * ii + 4, -4, 0), b.R(0, 1), b.R(3 * xs, 0));
    }
}

void Beheading(const Bleeding& b)  // anim_die5
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    if (RealLt(ii, 4)) {
        b.Puff(b.Jx(0, 1), b.Jy(oy + ii + 1, -4, 0));
        b.Droplet(b.Jx(0, 1), b.Jy(oy + ii + 1, -4, 0), [ii] { return Rr(-5, -3) + ii; }, b.R(-0.5, 0.5, xs * ii));
    }
    for (int k = 0; k < 3; ++k) {
        if (RealLt(ii, 8)) {
            b.Puff(b.Jx(0, 1), b.Jy(oy + ii, -4, 0));
            b.Droplet(b.Jx(0, 1), b.Jy(oy + ii, -4, 0), b.R(-3, 0), b.R(-1, 1));
            b.Droplet(b.Jx(0, 2), b.Jy(oy + ii, -2, 0), b.R(0, 0.5), b.R(-2, 2));
        } else {
            b.Puff(b.Jx(2, 2), b.Jy(oy + 2 * ii + 2, -4, 0));
            b.Droplet(b.Jx(2, 2), b.Jy(oy + 2 * ii + 5, -4, 0), b.R(-1, 1), b.R(3 * xs, xs - 1), true, -2);
        }
    }
}

void ChestCut(const Bleeding& b)  // anim_die6
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    if (RealLt(ii, 3)) {
        b.Puff(b.Jx(0, 2), b.Jy(oy + ii + 1, -4, 0));
        b.Droplet(b.Jx(0, 2), b.Jy(oy + ii + 1, -4, 0), b.R(-1, 3), b.R(-0.5, 0.5, 1.5 * xs * ii));
    }
    for (int k = 0; k < 3; ++k) {
        if (RealLt(ii, 8)) {
            b.Puff(b.Jx(0, 2), b.Jy(oy + ii + 1, -4, 0));
            b.Droplet(b.Jx(0, 2), b.Jy(oy + ii + 1, -4, 0), b.R(-1, 2), b.R(3 * xs, -xs));
            b.Droplet(b.Jx(0, 1), b.Jy(oy + ii + 1, -2, 0), b.R(0, 2), b.R(-1, 1));
        } else {
            b.Puff(b.Jx(2, 2), b.Jy(oy + 2 * ii + 4, -4, 0));
            b.Droplet(b.Jx(2, 2), b.Jy(oy + 2 * ii + 4, -4, 0), b.R(-1, 2), b.R(-3, 3));
        }
    }
}

void Slash(const Bleeding& b)  // anim_die1
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    for (int k = 0; k < 2; ++k) {
        if (RealLt(ii, 6)) {
            b.Puff(b.Jx(0, 3), b.At(oy + 2 * ii));
            b.Droplet(b.Jx(0, 3), b.At(oy + 2 * ii), b.R(-1, 1), b.R(3 * xs, -xs));
        } else if (RealLt(ii, 12)) {
            b.Puff(b.Jx(0, 4), b.At(oy + 14));
            b.Droplet(b.Jx(0, 4), b.At(oy + 14), b.R(0, 0.5), b.R(-0.5, 0.5));
        } else {
            b.Puff(b.Jx(0, 3), b.At(oy + 2 * ii + 2));
            b.Droplet(b.Jx(0, 3), b.At(oy + 2 * ii + 2), b.R(0, 1), b.R(-1, 1));
        }
    }
}

void Stab(const Bleeding& b)  // anim_die4
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    for (int k = 0; k < 3; ++k) {
        if (RealLt(ii, 7)) {
            b.Puff(b.Jx(5, 2), b.At(oy + ii));
            b.Droplet(b.Jx(5, 2), b.At(oy + ii), b.R(0, 3), b.R(6 * xs, 0));
        } else {
            b.Puff(b.Jx(6, 2), b.At(oy + 2 * ii));
            b.Droplet(b.Jx(6, 2), b.At(oy + 2 * ii), b.R(-1, 3), b.R(-2, 2));
        }
    }
}

void AnyBody(const Bleeding& b)  // any other sprite
{
    for (int k = 0; k < 2; ++k) {
        b.Puff(b.Jx(0, 2), b.At(b.oy + 2 * b.ii));
        b.Droplet(b.Jx(0, 2), b.At(b.oy + 2 * b.ii), b.R(-4, 0), b.R(-5, 5));
    }
}

}  // namespace

// The death blood, shed while the death animation plays; the freeze of the
// onset makes it fire every step until the animation moves again.
RValue* Fighter_Alarm1(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::alarm0 + 1]);
    const Bleeding b{self,
                     Bi(self, builtin_var::x),
                     Bi(self, builtin_var::y) - Num(self, var::offset),
                     Bi(self, builtin_var::image_index),
                     Bi(self, builtin_var::image_xscale),
                     Eq(self, var::cold, 1) && Eq(self, var::coldtimer, 0)};
    const bool still = Eq(self, var::hitstop, 0);
    if (SpriteIs(self, var::anim_die3)) {
        if (still) ThroughCut(b);
    } else if (SpriteIs(self, var::anim_die2)) {
        if (still) HatCut(b);
    } else if (SpriteIs(self, var::anim_die5)) {
        Beheading(b);
    } else if (SpriteIs(self, var::anim_die6)) {
        ChestCut(b);
    } else if (SpriteIs(self, var::anim_die1)) {
        Slash(b);
    } else if (SpriteIs(self, var::anim_die4)) {
        Stab(b);
    } else {
        AnyBody(b);
    }
    if (RealGt(Bi(self, builtin_var::image_speed), 0)) {
        SetAlarm(self, 1, 5);
        if (Gt(self, var::dismember, 0)) SetAlarm(self, 1, 5 - Num(self, var::dismember));
    } else if (Eq(self, var::hitstop, 1)) {
        SetAlarm(self, 1, 1);
    }
    AddByRules(self, var::coldtimer, 1);
    if (Gt(self, var::coldtimer, 2)) Set(self, var::coldtimer, 0);
    return result;
}
