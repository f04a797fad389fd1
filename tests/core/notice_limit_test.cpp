// Notices a peer can cause at will: a few lines of each kind a second, the
// rest counted and told once their second is over.
#include <gtest/gtest.h>

#include <string>

#include "../support/line_console.h"
#include "core/system/notice_limit.h"
#include "core/system/timing.h"

namespace {

int64_t g_notice_now = 0;
int64_t NoticeClock() { return g_notice_now; }

class NoticeLimitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_notice_now = 5000000;
        Timing_SetClock(NoticeClock);
        Notice_Reset();
    }
    void TearDown() override
    {
        Notice_Reset();
        Timing_Reset();
    }
    LineConsole console;
};

TEST_F(NoticeLimitTest, EachKindPassesItsShareASecondAndCountsTheRest)
{
    for (int k = 0; k < 1000; ++k) {
        Notice_Limited(&console, "crc", "crc %d\n", k);
        if (k % 2 == 0) Notice_Limited(&console, "refused", "refused %d\n", k);
    }
    ASSERT_EQ(console.lines.size(), size_t(2 * kNoticesPerSecond));
    EXPECT_EQ(console.lines.front(), "crc 0\n");
    EXPECT_TRUE(console.Has("crc 9\n"));
    EXPECT_TRUE(console.Has("refused 18\n"));
    EXPECT_FALSE(console.Has("crc 10\n"));

    // Within the second nothing more is told, also when asked.
    g_notice_now += 999999;
    Notice_FlushLeftOut();
    EXPECT_EQ(console.lines.size(), size_t(2 * kNoticesPerSecond));

    // Once it is over, the count of each kind is told once, and the kinds
    // pass again.
    g_notice_now += 1;
    Notice_FlushLeftOut();
    Notice_FlushLeftOut();
    ASSERT_EQ(console.lines.size(), size_t(2 * kNoticesPerSecond + 2));
    EXPECT_TRUE(console.Has("crc: 990 more left out\n"));
    EXPECT_TRUE(console.Has("refused: 490 more left out\n"));
    Notice_Limited(&console, "crc", "crc again\n");
    EXPECT_EQ(console.lines.back(), "crc again\n");
}

TEST_F(NoticeLimitTest, AFloodThatGoesOnTellsItsCountBeforeTheNextSecondsLines)
{
    for (int second = 0; second < 3; ++second) {
        for (int k = 0; k < 50; ++k) Notice_Limited(&console, "connected", "connected %d\n", k);
        g_notice_now += 1000000;
    }
    // Each second: its share, then the count of the second before it.
    ASSERT_EQ(console.lines.size(), size_t(3 * kNoticesPerSecond + 2));
    EXPECT_EQ(console.lines[size_t(kNoticesPerSecond)], "connected: 40 more left out\n");
    EXPECT_EQ(console.lines[size_t(kNoticesPerSecond) + 1], "connected 0\n");
    Notice_FlushLeftOut();
    EXPECT_EQ(console.lines.back(), "connected: 40 more left out\n");
}

TEST_F(NoticeLimitTest, AllCountsAreToldAtOnceWhenTheSecondWillNotEnd)
{
    for (int k = 0; k < 25; ++k) Notice_Limited(&console, "connected", "connected %d\n", k);
    Notice_Limited(&console, "quiet", "quiet\n");
    g_notice_now += 1000;
    Notice_TellAllLeftOut();
    ASSERT_EQ(console.lines.size(), size_t(kNoticesPerSecond + 2));
    EXPECT_EQ(console.lines.back(), "connected: 15 more left out\n");
    // Told once: nothing is left to tell, and the second's share stays spent.
    Notice_TellAllLeftOut();
    Notice_Limited(&console, "connected", "connected again\n");
    EXPECT_EQ(console.lines.size(), size_t(kNoticesPerSecond + 2));
    g_notice_now += 1000000;
    Notice_FlushLeftOut();
    EXPECT_EQ(console.lines.back(), "connected: 1 more left out\n");
}

}  // namespace
