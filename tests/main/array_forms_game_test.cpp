// A game's code over local arrays (written in order, scattered, past a row,
// copied, replaced by a smaller one, read outside their count), texts joined, the inline operators and
// scripts worked out at their call sites, run by the interpreter's plain
// dispatch (its fast forms) and by the checked one (each instruction's own
// handler) through the runner's own start-up and its Locals objects: the
// same answers, the same error texts, the same array lengths and the same
// saved game (whose arrays hold their counts, not the room past them).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "data/buffer.h"
#include "game_harness.h"
#include "room/saving/room_save_game.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "script_game.h"

namespace array_forms_game {

// a[i] = i * 0.5 for i below 1000 (in order) and a[32005] = 1 (a second
// row); b[k] = n for the n-th k = (k + 389) mod 1000 (scattered); then self's
// grid = a, self's lengths = array_length_1d(a) + 1000 * array_height_2d(a)
// + 10^6 * array_length_1d(b); answers the sum of every element read back.
constexpr const char* kFill = R"(push.i 0
conv.i.v
pop.v.v local.i
fill:
push.v local.i
push.d 0.5
mul.d.v
push.v local.i
conv.v.i
pop.v.v local.a[]
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000
set.lt.i.v
bt fill
push.d 1
conv.d.v
push.int32 32005
pop.v.v local.a[]
push.i 0
conv.i.v
pop.v.v local.k
push.i 0
conv.i.v
pop.v.v local.n
scatter:
push.v local.k
push.d 389
add.d.v
push.d 1000
mod.d.v
pop.v.v local.k
push.v local.n
push.v local.k
conv.v.i
pop.v.v local.b[]
push.v local.n
push.i 1
add.i.v
pop.v.v local.n
push.v local.n
push.int32 1000
set.lt.i.v
bt scatter
push.d 0
conv.d.v
pop.v.v local.sum
push.i 0
conv.i.v
pop.v.v local.i
sum:
push.v local.sum
push.v local.i
conv.v.i
push.v local.a[]
add.v.v
push.v local.i
conv.v.i
push.v local.b[]
add.v.v
pop.v.v local.sum
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000
set.lt.i.v
bt sum
push.v local.a
pop.v.v self.grid
push.v local.a
call.i array_length_1d 1
push.v local.a
call.i array_height_2d 1
push.d 1000
mul.d.v
add.v.v
push.v local.b
call.i array_length_1d 1
push.d 1000000
mul.d.v
add.v.v
pop.v.v self.lengths
push.v local.sum
ret.v
)";

// a of three elements, then a read at index 3 (the count: outside).
constexpr const char* kPast = R"(push.d 1
conv.d.v
push.i 0
pop.v.v local.a[]
push.d 2
conv.d.v
push.i 1
pop.v.v local.a[]
push.d 3
conv.d.v
push.i 2
pop.v.v local.a[]
push.i 3
push.v local.a[]
ret.v
)";

// a = [1, 2, 0, 3]; b = a; b[0] = 9 (b's own copy); a[1] = 7 (a, the
// owner, in place; b has its copy); a[5] = 5 (past a's count); answers
// a[0] + 10 a[1] + 100 b[0] + 1000 b[1] + 10^4 a[5] + 10^5 length(b).
constexpr const char* kCopy = R"(push.d 1
conv.d.v
push.i 0
pop.v.v local.a[]
push.d 2
conv.d.v
push.i 1
pop.v.v local.a[]
push.d 3
conv.d.v
push.i 3
pop.v.v local.a[]
push.v local.a
pop.v.v local.b
push.d 9
conv.d.v
push.i 0
pop.v.v local.b[]
push.d 7
conv.d.v
push.i 1
pop.v.v local.a[]
push.d 5
conv.d.v
push.i 5
pop.v.v local.a[]
push.i 0
push.v local.a[]
push.i 1
push.v local.a[]
push.d 10
mul.d.v
add.v.v
push.i 0
push.v local.b[]
push.d 100
mul.d.v
add.v.v
push.i 1
push.v local.b[]
push.d 1000
mul.d.v
add.v.v
push.i 5
push.v local.a[]
push.d 10000
mul.d.v
add.v.v
push.v local.b
call.i array_length_1d 1
push.d 100000
mul.d.v
add.v.v
ret.v
)";

