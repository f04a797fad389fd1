// With-statements as a game nests and leaves them: three deep, over all,
// other, self, noone, a destroyed instance and a missing object; left by
// break, continue, exit and return from scripts they call; a script that
// recurses inside them; an event run from inside one; quick returns of a
// Real into the locals of a caller inside one; an error three levels down;
// the instruction budget ending code at any instruction in them; breakpoints
// on their every edge; the object runtime's throws out of them, caught
// outside or inside. Each script writes "self.x/other.x " at every point, so
// the trace shows who self and other were there. The plain dispatch, the
// checked one (with its stack checks) and the budgeted one must write the
// same, and what reasoning says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "game_harness.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "../support/manifest_text.h"
#include "script_game.h"

namespace with_nesting_game {

#define START "push.s \"\"\nconv.s.v\npop.v.v global.s\n"
#define NOTE "call.i w_note 0\npopz.v\n"
#define END NOTE "push.v global.s\nret.v\n"
#define BREAK ".word 0xBBF00000\n"

// Appends "self.x/other.x " to global.s.
constexpr const char* kNote = R"(push.v global.s
push.v self.x
call.i string 1
add.v.v
push.s "/"
conv.s.v
add.v.v
push.v other.x
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
pop.v.v global.s
push.d 0
conv.d.v
ret.v
)";

// with (mover) { note; with (pair) { note; with (mover) note; note } note }
constexpr const char* kNest = START R"(push.i 1
pushenv a1e
a1b:
)" NOTE R"(push.i 2
pushenv a2e
a2b:
)" NOTE R"(push.i 1
pushenv a3e
a3b:
)" NOTE R"(a3e:
popenv a3b
)" NOTE R"(a2e:
popenv a2b
)" NOTE R"(a1e:
popenv a1b
)" END;

// with (all) { with (other) note; with (self) note }
constexpr const char* kAll = START R"(push.i -3
pushenv b1e
b1b:
push.i -2
pushenv b2e
b2b:
)" NOTE R"(b2e:
popenv b2b
push.i -1
pushenv b3e
b3b:
)" NOTE R"(b3e:
popenv b3b
b1e:
popenv b1b
)" END;

// Targets that run nothing: noone, an instance destroyed just before, an
// object that does not exist, a scope below them all.
constexpr const char* kNone = START R"(push.i -4
pushenv c1e
c1b:
)" NOTE R"(c1e:
popenv c1b
push.d 4
conv.d.v
push.d 0
conv.d.v
push.d 0
conv.d.v
call.i instance_create 3
pop.v.v global.t
push.v global.t
call.i instance_destroy 1
popz.v
push.v global.t
conv.v.i
pushenv c2e
c2b:
)" NOTE R"(c2e:
popenv c2b
push.i 99
pushenv c3e
c3b:
)" NOTE R"(c3e:
popenv c3b
push.i -8
pushenv c4e
c4b:
)" NOTE R"(c4e:
popenv c4b
)" END;

// with (mover) { with (pair) { note; break } note }, then
// with (mover) { note; if (x == 30) break }, then
// with (mover) { if (x == 30) continue; note }.
constexpr const char* kFlow = START R"(push.i 1
pushenv d1e
d1b:
push.i 2
pushenv d2e
d2b:
)" NOTE BREAK R"(b d2after
d2e:
popenv d2b
d2after:
)" NOTE R"(d1e:
popenv d1b
push.i 1
pushenv d3e
d3b:
)" NOTE R"(push.v self.x
push.d 30
set.eq.d.v
bf d3e
)" BREAK R"(b d3after
d3e:
popenv d3b
d3after:
push.i 1
pushenv e1e
e1b:
push.v self.x
push.d 30
set.eq.d.v
bt e1e
)" NOTE R"(e1e:
popenv e1b
)" END;

