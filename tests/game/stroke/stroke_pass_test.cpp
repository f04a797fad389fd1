// The runner's collision pass as the strokes rely on it (pair mode): a clash
// of strokes at one frame runs the stroke-stroke event in both orders (two
// sparks, two flashes), at different frames only the younger stroke's run
// acts, and a stroke over a fighter is met once a step.
#include "stroke_world.h"

namespace {

using namespace stroke_world;
using CollisionPass = World;

TEST_F(CollisionPass, OverlappingStrokesAreMetInBothOrdersEvenAfterTheFirstDestroyedBoth)
{
    struct Case {
        float a, b;
        int sparks;
    };
    for (const Case c : {Case{0, 0, 2}, Case{0.8f, 0, 1}}) {
        int sparks = -1, flashes = -1, strokes = -1;
        Run(2, [&](int frame) {
            if (frame == 0) {
                CInstance* fa = MakeFighter(40, 60, 1, 0, 1);
                CInstance* fb = MakeFighter(240, 60, -1, 1, 2);
                Word(fa, var::height, "low");
                Word(fb, var::height, "low");
                MakeStroke(120, 120, asset::spr_mids, "mid", 1, 0, 0, 1)->image_index = c.a;
                MakeStroke(140, 120, asset::spr_mids, "mid", -1, 0, 1, 2)->image_index = c.b;
            }
            if (frame == 1) {
                sparks = Count(asset::obj_anim);
                flashes = Count(asset::obj_shine);
                strokes = Count(asset::obj_slash);
            }
        });
        EXPECT_EQ(strokes, 0);
        EXPECT_EQ(sparks, c.sparks) << c.a << "/" << c.b;
        EXPECT_EQ(flashes, c.sparks);
    }
}

TEST_F(CollisionPass, AStrokeOverAFighterIsMetOnceAStepUntilItDecides)
{
    int32_t victim = -1;
    std::vector<double> hp;
    Run(12, [&](int frame) {
        if (frame == 0) {
            CInstance* v = MakeFighter(160, 120, -1, 0, 2);
            Word(v, var::state, "busy");
            Set(v, var::caninput, 0);
            victim = v->id;
            MakeStroke(132, 120, asset::spr_mids, "mid", 1, 0, 1, 1);  // over its core
            return;
        }
        hp.push_back(N(Find(victim), var::hp));
    });
    // The stroke reaches 1.2 (in single precision, 1.2000000477) in the
    // collisions of its sixth step, the only one in the hit window.
    ASSERT_GE(hp.size(), 8u);
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(hp[k], 1) << "step " << k + 1;
    EXPECT_EQ(hp[5], 0);
}

}  // namespace
