// Console output to standard output and to the -output/-debugoutput files,
// and the in-memory error stream.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/descriptor_limit.h"
#include "core/system/console.h"
#include "core/text/stream_console.h"

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Console_ResetSettings();
        const std::string base = ::testing::TempDir() + "console_test_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        output_path = base + ".output.txt";
        debug_output_path = base + ".debugoutput.txt";
        std::remove(output_path.c_str());
        std::remove(debug_output_path.c_str());
        // Names are known but the files are off until a test switches them on.
        Console_Settings().output_file = output_path;
        Console_Settings().debug_output_file = debug_output_path;
    }
    void TearDown() override
    {
        Console_ResetSettings();
        std::remove(output_path.c_str());
        std::remove(debug_output_path.c_str());
    }

    std::string output_path;
    std::string debug_output_path;
};

TEST_F(ConsoleTest, WithoutFilesOnlyStandardOutput)
{
    testing::internal::CaptureStdout();
    DebugConsole->Output("debug %d\n", 1);
    ErrorConsole->Output("error %s\n", "two");
    LogConsole->Output("Get Resolution\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "debug 1\nerror two\n");
    EXPECT_EQ(read_file(output_path), "<missing>");
    EXPECT_EQ(read_file(debug_output_path), "<missing>");
}

TEST_F(ConsoleTest, EachConsoleAppendsToItsOwnFile)
{
    Console_Settings().output_on = true;
    Console_OpenFiles();
    testing::internal::CaptureStdout();
    DebugConsole->Output("first\n");
    ErrorConsole->Output("diagnostic\n");
    DebugConsole->Output("second %d\n", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\ndiagnostic\nsecond 2\n");
    EXPECT_EQ(read_file(output_path), "first\nsecond 2\n");
    EXPECT_EQ(read_file(debug_output_path), "<missing>");

    Console_Settings().debug_output_on = true;
    Console_OpenFiles();
    testing::internal::CaptureStdout();
    ErrorConsole->Output("to the debug file\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(debug_output_path), "to the debug file\n");
    EXPECT_EQ(read_file(output_path), "first\nsecond 2\n");
}

TEST_F(ConsoleTest, LongLineIsCutInTheFileButWholeOnFirstGenerationStdout)
{
    Console_Settings().output_on = true;
    Console_OpenFiles();
    const std::string message(5000, 'x');
    testing::internal::CaptureStdout();
    DebugConsole->Output("%s", message.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    EXPECT_EQ(read_file(output_path), message.substr(0, 4095));
}

TEST_F(ConsoleTest, SecondGenerationCollapsesLineBreakPairsOnStdoutOnly)
{
    Console_Settings().second_generation = true;
    Console_Settings().output_on = true;
    Console_OpenFiles();
    struct Case {
        const char* message;
        const char* printed;
    };
    const Case cases[] = {
        {"a\r\nb\n\rc", "a\nb\nc"},
        {"\r\n\r\n", "\n\n"},
        {"\n\r\n", "\n\n"},      // the first pair wins
        {"a\rb\nc\r", "a\rb\nc\r"},  // lone breaks stay
        {"", ""},
    };
    std::string written;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.message)));
        testing::internal::CaptureStdout();
        DebugConsole->Output("%s", c.message);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        written += c.message;
        EXPECT_EQ(read_file(output_path), written);  // the file gets the line unchanged
    }

    // Second-generation data prints the cut line.
    const std::string message(5000, 'y');
    testing::internal::CaptureStdout();
    DebugConsole->Output("%s", message.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message.substr(0, 4095));
}

