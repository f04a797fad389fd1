// A game's locals as the runner keeps them (a "Locals" object per call,
// recycled, its members reached through the object's cell table): reads
// before a write report the same texts under the plain dispatch (fast forms)
// and the checked one, deep recursion and code run again from inside a
// running level keep every level's locals apart, and a recycled object shows
// nothing of its last call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/error.h"
#include "game_harness.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/vm/vm.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "../support/manifest_text.h"

namespace {

struct Entry {
    const char* name;
    const char* text;
    int arguments;
};

// down(n): k = n; r = n > 0 ? down(n - 1) : 0; return k + r. Each level's
// k is read after its call returns, whose result goes straight into r.
constexpr const char* kDown = R"(push.v argument.#0
pop.v.v local.k
push.v local.k
push.d 0
set.gt.d.v
bf base
push.v local.k
push.d 1
sub.d.v
call.i down 1
pop.v.v local.r
b done
base:
push.d 0
conv.d.v
pop.v.v local.r
done:
push.v local.k
push.v local.r
add.v.v
ret.v
)";

// The host's user event 0: locals of its own (made in a recycled object
// while the caller's level runs), then self.seen = 100 + its loop's count.
constexpr const char* kUser = R"(push.s "inner"
pop.v.s local.t
push.d 100
conv.d.v
pop.v.v local.p
push.i 0
conv.i.v
pop.v.v local.i
loop:
push.v local.p
push.d 1
add.d.v
pop.v.v local.p
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 5
set.lt.i.v
bt loop
push.v local.p
pop.v.v self.seen
exit.i
)";

// a = 3, b = "outer", then the user event runs in the middle of the level;
// answers a * 1000 + self.seen + (b == "outer").
constexpr const char* kReenter = R"(push.d 3
conv.d.v
pop.v.v local.a
push.s "outer"
pop.v.s local.b
push.i 10
conv.i.v
push.i 7
conv.i.v
call.i event_perform 2
popz.v
push.v local.a
push.d 1000
mul.d.v
push.v self.seen
add.v.v
push.v local.b
push.s "outer"
set.eq.s.v
conv.i.v
add.v.v
ret.v
)";

// fill() leaves a text and a number in its first two locals; probe() reads
// its own first local, which it never wrote, in the object fill's call gave
// back.
constexpr const char* kFill = R"(push.s "stale"
pop.v.s local.a
push.d 5
conv.d.v
pop.v.v local.b
push.d 0
conv.d.v
ret.v
)";
constexpr const char* kProbe = R"(push.v local.a
ret.v
)";

// fail_down(n): k = "held"; n > 0 ? fail_down(n - 1) : the read of x, never
// written, which ends the run with every level's locals holding a text.
constexpr const char* kFailDown = R"(push.s "held"
pop.v.s local.k
push.v argument.#0
push.d 0
set.gt.d.v
bf base
push.v argument.#0
push.d 1
sub.d.v
call.i fail_down 1
ret.v
base:
push.v local.x
ret.v
)";

// Reads of a local never written, by every form that reads one.
const Entry kEntries[] = {
    {"down", kDown, 1},
    {"fill", kFill, 0},
    {"probe", kProbe, 0},
    {"run_down", "push.d 300\nconv.d.v\ncall.i down 1\nret.v\n", 0},
    {"run_reenter", kReenter, 0},
    {"run_stale", "call.i fill 0\npopz.v\ncall.i probe 0\nret.v\n", 0},
    {"fail_down", kFailDown, 1},
    {"run_fail", "push.d 20\nconv.d.v\ncall.i fail_down 1\nret.v\n", 0},
    {"read_alone", "push.v local.x\nret.v\n", 0},
    {"read_pushl", "push.l local.x\nret.v\n", 0},
    {"read_into", "push.v local.x\npush.d 1\nadd.d.v\npop.v.v local.y\npush.v local.y\nret.v\n", 0},
    {"read_pair", "push.d 2\nconv.d.v\npop.v.v local.c\npush.v local.c\npush.v local.x\npush.d 0.5\nmul.d.v\n"
                  "add.v.v\npop.v.v local.c\npush.v local.c\nret.v\n", 0},
    {"read_both", "push.v local.x\npush.v local.y\nadd.v.v\nret.v\n", 0},
    {"read_counter", "top:\npush.v local.x\npush.i 1\nadd.i.v\npop.v.v local.x\npush.v local.x\npush.int32 10\n"
                     "set.lt.i.v\nbt top\npush.v local.x\nret.v\n", 0},
};

std::string Manifest()
{
    std::string code, scripts;
    for (const Entry& e : kEntries) {
        if (!code.empty()) code += ",\n", scripts += ",\n";
        code += "{\"name\": \"" + std::string(e.name) + "\", \"text\": \"" + ManifestText(e.text) + "\"";
        if (e.arguments > 0) code += ", \"arguments\": " + std::to_string(e.arguments);
        code += "}";
        scripts += "{\"name\": \"" + std::string(e.name) + "\", \"code\": \"" + e.name + "\"}";
    }
    code += ",\n{\"name\": \"host_user\", \"text\": \"" + ManifestText(kUser) + "\"}";
    return R"({"header": {"name": "locals", "room_order": [0]},
 "objects": [{"name": "host", "events": [{"type": "other", "number": 10, "code": "host_user"}]}],
 "code": [)" + code + "],\n \"scripts\": [" + scripts + R"(],
 "rooms": [{"name": "field", "width": 64, "height": 64, "instances": [{"object": "host", "x": 8, "y": 8}]}]})";
}

