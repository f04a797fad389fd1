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
        Set(p, var::blood, 1);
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
// Each statement has its own line, counted on from the onset's.
void DeathType(CInstance* self)
{
    const auto sprite = [self](int32_t slot) { SetBi(self, builtin_var::sprite_index, Num(self, slot)); };
    const auto first = [self](int32_t line) {
        StepLine(line);
        return First(self);
    };
    const double s = Xs(self);
    StepLine(1031);
    if (Eq(self, var::death, 1)) {
        StepLine(1032);
        sprite(var::anim_die1);
        StepLine(1033);
        const double bend = Num(self, var::deathdir);
        BloodLine(self, X(self) + 2 * s, Y(self) + 4, X(self) - 10 * s, Y(self) - 6, 180 + bend, 0.5, 3, 5, 4);
        if (first(1034)) {
            StepLine(1035);
            KillSound(self, {asset::s_blood2});
        }
        return;
    }
    StepLine(1037);
    if (Eq(self, var::death, 2)) {
        StepLine(1038);
        sprite(var::anim_die2);
        StepLine(1039);
        Set(self, var::offset, 5);
        StepLine(1040);
        BloodLine(self, X(self), Y(self) + 6, X(self), Y(self) - 6, 95 + Num(self, var::deathdir), 1, 4, 3, 5);
        if (first(1041) && Eq(self, var::hat, 1)) {
            StepLine(1042);
            HatPieces(self);
        }
        if (first(1043)) {
            StepLine(1044);
            KillSound(self, {asset::s_blood2});
        }
        return;
    }
    StepLine(1046);
    if (Eq(self, var::death, 3)) {
        StepLine(1047);
        sprite(var::anim_die3);
        if (first(1048)) {
            StepLine(1049);
            TopPiece(self);
        }
        StepLine(1050);
        Set(self, var::offset, 1);
        if (first(1051)) {
            StepLine(1052);
            KillSound(self, {asset::s_blood, asset::s_blood2});
        }
        StepLine(1053);
        BloodLine(self, X(self) + 2 * s, Y(self) + 4, X(self) - 10 * s, Y(self) - 2, 110, 1, 5, 8, 5);
        StepLine(1054);
        BloodArc(self, X(self), Y(self) + 5, s, 20, 270 + 45 * s, 0.2, 0.5, 5);
        StepLine(1055);
        Set(self, var::extrahitstop, 8);
        return;
    }
    StepLine(1057);
    if (Eq(self, var::death, 5)) {
        StepLine(1058);
        sprite(var::anim_die5);
        if (first(1059)) {
            StepLine(1060);
            HeadPiece(self);
        }
        StepLine(1061);
        BloodLine(self, X(self) + 6 * s, Y(self) - 10, X(self) - 6 * s, Y(self) - 10, 170, -1, 4, 5, 5);
        StepLine(1062);
        Set(self, var::offset, 10);
        if (first(1063)) {
            StepLine(1064);
            KillSound(self, {asset::s_blood, asset::s_blood2});
        }
        return;
    }
    StepLine(1066);
    if (Eq(self, var::death, 6)) {
        StepLine(1067);
        sprite(var::anim_die6);
        StepLine(1068);
        Set(self, var::offset, 7);
        if (first(1069)) {
            StepLine(1070);
            KillSound(self, {asset::s_blood, asset::s_blood2});
        }
        StepLine(1071);
        BloodLine(self, X(self) + 4 * s, Y(self) - 8, X(self) - 4 * s, Y(self) - 8, 200, -1, 3, 4, 4);
        return;
    }
    StepLine(1159);
    if (Eq(self, var::death, 4)) {
        StepLine(1160);
        sprite(var::anim_die4);
        StepLine(1161);
        Set(self, var::offset, 2);
        if (first(1162)) {
            StepLine(1163);
            KillSound(self, {asset::s_blood, asset::s_blood2});
        }
    }
}

}  // namespace

