// Whole runs of the interpreter: returns, the variable pushes, branches and
// the message pump, the index check, the stack pool, the checks of Prepare
// and the overflow guard.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "core/errors/error.h"
#include "core/system/console.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"
#include "script/vm/vm_program.h"
#include "variables_test_support.h"
#include "vm_test_support.h"

namespace {

using error_sink::ExpectFatal;

using vmtest::Code;
using vmtest::Errors;
using vmtest::Op;
using vmtest::RunCode;

// A script object with a few slots.
struct Slots final : CInstanceBase {
    // Tests reach slot n through the id 100000 + n in the byte code. The interpreter hands GetSlot
    // the plain n, so 100001 reads slots[1].
    RValue slots[4];
    Slots()
    {
        // The slots must hold a defined kind before use, since the unset tests look at slots that
        // were not assigned and the destructor frees all four.
        for (RValue& v : slots) v.v64 = 0, v.flags = 0, v.kind = VALUE_UNSET;
    }
    ~Slots() override
    {
        // Drops the reference a slot may still hold, such as the string that a test puts into a
        // local.
        for (RValue& v : slots) RValue_Free(&v);
    }
    RValue* GetSlot(int32_t id) override { return id >= 0 && id < 4 ? &slots[id] : nullptr; }
    int32_t SlotCount() const override { return 4; }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};

// Base of the interpreter tests. Built-ins registered by one test are gone before the next, so the
// first one that a test registers has index 0 again.
struct VMRunTest : ::testing::Test {
    void SetUp() override { vmtest::Start(); }
    void TearDown() override
    {
        // Tests register Slots objects that live on their own stack and are already destroyed
        // here, so the global object pointer is cleared before the interpreter is stopped.
        Variable_BuiltIn_Free();
        Variable_SetGlobalObject(nullptr);
        vmtest::Stop();
    }
};

// Each case pushes one value and returns it with the type in its ret. The numeric types all come
// back as VALUE_REAL, so 1 << 40 pushed as an int64 is read as 1099511627776.0. Only a bool keeps
// a kind of its own, and a ret of VM_NONE gives undefined.
TEST_F(VMRunTest, EachReturnTypeReachesTheResultWithItsKind)
{
    // The push takes its float operand as a raw 32-bit word, so the bits are copied out with
    // memcpy rather than converted to an integer, which would turn 0.5 into 0.
    const float f = 0.5f;
    uint32_t fbits;
    std::memcpy(&fbits, &f, 4);
    struct Ret {
        Code code;
        uint32_t kind;
        double value;
    };
    const Ret cases[] = {
        {Code().PushD(2.5).Ret(VM_DOUBLE), VALUE_REAL, 2.5},
        {Code().W(Op(0xC0, VM_FLOAT)).W(fbits).Ret(VM_FLOAT), VALUE_REAL, 0.5},
        {Code().PushInt(-7).Ret(VM_INT32), VALUE_REAL, -7},
        {Code().PushL(int64_t(1) << 40).Ret(VM_INT64), VALUE_REAL, 1099511627776.0},
        {Code().PushBool(1).Ret(VM_BOOL), VALUE_BOOL, 1},
        {Code().PushInt(9).Conv(VM_INT32, VM_VARIABLE).Ret(VM_VARIABLE), VALUE_REAL, 9},
        {Code().Ret(VM_NONE), VALUE_UNDEFINED, 0},
        {Code().PushI(-1).Ret(VM_INT32), VALUE_REAL, -1},  // push.i 0xFFFF is -1
    };
    for (const Ret& c : cases) {
        RValue r = RunCode(c.code);
        EXPECT_EQ(r.kind, c.kind) << (&c - cases);
        // An undefined result carries no number to compare.
        if (c.kind != VALUE_UNDEFINED) {
            EXPECT_EQ(r.val, c.value) << (&c - cases);
        }
    }
    // Without a ret the result stays as it was; exit ends the run at once.
    VMBuffer* buffer = Code().PushInt(1).W(Op(0x9E, VM_INT32)).W(Op(0x9D, VM_INT32)).PushD(1).Ret(VM_DOUBLE).Buffer();
    // The code after the exit would return 1, so a result that is still 42 shows both that the
    // exit stopped the run and that it wrote no result.
    RValue result = RValue_MakeReal(42);
    VM_ExecBuffer(buffer, "exit", nullptr, nullptr, &result);
    EXPECT_EQ(result.val, 42.0);
    VMBuffer_Free(buffer);
    EXPECT_TRUE(Errors().empty());
}

// Covers the pushes 0xC1 (local), 0xC2 (global) and 0xC3 (built-in). The first two take an id from
// 100000 up, the last takes the index in the registry. An unset slot is reported while the code
// runs, but a built-in index out of range is already refused when the code is prepared.
TEST_F(VMRunTest, VariablePushesCopyTheirSlotsOrReport)
{
    Slots locals, globals;
    RValue_CreateString(&locals.slots[1], "loc");
    globals.slots[2] = RValue_MakeReal(6);
    Variable_SetGlobalObject(&globals);

    VMBuffer* buffer = Code().W(Op(0xC1, VM_VARIABLE)).W(100001).Ret(VM_VARIABLE).Buffer();
    RValue r = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "push_local", nullptr, nullptr, &r, &locals);
    EXPECT_STREQ(RValue_GetStringText(&r), "loc");
    // One reference belongs to the slot and one to the result. A third would mean that the
    // interpreter left its stack copy unreleased, and a count of 1 that the result shares the
    // string without owning it.
    EXPECT_EQ(locals.slots[1].pString->refCount, 2);
    RValue_Free(&r);
    VMBuffer_Free(buffer);

