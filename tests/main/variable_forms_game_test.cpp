// A game's code over globals, its own variables, another instance's through
// with-statements and the variable built-ins, run by the interpreter's plain
// dispatch (its fast forms) and by the checked one (each instruction's own
// handler): the same answers, the same texts for variables read before they
// are set, the same saved game (and the same answers once it is loaded), the
// same debugger views at a stop, and the same run of a with-statement whose
// block destroys the instances it walks. Then code that changes what the
// fast forms hold while they hold it: instances changed or made by the with
// over their object, two with-statements left from inside, a global indexed
// between steps, a kept global cell written by the built-in, a kept local
// cell given another call's array. A second game in the same process (a new
// global object) answers as the first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "data/buffer.h"
#include "game_harness.h"
#include "net/debug/state_writer.h"
#include "room/saving/room_save_game.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "script_game.h"

namespace variable_forms_game {

// Globals, the host's own variables, the movers' through a with-statement
// (other is the host there; each mover's v is the running total, so the
// order shows), the pair's (two run in collection order), a built-in
// written, a global and a variable of the host given through the variable
// built-ins; then a stop in forms_stop. Answers total + mp + points:
// 121.5 + 2 + 7.
constexpr const char* kSet = R"(push.d 3
conv.d.v
pop.v.v global.points
push.s "abc"
conv.s.v
pop.v.v global.title
push.d 10
conv.d.v
pop.v.v self.hp
push.v self.hp
push.d 0.5
add.d.v
pop.v.v self.hp
push.d 0
conv.d.v
pop.v.v self.total
push.d 100
conv.d.v
pop.v.v self.x
push.i 1
pushenv set_end
set_body:
push.v other.total
push.v self.x
add.v.v
push.v other.hp
add.v.v
pop.v.v self.v
push.v self.v
pop.v.v other.total
set_end:
popenv set_body
push.d 0
conv.d.v
pop.v.v self.k
push.i 2
pushenv pair_end
pair_body:
push.v other.k
pop.v.v self.n
push.v other.k
push.d 1
add.d.v
pop.v.v other.k
pair_end:
popenv pair_body
push.d 4
conv.d.v
push.s "bonus"
conv.s.v
call.i variable_global_set 2
popz.v
push.v global.points
push.v global.bonus
add.v.v
pop.v.v global.points
push.d 2
conv.d.v
push.s "mp"
conv.s.v
push.v self.id
call.i variable_instance_set 3
popz.v
call.i forms_stop 0
popz.v
push.v self.total
push.v self.mp
add.v.v
push.v global.points
add.v.v
ret.v
)";

constexpr const char* kStop = R"(push.d 0
conv.d.v
ret.v
)";

// What the variable built-ins read of what the forms wrote, and the other
// way round: points (7) + hp (10.5) + points.
constexpr const char* kRead = R"(push.s "points"
conv.s.v
call.i variable_global_get 1
push.s "hp"
conv.s.v
push.v self.id
call.i variable_instance_get 2
add.v.v
push.v global.points
add.v.v
ret.v
)";

constexpr const char* kUnsetGlobal = "push.v global.never\nret.v\n";
constexpr const char* kUnsetSelf = "push.v self.never\nret.v\n";
constexpr const char* kUnsetOther = R"(push.i 1
pushenv other_end
other_body:
push.v other.never
popz.v
other_end:
popenv other_body
push.d 0
conv.d.v
ret.v
)";

// Each mover's block destroys every mover (the first time: later ones find
// none to collect) and goes on writing its own and the host's variables.
constexpr const char* kDestroy = R"(push.i 1
pushenv outer_end
outer_body:
push.i 1
pushenv inner_end
inner_body:
call.i instance_destroy 0
popz.v
inner_end:
popenv inner_body
push.v other.total
push.v self.v
add.v.v
pop.v.v other.total
push.d 2
conv.d.v
pop.v.v self.after
outer_end:
popenv outer_body
push.v self.total
ret.v
)";

