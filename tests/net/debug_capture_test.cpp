// What the debugger is sent between two replies: tags with their limits, the
// gathered console lines with theirs, and the error text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../support/line_console.h"
#include "core/system/console.h"
#include "core/system/debug_capture.h"
#include "data/buffer.h"
#include "net/debug/commands.h"
#include "runner/events/commands.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/run_state.h"

namespace {

// Checks the capture that a debugger reply is built from: tags, gathered console text and the
// error text, which live in global state and not in an object. The fixture resets that state
// before and after a test and points the global DebugConsole at its own line recorder, so warnings
// can be counted. Tests fill the capture through the Debug_ calls, a console or a game command,
// then read it back directly or as bytes written to a growing buffer. Writing the output or error
// text, or taking the output, empties it.
struct DebugCaptureTest : ::testing::Test {
    LineConsole output;
    tagIConsole* old_output = nullptr;
    void SetUp() override
    {
        Debug_ResetCapture();
        old_output = DebugConsole;
        DebugConsole = &output;
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture, so the global pointer must leave it before the
        // fixture is destroyed.
        DebugConsole = old_output;
        Debug_ResetCapture();
    }
    static std::string Written(const Buffer_Standard& b)
    {
        // Built from pointer and position because the written bytes contain zeros, at which a C
        // string would end.
        return std::string(reinterpret_cast<const char*>(b.data), size_t(b.position));
    }
};

TEST_F(DebugCaptureTest, The4097thTagIsDroppedWithOneWarningUntilTheTagsAreSent)
{
    // Tags 0 to 4095 fill the array; the last four are dropped, yet only the first of them warns.
    for (int k = 0; k < 4100; ++k) Debug_AddTag(DEBUG_TAG_MESSAGE, "tag %d", k);
    EXPECT_EQ(Debug_TagCount(), 4096);
    EXPECT_EQ(Debug_Tag(4095).text, "tag 4095");
    ASSERT_EQ(output.lines.size(), 1u);
    EXPECT_EQ(output.lines[0], "Tag name array exceeds max length of 4096 per frame (reduce calls to debug_event)\n");
    Debug_ClearTags();
    Debug_AddTag(DEBUG_TAG_MESSAGE, "after");
    EXPECT_EQ(Debug_TagCount(), 1);
    // With "after" already held, these make 4097, so just the last one overflows and warns again.
    for (int k = 0; k < 4096; ++k) Debug_AddTag(DEBUG_TAG_MESSAGE, "again");
    EXPECT_EQ(output.lines.size(), 2u);  // warned once more after the reply
}

TEST_F(DebugCaptureTest, ATagKeepsThe511FirstCharactersOfItsTextTakenLiterallyWithPercentSigns)
{
    const std::string long_text(600, 'x');
    Debug_AddTag(DEBUG_TAG_GRAPHICS, "%s", long_text.c_str());
    Debug_AddTag(DEBUG_TAG_MESSAGE, "%s", "100% sure");
    EXPECT_EQ(Debug_Tag(0).text, long_text.substr(0, 511));
    EXPECT_EQ(Debug_Tag(0).kind, uint32_t(DEBUG_TAG_GRAPHICS));
    EXPECT_EQ(Debug_Tag(1).text, "100% sure");
}

TEST_F(DebugCaptureTest, OutputBeforeAnyLineIsTheEmptyTextAndLinesPastTheLimitAreDroppedWhole)
{
    Buffer_Standard empty(0, BUFFER_GROW, 1);
    Debug_WriteOutputText(&empty);
    // A four-byte little-endian length that counts the terminator, then the text: empty text is
    // length 1 and one zero. The explicit 5 keeps the embedded zeros.
    EXPECT_EQ(Written(empty), std::string("\x01\0\0\0\0", 5));
    EXPECT_FALSE(Debug_OutputCreated());

    const std::string big(32760, 'a');
    Debug_GatherOutput(big.c_str());
    // 32760 + 8 = 32768 is over the limit, so no part of the line is kept; the next line's 6 bytes
    // reach exactly 32766.
    Debug_GatherOutput("1234567\n");  // would pass 32766
    Debug_GatherOutput("12345\n");    // fits exactly
    size_t length = 0;
    const char* text = Debug_OutputText(&length);
    EXPECT_EQ(length, 32766u);
    EXPECT_EQ(std::string(text + 32760), "12345\n");

    Buffer_Standard sent(0, BUFFER_GROW, 1);
    Debug_WriteOutputText(&sent);
    const std::string bytes = Written(sent);
    ASSERT_EQ(bytes.size(), 4u + 32767u);
    // 32766 characters plus the terminator are 32767, or 0x7FFF, low byte first.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\x7F\0\0", 4));
    EXPECT_EQ(bytes.back(), '\0');
    Debug_OutputText(&length);
    EXPECT_EQ(length, 0u);  // emptied by the reply
}

TEST_F(DebugCaptureTest, TheConsolesGatherTheirLinesOnlyWhileGatheringIsOn)
{
    TConsole console(0);
    Console_Settings().headless = true;
    console.Output("before %d\n", 1);
    Debug_SetGathering(true);
    console.Output("during %d\n", 2);
    Debug_SetGathering(false);
    console.Output("after\n");
    Console_ResetSettings();
    size_t length = 0;
    EXPECT_EQ(std::string(Debug_OutputText(&length)), "during 2\n");
}

// The sound and transfer threads write to the consoles too: while the link
// gathers, every line of every thread is kept whole.
TEST_F(DebugCaptureTest, LinesFromManyThreadsAreGatheredWhole)
{
    TConsole console(1);
    Console_Settings().headless = true;
    Debug_SetGathering(true);
    // 4 * 900 * 8 = 28800 bytes, below the 32766 limit, so a missing line can't be blamed on a
    // full buffer.
    constexpr int kThreads = 4, kLines = 900;  // 8 bytes a line: all fit
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&console, t] {
            for (int k = 0; k < kLines; ++k) console.Output("t%d %04d\n", t, k);
        });
    // Joined before gathering is turned off, or lines still being written would be left out.
    for (std::thread& thread : threads) thread.join();
    Debug_SetGathering(false);
    Console_ResetSettings();
    const std::string text = Debug_TakeOutputText();
    EXPECT_EQ(text.size(), size_t(kThreads * kLines * 8));
    for (int t = 0; t < kThreads; ++t) {
        size_t at = 0;
        for (int k = 0; k < kLines; ++k) {
            char line[16];
            std::snprintf(line, sizeof line, "t%d %04d\n", t, k);
            // The search resumes at the previous match, so a line that came earlier than its
            // predecessor isn't found.
            at = text.find(line, at);
            ASSERT_NE(at, std::string::npos) << line;  // each thread's lines in its order
        }
    }
    // Starts at 1 so that the zero below must come from the call.
    size_t length = 1;
    Debug_OutputText(&length);
    EXPECT_EQ(length, 0u) << "taken";
}

