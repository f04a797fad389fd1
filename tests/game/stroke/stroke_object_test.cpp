// The stroke's own life: its fields as its creator leaves them, the drift and
// its decay, a blocked drift, the blood of a bloody blade shed once, and the
// miss penalty at its animation end.
#include <cmath>
#include <vector>

#include "stroke_world.h"

namespace {

using namespace stroke_world;
using StrokeObject = World;

TEST_F(StrokeObject, CreateGivesItsDefaultsAndTheCreatorOverwritesThem)
{
    int32_t id = -1;
    // Except for the sprite ids, whose values are not shown by the test, these starting values
    // differ from the expected ones, so a callback that never ran would fail the checks.
    double alarm = 0, speed = 0, floor = 0, blood = -1, tag = -1, pad = 0;
    bool mid = false;
    int32_t blocked[3] = {};
    Run(2, [&](int frame) {
        if (frame != 0) return;
        // Created directly and not through MakeStroke, so the fields still hold what the object's
        // own creation gave them. They are copied out at once, before a step can change them.
        CInstance* s = fx::Create(asset::obj_slash, 50, 60);
        id = s->id;
        alarm = s->GetAlarm(0);
        speed = s->image_speed;
        floor = N(s, var::floorheight);
        blood = N(s, var::blood);
        tag = N(s, var::tag);
        pad = N(s, var::pad_num);
        mid = fx::Is(s, var::height, "mid");
        blocked[0] = int32_t(N(s, var::anim_sblockmid));
        blocked[1] = int32_t(N(s, var::anim_sblockhigh));
        blocked[2] = int32_t(N(s, var::anim_sblocklow));
    });
    EXPECT_GE(id, 0);
    EXPECT_EQ(alarm, 1);
    EXPECT_FLOAT_EQ(speed, 0.2f);
    EXPECT_EQ(floor, 270);
    EXPECT_EQ(blood, 0);
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(pad, -4);
    EXPECT_TRUE(mid);
    EXPECT_EQ(blocked[0], asset::spr_midsb);
    EXPECT_EQ(blocked[1], asset::spr_highsb);
    EXPECT_EQ(blocked[2], asset::spr_lowsb);
}

// Float x, double speed: what the step computes.
std::vector<float> ExpectedDrift(double hspd, float x, int steps)
{
    // Replays the drift step by step, because the test compares positions exactly. Speed decays
    // first and the move uses the reduced value. The decay covers positive speeds only, which
    // suffices for the 1.1 it is called with.
    std::vector<float> xs;
    for (int k = 0; k < steps; ++k) {
        if (hspd > 1e-10) {
            hspd -= 0.06;
            // A last decay that overshoots is cut to 0, so the stroke never drifts backwards: 0.02
            // - 0.06 gives -0.04 and then 0. The small tolerance absorbs the remainders that
            // repeated subtraction leaves.
            if (hspd < -1e-10) hspd = 0;
        }
        // The sum is formed in double and rounded to float on every step. Adding up all speeds
        // first and rounding once could differ in the last bits.
        if (std::fabs(hspd) > 1e-10) x = float(x + hspd);
        else hspd = 0;
        xs.push_back(x);
    }
    return xs;
}

TEST_F(StrokeObject, DriftDecaysBySixHundredthsAndStopsOnTheNineteenthStep)
{
    std::vector<float> seen;
    int32_t id = -1;
    // Frame 0 only creates the stroke, so 23 frames give 22 recorded positions, the first of them
    // after one step.
    Run(23, [&](int frame) {
        if (frame == 0) {
            CInstance* s = MakeStroke(40.5, 60, asset::spr_mids, "mid", 1, 1.1);
            s->image_speed = 0;  // kept alive past its 15 steps
            id = s->id;
            return;
        }
        if (CInstance* s = Find(id)) seen.push_back(s->x);
    });
    const std::vector<float> want = ExpectedDrift(1.1, 40.5f, 22);
    // The sizes must agree before the fixed indices below are used; a stroke that died early would
    // leave the list too short.
    ASSERT_EQ(seen.size(), want.size());
    EXPECT_NEAR(seen[0] - 40.5f, 1.04f, 1e-5);
    // After 18 decays the speed is 1.1 - 18 * 0.06 = 0.02, the last move. The 19th decay goes
    // below zero and is cut to 0.
    EXPECT_NEAR(seen[17] - seen[16], 0.02f, 1e-4);
    EXPECT_EQ(seen[18], seen[17]) << "no move on the 19th step";
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(seen[k], want[k]) << "step " << k + 1;
}

// The decay comes before the move, so a speed of 0.06 is used up before it can act. The stroke
// going left shows the same rule for negative speeds.
TEST_F(StrokeObject, SpeedsUpToSixHundredthsNeverMove)
{
    int32_t right = -1, left = -1;
    float rx = 0, lx = 0;
    Run(4, [&](int frame) {
        if (frame == 0) {
            right = MakeStroke(40, 60, asset::spr_mids, "mid", 1, 0.06)->id;
            left = MakeStroke(90, 60, asset::spr_mids, "mid", -1, -0.05)->id;
        }
        if (frame == 3) {
            rx = Find(right)->x;
            lx = Find(left)->x;
        }
    });
    EXPECT_EQ(rx, 40.0f);
    EXPECT_EQ(lx, 90.0f);
}

// A wall whose left edge the whole move of 3 would reach by half a pixel,
// while a move of 2 would stay short of it.
TEST_F(StrokeObject, ABlockedDriftLosesItsWholeSpeedAndStaysPut)
{
    struct Case {
        bool wall;
        float moved;
    };
    for (const Case c : {Case{true, 0.0f}, Case{false, 3.0f}}) {
        int32_t id = -1;
        float x0 = 0, x1 = 0;
        double hspd = -1;
        Run(3, [&](int frame) {
            if (frame == 0) {
                // The wall is made in both cases so that its box gives the same starting place;
                // the free case removes it once the box has been read.
                CInstance* w = fx::Create(asset::obj_wall, 200, 100);
                double l, t, r, b;
                fx::Box(w, &l, &t, &r, &b);
                if (!c.wall) fx::Destroy(w);
                // The speed is 3.06 because the first decay takes 0.06, leaving a move of exactly
                // 3. When that is blocked, the stroke does not creep up to the wall but stays
                // where it was.
                CInstance* s = MakeStroke(l - 7 + 0.5, t + 12, asset::spr_mids, "mid", 1, 3.06);
                id = s->id;
                x0 = s->x;
            }
            if (frame == 1) {
                x1 = Find(id)->x;
                hspd = N(Find(id), var::hspd);
            }
        });
        EXPECT_FLOAT_EQ(x1 - x0, c.moved) << (c.wall ? "wall" : "free");
        EXPECT_NEAR(hspd, c.wall ? 0.0 : 3.0, 1e-9);
    }
}

// Lets a stroke play to its end without hitting anyone and compares four fighters. The penalty
// raises misscounter to at least 16, so 5 becomes 16 while 20 stays, and adds 1 to missdelay. Idle
// fighters and those of the other side keep their values.
TEST_F(StrokeObject, AnimationEndChargesOnlyABusyOwnerOfItsSideTheMissPenalty)
{
    struct Owner {
        double tag;
        const char* state;
        double misscounter;
        double want_counter, want_delay;
    };
    const Owner owners[] = {
        {1, "busy", 5, 16, 3},
        {1, "busy", 20, 20, 3},
        {1, "idle", 5, 5, 2},
        {0, "busy", 5, 5, 2},
    };
    std::vector<int32_t> ids;
    int32_t stroke = -1;
    // Both flags start at the value that would fail, so a frame that was never reached cannot pass
    // for a result.
    bool alive_at_14 = false, alive_at_15 = true;
    Run(17, [&](int frame) {
        if (frame == 0) {
            for (const Owner& o : owners) {
                CInstance* f = MakeFighter(20 + 30 * ids.size(), 120, 1, o.tag, 7 + ids.size());
                Word(f, var::state, o.state);
                Set(f, var::misscounter, o.misscounter);
                Set(f, var::missdelay, 2);
                // Input off: the fighter's own step then leaves its miss
                // counters alone (it counts them down only while it can act).
                Set(f, var::caninput, 0);
                ids.push_back(f->id);
            }
            // The stroke is placed well away from the row of fighters, so its life ends with its
            // animation and not with a hit.
            stroke = MakeStroke(200, 40, asset::spr_mids, "mid", 1, 0, 1, 1)->id;
        }
        if (frame == 14) alive_at_14 = Alive(stroke);
        if (frame == 15) alive_at_15 = Alive(stroke);
        // The counters are read one frame after the stroke has gone, when the penalty from its
        // animation end has been applied.
        if (frame == 16)
            for (size_t k = 0; k < ids.size(); ++k) {
                EXPECT_EQ(N(Find(ids[k]), var::misscounter), owners[k].want_counter) << "owner " << k;
                EXPECT_EQ(N(Find(ids[k]), var::missdelay), owners[k].want_delay) << "owner " << k;
            }
    });
    EXPECT_TRUE(alive_at_14);
    EXPECT_FALSE(alive_at_15) << "3 frames at 0.2 a step: 15 steps";
}

}  // namespace
