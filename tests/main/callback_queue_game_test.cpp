// The script callback queue of a started game whose scripts are byte code:
// a call that fails is reported as an error that is not fatal, and the
// queued call after it still runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/system/console.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_queue.h"
#include "game_harness.h"
#include "platform/services/callback_queue.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"
#include "../support/headless_game.h"
#include "../support/line_console.h"
#include "../support/manifest_text.h"
#include "../support/error_sink.h"

namespace {

// Script 0 reads a global nobody set; script 1 says its argument.
constexpr const char* kCallbackFails = ".line 2\npush.v global.never_set\nret.v\n";
// The manifest declares one argument for this code, and argument.#0 reads it.
constexpr const char* kCallbackSays = ".line 2\npush.v argument.#0\ncall.i show_debug_message 1\nret.v\n";

// The order of the scripts list matters: scr_fails comes first and scr_says second, which gives
// the indices 0 and 1 that the test puts in the queue.
std::string CallbackManifest()
{
    return std::string(R"({"header": {"name": "callbacks", "room_order": [0]},
 "code": [{"name": "scr_fails", "text": ")") +
           ManifestText(kCallbackFails) + R"("}, {"name": "scr_says", "text": ")" + ManifestText(kCallbackSays) +
           R"(", "arguments": 1}],
 "scripts": [{"name": "scr_fails", "code": "scr_fails"}, {"name": "scr_says", "code": "scr_says"}],
 "rooms": [{"name": "only", "width": 64, "height": 64}]})";
}

// Holds its own copy of the text, so a report can be read after the call that made it has
// returned.
struct CallbackReport {
    std::string text;
    bool fatal;
};
// Kept outside the fixture because the recording function is a free function with no fixture to
// reach. SetUp empties it for each test.
std::vector<CallbackReport> g_callback_reports;
void RecordCallbackReport(const char* text, bool fatal) { g_callback_reports.push_back({text, fatal}); }

struct CallbackQueueGame : ::testing::Test {
    // The sink and the console are put in place only after the game has started, so reports and
    // lines from the start are not counted by the test.
    void SetUp() override
    {
        harness::ResetAll();
        started_ = StartHeadlessGame(CallbackManifest(), "callback_queue_game_");
        g_callback_reports.clear();
        error_sink::Install(RecordCallbackReport);
        saved_console_ = DebugConsole;
        DebugConsole = &console_;
    }
    // The saved console goes back first, since console_ dies with the fixture and must not stay
    // reachable through DebugConsole.
    void TearDown() override
    {
        DebugConsole = saved_console_;
        Callback_Reset();
        EndHeadlessGame();
        harness::ResetAll();
    }

    bool started_ = false;
    LineConsole console_;
    tagIConsole* saved_console_ = nullptr;
};

TEST_F(CallbackQueueGame, AByteCodeCallThatFailsIsReportedAsNotFatalAndTheNextCallRuns)
{
    ASSERT_TRUE(started_);
    const int32_t queue = DS_Queue_Create();
    {
        // The hold lasts to the end of this block, so the queue is filled completely and the lock
        // released before the queue is processed.
        MutexHold hold(Callback_Lock());
        Callback_SetQueue(queue);
        // Each call is queued as script index, argument count, then the arguments. 0, 0 calls
        // scr_fails with none; 1, 1 calls scr_says with one, the string queued below.
        for (double value : {0.0, 0.0, 1.0, 1.0}) {
            RValue v = RValue_MakeReal(value);
            DS_Queue_Get(queue)->Enqueue(&v);
        }
        RValue text = RValue_MakeUndefined();
        RValue_CreateString(&text, "next");
        DS_Queue_Get(queue)->Enqueue(&text);
        RValue_Free(&text);
    }
    Vandu_ProcessCallbackQueue();
    ASSERT_EQ(g_callback_reports.size(), 1u);
    EXPECT_FALSE(g_callback_reports[0].fatal);
    EXPECT_NE(g_callback_reports[0].text.find("never_set"), std::string::npos) << g_callback_reports[0].text;
    // The report is logged first, then the next call speaks.
    ASSERT_EQ(console_.lines.size(), 2u);
    // Searching backwards from position 0 can match only there, so this tests how the line begins.
    EXPECT_EQ(console_.lines[0].rfind("ERROR!!! :: ", 0), 0u) << console_.lines[0];
    EXPECT_EQ(console_.lines[0].find("FATAL"), std::string::npos) << console_.lines[0];
    EXPECT_EQ(console_.lines[1], "next\n");
    // All five entries are gone, so the failed call neither stopped the processing nor left
    // anything behind.
    EXPECT_EQ(DS_Queue_Size(queue), 0);
    // The failure must leave the catching count balanced at 0.
    EXPECT_EQ(Error_State().catching, 0);
}

}  // namespace
