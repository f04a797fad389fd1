// The blood sprays: droplets laid along a line, fanned over an arc (two
// spacings), or thrown as a loose burst. The line and arc scripts use the
// caller's `i` and `n` as their counter and last droplet, and land the
// droplets on the caller's floor line spread by its `frandom`.
#include "game/effects/blood.h"

#include <cmath>

#include "game/duel_assets.h"
#include "game/effects/calls.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"

using namespace fx;

namespace {

// A script argument as a number: absent ones are 0, words NaN.
double Arg(int argc, RValue** args, int k)
{
    if (k >= argc || args == nullptr || args[k] == nullptr) return 0.0;
    const RValue& v = *args[k];
    switch (v.Kind()) {
    case VALUE_REAL: return v.val;
    case VALUE_INT32:
    case VALUE_BOOL: return v.v32;
    case VALUE_INT64: return double(v.v64);
    default: return std::nan("");
    }
}

// `repeat` counts whole times; nothing for 0, less or not a number.
int64_t Times(double count) { return std::isfinite(count) && count >= 1 ? int64_t(count) : 0; }

// The droplet's landing line: the caller's floor spread by its `frandom`.
void LandOnCallersFloor(CInstance* self, CInstance* droplet)
{
    // With the floor at 200 and `frandom` at 4, the droplet lands somewhere from 196 to 204.
    const double frandom = Num(self, var::frandom);
    SetNum(droplet, var::floorheight, Num(self, var::floorheight) + RandomRange(-frandom, frandom));
}

// What sets the two arc scripts apart; Arc does everything else the same way for both.
struct ArcShape {
    double step;     // degrees between droplets
    double spread;   // random degrees added away from the progression
    double divisor;  // of the start radius
};

// Lays `count` droplets in a fan, turning by `step` and moving the start point outward with each
// one. A facing of 1 fans toward smaller angles, any other value toward larger ones with the
// radius negated.
void Arc(CInstance* self, int argc, RValue** args, const ArcShape& shape)
{
    const double x = Arg(argc, args, 0), y = Arg(argc, args, 1), facing = Arg(argc, args, 2);
    const double count = Arg(argc, args, 3), dir = Arg(argc, args, 4), spd = Arg(argc, args, 5);
    const double spdrange = Arg(argc, args, 6), spacing = Arg(argc, args, 7);
    // The counter is the caller's own variable and is read again on every turn, so it keeps its
    // final value after the script.
    for (SetNum(self, var::i, 0); Lt(Num(self, var::i), count); AddNum(self, var::i, 1)) {
        const double i = Num(self, var::i);
        double d, r;
        // With step 5, divisor 8, dir 90 and spacing 16, droplet 3 gets about 75 degrees and r = 6
        // here, or about 105 degrees and r = -6 in the other branch.
        if (Eq(facing, 1)) {
            d = dir - shape.step * i + RandomRange(0, -shape.spread);
            r = i * spacing / shape.divisor;
        } else {
            d = dir + shape.step * i + RandomRange(0, shape.spread);
            r = -(i * spacing) / shape.divisor;
        }
        // The distance is 1 + r, so r = -6 gives -5, which puts the droplet on the opposite side
        // of the point from its direction.
        CInstance* n = Create(asset::obj_blood, x + LengthDirX(1 + r, d), y + LengthDirY(1 + r, d));
        SetNum(self, var::n, n != nullptr ? n->id : kNoone);
        // `continue` still advances `i`, so a failed creation leaves a gap in the fan rather than
        // repeating the angle.
        if (n == nullptr) continue;
        // Later droplets fly faster: the twentieth step adds 1 to the speed.
        n->SetSpeed(float(spd + i / 20 + RandomRange(0, spdrange)));
        n->SetDirection(float(d));
        SetDepth(n, -5);
        LandOnCallersFloor(self, n);
    }
}

}  // namespace