// a grown to 100 in order, then replaced by array_create(3), then a[5] =
// 1: answers array_length_1d(a) + a[2] (6 + 0).
constexpr const char* kShrink = R"(push.i 0
conv.i.v
pop.v.v local.i
fill:
push.v local.i
push.v local.i
conv.v.i
pop.v.v local.a[]
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 100
set.lt.i.v
bt fill
push.d 3
conv.d.v
call.i array_create 1
pop.v.v local.a
push.d 1
conv.d.v
push.i 5
pop.v.v local.a[]
push.v local.a
call.i array_length_1d 1
push.i 2
push.v local.a[]
add.v.v
ret.v
)";

// letters = "a" .. "d"; s = "" and 100 times s = s + letters[i & 3];
// answers s.
constexpr const char* kJoin = R"(push.s "a"
conv.s.v
push.i 0
pop.v.v local.letters[]
push.s "b"
conv.s.v
push.i 1
pop.v.v local.letters[]
push.s "c"
conv.s.v
push.i 2
pop.v.v local.letters[]
push.s "d"
conv.s.v
push.i 3
pop.v.v local.letters[]
push.s ""
conv.s.v
pop.v.v local.s
push.i 0
conv.i.v
pop.v.v local.i
top:
push.v local.s
push.v local.i
conv.v.i
push.i 3
and.i.i
push.v local.letters[]
add.v.v
pop.v.v local.s
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 100
set.lt.i.v
bt top
push.v local.s
ret.v
)";

// 1000 steps of k = (k + 7919) mod 1000, t += k rem 7 + k / 8 + (k & 15)
// + (k << 2 >> 1); answers t.
constexpr const char* kOperators = R"(push.i 0
conv.i.v
pop.v.v local.k
push.i 0
conv.i.v
pop.v.v local.t
push.i 0
conv.i.v
pop.v.v local.i
top:
push.v local.k
push.d 7919
add.d.v
push.d 1000
mod.d.v
pop.v.v local.k
push.v local.t
push.v local.k
push.d 7
rem.d.v
add.v.v
push.v local.k
push.d 8
div.d.v
add.v.v
push.v local.k
conv.v.i
push.i 15
and.i.i
push.v local.k
conv.v.i
push.i 2
shl.i.i
push.i 1
shr.i.i
add.i.i
conv.i.v
add.v.v
pop.v.v local.t
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
push.v local.i
push.int32 1000
set.lt.i.v
bt top
push.v local.t
ret.v
)";

// sum4(a, b, c, d) = a + b + c * d.
constexpr const char* kSum4 = R"(push.v argument.#0
push.v argument.#1
add.v.v
push.v argument.#2
push.v argument.#3
mul.v.v
add.v.v
ret.v
)";

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2).
constexpr const char* kFib = R"(push.v argument.#0
push.d 2
set.lt.d.v
bf recurse
push.v argument.#0
ret.v
recurse:
push.v argument.#0
push.d 1
sub.d.v
call.i fib 1
push.v argument.#0
push.d 2
sub.d.v
call.i fib 1
add.v.v
ret.v
)";

// sum4 of 1, 2, 3, 4 with two texts more, + fib(15): 15 + 610.
constexpr const char* kCalls = R"(push.s "more"
conv.s.v
push.s "more"
conv.s.v
push.d 4
conv.d.v
push.d 3
conv.d.v
push.d 2
conv.d.v
push.d 1
conv.d.v
call.i sum4 6
push.d 15
conv.d.v
call.i fib 1
add.v.v
ret.v
)";

// sum4 with three arguments: the fourth read before it is set.
constexpr const char* kFewer = R"(push.d 3
conv.d.v
push.d 2
conv.d.v
push.d 1
conv.d.v
call.i sum4 3
ret.v
)";

std::string Manifest()
{
    const script_game::Script scripts[] = {{"fill", kFill}, {"past", kPast},       {"copy", kCopy}, {"shrink", kShrink},
                                           {"join", kJoin}, {"operators", kOperators}, {"sum4", kSum4}, {"fib", kFib},
                                           {"calls", kCalls}, {"fewer", kFewer}};
    return script_game::Manifest("array_forms", scripts, R"({"name": "host"})", R"({"object": "host", "x": 8, "y": 8})");
}

std::vector<std::string> g_reports;

using script_game::Host;

std::string RunScript(const char* name) { return script_game::RunScript(name, g_reports); }

using script_game::SavedGame;