// with (pair) with (mover) { note; exit }
constexpr const char* kExitCallee = R"(push.i 2
pushenv f1e
f1b:
push.i 1
pushenv f2e
f2b:
)" NOTE R"(exit.i
f2e:
popenv f2b
f1e:
popenv f1b
push.d 0
conv.d.v
ret.v
)";

// with (mover) { w_exit_callee(); note }
constexpr const char* kExit = START R"(push.i 1
pushenv g1e
g1b:
call.i w_exit_callee 0
popz.v
)" NOTE R"(g1e:
popenv g1b
)" END;

// with (mover) return argument0;
constexpr const char* kRetArg = R"(push.i 1
pushenv h1e
h1b:
push.v argument.#0
ret.v
h1e:
popenv h1b
push.d -1
conv.d.v
ret.v
)";

// with (mover) return x * 2;
constexpr const char* kRetExpr = R"(push.i 1
pushenv h2e
h2b:
push.v self.x
push.d 2
mul.d.v
ret.v
h2e:
popenv h2b
push.d -1
conv.d.v
ret.v
)";

// with (pair) { s += string(w_ret_arg(x)) + ":" + string(w_ret_expr()) + " "; note }
constexpr const char* kRet = START R"(push.i 2
pushenv i1e
i1b:
push.v global.s
push.v self.x
call.i w_ret_arg 1
call.i string 1
add.v.v
push.s ":"
conv.s.v
add.v.v
call.i w_ret_expr 0
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
pop.v.v global.s
)" NOTE R"(i1e:
popenv i1b
)" END;

// return argument0; return argument0 + 1: the quick returns of a Real.
constexpr const char* kFastArg = "push.v argument.#0\nret.v\n";
constexpr const char* kFastExpr = "push.v argument.#0\npush.d 1\nadd.d.v\nret.v\n";

// with (pair) { r = w_fast_arg(x); q = w_fast_expr(x); s += string(r + q) + " "; note }:
// the Reals go straight into the caller's locals under its with-state.
constexpr const char* kFastRet = START R"(push.i 2
pushenv q1e
q1b:
push.v self.x
call.i w_fast_arg 1
pop.v.v local.r
push.v self.x
call.i w_fast_expr 1
pop.v.v local.q
push.v global.s
push.v local.r
push.v local.q
add.v.v
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
pop.v.v global.s
)" NOTE R"(q1e:
popenv q1b
)" END;

// 100 temps made; c counts with (temp) with (pair) with (temp) and
// with (temp) with (all), whose target arrays, large and small, are taken
// and given back in turn; the temps are destroyed after. Answers c.
constexpr const char* kMany = R"(push.d 0
conv.d.v
pop.v.v global.c
push.d 0
conv.d.v
pop.v.v local.k
make:
push.d 4
conv.d.v
push.d 0
conv.d.v
push.d 0
conv.d.v
call.i instance_create 3
popz.v
push.v local.k
push.d 1
add.d.v
pop.v.v local.k
push.v local.k
push.d 100
set.lt.d.v
bt make
push.i 4
pushenv m1e
m1b:
push.i 2
pushenv m2e
m2b:
push.i 4
pushenv m3e
m3b:
push.v global.c
push.d 1
add.d.v
pop.v.v global.c
m3e:
popenv m3b
m2e:
popenv m2b
push.i -3
pushenv m4e
m4b:
push.v global.c
push.d 1
add.d.v
pop.v.v global.c
m4e:
popenv m4b
m1e:
popenv m1b
push.i 4
pushenv m5e
m5b:
call.i instance_destroy 0
popz.v
m5e:
popenv m5b
push.v global.c
ret.v
)";

// if (argument0 <= 0) return 0; with (pair) { note; w_rec(argument0 - 1) } note
constexpr const char* kRec = R"(push.v argument.#0
push.d 0
set.le.d.v
bf go
push.d 0
conv.d.v
ret.v
go:
push.i 2
pushenv r1e
r1b:
)" NOTE R"(push.v argument.#0
push.d 1
sub.d.v
call.i w_rec 1
popz.v
r1e:
popenv r1b
)" NOTE R"(push.d 0
conv.d.v
ret.v
)";

