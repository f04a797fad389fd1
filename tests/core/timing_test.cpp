// The clock, the paced sleep and game time, all on a hand-driven clock.
#include <gtest/gtest.h>

#include <vector>

#include "core/system/timing.h"

namespace {

// The fake clock moves only when the sleeper blocks or the pump runs.
int64_t g_timing_now = 0;
int64_t g_pump_step = 0;
int g_pumps = 0;
std::vector<int64_t> g_blocks;

int64_t fake_clock() { return g_timing_now; }
void fake_sleep(int64_t ms)
{
    g_blocks.push_back(ms);
    g_timing_now += ms * 1000;
}
void fake_pump()
{
    ++g_pumps;
    g_timing_now += g_pump_step;
}

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Timing_Reset();
        g_timing_now = 5000000;  // any origin: the clock counts from Timing_Init
        g_pump_step = 1000;
        g_pumps = 0;
        g_blocks.clear();
        Timing_SetClock(fake_clock);
        Timing_SetBlockingSleep(fake_sleep);
        Timing_SetMessagePump(fake_pump);
        Timing_Init();
    }
    void TearDown() override { Timing_Reset(); }
};

TEST_F(TimingTest, ClockCountsFromInit)
{
    EXPECT_EQ(Timing_GetMicroseconds(), 0);
    g_timing_now += 123456789012LL;  // well past 32 bits
    EXPECT_EQ(Timing_GetMicroseconds(), 123456789012LL);
}

TEST_F(TimingTest, SleepSplitsBlockingAndPolling)
{
    struct Case {
        int margin_ms;
        int64_t wait_us;
        std::vector<int64_t> blocks;  // milliseconds handed to the kernel
        int64_t waited_us;            // with the pump advancing 1000 us a call
        int pumps;
    };
    const Case cases[] = {
        {10, 16666, {6}, 17000, 11},          // (16666 - 10000) / 1000 = 6 ms, then 10.666 ms polled
        {20, 15000, {}, 15000, 15},           // margin covers it all: no blocking
        {10, 5000000, {2990}, 3000000, 10},   // capped to 3 s
        {10, 3000000, {2990}, 3000000, 10},
        {10, 2999999, {2989}, 3000000, 11},
        {0, 4000, {4}, 5000, 1},              // no margin: still pumps once
        {-5, 4000, {4}, 5000, 1},             // a negative margin never blocks past due
        {10, 10999, {}, 11000, 11},
        {10, 11000, {1}, 11000, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "margin " << c.margin_ms << " wait " << c.wait_us);
        g_blocks.clear();
        g_pumps = 0;
        Timing_SetSleepMargin(c.margin_ms);
        const int64_t before = Timing_GetMicroseconds();
        Timing_Sleep(c.wait_us);
        EXPECT_EQ(g_blocks, c.blocks);
        EXPECT_EQ(Timing_GetMicroseconds() - before, c.waited_us);
        EXPECT_EQ(g_pumps, c.pumps);
    }
}

TEST_F(TimingTest, SleepOfNothingReturnsAtOnce)
{
    for (int64_t wait : {int64_t(0), int64_t(-1), INT64_MIN}) {
        Timing_Sleep(wait);
        Timing_SleepMicroseconds(wait);
    }
    EXPECT_TRUE(g_blocks.empty());
    EXPECT_EQ(g_pumps, 0);
    EXPECT_EQ(Timing_GetMicroseconds(), 0);
}

TEST_F(TimingTest, SleepEndsWhenTheClockGoesBack)
{
    g_pump_step = -1;  // the first poll reads a time before the start
    Timing_Sleep(5000);
    EXPECT_EQ(g_pumps, 1);
}

TEST_F(TimingTest, SleepWithoutPumpPollsTheClock)
{
    Timing_SetMessagePump(nullptr);
    Timing_SetSleepMargin(0);
    Timing_Sleep(7000);
    EXPECT_EQ(g_blocks, std::vector<int64_t> {7});
    EXPECT_EQ(Timing_GetMicroseconds(), 7000);
}

TEST_F(TimingTest, MarginDefaultsToTen)
{
    Timing_SetSleepMargin(3);
    Timing_Reset();
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
}

TEST_F(TimingTest, FixedTargetAdvancesOneFramePerUpdate)
{
    struct Case {
        double fps;
        int64_t step_us;
    };
    for (const Case c : {Case {60, 16666}, Case {30, 33333}, Case {50, 20000}, Case {144, 6944}}) {
        SCOPED_TRACE(c.fps);
        CTimingSource source;
        g_timing_now += 777;
        source.SetFPS(c.fps);
        EXPECT_EQ(source.last_stamp, Timing_GetMicroseconds());
        const int64_t first = source.last_stamp;
        g_timing_now += 1;  // real time is ignored with a target
        source.Update();
        source.Update();
        EXPECT_EQ(source.last_stamp, first + 2 * c.step_us);
        EXPECT_EQ(source.last_delta, c.step_us);
        EXPECT_EQ(source.elapsed, 2 * c.step_us);
        EXPECT_EQ(source.GetFPS(), c.fps);
    }
}

// A target near 0 (a script may ask for 1e-300 frames a second) steps a day
// at most, where its step in microseconds has no 64-bit value.
TEST_F(TimingTest, AFixedTargetNearZeroStepsADayAtMost)
{
    constexpr int64_t kDay = int64_t{86400} * 1000000;
    for (const double fps : {1e-300, 1e-12, 1e-9}) {
        SCOPED_TRACE(fps);
        CTimingSource source;
        source.SetFPS(fps);
        const int64_t first = source.last_stamp;
        source.Update();
        source.Update();
        EXPECT_EQ(source.last_delta, kDay);
        EXPECT_EQ(source.elapsed, 2 * kDay);
        EXPECT_EQ(source.last_stamp, first + 2 * kDay);
    }
    CTimingSource source;
    source.SetFPS(0.25);  // below a day, as it is
    source.Update();
    EXPECT_EQ(source.last_delta, 4000000);
}

TEST_F(TimingTest, RealTimeIsMeasured)
{
    CTimingSource source;
    source.SetFPS(0);
    EXPECT_EQ(source.last_stamp, 0);
    EXPECT_EQ(source.GetFPS(), 30);  // no update yet

    g_timing_now += 1000;
    source.Update();
    g_timing_now += 20000;
    source.Update();
    EXPECT_EQ(source.last_delta, 20000);
    EXPECT_EQ(source.elapsed, 21000);
    EXPECT_EQ(source.GetFPS(), 50);

    source.Update();  // no time passed
    EXPECT_EQ(source.last_delta, 0);
    EXPECT_EQ(source.GetFPS(), 30);
}

TEST_F(TimingTest, PausedSourceKeepsStampingButNotCounting)
{
    CTimingSource source;
    source.SetFPS(60);
    source.Update();
    source.paused = true;
    source.Update();
    EXPECT_EQ(source.elapsed, 16666);
    EXPECT_EQ(source.last_delta, 16666);

    source.Reset();  // keeps the target, clears the rest
    EXPECT_EQ(source.target_fps, 60);
    EXPECT_FALSE(source.paused);
    EXPECT_EQ(source.elapsed, 0);
    EXPECT_EQ(source.last_delta, 0);
    EXPECT_EQ(source.last_stamp, Timing_GetMicroseconds());
}

TEST(TimingRealClock, IsMonotonic)
{
    Timing_Reset();
    Timing_Init();
    const int64_t a = Timing_GetMicroseconds();
    const int64_t b = Timing_GetMicroseconds();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
}

}  // namespace