// Every mover becomes a pair inside the with-statement over the movers, and
// writes its own variable after: answers pairs * 100 + movers + the sum of w.
constexpr const char* kChange = R"(push.i 1
pushenv ch_end
ch_body:
push.d 0
conv.d.v
push.d 2
conv.d.v
call.i instance_change 2
popz.v
push.d 7
conv.d.v
pop.v.v self.w
push.v self.w
push.d 1
add.d.v
pop.v.v self.w
ch_end:
popenv ch_body
push.d 2
conv.d.v
call.i instance_number 1
push.d 100
mul.d.v
push.d 1
conv.d.v
call.i instance_number 1
add.v.v
ret.v
)";

// Each pair makes a new pair inside the with-statement over the pairs:
// answers the pairs then.
constexpr const char* kCreate = R"(push.i 2
pushenv cr_end
cr_body:
push.d 2
conv.d.v
push.d 0
conv.d.v
push.d 0
conv.d.v
call.i instance_create 3
popz.v
push.d 1
conv.d.v
pop.v.v self.made
push.v self.made
push.d 1
add.d.v
pop.v.v self.made
cr_end:
popenv cr_body
push.d 2
conv.d.v
call.i instance_number 1
ret.v
)";

// Two with-statements left from the inner body; the host is self again after.
constexpr const char* kLeave = R"(push.i 2
pushenv o_end
o_body:
push.i 2
pushenv i_end
i_body:
.word 0xBBF00000
.word 0xBBF00000
push.v self.mark
push.d 1
add.d.v
pop.v.v self.mark
push.v self.mark
ret.v
i_end:
popenv i_body
o_end:
popenv o_body
push.d 0
conv.d.v
ret.v
)";

// g = 1, stepped to 2, element 1 written, stepped again.
constexpr const char* kGlobalArray = R"(push.d 1
conv.d.v
pop.v.v global.g
push.v global.g
push.d 1
add.d.v
pop.v.v global.g
push.d 5
conv.d.v
push.i 1
pop.v.v global.g[]
push.i 1
push.v global.g[]
push.d 1
add.d.v
pop.v.v global.h
push.v global.h
push.v global.g
push.d 1
add.d.v
pop.v.v global.g
ret.v
)";

// a = [1]; self.keep = a.
#define KEPT_ARRAY "push.d 1\nconv.d.v\npush.i 0\npop.v.v local.a[]\npush.v local.a\npop.v.v self.keep\n"
// a[0] = 9: keep[0] * 100 + a[0].
#define WRITE_KEPT "push.d 9\nconv.d.v\npush.i 0\npop.v.v local.a[]\npush.i 0\npush.v self.keep[]\npush.d 100\n" \
                   "mul.d.v\npush.i 0\npush.v local.a[]\nadd.v.v\nret.v\n"
// The owner written in the same call.
constexpr const char* kAlias = KEPT_ARRAY WRITE_KEPT;
// keep_fill leaves self.keep the array its local a made; keep_write's own
// local a (the cell keep_fill's a had, kept by the recycled locals) takes
// keep and writes it: a copy is written, keep stays.
constexpr const char* kKeepFill = KEPT_ARRAY "push.d 0\nconv.d.v\nret.v\n";
constexpr const char* kKeepWrite = "push.v self.keep\npop.v.v local.a\n" WRITE_KEPT;
#undef KEPT_ARRAY
#undef WRITE_KEPT

// global.gv written and read (its cell found and kept), then written
// through the variable built-in and read again: 1 + 5 * 10.
constexpr const char* kGlobalSet = R"(push.d 1
conv.d.v
pop.v.v global.gv
push.v global.gv
pop.v.v global.sum
push.d 5
conv.d.v
push.s "gv"
conv.s.v
call.i variable_global_set 2
popz.v
push.v global.sum
push.v global.gv
push.d 10
mul.d.v
add.v.v
ret.v
)";