// with (mover) w_rec(2)
constexpr const char* kRecur = START R"(push.i 1
pushenv k0e
k0b:
push.d 2
conv.d.v
call.i w_rec 1
popz.v
k0e:
popenv k0b
)" END;

// A mover's user event 0: with (pair) { note; with (other) note }
constexpr const char* kUser = R"(push.i 2
pushenv u1e
u1b:
)" NOTE R"(push.i -2
pushenv u2e
u2b:
)" NOTE R"(u2e:
popenv u2b
u1e:
popenv u1b
exit.i
)";

// A spawner's create event: with (pair) note
constexpr const char* kSpawn = R"(push.i 2
pushenv v1e
v1b:
)" NOTE R"(v1e:
popenv v1b
exit.i
)";

// with (mover) { event_user(0); note }, then
// with (pair) { t = instance_create(0, 0, spawner); note; instance_destroy(t) }
constexpr const char* kEvent = START R"(push.i 1
pushenv k1e
k1b:
push.d 0
conv.d.v
call.i event_user 1
popz.v
)" NOTE R"(k1e:
popenv k1b
push.i 2
pushenv k2e
k2b:
push.d 3
conv.d.v
push.d 0
conv.d.v
push.d 0
conv.d.v
call.i instance_create 3
pop.v.v global.t
)" NOTE R"(push.v global.t
call.i instance_destroy 1
popz.v
k2e:
popenv k2b
)" END;

// with (pair) with (mover) { note; if (x == 30) read never }
constexpr const char* kError = START R"(push.i 2
pushenv j1e
j1b:
push.i 1
pushenv j2e
j2b:
)" NOTE R"(push.v self.x
push.d 30
set.eq.d.v
bf j2e
push.v self.never
popz.v
j2e:
popenv j2b
j1e:
popenv j1b
)" END;

// with (mover) w_error_inner(), whose with (pair) reads never: the error
// two script levels and two statements down.
constexpr const char* kErrorInner = R"(push.i 2
pushenv l1e
l1b:
)" NOTE R"(push.v self.never
popz.v
l1e:
popenv l1b
push.d 0
conv.d.v
ret.v
)";
constexpr const char* kErrorOuter = START R"(push.i 1
pushenv l2e
l2b:
call.i w_error_inner 0
popz.v
)" NOTE R"(l2e:
popenv l2b
)" END;

// What global.s holds, then the note of the script's own self and other.
constexpr const char* kAfter = R"(push.v global.s
push.s "after "
conv.s.v
add.v.v
pop.v.v global.s
)" END;

// The object runtime's try statements around and inside with-statements:
// a throw two statements down, caught outside them; one caught inside the
// outer statement, which goes on; one from a script and one from an event
// run inside the statements, caught by the caller outside them.
// The note written out: the object runtime runs a script's code once at the
// start, as its definition, so these entries are no scripts and call none.
#undef NOTE
#define NOTE "push.v global.s\npush.v self.x\ncall.i string 1\nadd.v.v\npush.s \"/\"\nconv.s.v\nadd.v.v\n" \
             "push.v other.x\ncall.i string 1\nadd.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\npop.v.v global.s\n"
#define TRY(CATCH) "push.i -1\nconv.i.v\npush.i " CATCH "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
#define CATCH(NAME, AFTER) "call.i @@try_unhook@@ 0\npopz.v\nb " AFTER "\n" NAME ":\ncall.i @@try_unhook@@ 0\npopz.v\n" \
                           "call.i @@finish_catch@@ 0\npopz.v\npopz.v\n" AFTER ":\n"
#define THROW_AT_60 "push.v self.x\npush.d 60\nset.eq.d.v\nbf no_throw\npush.s \"boom\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\nno_throw:\n"

