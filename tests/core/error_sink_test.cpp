// The shared error sink of the test programs, seen from outside: its probe
// program's tests run in one process, and each test's section of the output
// says whether it passed and why.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_process.h"

namespace {

// The lines from a test's "[ RUN ]" line to the one that ends it.
std::string Section(const std::string& output, const std::string& test)
{
    // The line break after the name keeps a test whose name merely begins the same from matching.
    const size_t start = output.find("[ RUN      ] " + test + "\n");
    if (start == std::string::npos) return std::string();
    const size_t ok = output.find("[       OK ] " + test + " ", start);
    const size_t failed = output.find("[  FAILED  ] " + test + " ", start);
    // npos is the largest size_t, so the minimum is whichever end line was found, or the earlier
    // of two. It stays npos only when the test never ended, for instance because the probe died in
    // it.
    const size_t end = std::min(ok, failed);
    if (end == std::string::npos) return std::string();
    return output.substr(start, output.find('\n', end) - start);
}

// One row of the table: a probe test, the result it must have and the texts its section must
// contain. A passing test lists no texts, so only its result is checked.
struct ProbeCase {
    const char* test;
    bool passes;
    std::vector<const char*> texts;  // each in the test's section, before its end
};

TEST(ErrorSinkTest, ATestFailsOnEveryFatalReportNobodyClaimed)
{
    // The process id keeps test programs running at the same time from writing to one file.
    const std::string out = ::testing::TempDir() + "error_sink_probe_" + std::to_string(getpid()) + ".txt";
    // The probe's tests fail on purpose: no report of theirs joins the run's.
    const int status = child_process::Run("env -u GTEST_OUTPUT -u GTEST_FILTER -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX "
                                          ERROR_SINK_PROBE " > " + out + " 2>&1",
                                          60);
    std::ifstream file(out);
    std::stringstream read;
    read << file.rdbuf();
    const std::string output = read.str();
    // Removed before the first check, so a failing assertion leaves no file behind; the text is
    // already in memory.
    std::remove(out.c_str());
    // The exit status has a meaning only if the process ended by itself and not by a signal, so
    // this must hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    // 1 is googletest's status for a run with failed tests, which is the right outcome here. 0
    // would mean that the tests meant to fail had passed.
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;

    const ProbeCase cases[] = {
        {"Probe.FirstTestIsBlamedForAReportBeforeMain",
         false,
         {"1 fatal report nobody claimed before this test began", "a report at static initialization"}},
        {"Probe.UnclaimedFatalFails", false, {"1 fatal report nobody claimed in this test", "[probe unclaimed]"}},
        {"Probe.ClaimedFatalPasses", true, {}},
        {"Probe.PatternClaims", true, {}},
        {"Probe.ExpectationThatNeverCameFails", false, {"expected a fatal report containing \"never reported\"; none came"}},
        {"Probe.ClaimOfOneFailsWhenItComesTwice", false, {"expected 1 fatal report containing \"twice\"; 2 came"}},
        {"Probe.ClaimOfTwoPassesWhenTwoCome", true, {}},
        {"Probe.ClaimOfTwoFailsWhenOneComes", false, {"expected 2 fatal reports containing \"only once\"; 1 came"}},
        {"Probe.AllowFatalClaimsWithoutNeedingAny", true, {}},
        {"Probe.AllowFatalClaimsOnlyMatchingReports", false, {"[DoSub :: Execution Error]"}},
        {"Probe.ClaimCoversOnlyMatchingReports", false, {"1 fatal report nobody claimed", "[another one]"}},
        {"Probe.ClaimEndsWithItsScope", false, {"1 fatal report nobody claimed", "[in scope, after it ended]"}},
        {"Probe.SuppressedSecondFatalFails", false, {"1 fatal report nobody claimed", "[second, suppressed]"}},
        {"Probe.FatalAfterTheSinkWasDroppedFails", false, {"[after the reset]"}},
        {"Probe.EveryErrorFatalMakesAReportFatal", false, {"[a report made fatal]"}},
        {"Probe.NonFatalReportPasses", true, {}},
        {"Probe.FatalFromAnotherThreadFails", false, {"[from a thread]"}},
        {"Probe.UnclaimedFatalInAForkedChildEndsIt",
         false,
         {"a fatal report nobody claimed in a child the test program forked", "[from a forked child]", "unclaimed"}},
        {"Probe.ParentsClaimDoesNotCoverAForkedChild",
         false,
         {"a fatal report nobody claimed in a child the test program forked", "[meant in the test, made by its child]",
          "the child ended with"}},
        {"Probe.ClaimOutlivingItsTestFails", false, {"expected a fatal report containing \"never in a static claim\"; none came"}},
        {"Probe.CatchLeftOpenFails", false, {"the test left 1 error catch open"}},
        {"Probe.LeavesItsStateBehind", true, {}},
        {"Probe.StartsFromAResetState", true, {}},
        {"ProbeSuite.ReportBeforeTheTestFails", false, {"nobody claimed before this test began", "[in the suite's set-up]"}},
        {"ProbeLastSuite.Passes", true, {}},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.test);
        const std::string section = Section(output, c.test);
        // Stops at the first test that did not run or did not end, and shows the whole output,
        // since there is no section to show.
        ASSERT_FALSE(section.empty()) << output;
        // The section's last line is the test's own result, so looking for the expected one also
        // catches a test that ended the other way.
        const std::string end = std::string(c.passes ? "[       OK ] " : "[  FAILED  ] ") + c.test;
        EXPECT_NE(section.find(end), std::string::npos) << section;
        for (const char* text : c.texts) EXPECT_NE(section.find(text), std::string::npos) << section;
    }
    // After the run's summary, the report of the last suite's tear-down.
    const size_t summary = output.rfind("[==========]");
    ASSERT_NE(summary, std::string::npos) << output;
    // googletest prints this banner at the start and again at the end of a run. Searching from the
    // last one proves that the report came after all the tests, not within one.
    EXPECT_NE(output.find("1 fatal report nobody claimed after the last test ended:\n  [in the last suite's tear-down]", summary),
              std::string::npos)
        << output;
}

}  // namespace
