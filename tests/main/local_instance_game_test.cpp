// A variable of the instance a local names (push.v local; conv.v.i; then a
// push.v or pop.v.v whose scope is on the stack): the local holding every
// kind of value (an id, self, other, all, noone, global, an object, a
// fraction, a NaN, a huge Real, a text, an int64, a bool, undefined, an
// array, nothing), read and written, a slot and built-ins (one read only,
// one whose setter refuses the value). Played under the plain, checked and
// budgeted dispatches: the same answers and reports. Then a breakpoint on
// each instruction of such code stops once and changes no answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game_harness.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "dispatched_cases.h"
#include "script_game.h"

namespace local_instance_game {

// host 0 (self and other of the scripts, acc 1), spare 1 (t, acc 2).
const char* const kObjects = R"({"name": "host"}, {"name": "spare"})";
// The room places only host, so it gets the first id, 100001. The spare is made later by init and
// becomes 100002. The expected answers carry both numbers, so an instance added here or made
// earlier would shift them.
const char* const kInstances = R"({"object": "host", "x": 8, "y": 8})";

// Runs once before any case. Arguments are pushed last one first, so 1, 8, 50 and then the call
// make object 1 at x 50, y 8. Its id goes into global.t, and the pushenv block then runs with the
// new spare as self, which is how self.acc there sets 2 on the spare while host keeps 1. The final
// 0 is the answer expected as "init: 0".
const char* const kInit = R"(push.d 1
conv.d.v
pop.v.v self.acc
push.d 1
conv.d.v
push.d 8
conv.d.v
push.d 50
conv.d.v
call.i instance_create 3
pop.v.v global.t
push.v global.t
conv.v.i
pushenv ie
ib:
push.d 2
conv.d.v
pop.v.v self.acc
ie:
popenv ib
push.d 0
conv.d.v
ret.v
)";

// k's value, pushed.
struct Value {
    // Becomes part of the case's label, "k = NAME, USE". The expected answers and the breakpoint
    // test both match that label as text, so renaming a value means changing them too.
    const char* name;
    // Must leave exactly one value on the stack, already converted to a variable value, because
    // the case goes straight on to pop.v.v local.k.
    std::string code;
};
// The values are picked by what they turn into as a scope. t + 0.9 must truncate to the spare's
// id, -1.5 to -1 and 0.5 to object 0, which is host. Object 1 is the spare and object 2 does not
// exist, so it tests a lookup that finds nothing. The text, int64, bool and undefined entries take
// the other conversions: the bool answers as object 1 and undefined as host. An array cannot be
// converted, so each use of it ends in the same conversion report.
std::vector<Value> Values()
{
    // 1e308 times 1e308 overflows a double to infinity. Pasting this code twice and subtracting
    // gives infinity minus infinity, which is a NaN, so no NaN literal is needed in the script
    // text.
    const std::string inf = "push.d 1e308\nconv.d.v\npush.d 1e308\nconv.d.v\nmul.v.v\n";
    // The order here is the outer order of the expected answers, so a new value needs its whole
    // block of answers at the same place in that list. In the last entry 7 is pushed before 2,
    // which makes the call array_create(2, 7).
    return {
        {"t", "push.v global.t\n"},
        {"t + 0.9", "push.v global.t\npush.d 0.9\nconv.d.v\nadd.v.v\n"},
        {"-1", "push.d -1\nconv.d.v\n"},
        {"-1.5", "push.d -1.5\nconv.d.v\n"},
        {"-2", "push.d -2\nconv.d.v\n"},
        {"-3", "push.d -3\nconv.d.v\n"},
        {"-4", "push.d -4\nconv.d.v\n"},
        {"-5", "push.d -5\nconv.d.v\n"},
        {"-7", "push.d -7\nconv.d.v\n"},
        {"0.5", "push.d 0.5\nconv.d.v\n"},
        {"1", "push.d 1\nconv.d.v\n"},
        {"2", "push.d 2\nconv.d.v\n"},
        {"a NaN", inf + inf + "sub.v.v\n"},
        {"1e300", "push.d 1e300\nconv.d.v\n"},
        {"-1e300", "push.d -1e300\nconv.d.v\n"},
        {"text of t", "push.v global.t\ncall.i string 1\n"},
        {"int64 -1", "push.int64 -1\nconv.l.v\n"},
        {"bool", "push.bool 1\nconv.b.v\n"},
        {"undefined", "push.v builtin.undefined\n"},
        {"array", "push.d 7\nconv.d.v\npush.d 2\nconv.d.v\ncall.i array_create 2\n"},
    };
}

