// Particle types, systems, emitters and the step: the values scripts see.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/maths/random.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "runner/datafile/game_header.h"

#include "../support/line_console.h"
#include "../support/cpu_reference.h"
#include "../support/error_sink.h"

namespace {

// Each test starts from empty particle and effect state, default settings and one fixed random
// seed, so the first system, type or emitter it creates gets index 0 and random results repeat
// from run to run. Tests drive the particle functions directly, then read the stored state, the
// lines caught in log, or the messages caught in errors.
class Particles : public ::testing::Test {
protected:
    LineConsole log;
    tagIConsole* saved_log = nullptr;
    // Static so that the captureless lambda given to error_sink::Install can reach it without an
    // object. It outlives each test, which is why SetUp clears it.
    static inline std::vector<std::string> errors;

    void SetUp() override
    {
        Particle_FreeAll();
        Effect_Reset();
        Header_ResetSettings();
        Random_Seed(1234);
        // Kept before the global is replaced. log dies with the fixture, so TearDown must put the
        // old console back or ErrorConsole would dangle.
        saved_log = ErrorConsole;
        ErrorConsole = &log;
        errors.clear();
        error_sink::Install([](const char* text, bool) { errors.emplace_back(text); });
    }
    void TearDown() override
    {
        ErrorConsole = saved_log;
        Particle_FreeAll();
        Effect_Reset();
    }

    // The system must exist and i must be below its particle count. The reference points into the
    // system's own array, so read it at once and do not hold it over a create or an update.
    static const Particle& At(int32_t ps, int i) { return Particle_SystemGet(ps)->particles[size_t(i)]; }
};

TEST_F(Particles, TypeSlotsAreReusedAndMissingIndicesAreIgnored)
{
    const int32_t a = Particle_TypeCreate(), b = Particle_TypeCreate(), c = Particle_TypeCreate();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 2);
    // This leaves a hole at 1 between two live types. The next create fills it instead of
    // appending index 3, so the count ends at 3.
    Particle_TypeDestroy(b);
    EXPECT_FALSE(Particle_TypeExists(b));
    EXPECT_EQ(Particle_TypeCreate(), 1);
    EXPECT_EQ(Particle_TypeCount(), 3);
    // One index below the range, the first one past the three slots, and one far beyond.
    for (int32_t bad : {-1, 3, 100}) {
        EXPECT_FALSE(Particle_TypeExists(bad));
        Particle_TypeLife(bad, 1, 2);  // nothing happens, nothing crashes
    }
}

TEST_F(Particles, TypeSettersStoreWhatTheyAreGiven)
{
    const int32_t t = Particle_TypeCreate();
    // The two-value form still fills all three alphas: the middle one becomes the mean, (1 + 0) /
    // 2 = 0.5.
    Particle_TypeAlpha2(t, 1, 0);
    EXPECT_FLOAT_EQ(Particle_TypeGet(t)->alpha[0], 1);
    EXPECT_FLOAT_EQ(Particle_TypeGet(t)->alpha[1], 0.5f);
    EXPECT_FLOAT_EQ(Particle_TypeGet(t)->alpha[2], 0);

    // Sprite and shape exclude each other: setting a sprite zeroes the shape, and setting a shape
    // puts the sprite back to -1.
    Particle_TypeSprite(t, 4, false, true, true);
    EXPECT_EQ(Particle_TypeGet(t)->shape, 0);
    Particle_TypeShape(t, kShapeStar);
    EXPECT_EQ(Particle_TypeGet(t)->sprite, -1);

    Particle_TypeColourRGB(t, 1, 2, 3, 4, 5, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Particle_TypeGet(t)->colour[i], uint32_t(i + 1));

    // Clearing keeps the additive blend and colour words 4-6.
    Particle_TypeBlend(t, true);
    // Any life other than the default 100 will do here, so that the check after the reset proves
    // the value was restored.
    Particle_TypeLife(t, 5, 7);
    Particle_TypeReset(t);
    const ParticleType& r = *Particle_TypeGet(t);
    EXPECT_TRUE(r.additive);
    EXPECT_EQ(r.colour[3], 4u);
    EXPECT_EQ(r.colour[0], 0xFFFFFFu);
    EXPECT_EQ(r.life_min, 100);
    EXPECT_EQ(r.sprite, -1);
    EXPECT_FLOAT_EQ(r.gravity_direction, 270);
}

