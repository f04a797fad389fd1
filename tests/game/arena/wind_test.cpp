// Wind: the controller's gust timing, gusts leaving past the right edge, and
// the drifting puffs' fade, turn, growth, drag and push by gusts.
#include <cmath>

#include "arena_run.h"
#include "core/builtins/math_builtins.h"

namespace arena_test {
namespace {

using arena::Create;

TEST_F(ArenaRun, GustsComeFiveStepsInThenEveryFortyToHundredFortyStepsTimesFreq)
{
    // The prediction holds only while the controller draws the speed first and the wait second,
    // and nothing else draws between the second seeding and the first gust.
    for (double freq : {1.0, 2.0, 0.25}) {
        // What the controller will draw: the gust's speed, then the wait.
        Random_Seed(77);
        const float speed = float(Math_RandomRange(2, 6));
        const double wait = Math_RandomRange(40, 140) * freq;
        std::vector<int> gust_steps;
        CInstance* controller = nullptr;
        // The first gust comes in step 5 and the next about wait steps later, so ten extra steps
        // leave room for both.
        RunInDuelRoom(int(wait) + 10, [&](int step) {
            if (step == 0) {
                Random_Seed(77);
                controller = Create(0, 0, asset::obj_windcontroller);
                // This is set after Create but before the first alarm. It scales the wait that
                // follows a gust, not the five steps ahead of the first one.
                arena::SetNum(controller, var::freq, freq);
                return;
            }
            // A gust starts at x -16, stands at -16 + hspeed after one move and at -16 + 2 *
            // hspeed after two, so the test below picks each one up once.
            for (CInstance* g : All(asset::obj_wind))
                if (g->x == -16.0f + g->hspeed) {  // made by this step's alarm, moved once
                    gust_steps.push_back(step);
                    // Only the first gust uses the two predicted draws; later gusts draw afresh.
                    if (gust_steps.size() == 1) {
                        EXPECT_EQ(g->hspeed, speed) << freq;
                        EXPECT_EQ(g->y, 108.0f);
                        EXPECT_EQ(Num(g, var::force), 1) << "the controller's force";
                        EXPECT_NEAR(controller->GetAlarm(0), wait, 0.5) << freq;
                    }
                }
        });
        ASSERT_GE(gust_steps.size(), 2u) << freq;
        EXPECT_EQ(gust_steps[0], 5) << freq;
        EXPECT_NEAR(gust_steps[1] - gust_steps[0], wait, 0.5) << freq << ": one draw, scaled";
    }
}

// Only an x strictly above 304 ends a gust, and that is tested before the move: from 300 at speed
// 5 it reaches 305 in step 1 and goes in step 2. The last case shows that standing left of the
// room ends nothing, since gusts start there.
TEST_F(ArenaRun, AGustGoesOncePastTheRightEdgeByItsWidth)
{
    struct Case {
        float x, hspeed;
        int gone_step;  // -1: still there after 3 steps
    };
    // The duel room is 288 wide and the gust 16: gone once x is past 304.
    const Case cases[] = {{304, 0, -1}, {304.5f, 0, 1}, {300, 5, 2}, {-16, 4, -1}};
    for (const Case& c : cases) {
        int gone = -1;
        RunInDuelRoom(3, [&](int step) {
            if (step == 0) {
                Create(c.x, 108, asset::obj_wind)->SetHSpeed(c.hspeed);
                return;
            }
            if (gone < 0 && All(asset::obj_wind).empty()) gone = step;
        });
        EXPECT_EQ(gone, c.gone_step) << c.x << " " << c.hspeed;
    }
}

// In state 0 a puff gains 0.02 alpha a step until it reaches a target, which is lower for a moving
// puff: alph2 0.5 gives 0.4 at speed 2. The still puff needs 13 steps for its 0.25, as 12 steps
// give only 0.24.
TEST_F(ArenaRun, APuffFadesInThenTurnsWhileFadingOutAndGoes)
{
    struct Case {
        const char* what;
        float vspeed, alpha;
        double alph2;
        int fading_in_steps;  // steps spent in state 0; -1: gone at once
    };
    // Alpha climbs by 0.02 in single precision: 0.3f plus five steps lands
    // just above 0.4, the slow grass-cut puff's target.
    const Case cases[] = {
        {"still default puff", 0, 0, 0.25, 13},
        {"fast default puff: switches and goes at once", -5, 0, 0.25, -1},
        {"grass-cut puff at speed 4", -4, 0.3f, 0.5, 0},
        {"grass-cut puff at speed 2", -2, 0.3f, 0.5, 5},
    };
    for (const Case& c : cases) {
        CInstance* puff = nullptr;
        int switched = -1, gone = -1;
        float angle = 0, alpha = 0;
        // The run must cover the puff's whole life. One that outlived it would leave gone at -1
        // and fail the last check.
        RunInDuelRoom(60, [&](int step) {
            if (step == 0) {
                puff = Create(100, 60, asset::obj_fade);
                EXPECT_EQ(puff->image_alpha, 0.0f);
                EXPECT_EQ(puff->image_xscale, 0.8f);
                puff->SetVSpeed(c.vspeed);
                puff->image_alpha = c.alpha;
                Set(puff, var::alph2, c.alph2);
                angle = puff->image_angle;
                return;
            }
            if (gone >= 0) return;
            if (All(asset::obj_fade).empty()) {
                gone = step;
                EXPECT_LE(alpha, 0.0f) << c.what << ": destroyed the step after its alpha reached 0";
                return;
            }
            const double rot = Num(puff, var::rot);
            if (Num(puff, var::state) == 0) {
                EXPECT_EQ(puff->image_angle, angle) << c.what << ": no turn while fading in";
            } else {
                // The first step seen outside state 0 has already turned the puff, so state 0
                // lasted one step less.
                if (switched < 0) switched = step - 1;
                EXPECT_NEAR(puff->image_angle, angle + rot, 1e-3) << c.what << " step " << step;
            }
            angle = puff->image_angle;
            alpha = puff->image_alpha;
        });
        EXPECT_EQ(switched, c.fading_in_steps) << c.what;
        // This puff is destroyed before the first look at it, so switched never leaves -1.
        if (c.fading_in_steps < 0) {
            EXPECT_EQ(gone, 1) << c.what;
        } else {
            EXPECT_GT(gone, switched) << c.what;
        }
    }
}

// Drag moves hspeed by 0.02 against its sign without stopping at 0: 0.05 becomes 0.03, 0.01 and
// then -0.01, and from -0.01 the next step leads back to 0.01. An hspeed of exactly 0 stays 0.
TEST_F(ArenaRun, APuffGrowsAndItsDragFlipsBelowTwoHundredths)
{
    struct Case {
        float hspeed, vspeed;
        std::vector<float> hspeeds;  // after each step
    };
    // The speeds are compared exactly, so each expected value is rounded to float after every
    // step, as the stored hspeed is.
    const auto f = [](double v) { return float(v); };
    const Case cases[] = {
        {0.05f, 0, {f(0.05f - 0.02), f(f(0.05f - 0.02) - 0.02), f(f(f(0.05f - 0.02) - 0.02) - 0.02)}},
        {0.01f, 0, {f(0.01f - 0.02), f(f(0.01f - 0.02) + 0.02)}},
        {-0.5f, 0, {f(-0.5f + 0.02)}},
        {0, -1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> seen;
        std::vector<float> scales;
        RunInDuelRoom(int(c.hspeeds.size()), [&](int step) {
            CInstance* puff = nullptr;
            if (step == 0) {
                puff = Create(100, 60, asset::obj_fade);
                puff->SetHSpeed(c.hspeed);
                puff->SetVSpeed(c.vspeed);
                return;
            }
            puff = All(asset::obj_fade).front();
            seen.push_back(puff->hspeed);
            scales.push_back(puff->image_xscale);
        });
        EXPECT_EQ(seen, c.hspeeds) << c.hspeed;
        if (c.vspeed != 0) {
            // Speed 1: |1/40| + 0.01 a step.
            EXPECT_EQ(scales[0], float(0.8f + 0.035));
        }
    }
}

// Drag acts first, then a gust adds a hundredth of its own speed if the puff is still slower than
// half of it. 1.9 drops to 1.88, below half of 4, and is pushed to 1.92; 2.02 drops to 2.0 and is
// left there.
TEST_F(ArenaRun, GustsPushAPuffOnlyWhileItIsSlowerThanHalfTheirSpeed)
{
    struct Case {
        const char* what;
        float hspeed;
        std::vector<float> gusts;
        float want;
    };
    const auto f = [](double v) { return float(v); };
    const Case cases[] = {
        {"slow puff", 1.9f, {4}, f(f(1.9f - 0.02) + 0.04)},
        {"at half the gust's speed", 2.02f, {4}, f(2.02f - 0.02)},
        {"moving left", -1, {4}, f(f(-1 + 0.02) + 0.04)},
        {"two gusts", 0.5f, {4, 3}, f(f(f(0.5f - 0.02) + 0.04) + 0.03)},
    };
    for (const Case& c : cases) {
        RunInDuelRoom(1, [&](int step) {
            if (step == 0) {
                CInstance* puff = Create(100, 150, asset::obj_fade);
                puff->SetHSpeed(c.hspeed);
                // Starting at 90 - g brings each gust to x 90 with its first move, whatever its
                // speed, so two gusts meet the puff in the same step.
                for (float g : c.gusts) Create(90 - g, 108, asset::obj_wind)->SetHSpeed(g);
                return;
            }
            CInstance* puff = All(asset::obj_fade).front();
            // Collisions run in the order the pairs are found; both pushes land.
            const float got = puff->hspeed;
            // Each sum is rounded to float, so adding 0.04 and 0.03 in the other order may differ
            // in the last bit. Either result is accepted.
            if (c.gusts.size() == 2) {
                const float other_order = f(f(f(0.5f - 0.02) + 0.03) + 0.04);
                EXPECT_TRUE(got == c.want || got == other_order) << c.what << " " << got;
            } else {
                EXPECT_EQ(got, c.want) << c.what;
            }
        });
    }
}

}  // namespace
}  // namespace arena_test
