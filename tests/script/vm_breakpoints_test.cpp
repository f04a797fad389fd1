// Breakpoints: the table's limits, arming over the code and the decoded
// form, and the stop with its condition inside a whole run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/code/code.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"
#include "core/system/error.h"
#include "vm_test_support.h"

namespace {

using vmtest::Code;
using vmtest::Op;

// i = 0; do i += 1 while i < 3; return i. Offsets: 0 pushi, 4 pushi,
// 8 add, 12 dup, 16 push.i32 (operand at 20), 24 set, 28 bt, 32 ret.
Code CountingLoop()
{
    Code code;
    code.PushI(0);
    // The counter stays on the stack throughout: dup makes the copy that the comparison uses up,
    // so the original is left for the next pass or for ret.
    code.PushI(1).Binary(OP_ADD, VM_INT32, VM_INT32).W(Op(0x86, VM_INT32)).PushInt(3);
    // The branch distance counts code words from the branch itself: 28 - 6 * 4 = 4, the pushi 1.
    // The add therefore runs three times and the result is 3.
    code.Set(VM_CMP_LT, VM_INT32, VM_INT32).Branch(0xB7, -6).Ret(VM_INT32);
    return code;
}

struct Stop {
    const VMBuffer* code;
    int32_t pc;
    uint32_t word;  // the code word during the hold
};
std::vector<Stop> g_stops;
double g_condition_value = 0.0;
bool g_condition_error = false;

// Stands in for the debugger's pause: it notes where the run stands and returns at once, so the
// run goes on. The word is read here because the code is changed again once the hold is over.
void Hold()
{
    VMExecFrame* frame = VM_CurrentFrame();
    uint32_t word = 0;
    std::memcpy(&word, frame->code->code + frame->pc, 4);
    g_stops.push_back(Stop{frame->code, frame->pc, word});
}

struct VMBreakpointTest : ::testing::Test {
    VMBuffer* buffer = nullptr;
    void SetUp() override
    {
        vmtest::Start();
        g_stops.clear();
        g_condition_value = 0.0;
        g_condition_error = false;
        VMBreakHooks hooks;
        hooks.connected = [] { return true; };
        hooks.waitWhilePaused = Hold;
        // The condition's bytes are ignored; the answer is whatever the test has put into the two
        // globals.
        hooks.evaluateCondition = [](const uint8_t*, int32_t, bool* error) {
            *error = g_condition_error;
            return g_condition_value;
        };
        VM_SetBreakHooks(hooks);
        // Each test gets its own buffer, since arming writes into the code.
        buffer = CountingLoop().Buffer();
    }
    void TearDown() override
    {
        // Emptying the table first means that no entry still refers to the buffer when it is
        // freed.
        VM_ClearBreakpoints();
        VMBuffer_Free(buffer);
        VM_SetBreakHooks(VMBreakHooks{});
        vmtest::Stop();
    }
    uint32_t WordAt(int32_t offset) const
    {
        uint32_t word = 0;
        std::memcpy(&word, buffer->code + offset, 4);
        return word;
    }
    RValue Run()
    {
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "loop", nullptr, nullptr, &result);
        return result;
    }
};

TEST_F(VMBreakpointTest, OnlyInstructionStartsInsideTheCodeAreAccepted)
{
    // 20 is the operand of the push at 16, 36 and 40 lie behind the last instruction at 32, 2 is
    // inside a word, and the last two are far outside on either side.
    for (int32_t offset : {20, 36, 40, 2, -4, 1 << 30}) EXPECT_FALSE(VM_AddBreakpoint(buffer, offset)) << offset;
    EXPECT_FALSE(VM_AddBreakpoint(nullptr, 0));
    EXPECT_EQ(VM_BreakpointCount(), 0);
    for (int32_t offset : {0, 8, 16, 32}) EXPECT_TRUE(VM_AddBreakpoint(buffer, offset)) << offset;
    EXPECT_EQ(VM_BreakpointCount(), 4);
}