// Pushes the scope as an int32, which the starred variable forms take off the stack. For a write
// the value has to be pushed before this, since the scope must lie on top of it. A use that reads
// and then writes repeats this code, because each access consumes its own scope.
const std::string kK = "push.v local.k\nconv.v.i\n";

// What is done through k, the answer left on the stack.
struct Use {
    // The second half of the label. The breakpoint test finds its cases by these words as well.
    const char* name;
    // Runs with local.k already set and must leave one value for the ret.v that follows it. Uses
    // whose write leaves nothing behind push a 0 of their own.
    std::string code;
};
// Most written uses answer 100 times host's value plus the spare's, so one number shows which
// instance was changed. Take acc written: through t it reads 2, stores 2 * 10 + 3 = 23 and answers
// 1 * 100 + 23 = 123. Through -1 host gets 13 and the answer is 1302. Through -3 the read gives
// host's 1, both instances get 13 and the answer is 1313. The id read works the same way with a
// factor of 1000000, so 100001100002 means self was host and k named the spare.
std::vector<Use> Uses()
{
    // Slots are numbered per scope, and acc, global t and local k all have number 100000. Through
    // -5 acc is therefore global t: the read gives 100002, and acc written stores 1000023 in t, so
    // the later look through t finds no instance. Through -7 acc is k itself: the read gives -7,
    // and a write changes k and leaves both instances alone, hence 1 * 100 + 2 = 102. Adding a
    // global, a local or a self variable ahead of these can change the numbers and with them the
    // answers.
    return {
        {"acc read", kK + "push.v *self.acc\n"},
        {"id read", kK + "push.v *self.id\npush.v self.id\npush.d 1000000\nconv.d.v\nmul.v.v\nadd.v.v\n"},
        {"x read", kK + "push.v *self.x\n"},
        {"alarm read", kK + "push.v *self.alarm\n"},
        {"never read", kK + "push.v *self.never\n"},
        // acc = acc * 10 + 3, then read back through self and t.
        {"acc written", kK + "push.v *self.acc\npush.d 10\nconv.d.v\nmul.v.v\npush.d 3\nconv.d.v\nadd.v.v\n" + kK +
                            "pop.v.v *self.acc\npush.v self.acc\npush.d 100\nconv.d.v\nmul.v.v\npush.v global.t\nconv.v.i\n"
                            "push.v *self.acc\nadd.v.v\n"},
        // acc = acc + k * 0.5 in one form where k names one instance.
        {"acc stepped by k", kK + "push.v *self.acc\npush.v local.k\npush.d 0.5\nmul.d.v\nadd.v.v\n" + kK +
                                 "pop.v.v *self.acc\npush.v self.acc\npush.d 100\nconv.d.v\nmul.v.v\npush.v global.t\n"
                                 "conv.v.i\npush.v *self.acc\nadd.v.v\n"},
        {"text written", "push.s \"s\"\nconv.s.v\n" + kK + "pop.v.v *self.acc\n" + kK + "push.v *self.acc\n"},
        {"x written", "push.d 33\nconv.d.v\n" + kK + "pop.v.v *self.x\npush.v self.x\npush.d 100\nconv.d.v\nmul.v.v\n"
                      "push.v global.t\nconv.v.i\npush.v *self.x\nadd.v.v\n"},
        {"x written a text", "push.s \"s\"\nconv.s.v\n" + kK + "pop.v.v *self.x\npush.d 0\nconv.d.v\n"},
        {"id written", "push.d 3\nconv.d.v\n" + kK + "pop.v.v *self.id\npush.d 0\nconv.d.v\n"},
        // A refused write with a text under it and an array as its value:
        // the level gives back what the stack held, once.
        {"x written an array over a text", "push.s \"under\"\nconv.s.v\npush.d 2\nconv.d.v\ncall.i array_create 1\n" + kK +
                                               "pop.v.v *self.x\npopz.v\npush.d 0\nconv.d.v\n"},
    };
}

