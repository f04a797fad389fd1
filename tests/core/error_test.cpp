#include <gtest/gtest.h>

#include <string>

#include "core/error.h"

namespace {

std::string g_last;
bool g_fatal = false;

void record(const char* text, bool fatal)
{
    g_last = text;
    g_fatal = fatal;
}

TEST(ErrorFatal, FormatsAndReachesTheSink)
{
    Error_SetSink(record);
    Error_Fatal("first index out of bounds request %d maximum size is %d", 3, 2);
    Error_SetSink(nullptr);
    EXPECT_EQ(g_last, "first index out of bounds request 3 maximum size is 2");
    EXPECT_TRUE(g_fatal);
}

TEST(ErrorFatalDeath, DefaultEndsWithStatusOne)
{
    EXPECT_EXIT(Error_Fatal("boom"), ::testing::ExitedWithCode(1), "boom");
}

}  // namespace
