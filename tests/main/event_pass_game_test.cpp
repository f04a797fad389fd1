// A step pass over instances whose event is byte code runs each event as
// dispatching it on its own does: the same messages, event context,
// argument count and call stack in every event, the same nested events and
// the same report of an event that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/system/console.h"
#include "game_harness.h"
#include "runner/events/events.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance_list.h"
#include "runner/instances/object.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"
#include "script/variables/builtin_variables.h"
#include "../support/headless_game.h"
#include "../support/line_console.h"
#include "../support/manifest_text.h"
#include "../support/error_sink.h"

namespace {

// Each walker says who it is and what it sees; every third calls its user
// event 0; the one whose id is the score then reads a variable never set.
constexpr const char* kStep = R"(push.v self.id
call.i show_debug_message 1
popz.v
push.v builtin.event_type
call.i show_debug_message 1
popz.v
push.v builtin.event_number
call.i show_debug_message 1
popz.v
push.v builtin.event_object
call.i show_debug_message 1
popz.v
push.v builtin.argument_count
call.i show_debug_message 1
popz.v
call.i debug_get_callstack 0
call.i show_debug_message 1
popz.v
push.v self.id
push.d 3
mod.d.v
push.d 0
set.eq.d.v
bf no_user
push.i 10
conv.i.v
push.i 7
conv.i.v
call.i event_perform 2
popz.v
no_user:
push.v self.id
push.v builtin.score
set.eq.v.v
bf fine
push.v self.never_set
call.i show_debug_message 1
popz.v
fine:
exit.i
)";

constexpr const char* kUser = R"(push.v builtin.event_number
call.i show_debug_message 1
popz.v
call.i debug_get_callstack 0
call.i show_debug_message 1
popz.v
exit.i
)";

// Seven walkers whose step and alarm 0 run `step` (code `prefix`_step) and
// whose user event 0 runs `user` (code `prefix`_user).
std::string WalkerManifest(const std::string& game, const std::string& prefix, const char* step, const char* user)
{
    const std::string step_name = prefix + "_step", user_name = prefix + "_user";
    std::string json = R"({"header": {"name": ")" + game + R"(", "room_order": [0]},
 "objects": [{"name": "walker", "events": [{"type": "step", "code": ")" + step_name + R"("},
   {"type": "other", "number": 10, "code": ")" + user_name + R"("},
   {"type": "alarm", "number": 0, "code": ")" + step_name + R"("}]}],
 "code": [{"name": ")" + step_name + R"(", "text": )";
    json += "\"" + ManifestText(step) + "\"" + R"(}, {"name": ")" + user_name + R"(", "text": )" + "\"" + ManifestText(user) + "\"" + "}],\n";
    json += R"( "rooms": [{"name": "field", "width": 64, "height": 64, "instances": [)";
    for (int i = 0; i < 7; ++i) json += std::string(i > 0 ? "," : "") + "{\"object\": \"walker\", \"x\": " + std::to_string(i) + ", \"y\": 0}";
    return json + "]}]}";
}

std::string Manifest() { return WalkerManifest("pass", "walker", kStep, kUser); }

// Each walker's step and alarm say their argument count and call user
// event 0, which says its own: a pass runs with no arguments.
constexpr const char* kCountStep = R"(push.v builtin.argument_count
call.i show_debug_message 1
popz.v
push.i 10
conv.i.v
push.i 7
conv.i.v
call.i event_perform 2
popz.v
exit.i
)";

constexpr const char* kCountUser = R"(push.v builtin.argument_count
call.i show_debug_message 1
popz.v
exit.i
)";

std::string CountManifest() { return WalkerManifest("count", "count", kCountStep, kCountUser); }

std::vector<std::string> g_reports;
void RecordReport(const char* text, bool) { g_reports.emplace_back(text); }

struct EventPassGame : ::testing::Test {
    void SetUp() override
    {
        harness::ResetAll();
        started_ = StartHeadlessGame(GameManifest(), "event_pass_game_");
        error_sink::Install(RecordReport);
        saved_console_ = DebugConsole;
        DebugConsole = &console_;
    }
    virtual std::string GameManifest() const { return Manifest(); }
    void TearDown() override
    {
        DebugConsole = saved_console_;
        EndHeadlessGame();
        harness::ResetAll();
    }

    // What one way of running the step event said and reported.
    std::vector<std::string> Said(void (*how)())
    {
        console_.lines.clear();
        g_reports.clear();
        how();
        std::vector<std::string> said = console_.lines;
        for (const std::string& report : g_reports) said.push_back("report: " + report);
        said.push_back(std::string("last report: ") + Error_LastText());
        said.push_back("depth after: " + std::to_string(Event_NestingDepth()));
        return said;
    }

    bool started_ = false;
    LineConsole console_;
    tagIConsole* saved_console_ = nullptr;
};

