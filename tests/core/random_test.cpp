// The engine generator against sequences worked out by hand from its
// definition (seeding step, WELL512a step, both mixing constants), and the
// C-library-style generator against the C standard's example sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/maths/random.h"

namespace {

class RandomTest : public ::testing::Test {
protected:
    // The generators are global, so each test starts from the reset state and leaves it behind for
    // the next.
    void SetUp() override { Random_Reset(); }
    void TearDown() override { Random_Reset(); }
};

std::vector<uint32_t> draws(int n)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Random_Next());
    return out;
}

struct Golden {
    int32_t seed;
    std::vector<uint32_t> first;
};

const Golden kGolden[] = {
    {0, {3451936207u, 4135062255u, 1095073265u, 2780593969u, 3765700327u, 2312216226u}},
    {1, {392972662u, 1731275496u, 3795614393u, 1677538720u, 69047157u, 3011896210u}},
    {12345, {1715860630u, 540338984u, 2181573377u, 2053762291u, 1826726686u, 179941711u}},
    {-1, {2535515805u, 2545420381u, 3987328488u, 3411576027u, 145322735u, 111155292u}},
    {2101988, {3255950009u, 692655584u, 3714899727u, 1745209893u, 1484111426u, 2419444037u}},
};

TEST_F(RandomTest, GoldenSequencesAfterSeeding)
{
    for (const Golden& g : kGolden) {
        // Seeding answers the seed it was given.
        EXPECT_EQ(Random_Seed(g.seed), g.seed);
        EXPECT_EQ(draws(6), g.first) << "seed " << g.seed;
        // Still the seed after six draws: it is kept apart from the state that the draws advance.
        EXPECT_EQ(Random_GetSeed(), g.seed);
    }
}

TEST_F(RandomTest, OldVersionMaskGivesItsOwnFormulaSequence)
{
    // The older constant differs only in bit 2, which the five-bit shift of
    // the mixing step always clears: both constants give the same numbers.
    Random_SetOldVersion(true);
    for (const Golden& g : kGolden) {
        Random_Seed(g.seed);
        EXPECT_EQ(draws(6), g.first) << "seed " << g.seed;
    }
    // Switched back before the check that the current constant still gives the sequence of seed 0.
    Random_SetOldVersion(false);
    Random_Seed(0);
    EXPECT_EQ(draws(6), kGolden[0].first);
}

TEST_F(RandomTest, ProcessStartIsSeedZero)
{
    // No seeding here: the reset done by the fixture must alone give seed 0 and its sequence.
    EXPECT_EQ(Random_GetSeed(), 0);
    EXPECT_EQ(draws(6), kGolden[0].first);
    Random_Reset();
    EXPECT_EQ(draws(2), std::vector<uint32_t>(kGolden[0].first.begin(), kGolden[0].first.begin() + 2));
}

TEST_F(RandomTest, SameSeedSameSequence)
{
    Random_Seed(777);
    const auto a = draws(100);
    Random_Seed(777);
    EXPECT_EQ(draws(100), a);
}

TEST_F(RandomTest, RealStaysBelowItsBound)
{
    Random_Seed(0);
    // 3451936207 / 2^32, and x times it for other bounds.
    EXPECT_DOUBLE_EQ(Random_Real(1.0), 3451936207.0 / 4294967296.0);
    // Each call takes one draw, so this uses the second number of seed 0: about 0.96277 * 10 =
    // 9.6277.
    EXPECT_DOUBLE_EQ(Random_Real(10.0), 10.0 * (4135062255.0 / 4294967296.0));
    for (int i = 0; i < 10000; ++i) {
        const double r = Random_Real(1.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST_F(RandomTest, IntegerDraws)
{
    Random_Seed(0);
    EXPECT_EQ(Random_Int(10), 3451936207u % 10);
    // The sign of the bound is dropped: 4135062255 % 10 = 5.
    EXPECT_EQ(Random_Int(-10), 4135062255u % 10);
    // A bound of 0 uses up no draw, as the next line still gets the third number of the sequence.
    EXPECT_EQ(Random_Int(0), 0u);
    // The magnitude of INT32_MIN is 2147483648, which does not fit an int32; the draw is smaller
    // and comes back unchanged.
    EXPECT_EQ(Random_Int(INT32_MIN), 1095073265u % 2147483648u);

    Random_Seed(0);
    // Two draws make one number, the first as the low half and the second as the high half, with
    // the top bit cleared to keep it non-negative. Here r % 1000 is 879.
    const uint64_t r = ((uint64_t{4135062255u} << 32) | 3451936207u) & 0x7FFFFFFFFFFFFFFFull;
    EXPECT_EQ(Random_Int64Below(1000), static_cast<int64_t>(r % 1000));
    Random_Seed(0);
    // A negative bound negates the result, giving -879.
    EXPECT_EQ(Random_Int64Below(-1000), -static_cast<int64_t>(r % 1000));
    Random_Seed(0);
    EXPECT_EQ(Random_Int64Below(0), 0);
    EXPECT_EQ(Random_Next(), kGolden[0].first[0]) << "n = 0 draws nothing";
}

TEST_F(RandomTest, ClockSeedMixesBothHalves)
{
    // With hi = 0x01234567 and lo = 0x89ABCDEF: hi + lo = 0x8ACF1356, xor lo >> 16 (0x89AB) gives
    // 0x8ACF9AFD, xor lo << 16 (0xCDEF0000) gives 0x47209AFD, which is 1193319165.
    EXPECT_EQ(Random_SeedFromClock(0x0123456789ABCDEFll), 1193319165u);
    EXPECT_EQ(Random_SeedFromClock(0), 0u);
    // lo = 0x10000: (0 + lo) ^ 1 ^ 0 (lo << 16 wraps away)
    EXPECT_EQ(Random_SeedFromClock(0x10000), 0x10001u);
}

TEST_F(RandomTest, RandomizeSeedsWithWhatItAnswers)
{
    const uint32_t seed = Random_Randomize();
    EXPECT_EQ(static_cast<uint32_t>(Random_GetSeed()), seed);
    const auto a = draws(4);
    // Seeding with the answered value must replay the draws made after Random_Randomize.
    Random_Seed(static_cast<int32_t>(seed));
    EXPECT_EQ(draws(4), a);
}

TEST_F(RandomTest, RandomizeReadsTheClockATestSets)
{
    Random_SetClock([]() -> int64_t { return 0x0123456789ABCDEFll; });
    EXPECT_EQ(Random_Randomize(), 1193319165u);
    EXPECT_EQ(Random_Randomize(), 1193319165u);  // the same clock, the same seed
    // The fixed clock is taken out here rather than left to the teardown.
    Random_SetClock(nullptr);
}

TEST_F(RandomTest, CLibraryGeneratorFollowsTheStandardExample)
{
    const int expected[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
    // No CRandom_Seed before this: the sequence is that of the reset state.
    for (int e : expected) EXPECT_EQ(CRandom_Next(), e);
    CRandom_Seed(CRANDOM_GAME_SEED);
    const int game[] = {21441, 26792, 1252, 11069, 18435};
    for (int e : game) EXPECT_EQ(CRandom_Next(), e);
    // Random_Reset also takes the C-style generator back from the game seed to its first number.
    Random_Reset();
    EXPECT_EQ(CRandom_Next(), 16838);
}

}  // namespace
