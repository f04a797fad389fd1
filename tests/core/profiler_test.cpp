/*
 * Drives the profiler with a hand-moved microsecond clock, so every expected time is exact. Tests
 * open a frame, push and pop entries while advancing the clock, then read the outcome in one of
 * two ways: as the text dump written to a temporary file, or as the typed values written to a
 * recording buffer for the debugger. Some also look directly at the node tree and the active flag.
 * The profiler and the clock are shared by the whole process, so the fixture installs the clock
 * before each test and shuts the profiler down and restores the clock afterwards.
 */
#include "core/profiling/profiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/system/console.h"
#include "core/streams/ibuffer.h"
#include "core/system/timing.h"

namespace {

// Moves only when a test adds to it, so code between two additions takes no time.
int64_t g_profiler_now = 0;
int64_t TestClock() { return g_profiler_now; }

// Typed writes as (type, value) pairs.
struct RecordingBuffer : IBuffer {
    std::vector<std::pair<int, double>> values;
    bool Write(int type, RValue* value) override
    {
        // Every value is taken from `val`, whatever its buffer type, so the expected integers are
        // written as doubles.
        values.push_back({type, value->val});
        return true;
    }
    bool Read(int, RValue*) override { return false; }
    int64_t BytesLeft() const override { return 0; }
};

const char* CodeName(int index)
{
    static const char* const names[] = {"obj_player_Step_0", "gml_Script_move"};
    // An index outside the table answers null, which the dump prints as <?>.
    return index >= 0 && index < 2 ? names[index] : nullptr;
}
const char* BuiltinName(int index)
{
    static const char* const names[] = {"abs", "sqrt", "draw_sprite"};
    return index >= 0 && index < 3 ? names[index] : nullptr;
}
const char* GameFile() { return "game.win"; }

ProfilerNames Names()
{
    ProfilerNames n;
    n.code_name = CodeName;
    n.builtin_name = BuiltinName;
    n.game_file = GameFile;
    return n;
}

std::string ReadFile(const std::string& path)
{
    // A missing file also yields an empty string; the tests rely on this to tell that no dump was
    // written.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProfilerTest : public ::testing::Test {
protected:
    CProfiler& p = Profiler();
    std::string path;

    void SetUp() override
    {
        g_profiler_now = 1000;
        // Installed before Timing_Init so that timing starts out on the test clock.
        Timing_SetClock(TestClock);
        Timing_Init();
        // The process id keeps test processes running side by side from sharing a dump file.
        path = testing::TempDir() + "profiler_test_dump_" + std::to_string(getpid()) + ".txt";
        std::remove(path.c_str());
    }
    void TearDown() override
    {
        p.Shutdown();
        Timing_SetClock(nullptr);
        Timing_Init();
        // Removed last, so nothing written earlier in the teardown stays behind.
        std::remove(path.c_str());
    }
    // One frame: under the step, `builtin` runs for 10 µs inside code entry 0
    // and directly for 5 µs.
    void FrameWithTwoParents(uint32_t builtin)
    {
        p.FrameStart();
        p.StepStart();
        p.Push(PROFILE_CODE, 0);
        p.Push(PROFILE_BUILTIN, builtin);
        g_profiler_now += 10;
        p.Pop();
        // The first Pop closes the built-in, the second the code entry around it. Times include
        // children, so the code entry also gets the 10 µs.
        p.Pop();
        p.Push(PROFILE_BUILTIN, builtin);
        g_profiler_now += 5;
        p.Pop();
        p.StepEnd();
        // Falls after the step but inside the frame: the step lasts 15 µs and the frame 16. The
        // 100 µs added after FrameEnd belong to no frame.
        g_profiler_now += 1;
        p.FrameEnd();
        g_profiler_now += 100;
    }
};

TEST_F(ProfilerTest, OneKeyUnderTwoParentsMakesTwoNodesAndOneMergedDumpLine)
{
    // With a dump path, recording runs without a SetEnabled call; the tests that pass no path and
    // want records call it themselves.
    p.Init(path.c_str(), 0, true, Names());
    FrameWithTwoParents(1);
    // The second frame must find the nodes of the first again, or the count below would exceed 5.
    FrameWithTwoParents(1);
    // root, DoAStep, code 0, sqrt under code 0, sqrt under the step
    EXPECT_EQ(p.node_count, 5);
    p.DumpIfEnabled();
    const std::string dump = ReadFile(path);
    ASSERT_FALSE(dump.empty());
    int sqrt_lines = 0;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("sqrt ", 0) != 0) continue;
        ++sqrt_lines;
        float per_frame = 0, per_call = 0, calls = 0;
        // Skips the four letters of the name; the three columns are ms per frame, ms per call and
        // calls per frame.
        ASSERT_EQ(std::sscanf(line.c_str() + 4, "%f %f %f", &per_frame, &per_call, &calls), 3) << line;
        EXPECT_FLOAT_EQ(per_frame, 0.015f);  // 2 * 15 µs over 2 frames
        // 30 µs over 4 calls is 0.0075 ms, but the dump prints three decimals, so 0.007 and 0.008
        // must both pass.
        EXPECT_NEAR(per_call, 0.0075f, 0.0006f);
        EXPECT_FLOAT_EQ(calls, 2.0f);
    }
    EXPECT_EQ(sqrt_lines, 1);
    EXPECT_NE(dump.find("[DoAStep]"), std::string::npos);
    EXPECT_NE(dump.find("obj_player_Step_0"), std::string::npos);
}