// One game played through, plainly or checked: what it said at each point.
std::vector<std::string> Play(bool checked)
{
    std::vector<std::string> said;
    harness::ResetAll();
    if (!StartHeadlessGame(Manifest(), "array_forms_game_")) return {"the game did not start"};
    error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
    VM_SetStackChecks(checked);
    for (const char* name : {"fill", "past", "copy", "shrink", "join", "operators", "calls", "fewer"})
        said.push_back(std::string(name) + ": " + RunScript(name));
    said.push_back("saved: " + SavedGame());
    VM_SetStackChecks(false);
    error_sink::Install();
    EndHeadlessGame();
    return said;
}

struct ArrayFormsGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        harness::ResetAll();
    }
};

TEST_F(ArrayFormsGame, FastFormsAndTheCheckedDispatchSayTheSame)
{
    // "past" reads beyond its row and "fewer" an argument not given: both
    // stop their script, in each of the two plays.
    error_sink::ExpectFatal past("Variable Index [0,3] out of range [1,3]", 2), fewer("not set before reading it", 2);
    const std::vector<std::string> plain = Play(false), checked = Play(true);
    ASSERT_EQ(plain.size(), 9u) << ::testing::PrintToString(plain);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], checked[i]);
    // 0.5 * (0 + ... + 999) and 0 + ... + 999.
    EXPECT_EQ(plain[0], "fill: 749250");
    EXPECT_EQ(plain[1], "past: kind 5 | Push :: Execution Error - Variable Index [0,3] out of range [1,3] - -7.a(100000,3)");
    EXPECT_EQ(plain[2], "copy: 452971");  // 1 + 70 + 900 + 2000 + 50000 + 400000
    EXPECT_EQ(plain[3], "shrink: 6");
    std::string joined;
    for (int i = 0; i < 100; ++i) joined += char('a' + (i & 3));
    EXPECT_EQ(plain[4], "join: " + joined);
    double t = 0;
    for (int i = 0, k = 0; i < 1000; ++i) {
        k = (k + 7919) % 1000;
        t = t + k / 7 + k / 8.0 + ((k & 15) + ((k << 2) >> 1));
    }
    char number[64];
    std::snprintf(number, sizeof number, "operators: %.17g", t);
    EXPECT_EQ(plain[5], number);
    EXPECT_EQ(plain[6], "calls: 625");
    EXPECT_NE(plain[7].find("not set before reading it"), std::string::npos) << plain[7];
}

TEST_F(ArrayFormsGame, ArraysGrownInTheirRoomKeepTheirLengthsAndSaveTheirCounts)
{
    harness::ResetAll();
    ASSERT_TRUE(StartHeadlessGame(Manifest(), "array_forms_lengths_"));
    error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
    EXPECT_EQ(RunScript("fill"), "749250");
    CInstance* host = Host();
    RValue lengths = RValue_MakeUndefined(), grid = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetValue(host, VARIABLE_SLOT_BASE + Variable_FindInstanceId("lengths"), ARRAY_INDEX_NO_INDEX, &lengths));
    EXPECT_EQ(lengths.val, 1000 + 1000 * 2 + 1e6 * 1000);
    // The saved form of the grid: its two rows hold 1000 and 6 elements.
    ASSERT_TRUE(Variable_GetValue(host, VARIABLE_SLOT_BASE + Variable_FindInstanceId("grid"), ARRAY_INDEX_NO_INDEX, &grid));
    ASSERT_EQ(grid.Kind(), VALUE_ARRAY);
    EXPECT_EQ(grid.pArray->rows[0].count, 1000);
    EXPECT_EQ(grid.pArray->rows[1].count, 6);
    const std::string saved = SavedGame();
    Buffer_Standard load{0, BUFFER_GROW, 1};
    SavedGame_Write(&load);
    load.Seek(0, 0);
    ASSERT_TRUE(SavedGame_Read(&load));
    EXPECT_EQ(SavedGame(), saved);
    RValue back = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetValue(Host(), VARIABLE_SLOT_BASE + Variable_FindInstanceId("grid"), ARRAY_INDEX_NO_INDEX, &back));
    ASSERT_EQ(back.Kind(), VALUE_ARRAY);
    EXPECT_EQ(back.pArray->rows[0].count, 1000);
    EXPECT_EQ(back.pArray->rows[1].count, 6);
    EXPECT_EQ(RValueArray_RowRoom(back.pArray->rows[0]), 1000);  // read back exactly
    for (RValue* v : {&lengths, &grid, &back}) RValue_Free(v);
    EXPECT_TRUE(g_reports.empty()) << g_reports.front();
    error_sink::Install();
    EndHeadlessGame();
}

}  // namespace array_forms_game