    r = RunCode(Code().W(Op(0xC2, VM_VARIABLE)).W(100002).Ret(VM_VARIABLE));
    EXPECT_EQ(r.val, 6.0);
    EXPECT_TRUE(Errors().empty());

    // Unset slots, and an index past the registry (refused before it runs).
    ExpectFatal unset("not set before reading it.", 2),  // the local and the global
        refused("Invalid byte code in test_code at offset 0: push.b names built-in variable 1, which does not exist");
    // The name given to RunCode is passed to Variable_GetName below, because the expected messages
    // depend on it.
    RunCode(Code().W(Op(0xC1, VM_VARIABLE)).W(100003).Ret(VM_VARIABLE), "unset_local");
    RunCode(Code().W(Op(0xC2, VM_VARIABLE)).W(100003).Ret(VM_VARIABLE), "unset_global");
    // This is the only built-in registered, so index 0 exists and index 1 is the first one past
    // the registry.
    Variable_RegisterBuiltin("probe", [](CInstance*, int32_t, RValue* out) { *out = RValue_MakeReal(3); return true; },
                             nullptr);
    r = RunCode(Code().W(Op(0xC3, VM_VARIABLE)).W(0).Ret(VM_VARIABLE));
    EXPECT_EQ(r.val, 3.0);
    RunCode(Code().W(Op(0xC3, VM_VARIABLE)).W(1).Ret(VM_VARIABLE));
    // An ASSERT, since the lines below index the first three errors and would read past the end of
    // a shorter list.
    ASSERT_EQ(Errors().size(), 3u);
    // The expected texts are built with Variable_GetName, using scope -7 for the local and -5 for
    // the global, so the test does not fix how a variable's name is spelled.
    char local[256], global[256];
    std::snprintf(local, sizeof local, "local variable %s(%d, %d) not set before reading it.",
                  Variable_GetName("unset_local", -7, 100003), 100003, INT32_MIN);
    std::snprintf(global, sizeof global, "global variable name '%s' index (%d) not set before reading it.",
                  Variable_GetName("unset_global", -5, 100003), 100003);
    EXPECT_EQ(Errors()[0], local);
    EXPECT_EQ(Errors()[1], global);
    EXPECT_EQ(Errors()[2], "Invalid byte code in test_code at offset 0: push.b names built-in variable 1, which does not exist");
}

