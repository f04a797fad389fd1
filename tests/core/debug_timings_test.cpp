// The overlay's frame bookkeeping on a hand-driven clock: nested timings,
// the record limit, the frame-rate statistics and the real rate.
#include <gtest/gtest.h>

#include <string>

#include "core/system/debug_timings.h"
#include "core/system/timing.h"

namespace {

// The hand-driven clock's reading. Only the fixture and the tests move it, so every expected time
// below is an exact sum of the steps added to it.
int64_t g_now = 0;
int64_t HandClock() { return g_now; }

class DebugTimings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reading and the clock are in place before Timing_Init, so each test starts from the
        // same time, whatever the one before added.
        g_now = 1000;
        Timing_SetClock(HandClock);
        Timing_Init();
        DebugTimings_Reset();
    }
    void TearDown() override
    {
        DebugTimings_Reset();
        Timing_Reset();
    }

    // One frame whose "Total" lasts `micros`.
    static int32_t Frame(int64_t micros, int64_t present = 0)
    {
        // BeginFrame opens "Total", the clock moves, and EndFrame closes it and returns the frame
        // rate: 10000 microseconds give 1,000,000 / 10000 = 100.
        DebugOverlay_BeginFrame();
        g_now += micros;
        return DebugTimings_EndFrame(present);
    }
};

TEST_F(DebugTimings, NestedTimingsEndInReverseOrderOfTheirBeginnings)
{
    const int64_t base = Timing_GetMicroseconds();
    DebugOverlay_BeginFrame();
    const char* names[] = {"A", "B", "C"};
    for (const char* name : names) {
        g_now += 10;
        DebugOverlay_BeginTiming(0xFF112233u, name);
    }
    // "Total" counts as an open timing too, hence 4 and not 3.
    EXPECT_EQ(DebugTimings_Depth(), 4);
    for (int i = 0; i < 3; ++i) {
        g_now += 100;
        DebugOverlay_EndTiming();
    }
    // Ended timings keep their records. C began at 30 and ends after one step of 100, at 130; B
    // ends at 230 and A at 330.
    ASSERT_EQ(DebugTimings_Count(), 4);
    EXPECT_STREQ(DebugTimings_Get(0).name, "Total");
    EXPECT_EQ(DebugTimings_Get(0).colour, 0xFF000080u);
    // C closes first, A last; Total is still open.
    EXPECT_EQ(DebugTimings_Get(3).end - base, 130);
    EXPECT_EQ(DebugTimings_Get(2).end - base, 230);
    EXPECT_EQ(DebugTimings_Get(1).end - base, 330);
    EXPECT_EQ(DebugTimings_Get(1).start - base, 10);
    EXPECT_EQ(DebugTimings_Depth(), 1);
    DebugOverlay_EndTiming();
    DebugOverlay_EndTiming();  // none open: nothing
    EXPECT_EQ(DebugTimings_Depth(), 0);
    // The clock has not moved since A ended, so "Total" ends at the same 330.
    EXPECT_EQ(DebugTimings_Get(0).end - base, 330);
}

TEST_F(DebugTimings, ATimingWithoutAFrameBeginsOneAndTheRecordsStopAt1024)
{
    DebugOverlay_BeginTiming(0xFF00FF00u, "IO");
    EXPECT_TRUE(DebugTimings_FrameStarted());
    ASSERT_EQ(DebugTimings_Count(), 2);
    EXPECT_STREQ(DebugTimings_Get(1).name, "IO");
    // Two records exist already, so the limit is reached partway through this loop and the
    // remaining calls add neither a record nor a level of depth.
    for (int i = 0; i < 2000; ++i) DebugOverlay_BeginTiming(0xFFFFFFFFu, "Text");
    EXPECT_EQ(DebugTimings_Count(), kMaxFrameTimings);
    EXPECT_EQ(DebugTimings_Depth(), kMaxFrameTimings);
    DebugTimings_EndFrame(0);
    EXPECT_FALSE(DebugTimings_FrameStarted());
}

TEST_F(DebugTimings, StatisticsStayAtTheirStartValuesForTheFirst101Frames)
{
    for (int i = 0; i < 101; ++i) EXPECT_EQ(Frame(10000), 100);
    const FrameRateStats& s = DebugTimings_Stats();
    // The extremes of int32_t, so that the first rate counted replaces both.
    EXPECT_EQ(s.min_fps, 2147483647);
    EXPECT_EQ(s.max_fps, -2147483647 - 1);
    EXPECT_EQ(s.avg_fps, 30);
    EXPECT_EQ(s.frames, 101);
    Frame(10000);  // 100 fps
    EXPECT_EQ(s.min_fps, 100);
    EXPECT_EQ(s.max_fps, 100);
    EXPECT_EQ(s.avg_fps, 65);  // (100 + 30) / 2
    Frame(40000);  // 25 fps
    EXPECT_EQ(s.min_fps, 25);
    EXPECT_EQ(s.max_fps, 100);
    // The average is halved with each new rate, (25 + 65) / 2, so recent frames weigh more than
    // old ones.
    EXPECT_EQ(s.avg_fps, 45);
}

TEST_F(DebugTimings, RealRateIsTheTotalTimingAloneWhileTheFrameRateAddsThePresentTime)
{
    EXPECT_EQ(Frame(4000, 1000), 200);  // 1,000,000 / (4000 + 1000)
    EXPECT_DOUBLE_EQ(DebugTimings_RealFps(), 250.0);
    // 1,000,000 / 3000 is cut to a whole number here, while the real rate keeps its fraction.
    EXPECT_EQ(Frame(3000, 0), 333);
    EXPECT_DOUBLE_EQ(DebugTimings_RealFps(), 1000000.0 / 3000.0);
    // A frame measured as 0 keeps the previous rates.
    EXPECT_EQ(Frame(0, 0), 333);
    EXPECT_DOUBLE_EQ(DebugTimings_RealFps(), 1000000.0 / 3000.0);
}

TEST_F(DebugTimings, ClosingAFrameEndsOnlyTheInnermostOpenTiming)
{
    DebugOverlay_BeginFrame();
    g_now += 500;
    DebugOverlay_BeginTiming(0xFF0000FFu, "Update");
    g_now += 500;
    DebugTimings_EndFrame(0);
    EXPECT_EQ(DebugTimings_Get(1).end - DebugTimings_Get(1).start, 500);
    // A record not yet ended has its start as its end and so reads as lasting 0.
    EXPECT_EQ(DebugTimings_Get(0).end, DebugTimings_Get(0).start);  // "Total" left open
}

}  // namespace