// try { with (mover) with (pair) { note; if (x == 60) throw } } catch {}
constexpr const char* kTryAround = START TRY("caught") R"(push.i 1
pushenv t1e
t1b:
push.i 2
pushenv t2e
t2b:
)" NOTE THROW_AT_60 R"(t2e:
popenv t2b
t1e:
popenv t1b
)" CATCH("caught", "after") END;

// with (mover) { try { with (pair) if (x == 60) throw } catch {} note }
constexpr const char* kTryInside = START R"(push.i 1
pushenv u1e
u1b:
)" TRY("caught") R"(push.i 2
pushenv u2e
u2b:
)" THROW_AT_60 R"(u2e:
popenv u2b
)" CATCH("caught", "after") NOTE R"(u1e:
popenv u1b
)" END;

// A mover's user event 1: with (pair) { note; if (x == 60) throw }
constexpr const char* kThrowerEvent = R"(push.i 2
pushenv v1e
v1b:
)" NOTE THROW_AT_60 R"(v1e:
popenv v1b
exit.i
)";

// try { with (mover) { event_user(1); note } } catch {}
constexpr const char* kTryEvent = START TRY("caught") R"(push.i 1
pushenv e1e
e1b:
push.d 1
conv.d.v
call.i event_user 1
popz.v
)" NOTE R"(e1e:
popenv e1b
)" CATCH("caught", "after") END;

#undef TRY
#undef CATCH
#undef THROW_AT_60
#undef START
#undef NOTE
#undef END
#undef BREAK

const char* const kRuns[] = {"w_nest", "w_all", "w_none", "w_flow", "w_exit", "w_ret", "w_recur", "w_event", "w_fast_ret", "w_many"};
// Last: after a fatal report the game runs no more events.
const char* const kErrorRuns[] = {"w_error", "w_after", "w_error_outer", "w_after"};

std::string Manifest()
{
    const script_game::Script scripts[] = {
        {"w_note", kNote},           {"w_nest", kNest},          {"w_all", kAll},       {"w_none", kNone},
        {"w_flow", kFlow},           {"w_exit_callee", kExitCallee}, {"w_exit", kExit}, {"w_ret_arg", kRetArg},
        {"w_ret_expr", kRetExpr},    {"w_ret", kRet},            {"w_rec", kRec},       {"w_recur", kRecur},
        {"ev_user", kUser},          {"ev_spawn", kSpawn},       {"w_event", kEvent},   {"w_error", kError},
        {"w_error_inner", kErrorInner}, {"w_error_outer", kErrorOuter}, {"w_after", kAfter},
        {"w_fast_arg", kFastArg},    {"w_fast_expr", kFastExpr}, {"w_fast_ret", kFastRet},  {"w_many", kMany}};
    return script_game::Manifest(
        "with_nesting", scripts,
        R"({"name": "host"}, {"name": "mover", "events": [{"type": "other", "number": 10, "code": "ev_user"}]},
           {"name": "pair"}, {"name": "spawner", "events": [{"type": "create", "code": "ev_spawn"}]}, {"name": "temp"})",
        R"(
  {"object": "host", "x": 8, "y": 8}, {"object": "mover", "x": 20, "y": 8},
  {"object": "mover", "x": 30, "y": 8}, {"object": "mover", "x": 40, "y": 8},
  {"object": "pair", "x": 50, "y": 8}, {"object": "pair", "x": 60, "y": 8})");
}

// The object runtime's game: the try statements' entries are the host's
// user events 0 to 2 (the runtime would run a script's code at the start).
const script_game::Script kTryEntries[] = {
    {"w_try_around", kTryAround}, {"w_try_inside", kTryInside}, {"w_try_event", kTryEvent}, {"ev_thrower", kThrowerEvent}};