TEST_F(Particles, SystemSlotsAreReused)
{
    EXPECT_EQ(Particle_SystemCreate(-1, true), 0);
    EXPECT_EQ(Particle_SystemCreate(-1, true), 1);
    EXPECT_EQ(Particle_SystemCreate(-1, true), 2);
    Particle_SystemDestroy(1);
    EXPECT_EQ(Particle_SystemCreate(-1, true), 1);
}

TEST_F(Particles, CreatingGrowsTheArrayAHundredSlotsAtATime)
{
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    // Capacity grows in whole blocks of 100, so 250 particles need three blocks, 300 slots.
    Particle_Create(ps, 0, 0, t, 250);
    EXPECT_EQ(Particle_ParticlesCount(ps), 250);
    EXPECT_EQ(Particle_ParticlesCapacity(ps), 300);
    // For a direct create, zero and negative counts add nothing. An emitter's burst differs: there
    // a negative count is a chance.
    Particle_Create(ps, 0, 0, t, 0);
    Particle_Create(ps, 0, 0, t, -3);
    EXPECT_EQ(Particle_ParticlesCount(ps), 250);

    // ps + 1 and t + 1 were never created. Each call has just one bad index, so each of the two
    // messages can be tied to its own check.
    Particle_Create(ps + 1, 0, 0, t, 1);
    Particle_Create(ps, 0, 0, t + 1, 1);
    EXPECT_TRUE(log.Has("part_particles_create :: particle system does not exist!\n"));
    EXPECT_TRUE(log.Has("part_particles_create :: particle type does not exist!\n"));
    EXPECT_EQ(Particle_ParticlesCount(ps), 250);
}

TEST_F(Particles, ANegativeBurstReleasesOneParticleAboutOneCallInFour)
{
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    const int32_t em = Particle_EmitterCreate(ps);
    // A count of -4 means one chance in four of a single particle, so 4000 calls give about 1000.
    // The standard deviation is about 27, which leaves the tolerance of 100 ample. No update runs,
    // so none of them die meanwhile.
    for (int i = 0; i < 4000; ++i) Particle_EmitterBurst(ps, em, t, -4);
    EXPECT_NEAR(Particle_ParticlesCount(ps), 1000, 100);
}

TEST_F(Particles, RegionShapesHoldEveryParticle)
{
    struct Case {
        int32_t shape, distribution;
    };
    // The last two cases use other distributions, since a value crowded to the middle or pushed to
    // the edges must still land inside the shape.
    for (const Case c : {Case{kRegionEllipse, 0}, Case{kRegionDiamond, 0}, Case{kRegionLine, 0},
                         Case{kRegionEllipse, kDistrInvGaussian}, Case{kRegionDiamond, kDistrGaussian}}) {
        // Starting afresh for each case keeps the count at exactly 100 and the particle indices at
        // 0 to 99.
        Particle_FreeAll();
        const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
        const int32_t em = Particle_EmitterCreate(ps);
        Particle_EmitterRegion(ps, em, 0, 100, 0, 100, c.shape, c.distribution);
        Particle_EmitterBurst(ps, em, t, 100);
        // An assertion rather than an expectation, because the loop below indexes 100 particles.
        ASSERT_EQ(Particle_ParticlesCount(ps), 100) << c.shape;
        for (int i = 0; i < 100; ++i) {
            const float dx = At(ps, i).x - 50, dy = At(ps, i).y - 50;
            if (c.shape == kRegionEllipse) {
                // The box runs from 0 to 100 both ways, so the centre is 50 and the radius 50: the
                // squared distance may reach 2500, plus a little for rounding. A point at (10, 10)
                // would give 3200 and fail.
                EXPECT_LE(dx * dx + dy * dy, 2500.01f);
            } else if (c.shape == kRegionDiamond) {
                // A diamond bounds the sum of the two distances by the half-width of 50. At (20,
                // 20) the sum is 60, outside, although the ellipse would still hold that point
                // with 1800.
                EXPECT_LE(std::fabs(dx) + std::fabs(dy), 50.01f);
            } else {
                // The box is square, so the line is its diagonal and both coordinates must match.
                EXPECT_EQ(At(ps, i).x, At(ps, i).y);
            }
        }
    }
}

