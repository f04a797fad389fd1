// A dialog program that answers but leaves a child of its own in its process
// group: the child ends with the runner all the same. And once the process's
// end has killed what it owns, nothing it owns starts any more.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../support/child_process.h"
#include "os/system/process.h"

namespace {

bool Alive(pid_t pid)
{
    // A zombie counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    return stat >> pid_text >> name >> state && state != "Z";
}

TEST(DialogGroup, WhatAnAnsweredDialogLeftEndsWithTheRunner)
{
    // The "dialog" answers with the number of the child it leaves behind.
    OSCapturedProgram* dialog = OS_StartCaptured({"/bin/sh", "-c", "sleep 300 & echo $!"});
    ASSERT_NE(dialog, nullptr);
    int code = -2;
    std::string output;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!OS_PollCaptured(dialog, &code, &output)) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the dialog never answered";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    OS_EndCaptured(dialog);
    EXPECT_EQ(code, 0);
    const pid_t left = pid_t(std::stol(output));
    ASSERT_GT(left, 0);
    EXPECT_TRUE(Alive(left)) << "it lives on while the runner does";
    OS_EndOwnedChildren(0);  // the runner's end
    bool gone = false;
    for (int i = 0; i < 400 && !gone; ++i) {
        gone = !Alive(left);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << "the answered dialog's child outlived the runner";
    if (!gone) kill(left, SIGKILL);
}

// A fatal signal handled on another thread kills the owned children while
// the main thread is starting one it does not own yet; the process then
// ends. The child must not be let go meanwhile: what it started would
// outlive the process. Here the kill comes first, then the start, in a
// copy of the test that ends after both.
TEST(DialogGroup, NoOwnedProgramStartsOnceTheEndKilledWhatItOwns)
{
    const std::filesystem::path mark =
        std::filesystem::temp_directory_path() / ("owned_after_end_" + std::to_string(getpid()));
    std::error_code error;
    std::filesystem::remove(mark, error);
    const std::string touch = "touch " + mark.string();
    const pid_t ending = child_process::Fork([&] {
        OS_KillOwnedChildren();
        const bool waited = OS_RunProgram({"/bin/sh", "-c", touch}, "", true, nullptr);
        OSCapturedProgram* captured = OS_StartCaptured({"/bin/sh", "-c", touch});
        return (waited ? 1 : 0) | (captured != nullptr ? 2 : 0);
    });
    ASSERT_GT(ending, 0);
    const int status = child_process::Wait(ending, 60, "the process that ends");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "started: 1 the waited program, 2 the captured one";
    EXPECT_FALSE(std::filesystem::exists(mark)) << "an owned program ran";
    std::filesystem::remove(mark, error);
}

}  // namespace
