// Rain drops land on their own floor line and splash; the controllers feed
// their bursts and steady streams; flakes live until below the room.
#include <cmath>

#include "arena_run.h"
#include "runner/instances/instance.h"

namespace arena_test {
namespace {

using arena::Create;

// Drops fall 10 px a step, so one whose bottom is at 149 only reaches 159 in step 1 and lands in
// step 2, and from 30 the first multiple that passes 704 is 68 steps of 10. The callback gets step
// 0 for the set-up and then each step once it has run, so landed_at and gone_at count finished
// steps.
TEST_F(ArenaRun, RainDropsLandOnTheirFloorKeepTheirAngleAndSplash)
{
    struct Case {
        const char* what;
        float y, hspeed;
        double floor;
        int landing_step;  // the step whose Step lands it
    };
    // spr_rain's box ends at the origin row (y); a drop lands in the step in
    // which bottom + vspeed reaches the floor.
    const Case cases[] = {
        {"already at its floor", 155, 0, 160, 1},
        {"exactly reaching it", 150, 0, 160, 1},
        {"one step short", 149, 0, 160, 2},
        {"slanted as on field", 100, 0.8f, 160, 6},
        {"deep floor", 30, 0, 704, 68},
    };
    for (const Case& c : cases) {
        int32_t drop_id = -1;
        float falling_angle = 0, direction = 0;
        int landed_at = -1, gone_at = -1;
        RunInDuelRoom(c.landing_step + 20, [&](int step) {
            if (step == 0) {
                CInstance* made = Create(20, c.y, asset::obj_rain);
                Set(made, var::floorheight, c.floor);
                // The drop already moves down when Create returns, so its direction is read after
                // the sideways speed is set. Straight down is 270; 0.8 across with 10 down makes
                // it about 274.6.
                made->SetHSpeed(c.hspeed);
                direction = made->direction;
                drop_id = made->id;
                return;
            }
            if (gone_at >= 0) return;
            // Found by its id each step: a destroyed drop's memory is gone.
            CInstance* drop = Instance_Find(drop_id);
            if (drop == nullptr || drop->destroyed || All(asset::obj_rain).empty()) {
                gone_at = step;
                return;
            }
            if (landed_at < 0 && Num(drop, var::done) == 1) {
                landed_at = step;
                EXPECT_EQ(drop->y, float(c.floor - 1)) << c.what;
                EXPECT_EQ(drop->hspeed, 0.0f) << c.what;
                EXPECT_EQ(drop->vspeed, 0.0f) << c.what;
                EXPECT_EQ(drop->image_speed, 0.2f) << c.what;
                // A drop that lands in step 1 was never seen falling, so falling_angle is still 0
                // and there is nothing to compare with.
                if (step > 1) {
                    EXPECT_EQ(drop->image_angle, falling_angle) << c.what << ": the angle is kept";
                }
            } else if (landed_at < 0) {
                falling_angle = drop->image_angle;
                EXPECT_EQ(falling_angle, float(double(direction) + 90.0)) << c.what;
            }
        });
        EXPECT_EQ(landed_at, c.landing_step) << c.what;
        // Three frames at 0.2 a step: gone about 15 steps after landing.
        EXPECT_GE(gone_at - landed_at, 14) << c.what;
        EXPECT_LE(gone_at - landed_at, 16) << c.what;
        // 270 + 90 is a full turn, so an upright streak leaves a remainder of 0 and the slanted
        // one about 4.6. The two cases that land in step 1 recorded no falling angle and are
        // passed over.
        if (c.hspeed != 0) {
            EXPECT_NE(std::fmod(double(falling_angle), 360.0), 0.0) << "the streak slants";
        } else if (c.landing_step > 1) {
            EXPECT_EQ(std::fmod(double(falling_angle), 360.0), 0.0) << c.what << ": upright";
        }
    }
}

TEST_F(ArenaRun, ControllersBurstAtOnceThenFeedSteadily)
{
    struct Case {
        const char* what;
        int32_t controller, drop;
        int first;       // after the controller's first step
        int feed, every; // then this many every so many steps
    };
    const Case cases[] = {
        {"rain", asset::obj_raincontroller, asset::obj_rain, 46 + 8, 8, 3},
        {"blood rain", asset::obj_bloodrain, asset::obj_rain, 40 + 4, 4, 4},
        {"snow", asset::obj_snowcontroller, asset::obj_snow, 75 + 8, 8, 2},
    };
    for (const Case& c : cases) {
        std::vector<size_t> counts;
        // Nine steps are fewer than the 15 or so that a landed drop's splash takes, so no plain
        // rain drop can vanish and lower the count.
        RunInDuelRoom(9, [&](int step) {
            if (step == 0) {
                Create(0, 0, c.controller);
                // Snow's burst comes with the controller's Create.
                if (c.drop == asset::obj_snow) {
                    EXPECT_EQ(All(c.drop).size(), 75u);
                }
                return;
            }
            counts.push_back(All(c.drop).size());
        });
        ASSERT_EQ(counts.size(), 9u) << c.what;
        for (size_t k = 0; k < counts.size(); ++k) {
            // Entry k was taken after step k + 1. The first feed comes in the controller's first
            // step together with the burst, and the integer division adds the later ones: rain
            // stands at 54 after steps 1 to 3, 62 after 4 to 6 and 70 after 7 to 9.
            const int steps = int(k) + 1;
            const size_t want = size_t(c.first + c.feed * ((steps - 1) / c.every));
            EXPECT_EQ(counts[k], want) << c.what << " after " << steps << " steps";
        }
    }
}

// Each drop's floor is the controller's floorheight plus a random r from -frandom up to, but not
// including, frandom, and its depth is -1 - r. A drop with r = 10 has floor 186 and depth -11, so
// it is drawn over one with r = -10, whose depth is 9.
TEST_F(ArenaRun, RainDropsAreSpreadAroundTheFloorAndSortedByIt)
{
    RunInDuelRoom(1, [&](int step) {
        if (step != 0) {
            const auto drops = All(asset::obj_rain);
            ASSERT_EQ(drops.size(), 54u);
            double lowest = 1e9, highest = -1e9;
            for (CInstance* d : drops) {
                const double r = Num(d, var::floorheight) - 176;
                lowest = std::min(lowest, r);
                highest = std::max(highest, r);
                EXPECT_GE(r, -30);
                EXPECT_LT(r, 30);
                EXPECT_NEAR(d->depth, -1 - r, 1e-4);
                EXPECT_EQ(d->image_blend, 255u) << "the controller's blend";
                EXPECT_EQ(d->hspeed, 0.5f);
            }
            // Drops that all shared one floor would pass the range checks above, so the extremes
            // must also lie well to either side of 0.
            EXPECT_LT(lowest, -10);
            EXPECT_GT(highest, 10);
            return;
        }
        CInstance* c = Create(0, 0, asset::obj_raincontroller);
        // These are set before the controller's first step, because the burst made in that step
        // already uses them.
        Set(c, var::frandom, 30);
        Set(c, var::floorheight, 176);
        Set(c, var::hspd, 0.5);
        c->image_blend = 255;
    });
    // With no spread every drop gets depth -1 and lands on row floorheight - 1.
    RunInDuelRoom(40, [&](int step) {
        if (step == 0) {
            Create(0, 0, asset::obj_raincontroller);
            return;
        }
        for (CInstance* d : All(asset::obj_rain)) {
            EXPECT_EQ(d->depth, -1.0f);
            if (Num(d, var::done) == 1) {
                EXPECT_EQ(d->y, 159.0f);
            }
        }
    });
}

TEST_F(ArenaRun, OnlyTheFirstFortyBloodDropsTakeTheControllersAlpha)
{
    RunInDuelRoom(5, [&](int step) {
        if (step == 0) {
            Create(0, 0, asset::obj_bloodrain)->image_alpha = 0.5f;
            return;
        }
        int half = 0, plain = 0;
        for (CInstance* d : All(asset::obj_rain)) {
            EXPECT_EQ(d->sprite_index, asset::spr_bloodrain);
            EXPECT_TRUE(d->depth == 10.0f || d->depth == -20.0f) << d->depth;
            // A landed drop has stopped, so only falling ones are held to the speed.
            if (Num(d, var::done) == 0) {
                EXPECT_EQ(d->vspeed, 10.0f);
            }
            half += d->image_alpha == 0.5f;
            plain += d->image_alpha == 0.7f;
        }
        EXPECT_EQ(half, 40);
        // Feeds of 4 come in steps 1 and 5, and fed drops carry 0.7 whatever the controller's
        // alpha is.
        EXPECT_EQ(plain, step < 5 ? 4 : 8);
    });
}

TEST_F(ArenaRun, TheMenuRoomsBloodRainRestsLowInTheRoom)
{
    int resting = 0;
    Run(90, [&](int frame) {
        ASSERT_EQ(Run_State().room_index, asset::room1);
        for (CInstance* c : All(asset::obj_bloodrain)) {
            EXPECT_EQ(Num(c, var::floorheight), 704);
            EXPECT_EQ(Num(c, var::frandom), 50);
            EXPECT_EQ(Num(c, var::vspd), 30);
        }
        for (CInstance* d : All(asset::obj_rain)) {
            if (Num(d, var::done) != 1) continue;
            // A drop is counted again in each frame it rests, so this is a sum over frames and not
            // a number of different drops.
            ++resting;
            // Floor 704 with a spread of 50 gives floors from 654 up to 754, and a drop rests one
            // row above its own floor.
            EXPECT_GE(d->y, 653.0f) << frame;
            EXPECT_LE(d->y, 753.0f) << frame;
        }
    });
    EXPECT_GT(resting, 100);
}

TEST_F(ArenaRun, AFlakeLeavingSidewaysLivesUntilBelowTheRoom)
{
    CInstance* flake = nullptr;
    int gone_at = -1;
    float last_y = 0;
    RunInDuelRoom(80, [&](int step) {
        if (step == 0) {
            // The flake starts right of the 288 px wide room, and a direction between 300 and 320
            // carries it down and farther right, so only its height can end it.
            flake = Create(300, 190, asset::obj_snow);
            EXPECT_GE(flake->image_alpha, 0.1f);
            EXPECT_LT(flake->image_alpha, 0.5f);
            EXPECT_GE(flake->direction, 300.0f);
            EXPECT_LT(flake->direction, 320.0f);
            return;
        }
        if (gone_at >= 0) return;
        // This is the only flake in the room, so an empty list means it is gone and its pointer
        // must not be read again.
        if (All(asset::obj_snow).empty()) {
            gone_at = step;
            return;
        }
        last_y = flake->y;
    });
    ASSERT_GT(gone_at, 0);
    // Destroyed in the step that starts below room_height + 8 (224).
    EXPECT_GT(last_y, 224.0f);
    // Two pixels allow for one step's fall: the step before last_y must have ended at or above
    // 224, or the flake would have gone sooner.
    EXPECT_LE(last_y - 2.0f, 224.0f);
}

}  // namespace
}  // namespace arena_test