// Runs on every normal step at no health. The onset is the step that finds
// the fighter not yet "dead": the first one, or one after a chop took the
// body out of that state.
void DeathOnset(CInstance* self)
{
    StepLine(1012);
    Set(self, var::caninput, 0);
    StepLine(1013);
    if (IsText(self, var::state, "dead")) return;
    StepLine(1014);
    if (RealEq(Bi(self, builtin_var::depth), 0)) {
        StepLine(1015);
        SetBi(self, builtin_var::depth, ChooseDeath({-1, 1}));
    }
    StepLine(1020);
    SetText(self, var::state, "dead");
    StepLine(1021);
    Set(self, var::hitstop, 1);
    StepLine(1022);
    if (RealEq(Alarm(self, 10), -1) && !Eq(self, var::death, 4)) {
        StepLine(1023);
        SetAlarm(self, 10, 180);
    }
    StepLine(1025);
    Set(self, var::xoffs, 0);
    StepLine(1026);
    if (First(self)) {
        StepLine(1027);
        PlayDeathSound(self, asset::s_sworddrop);
        StepLine(1028);
        Game_CallReal(builtin::audio_sound_pitch, self, {double(asset::s_sworddrop), Rr(0.9, 1.1)});
        StepLine(1029);
        SetGain(self, asset::s_sworddrop);
    }
    DeathType(self);
    StepLine(1166);
    if (First(self)) {
        StepLine(1167);
        SetBi(self, builtin_var::image_index, 0);
        StepLine(1168);
        if (RealEq(Alarm(self, 1), -1)) {
            StepLine(1169);
            SetAlarm(self, 1, 8);
        }
        StepLine(1170);
        SwordPiece(self);
    }
    StepLine(1190);
    Add(self, var::dead, 1);
}