// Lays a droplet at every whole pixel along a line and repeats that for each pass. The second
// point sets only the length; the line itself runs from the first point along `dir`, so the caller
// must pass a matching angle.
RValue* Blood_Line(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::scr_bloodline]);
    Game_ScriptResultStart(result);
    const double x1 = Arg(argc, args, 0), y1 = Arg(argc, args, 1), x2 = Arg(argc, args, 2), y2 = Arg(argc, args, 3);
    const double dir = Arg(argc, args, 4), spd = Arg(argc, args, 5), passes = Arg(argc, args, 6);
    const double jitter = Arg(argc, args, 7), spdrange = Arg(argc, args, 8);
    double length = PointDistance(x1, y1, x2, y2);
    // Two equal points still give a short line, with droplets at 0 and 1.
    if (Le(length, 0)) length = 1;
    // `passes` counts the repeats after the first, so 0 still lays one line. With a length of 10
    // and 1 repeat, 2 passes of 11 droplets make 22.
    for (int64_t pass = Times(passes + 1); pass > 0; --pass) {
        for (SetNum(self, var::i, 0); Le(Num(self, var::i), length); AddNum(self, var::i, 1)) {
            const double i = Num(self, var::i);
            const double px = x1 + LengthDirX(i, dir), py = y1 + LengthDirY(i, dir);
            // The coordinates go in as callables, so their random offsets are rolled when
            // CreateDrawn asks for them, not before the call.
            CInstance* n = CreateDrawn(
                asset::obj_blood, [&] { return px + RandomRange(-jitter, jitter); },
                [&] { return py + RandomRange(-jitter, jitter); });
            SetNum(self, var::n, n != nullptr ? n->id : kNoone);
            if (n == nullptr) continue;
            n->SetSpeed(float(spd + RandomRange(0, spdrange)));
            // The same `jitter` that shifts the start point in pixels turns the flight in degrees.
            n->SetDirection(float(dir + RandomRange(-jitter, jitter)));
            SetDepth(n, -5);
            LandOnCallersFloor(self, n);
            // Start points are never mirrored, only the flight.
            if (Eq(self->image_xscale, -1)) n->SetHSpeed(float(double(n->hspeed) * self->image_xscale));
        }
    }
    return result;
}

// Droplets sit 5 degrees apart, so 10 of them span 45 degrees before the random spread of up to 1.
RValue* Blood_Arc(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::scr_bloodarc]);
    Game_ScriptResultStart(result);
    Arc(self, argc, args, {5, 1, 8});
    return result;
}

// Droplets sit 4 degrees apart with up to 3 random ones added, so neighbours can come much closer
// together or farther apart.
RValue* Blood_ArcWide(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::script36]);
    Game_ScriptResultStart(result);
    Arc(self, argc, args, {4, 3, 10});
    return result;
}

// Throws droplets from a box around a point. Unlike the line and arc scripts it uses nothing of
// the caller: the floor comes as an argument and the counter is local.
RValue* Blood_Burst(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::scr_blood]);
    Game_ScriptResultStart(result);
    const double x = Arg(argc, args, 0), y = Arg(argc, args, 1), xspread = Arg(argc, args, 2);
    // The speed arguments alternate: vertical minimum, horizontal minimum, vertical maximum,
    // horizontal maximum.
    const double yspread = Arg(argc, args, 3), floor = Arg(argc, args, 4), vmin = Arg(argc, args, 5);
    const double hmin = Arg(argc, args, 6), vmax = Arg(argc, args, 7), hmax = Arg(argc, args, 8);
    const double count = Arg(argc, args, 9), floorspread = Arg(argc, args, 10);
    for (int64_t k = Times(count); k > 0; --k) {
        CInstance* droplet = CreateDrawn(
            asset::obj_blood, [&] { return x + RandomRange(-xspread, xspread); },
            [&] { return y + RandomRange(-yspread, yspread); });
        if (droplet == nullptr) continue;
        droplet->SetVSpeed(float(RandomRange(vmin, vmax)));
        droplet->SetHSpeed(float(RandomRange(hmin, hmax)));
        SetDepth(droplet, -5);
        SetNum(droplet, var::floorheight, floor + RandomRange(-floorspread, floorspread));
        // One draw serves both axes, so the droplet grows up to double size without being
        // distorted.
        const double s = RandomRange(1, 2);
        droplet->SetImageXScale(float(s));
        droplet->SetImageYScale(float(s));
    }
    return result;
}
