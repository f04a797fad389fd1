// Fog banks: the first two at once (only the second spread in depth, neither
// scaled by alph), then one from the left 20 steps in and every 700 steps;
// banks go once wholly past the right edge. Clouds when their controller is made.
#include <cmath>

#include "arena_run.h"

namespace arena_test {
namespace {

using arena::Create;

// The controller's fields are overwritten after Create returns, and the banks seen at step 1
// already carry them. The case with alph 0.1 is what tells scaled from unscaled: a first bank
// scaled by it would be at most 0.08 opaque, far under the 0.4 floor checked here.
TEST_F(ArenaRun, FogBanksTakeTheControllersDepthAndAlphaAsTheyAreMade)
{
    struct Case {
        double alph, fdepth, frandom;
    };
    const Case cases[] = {{0.7, 20, 0}, {0.7, 20, 40}, {0.1, -12, 20}};
    for (const Case& c : cases) {
        CInstance* controller = nullptr;
        // Counts banks off the controller's exact depth over three seeds, two chances a run.
        // Summing over the seeds means that one draw landing on no spread cannot fail the case;
        // with frandom 0 the sum has to stay 0.
        int spread_seen = 0;
        for (int seed : {1, 2, 3}) {
            RunInDuelRoom(20, [&](int step) {
                if (step == 0) {
                    // Seeded before Create so that draws made during creation repeat from run to
                    // run too.
                    Random_Seed(seed);
                    controller = Create(0, 0, asset::obj_fogcontroller);
                    Set(controller, var::alph, c.alph);
                    Set(controller, var::fdepth, c.fdepth);
                    Set(controller, var::frandom, c.frandom);
                    return;
                }
                const auto banks = All(asset::obj_fog);
                if (step == 1) {
                    ASSERT_EQ(banks.size(), 2u);
                    EXPECT_EQ(banks[0]->xstart, 50.0f);
                    EXPECT_EQ(banks[1]->xstart, 280.0f);
                    EXPECT_EQ(banks[0]->depth, float(c.fdepth)) << "the first bank never spreads";
                    for (CInstance* b : banks) {
                        EXPECT_GE(b->image_alpha, 0.4f) << "not scaled by alph";
                        EXPECT_LT(b->image_alpha, 0.8f);
                        EXPECT_GE(b->speed, 0.1f);
                        EXPECT_LT(b->speed, 0.3f);
                        EXPECT_EQ(b->direction, 0.0f);
                        EXPECT_EQ(b->y, 160.0f);
                    }
                    EXPECT_LE(std::fabs(banks[1]->depth - c.fdepth), c.frandom + 1e-4);
                    spread_seen += banks[1]->depth != float(c.fdepth);
                } else if (step == 20) {
                    ASSERT_EQ(banks.size(), 3u);
                    CInstance* later = banks[2];
                    EXPECT_EQ(later->xstart, -200.0f);
                    // A later bank's opacity is scaled: alph 0.7 gives 0.21 to 0.42 and alph 0.1
                    // gives 0.03 to 0.06. The small slack absorbs rounding to float.
                    EXPECT_GE(later->image_alpha, float(0.3 * c.alph) - 1e-6f);
                    EXPECT_LT(later->image_alpha, float(0.6 * c.alph) + 1e-6f);
                    EXPECT_LE(std::fabs(later->depth - c.fdepth), c.frandom + 1e-4);
                    spread_seen += later->depth != float(c.fdepth);
                    // The alarm has just been set again in the step that made the bank, so it
                    // still reads its full value.
                    EXPECT_EQ(controller->GetAlarm(0), 700);
                } else {
                    EXPECT_EQ(banks.size(), 2u) << step;
                }
            });
        }
        if (c.frandom == 0) {
            EXPECT_EQ(spread_seen, 0);
        } else {
            EXPECT_GT(spread_seen, 0) << c.frandom;
        }
    }
}

TEST_F(ArenaRun, AFogBankGoesOnceItsLeftEdgeHasPassedTheRoom)
{
    // The left edge is x - 196. At 484 it lies on 288, the room's right edge, and the bank stays;
    // at 485 it is at 289 and the bank goes. Starting off the left side, at -200, is no reason to
    // go.
    struct Case {
        float x;
        bool stays;
    };
    // spr_wind2 reaches 196 pixels left of its origin; the room is 288 wide.
    const Case cases[] = {{484, true}, {485, false}, {-200, true}};
    for (const Case& c : cases) {
        RunInDuelRoom(2, [&](int step) {
            if (step == 0) {
                // Speed is held at zero because even a slow drift over the two steps would carry
                // the bank at 484 past the edge.
                Create(c.x, 160, asset::obj_fog)->SetSpeed(0);
                return;
            }
            if (step == 2) {
                EXPECT_EQ(All(asset::obj_fog).size(), c.stays ? 1u : 0u) << c.x;
            }
        });
    }
}

TEST_F(ArenaRun, ACloudControllerMadeByHandSendsSlowClouds)
{
    RunInDuelRoom(61, [&](int step) {
        if (step == 0) {
            Create(0, 0, asset::obj_cloudcontroller);
            // Read in the same callback as Create, before a step has run, so the positions can be
            // compared exactly with the table below.
            const auto clouds = All(asset::obj_cloud);
            ASSERT_EQ(clouds.size(), 3u);
            const float at[3][2] = {{40, 12}, {165, 32}, {236, 18}};
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(clouds[k]->x, at[k][0]);
                EXPECT_EQ(clouds[k]->y, at[k][1]);
                EXPECT_GE(clouds[k]->hspeed, 0.02f);
                EXPECT_LT(clouds[k]->hspeed, 0.06f);
                EXPECT_EQ(clouds[k]->image_speed, 0.0f);
                EXPECT_TRUE(clouds[k]->image_index == 0.0f || clouds[k]->image_index == 1.0f);
            }
            return;
        }
        const auto clouds = All(asset::obj_cloud);
        if (step < 60) {
            EXPECT_EQ(clouds.size(), 3u) << step;
        } else if (step == 60) {
            ASSERT_EQ(clouds.size(), 4u);
            // Checked by xstart because the cloud may already have drifted from where it was made.
            EXPECT_EQ(clouds[3]->xstart, -96.0f);
            EXPECT_GE(clouds[3]->y, 8.0f);
            EXPECT_LT(clouds[3]->y, 36.0f);
        }
    });
}

}  // namespace
}  // namespace arena_test
