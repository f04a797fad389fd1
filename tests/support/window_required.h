// Tests that need a window or an OpenGL device and get none: on a developer's
// machine without a display they are skipped, but the test command starts a
// virtual X screen and sets RUNNER_TESTS_NEED_WINDOW=1, and there a missing
// window is a fault that must fail the run rather than count as a skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool WindowRequired()
{
    const char* value = std::getenv("RUNNER_TESTS_NEED_WINDOW");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

inline ::testing::TestPartResult::Type NoWindowOutcome()
{
    return WindowRequired() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

// Ends the test (or its SetUp) skipped or failed, as GTEST_SKIP or FAIL do;
// the reason is streamed onto it.
#define SKIP_OR_FAIL_WITHOUT_WINDOW() return GTEST_MESSAGE_("No window", ::NoWindowOutcome())
