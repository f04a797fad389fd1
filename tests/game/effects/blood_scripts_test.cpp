// The blood sprays: how many droplets each script lays, where they start, how
// they fly and land, and what the caller's `i` and `n` hold afterwards.
#include <algorithm>
#include <vector>

#include "../stroke/stroke_world.h"
#include "core/builtins/math_builtins.h"
#include "game/script_ids.h"

namespace {

using namespace stroke_world;
using BloodScripts = World;

// Runs the blood scripts in a stepped world and checks the droplets they leave behind. Drops
// copies each obj_blood instance into a plain record, ordered by id, and Caller makes the fighter
// whose xs, floorheight and frandom the scripts read. The script tests call and inspect within one
// frame's callback, so the records show launch values before any step has moved a droplet. The
// stroke tests run over several frames instead, because there the stroke's own step sheds the
// blood. Random values are either held to their range or replayed by seeding again.
struct Drop {
    int32_t id;
    float x, y, speed, direction, hspeed, vspeed, xscale, yscale, depth;
    double floor;
};

// Every droplet in creation order.
std::vector<Drop> Drops()
{
    std::vector<Drop> drops;
    fx::With(asset::obj_blood, [&](CInstance* d) {
        drops.push_back({d->id, d->x, d->y, d->speed, d->direction, d->hspeed, d->vspeed, d->image_xscale,
                         d->image_yscale, d->depth, N(d, var::floorheight)});
    });
    // Ids grow with each creation, so sorting by them gives creation order without relying on the
    // order in which With visits.
    std::sort(drops.begin(), drops.end(), [](const Drop& a, const Drop& b) { return a.id < b.id; });
    return drops;
}

// Lets a second script call in the same frame be counted by itself; the size comparison in the
// mirror test relies on Drops passing over destroyed instances.
void ClearDrops()
{
    fx::With(asset::obj_blood, [](CInstance* d) { fx::Destroy(d); });
}

// With the default frandom of 0 the droplets' floor is exactly the caller's floorheight; a frandom
// of 6 lets it vary by up to 6 either way.
CInstance* Caller(double xs, double floor = 150, double frandom = 0)
{
    CInstance* c = MakeFighter(100, 120, xs, 0);
    Set(c, var::floorheight, floor);
    Set(c, var::frandom, frandom);
    return c;
}

// The count is (whole length + 1) positions times (passes + 1): length 26 with 2 passes gives 27 *
// 3 = 81.
TEST_F(BloodScripts, ALineIsLaidOncePerPassPlusOneAtEveryWholePixelOfItsLength)
{
    struct Case {
        double x2, y2, passes;
        size_t drops;
        // What the caller's i holds afterwards: the positions of one pass, so 17 for length 16,
        // however many passes were laid.
        double last_i;
    };
    // The third case shows that a pass count of 0 still lays the line once.
    const Case cases[] = {
        {116, 50, 1, 34, 17},  // length 16: 17 positions, twice
        {100, 50, 1, 4, 2},    // no length counts as 1: 2 positions a pass
        {100, 50, 0, 2, 2},
        {126, 50, 2, 81, 27},  // length 26, three passes
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            CInstance* caller = Caller(1);
            // The last two arguments, the spreads, are 0 and so is the caller's frandom, which is
            // why speed and floor can be compared with exact values below.
            fx::Script(script_id::scr_bloodline, caller, caller, {100, 50, c.x2, c.y2, 0, 2, c.passes, 0, 0});
            const std::vector<Drop> drops = Drops();
            ASSERT_EQ(drops.size(), c.drops) << c.x2;
            EXPECT_EQ(N(caller, var::i), c.last_i);
            EXPECT_EQ(N(caller, var::n), drops.back().id) << "n holds the last droplet";
            for (const Drop& d : drops) {
                EXPECT_FLOAT_EQ(d.speed, 2.0f);
                EXPECT_EQ(d.depth, -5);
                EXPECT_EQ(d.floor, 150);
            }
        });
    }
}

// The two callers differ only in xs, and the same seed before each call gives both the same draws,
// so any difference between the droplets comes from the facing.
TEST_F(BloodScripts, ALeftFacingCallerMirrorsTheFlightButNotTheStartPoints)
{
    Run(1, [&](int) {
        CInstance* right = Caller(1, 150, 6);
        CInstance* left = Caller(-1, 150, 6);
        Random_Seed(77);
        fx::Script(script_id::scr_bloodline, right, right, {100, 50, 110, 40, 30, 2, 1, 3, 4.4});
        const std::vector<Drop> r = Drops();
        // The first set must go before the second call, or Drops would return both sets together.
        ClearDrops();
        Random_Seed(77);
        fx::Script(script_id::scr_bloodline, left, left, {100, 50, 110, 40, 30, 2, 1, 3, 4.4});
        const std::vector<Drop> l = Drops();
        ASSERT_EQ(r.size(), l.size());
        ASSERT_EQ(r.size(), 30u);  // length 14.14: 15 positions a pass
        for (size_t k = 0; k < r.size(); ++k) {
            EXPECT_EQ(l[k].x, r[k].x);
            EXPECT_EQ(l[k].y, r[k].y);
            // Only the horizontal part changes sign, as when a direction of 30 becomes 150.
            EXPECT_FLOAT_EQ(l[k].hspeed, -r[k].hspeed);
            EXPECT_FLOAT_EQ(l[k].vspeed, r[k].vspeed);
            EXPECT_NEAR(r[k].floor, 150, 6);
            // Direction 30 varies by 3 either way, and speed runs from 2 up to 2 + 4.4.
            EXPECT_GE(r[k].direction, 27.0f);
            EXPECT_LE(r[k].direction, 33.0f);
            EXPECT_GE(r[k].speed, 2.0f);
            EXPECT_LE(r[k].speed, 6.4f);
        }
    });
}