std::string Manifest()
{
    const script_game::Script scripts[] = {{"forms_set", kSet},          {"forms_stop", kStop},
                                           {"forms_read", kRead},        {"forms_global", kUnsetGlobal},
                                           {"forms_self", kUnsetSelf},   {"forms_other", kUnsetOther},
                                           {"forms_destroy", kDestroy},
                                           {"fast_change", kChange},     {"fast_create", kCreate},
                                           {"fast_leave", kLeave},       {"fast_global_array", kGlobalArray},
                                           {"fast_alias", kAlias},       {"keep_fill", kKeepFill},
                                           {"keep_write", kKeepWrite},   {"global_set", kGlobalSet}};
    return script_game::Manifest("variable_forms", scripts, R"({"name": "host"}, {"name": "mover"}, {"name": "pair"})",
                                 R"(
  {"object": "host", "x": 8, "y": 8}, {"object": "mover", "x": 20, "y": 8},
  {"object": "mover", "x": 30, "y": 8}, {"object": "mover", "x": 40, "y": 8},
  {"object": "pair", "x": 50, "y": 8}, {"object": "pair", "x": 60, "y": 8})");
}

std::vector<std::string> g_reports;
std::string g_views;

CInstance* Host()
{
    for (CInstance* i = Run_State().room != nullptr ? Run_State().room->instances.head : nullptr; i != nullptr; i = i->next)
        if (i->object_index == 0) return i;
    return nullptr;
}

CCode* Entry(const char* name)
{
    const int script = Script_Find(name);
    return script >= 0 && Script_Get(script) != nullptr ? Script_Get(script)->GetCode() : nullptr;
}

// A script run with the host as self and other: its answer, or its reports.
std::string Run(const char* name)
{
    CCode* entry = Entry(name);
    CInstance* host = Host();
    if (entry == nullptr || host == nullptr) return "no entry or host";
    g_reports.clear();
    RValue result = RValue_MakeUndefined();
    Code_Execute(host, host, entry, &result, 0);
    std::string answer = result.Kind() == VALUE_REAL ? std::to_string(result.val) : "kind " + std::to_string(result.Kind());
    RValue_Free(&result);
    for (const std::string& report : g_reports) answer += " | " + report;
    return answer;
}

// A variable of each instance of an object, in the room's order.
std::string Variables(int32_t object, const char* name)
{
    const int32_t id = VARIABLE_SLOT_BASE + Variable_FindInstanceId(name);
    std::string text;
    for (CInstance* i = Run_State().room->instances.head; i != nullptr; i = i->next) {
        if (i->object_index != object) continue;
        RValue value = RValue_MakeUndefined();
        const bool read = Variable_GetValue(i, id, ARRAY_INDEX_NO_INDEX, &value);
        text += read && value.Kind() == VALUE_REAL ? std::to_string(value.val) + " " : "- ";
        RValue_Free(&value);
    }
    return text;
}

// One game played through, plainly or checked: what it said at each point.
std::vector<std::string> Play(bool checked)
{
    std::vector<std::string> said;
    // Each play from the process's start (the error state's too).
    harness::ResetAll();
    if (!StartHeadlessGame(Manifest(), "variable_forms_game_")) return {"the game did not start"};
    error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
    VM_SetStackChecks(checked);

    // The views at the stop in forms_stop, which forms_set calls.
    CCode* stop = Entry("forms_stop");
    if (stop == nullptr || !VM_AddBreakpoint(stop->code, stop->codeOffset)) said.push_back("no breakpoint");
    VM_ArmBreakpoints();
    VMBreakHooks hooks;
    hooks.connected = [] { return true; };
    hooks.waitWhilePaused = [] {
        Buffer_Standard views{0, BUFFER_GROW, 1};
        Debug_WriteVMState(&views, 0x7F);
        g_views = script_game::Hex(views);
    };
    VM_SetBreakHooks(hooks);
    g_views.clear();
    said.push_back("set: " + Run("forms_set"));
    VM_ClearBreakpoints();
    VM_SetBreakHooks(VMBreakHooks{});
    said.push_back("views: " + g_views);
    said.push_back("movers: " + Variables(1, "v") + "pair: " + Variables(2, "n"));
    said.push_back("read: " + Run("forms_read"));
    for (const char* unset : {"forms_global", "forms_self", "forms_other"}) said.push_back(std::string(unset) + ": " + Run(unset));

    Buffer_Standard load{0, BUFFER_GROW, 1};
    SavedGame_Write(&load);
    const std::string saved = script_game::Hex(load);
    said.push_back("saved: " + saved);
    said.push_back("destroy: " + Run("forms_destroy"));
    // Back to the saved game: the same answers and the same save.
    load.Seek(0, 0);
    said.push_back(std::string("loaded: ") + (SavedGame_Read(&load) ? "yes" : "no"));
    said.push_back("read after load: " + Run("forms_read"));
    said.push_back("saved after load: " + std::string(script_game::SavedGame() == saved ? "the same" : script_game::SavedGame()));
    // Code that changes what the fast forms hold while they hold it, twice.
    for (int round = 0; round < 2; ++round)
        for (const char* name : {"fast_leave", "fast_global_array", "fast_alias", "keep_fill", "keep_write", "global_set",
                                 "fast_create", "fast_change"})
            said.push_back(std::string(name) + ": " + Run(name));

    VM_SetStackChecks(false);
    error_sink::Install();
    EndHeadlessGame();
    return said;
}