// The body takes no input, slides to rest, sounds its fall at the animation's
// cues and stops on the last frame for good.
void DeadState(CInstance* self)
{
    StepLine(1819);
    Set(self, var::caninput, 0);
    Friction(self, 0.04, 1821);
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
// points of the body that follow the death animation's frame. Each droplet
// and puff is one statement of the event with a line of its own.
struct Bleeding {
    FrameGuard* frame;
    CInstance* self;
    double x, oy, ii, xs;
    bool puffs;  // a cold stage, on every third firing

    void Line(int32_t line) const { frame->Line(line); }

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
    void Droplet(int32_t line, Px px, Py py, Vs vs, Hs hs, bool deep = false, double depth = 0) const
    {
        Line(line);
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
    void Puff(int32_t line, Px px, Py py) const
    {
        Line(line);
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

    // A frame test on its line.
    bool Below(int32_t line, double frame_bound) const
    {
        Line(line);
        return RealLt(ii, frame_bound);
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
        b.Line(3);
        if (b.Below(4, 3)) {
            b.Droplet(5, b.Jx(0, 2), b.At(oy + ii + 4), b.R(-4, 0), b.R(-2, 2), true, -5);
            b.Puff(6, b.Jx(0, 2), b.At(oy + ii + 4));
            b.Droplet(7, b.Jx(0, 4), b.At(oy + ii + 4), b.R(0, 2), b.R(-4, 4), true, -5);
        }
        if (b.Below(8, 8)) {
            b.Puff(9, b.Jx(0, 1), b.At(oy + ii + 4));
            b.Droplet(10, b.Jx(0, 1), b.At(oy + ii + 4), b.R(-3, 0), b.R(-2, 2));
            b.Droplet(11, b.Jx(0, 4), b.At(oy + ii), b.R(0, 1), b.R(-1, 1));
        } else {
            b.Puff(13, b.Jx(2, 4), b.At(oy + 1.8 * ii + 2));
            b.Droplet(14, b.Jx(2, 4), b.At(oy + 1.8 * ii + 5), [ii] { return Rr(-4, 0) / (ii / 2); },
                      b.R(4 * xs, -xs));
        }
    }
}

void HatCut(const Bleeding& b)  // anim_die2
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    if (b.Below(18, 4)) {
        b.Puff(19, b.Jx(0, 1), b.Jy(oy + ii + 1, -4, 0));
        b.Droplet(20, b.Jx(0, 1), b.Jy(oy + ii + 1, -4, 0), [ii] { return Rr(-5, -3) + ii; },
                  b.R(-0.5, 0.5, xs * ii));
    }
    if (b.Below(21, 7)) {
        b.Puff(22, b.Jx(0, 1), b.Jy(oy + ii, -4, 0));
        b.Droplet(23, b.Jx(0, 1), b.Jy(oy + ii, -4, 0), b.R(-3, 1), b.R(2 * xs, 0));
        b.Droplet(24, b.Jx(0, 2), b.Jy(oy + ii, -4, 0), b.R(-2, 0), b.R(-1, 1));
    } else {
        b.Puff(26, b.Jx(4, 1), b.Jy(oy + 2 * ii, -4, 0));
        for (int k = 0; k < 2; ++k) {
            b.Line(27);
            b.Droplet(28, b.Jx(6, 1), b.Jy(oy + 2 * ii + 4, -4, 0), b.R(0, 1), b.R(3 * xs, 0));
        }
    }
}

void Beheading(const Bleeding& b)  // anim_die5
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    if (b.Below(31, 4)) {
        b.Puff(32, b.Jx(0, 1), b.Jy(oy + ii + 1, -4, 0));
        b.Droplet(33, b.Jx(0, 1), b.Jy(oy + ii + 1, -4, 0), [ii] { return Rr(-5, -3) + ii; },
                  b.R(-0.5, 0.5, xs * ii));
    }
    for (int k = 0; k < 3; ++k) {
        b.Line(34);
        if (b.Below(35, 8)) {
            b.Puff(36, b.Jx(0, 1), b.Jy(oy + ii, -4, 0));
            b.Droplet(37, b.Jx(0, 1), b.Jy(oy + ii, -4, 0), b.R(-3, 0), b.R(-1, 1));
            b.Droplet(38, b.Jx(0, 2), b.Jy(oy + ii, -2, 0), b.R(0, 0.5), b.R(-2, 2));
        } else {
            b.Puff(40, b.Jx(2, 2), b.Jy(oy + 2 * ii + 2, -4, 0));
            b.Droplet(41, b.Jx(2, 2), b.Jy(oy + 2 * ii + 5, -4, 0), b.R(-1, 1), b.R(3 * xs, xs - 1), true, -2);
        }
    }
}

void ChestCut(const Bleeding& b)  // anim_die6
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    if (b.Below(44, 3)) {
        b.Puff(45, b.Jx(0, 2), b.Jy(oy + ii + 1, -4, 0));
        b.Droplet(46, b.Jx(0, 2), b.Jy(oy + ii + 1, -4, 0), b.R(-1, 3), b.R(-0.5, 0.5, 1.5 * xs * ii));
    }
    for (int k = 0; k < 3; ++k) {
        b.Line(47);
        if (b.Below(48, 8)) {
            b.Puff(49, b.Jx(0, 2), b.Jy(oy + ii + 1, -4, 0));
            b.Droplet(50, b.Jx(0, 2), b.Jy(oy + ii + 1, -4, 0), b.R(-1, 2), b.R(3 * xs, -xs));
            b.Droplet(51, b.Jx(0, 1), b.Jy(oy + ii + 1, -2, 0), b.R(0, 2), b.R(-1, 1));
        } else {
            b.Puff(53, b.Jx(2, 2), b.Jy(oy + 2 * ii + 4, -4, 0));
            b.Droplet(54, b.Jx(2, 2), b.Jy(oy + 2 * ii + 4, -4, 0), b.R(-1, 2), b.R(-3, 3));
        }
    }
}

