// Which holder of a shared array writes it in place: arrays made by element
// writes, array_create, a script's return, an element read and a built-in
// that answers one, then moved by assignment, through a script's argument
// and return, through an element store and after the owner is released.
// Every case is played with its variables as locals, globals, self's and
// another instance's, and across them, under the plain, checked and
// budgeted dispatches, through the runner's own start-up: all answer alike.
//
// A case's answer names the owner of the array its two holders f and g
// share, from three runs of it: a write through f that g sees (100), a
// write through g that f sees (10), and after a read of f, a write through
// f that g sees (1). So 101: f owns it; 10: g does; 1: neither, and the read
// makes f the owner; 0: a value gone owns it, and neither holder writes it
// in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_harness.h"
#include "runner/instances/event_type.h"
#include "runner/instances/object.h"
#include "script/code/code.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "../support/manifest_text.h"
#include "dispatched_cases.h"
#include "script_game.h"

namespace array_owner_game {

// host 0 (self and other of the scripts), spare 1 (global.t, "another instance").
const char* const kObjects = R"({"name": "host"}, {"name": "spare"})";
const char* const kInstances = R"({"object": "host", "x": 8, "y": 8})";

const char* const kInit = R"(push.d 1
conv.d.v
push.d 8
conv.d.v
push.d 50
conv.d.v
call.i instance_create 3
pop.v.v global.t
push.d 0
conv.d.v
ret.v
)";

const char* const kReset = "push.d 0\nconv.d.v\nret.v\n";

// mk(): a local array l[3] = 0, returned.
const char* const kMk = R"(push.d 0
conv.d.v
push.i 3
pop.v.v local.l[]
push.v local.l
ret.v
)";

// pass(a): a.
const char* const kPass = "push.v argument.#0\nret.v\n";

// poke(a): a[1] = 1 through the argument.
const char* const kPoke = R"(push.d 1
conv.d.v
push.i 1
pop.v.v argument.#0[]
push.d 0
conv.d.v
ret.v
)";

// first(a): a[0].
const char* const kFirst = "push.i 0\npush.v argument.#0[]\nret.v\n";

// peek(a): v = a; a[1] = 1 through the argument; v[1].
const char* const kPeek = R"(push.v argument.#0
pop.v.v local.v
push.d 1
conv.d.v
push.i 1
pop.v.v argument.#0[]
push.i 1
push.v local.v[]
ret.v
)";

// Where a variable lives: code pushing its instance (when the stack names
// it) and the reference's scope text.
struct Place {
    const char* name;
    std::string scope;
    std::string prefix;
};

const Place kLocal{"local", "", "local."};
const Place kGlobal{"global", "", "global."};
const Place kSelf{"self", "", "self."};
const Place kOther{"t", "push.v global.t\nconv.v.i\n", "*self."};

// The variables of a case: d and m where the array is moved to, the rest
// where it starts.
struct Places {
    Place from, to;
    const Place& of(const std::string& var) const { return var == "d" || var == "m" ? to : from; }
    // The variable's reference (its name apart from the built-ins').
    std::string Ref(const std::string& v) const { return of(v).prefix + "own_" + v; }
    std::string Read(const std::string& v) const { return of(v).scope + "push.v " + Ref(v) + "\n"; }
    std::string Write(const std::string& v) const { return of(v).scope + "pop.v.v " + Ref(v) + "\n"; }
    std::string ReadAt(const std::string& v, int i) const
    {
        return of(v).scope + "push.i " + std::to_string(i) + "\npush.v " + Ref(v) + "[]\n";
    }
    // The value is on the stack.
    std::string WriteAt(const std::string& v, int i) const
    {
        return of(v).scope + "push.i " + std::to_string(i) + "\npop.v.v " + Ref(v) + "[]\n";
    }
};

