// The main of every test program: gtest's, with the shared error sink's
// listener (error_sink.h) added after the result printer, so that its end of
// a test runs first.
#include <gtest/gtest.h>

#include "error_sink.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    error_sink::AddListener();
    return error_sink::EndRun(RUN_ALL_TESTS());
}