TEST_F(ProfilerTest, DumpHasTheHeaderLinesAndNamesUnknownIdsAsPlaceholders)
{
    p.Init(path.c_str(), 0, true, Names());
    p.FrameStart();
    p.Push(PROFILE_BUILTIN, 7);  // no such built-in
    // 3000 µs, shown as 3 ms in both the header and the table.
    g_profiler_now += 3000;
    p.Pop();
    p.Push(5, 1);                // no such category
    p.Pop();
    p.FrameEnd();
    p.DumpIfEnabled();
    const std::string dump = ReadFile(path);
    const std::string head = "game.win (Linux)\n"
                             "Frame Count:                   1\n"
                             "Frame total ms:                3\n"
                             "Average frame time(ms):        3.00\n"
                             "Average step time(ms):         0.00\n"
                             "\n";
    EXPECT_EQ(dump.substr(0, head.size()), head);
    EXPECT_NE(dump.find("CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"),
              std::string::npos);
    // This is the line of built-in 7 alone: one call of 3 ms. Were the call of category 5 merged
    // into it, it would show 2 calls per frame.
    EXPECT_NE(dump.find("<?>                                                3.000        3.000        1.000\n"),
              std::string::npos);
}

TEST_F(ProfilerTest, IntervalZeroWritesOnlyAtTheEndAndAnIntervalWritesOnceItHasPassed)
{
    p.Init(path.c_str(), 0, true, Names());
    for (int k = 0; k < 5; ++k) {
        p.FrameStart();
        g_profiler_now += 1000000;
        p.FrameEnd();
    }
    // Five frames of one second each have passed, yet interval 0 has written nothing.
    EXPECT_TRUE(ReadFile(path).empty());
    p.DumpIfEnabled();
    EXPECT_FALSE(ReadFile(path).empty());

    // The first dump must go, or the emptiness check below would read it.
    std::remove(path.c_str());
    p.Init(path.c_str(), 1, true, Names());
    p.FrameStart();
    p.FrameEnd();  // the first frame only starts the interval
    g_profiler_now += 1000000;
    p.FrameStart();
    p.FrameEnd();
    // Exactly 1000000 µs after the interval began is not enough; one more microsecond is, so the
    // interval of 1 is in seconds and must be exceeded.
    EXPECT_TRUE(ReadFile(path).empty());
    g_profiler_now += 1;
    p.FrameStart();
    p.FrameEnd();
    EXPECT_FALSE(ReadFile(path).empty());
}

TEST_F(ProfilerTest, ADebuggerRequestBeforeAnyFrameOrInsideOneGetsTheSingleZero)
{
    p.Init(nullptr, 0, false, Names());
    RecordingBuffer before;
    p.WriteDebugData(&before);
    ASSERT_EQ(before.values.size(), 1u);
    EXPECT_EQ(before.values[0], std::make_pair(int(BUFFER_S32), 0.0));

    p.SetEnabled(true);
    p.FrameStart();
    RecordingBuffer inside;
    // The frame is still open, so there is no finished frame to send.
    p.WriteDebugData(&inside);
    EXPECT_EQ(inside.values.size(), 1u);
}