// Droplet k starts from 315 + step * k and adds a random part of the spread. For scr_bloodarc
// facing 1, droplet 10 lies between 264 and 265 degrees. The facing comes from the script's third
// argument; the caller's xs stays 1 throughout.
TEST_F(BloodScripts, ArcsFanTheirDropletsByTheirStepAndSpeedThemUpOneTwentiethEach)
{
    struct Case {
        int32_t script;
        double facing, step, spread;
    };
    const Case cases[] = {
        {script_id::scr_bloodarc, 1, -5, -1},
        {script_id::scr_bloodarc, -1, 5, 1},
        {script_id::script36, 1, -4, -3},
        {script_id::script36, -1, 4, 3},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            CInstance* caller = Caller(1);
            fx::Script(c.script, caller, caller, {100, 80, c.facing, 20, 315, 0.2, 0.5, 5});
            const std::vector<Drop> drops = Drops();
            ASSERT_EQ(drops.size(), 20u);
            EXPECT_EQ(N(caller, var::i), 20);
            EXPECT_EQ(N(caller, var::n), drops.back().id);
            for (size_t k = 0; k < drops.size(); ++k) {
                const double base = 315 + c.step * double(k);
                // Step and spread are negative when the facing is 1, so the two ends have to be
                // put in order first.
                const double lo = std::min(base, base + c.spread), hi = std::max(base, base + c.spread);
                // Directions are kept in [0, 360).
                double dir = drops[k].direction;
                // Facing -1 runs past 360: droplet 10 of scr_bloodarc is expected at 365 to 366
                // but stored as 5 to 6, so a full turn is added before comparing. The opposite
                // correction is not reached by these cases, whose lowest bound is 219.
                if (dir < lo - 180) dir += 360;
                if (dir > hi + 180) dir -= 360;
                EXPECT_GE(dir, lo - 1e-3) << k;
                EXPECT_LE(dir, hi + 1e-3) << k;
                // What remains after the base speed 0.2 and k/20 is the random part, 0 to 0.5;
                // droplet 19 therefore flies at 1.15 to 1.65.
                const double extra = drops[k].speed - 0.2 - double(k) / 20;
                EXPECT_GE(extra, -1e-5) << k;
                EXPECT_LE(extra, 0.5 + 1e-5) << k;
                EXPECT_EQ(drops[k].floor, 150);
            }
        });
    }
}

// The floor comes from the script's own arguments here, 704 give or take 20, and not from the
// caller's 150.
TEST_F(BloodScripts, ABurstThrowsEquallyScaledDropletsAndNothingForNoCount)
{
    Run(1, [&](int) {
        CInstance* caller = Caller(1);
        fx::Script(script_id::scr_blood, caller, caller, {144, 108, 16, 8, 704, -5, -10, 20, 10, 0, 20});
        EXPECT_TRUE(Drops().empty());
        // The count is cut to a whole number, so 20.7 throws 20. The call with count 0 left
        // nothing behind, so all droplets found now are from this one.
        fx::Script(script_id::scr_blood, caller, caller, {144, 108, 16, 8, 704, -5, -10, 20, 10, 20.7, 20});
        const std::vector<Drop> drops = Drops();
        ASSERT_EQ(drops.size(), 20u);
        for (const Drop& d : drops) {
            // One draw serves both axes, so a droplet is enlarged without being stretched.
            EXPECT_EQ(d.xscale, d.yscale);
            EXPECT_GE(d.xscale, 1.0f);
            EXPECT_LE(d.xscale, 2.0f);
            EXPECT_GE(d.vspeed, -5.0f);
            EXPECT_LE(d.vspeed, 20.0f);
            EXPECT_GE(d.hspeed, -10.0f);
            EXPECT_LE(d.hspeed, 10.0f);
            EXPECT_NEAR(d.floor, 704, 20);
            EXPECT_NEAR(d.x, 144, 16);
            EXPECT_NEAR(d.y, 108, 8);
            EXPECT_EQ(d.depth, -5);
        }
    });
}

// Droplets of sprays, not the trails of shining ones.
int Sprayed()
{
    int n = 0;
    // Trail droplets are obj_blood too and carry streak -1; counting them would make the total
    // grow with every step of a shining droplet.
    fx::With(asset::obj_blood, [&](CInstance* d) { n += N(d, var::streak) != -1 ? 1 : 0; });
    return n;
}

