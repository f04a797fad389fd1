// Code the debugger runs while it holds the game (a watch) that throws: the
// watch answers that it could not be evaluated, and the game, let go, goes
// on exactly as it would have: no catch of its own taken, no call level of
// its own left early, and a value it threw itself that a finally block holds
// on to still its own to pass on. Played through the runner's own start-up,
// the watch asked through the debugger's watch command from the hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../net/debug_inspect_support.h"
#include "assembler.h"
#include "game_harness.h"
#include "net/debug/code_commands.h"
#include "script/code/code.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "../support/manifest_text.h"
#include "script_game.h"

namespace watch_throw_game {

// r = r * 10 + digit: the path the game took, digit by digit.
std::string Digit(int digit)
{
    return "push.v global.r\npush.d 10\nmul.d.v\npush.d " + std::to_string(digit) + "\nadd.d.v\npop.v.v global.r\n";
}
const std::string kStart = "push.d 1\nconv.d.v\npop.v.v global.r\npush.d 0\nconv.d.v\npop.v.v global.e\n";
// try { body } catch (e) { r = r * 10 + 9 } with the thrown value in global.e.
std::string TryCatch(const std::string& body)
{
    return "push.i -1\nconv.i.v\npush.i caught\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\nb after\ncaught:\ncall.i @@try_unhook@@ 0\npopz.v\n"
           "call.i @@finish_catch@@ 0\npopz.v\npop.v.v global.e\n" + Digit(9) + "after:\n";
}
// The answer: r * 100 + e.
const std::string kAnswer = "push.v global.r\npush.d 100\nmul.d.v\npush.v global.e\nadd.v.v\nret.v\n";

struct Case {
    const char* what;
    std::string code;  // the game's script; the hold is at its label "held"
    double answer;     // the game's answer, with or without the watch
};

std::vector<Case> Cases()
{
    return {
        {"held in a try block", kStart + TryCatch(Digit(2) + "held:\n" + Digit(3)) + kAnswer, 12300},
        // The held level is a script the try block called: the try's level
        // is the caller's, one call out.
        {"held in a script a try block called", kStart + TryCatch(Digit(2) + "call.i inner 0\npopz.v\n" + Digit(4)) + kAnswer,
         123400},
        // try { try { throw 5 } finally { r = r * 10 + 2 } } catch (e) {...}:
        // held in the finally block while the game's 5 is on its way out.
        {"held in a finally block passing the game's own throw on",
         kStart + TryCatch("push.i inner_finally\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
                           "push.d 5\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\npush.d 0\nconv.d.v\n"
                           "inner_finally:\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\nheld:\n" + Digit(2) +
                           "call.i @@finish_finally@@ 0\npopz.v\n") +
             kAnswer,
         12905},
    };
}
const std::string kInner = "push.d 0\nconv.d.v\npop.v.v global.x\nheld:\n" + Digit(3) + "push.d 0\nconv.d.v\nret.v\n";

// The watch command asking one watch: throw 7 (its call patched by name, as
// the debugger sends it).
debugtest::Request ThrowingWatch()
{
    const AssembledCode code = Assemble("push.d 7\nconv.d.v\ncall.i @@throw@@ 1\nret.v\n", AsmContext{});
    debugtest::Request r;
    r.U32(1).U32(42);
    r.Text("w").U32(uint32_t(code.words.size() * 4)).Raw(code.words.data(), code.words.size() * 4);
    r.U32(0).U32(uint32_t(code.functions.size()));
    for (const AsmFunctionRef& f : code.functions) r.Text(f.name).U32(1).U32(f.instruction);
    r.U32(0).U32(0);
    return r;
}

// The holds of a run, and each watch's answer: count, id and value.
int g_holds = 0;
bool g_watch = true;
std::vector<std::string> g_answers;

void Hold()
{
    ++g_holds;
    if (!g_watch) return;
    debugtest::Reply reply;
    debugtest::Call(Debug_EvaluateWatches, ThrowingWatch(), &reply);
    debugtest::ReplyReader out(reply);
    const uint32_t count = out.U32();
    const uint32_t id = out.U32();
    std::string answer = std::to_string(count) + " " + std::to_string(id) + " ";
    const debugtest::Record record = debugtest::ReadRecord(out);
    answer += record.text.empty() ? std::to_string(record.real) : record.text;
    g_answers.push_back(answer);
}

// The offset of the label "held" in the code text.
int32_t HeldAt(const std::string& text)
{
    const AssembledCode code = Assemble(text, AsmContext{});
    const auto found = code.labels.find("held");
    return found != code.labels.end() ? int32_t(found->second) : -1;
}

VMBuffer* CodeOf(const char* name)
{
    for (CCode* entry = Code_ListHead(); entry != nullptr; entry = entry->next)
        if (entry->name != nullptr && std::strcmp(entry->name, name) == 0) return entry->code;
    return nullptr;
}

struct WatchThrowGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        VM_SetBreakHooks(VMBreakHooks{});
        VM_ClearBreakpoints();
        error_sink::Install();
        harness::ResetAll();
    }
};

TEST_F(WatchThrowGame, AThrowInAWatchEndsAtTheWatchAndTheHeldGameGoesOnAsIfNothingHappened)
{
    static std::vector<std::string> reports;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::string manifest =
            std::string(R"({"header": {"name": "watch_throw", "room_order": [0], "info_flags": ["object_runtime"]},
 "objects": [{"name": "host"}],
 "code": [{"name": "game", "text": ")") + ManifestText(c.code) + R"("}, {"name": "inner", "text": ")" + ManifestText(kInner) +
            R"("}],
 "scripts": [{"name": "game", "code": "game"}, {"name": "inner", "code": "inner"}],
 "rooms": [{"name": "field", "width": 64, "height": 64, "instances": [{"object": "host", "x": 8, "y": 8}]}]})";
        harness::ResetAll();
        ASSERT_TRUE(StartHeadlessGame(manifest, "watch_throw_"));
        error_sink::Install([](const char* text, bool) { reports.emplace_back(text); });
        const bool in_inner = c.code.find("held:") == std::string::npos;
        VMBuffer* held_code = CodeOf(in_inner ? "inner" : "game");
        ASSERT_NE(held_code, nullptr);
        const int32_t held_at = HeldAt(in_inner ? kInner : c.code);
        ASSERT_GE(held_at, 0);
        ASSERT_TRUE(VM_AddBreakpoint(held_code, held_at));
        VM_ArmBreakpoints();
        VMBreakHooks hooks;
        hooks.connected = [] { return true; };
        hooks.waitWhilePaused = Hold;
        VM_SetBreakHooks(hooks);
        // Held without a watch, then held with the throwing one.
        for (const bool watch : {false, true}) {
            g_watch = watch;
            g_holds = 0;
            g_answers.clear();
            VM_ArmBreakpoints();
            const std::string answer = script_game::RunScript("game", reports);
            char want[64];
            std::snprintf(want, sizeof want, "%.17g", c.answer);
            EXPECT_EQ(answer, want) << (watch ? "with" : "without") << " the watch";
            EXPECT_EQ(g_holds, 1);
            if (watch) EXPECT_EQ(g_answers, std::vector<std::string>{"1 42 Unable to evaluate"});
        }
        VM_SetBreakHooks(VMBreakHooks{});
        VM_ClearBreakpoints();
        error_sink::Install();
        EndHeadlessGame();
    }
}

}  // namespace watch_throw_game