// One script to run, with the label its answer is listed under.
struct Case {
    std::string name, code;
};
// Pairs every value with every use, values outside and uses inside, which is the order of the
// expected answers. 20 values and 12 uses make 240 cases, and the one with k never set makes 241.
std::vector<Case> Cases()
{
    // A case's position in this vector is its identity from here on: script names, labels and
    // answers are all tied together by index.
    std::vector<Case> cases;
    // For the value "-1" and the use "acc read" this gives push.d -1, conv.d.v, pop.v.v local.k,
    // then push.v local.k, conv.v.i, push.v *self.acc and ret.v. The value always passes through
    // the local, so the code under test sees a scope read from a local and not a constant.
    for (const Value& v : Values())
        for (const Use& u : Uses()) cases.push_back({std::string("k = ") + v.name + ", " + u.name, v.code + "pop.v.v local.k\n" + u.code + "ret.v\n"});
    // No value at all in k.
    cases.push_back({"k never set, acc read", kK + "push.v *self.acc\nret.v\n"});
    // The case without a value comes last and has no store to k, so its failure is reported for
    // local.k itself, before any instance is looked for.
    return cases;
}

// Before each case: t the spare again (a case through -5 writes globals),
// host acc 1 at (8, 8), t acc 2 at (50, 8).
const char* const kReset = R"(push.i 1
push.v *self.id
pop.v.v global.t
push.d 1
conv.d.v
pop.v.v self.acc
push.d 8
conv.d.v
pop.v.v self.x
push.v global.t
conv.v.i
pushenv re
rb:
push.d 2
conv.d.v
pop.v.v self.acc
push.d 50
conv.d.v
pop.v.v self.x
re:
popenv rb
push.d 0
conv.d.v
ret.v
)";

// Scripts are named by index because the labels hold spaces, signs and commas. The manifest, the
// played list and the breakpoint test all build the name here, so they agree on which script is
// which case.
std::string ScriptName(size_t i) { return "case" + std::to_string(i); }

// Puts init and reset in front of the cases in one manifest. Every run starts from the same text,
// so differences between dispatches can only come from how the code is executed.
std::string Manifest(const std::vector<Case>& cases)
{
    std::vector<std::string> names;
    std::vector<script_game::Script> scripts = {{"init", kInit}, {"reset", kReset}};
    // All names are made before the first c_str() is taken. If both were done in one loop, growing
    // the vector could move the strings, and the pointers already handed to scripts would dangle.
    for (size_t i = 0; i < cases.size(); ++i) names.push_back(ScriptName(i));
    for (size_t i = 0; i < cases.size(); ++i) scripts.push_back({names[i].c_str(), cases[i].code.c_str()});
    // names and cases outlive this call, so the pointers held in scripts stay valid while the text
    // is built.
    return script_game::Manifest("local_instance", scripts.data(), scripts.size(), kObjects, kInstances);
}

// Collects the report texts during the breakpoint test. It has to be reachable without a capture,
// since the handler that fills it is a plain lambda with none.
std::vector<std::string> g_reports;

using script_game::Dispatch;

// Plays all cases under one dispatch. labels[i] and scripts[i] must describe the same case,
// because the answer of script i comes back with label i in front, as in "k = t, acc read: 2".
std::vector<std::string> Play(Dispatch dispatch, const std::vector<Case>& cases)
{
    std::vector<std::string> labels, scripts;
    for (size_t i = 0; i < cases.size(); ++i) {
        labels.push_back(cases[i].name);
        scripts.push_back(ScriptName(i));
    }
    // The result has the answer of init first, then one entry per case in order, and the saved
    // game at the very end, so it is two longer than cases.
    return script_game::PlayCases(dispatch, Manifest(cases), "local_instance_game_", labels, scripts);
}

// The dispatch settings, breakpoints and hooks are state of the whole VM and not of a game, so the
// fixture has to put them back around each test.
struct LocalInstanceGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        // The breakpoint test can leave early through an ASSERT, with stack checks on and a
        // breakpoint still set. Clearing everything here keeps that from reaching the next test,
        // whatever point the test got to.
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
        VM_ClearBreakpoints();
        // Empty hooks take away the lambdas that count stops and claim a connected debugger.
        VM_SetBreakHooks(VMBreakHooks{});
        harness::ResetAll();
    }
};