// A bloody blade sheds by its stance one step after the stroke is made, once.
// Creation takes its arguments from the last: the y jitter is drawn first.
TEST_F(BloodScripts, ADropletsYJitterIsDrawnBeforeItsX)
{
    struct Case {
        int32_t script;
        std::vector<double> args;
        double x, y, xspread, yspread;
    };
    // The first line has no length and no extra pass, so it lays two droplets, of which only the
    // first is compared; the burst throws just one.
    const Case cases[] = {
        {script_id::scr_bloodline, {100, 50, 100, 50, 0, 2, 0, 5, 0}, 100, 50, 5, 5},
        {script_id::scr_blood, {144, 108, 16, 8, 704, -5, -10, 20, 10, 1, 20}, 144, 108, 16, 8},
    };
    for (const Case& c : cases)
        for (int32_t seed : {3, 4711}) {
            Run(1, [&](int) {
                CInstance* caller = Caller(1);
                // Seeding comes after the caller is made, so nothing its creation may draw can
                // shift the sequence.
                Random_Seed(seed);
                // Separate statements fix the order of the draws, y before x. Written as arguments
                // of one call, C++ would leave that order open.
                const double y = c.y + Math_RandomRange(-c.yspread, c.yspread);
                const double x = c.x + Math_RandomRange(-c.xspread, c.xspread);
                Random_Seed(seed);
                std::vector<RValue> values;
                for (double a : c.args) values.push_back(RValue_MakeReal(a));
                // The pointers are taken only once values is complete, since a growing vector may
                // move its elements.
                std::vector<RValue*> args;
                for (RValue& v : values) args.push_back(&v);
                RValue result;
                Game_CodeTable()[c.script].function(caller, caller, &result, int(args.size()), args.data());
                const std::vector<Drop> drops = Drops();
                ASSERT_FALSE(drops.empty());
                // Positions are stored as float, so the expected double is rounded the same way
                // and can then be compared exactly.
                EXPECT_EQ(drops[0].y, float(y)) << c.script << " seed " << seed;
                EXPECT_EQ(drops[0].x, float(x)) << c.script << " seed " << seed;
            });
        }
}

// Frame 0 counts before any step, frame 1 after the step that sheds, and frame 3 two steps later,
// where an unchanged total proves that the spray was not repeated. The blood variable falls back
// to 0 with the shedding.
TEST_F(BloodScripts, ABloodyStrokeShedsItsStanceSprayOnceAStepAfterCreation)
{
    struct Case {
        const char* height;
        int32_t sprite;
        int drops;
    };
    for (const Case c : {Case{"mid", asset::spr_mids, 34}, Case{"high", asset::spr_highs, 24},
                         Case{"low", asset::spr_lows, 54}}) {
        int32_t id = -1;
        int at_creation = -1, after_one = -1, after_three = -1;
        double blood_after = -1;
        Run(5, [&](int frame) {
            if (frame == 0) {
                CInstance* s = MakeStroke(140, 120, c.sprite, c.height, 1);
                Set(s, var::blood, 1);
                Set(s, var::floorheight, 170);
                id = s->id;
                at_creation = Sprayed();
            }
            if (frame == 1) {
                after_one = Sprayed();
                blood_after = N(Find(id), var::blood);
            }
            if (frame == 3) after_three = Sprayed();
        });
        EXPECT_EQ(at_creation, 0) << c.height;
        EXPECT_EQ(after_one, c.drops) << c.height;
        EXPECT_EQ(blood_after, 0) << c.height;
        EXPECT_EQ(after_three, c.drops) << c.height << ": shed once";
    }
}

TEST_F(BloodScripts, AHighFanRunsFromBehindOverTheTopToTheFarSide)
{
    for (const double xs : {1.0, -1.0}) {
        Run(2, [&](int frame) {
            if (frame == 0) {
                CInstance* s = MakeStroke(140, 120, asset::spr_highs, "high", xs);
                Set(s, var::blood, 1);
            }
            if (frame != 1) return;
            const std::vector<Drop> drops = Drops();
            ASSERT_EQ(drops.size(), 24u);
            // Gravity has turned them since; their first step turned the image
            // to the launch direction.
            const float first = Find(drops.front().id)->image_angle, last = Find(drops.back().id)->image_angle;
            // Front and back are droplets 0 and 23 of the fan. The bounds lie 161 degrees apart, 7
            // for each of the 23 steps, with a random 3 on top: 180 - 161 = 19 facing right, 3 +
            // 161 = 164 facing left.
            if (xs > 0) {
                EXPECT_TRUE(first >= 177 && first <= 180) << first;
                EXPECT_TRUE(last >= 16 && last <= 19) << last;
            } else {
                EXPECT_TRUE(first >= 0 && first <= 3) << first;
                EXPECT_TRUE(last >= 161 && last <= 164) << last;
            }
        });
    }
}

}  // namespace