TEST_F(Particles, EmitterSlotsAreReusedAndStreamsNeedAnEmitterInUse)
{
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    EXPECT_EQ(Particle_EmitterCreate(ps), 0);
    EXPECT_EQ(Particle_EmitterCreate(ps), 1);
    Particle_EmitterDestroy(ps, 0);
    EXPECT_FALSE(Particle_EmitterExists(ps, 0));
    EXPECT_TRUE(Particle_EmitterExists(ps, 1));

    Particle_EmitterStream(ps, 0, t, 5);  // stored on the destroyed emitter: nothing streams
    ParticleSystem_Update(ps);
    EXPECT_EQ(Particle_ParticlesCount(ps), 0);
    EXPECT_EQ(Particle_SystemGet(ps)->emitters[0].stream_count, 5);

    // Reusing the slot must wipe the 5 left there by the call above, or the new emitter would
    // start streaming without being told to.
    EXPECT_EQ(Particle_EmitterCreate(ps), 0);
    EXPECT_EQ(Particle_SystemGet(ps)->emitters[0].stream_count, 0);
    Particle_EmitterStream(ps, 0, t, 5);
    ParticleSystem_Update(ps);
    EXPECT_EQ(Particle_ParticlesCount(ps), 5);

    // Emitter 7 never had a slot, so there is nowhere to store the stream and the call is
    // reported. The destroyed emitter 0 still had its slot.
    Particle_EmitterStream(ps, 7, t, 5);
    EXPECT_TRUE(log.Has("part_emitter_stream :: specified emitter does not exist\n"));
}

TEST_F(Particles, DepthMergeWalksAutomaticallyDrawnSystemsDownward)
{
    const int32_t a = Particle_SystemCreate(-1, true), b = Particle_SystemCreate(-1, true);
    const int32_t c = Particle_SystemCreate(-1, true), hidden = Particle_SystemCreate(-1, true);
    Particle_SystemDepth(a, 0);
    Particle_SystemDepth(b, 10);
    Particle_SystemDepth(c, -5);
    // The greatest depth of all, but this system is not drawn automatically, so the maximum below
    // must be 10 and not 20.
    Particle_SystemDepth(hidden, 20);
    Particle_SystemAutoDraw(hidden, false);
    EXPECT_EQ(Particle_MaxDepth(), 10);
    EXPECT_EQ(Particle_NextDepth(10), 0);
    EXPECT_EQ(Particle_NextDepth(0), -5);
    // -1e9 marks the end of the walk: no system lies deeper down. With no systems at all, the
    // maximum is the same value, so a loop that runs while the depth is above it does nothing.
    EXPECT_EQ(Particle_NextDepth(-5), -1e9f);
    Particle_SystemDestroyAll();
    EXPECT_EQ(Particle_MaxDepth(), -1e9f);
}

// The merge's walk down the depths costs about as much a system however
// many there are: ten times the systems at ten times the depths take
// about ten times as long (a scan of every system at each depth made it a
// hundred). Each the least of three walks.
TEST_F(Particles, TheDepthWalkGrowsWithTheSystemsNotTheirSquare)
{
    auto walk = [](int systems) {
        Particle_SystemDestroyAll();
        // Every system gets its own depth, so a full walk must stop exactly once per system. The
        // count check inside the timed part would show a skipped or repeated depth.
        for (int i = 0; i < systems; ++i) Particle_SystemDepth(Particle_SystemCreate(-1, true), float(i));
        return LeastCpuSeconds(3, [systems] {
            return CpuSecondsOf([systems] {
                int depths = 0;
                for (float d = Particle_MaxDepth(); d > -1e9f; d = Particle_NextDepth(d)) ++depths;
                EXPECT_EQ(depths, systems);
            });
        });
    };
    const double small = walk(2000), large = walk(20000);
    // The limit of 30 sits between the tenfold growth of a linear walk and the hundredfold growth
    // of a quadratic one. The added noise allowance keeps a very short small walk from failing the
    // test.
    EXPECT_LT(large, 30 * small + kCpuNoiseSeconds) << "2,000 systems " << small << " s, 20,000 " << large << " s";
}