std::string Real(int d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
const std::string kAddToR = "push.v local.r\nadd.v.v\npop.v.v local.r\n";

// Puts an array in s (every element read below 0).
struct Producer {
    const char* name;
    std::string (*code)(const Places&);
};

// Moves s's array on; the two holders the probes write and read.
struct Move {
    const char* name;
    std::string (*code)(const Places&);
    const char* f;
    const char* g;
};

const Producer kProducers[] = {
    {"element writes", [](const Places& p) { return Real(0) + p.WriteAt("s", 3); }},
    {"array_create", [](const Places& p) { return Real(4) + "call.i array_create 1\n" + p.Write("s"); }},
    {"array_create over an array",
     [](const Places& p) { return Real(9) + p.WriteAt("s", 0) + Real(4) + "call.i array_create 1\n" + p.Write("s"); }},
    {"a script's local returned", [](const Places& p) { return "call.i mk 0\n" + p.Write("s"); }},
    {"a script's local returned over an array",
     [](const Places& p) { return Real(9) + p.WriteAt("s", 0) + "call.i mk 0\n" + p.Write("s"); }},
    // x[3] = 0; c[0] = x; x = 0; s = c[0]: an element no variable owns.
    {"an element read",
     [](const Places& p) {
         return Real(0) + p.WriteAt("x", 3) + p.Read("x") + p.WriteAt("c", 0) + Real(0) + p.Write("x") + p.ReadAt("c", 0) + p.Write("s");
     }},
    {"matrix_build_identity", [](const Places& p) { return "call.i matrix_build_identity 0\n" + p.Write("s"); }},
};

const Move kMoves[] = {
    {"assigned", [](const Places& p) { return p.Read("s") + p.Write("d"); }, "s", "d"},
    // m = s; s = 0; d = m.
    {"assigned, the owner released, assigned again",
     [](const Places& p) { return p.Read("s") + p.Write("m") + Real(0) + p.Write("s") + p.Read("m") + p.Write("d"); }, "m", "d"},
    {"passed to a script that returns it", [](const Places& p) { return p.Read("s") + "call.i pass 1\n" + p.Write("d"); }, "s", "d"},
    // e[0] = s; d = e[0].
    {"stored in an element and read back", [](const Places& p) { return p.Read("s") + p.WriteAt("e", 0) + p.ReadAt("e", 0) + p.Write("d"); },
     "s", "d"},
    // e[0] = s; s = 0; m = e[0]; d = m.
    {"stored in an element, the owner released, read back and assigned",
     [](const Places& p) {
         return p.Read("s") + p.WriteAt("e", 0) + Real(0) + p.Write("s") + p.ReadAt("e", 0) + p.Write("m") + p.Read("m") + p.Write("d");
     },
     "m", "d"},
    // s[2] = 0; d = s: an element store into an array its holder holds
    // alone and unowned makes the value stored (gone at once) its owner.
    {"an element written, then assigned", [](const Places& p) { return Real(0) + p.WriteAt("s", 2) + p.Read("s") + p.Write("d"); }, "s",
     "d"},
    // e[0] = s; s = 0; m = e[0]; d = pass(e[0]): the argument claims the
    // element's array and gives it up when it goes; d claims it.
    {"an element read passed through a script",
     [](const Places& p) {
         return p.Read("s") + p.WriteAt("e", 0) + Real(0) + p.Write("s") + p.ReadAt("e", 0) + p.Write("m") + p.ReadAt("e", 0) +
                "call.i pass 1\n" + p.Write("d");
     },
     "m", "d"},
    // e[0] = s; s = 0; m = e[0]; d = first(e): the script's element read
    // claims the array; its result gives the claim up on the way back.
    {"an element read returned by a script",
     [](const Places& p) {
         return p.Read("s") + p.WriteAt("e", 0) + Real(0) + p.Write("s") + p.ReadAt("e", 0) + p.Write("m") + p.Read("e") +
                "call.i first 1\n" + p.Write("d");
     },
     "m", "d"},
    // script_execute(pass, s): as the direct call.
    {"passed to a script through script_execute",
     [](const Places& p) { return p.Read("s") + Real(3) + "call.i script_execute 2\n" + p.Write("d"); }, "s", "d"},
    // e[0] = s; s = 0; m = e[0]; d = script_execute(first, e).
    {"an element read returned through script_execute",
     [](const Places& p) {
         return p.Read("s") + p.WriteAt("e", 0) + Real(0) + p.Write("s") + p.ReadAt("e", 0) + p.Write("m") + p.Read("e") + Real(5) +
                "call.i script_execute 2\n" + p.Write("d");
     },
     "m", "d"},
    // ds_list_add(q, s); d = q[| 0].
    {"kept in a list and read back",
     [](const Places& p) {
         return "call.i ds_list_create 0\npop.v.v local.q\n" + p.Read("s") + "push.v local.q\ncall.i ds_list_add 2\npopz.v\n" + Real(0) +
                "push.v local.q\ncall.i ds_list_find_value 2\n" + p.Write("d") + "push.v local.q\ncall.i ds_list_destroy 1\npopz.v\n";
     },
     "s", "d"},
    // ds_list_add(q, s); s = 0; m = q[| 0]; d = m.
    {"kept in a list, the owner released, read back and assigned",
     [](const Places& p) {
         return "call.i ds_list_create 0\npop.v.v local.q\n" + p.Read("s") + "push.v local.q\ncall.i ds_list_add 2\npopz.v\n" + Real(0) +
                p.Write("s") + Real(0) + "push.v local.q\ncall.i ds_list_find_value 2\n" + p.Write("m") + p.Read("m") + p.Write("d") +
                "push.v local.q\ncall.i ds_list_destroy 1\npopz.v\n";
     },
     "m", "d"},
};

// Owners by producer (rows) and move (columns), as the owner rules give them.
const int kOwners[std::size(kProducers)][std::size(kMoves)] = {
    {101, 101, 101, 101, 101, 101, 10, 10, 101, 10, 101, 101},
    {101, 101, 101, 101, 101, 101, 10, 10, 101, 10, 101, 101},
    {101, 101, 101, 101, 101, 0, 10, 10, 101, 10, 101, 101},
    {101, 101, 101, 101, 101, 101, 10, 10, 101, 10, 101, 101},
    {101, 101, 101, 101, 101, 0, 10, 10, 101, 10, 101, 101},
    {101, 101, 101, 101, 101, 101, 10, 10, 101, 10, 101, 101},
    {101, 101, 101, 101, 101, 101, 10, 10, 101, 10, 101, 101},
};

std::string Clear(const Places& p)
{
    std::string code;
    for (const char* v : {"s", "d", "m", "e", "c", "x"}) code += Real(0) + p.Write(v);
    return code;
}

// The three runs of a case: r = the owner's number.
std::string OwnerCase(const Places& p, const Producer& made, const Move& move)
{
    const std::string f = move.f, g = move.g, setup = Clear(p) + made.code(p) + move.code(p);
    return Real(0) + "pop.v.v local.r\n" +                                                               //
           setup + Real(1) + p.WriteAt(f, 1) + p.ReadAt(g, 1) + Real(100) + "mul.v.v\n" + kAddToR +      // f writes, g sees
           setup + Real(1) + p.WriteAt(g, 1) + p.ReadAt(f, 1) + Real(10) + "mul.v.v\n" + kAddToR +       // g writes, f sees
           setup + p.Read(f) + "popz.v\n" + Real(1) + p.WriteAt(f, 1) + p.ReadAt(g, 1) + kAddToR +       // f read, then as the first
           Clear(p) + "push.v local.r\nret.v\n";
}

struct Case {
    std::string name, code, want;
};

std::vector<Case> Cases()
{
    const Places pairs[] = {{kLocal, kLocal}, {kGlobal, kGlobal}, {kSelf, kSelf},   {kOther, kOther},
                            {kLocal, kGlobal}, {kGlobal, kSelf}, {kSelf, kOther}, {kOther, kLocal}};
    std::vector<Case> cases;
    for (const Places& p : pairs) {
        const std::string where = std::string(p.from.name) + " to " + p.to.name + ": ";
        for (size_t i = 0; i < std::size(kProducers); ++i)
            for (size_t j = 0; j < std::size(kMoves); ++j)
                cases.push_back({where + kProducers[i].name + ", " + kMoves[j].name, OwnerCase(p, kProducers[i], kMoves[j]),
                                 std::to_string(kOwners[i][j])});
        // An element read no variable owns, passed to a script that writes
        // it: the argument claimed it, so m, its other holder, sees it (1).
        // A variable passed so: the variable owns it, the argument writes a
        // copy (0).
        cases.push_back({where + "an unowned element written through an argument",
                         Clear(p) + Real(0) + p.WriteAt("x", 3) + p.Read("x") + p.WriteAt("e", 0) + Real(0) + p.Write("x") + p.ReadAt("e", 0) +
                             p.Write("m") + p.ReadAt("e", 0) + "call.i poke 1\npopz.v\n" + p.ReadAt("m", 1) + "pop.v.v local.r\n" + Clear(p) +
                             "push.v local.r\nret.v\n",
                         "1"});
        cases.push_back({where + "an owned variable written through an argument",
                         Clear(p) + Real(0) + p.WriteAt("s", 3) + p.Read("s") + p.Write("d") + p.Read("s") + "call.i poke 1\npopz.v\n" +
                             p.ReadAt("d", 1) + "pop.v.v local.r\n" + Clear(p) + "push.v local.r\nret.v\n",
                         "0"});
        // s[3] = s: the owner stores itself in place (the array holds
        // itself); d = s[3] is that array: s[1] = 7 shows in it. The cycle
        // is broken before the case ends.
        cases.push_back({where + "an array stored in its own element",
                         Clear(p) + Real(6) + p.WriteAt("s", 1) + p.Read("s") + p.WriteAt("s", 3) + p.ReadAt("s", 3) + p.Write("d") + Real(7) +
                             p.WriteAt("s", 1) + p.ReadAt("d", 1) + p.ReadAt("d", 3) + "call.i is_array 1\n" + Real(10) + "mul.v.v\nadd.v.v\n" +
                             "pop.v.v local.r\n" + Real(0) + p.WriteAt("s", 3) + Clear(p) + "push.v local.r\nret.v\n",
                         "17"});
    }
    // v = a, then a[1] = 1 through the argument: the argument holds mk()'s
    // array unowned, and the read made v's copy claim it (gone at once), so
    // the argument writes a copy of its own and v[1] stays 0.
    cases.push_back({"a script's result kept and written by the script it is passed to", "call.i mk 0\ncall.i peek 1\nret.v\n", "0"});
    return cases;
}

std::string ScriptName(size_t i) { return "case" + std::to_string(i); }

std::string Manifest(const std::vector<Case>& cases)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < cases.size(); ++i) names.push_back(ScriptName(i));
    std::vector<script_game::Script> scripts = {{"init", kInit}, {"reset", kReset}, {"mk", kMk}, {"pass", kPass}, {"poke", kPoke},
                                                {"first", kFirst}, {"peek", kPeek}};
    for (size_t i = 0; i < cases.size(); ++i) scripts.push_back({names[i].c_str(), cases[i].code.c_str()});
    return script_game::Manifest("array_owner", scripts.data(), scripts.size(), kObjects, kInstances);
}