void Slash(const Bleeding& b)  // anim_die1
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    for (int k = 0; k < 2; ++k) {
        b.Line(57);
        if (b.Below(58, 6)) {
            b.Puff(59, b.Jx(0, 3), b.At(oy + 2 * ii));
            b.Droplet(60, b.Jx(0, 3), b.At(oy + 2 * ii), b.R(-1, 1), b.R(3 * xs, -xs));
        } else if (b.Below(61, 12)) {
            b.Puff(62, b.Jx(0, 4), b.At(oy + 14));
            b.Droplet(63, b.Jx(0, 4), b.At(oy + 14), b.R(0, 0.5), b.R(-0.5, 0.5));
        } else {
            b.Puff(65, b.Jx(0, 3), b.At(oy + 2 * ii + 2));
            b.Droplet(66, b.Jx(0, 3), b.At(oy + 2 * ii + 2), b.R(0, 1), b.R(-1, 1));
        }
    }
}

void Stab(const Bleeding& b)  // anim_die4
{
    const double ii = b.ii, xs = b.xs, oy = b.oy;
    for (int k = 0; k < 3; ++k) {
        b.Line(69);
        if (b.Below(70, 7)) {
            b.Puff(71, b.Jx(5, 2), b.At(oy + ii));
            b.Droplet(72, b.Jx(5, 2), b.At(oy + ii), b.R(0, 3), b.R(6 * xs, 0));
        } else {
            b.Puff(74, b.Jx(6, 2), b.At(oy + 2 * ii));
            b.Droplet(75, b.Jx(6, 2), b.At(oy + 2 * ii), b.R(-1, 3), b.R(-2, 2));
        }
    }
}

void AnyBody(const Bleeding& b)  // any other sprite
{
    for (int k = 0; k < 2; ++k) {
        b.Line(78);
        b.Puff(79, b.Jx(0, 2), b.At(b.oy + 2 * b.ii));
        b.Droplet(80, b.Jx(0, 2), b.At(b.oy + 2 * b.ii), b.R(-4, 0), b.R(-5, 5));
    }
}

}  // namespace

// The death blood, shed while the death animation plays; the freeze of the
// onset makes it fire every step until the animation moves again. The
// event's statements are numbered in their order: the emitters, the
// re-arming, the breath counter.
RValue* Fighter_Alarm1(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::alarm0 + 1]);
    const Bleeding b{&frame,
                     self,
                     Bi(self, builtin_var::x),
                     Bi(self, builtin_var::y) - Num(self, var::offset),
                     Bi(self, builtin_var::image_index),
                     Bi(self, builtin_var::image_xscale),
                     Eq(self, var::cold, 1) && Eq(self, var::coldtimer, 0)};
    const auto sprite_is = [&](int32_t line, int32_t slot) {
        frame.Line(line);
        return SpriteIs(self, slot);
    };
    const auto still = [&](int32_t line) {
        frame.Line(line);
        return Eq(self, var::hitstop, 0);
    };
    if (sprite_is(1, var::anim_die3)) {
        if (still(2)) ThroughCut(b);
    } else if (sprite_is(16, var::anim_die2)) {
        if (still(17)) HatCut(b);
    } else if (sprite_is(30, var::anim_die5)) {
        Beheading(b);
    } else if (sprite_is(43, var::anim_die6)) {
        ChestCut(b);
    } else if (sprite_is(56, var::anim_die1)) {
        Slash(b);
    } else if (sprite_is(68, var::anim_die4)) {
        Stab(b);
    } else {
        AnyBody(b);
    }
    frame.Line(82);
    if (RealGt(Bi(self, builtin_var::image_speed), 0)) {
        frame.Line(83);
        SetAlarm(self, 1, 5);
        frame.Line(84);
        if (Gt(self, var::dismember, 0)) {
            frame.Line(85);
            SetAlarm(self, 1, 5 - Num(self, var::dismember));
        }
    } else {
        frame.Line(86);
        if (Eq(self, var::hitstop, 1)) {
            frame.Line(87);
            SetAlarm(self, 1, 1);
        }
    }
    frame.Line(89);
    Add(self, var::coldtimer, 1);
    frame.Line(90);
    if (Gt(self, var::coldtimer, 2)) {
        frame.Line(91);
        Set(self, var::coldtimer, 0);
    }
    return result;
}