TEST_F(VMBreakpointTest, TheSamePositionTwiceKeepsTheFirstCondition)
{
    const uint8_t first[4] = {1, 2, 3, 4}, second[8] = {};
    EXPECT_TRUE(VM_AddBreakpoint(buffer, 8, 4, first));
    // The second call reports success although it changes nothing, so true means that a breakpoint
    // is there, not that this condition was taken.
    EXPECT_TRUE(VM_AddBreakpoint(buffer, 8, 8, second));
    EXPECT_EQ(VM_BreakpointCount(), 1);
    const VMBreakpoint* entry = VM_FindBreakpoint(buffer, 8);
    ASSERT_NE(entry, nullptr);
    // Compares pointers: the entry refers to the caller's bytes and makes no copy, so they must
    // live as long as the breakpoint.
    EXPECT_EQ(entry->condition, first);
    EXPECT_EQ(entry->conditionLength, 4);
    VM_RemoveBreakpoint(buffer, 8);
    EXPECT_EQ(VM_FindBreakpoint(buffer, 8), nullptr);
}

TEST_F(VMBreakpointTest, TheTableHolds255AndDropsThe256th)
{
    // 256 instructions of one word each.
    Code code;
    for (int n = 0; n < 255; ++n) code.W(Op(0xFF, VM_NONE, VM_NONE, 1));  // break words other than -1 and 0 do nothing
    code.W(Op(0x9D));
    VMBuffer* many = code.Buffer();
    for (int32_t n = 0; n < 255; ++n) ASSERT_TRUE(VM_AddBreakpoint(many, n * 4)) << n;
    // Offset 1020 is a proper instruction start, so only the full table can be the reason for the
    // refusal.
    EXPECT_FALSE(VM_AddBreakpoint(many, 255 * 4));
    EXPECT_EQ(VM_BreakpointCount(), 255);
    EXPECT_EQ(VM_FindBreakpoint(many, 255 * 4), nullptr);
    VM_ClearBreakpoints();
    EXPECT_EQ(VM_BreakpointCount(), 0);
    VMBuffer_Free(many);
}

TEST_F(VMBreakpointTest, ArmingWritesTheBreakWordAndDisarmingRestoresCodeAndDecodedForm)
{
    const uint32_t original = WordAt(8);
    // Insns() is indexed by instruction, not by offset. The first three instructions are one word
    // each, so index 2 is the add at offset 8.
    const uint8_t op = VM_Prepare(buffer)->Insns()[2].op;
    ASSERT_TRUE(VM_AddBreakpoint(buffer, 8));
    EXPECT_EQ(WordAt(8), original);  // adding alone touches nothing
    VM_ArmBreakpoints();
    EXPECT_EQ(WordAt(8), VM_BREAK_WORD);
    EXPECT_EQ(VM_Prepare(buffer)->Insns()[2].op, VMOP_BREAKPOINT);
    // If the second call saved the word it finds, that would be the break word itself, and
    // disarming could no longer bring the add back.
    VM_ArmBreakpoints();  // twice keeps the saved word
    VM_DisarmBreakpoints();
    EXPECT_EQ(WordAt(8), original);
    EXPECT_EQ(VM_Prepare(buffer)->Insns()[2].op, op);
    // Removing an armed breakpoint restores its instruction.
    VM_ArmBreakpoints();
    VM_RemoveBreakpoint(buffer, 8);
    EXPECT_EQ(WordAt(8), original);
    EXPECT_EQ(VM_Prepare(buffer)->Insns()[2].op, op);
}

TEST_F(VMBreakpointTest, APassedBreakpointRunsItsInstructionOnceAndIsArmedAgain)
{
    ASSERT_TRUE(VM_AddBreakpoint(buffer, 8));
    VM_ArmBreakpoints();
    RValue r = Run();
    EXPECT_EQ(r.val, 3.0);  // every add ran exactly once
    // One stop for each pass of the loop. Running the add again after a stop, or skipping it,
    // would give a different sum above.
    ASSERT_EQ(g_stops.size(), 3u);
    for (const Stop& stop : g_stops) {
        EXPECT_EQ(stop.code, buffer);
        EXPECT_EQ(stop.pc, 8);
        EXPECT_NE(stop.word, VM_BREAK_WORD);  // held with the code restored
    }
    EXPECT_EQ(WordAt(8), VM_BREAK_WORD);
    EXPECT_TRUE(VM_BreakpointsArmed());
    // A breakpoint on the last instruction is armed again after the run ends.
    g_stops.clear();
    // Added without another VM_ArmBreakpoints call: as the table is already armed, the new entry
    // takes effect in the next run. The four stops are three at the add and one at the ret.
    ASSERT_TRUE(VM_AddBreakpoint(buffer, 32));
    r = Run();
    EXPECT_EQ(r.val, 3.0);
    EXPECT_EQ(g_stops.size(), 4u);
    EXPECT_EQ(WordAt(32), VM_BREAK_WORD);
}