std::string TryManifest()
{
    std::string code;
    for (const script_game::Script& s : kTryEntries)
        code += std::string(code.empty() ? "" : ",\n") + "{\"name\": \"" + s.name + "\", \"text\": \"" + ManifestText(s.text) + "\"}";
    return R"({"header": {"name": "with_nesting_try", "room_order": [0], "info_flags": ["object_runtime"]},
 "objects": [{"name": "host", "events": [{"type": "other", "number": 10, "code": "w_try_around"},
   {"type": "other", "number": 11, "code": "w_try_inside"}, {"type": "other", "number": 12, "code": "w_try_event"}]},
  {"name": "mover", "events": [{"type": "other", "number": 11, "code": "ev_thrower"}]}, {"name": "pair"}],
 "code": [)" + code + R"(],
 "rooms": [{"name": "field", "width": 64, "height": 64, "instances": [
  {"object": "host", "x": 8, "y": 8}, {"object": "mover", "x": 20, "y": 8},
  {"object": "mover", "x": 30, "y": 8}, {"object": "mover", "x": 40, "y": 8},
  {"object": "pair", "x": 50, "y": 8}, {"object": "pair", "x": 60, "y": 8}]}]})";
}

std::vector<std::string> g_reports;

// A script's answer, or that of the code entry of the name where no script
// has it, run with the host as self and other.
std::string RunNamed(const char* name)
{
    if (Script_Find(name) >= 0) return script_game::RunScript(name, g_reports);
    // Else the host's user event of the entry's place in kTryEntries.
    for (size_t at = 0; at < 3; ++at) {
        if (std::string(kTryEntries[at].name) != name) continue;
        const CObject* host = Object_Get(0);
        const auto& others = host->events[EVENT_OTHER];
        CEvent* event = int32_t(10 + at) < others.count ? others.events[10 + at] : nullptr;
        if (event == nullptr || event->code == nullptr) return "no event";
        g_reports.clear();
        RValue result = RValue_MakeUndefined();
        Code_Execute(script_game::Host(), script_game::Host(), event->code, &result, 0);
        std::string answer = result.Kind() == VALUE_STRING ? RValue_GetStringText(&result) : "kind " + std::to_string(result.Kind());
        RValue_Free(&result);
        for (const std::string& report : g_reports) answer += " | " + report;
        return answer;
    }
    return "no entry";
}

using script_game::Dispatch;

// The game played once through the dispatch: each run's answer, twice over
// (the second round takes the target arrays the first gave back), then the
// errors'.
std::vector<std::string> Play(Dispatch dispatch, const std::string& manifest, const std::vector<const char*>& runs)
{
    std::vector<std::string> said;
    harness::ResetAll();
    if (!StartHeadlessGame(manifest, "with_nesting_game_")) return {"the game did not start"};
    error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
    VM_SetStackChecks(dispatch == Dispatch::kStackChecks);
    for (const char* name : runs) {
        if (dispatch == Dispatch::kBudget) VM_SetInstructionBudget(VM_WATCH_INSTRUCTION_BUDGET);
        said.push_back(std::string(name) + ": " + RunNamed(name));
        if (dispatch == Dispatch::kBudget) VM_SetInstructionBudget(0);
    }
    VM_SetStackChecks(false);
    error_sink::Install();
    EndHeadlessGame();
    return said;
}

// The trace w_rec(n) leaves run with self s and other o.
std::string Rec(int n, int s, int o)
{
    if (n <= 0) return "";
    std::string text;
    for (int p : {50, 60}) text += std::to_string(p) + "/" + std::to_string(s) + " " + Rec(n - 1, p, s);
    return text + std::to_string(s) + "/" + std::to_string(o) + " ";
}

struct WithNestingGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
        harness::ResetAll();
    }
};

