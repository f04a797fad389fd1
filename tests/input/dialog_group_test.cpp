// A dialog program that answers but leaves a child of its own in its process
// group: the child ends with the runner all the same.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

}  // namespace