TEST_F(VMBreakpointTest, AConditionStopsAbove0Point5OrOnAnError)
{
    const uint8_t condition[4] = {};
    struct Case {
        double value;
        bool error;
        size_t stops;
    };
    // The limit itself does not stop, anything above it stops on each of the three passes, and an
    // error stops even though the value is 0.
    const Case cases[] = {
        {0.5, false, 0},
        {0.51, false, 3},
        {0.0, true, 3},
    };
    for (const Case& c : cases) {
        g_condition_value = c.value;
        g_condition_error = c.error;
        g_stops.clear();
        VM_ClearBreakpoints();
        ASSERT_TRUE(VM_AddBreakpoint(buffer, 8, 4, condition));
        VM_ArmBreakpoints();
        RValue r = Run();
        EXPECT_EQ(r.val, 3.0) << c.value;
        EXPECT_EQ(g_stops.size(), c.stops) << c.value << " error " << c.error;
        // Holds for the case without stops too: a breakpoint whose condition fails is still put
        // back after its instruction has run.
        EXPECT_EQ(WordAt(8), VM_BREAK_WORD);
    }
}

TEST_F(VMBreakpointTest, WithoutADebuggerTheBreakpointDoesNotHold)
{
    // Only `connected` is replaced, so Hold is still installed and would record a stop if one were
    // made.
    VMBreakHooks hooks = VM_BreakHooks();
    hooks.connected = [] { return false; };
    VM_SetBreakHooks(hooks);
    ASSERT_TRUE(VM_AddBreakpoint(buffer, 8));
    VM_ArmBreakpoints();
    EXPECT_EQ(Run().val, 3.0);
    EXPECT_TRUE(g_stops.empty());
}

TEST_F(VMBreakpointTest, AFreedBufferLeavesTheTable)
{
    VMBuffer* other = CountingLoop().Buffer();
    ASSERT_TRUE(VM_AddBreakpoint(other, 8));
    VM_ArmBreakpoints();
    // Freed while its breakpoint is armed. The entry has to go with the buffer, or the disarming
    // below would write the saved word into freed memory.
    VMBuffer_Free(other);
    EXPECT_EQ(VM_BreakpointCount(), 0);
    VM_DisarmBreakpoints();
}

TEST_F(VMBreakpointTest, ABudgetEndsALoopingRunAndLeavesOrdinaryRunsAlone)
{
    // b to itself: loops for ever.
    VMBuffer* forever = Code().Branch(0xB6, 0).W(Op(0x9D)).Buffer();
    Error_State().watchEvaluating = true;
    VM_SetInstructionBudget(1000);
    RValue r = RValue_MakeUndefined();
    VM_ExecBuffer(forever, "forever", nullptr, nullptr, &r);
    EXPECT_TRUE(VM_BudgetPassed());
    EXPECT_TRUE(Error_State().watchFailed);
    // Within its budget a run ends normally.
    Error_State().watchFailed = false;
    // The budget is set anew for the second run, which needs only 20 instructions: the first
    // pushi, three passes of six, and the ret.
    VM_SetInstructionBudget(1000);
    EXPECT_EQ(Run().val, 3.0);
    EXPECT_FALSE(VM_BudgetPassed());
    EXPECT_FALSE(Error_State().watchFailed);
    // The error state and the budget are shared by all runs, so both are put back for the tests
    // that follow.
    Error_State().watchEvaluating = false;
    VM_SetInstructionBudget(0);
    VMBuffer_Free(forever);
}

TEST_F(VMBreakpointTest, PushOfTheWatchNameListPushesItsText)
{
    const char* names[] = {"first", "second"};
    VM_SetWatchNames(names, 2);
    // push.7 1; ret.s
    RValue r = vmtest::RunCode(Code().W(Op(0xC0, VM_WATCH_STRING)).W(1).Ret(VM_STRING));
    ASSERT_EQ(r.Kind(), VALUE_STRING);
    EXPECT_STREQ(RValue_GetStringText(&r), "second");
    RValue_Free(&r);
    // `names` is a local array, so the list is withdrawn before the array goes out of scope.
    VM_SetWatchNames(nullptr, 0);
}

