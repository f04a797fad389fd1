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
#include "script/vm/vm.h"
#include "../support/error_sink.h"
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
};

// Owners by producer (rows) and move (columns), as the owner rules give them.
const int kOwners[std::size(kProducers)][std::size(kMoves)] = {
    {101, 101, 101, 101, 101, 101, 10, 10},
    {101, 101, 101, 101, 101, 101, 10, 10},
    {101, 101, 101, 101, 101, 0, 10, 10},
    {101, 101, 101, 101, 101, 101, 10, 10},
    {101, 101, 101, 101, 101, 0, 10, 10},
    {101, 101, 101, 101, 101, 101, 10, 10},
    {101, 101, 101, 101, 101, 101, 10, 10},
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

}  // namespace array_owner_game