TEST_F(WithNestingGame, EveryDispatchRestoresSelfAndOtherAtEveryLevel)
{
    error_sink::AllowFatal reports(error_sink::Pattern{"never"});
    std::vector<const char*> runs(std::begin(kRuns), std::end(kRuns));
    runs.insert(runs.end(), std::begin(kRuns), std::end(kRuns));
    runs.insert(runs.end(), std::begin(kErrorRuns), std::end(kErrorRuns));
    const std::vector<std::string> plain = Play(Dispatch::kPlain, Manifest(), runs);
    const std::vector<std::string> checked = Play(Dispatch::kStackChecks, Manifest(), runs);
    const std::vector<std::string> budget = Play(Dispatch::kBudget, Manifest(), runs);
    ASSERT_EQ(plain.size(), 2 * std::size(kRuns) + std::size(kErrorRuns)) << ::testing::PrintToString(plain);
    EXPECT_EQ(plain, checked);
    EXPECT_EQ(plain, budget);

    // Movers run from the last of the list, the pair (two) in its order.
    std::string nest;
    for (int m : {40, 30, 20}) {
        nest += std::to_string(m) + "/8 ";
        for (int p : {50, 60}) {
            const std::string pm = std::to_string(p) + "/" + std::to_string(m) + " ";
            nest += pm + "40/" + std::to_string(p) + " 30/" + std::to_string(p) + " 20/" + std::to_string(p) + " " + pm;
        }
        nest += std::to_string(m) + "/8 ";
    }
    std::string recur;
    for (int m : {40, 30, 20}) recur += Rec(2, m, 8);
    for (size_t round : {size_t(0), std::size(kRuns)}) {
        const std::vector<std::string> want = {
            "w_nest: " + nest + "8/8 ",
            "w_all: 8/60 60/60 8/50 50/50 8/40 40/40 8/30 30/30 8/20 20/20 8/8 8/8 8/8 ",
            "w_none: 8/8 ",
            "w_flow: 50/40 40/8 50/30 30/8 50/20 20/8 40/8 30/8 40/8 20/8 8/8 ",
            "w_exit: 40/50 40/8 40/50 30/8 40/50 20/8 8/8 ",
            "w_ret: 50:80 50/8 60:80 60/8 8/8 ",
            "w_recur: " + recur + "8/8 ",
            "w_event: 50/40 40/50 60/40 40/60 40/8 50/30 30/50 60/30 30/60 30/8 50/20 20/50 60/20 20/60 20/8 "
            "50/0 60/0 50/8 50/0 60/0 60/8 8/8 ",
            "w_fast_ret: 101 50/8 121 60/8 8/8 ",
            "w_many: 30600",  // 100 * 2 * 100 + 100 * (6 + 100)
        };
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(plain[round + i], want[i]) << "round " << round / std::size(kRuns);
    }
    // The error two statements down, then one two script levels down: the
    // reports name the instance that read, and the next run starts as the host.
    const size_t errors = 2 * std::size(kRuns);
    EXPECT_EQ(plain[errors].substr(0, plain[errors].find(" | ")), "w_error: kind 5");
    EXPECT_NE(plain[errors].find("Variable mover.never("), std::string::npos) << plain[errors];
    EXPECT_EQ(plain[errors + 1], "w_after: 40/50 30/50 after 8/8 ");
    EXPECT_NE(plain[errors + 2].find("Variable pair.never("), std::string::npos) << plain[errors + 2];
    EXPECT_EQ(plain[errors + 3], "w_after: 50/40 after 8/8 ");
}

