// The test harness's own guards: a child program past its deadline is ended
// with everything it started and fails the test by name, and a test without
// a window skips on a developer's machine but fails under the test command.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../support/child_process.h"
#include "../support/window_required.h"

namespace {

int g_child_status = 0;

// True once the process has ended: gone, or a zombie that whoever adopted
// it has not reaped yet.
bool ProcessGone(pid_t pid)
{
    for (int i = 0; i < 5000; ++i) {
        if (kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t name_end = line.rfind(')');
        if (name_end != std::string::npos && name_end + 2 < line.size() &&
            (line[name_end + 2] == 'Z' || line[name_end + 2] == 'X'))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(ChildDeadline, AChildThatEndsInTimeAnswersItsStatusAndFailsNothing)
{
    const int status = child_process::Run("exit 3", 30);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

// A child's word that it is ready (it has set itself up), read within a
// bound far above a loaded machine's start: the deadlines below count from
// it, so the child is tested in the state it means to be in.
bool ReadyWithin(int fd, int seconds)
{
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    return poll(&p, 1, seconds * 1000) == 1 && read(fd, &byte, 1) == 1;
}

TEST(ChildDeadline, AHangingCommandIsEndedWithWhatItStartedAndNamed)
{
    static std::string pid_file;
    pid_file = testing::TempDir() + "child_deadline_" + std::to_string(getpid()) + ".pid";
    std::remove(pid_file.c_str());
    // The shell waits on a program of its own: both must end. It says so
    // once the program runs.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string command = "/bin/sleep 300 & echo $! > '" + pid_file + "'; echo >&" + std::to_string(ready[1]) + "; wait";
    static pid_t shell;
    shell = child_process::Fork([&] {
        close(ready[0]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    close(ready[1]);
    ASSERT_GT(shell, 0);
    const bool started = ReadyWithin(ready[0], 60);
    close(ready[0]);
    EXPECT_TRUE(started) << "the shell did not start its program";
    EXPECT_NONFATAL_FAILURE(g_child_status = child_process::Wait(shell, 0.5, "the shell"), "still ran after 0.5 s");
    EXPECT_TRUE(WIFSIGNALED(g_child_status) && WTERMSIG(g_child_status) == SIGTERM) << g_child_status;
    pid_t sleeper = 0;
    std::ifstream(pid_file) >> sleeper;
    std::remove(pid_file.c_str());
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(ProcessGone(sleeper)) << "the shell's program outlived it";
}

TEST(ChildDeadline, AChildThatIgnoresTheRequestToEndIsKilled)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    static pid_t child;
    child = child_process::Fork([&] {
        signal(SIGTERM, SIG_IGN);
        if (write(ready[1], "r", 1) != 1) return 1;
        for (;;) pause();
        return 0;
    });
    close(ready[1]);
    ASSERT_GT(child, 0);
    const bool deaf = ReadyWithin(ready[0], 60);
    close(ready[0]);
    EXPECT_TRUE(deaf) << "the child did not get ready";
    EXPECT_NONFATAL_FAILURE(g_child_status = child_process::Wait(child, 0.2, "the deaf child", nullptr, 0.3),
                            "the deaf child still ran");
    EXPECT_TRUE(WIFSIGNALED(g_child_status) && WTERMSIG(g_child_status) == SIGKILL) << g_child_status;
}

// Streams the reason as the tests that need a window do.
void WithoutWindow() { SKIP_OR_FAIL_WITHOUT_WINDOW() << "no window here"; }

class WindowRequirement : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* value = std::getenv("RUNNER_TESTS_NEED_WINDOW");
        had_ = value != nullptr;
        if (had_) saved_ = value;
    }
    void TearDown() override
    {
        if (had_) setenv("RUNNER_TESTS_NEED_WINDOW", saved_.c_str(), 1);
        else unsetenv("RUNNER_TESTS_NEED_WINDOW");
    }
    bool had_ = false;
    std::string saved_;
};

TEST_F(WindowRequirement, TheTestCommandsVariableTurnsTheSkipIntoAFailure)
{
    struct Case {
        const char* value;  // null: unset
        ::testing::TestPartResult::Type outcome;
    } cases[] = {
        {nullptr, ::testing::TestPartResult::kSkip},
        {"", ::testing::TestPartResult::kSkip},
        {"0", ::testing::TestPartResult::kSkip},
        {"1", ::testing::TestPartResult::kFatalFailure},
    };
    for (const Case& c : cases) {
        if (c.value != nullptr) setenv("RUNNER_TESTS_NEED_WINDOW", c.value, 1);
        else unsetenv("RUNNER_TESTS_NEED_WINDOW");
        EXPECT_EQ(NoWindowOutcome(), c.outcome) << (c.value != nullptr ? c.value : "unset");
    }
    setenv("RUNNER_TESTS_NEED_WINDOW", "1", 1);
    EXPECT_FATAL_FAILURE(WithoutWindow(), "no window here");
}

}  // namespace
