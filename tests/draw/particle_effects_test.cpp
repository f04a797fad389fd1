// The ready-made effects: their systems, their types, the speed factor and
// where their particles start.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/maths/random.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

namespace {

// Runs the effects in a 400 by 300 room at 30 frames a second, with no drawing. The run state only
// points at the room held here, so TearDown takes the pointer away before the room is gone.
// Particles and effects are cleared together, because the effects keep the ids of systems and
// types they made earlier.
class Effects : public ::testing::Test {
protected:
    RunRoom room;

    void SetUp() override
    {
        Particle_FreeAll();
        Effect_Reset();
        Header_ResetSettings();
        Random_Seed(99);
        room.width = 400;
        room.height = 300;
        Run_State().room = &room;
        Run_State().fps = 30;
    }
    void TearDown() override
    {
        Run_State().room = nullptr;
        Run_State().fps = 0;
        Particle_FreeAll();
        Effect_Reset();
    }
};

TEST_F(Effects, TheFirstEffectMakesTwoSystemsAndThirtyFiveTypes)
{
    // Systems and types are prepared before the kind is looked at, so both exist although no
    // particle appears.
    Effect_Create(true, 12, 0, 0, 1, 0);  // an unknown kind still prepares
    EXPECT_EQ(Effect_BelowSystem(), 0);
    EXPECT_EQ(Effect_AboveSystem(), 1);
    EXPECT_EQ(Particle_SystemGet(0)->depth, 100000);
    EXPECT_EQ(Particle_SystemGet(1)->depth, -100000);
    EXPECT_EQ(Particle_TypeCount(), 35);
    EXPECT_EQ(Particle_ParticlesCount(0) + Particle_ParticlesCount(1), 0);

    Effect_Create(false, kEffectStar, 0, 0, 1, 0);
    EXPECT_EQ(Particle_TypeCount(), 35);  // made once
    // Takes the types away without telling the effects, which must notice it at the next call and
    // make all 35 again.
    Particle_TypeDestroyAll();
    Effect_Create(false, kEffectStar, 0, 0, 1, 0);
    EXPECT_EQ(Particle_TypeCount(), 35);  // made again after the types went
}

TEST_F(Effects, TheSpeedFactorFollowsRoomSpeedAndMeasuredFrames)
{
    struct Case {
        int32_t speed, fps;
        float factor;
    };
    // The factor is 30 divided by the measured frames, at most 1: 30 / 40 gives 0.75, while 30 /
    // 20 would be 1.5 and is held at 1.
    for (const Case c : {Case{30, 30, 1}, Case{60, 60, 0.5f}, Case{60, 40, 0.75f}, Case{60, 20, 1}}) {
        room.speed = c.speed;
        Run_State().fps = c.fps;
        EXPECT_FLOAT_EQ(Effect_SpeedFactor(), c.factor) << c.speed << " " << c.fps;
    }
    room.speed = 60;
    Run_State().fps = 60;
    // The types are made here, at a factor of 0.5, so the lives and speeds below belong to this
    // room speed and frame rate.
    Effect_Create(true, kEffectExplosion, 10, 20, 0, 0xFF);
    const ParticleType& first = *Particle_TypeGet(0);
    EXPECT_EQ(first.life_min, 20);
    EXPECT_EQ(first.life_max, 30);
    EXPECT_FLOAT_EQ(first.speed_min, 1);
    EXPECT_FLOAT_EQ(first.speed_increment, -0.05f);
    // Twenty particles in the given colour and one black one, which comes last at index 20.
    EXPECT_EQ(Particle_ParticlesCount(0), 21);
    const CParticleSystem& s = *Particle_SystemGet(0);
    EXPECT_EQ(s.particles[0].colour, 0xFFu);
    EXPECT_EQ(s.particles[20].colour, 0u);  // the dark core
}

// A room as tall as int at eight times the effects' speed, and a second-
// generation frame rate past int: lives keep int's largest, the factor
// follows the measured frames.
TEST_F(Effects, RainAndSnowInATallFastRoomLiveTheLongest)
{
    room.height = INT32_MAX;
    room.speed = 240;
    Run_State().fps = 240;
    for (const int32_t kind : {kEffectRain, kEffectSnow}) {
        // Empties the systems, so that the first particle is one of this kind and not left from
        // the kind before.
        Effect_Clear();
        Effect_Create(true, kind, 0, 0, 1, 0);
        const CParticleSystem& s = *Particle_SystemGet(Effect_BelowSystem());
        ASSERT_GT(s.count, 0);
        EXPECT_EQ(s.particles[0].life, INT32_MAX) << kind;
    }
    Header_Settings().second_generation = true;
    Run_State().target_fps = 1e300;
    // The huge target rate is passed over and the 240 measured frames count: 30 / 240 is 0.125.
    EXPECT_FLOAT_EQ(Effect_SpeedFactor(), 0.125f);
    // SetUp and TearDown do not touch the target rate, so it is put back here for the tests that
    // follow.
    Run_State().target_fps = 60;
    Header_Settings().second_generation = false;
}

TEST_F(Effects, ALargeFireworkAddsTwoHundredFifty)
{
    Effect_Create(false, kEffectFirework, 50, 50, 2, 0);
    EXPECT_EQ(Particle_ParticlesCount(Effect_AboveSystem()), 250);
    Effect_Clear();
    EXPECT_EQ(Particle_ParticlesCount(Effect_AboveSystem()), 0);
}

TEST_F(Effects, RainAndSnowFallOverTheWholeRoom)
{
    struct Case {
        int32_t kind, size, count;
        float xmin;
    };
    for (const Case c : {Case{kEffectRain, 0, 2, 0}, Case{kEffectRain, 2, 9, 0}, Case{kEffectSnow, 1, 3, -60}}) {
        Effect_Clear();
        // The position lies far outside the room, which shows that rain and snow ignore it and
        // spread by the room's width instead.
        Effect_Create(true, c.kind, 9999, 9999, c.size, 0);
        const CParticleSystem& s = *Particle_SystemGet(Effect_BelowSystem());
        ASSERT_EQ(s.count, c.count);
        for (int i = 0; i < s.count; ++i) {
            EXPECT_GE(s.particles[size_t(i)].y, -30);
            EXPECT_LT(s.particles[size_t(i)].y, -10);
            EXPECT_GE(s.particles[size_t(i)].x, c.xmin);
            // The band is 1.2 * 400 = 480 wide: 0 to 480 for rain and -60 to 420 for snow.
            EXPECT_LT(s.particles[size_t(i)].x, c.xmin + 1.2f * 400);
        }
    }
}

}  // namespace