// The debugger's instruction budget ends a run, as it ends watch code, at
// every instruction in turn, inside statements nested in scripts and events:
// each statement ends there (the stack checks would stop the process at a
// wrong depth), and the game's statements walk as before afterwards.
TEST_F(WithNestingGame, ARunEndedAtAnyInstructionEndsItsStatements)
{
    ASSERT_TRUE(StartHeadlessGame(Manifest(), "with_nesting_budget_"));
    error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
    VM_SetStackChecks(true);
    const std::string nest = RunNamed("w_nest"), all = RunNamed("w_all"), event = RunNamed("w_event");
    int ended = 0;
    for (const char* name : {"w_nest", "w_exit", "w_recur", "w_fast_ret", "w_event"}) {
        for (int64_t b = 1;; ++b) {
            Error_State().watchEvaluating = true;
            VM_SetInstructionBudget(b);
            RunNamed(name);
            const bool passed = VM_BudgetPassed();
            VM_SetInstructionBudget(0);
            Error_State().watchEvaluating = false;
            Error_State().watchFailed = false;
            if (!passed) break;
            ++ended;
            ASSERT_EQ(RunNamed("w_nest"), nest) << name << " ended after " << b;
            ASSERT_EQ(RunNamed("w_event"), event) << name << " ended after " << b;
            // (w_event ended between a spawner's creation and its end leaves it.)
            if (std::string(name) != "w_event") {
                ASSERT_EQ(RunNamed("w_all"), all) << name << " ended after " << b;
            }
        }
    }
    EXPECT_GT(ended, 1000);
    VM_SetStackChecks(false);
    error_sink::Install();
    EndHeadlessGame();
}

int g_stops = 0;

// Stops at every pushenv and popenv of three nested statements: each stop
// once for each time its instruction runs (the body's jump back from a
// popenv lands on the next one's stop), and the same trace as without.
TEST_F(WithNestingGame, BreakpointsOnEveryStatementsEdgeStopEachTimeItRuns)
{
    for (bool checked : {false, true}) {
        ASSERT_TRUE(StartHeadlessGame(Manifest(), "with_nesting_break_"));
        error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
        VM_SetStackChecks(checked);
        const std::string nest = RunNamed("w_nest");
        const int script = Script_Find("w_nest");
        CCode* entry = Script_Get(script)->GetCode();
        ASSERT_NE(entry, nullptr);
        // The entry's three pushenv words, then its three popenv words
        // (its operands are all small: none has their top byte).
        int added = 0;
        for (int32_t at = entry->codeOffset; at + 4 <= entry->code->size && added < 6; at += 4) {
            uint32_t word;
            std::memcpy(&word, entry->code->code + at, 4);
            if ((word >> 24) == 0xBA || (word >> 24) == 0xBB) added += VM_AddBreakpoint(entry->code, at) ? 1 : 0;
        }
        ASSERT_EQ(added, 6);
        VM_ArmBreakpoints();
        VMBreakHooks hooks;
        hooks.connected = [] { return true; };
        hooks.waitWhilePaused = [] { ++g_stops; };
        VM_SetBreakHooks(hooks);
        g_stops = 0;
        EXPECT_EQ(RunNamed("w_nest"), nest) << "checked " << checked;
        // pushenv 1 + 3 + 6, popenv 6 * 3 + 3 * 2 + 3.
        EXPECT_EQ(g_stops, 37) << "checked " << checked;
        VM_ClearBreakpoints();
        VM_SetBreakHooks(VMBreakHooks{});
        VM_SetStackChecks(false);
        error_sink::Install();
        EndHeadlessGame();
    }
}

TEST_F(WithNestingGame, AThrowOutOfWithStatementsRestoresSelfAndOtherWhereItIsCaught)
{
    const std::vector<const char*> runs = {"w_try_around", "w_try_inside", "w_try_event", "w_try_around", "w_try_inside", "w_try_event"};
    const std::vector<std::string> plain = Play(Dispatch::kPlain, TryManifest(), runs);
    EXPECT_EQ(plain, Play(Dispatch::kStackChecks, TryManifest(), runs));
    EXPECT_EQ(plain, Play(Dispatch::kBudget, TryManifest(), runs));
    const std::vector<std::string> want = {"w_try_around: 50/40 60/40 8/8 ", "w_try_inside: 40/8 30/8 20/8 8/8 ",
                                           "w_try_event: 50/40 60/40 8/8 "};
    ASSERT_EQ(plain.size(), 2 * want.size()) << ::testing::PrintToString(plain);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], want[i % want.size()]) << "run " << i;
}

}  // namespace with_nesting_game