TEST_F(ProfilerTest, AFrameWithoutMarkersRecordsItsThreeValuesForTheDebugger)
{
    p.Init(nullptr, 0, false, Names());  // first-generation data records frames
    p.SetEnabled(true);
    p.FrameStart();
    g_profiler_now += 250;
    p.FrameEnd();
    RecordingBuffer out;
    p.WriteDebugData(&out);
    // The same frame appears as 0.25 ms in the header and as 250 µs in its record. The node count
    // of 1 is the root alone, and no node values follow it.
    const std::vector<std::pair<int, double>> expected = {
        {BUFFER_S32, 1},     {BUFFER_F32, 0.25},  {BUFFER_F32, 0}, {BUFFER_F32, 0}, {BUFFER_S32, 1},
        {BUFFER_U32, 1},     {BUFFER_S32, 250},   {BUFFER_S32, 0}, {BUFFER_S32, 1},
    };
    EXPECT_EQ(out.values, expected);
    // The reply emptied the records and reset the counts.
    RecordingBuffer again;
    p.WriteDebugData(&again);
    EXPECT_EQ(again.values.size(), 1u);
}

TEST_F(ProfilerTest, NodesGoToTheDebuggerWithTheirLinksAndPerFrameTimes)
{
    p.Init(nullptr, 0, false, Names());
    p.SetEnabled(true);
    FrameWithTwoParents(2);
    RecordingBuffer out;
    p.WriteDebugData(&out);
    // 5 header values, 5 nodes of 5 values, the record flag, 3 + 3 * 5 records
    ASSERT_EQ(out.values.size(), 5u + 25u + 1u + 18u);
    // Node n starts at value 5 + 5 * n: key, calls, time, first child, next sibling. Node 1 is
    // therefore at 10 and node 3 at 20.
    EXPECT_EQ(out.values[4].second, 5);
    // node 1 is the step: key 600021, 1 call, first child 2, no sibling
    EXPECT_EQ(out.values[10].second, 600021);
    EXPECT_EQ(out.values[11].second, 1);
    EXPECT_EQ(out.values[13].second, 2);
    EXPECT_EQ(out.values[14].second, -1);
    // node 3 is draw_sprite under code 0, with 10 µs
    EXPECT_EQ(out.values[20].second, 2);
    EXPECT_EQ(out.values[22].second, 10);
    // Value 30 is the flag after the 5 + 25 values; the frame's record starts at 31 with 3 values
    // of its own, then 3 per node, which puts node 2 at 40.
    EXPECT_EQ(out.values[30].second, 1);  // per-frame records follow
    // node 2's record: key, frame time, next sibling << 16 | first child (node 4, node 3)
    EXPECT_EQ(out.values[31 + 3 + 2 * 3].second, 100000);
    EXPECT_EQ(out.values[31 + 3 + 2 * 3 + 1].second, 10);
    EXPECT_EQ(out.values[31 + 3 + 2 * 3 + 2].second, 4 << 16 | 3);
}

TEST_F(ProfilerTest, PausingOrDisablingStopsRecordingAndAMarkerScopeFollowsTheActiveFlag)
{
    p.Init(nullptr, 0, true, Names());
    p.SetEnabled(true);
    p.FrameStart();
    EXPECT_TRUE(Profiler_Active());
    {
        ProfileScope scope(STAGE_HANDLE_STEP);
        g_profiler_now += 7;
    }
    // The root and the one marker.
    EXPECT_EQ(p.node_count, 2);
    EXPECT_EQ(p.nodes[1].time, 7u);
    p.SetPaused(true);
    EXPECT_FALSE(Profiler_Active());
    {
        ProfileScope scope(STAGE_HANDLE_ALARM);
    }
    // A scope opened while paused adds no node, even though the frame is still open.
    EXPECT_EQ(p.node_count, 2);
    p.FrameEnd();
    p.SetPaused(false);
    p.SetEnabled(false);
    p.FrameStart();
    EXPECT_FALSE(Profiler_Active());
    // Zero shows that FrameStart opened no frame while disabled.
    EXPECT_EQ(p.frame_start, 0u);
}

}  // namespace