void PassOverTheRoom() { HandleStep(EVENT_STEP_NORMAL); }

void OneInstanceAtATime()
{
    const ObjectEventList& list = Object_EventList(EVENT_STEP, EVENT_STEP_NORMAL);
    for (int32_t k = 0; k < list.count; ++k)
        for (auto* node = Object_Get(list.items[k])->instances.head; node != nullptr; node = node->next)
            PerformEventOnInstance(node->item, node->item, EVENT_STEP, EVENT_STEP_NORMAL);
}

// Every walker's alarm 0 set to go off at the next count.
void ArmAlarms()
{
    for (auto* node = Object_Get(0)->instances.head; node != nullptr; node = node->next) node->item->alarm[0] = 1;
}

void AlarmPass()
{
    ArmAlarms();
    HandleAlarm();
}

void AlarmOneAtATime()
{
    ArmAlarms();
    for (auto* node = Object_Get(0)->instances.head; node != nullptr; node = node->next) {
        --node->item->alarm[0];
        PerformEventOnInstance(node->item, node->item, EVENT_ALARM, 0);
    }
}

// A pass and its events dispatched one at a time say the same: twice each
// way without a failure (the first pass prepares the code on its first run):
// seven walkers of six lines each, two user events of two lines, and in every
// round the line `every_round` when it is not empty. Then the fourth walker
// fails: the report is the one of its own dispatch. `failing` is what the
// pass said then.
void ExpectThePassAsEachAlone(EventPassGame& game, void (*pass)(), void (*alone)(), const std::string& every_round,
                              std::vector<std::string>* failing)
{
    ASSERT_TRUE(game.started_);
    for (int round = 0; round < 2; ++round) {
        const std::vector<std::string> passed = game.Said(pass), each = game.Said(alone);
        EXPECT_EQ(passed, each) << "round " << round;
        EXPECT_EQ(passed.size(), 7u * 6 + 2 * 2 + 2) << ::testing::PrintToString(passed);
        if (!every_round.empty()) {
            EXPECT_NE(std::find(passed.begin(), passed.end(), every_round), passed.end());
        }
    }
    RValue score = RValue_MakeReal(100004);
    ASSERT_TRUE(Variable_SetValue(nullptr, Variable_FindBuiltin("score"), int32_t(0x80000000), &score));
    // Once in the pass and once in the game that runs each alone.
    error_sink::ExpectFatal fails("Variable walker.never_set(100000, -2147483648) not set before reading it.", 2);
    *failing = game.Said(pass);
    game.TearDown();  // the same game afresh
    game.SetUp();
    ASSERT_TRUE(game.started_);
    ASSERT_TRUE(Variable_SetValue(nullptr, Variable_FindBuiltin("score"), int32_t(0x80000000), &score));
    const std::vector<std::string> each = game.Said(alone);
    EXPECT_EQ(*failing, each);
    EXPECT_EQ(std::count_if(failing->begin(), failing->end(), [](const std::string& s) { return s.rfind("report: ", 0) == 0; }), 1);
}

TEST_F(EventPassGame, AnAlarmPassRunsEachByteCodeAlarmAsItsOwnDispatchWould)
{
    std::vector<std::string> failing;
    ExpectThePassAsEachAlone(*this, AlarmPass, AlarmOneAtATime, std::to_string(EVENT_ALARM) + "\n", &failing);
}

TEST_F(EventPassGame, AByteCodeStepPassRunsEachEventAsItsOwnDispatchWould)
{
    std::vector<std::string> failing;
    ExpectThePassAsEachAlone(*this, PassOverTheRoom, OneInstanceAtATime, "", &failing);
    if (HasFatalFailure()) return;
    // Nothing runs after the failing walker.
    EXPECT_EQ(failing.size(), 3u * 6 + 2 + 6 + 1 + 1 + 2) << ::testing::PrintToString(failing);
}

struct HeldPassArguments : EventPassGame {
    std::string GameManifest() const override { return CountManifest(); }
};

// The held activation of a pass reads its own (empty) arguments, and the
// events it runs nested get none either.
TEST_F(HeldPassArguments, AStepAndAnAlarmPassSeeNoArgumentsAndPassNoneOn)
{
    ASSERT_TRUE(started_);
    for (int round = 0; round < 2; ++round) {
        for (void (*pass)() : {PassOverTheRoom, AlarmPass}) {
            const std::vector<std::string> said = Said(pass);
            ASSERT_EQ(said.size(), 7u * 2 + 2) << ::testing::PrintToString(said);
            for (size_t i = 0; i < 7 * 2; ++i) EXPECT_EQ(said[i], "0\n") << "line " << i << ", round " << round;
            EXPECT_EQ(said.back(), "depth after: 0");
        }
    }
}

}  // namespace