// A reference of the open scope (-6) to a variable id is self's, unless the
// global flag of that id says it is a global (a restored saved game sets
// one): then the store and the read go to the global slot.
TEST_F(VMRunTest, TheOpenScopeIsGlobalWhereTheGlobalFlagSaysSo)
{
    constexpr uint32_t kPlain = 0xA0000000u;  // scope in the word, no index
    struct Case {
        const char* what;
        int32_t flagged;  // the global whose saved flag is 1, -1 for none
        int32_t slot;     // the slot written and read through scope -6
        bool global;      // where the value lands
    };
    const Case cases[] = {
        {"no saved game", -1, 1, false},
        {"the flag of that slot", 1, 1, true},
        {"the flag of another slot", 2, 1, false},
    };
    // Every case builds fresh objects and flags, so a flag loaded for one case cannot decide where
    // the next one stores.
    for (const Case& c : cases) {
        Slots self, globals;
        Variable_SetGlobalObject(&globals);
        Variable_InitGlobalFlags();
        if (c.flagged >= 0) {
            // The flags are set by loading a hand-made save: the number of globals, one value for
            // each, then the number of flags and the flags themselves. For the second case the
            // flags read 0, 1, 0, 0.
            MemoryBuffer saved;
            saved.WriteInt32(Variable_GlobalCount());
            for (int32_t n = 0; n < Variable_GlobalCount(); ++n) {
                RValue unset = RValue_MakeUndefined();
                RValue_WriteToBuffer(&unset, &saved);
            }
            saved.WriteInt32(4);
            for (int32_t n = 0; n < 4; ++n) saved.WriteInt32(n == c.flagged ? 1 : 0);
            // Writing left the position at the end, and the load reads from the current position.
            saved.position = 0;
            ASSERT_TRUE(Variable_LoadGlobals(&saved)) << c.what;
        }
        // For slot 1 this is 0xA0000000 | 100001 = 0xA00186A1. The scope is not in this word but
        // in the low 16 bits of the instruction, where -6 is 0xFFFA.
        const uint32_t ref = kPlain | uint32_t(100000 + c.slot);
        // Stores 7 and reads it back through the same reference. The store and the read must
        // choose the same object, or the read would not return 7.
        VMBuffer* buffer = Code()
                               .PushD(7)
                               .Conv(VM_DOUBLE, VM_VARIABLE)
                               .W(Op(0x45, VM_VARIABLE, VM_VARIABLE, uint16_t(-6)))
                               .W(ref)
                               .W(Op(0xC0, VM_VARIABLE, 0, uint16_t(-6)))
                               .W(ref)
                               .Ret(VM_VARIABLE)
                               .Buffer();
        RValue r = RValue_MakeUndefined();
        CInstance* instance = Object_AsInstance(&self);
        VM_ExecBuffer(buffer, "open_scope", instance, instance, &r);
        VMBuffer_Free(buffer);
        EXPECT_EQ(r.val, 7.0) << c.what << ": read back where it was stored";
        // These two checks are opposites: the value must land in exactly one of the objects, and
        // the other one's slot must stay unset.
        EXPECT_EQ(globals.slots[c.slot].Kind(), c.global ? VALUE_REAL : VALUE_UNSET) << c.what;
        EXPECT_EQ(self.slots[c.slot].Kind(), c.global ? VALUE_UNSET : VALUE_REAL) << c.what;
        EXPECT_TRUE(Errors().empty()) << c.what << ": " << (Errors().empty() ? "" : Errors()[0]);
        // The global object is a local of this loop body, so the pointer to it must be dropped
        // before the body ends.
        Variable_SetGlobalObject(nullptr);
        Variable_FreeGlobalFlags();
    }
}

// At namespace scope so that the hook's lambda can count without a capture.
int g_pumps = 0;

TEST_F(VMRunTest, BranchesPumpMessagesEvery4096)
{
    VMHooks hooks;
    hooks.pumpMessages = [] { ++g_pumps; };
    VM_SetHooks(hooks);
    g_pumps = 0;
    // i = 0; do i += 1 while i < 4096: 4096 bt, the last not taken.
    Code code;
    code.PushI(0);
    // The push of 1 is word 1 and the bt is word 7, so its offset of -6 leads back to that push.
    // The dup keeps i on the stack under the comparison, which consumes its copy, and the ret
    // finds 4096 there.
    code.PushI(1).Binary(OP_ADD, VM_INT32, VM_INT32).W(Op(0x86, VM_INT32)).PushInt(4096);
    code.Set(VM_CMP_LT, VM_INT32, VM_INT32).Branch(0xB7, -6).Ret(VM_INT32);
    RValue r = RunCode(code);
    EXPECT_EQ(r.val, 4096.0);
    // The bt that is not taken counts too: 4095 jumps back and one fall through make 4096, just
    // enough for a single pump.
    EXPECT_EQ(VM_BranchCount(), 4096u);
    EXPECT_EQ(g_pumps, 1);
    // bf jumps on zero, b always.
    r = RunCode(Code().PushInt(0).Branch(0xB8, 5).PushD(1).Ret(VM_DOUBLE).Branch(0xB6, 2).Ret(VM_DOUBLE).PushD(7).Ret(VM_DOUBLE));
    // The bf is word 2 and goes 5 words on, to the b at word 7, which goes 2 words on to the push
    // of 7 at word 9. If the bf fell through, the result would be 1.
    EXPECT_EQ(r.val, 7.0);
}