using script_game::Dispatch;

std::vector<std::string> Play(Dispatch dispatch, const std::vector<Case>& cases)
{
    std::vector<std::string> labels, scripts;
    for (size_t i = 0; i < cases.size(); ++i) {
        labels.push_back(cases[i].name);
        scripts.push_back(ScriptName(i));
    }
    return script_game::PlayCases(dispatch, Manifest(cases), "array_owner_game_", labels, scripts);
}

struct ArrayOwnerGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
        harness::ResetAll();
    }
};

TEST_F(ArrayOwnerGame, EveryScopeAndDispatchGivesTheOwnerTheRulesGive)
{
    const std::vector<Case> cases = Cases();
    const std::vector<std::string> plain = Play(Dispatch::kPlain, cases);
    const std::vector<std::string> checked = Play(Dispatch::kStackChecks, cases);
    const std::vector<std::string> budget = Play(Dispatch::kBudget, cases);
    ASSERT_EQ(plain.size(), cases.size() + 2) << ::testing::PrintToString(plain);
    EXPECT_EQ(plain[0], "init: 0");
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(plain[i + 1], cases[i].name + ": " + cases[i].want);
    for (size_t i = 0; i + 1 < plain.size(); ++i) {
        EXPECT_EQ(checked[i], plain[i]) << "checked";
        EXPECT_EQ(budget[i], plain[i]) << "budgeted";
    }
    EXPECT_TRUE(plain.back() == checked.back()) << "the checked dispatch saves another game";
    EXPECT_TRUE(plain.back() == budget.back()) << "the budgeted dispatch saves another game";
}

