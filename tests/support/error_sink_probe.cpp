// Tests of the shared error sink that fail on purpose; the harness's own test
// (tests/core/error_sink_test.cpp) runs them and reads what each printed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "core/errors/error.h"
#include "error_sink.h"

namespace {

using error_sink::ExpectFatal;
using error_sink::Pattern;

// Made before main: the first test is blamed for it.
const bool g_reported_at_start = [] {
    Error_ReportRuntime("a report at static initialization", true);
    return true;
}();

TEST(Probe, FirstTestIsBlamedForAReportBeforeMain) { EXPECT_TRUE(g_reported_at_start); }

TEST(Probe, UnclaimedFatalFails) { Error_Fatal("probe %s", "unclaimed"); }

TEST(Probe, ClaimedFatalPasses)
{
    ExpectFatal expect("a claimed");
    Error_Fatal("a claimed report");
}

TEST(Probe, PatternClaims)
{
    ExpectFatal expect(Pattern{"argument [0-9]+ incorrect"});
    Error_Fatal("argument 12 incorrect type");
}

TEST(Probe, ExpectationThatNeverCameFails) { ExpectFatal expect("never reported"); }

// A claim is of one report unless it says how many: a meant report that
// comes again is a fault the claim must not hide.
TEST(Probe, ClaimOfOneFailsWhenItComesTwice)
{
    ExpectFatal expect("twice");
    Error_Fatal("twice");
    Error_Fatal("twice");
}

TEST(Probe, ClaimOfTwoPassesWhenTwoCome)
{
    ExpectFatal expect(Pattern{"^again [0-9]$"}, 2);
    Error_Fatal("again 1");
    Error_Fatal("again 2");
}

TEST(Probe, ClaimOfTwoFailsWhenOneComes)
{
    ExpectFatal expect("only once", 2);
    Error_Fatal("only once");
}

TEST(Probe, AllowFatalClaimsWithoutNeedingAny)
{
    { error_sink::AllowFatal none_came(Pattern{"^DoAdd"}); }
    error_sink::AllowFatal allow(Pattern{"^DoAdd"});
    Error_Fatal("DoAdd :: Execution Error");
    Error_Fatal("DoAdd :: Execution Error");
}

TEST(Probe, AllowFatalClaimsOnlyMatchingReports)
{
    error_sink::AllowFatal allow(Pattern{"^DoAdd"});
    Error_Fatal("DoSub :: Execution Error");
}

TEST(Probe, ClaimCoversOnlyMatchingReports)
{
    ExpectFatal expect("the meant one");
    Error_Fatal("the meant one");
    Error_Fatal("another one");
}

TEST(Probe, ClaimEndsWithItsScope)
{
    {
        ExpectFatal expect("in scope");
        Error_Fatal("in scope");
    }
    Error_Fatal("in scope, after it ended");
}

// A game to return to: the first fatal report stops it and suppresses the
// rest, which are neither shown nor logged.
TEST(Probe, SuppressedSecondFatalFails)
{
    Error_Settings().gameToReturnTo = true;
    {
        ExpectFatal expect("first");
        Error_Fatal("first");
    }
    ASSERT_TRUE(Error_State().suppressed);
    Error_Fatal("second, suppressed");
}

// Code that resets the error state drops the shared sink; its reports are
// still watched.
TEST(Probe, FatalAfterTheSinkWasDroppedFails)
{
    Error_Reset();
    Error_Settings().gameToReturnTo = true;
    Error_Fatal("after the reset");
}

TEST(Probe, EveryErrorFatalMakesAReportFatal)
{
    Error_Settings().errorsFatal = true;
    Error_ReportRuntime("a report made fatal", false);
}

TEST(Probe, NonFatalReportPasses) { Error_ReportRuntime("only a notice", false); }

TEST(Probe, FatalFromAnotherThreadFails)
{
    std::thread other([] { Error_Fatal("from a thread"); });
    other.join();
}

// A child the test forks ends at a fatal report nobody claimed, as it would
// without the sink; its own claims hold in it.
TEST(Probe, UnclaimedFatalInAForkedChildEndsIt)
{
    for (bool claimed : {true, false}) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (claimed) {
                ExpectFatal expect("claimed in a child");
                Error_Fatal("claimed in a child");
            } else {
                Error_Fatal("from a forked child");
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (claimed ? "claimed" : "unclaimed");
    }
}

// A claim the test holds when it forks is the test's own: a child that makes
// the same report unmeant ends at it all the same.
TEST(Probe, ParentsClaimDoesNotCoverAForkedChild)
{
    ExpectFatal expect("meant in the test");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Error_Fatal("meant in the test, made by its child");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    Error_Fatal("meant in the test");
}

// A claim that outlives its test is judged as the test ends.
TEST(Probe, ClaimOutlivingItsTestFails) { static ExpectFatal outliving("never in a static claim"); }

// A catch left open hides every fatal error after it.
TEST(Probe, CatchLeftOpenFails)
{
    Error_BeginCatch();
    Error_Fatal("caught, never reported");
}

// The next test must not inherit any of this.
TEST(Probe, LeavesItsStateBehind)
{
    Error_Settings().gameToReturnTo = true;
    error_sink::Install([](const char*, bool) { ADD_FAILURE() << "a callback of an earlier test"; });
    Error_State().suppressed = true;
    Error_SetSink(nullptr);
}

TEST(Probe, StartsFromAResetState)
{
    EXPECT_FALSE(Error_State().suppressed);
    EXPECT_FALSE(Error_Settings().gameToReturnTo);
    EXPECT_TRUE(Error_HasSink());
    std::vector<std::string> seen;
    error_sink::Install([&](const char* text, bool fatal) { seen.push_back(std::string(fatal ? "F " : "") + text); });
    ExpectFatal expect("claimed");
    Error_Fatal("claimed");
    Error_ReportRuntime("notice", false);
    EXPECT_EQ(seen, (std::vector<std::string>{"F claimed", "notice"}));
}

// A report between tests is blamed on the next one.
struct ProbeSuite : ::testing::Test {
    static void SetUpTestSuite()
    {
        Error_SetSink([](const char*, bool) {});
        Error_Fatal("in the suite's set-up");
    }
};

TEST_F(ProbeSuite, ReportBeforeTheTestFails) {}

// A report after the last test fails the run.
struct ProbeLastSuite : ::testing::Test {
    static void TearDownTestSuite() { Error_Fatal("in the last suite's tear-down"); }
};

TEST_F(ProbeLastSuite, Passes) {}

}  // namespace