std::vector<std::string> g_reports;
void RecordReport(const char* text, bool) { g_reports.emplace_back(text); }

struct GameLocals : ::testing::Test {
    void SetUp() override
    {
        harness::ResetAll();
        started_ = StartHeadlessGame(Manifest(), "game_locals_");
        error_sink::Install(RecordReport);
        g_reports.clear();
    }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        error_sink::Install();
        EndHeadlessGame();
        harness::ResetAll();
    }

    // What running a script's code on the host answers: its Real, or the
    // reports it made (the result then stays undefined).
    struct Run {
        uint32_t kind = VALUE_UNDEFINED;
        double value = 0;
        std::vector<std::string> reports;
        bool operator==(const Run&) const = default;
    };
    Run RunScript(const char* name, bool checked)
    {
        g_reports.clear();
        Run out;
        const int script = Script_Find(name);
        CCode* entry = script >= 0 ? Script_Get(script)->GetCode() : nullptr;
        CInstance* host = Run_State().room != nullptr ? Run_State().room->instances.head : nullptr;
        EXPECT_NE(entry, nullptr) << name;
        EXPECT_NE(host, nullptr);
        if (entry == nullptr || host == nullptr) return out;
        VM_SetStackChecks(checked);
        RValue result = RValue_MakeUndefined();
        Code_Execute(host, host, entry, &result, 0);
        VM_SetStackChecks(false);
        out.kind = result.Kind();
        if (out.kind == VALUE_REAL) out.value = result.val;
        RValue_Free(&result);
        out.reports = g_reports;
        return out;
    }

    bool started_ = false;
};

TEST_F(GameLocals, ALocalReadBeforeItIsWrittenReportsItsTextUnderEitherDispatch)
{
    ASSERT_TRUE(started_);
    struct Case {
        const char* script;
        const char* report;
    };
    const Case cases[] = {
        {"read_alone", "Variable local.x(100000, -2147483648) not set before reading it."},
        {"read_pushl", "local variable x(100000, -2147483648) not set before reading it."},
        {"read_into", "Variable local.x(100000, -2147483648) not set before reading it."},
        {"read_pair", "Variable local.x(100001, -2147483648) not set before reading it."},
        {"read_both", "Variable local.x(100000, -2147483648) not set before reading it."},
        {"read_counter", "Variable local.x(100000, -2147483648) not set before reading it."},
        // The object fill's call gave back holds nothing of it.
        {"run_stale", "Variable local.a(100000, -2147483648) not set before reading it."},
    };
    for (const Case& c : cases) {
        // Twice each way: the second run takes the objects the first gave back.
        error_sink::ExpectFatal report(c.report, 4);
        for (int round = 0; round < 2; ++round) {
            const Run plain = RunScript(c.script, false), checked = RunScript(c.script, true);
            ASSERT_EQ(plain.reports.size(), 1u) << c.script << ::testing::PrintToString(plain.reports);
            EXPECT_EQ(plain.reports[0], c.report) << c.script;
            EXPECT_EQ(plain, checked) << c.script;
        }
    }
}

TEST_F(GameLocals, RecursionAndCodeRunInsideALevelKeepEachLevelsLocals)
{
    ASSERT_TRUE(started_);
    struct Case {
        const char* script;
        double answer;
    };
    // down(300): 300 levels, each reading its own k after its call.
    // reenter: 3 * 1000 + (100 + 5) + 1, the event's locals in objects of
    // their own while the caller's level holds its two.
    const Case cases[] = {{"run_down", 300.0 * 301 / 2}, {"run_reenter", 3106}};
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            for (bool checked : {false, true}) {
                const Run run = RunScript(c.script, checked);
                EXPECT_TRUE(run.reports.empty()) << c.script << ::testing::PrintToString(run.reports);
                EXPECT_EQ(run.kind, uint32_t{VALUE_REAL}) << c.script;
                EXPECT_EQ(run.value, c.answer) << c.script << " round " << round << (checked ? " checked" : " plain");
            }
        }
    }
}

// A run an error ends in its 21st level gives every level's locals back as
// returns do: the calls after it, recursion and a first read included, find
// theirs as new ones, under either dispatch.
TEST_F(GameLocals, LevelsAnErrorEndsGiveTheirLocalsBackAsReturnsDo)
{
    ASSERT_TRUE(started_);
    const char* const failed = "Variable local.x(100001, -2147483648) not set before reading it.";
    const char* const stale = "Variable local.a(100000, -2147483648) not set before reading it.";
    // Once in each of the three rounds under each dispatch.
    error_sink::ExpectFatal fail_report(failed, 6);
    error_sink::ExpectFatal stale_report(stale, 6);
    for (int round = 0; round < 3; ++round) {
        for (bool checked : {false, true}) {
            const std::string what = std::string(checked ? "checked" : "plain") + " round " + std::to_string(round);
            const Run fail = RunScript("run_fail", checked);
            EXPECT_EQ(fail.reports, std::vector<std::string>{failed}) << what;
            const Run down = RunScript("run_down", checked);
            EXPECT_TRUE(down.reports.empty()) << what << ::testing::PrintToString(down.reports);
            EXPECT_EQ(down.value, 300.0 * 301 / 2) << what;
            const Run probe = RunScript("run_stale", checked);
            EXPECT_EQ(probe.reports, std::vector<std::string>{stale}) << what;
        }
    }
}

}  // namespace