// Plays the same cases under three dispatches and compares them in two ways: the checked and
// budgeted answers against the plain ones, and the plain ones against a written list. The first
// finds a dispatch that differs, the second finds a mistake that all three share.
TEST_F(LocalInstanceGame, EveryValueOfTheLocalReachesWhatThePlainHandlersReach)
{
    // Many cases are meant to end in a report, such as a write to id or any access through -4. The
    // allowance lasts as long as this object, so it has to be declared before the first play.
    error_sink::AllowFatal reports(error_sink::Pattern{"."});
    const std::vector<Case> cases = Cases();
    // The plain run is the reference for the two runs below and for the written answers.
    const std::vector<std::string> plain = Play(Dispatch::kPlain, cases);
    const std::vector<std::string> checked = Play(Dispatch::kStackChecks, cases);
    const std::vector<std::string> budget = Play(Dispatch::kBudget, cases);
    // 241 cases make 243 entries. Stopping here on another count matters because the entries are
    // matched by position afterwards, and a shift by one would make every later line fail.
    ASSERT_EQ(plain.size(), cases.size() + 2) << ::testing::PrintToString(plain);
    // The bound leaves out the last entry, the saved game, which is compared on its own below.
    for (size_t i = 0; i + 1 < plain.size(); ++i) {
        EXPECT_EQ(plain[i], checked[i]) << "checked";
        EXPECT_EQ(plain[i], budget[i]) << "budgeted";
    }
    // Compared as a bool so that a mismatch prints the short message and not two whole saved
    // games. It catches a difference in the game's state that none of the answers showed.
    EXPECT_TRUE(plain.back() == checked.back()) << "the checked dispatch saves another game";
    EXPECT_TRUE(plain.back() == budget.back()) << "the budgeted dispatch saves another game";
    // What reasoning says: a Real made the scope as conv.v.i makes it
    // (truncated; the int32 minimum for a NaN or out of range), any other
    // kind through conv.v.i's own rules.
    const std::vector<std::string> want = {
        "init: 0",
        "k = t, acc read: 2",
        "k = t, id read: 100001100002",
        "k = t, x read: 50",
        "k = t, alarm read: -1",
        "k = t, never read: kind 5 | Variable spare.never(100001, -2147483648) not set before reading it.",
        "k = t, acc written: 123",
        "k = t, acc stepped by k: 50103",
        "k = t, text written: s",
        "k = t, x written: 833",
        "k = t, x written a text: 0",
        "k = t, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = t, x written an array over a text: 0",
        "k = t + 0.9, acc read: 2",
        "k = t + 0.9, id read: 100001100002",
        "k = t + 0.9, x read: 50",
        "k = t + 0.9, alarm read: -1",
        "k = t + 0.9, never read: kind 5 | Variable spare.never(100001, -2147483648) not set before reading it.",
        "k = t + 0.9, acc written: 123",
        "k = t + 0.9, acc stepped by k: 50103.449999999997",
        "k = t + 0.9, text written: s",
        "k = t + 0.9, x written: 833",
        "k = t + 0.9, x written a text: 0",
        "k = t + 0.9, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = t + 0.9, x written an array over a text: 0",
        "k = -1, acc read: 1",
        "k = -1, id read: 100001100001",
        "k = -1, x read: 8",
        "k = -1, alarm read: -1",
        "k = -1, never read: kind 5 | Variable host.never(100001, -2147483648) not set before reading it.",
        "k = -1, acc written: 1302",
        "k = -1, acc stepped by k: 52",
        "k = -1, text written: s",
        "k = -1, x written: 3350",
        "k = -1, x written a text: 0",
        "k = -1, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = -1, x written an array over a text: 0",
        "k = -1.5, acc read: 1",
        "k = -1.5, id read: 100001100001",
        "k = -1.5, x read: 8",
        "k = -1.5, alarm read: -1",
        "k = -1.5, never read: kind 5 | Variable host.never(100001, -2147483648) not set before reading it.",
        "k = -1.5, acc written: 1302",
        "k = -1.5, acc stepped by k: 27",
        "k = -1.5, text written: s",
        "k = -1.5, x written: 3350",
        "k = -1.5, x written a text: 0",
        "k = -1.5, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = -1.5, x written an array over a text: 0",
        "k = -2, acc read: 1",
        "k = -2, id read: 100001100001",
        "k = -2, x read: 8",
        "k = -2, alarm read: -1",
        "k = -2, never read: kind 5 | Variable host.<unknown variable>(100001, -2147483648) not set before reading it.",
        "k = -2, acc written: 1302",
        "k = -2, acc stepped by k: 2",
        "k = -2, text written: s",
        "k = -2, x written: 3350",
        "k = -2, x written a text: 0",
        "k = -2, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = -2, x written an array over a text: 0",
        "k = -3, acc read: 1",
        "k = -3, id read: 100001100001",
        "k = -3, x read: 8",
        "k = -3, alarm read: -1",
        "k = -3, never read: kind 5 | Variable <unknown>.<unknown variable>(100001, -2147483648) not set before reading it.",
        "k = -3, acc written: 1313",
        "k = -3, acc stepped by k: -50.5",
        "k = -3, text written: s",
        "k = -3, x written: 3333",
        "k = -3, x written a text: 0",
        "k = -3, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = -3, x written an array over a text: 0",
        "k = -4, acc read: kind 5 | Unable to find any instance for object index '-4' name '<unknown_object>'",
        "k = -4, id read: kind 5 | Unable to find any instance for object index '-4' name '<unknown_object>'",
        "k = -4, x read: kind 5 | Unable to find any instance for object index '-4' name '<unknown_object>'",
        "k = -4, alarm read: kind 5 | Unable to find any instance for object index '-4' name '<unknown_object>'",
        "k = -4, never read: kind 5 | Unable to find any instance for object index '-4' name '<unknown_object>'",
        "k = -4, acc written: kind 5 | Unable to find any instance for object index '-4' name '<unknown_object>'",
        "k = -4, acc stepped by k: kind 5 | Unable to find any instance for object index '-4' name '<unknown_object>'",
        "k = -4, text written: kind 5 | Pop :: Execution Error - Variable references invalid object (-4).<unknown variable>",
        "k = -4, x written: kind 5 | Pop :: Execution Error - Variable references invalid object (-4).x",
        "k = -4, x written a text: kind 5 | Pop :: Execution Error - Variable references invalid object (-4).x",
        "k = -4, id written: kind 5 | Pop :: Execution Error - Variable references invalid object (-4).id",
        "k = -4, x written an array over a text: kind 5 | Pop :: Execution Error - Variable references invalid object (-4).x",
        "k = -5, acc read: 100002",
        "k = -5, id read: kind 5 | Push :: Execution Error - Variable Get -5.id(14, -2147483648)",
        "k = -5, x read: kind 5 | Push :: Execution Error - Variable Get -5.x(0, -2147483648)",
        "k = -5, alarm read: kind 5 | Push :: Execution Error - Variable Get -5.alarm(15, -2147483648)",
        "k = -5, never read: kind 5 | Variable global.<unknown variable>(100001, -2147483648) not set before reading it.",
        "k = -5, acc written: kind 5 | Unable to find any instance for object index '1000023' name '<unknown_object>'",
        "k = -5, acc stepped by k: kind 5 | Unable to find any instance for object index '99999' name '<undefined>'",
        "k = -5, text written: s",
        "k = -5, x written: 850",
        "k = -5, x written a text: 0",
        "k = -5, id written: 0",
        "k = -5, x written an array over a text: 0",
        "k = -7, acc read: -7",
        "k = -7, id read: kind 5 | Variable local.id(14, -2147483648) not set before reading it.",
        "k = -7, x read: kind 5 | Variable local.x(0, -2147483648) not set before reading it.",
        "k = -7, alarm read: kind 5 | Variable local.alarm(15, -2147483648) not set before reading it.",
        "k = -7, never read: kind 5 | Variable local.<unknown variable>(100001, -2147483648) not set before reading it.",
        "k = -7, acc written: 102",
        "k = -7, acc stepped by k: 102",
        "k = -7, text written: 1",
        "k = -7, x written: 850",
        "k = -7, x written a text: 0",
        "k = -7, id written: 0",
        "k = -7, x written an array over a text: 0",
        "k = 0.5, acc read: 1",
        "k = 0.5, id read: 100001100001",
        "k = 0.5, x read: 8",
        "k = 0.5, alarm read: -1",
        "k = 0.5, never read: kind 5 | Variable host.<unknown variable>(100001, -2147483648) not set before reading it.",
        "k = 0.5, acc written: 1302",
        "k = 0.5, acc stepped by k: 127",
        "k = 0.5, text written: s",
        "k = 0.5, x written: 3350",
        "k = 0.5, x written a text: 0",
        "k = 0.5, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = 0.5, x written an array over a text: 0",
        "k = 1, acc read: 2",
        "k = 1, id read: 100001100002",
        "k = 1, x read: 50",
        "k = 1, alarm read: -1",
        "k = 1, never read: kind 5 | Variable spare.<unknown variable>(100001, -2147483648) not set before reading it.",
        "k = 1, acc written: 123",
        "k = 1, acc stepped by k: 102.5",
        "k = 1, text written: s",
        "k = 1, x written: 833",
        "k = 1, x written a text: 0",
        "k = 1, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = 1, x written an array over a text: 0",
        "k = 2, acc read: kind 5 | Unable to find any instance for object index '2' name '<undefined>'",
        "k = 2, id read: kind 5 | Unable to find any instance for object index '2' name '<undefined>'",
        "k = 2, x read: kind 5 | Unable to find any instance for object index '2' name '<undefined>'",
        "k = 2, alarm read: kind 5 | Unable to find any instance for object index '2' name '<undefined>'",
        "k = 2, never read: kind 5 | Unable to find any instance for object index '2' name '<undefined>'",
        "k = 2, acc written: kind 5 | Unable to find any instance for object index '2' name '<undefined>'",
        "k = 2, acc stepped by k: kind 5 | Unable to find any instance for object index '2' name '<undefined>'",
        "k = 2, text written: kind 5 | Unable to find any instance for object index '2' name '(null)' | Pop :: Execution Error - Variable set failed <unknown variable> - read only variable?",
        "k = 2, x written: kind 5 | Unable to find any instance for object index '2' name '(null)' | Pop :: Execution Error - Variable set failed x - read only variable?",
        "k = 2, x written a text: kind 5 | Unable to find any instance for object index '2' name '(null)' | Pop :: Execution Error - Variable set failed x - read only variable?",
        "k = 2, id written: kind 5 | Unable to find any instance for object index '2' name '(null)' | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = 2, x written an array over a text: kind 5 | Unable to find any instance for object index '2' name '(null)' | Pop :: Execution Error - Variable set failed x - read only variable?",
        "k = a NaN, acc read: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100000, -2147483648)",
        "k = a NaN, id read: kind 5 | Push :: Execution Error - Variable Get -2147483648.id(14, -2147483648)",
        "k = a NaN, x read: kind 5 | Push :: Execution Error - Variable Get -2147483648.x(0, -2147483648)",
        "k = a NaN, alarm read: kind 5 | Push :: Execution Error - Variable Get -2147483648.alarm(15, -2147483648)",
        "k = a NaN, never read: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100001, -2147483648)",
        "k = a NaN, acc written: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100000, -2147483648)",
        "k = a NaN, acc stepped by k: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100000, -2147483648)",
        "k = a NaN, text written: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).<unknown variable>",
        "k = a NaN, x written: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).x",
        "k = a NaN, x written a text: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).x",
        "k = a NaN, id written: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).id",
        "k = a NaN, x written an array over a text: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).x",
        "k = 1e300, acc read: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100000, -2147483648)",
        "k = 1e300, id read: kind 5 | Push :: Execution Error - Variable Get -2147483648.id(14, -2147483648)",
        "k = 1e300, x read: kind 5 | Push :: Execution Error - Variable Get -2147483648.x(0, -2147483648)",
        "k = 1e300, alarm read: kind 5 | Push :: Execution Error - Variable Get -2147483648.alarm(15, -2147483648)",
        "k = 1e300, never read: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100001, -2147483648)",
        "k = 1e300, acc written: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100000, -2147483648)",
        "k = 1e300, acc stepped by k: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100000, -2147483648)",
        "k = 1e300, text written: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).<unknown variable>",
        "k = 1e300, x written: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).x",
        "k = 1e300, x written a text: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).x",
        "k = 1e300, id written: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).id",
        "k = 1e300, x written an array over a text: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).x",
        "k = -1e300, acc read: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100000, -2147483648)",
        "k = -1e300, id read: kind 5 | Push :: Execution Error - Variable Get -2147483648.id(14, -2147483648)",
        "k = -1e300, x read: kind 5 | Push :: Execution Error - Variable Get -2147483648.x(0, -2147483648)",
        "k = -1e300, alarm read: kind 5 | Push :: Execution Error - Variable Get -2147483648.alarm(15, -2147483648)",
        "k = -1e300, never read: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100001, -2147483648)",
        "k = -1e300, acc written: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100000, -2147483648)",
        "k = -1e300, acc stepped by k: kind 5 | Push :: Execution Error - Variable Get -2147483648.<unknown variable>(100000, -2147483648)",
        "k = -1e300, text written: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).<unknown variable>",
        "k = -1e300, x written: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).x",
        "k = -1e300, x written a text: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).x",
        "k = -1e300, id written: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).id",
        "k = -1e300, x written an array over a text: kind 5 | Pop :: Execution Error - Variable references invalid object (-2147483648).x",
        "k = text of t, acc read: 2",
        "k = text of t, id read: 100001100002",
        "k = text of t, x read: 50",
        "k = text of t, alarm read: -1",
        "k = text of t, never read: kind 5 | Variable spare.never(100001, -2147483648) not set before reading it.",
        "k = text of t, acc written: 123",
        "k = text of t, acc stepped by k: kind 5 | DoMul :: Execution Error",
        "k = text of t, text written: s",
        "k = text of t, x written: 833",
        "k = text of t, x written a text: 0",
        "k = text of t, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = text of t, x written an array over a text: 0",
        "k = int64 -1, acc read: 1",
        "k = int64 -1, id read: 100001100001",
        "k = int64 -1, x read: 8",
        "k = int64 -1, alarm read: -1",
        "k = int64 -1, never read: kind 5 | Variable host.never(100001, -2147483648) not set before reading it.",
        "k = int64 -1, acc written: 1302",
        "k = int64 -1, acc stepped by k: 52",
        "k = int64 -1, text written: s",
        "k = int64 -1, x written: 3350",
        "k = int64 -1, x written a text: 0",
        "k = int64 -1, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = int64 -1, x written an array over a text: 0",
        "k = bool, acc read: 2",
        "k = bool, id read: 100001100002",
        "k = bool, x read: 50",
        "k = bool, alarm read: -1",
        "k = bool, never read: kind 5 | Variable spare.<unknown variable>(100001, -2147483648) not set before reading it.",
        "k = bool, acc written: 123",
        "k = bool, acc stepped by k: 102.5",
        "k = bool, text written: s",
        "k = bool, x written: 833",
        "k = bool, x written a text: 0",
        "k = bool, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = bool, x written an array over a text: 0",
        "k = undefined, acc read: 1",
        "k = undefined, id read: 100001100001",
        "k = undefined, x read: 8",
        "k = undefined, alarm read: -1",
        "k = undefined, never read: kind 5 | Variable host.<unknown variable>(100001, -2147483648) not set before reading it.",
        "k = undefined, acc written: 1302",
        "k = undefined, acc stepped by k: kind 5 | undefined value",
        "k = undefined, text written: s",
        "k = undefined, x written: 3350",
        "k = undefined, x written a text: 0",
        "k = undefined, id written: kind 5 | Pop :: Execution Error - Variable set failed id - read only variable?",
        "k = undefined, x written an array over a text: 0",
        "k = array, acc read: kind 5 | DoConv :1: illegal array use",
        "k = array, id read: kind 5 | DoConv :1: illegal array use",
        "k = array, x read: kind 5 | DoConv :1: illegal array use",
        "k = array, alarm read: kind 5 | DoConv :1: illegal array use",
        "k = array, never read: kind 5 | DoConv :1: illegal array use",
        "k = array, acc written: kind 5 | DoConv :1: illegal array use",
        "k = array, acc stepped by k: kind 5 | DoConv :1: illegal array use",
        "k = array, text written: kind 5 | DoConv :1: illegal array use",
        "k = array, x written: kind 5 | DoConv :1: illegal array use",
        "k = array, x written a text: kind 5 | DoConv :1: illegal array use",
        "k = array, id written: kind 5 | DoConv :1: illegal array use",
        "k = array, x written an array over a text: kind 5 | DoConv :1: illegal array use",
        "k never set, acc read: kind 5 | Variable local.k(100000, -2147483648) not set before reading it.",
    };
    // The list is matched by position, and the saved game is cut off the end because it has no
    // written expectation. A new use adds one line to every value's block, and a new value adds a
    // block of twelve.
    EXPECT_EQ(std::vector<std::string>(plain.begin(), plain.end() - 1), want);
}