TEST_F(ConsoleTest, HeadlessPrintsNothingButStillWritesTheFile)
{
    Console_Settings().headless = true;
    Console_Settings().debug_output_on = true;
    Console_OpenFiles();
    for (bool second_generation : {false, true}) {
        Console_Settings().second_generation = second_generation;
        testing::internal::CaptureStdout();
        ErrorConsole->Output("quiet\r\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(read_file(debug_output_path), "quiet\r\nquiet\r\n");
}

TEST_F(ConsoleTest, NullFormatAndUnopenableFileAreHarmless)
{
    Console_Settings().output_on = true;
    Console_Settings().output_file = ::testing::TempDir();  // a folder: the open fails
    testing::internal::CaptureStderr();
    Console_OpenFiles();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open the output file " + ::testing::TempDir() +
                                                          ": not a regular file\n");
    testing::internal::CaptureStdout();
    const char* none = nullptr;
    DebugConsole->Output(none, 0);
    DebugConsole->Output("still printed\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still printed\n");
}

// A process out of descriptors (a flood of connections can do that) still
// logs: the files opened at the start stay open.
TEST_F(ConsoleTest, BothFilesKeepLoggingWhenNoDescriptorIsLeft)
{
    Console_Settings().headless = true;
    Console_Settings().output_on = true;
    Console_Settings().debug_output_on = true;
    Console_OpenFiles();
    DebugConsole->Output("game line 1\n");
    ErrorConsole->Output("runner line 1\n");

    NoDescriptorsLeft none;
    ASSERT_TRUE(none.Exhausted());
    for (int k = 2; k <= 4; ++k) {
        DebugConsole->Output("game line %d\n", k);
        ErrorConsole->Output("runner line %d\n", k);
    }
    none.Release();

    EXPECT_EQ(read_file(output_path), "game line 1\ngame line 2\ngame line 3\ngame line 4\n");
    EXPECT_EQ(read_file(debug_output_path), "runner line 1\nrunner line 2\nrunner line 3\nrunner line 4\n");
}

TEST_F(ConsoleTest, ConsolesInitAndSelectTheirFiles)
{
    EXPECT_TRUE(ErrorConsole->Init());
    EXPECT_TRUE(DebugConsole->Init());
    EXPECT_TRUE(LogConsole->Init());
    ASSERT_NE(dynamic_cast<TConsole*>(ErrorConsole), nullptr);
    ASSERT_NE(dynamic_cast<TConsole*>(DebugConsole), nullptr);
    EXPECT_EQ(static_cast<TConsole*>(ErrorConsole)->file_selector, 1);
    EXPECT_EQ(static_cast<TConsole*>(DebugConsole)->file_selector, 0);
    EXPECT_NE(dynamic_cast<StartupConsole*>(LogConsole), nullptr);
}

// The start-up announcements go nowhere, unless -debugoutput names a file:
// then they are written as the error console writes, to standard output
// (not when headless) and to that file.
TEST_F(ConsoleTest, StartupAnnouncementsAreWrittenOnlyWithDebugOutput)
{
    Console_Settings().output_on = true;
    Console_OpenFiles();
    testing::internal::CaptureStdout();
    LogConsole->Output("Do The Work\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(output_path), "");
    EXPECT_EQ(read_file(debug_output_path), "<missing>");

    Console_Settings().debug_output_on = true;
    Console_OpenFiles();
    testing::internal::CaptureStdout();
    LogConsole->Output("Run_Start\n");
    ErrorConsole->Output("a notice\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Run_Start\na notice\n");
    Console_Settings().headless = true;
    testing::internal::CaptureStdout();
    LogConsole->Output("Get %s\n", "Resolution");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(debug_output_path), "Run_Start\na notice\nGet Resolution\n");
    EXPECT_EQ(read_file(output_path), "");
}

// The files are opened at the start and never by name again: whatever takes
// a name's place afterwards (a link to a file the run reads, made before the
// first line or later, a new file of that name) is never written through,
// and the lines go on into the file the start opened.
TEST_F(ConsoleTest, WhatTakesTheNamesPlaceAfterTheStartIsNeverWrittenThrough)
{
    const std::string game = output_path + ".game", kept = output_path + ".kept";
    struct Case {
        const char* what;
        bool line_before;  // a line written before the name's place is taken
        bool link;         // a link to the game file, else a new file of that name
    };
    const Case cases[] = {
        {"a link before the first line", false, true},
        {"a link after a line", true, true},
        {"a new file before the first line", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Console_ResetSettings();
        std::remove(output_path.c_str());
        std::remove(kept.c_str());
        std::ofstream(game, std::ios::binary) << "FORM game bytes";
        Console_Settings().headless = true;
        Console_Settings().output_file = output_path;
        Console_Settings().output_on = true;
        Console_OpenFiles();
        // The opened file stays reachable under a second name.
        ASSERT_EQ(link(output_path.c_str(), kept.c_str()), 0);
        if (c.line_before) DebugConsole->Output("first\n");
        ASSERT_EQ(std::remove(output_path.c_str()), 0);
        if (c.link) ASSERT_EQ(symlink(game.c_str(), output_path.c_str()), 0);
        else std::ofstream(output_path, std::ios::binary) << "";
        DebugConsole->Output("after\n");
        EXPECT_EQ(read_file(game), "FORM game bytes");
        EXPECT_EQ(read_file(kept), std::string(c.line_before ? "first\n" : "") + "after\n");
        if (!c.link) EXPECT_EQ(read_file(output_path), "");
    }
    std::remove(game.c_str());
    std::remove(kept.c_str());
}

// Standard error taken into a pipe: a file size limit on the process does
// not reach it, as it would reach gtest's capture file.
struct StderrPipe {
    int fds[2] = {-1, -1};
    int saved = -1;
    StderrPipe()
    {
        EXPECT_EQ(pipe(fds), 0);
        std::fflush(stderr);
        saved = dup(2);
        dup2(fds[1], 2);
    }
    std::string Take()
    {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        close(fds[1]);
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
        close(fds[0]);
        return text;
    }
};

// A write that fails (here past a file size limit, as on a full disk) is
// said once on standard error without ending the process, the lines lost
// are counted and told at the end, and a write that succeeds again goes on.
// A file that does not open at the start counts its lines as lost too.
TEST_F(ConsoleTest, AFailedWriteIsSaidOnceAndItsLostLinesAreToldAtTheEnd)
{
    Console_Settings().headless = true;
    Console_Settings().output_on = true;
    Console_Settings().debug_output_on = true;
    Console_Settings().debug_output_file = ::testing::TempDir();  // a folder: it does not open
    StderrPipe opened;
    Console_OpenFiles();
    DebugConsole->Output("kept\n");
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 5;  // the size of "kept\n"
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    for (int k = 0; k < 3; ++k) DebugConsole->Output("lost %d\n", k);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    DebugConsole->Output("written again\n");
    ErrorConsole->Output("nowhere\n");
    Console_SayLostLines();
    const std::string said = opened.Take();
    EXPECT_EQ(read_file(output_path), "kept\nwritten again\n");
    const std::string folder = ::testing::TempDir();
    EXPECT_EQ(said, "Cannot open the output file " + folder + ": not a regular file\n" +
                        "Cannot write the output file " + output_path +
                        ": File too large; its lines are lost until a write succeeds\n" +
                        "3 lines were not written to the output file " + output_path + "\n" +
                        "1 line was not written to the output file " + folder + "\n");
}

// Both options naming one file that does not open: said once, and its lost
// lines told once, as for one that fails to write.
TEST_F(ConsoleTest, OneFileBothOptionsNameIsSaidOnceWhenItDoesNotOpen)
{
    Console_Settings().headless = true;
    Console_Settings().output_on = Console_Settings().debug_output_on = true;
    Console_Settings().output_file = Console_Settings().debug_output_file = ::testing::TempDir();
    StderrPipe said;
    Console_OpenFiles();
    DebugConsole->Output("one\n");
    ErrorConsole->Output("two\n");
    Console_SayLostLines();
    const std::string folder = ::testing::TempDir();
    EXPECT_EQ(said.Take(), "Cannot open the output file " + folder + ": not a regular file\n" +
                               "2 lines were not written to the output file " + folder + "\n");
}

TEST(ErrStreamConsoleTest, CollectsFormattedText)
{
    TErrStreamConsole stream;
    EXPECT_TRUE(stream.Init());
    EXPECT_EQ(stream.capacity, 102400);
    EXPECT_STREQ(stream.text, "");
    stream.Output("%s - %d\n", "line", 12);
    stream.Output("next");
    EXPECT_STREQ(stream.text, "line - 12\nnext");
}

TEST(ErrStreamConsoleTest, GrowsByTheMessagePlusSlackAndCutsLongMessages)
{
    TErrStreamConsole stream;
    const std::string chunk(10100, 'a');
    for (int i = 0; i < 10; ++i) stream.Output("%s", chunk.c_str());
    ASSERT_EQ(std::strlen(stream.text), 101000u);
    EXPECT_EQ(stream.capacity, 102400);

    stream.Output("%s", std::string(2000, 'b').c_str());
    EXPECT_EQ(stream.capacity, 102400 + 2000 + 1024);
    ASSERT_EQ(std::strlen(stream.text), 103000u);
    EXPECT_EQ(stream.text[102999], 'b');

    stream.Output("%s", std::string(20000, 'c').c_str());
    EXPECT_EQ(stream.capacity, 105424 + 16383 + 1024);
    const std::string text = stream.text;
    ASSERT_EQ(text.size(), 103000u + 16383u);
    EXPECT_EQ(text.substr(103000), std::string(16383, 'c'));
}

TEST(ErrStreamConsoleTest, GrowsWhenTheTextWouldReachTheCapacity)
{
    TErrStreamConsole stream;
    const std::string chunk(10000, 'a');
    for (int i = 0; i < 10; ++i) stream.Output("%s", chunk.c_str());
    // 100000 + 2398 + 2 reaches 102400: grows although 2399 bytes would fit.
    stream.Output("%s", std::string(2398, 'b').c_str());
    EXPECT_EQ(stream.capacity, 102400 + 2398 + 1024);

    TErrStreamConsole other;
    for (int i = 0; i < 10; ++i) other.Output("%s", chunk.c_str());
    other.Output("%s", std::string(2397, 'b').c_str());  // 102399 < 102400
    EXPECT_EQ(other.capacity, 102400);
    EXPECT_EQ(std::strlen(other.text), 102397u);
}

}  // namespace