// The object runtime's reads of whole variables (push.l, push.g and the
// scope chain's) and its scope chain's store: a = [0, 0, 0, 0]; b = a;
// a = 0; c = b; b[1] = 1; c[1] is 1 (the read of b makes b the owner).
// And s = array_create(4); d = s; s[1] = 1; d[1] is 1 (s claimed the
// call's result as it was stored).
std::string RuntimeShared(const std::string& read, const std::string& write)
{
    return "push.d 0\nconv.d.v\npush.i 3\npop.v.v " + write + "a[]\n" + read + "a\npop.v.v " + write + "b\n" +
           "push.d 0\nconv.d.v\npop.v.v " + write + "a\n" + read + "b\npop.v.v " + write + "c\n" +
           "push.d 1\nconv.d.v\npush.i 1\npop.v.v " + write + "b[]\npush.i 1\npush.v " + write + "c[]\nret.v\n";
}

// The same with the variables members of a struct p: a member read claims
// for the member, not for the value it pushes.
std::string MemberShared()
{
    const std::string p = "push.v global.p\n";
    return "call.i @@NewObject@@ 0\npop.v.v global.p\n"
           "push.d 0\nconv.d.v\n" + p + "push.i 3\npop.v.v member.a[]\n" + p + "push.v member.a\n" + p + "pop.v.v member.b\n" +
           "push.d 0\nconv.d.v\n" + p + "pop.v.v member.a\n" + p + "push.v member.b\n" + p + "pop.v.v member.c\n" +
           "push.d 1\nconv.d.v\n" + p + "push.i 1\npop.v.v member.b[]\n" + p + "push.i 1\npush.v member.c[]\n" +
           "push.d 0\nconv.d.v\npop.v.v global.p\nret.v\n";
}