TEST_F(DebugCaptureTest, CallersTagOnlySecondGenerationDataWhoseHeaderAllowsDebugging)
{
    struct Case {
        bool second_generation, debugging_disabled;
        int tags;
    };
    const Case cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}, {false, true, 0}};
    for (const Case& c : cases) {
        Debug_ClearTags();
        Header_Settings().second_generation = c.second_generation;
        Header_Settings().debugging_disabled = c.debugging_disabled;
        Command_RestartGame();
        EXPECT_EQ(Run_State().room_command, ROOM_COMMAND_RESTART);
        EXPECT_EQ(Debug_TagCount(), c.tags) << c.second_generation << c.debugging_disabled;
        if (c.tags == 1) {
            EXPECT_EQ(Debug_Tag(0).text, "Game restarted");
        }
    }
    // These settings are global and would otherwise carry over into later tests.
    Header_ResetSettings();
    Run_State().room_command = ROOM_COMMAND_NONE;
}

TEST_F(DebugCaptureTest, TheErrorTextIsWrittenOnceAndAbsentOneIsTheEmptyText)
{
    Debug_SetErrorText("boom");
    Buffer_Standard b(0, BUFFER_GROW, 1);
    Debug_WriteErrorText(&b);
    Debug_WriteErrorText(&b);
    // The first write gives length 5, "boom" and its terminator; the second finds the text gone
    // and gives the empty form: 9 + 5 = 14 bytes.
    EXPECT_EQ(Written(b), std::string("\x05\0\0\0boom\0\x01\0\0\0\0", 14));
}

}  // namespace