// All systems together hold at most kParticlesMax: one full system leaves
// none for the others (and makes no room for them), until it lets some go.
TEST_F(Particles, TheParticlesOfAllSystemsTogetherStopAtTheBound)
{
    const int32_t t = Particle_TypeCreate();
    const int32_t full = Particle_SystemCreate(-1, true), other = Particle_SystemCreate(-1, true);
    const int32_t em = Particle_EmitterCreate(other);
    Particle_Create(full, 0, 0, t, kParticlesMax - 10);
    // Only 10 of the 1000 fit under the shared bound. The capacity check shows that the request is
    // cut down before the array grows, not after.
    Particle_EmitterBurst(other, em, t, 1000);
    EXPECT_EQ(Particle_ParticlesCount(other), 10);
    EXPECT_LE(Particle_ParticlesCapacity(other), 110);
    // The total is now at the bound, so even the system that holds nearly all the particles gets
    // no more. INT32_MAX then checks that a huge request does not overflow when it is set against
    // the room left.
    Particle_Create(full, 0, 0, t, 5);
    Particle_EmitterBurst(other, em, t, INT32_MAX);
    EXPECT_EQ(Particle_ParticlesCount(full), kParticlesMax - 10);
    EXPECT_EQ(Particle_TotalCount(), kParticlesMax);
    EXPECT_LE(Particle_ParticlesCapacity(other), 110);
    EXPECT_TRUE(log.Has("particle system 0 is full: new particles dropped (at most 1000000 in all systems)\n"));
    EXPECT_TRUE(log.Has("particle system 1 is full: new particles dropped (at most 1000000 in all systems)\n"));

    // A clear, a destroyed system and particles that die make room again.
    Particle_TypeLife(t, 1, 1);
    // Still full, so this one is dropped. After the clear, the next 20 fit and the count goes from
    // 10 to 30.
    Particle_Create(other, 0, 0, t, 1);
    EXPECT_EQ(Particle_ParticlesCount(other), 10);
    Particle_ParticlesClear(full);
    Particle_Create(other, 0, 0, t, 20);
    EXPECT_EQ(Particle_ParticlesCount(other), 30);
    // The other system is already empty, so giving back these 30 must bring the total to 0.
    Particle_SystemDestroy(other);
    EXPECT_EQ(Particle_TotalCount(), 0);
    const int32_t again = Particle_SystemCreate(-1, true);
    Particle_Create(again, 0, 0, t, 100);
    ParticleSystem_Update(again);  // every one dies at once
    EXPECT_EQ(Particle_TotalCount(), 0);
}

TEST_F(Particles, RangedDrawBoundsAndShapes)
{
    EXPECT_EQ(Particle_Random(5, 5, 0), 5);
    // Reversed bounds give back the first argument.
    EXPECT_EQ(Particle_Random(5, 3, 1), 5);
    // One value is drawn and the seed put back, so the same value must come next. If the reversed
    // call used up a draw, the second Random_Next would differ.
    const int32_t seed = Random_GetSeed();
    const uint32_t before = Random_Next();
    Random_Seed(seed);
    Particle_Random(5, 3, 2);  // draws nothing
    EXPECT_EQ(Random_Next(), before);

    int middle[3] = {};  // results within 2 of 5, per distribution
    for (int d = 0; d < 3; ++d)
        for (int i = 0; i < 3000; ++i) {
            const float v = Particle_Random(0, 10, d);
            ASSERT_GE(v, 0);
            ASSERT_LE(v, 10);
            // Only the linear distribution must stay strictly below the upper bound; the other two
            // may return it.
            if (d == 0) {
                ASSERT_LT(v, 10);
            }
            // The window from 3 to 7 is 4 wide out of 10, so an even spread puts 1200 of 3000
            // values in it. The other two must pass half, 1500, or stay under a fifth, 600.
            if (std::fabs(v - 5) < 2) ++middle[d];
        }
    EXPECT_NEAR(middle[0], 1200, 150);  // linear: 40 %
    EXPECT_GT(middle[1], 1500);         // gaussian: crowds the middle
    EXPECT_LT(middle[2], 600);          // inverse gaussian: avoids it
}