// Number of pauses since it was last zeroed. The wait hook raises it, and the test reads it after
// each run.
int g_stops = 0;

// Straight code through the local's instance (a read, a built-in's read,
// a slot's and a built-in's write, one refused): a breakpoint on each of
// its instructions in turn stops there once, and the answers stay.
TEST_F(LocalInstanceGame, ABreakpointOnEachInstructionStopsOnceAndChangesNoAnswer)
{
    // One of the chosen cases, the write to id, is meant to fail, and it does so again for every
    // breakpoint placed in it.
    error_sink::AllowFatal reports(error_sink::Pattern{"."});
    const std::vector<Case> cases = Cases();
    // Holds indexes into cases and not names, since the script name and the label are both found
    // from the index.
    std::vector<size_t> chosen;
    for (size_t i = 0; i < cases.size(); ++i)
        for (const char* name : {"k = t, acc written", "k = t, x written", "k = -1, x written a text", "k = t, id written"})
            if (cases[i].name == name) chosen.push_back(i);
    // A renamed value or use would simply not be found above and its case would drop out
    // unnoticed. The count makes that a failure.
    ASSERT_EQ(chosen.size(), 4u);
    // Breakpoints have to behave the same with stack checks off and on, so the whole procedure
    // runs once for each, in a freshly started game.
    for (bool checked : {false, true}) {
        ASSERT_TRUE(StartHeadlessGame(Manifest(cases), "local_instance_break_"));
        // Gathers the report texts into g_reports, so that the failing case's answer can be built
        // from them and compared between runs.
        error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
        VM_SetStackChecks(checked);
        // Has to come before any reset, since reset finds the spare by its object index and the
        // spare exists only once init has made it.
        ASSERT_EQ(script_game::RunScript("init", g_reports), "0");
        VMBreakHooks hooks;
        // Answers as if a debugger were attached, so that a breakpoint that is reached leads to a
        // pause.
        hooks.connected = [] { return true; };
        // Counts the pause and returns at once, which lets the script go on. A hook that really
        // waited would hang the test, as nobody is there to resume it.
        hooks.waitWhilePaused = [] { ++g_stops; };
        for (const size_t c : chosen) {
            const std::string name = ScriptName(c);
            // The cases write acc and x, and the next run starts from what they left. Without a
            // reset before each run, acc written would read 23 the second time and answer 333
            // instead of 123.
            ASSERT_EQ(script_game::RunScript("reset", g_reports), "0");
            // The answer with no breakpoint set, taken in this same game and dispatch. Each run
            // with a breakpoint is held to it.
            const std::string want = script_game::RunScript(name.c_str(), g_reports);
            // The code entry tells where this script's instructions begin in its buffer, which is
            // where the walk below starts.
            CCode* entry = Script_Get(Script_Find(name.c_str()))->GetCode();
            ASSERT_NE(entry, nullptr);
            // Every instruction up to the one that fails (id written) runs once.
            const bool fails = want.rfind("kind 5", 0) == 0;
            // Counts the breakpoints that were taken, and so gives the length the list of stops
            // must have.
            int placed = 0;
            std::vector<int> stops;
            // Steps through the buffer four bytes at a time, and the condition keeps a whole word
            // inside it. Not every word begins an instruction, so the walk offers each offset and
            // relies on the answer of the call below.
            for (int32_t at = entry->codeOffset; at + 4 <= entry->code->size; at += 4) {
                // An offset that is turned down is skipped and not counted, so placed and stops
                // grow together, one entry per breakpoint.
                if (!VM_AddBreakpoint(entry->code, at)) continue;
                ++placed;
                VM_ArmBreakpoints();
                VM_SetBreakHooks(hooks);
                // Zeroed before the reset run and not after it, so that a stray stop inside reset
                // would also show up as a wrong count.
                g_stops = 0;
                ASSERT_EQ(script_game::RunScript("reset", g_reports), "0");
                // The pause must not disturb the stack or the scope waiting on it: stopping
                // between conv.v.i and the starred access has to give the same answer as running
                // straight through.
                EXPECT_EQ(script_game::RunScript(name.c_str(), g_reports), want) << cases[c].name << " at " << at << " checked " << checked;
                stops.push_back(g_stops);
                // Only one breakpoint is set at a time. If this one stayed, the next run would
                // stop twice and its count would no longer speak for a single instruction.
                VM_ClearBreakpoints();
                VM_SetBreakHooks(VMBreakHooks{});
            }
            // Guards against a walk that places nothing, where stops and once would both be empty
            // and compare equal. Ten is the length of the shortest chosen case, k = t, id written:
            // two instructions to set k, two for the value, two for the scope, the pop, and three
            // to return 0.
            EXPECT_GE(placed, 10) << cases[c].name;
            // A failed pop ends the code: its push.d 0; conv.d.v; ret.v never run.
            std::vector<int> once(size_t(placed), 1);
            // For the write to id this leaves seven ones followed by three zeros.
            if (fails) std::fill(once.end() - 3, once.end(), 0);
            // Comparing the whole list shows at which instruction a stop was missed or doubled,
            // since the entries stand in code order.
            EXPECT_EQ(stops, once) << cases[c].name << " checked " << checked;
        }
        // The checks, the report handler and the game are put back at the end of each pass, so the
        // second pass starts like the first.
        VM_SetStackChecks(false);
        error_sink::Install();
        EndHeadlessGame();
    }
}

}  // namespace local_instance_game