// The word 0xFF0FFFFF checks the int32 on top of the stack and leaves it there, so the ret after
// it hands the index back when it passes. Both ends of the range are tried from each side: 0 and
// 31999 pass, -1 and 32000 do not.
TEST_F(VMRunTest, ArrayIndexCheckPassesBelow32000)
{
    struct Index {
        int32_t index;
        const char* error;
    };
    const Index cases[] = {{31999, nullptr}, {0, nullptr}, {32000, "Array index must be < 32000"},
                           {-1, "Array index must be positive"}};
    for (const Index& c : cases) {
        Errors().clear();
        // Only the failing cases expect a fatal error, so the expectation is made on demand and
        // ends with the iteration.
        std::optional<ExpectFatal> expect;
        if (c.error != nullptr) expect.emplace(c.error);
        RValue r = RunCode(Code().PushInt(c.index).W(0xFF0FFFFF).Ret(VM_INT32));
        if (c.error == nullptr) {
            EXPECT_TRUE(Errors().empty()) << c.index;
            EXPECT_EQ(r.val, double(c.index));
        } else {
            ASSERT_EQ(Errors().size(), 1u);
            EXPECT_EQ(Errors()[0], c.error);
            EXPECT_EQ(r.kind, uint32_t(VALUE_UNDEFINED));  // the run ended at the error
        }
    }
}

struct PoolSeen {
    int pages, free, used, size;
};
PoolSeen g_seen;

// A built-in's getter runs in the middle of a run, which is the only time the run's own block and
// frame can be seen. It copies the counters to g_seen for the test to check afterwards.
bool SeePool(CInstance*, int32_t, RValue* out)
{
    g_seen = {VM_StackPoolPages(), VM_StackPool().freeCount, VM_StackPool().used, VM_CurrentFrame()->stack.size};
    *out = RValue_MakeReal(0);
    return true;
}