TEST_F(VMBreakpointTest, AStepStopsAtTheFirstInstructionItsModeAllows)
{
    // Three lines of "a\nb\nc\n": offsets 0 and 4 on line 1, 8 and 12 on
    // line 2, 16 and 20 on line 3.
    static const char source[] = "a\nb\nc\n";
    Code code;
    code.PushI(1).W(Op(0x1E, VM_INT32)).PushI(2).W(Op(0x1E, VM_INT32)).PushI(3).Ret(VM_INT32);
    const uint32_t lines[] = {0, 0, 8, 2, 16, 4};
    CCode entry(-1, 0);
    entry.code = code.Buffer();
    entry.lineTable = VMBuffer_Create(reinterpret_cast<const uint8_t*>(lines), sizeof lines, true);
    entry.sourceText = source;
    entry.name = "stepped";
    struct Case {
        int32_t mode, line;
        bool sameCode;
        int32_t depth;
        int32_t stopAt;  // -1: no stop
    };
    const Case cases[] = {
        {0, 1, true, 1, 8},    // into: the next line
        {0, -1, false, 0, 0},  // into from outside any code: the first instruction
        {1, 1, true, 1, 8},    // over at the same depth
        {1, 1, true, 0, -1},   // over from a deeper call: not before the caller
        {2, 1, true, 1, -1},   // out: not in the same code
        {2, 1, false, 1, 0},   // out, back in other code
    };
    for (const Case& c : cases) {
        g_stops.clear();
        VMStepState step;
        step.mode = c.mode;
        step.line = c.line;
        // Code is told apart by its source text, so "the same code" is the very pointer that the
        // entry carries in sourceText.
        step.code = c.sameCode ? source : nullptr;
        step.depth = c.depth;
        VM_SetStep(step);
        RValue r = RValue_MakeUndefined();
        VM_ExecCode(&entry, nullptr, nullptr, &r);
        EXPECT_EQ(r.val, 3.0);
        if (c.stopAt < 0) {
            EXPECT_TRUE(g_stops.empty()) << c.mode << " " << c.depth;
            // A step that found no place to stop stays pending, while one that stopped is cleared
            // to mode -1. That is why each case sets its step anew and the last one is reset after
            // the loop.
            EXPECT_EQ(VM_Step().mode, c.mode);
        } else {
            ASSERT_EQ(g_stops.size(), 1u) << c.mode << " " << c.depth;
            EXPECT_EQ(g_stops[0].pc, c.stopAt);
            EXPECT_EQ(VM_Step().mode, -1);
        }
    }
    VM_SetStep(VMStepState{});
    // A break request stops at the next instruction.
    g_stops.clear();
    VMStepState request;
    request.breakRequest = true;
    VM_SetStep(request);
    RValue r = RValue_MakeUndefined();
    VM_ExecCode(&entry, nullptr, nullptr, &r);
    ASSERT_EQ(g_stops.size(), 1u);
    EXPECT_EQ(g_stops[0].pc, 0);
    EXPECT_FALSE(VM_Step().breakRequest);
}

TEST_F(VMBreakpointTest, APollFromLongRunningCodeCanStopIt)
{
    // i = 0; do i += 1 while i < 5000: the poll comes at the 4096th branch.
    Code code;
    code.PushI(0);
    // Each of the 5000 passes takes one branch, which is past 4096 but short of 8192, so exactly
    // one poll is expected.
    code.PushI(1).Binary(OP_ADD, VM_INT32, VM_INT32).W(Op(0x86, VM_INT32)).PushInt(5000);
    code.Set(VM_CMP_LT, VM_INT32, VM_INT32).Branch(0xB7, -6).Ret(VM_INT32);
    // Static so that the lambda can count without a capture, and set to 0 separately because a
    // repeated run of the test would find the old count.
    static int polls = 0;
    polls = 0;
    VMBreakHooks hooks = VM_BreakHooks();
    hooks.poll = [] {
        ++polls;
        // The poll does not stop the run itself. It leaves a break request, which the run honours
        // at the next instruction and then clears.
        VMStepState step;
        step.breakRequest = true;
        VM_SetStep(step);
    };
    VM_SetBreakHooks(hooks);
    EXPECT_EQ(vmtest::RunCode(code).val, 5000.0);
    EXPECT_EQ(polls, 1);
    ASSERT_EQ(g_stops.size(), 1u);
    EXPECT_EQ(g_stops[0].pc, 4);  // the branch's target
    EXPECT_FALSE(VM_Step().breakRequest);
}

}  // namespace