TEST_F(Particles, ALifeOfAHundredLastsExactlyAHundredSteps)
{
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    Particle_Create(ps, 0, 0, t, 3);
    // The type keeps its default life of 100. All three must survive update 99 and go in update
    // 100, which catches an error of one either way.
    for (int i = 0; i < 99; ++i) ParticleSystem_Update(ps);
    EXPECT_EQ(Particle_ParticlesCount(ps), 3);
    ParticleSystem_Update(ps);
    EXPECT_EQ(Particle_ParticlesCount(ps), 0);
}

// Lives at the ends of int: the largest rounds past int in single precision
// and stays the longest, not the shortest.
TEST_F(Particles, ALifeAtTheEndsOfIntKeepsItsSign)
{
    const int32_t ps = Particle_SystemCreate(-1, true);
    // As a float, INT32_MAX - 1 becomes 2^31, one more than int can hold, so it must be held at
    // INT32_MAX. INT32_MIN is exactly -2^31 and passes unchanged; a negative life ends at the
    // first update.
    const struct {
        int32_t min, max, life;
    } cases[] = {
        {INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MAX - 1, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        Particle_ParticlesClear(ps);
        const int32_t t = Particle_TypeCreate();
        Particle_TypeLife(t, c.min, c.max);
        Particle_Create(ps, 0, 0, t, 1);
        EXPECT_EQ(At(ps, 0).life, c.life) << c.min << " " << c.max;
        ParticleSystem_Update(ps);
        EXPECT_EQ(Particle_ParticlesCount(ps), c.life > 0 ? 1 : 0) << c.min << " " << c.max;
    }
}

TEST_F(Particles, MotionSizeAndAlphaFollowTheType)
{
    const int32_t ps = Particle_SystemCreate(-1, true);
    const int32_t fall = Particle_TypeCreate(), shrink = Particle_TypeCreate(), fade = Particle_TypeCreate();
    Particle_TypeGravity(fall, 1, 270);
    Particle_TypeSize(shrink, 0.3f, 0.3f, -0.1f, 0);
    Particle_TypeLife(fade, 10, 10);
    Particle_TypeAlpha3(fade, 1, 0.5f, 0);
    // The order of these creates fixes the indices read below: 0 falls, 1 shrinks, 2 fades. None
    // dies within the nine updates, so the indices stay valid.
    Particle_Create(ps, 0, 0, fall, 1);
    Particle_Create(ps, 0, 0, shrink, 1);
    Particle_Create(ps, 0, 0, fade, 1);

    ParticleSystem_Update(ps);
    // Gravity acts before the move within one update, so a particle at rest gains speed 1 and has
    // already moved by 1. Direction 270 is down, where y grows.
    EXPECT_FLOAT_EQ(At(ps, 0).direction, 270);
    EXPECT_FLOAT_EQ(At(ps, 0).speed, 1);
    EXPECT_NEAR(At(ps, 0).y, 1, 1e-6);
    EXPECT_FLOAT_EQ(At(ps, 2).alpha, 0.9f);
    for (int i = 0; i < 4; ++i) ParticleSystem_Update(ps);
    // After five updates the plain sum would be 0.3 - 0.5 = -0.2, so the size has been held at 0.
    EXPECT_EQ(At(ps, 1).size, 0);  // never negative
    EXPECT_FLOAT_EQ(At(ps, 2).alpha, 0.5f);
    for (int i = 0; i < 4; ++i) ParticleSystem_Update(ps);
    // The alpha goes from 1 to 0.5 over the first half of the life and on to 0 over the second. At
    // age 9 of 10 that is 0.5 x (1 - 4/5) = 0.1.
    EXPECT_NEAR(At(ps, 2).alpha, 0.1f, 1e-6);
}

TEST_F(Particles, SpawningOnStepsAndDeaths)
{
    const int32_t ps = Particle_SystemCreate(-1, true);
    const int32_t self = Particle_TypeCreate(), dies = Particle_TypeCreate(), child = Particle_TypeCreate();
    Particle_TypeStep(self, 2, self);
    Particle_Create(ps, 0, 0, self, 1);
    for (int i = 0; i < 3; ++i) ParticleSystem_Update(ps);
    // The refused spawn is reported once per update, and the particle itself lives on.
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("Error: a particle cannot spawn another of the same type"), std::string::npos);
    EXPECT_EQ(Particle_ParticlesCount(ps), 1);

    Particle_ParticlesClear(ps);
    Particle_TypeLife(dies, 1, 1);
    Particle_TypeLife(child, 50, 50);
    // A count of -1 is a chance of one in one, so each death gives exactly one child. The 20
    // deaths leave 20 children, whose longer life carries them past this update.
    Particle_TypeDeath(dies, -1, child);
    Particle_Create(ps, 0, 0, dies, 20);
    ParticleSystem_Update(ps);
    EXPECT_EQ(Particle_ParticlesCount(ps), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(At(ps, i).type, child);
}

TEST_F(Particles, TypesThatFeedThemselvesStopAtTheSystemCap)
{
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    Particle_TypeLife(t, 1, 1);
    Particle_TypeDeath(t, 2, t);  // every death makes two more, each dying at once
    Particle_Create(ps, 0, 0, t, 1);
    ParticleSystem_Update(ps);  // ends
    EXPECT_EQ(Particle_ParticlesCount(ps), 0);
    int full = 0;
    // Many particles are dropped during that single update, yet the message must appear only once.
    for (const std::string& line : log.lines) full += line.find("is full") != std::string::npos;
    EXPECT_EQ(full, 1);
}

TEST_F(Particles, HugeBurstsStopAtTheSystemCap)
{
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    const int32_t em = Particle_EmitterCreate(ps);
    Particle_EmitterBurst(ps, em, t, INT32_MAX);
    EXPECT_EQ(Particle_ParticlesCount(ps), kParticlesMax);
    Particle_EmitterBurst(ps, em, t, INT32_MIN);  // one in 2^31: no overflow on the way
    EXPECT_LE(Particle_ParticlesCount(ps), kParticlesMax);
}

TEST_F(Particles, SteppingAllocatesNothingOnceWarm)
{
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    Particle_TypeLife(t, 10, 10);
    const int32_t em = Particle_EmitterCreate(ps);
    Particle_EmitterStream(ps, em, t, 7);
    // With 7 new particles an update and a life of 10, the number levels off near 70. Thirty
    // updates are three whole lives, so the array has reached its final size before its address
    // and capacity are noted.
    for (int i = 0; i < 30; ++i) ParticleSystem_Update(ps);
    const Particle* data = Particle_SystemGet(ps)->particles.data();
    const int32_t capacity = Particle_ParticlesCapacity(ps);
    for (int i = 0; i < 30; ++i) ParticleSystem_Update(ps);
    EXPECT_EQ(Particle_SystemGet(ps)->particles.data(), data);
    EXPECT_EQ(Particle_ParticlesCapacity(ps), capacity);
}

TEST_F(Particles, ColourModesOverTheLife)
{
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    Particle_TypeLife(t, 10, 10);
    Particle_TypeColour2(t, 0x000000, 0x0000FF);
    Particle_Create(ps, 0, 0, t, 1);
    EXPECT_EQ(At(ps, 0).colour, 0u);
    for (int i = 0; i < 5; ++i) ParticleSystem_Update(ps);
    // At age 5 of 10 the red byte is halfway from 0 to 255: 127.5, rounded to 128, or 0x80.
    EXPECT_EQ(At(ps, 0).colour, 0x80u);

    Particle_TypeColourRGB(t, 10, 20, 30, 30, 0, 0);
    Particle_Create(ps, 0, 0, t, 1);
    // The first particle is only halfway through its life, so the new one is at index 1. Its red
    // is drawn from 10 up to but not including 20; green is fixed at 30 and blue at 0, so the
    // upper bits equal 30.
    const uint32_t c = At(ps, 1).colour;
    EXPECT_GE(c & 0xFF, 10u);
    EXPECT_LT(c & 0xFF, 20u);
    EXPECT_EQ(c >> 8, 30u);
}

}  // namespace