TEST_F(VMRunTest, RunsTakeStackBlocksFromThePool)
{
    Variable_RegisterBuiltin("pool", SeePool, nullptr);
    // The popz drops the pushed value, so the code ends with an empty stack and no result.
    RunCode(Code().W(Op(0xC3, VM_VARIABLE)).W(0).W(Op(0x9E, VM_VARIABLE)));
    EXPECT_EQ(g_seen.pages, 1);
    EXPECT_EQ(g_seen.free, 30);
    EXPECT_EQ(g_seen.used, 1);
    EXPECT_EQ(g_seen.size, 32768);
    // With the run over its block is back, and all 31 blocks of the page are free again.
    EXPECT_EQ(VM_StackPool().used, 0);
    EXPECT_EQ(VM_StackPool().freeCount, 31);
    // Code deeper than a block grows it by one step; the pool block goes back.
    Code deep;
    deep.W(Op(0xC3, VM_VARIABLE)).W(0);
    // A dup with the field n copies the top n + 1 values. Starting from one value, the fields 0,
    // 1, 3 up to 127 double the count eight times to 256, and the seven dups below add 256 each:
    // 256 + 7 * 256 = 2048.
    for (uint32_t items = 1; items < 256; items *= 2) deep.W(Op(0x86, VM_VARIABLE, 0, items - 1));
    for (int i = 0; i < 7; ++i) deep.W(Op(0x86, VM_VARIABLE, 0, 255));  // 2048 values: 32 KiB
    RunCode(deep.W(Op(0x9D)));
    // The getter is the first instruction, before any dup, yet it already sees 32768 + 16384
    // bytes. The stack is therefore sized before the code runs, not when the dups need the room.
    EXPECT_EQ(g_seen.size, 49152);
    EXPECT_EQ(g_seen.free, 31);
    EXPECT_EQ(g_seen.used, 0);
    EXPECT_EQ(VM_StackPool().freeCount, 31);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMRunTest, PrepareDecodesOperandsBranchesAndCalls)
{
    VMBuffer* empty = Code().Buffer();
    // Code without words still prepares to a valid program holding just the VMOP_END, which count
    // leaves out.
    const VMProgram* program = VM_Prepare(empty);
    EXPECT_TRUE(program->valid);
    EXPECT_EQ(program->count, 0);
    EXPECT_EQ(program->Insns()[0].op, VMOP_END);
    EXPECT_EQ(program->Offsets()[0], 0);
    RValue r = RValue_MakeReal(5);
    VM_ExecBuffer(empty, "empty", nullptr, nullptr, &r);
    EXPECT_EQ(r.val, 5.0);
    VMBuffer_Free(empty);

    VMBuffer* wide = Code().PushL(1).W(Op(0x9D)).Buffer();
    program = VM_Prepare(wide);
    ASSERT_TRUE(program->valid);
    // Offsets maps each code word to its instruction. The push of an int64 takes words 0 to 2, the
    // exit is word 3, and the entry past the last word maps to the end instruction.
    const int32_t offsets[] = {0, 0, 0, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(program->Offsets()[i], offsets[i]) << i;
    VMBuffer_Free(wide);

    // The field 0x7FFFFF is one word back.
    VMBuffer* back = Code().Branch(0xB6, 2).W(Op(0x9D)).W(0xB67FFFFF).Buffer();
    program = VM_Prepare(back);
    ASSERT_TRUE(program->valid);
    // A jump's target is in bytes from the jump: the instruction it lands on.
    const auto landing = [&](int32_t i) { return i + program->Insns()[i].target / int32_t(sizeof(VMInsn)); };
    // Every instruction here is one word long, so the jump field and the instruction distance
    // agree: 0 jumps ahead to 2, and 2 jumps back to the exit at 1.
    EXPECT_EQ(landing(2), 1);
    EXPECT_EQ(landing(0), 2);
    VMBuffer_Free(back);

    // The id picks the form of the call: built-in below 100000, script from there to 499998, and
    // the general form from 499999 on. The checks sit on both sides of each border.
    EXPECT_EQ(VM_CallForm(99999), VMOP_CALL_BUILTIN);
    EXPECT_EQ(VM_CallForm(100000), VMOP_CALL_SCRIPT);
    EXPECT_EQ(VM_CallForm(499998), VMOP_CALL_SCRIPT);
    EXPECT_EQ(VM_CallForm(499999), VMOP_CALL);
    EXPECT_EQ(VM_CallForm(500000), VMOP_CALL);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMRunTest, MalformedCodeIsRefusedNamingEntryAndOffset)
{
    struct Bad {
        Code code;
        int32_t offset;
    };
    // Offsets are in bytes. PushD takes three words, so what follows it is at 12. In the case with
    // differing depths the paths meet at 12, but the push at 8 is named, as it falls into that
    // place with one value more than the branch brings.
    const Bad cases[] = {
        {Code().PushD(1).Branch(0xB6, -2), 12},                            // into an operand
        {Code().PushI(1).Branch(0xB6, 5), 4},                              // past the end
        {Code().Binary(OP_ADD, VM_INT32, VM_INT32), 0},                    // underflow
        {Code().PushI(1).Branch(0xB7, 2).PushI(2).W(Op(0x9D)), 8},        // depths differ where paths meet
        {Code().PushD(1).PushBool(1).Binary(OP_AND, VM_DOUBLE, VM_BOOL), 20},  // a pair without a result slot
        {Code().PushD(1).PushD(2).W(Op(OP_ADD, 0, 0, 0x100)), 24},           // object-runtime add
        {Code().W(Op(0x45, VM_VARIABLE, VM_DELETE)).W(0xA0000000u | 100000), 0},  // delete (object runtime)
        {Code().PushD(1).W(Op(0x99, VM_VARIABLE)), 12},                      // call of a function value
        {Code().W(Op(0xC0, VM_DOUBLE)).W(0), 0},                            // operand past the end
        {Code().PushD(1).PushD(1).Set(9, VM_DOUBLE, VM_DOUBLE), 24},        // object-runtime comparison
    };
    for (const Bad& c : cases) {
        Errors().clear();
        ExpectFatal expect("Invalid byte code in bad_entry at offset " + std::to_string(c.offset) + ": ");
        VMBuffer* buffer = c.code.Buffer();
        RValue r = RValue_MakeReal(1);
        VM_ExecBuffer(buffer, "bad_entry", nullptr, nullptr, &r);
        // Preparing the refused buffer again yields the same invalid program without a second
        // report, so the error count below is still 1.
        const VMProgram* program = VM_Prepare(buffer);
        EXPECT_FALSE(program->valid) << (&c - cases);
        EXPECT_EQ(program->badOffset, c.offset) << (&c - cases) << " " << program->error;
        ASSERT_EQ(Errors().size(), 1u) << (&c - cases);
        const std::string prefix = "Invalid byte code in bad_entry at offset " + std::to_string(c.offset) + ": ";
        EXPECT_EQ(Errors()[0].rfind(prefix, 0), 0u) << Errors()[0];
        EXPECT_EQ(r.val, 1.0);  // never ran
        VMBuffer_Free(buffer);
    }
}

// Passing means only that Prepare returns. Whether a random program is valid is left open, and the
// fixed seed makes a failing run repeatable.
TEST_F(VMRunTest, RandomWordsNeverCrashPrepare)
{
    std::mt19937 random(1234);
    const uint32_t tops[] = {0xC0, 0x84, 0x86, 0x07, 0x0C, 0x0D, 0x08, 0x14, 0x15, 0xB6, 0xB7, 0x9C, 0x9E, 0xFF};
    for (int run = 0; run < 4000; ++run) {
        std::vector<uint32_t> words(random() % 24);
        for (uint32_t& w : words) {
            w = random();
            // Purely random words would mostly stop at the first unknown opcode. Half of them get
            // a top byte from the list, and a third get a short branch field from -8 to 7 as
            // 23-bit two's complement, so that more paths of the decoder are reached.
            if (random() % 2) w = (tops[random() % 14] << 24) | (w & 0x00FFFFFF);
            if (random() % 3 == 0) w = (w & 0xFF800000) | ((random() % 16 - 8) & 0x7FFFFF);
        }
        VMBuffer* buffer =
            VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
        const VMProgram* program = VM_Prepare(buffer);
        // An instruction takes at least one word, so there can be no more instructions than words.
        EXPECT_LE(program->count, int32_t(words.size()));
        VMBuffer_Free(buffer);
    }
}

CInstanceBase* g_no_locals = nullptr;
VMBuffer* g_recursive = nullptr;

// The code in g_recursive begins by reading this built-in, so each read starts another run of the
// same code before the current one gets to its ret. The nesting ends only when the overflow guard
// reports it.
bool ReEnter(CInstance*, int32_t, RValue* out)
{
    VM_ExecBuffer(g_recursive, "recursive_probe", nullptr, nullptr, out, g_no_locals);
    return true;
}

TEST_F(VMRunTest, CodeReEnteredWithoutEndReportsStackOverflow)
{
    // The block runs in a child process, so the removed sink, the headless setting and the
    // registration do not reach the other tests. Without a sink the error ends the process, which
    // is what the exit status checks.
    EXPECT_EXIT(
        {
            Error_SetSink(nullptr);
            Console_Settings().headless = true;
            Variable_RegisterBuiltin("again", ReEnter, nullptr);
            g_recursive = Code().W(Op(0xC3, VM_VARIABLE)).W(0).Ret(VM_VARIABLE).Buffer();
            RValue r = RValue_MakeUndefined();
            VM_ExecBuffer(g_recursive, "recursive_probe", nullptr, nullptr, &r);
        },
        ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "Stack overflow detected - recursive_probe");
}

}  // namespace