struct VariableFormsGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        harness::ResetAll();
    }
};

// Where two plays differ: the point, the first differing character and
// what follows it there.
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.size() != b.size()) return "they said " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " things";
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        size_t at = 0;
        while (at < a[i].size() && at < b[i].size() && a[i][at] == b[i][at]) ++at;
        return a[i].substr(0, a[i].find(':')) + " differs at " + std::to_string(at) + ": " + a[i].substr(at, 40) + " / " +
               b[i].substr(at, 40);
    }
    return "";
}

TEST_F(VariableFormsGame, FastFormsAndTheCheckedDispatchSayTheSameInEveryGame)
{
    // The three variables read before they are set, in every play (three
    // plays; the mark and the array use come twice in each).
    error_sink::ExpectFatal global("Variable global.never(", 3), own("Variable host.never(", 3),
        other("Variable host.<unknown variable>(", 3), mark("Variable host.mark(", 6), array("illegal array use", 6);
    const std::vector<std::string> first = Play(false), second = Play(false), checked = Play(true);
    ASSERT_EQ(first.size(), 28u) << ::testing::PrintToString(first);
    EXPECT_EQ(Difference(first, checked), "");
    EXPECT_EQ(Difference(second, checked), "") << "a second game, with a new global object";
    EXPECT_EQ(first[0], "set: 130.500000");
    EXPECT_NE(first[1], "views: ") << "the stop was met";
    // The movers ran from the last of the list, the pair in its order.
    EXPECT_EQ(first[2], "movers: 121.500000 91.000000 50.500000 pair: 0.000000 1.000000 ");
    EXPECT_EQ(first[3], "read: 24.500000");
    EXPECT_EQ(first[4], "forms_global: kind 5 | Variable global.never(100003, -2147483648) not set before reading it.");
    EXPECT_EQ(first[8], "destroy: 384.500000");
    EXPECT_EQ(first[9], "loaded: yes");
    EXPECT_EQ(first[10], "read after load: 24.500000");
    EXPECT_EQ(first[11], "saved after load: the same");
    for (size_t round : {12u, 20u}) {
        // Self is the host again after both with-statements were left.
        EXPECT_EQ(first[round + 0], "fast_leave: kind 5 | Variable host.mark(100010, -2147483648) not set before reading it.");
        EXPECT_EQ(first[round + 1], "fast_global_array: kind 5 | DoAdd :2: illegal array use");
        EXPECT_EQ(first[round + 2], "fast_alias: 909.000000") << "the owner writes in place";
        EXPECT_EQ(first[round + 4], "keep_write: 109.000000") << "a kept cell is no owner of what it held";
        EXPECT_EQ(first[round + 5], "global_set: 51.000000");
    }
    EXPECT_EQ(first[18], "fast_create: 4.000000") << "the pairs made in the block are not walked";
}

}  // namespace variable_forms_game