const Case kRuntimeCases[] = {
    {"push.l", RuntimeShared("push.l local.", "local."), "1"},
    {"push.g", RuntimeShared("push.g global.", "global."), "1"},
    {"the scope chain", RuntimeShared("push.v scope_chain.", "scope_chain."), "1"},
    {"the global scope chain", RuntimeShared("push.v global_chain.", "global_chain."), "1"},
    {"a struct's members", MemberShared(), "1"},
    {"the scope chain's store of a call's result",
     "push.d 4\nconv.d.v\ncall.i array_create 1\npop.v.v scope_chain.s\npush.v scope_chain.s\npop.v.v scope_chain.d\n"
     "push.d 1\nconv.d.v\npush.i 1\npop.v.v scope_chain.s[]\npush.i 1\npush.v scope_chain.d[]\nret.v\n",
     "1"},
};

std::string RuntimeManifest()
{
    std::string code, events;
    for (size_t i = 0; i < std::size(kRuntimeCases); ++i) {
        const std::string name = ScriptName(i);
        code += std::string(i == 0 ? "" : ",\n") + "{\"name\": \"" + name + "\", \"text\": \"" + ManifestText(kRuntimeCases[i].code) + "\"}";
        events += std::string(i == 0 ? "" : ", ") + "{\"type\": \"other\", \"number\": " + std::to_string(10 + i) + ", \"code\": \"" +
                  name + "\"}";
    }
    return R"({"header": {"name": "array_owner_runtime", "room_order": [0], "info_flags": ["object_runtime"]},
 "objects": [{"name": "host", "events": [)" + events + R"(]}],
 "code": [)" + code + R"(],
 "rooms": [{"name": "field", "width": 64, "height": 64, "instances": [{"object": "host", "x": 8, "y": 8}]}]})";
}

// Each case's answer, run as the host's user event, then its reports.
std::vector<std::string> PlayRuntime(Dispatch dispatch)
{
    static std::vector<std::string> reports;
    std::vector<std::string> said;
    harness::ResetAll();
    if (!StartHeadlessGame(RuntimeManifest(), "array_owner_runtime_")) return {"the game did not start"};
    error_sink::Install([](const char* text, bool) { reports.emplace_back(text); });
    VM_SetStackChecks(dispatch == Dispatch::kStackChecks);
    const auto& others = Object_Get(0)->events[EVENT_OTHER];
    for (size_t i = 0; i < std::size(kRuntimeCases); ++i) {
        CEvent* event = int32_t(10 + i) < others.count ? others.events[10 + i] : nullptr;
        if (event == nullptr || event->code == nullptr) {
            said.push_back("no event");
            continue;
        }
        reports.clear();
        RValue result = RValue_MakeUndefined();
        if (dispatch == Dispatch::kBudget) VM_SetInstructionBudget(VM_WATCH_INSTRUCTION_BUDGET);
        Code_Execute(script_game::Host(), script_game::Host(), event->code, &result, 0);
        if (dispatch == Dispatch::kBudget) VM_SetInstructionBudget(0);
        std::string answer = result.Kind() == VALUE_REAL ? std::to_string(int(result.val)) : "kind " + std::to_string(result.Kind());
        RValue_Free(&result);
        for (const std::string& report : reports) answer += " | " + report;
        said.push_back(kRuntimeCases[i].name + ": " + answer);
    }
    VM_SetStackChecks(false);
    error_sink::Install();
    EndHeadlessGame();
    return said;
}

TEST_F(ArrayOwnerGame, TheObjectRuntimesReadsAndStoresGiveTheOwnerTheRulesGive)
{
    for (const Dispatch dispatch : {Dispatch::kPlain, Dispatch::kStackChecks, Dispatch::kBudget}) {
        const std::vector<std::string> said = PlayRuntime(dispatch);
        ASSERT_EQ(said.size(), std::size(kRuntimeCases)) << ::testing::PrintToString(said);
        for (size_t i = 0; i < said.size(); ++i) EXPECT_EQ(said[i], kRuntimeCases[i].name + ": " + kRuntimeCases[i].want);
    }
}

}  // namespace array_owner_game