namespace {

TEST_F(VMRunTest, ErrorsEndAWatchEvaluationOrTheProcess)
{
    // While a watch expression is evaluated the error ends the evaluation only.
    Error_SetSink(nullptr);
    // Set by hand in place of a real watch. It must be cleared again before the second half, or
    // the same error would not end the process there.
    Error_State().watchEvaluating = true;
    // A String variable plus an int32 is an execution error.
    Code code;
    code.W(Op(0xC0, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE).PushInt(1);
    code.Binary(OP_ADD, VM_VARIABLE, VM_INT32).Conv(VM_VARIABLE, VM_DOUBLE).Ret(VM_DOUBLE);
    RValue r = RValue_MakeReal(9);
    VMBuffer* buffer = code.Buffer();
    VM_ExecBuffer(buffer, "watch", nullptr, nullptr, &r);
    EXPECT_TRUE(Error_State().watchFailed);
    EXPECT_TRUE(Error_State().raised);
    // The failed addition ended the run before the ret, so the result keeps the 9 it came in with.
    EXPECT_EQ(r.val, 9.0);
    Error_State().watchEvaluating = false;
    // Otherwise the process ends with the runtime fatal status.
    EXPECT_EXIT(
        {
            Console_Settings().headless = true;
            VM_ExecBuffer(buffer, "fatal", nullptr, nullptr, &r);
        },
        ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "DoAdd :: Execution Error");
    // Only the child process exited, so the buffer still belongs to the test here.
    VMBuffer_Free(buffer);
}

}  // namespace
