// The fast forms of the dispatch loop: every program gives the same result
// and the same error texts under the plain dispatch (fast forms) and under
// the checked one (each instruction's own handler), over locals of every
// kind, comparisons at the epsilon's edge and NaN, self's own and built-in
// variables of every kind and with no self; a breakpoint inside a run of
// instructions a fast form covers still stops there.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/builtins/string_builtins.h"
#include "core/maths/math_epsilon.h"
#include "core/values/rvalue_array.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "script/variables/builtin_variables.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_ops.h"
#include "script/vm/vm_program.h"
#include "vm_test_support.h"

namespace {

using vmtest::Code;
using vmtest::Errors;
using vmtest::kComparedErrors;
using vmtest::FastFormAt;
using vmtest::InsnAt;
using vmtest::Op;

constexpr uint32_t kPush = 0xC0, kPop = 0x45, kBt = 0xB7, kBf = 0xB8;

uint32_t LocalRef(int slot) { return VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | uint32_t(100000 + slot); }
Code& PushLocal(Code& c, int slot) { return c.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-7))).W(LocalRef(slot)); }
Code& PopLocal(Code& c, int slot) { return c.W(Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-7))).W(LocalRef(slot)); }

// What local 0 (and 1) start as: a kind the fast forms inline or one they
// leave to the plain handlers.
enum class Start { Real, Int64, Bool, String, Unset };

Code& Prefix(Code& c, Start start, int slot, double value)
{
    switch (start) {
    case Start::Real: c.PushD(value).Conv(VM_DOUBLE, VM_VARIABLE); break;
    case Start::Int64: c.PushL(int64_t(value)).Conv(VM_INT64, VM_VARIABLE); break;
    case Start::Bool: c.PushBool(value != 0).Conv(VM_BOOL, VM_VARIABLE); break;
    case Start::String: c.W(Op(kPush, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE); break;
    case Start::Unset: return c;
    }
    return PopLocal(c, slot);
}

struct Outcome {
    uint32_t kind = VALUE_UNDEFINED;
    double value = 0;
    std::string text;
    std::vector<std::string> errors;
};

// Runs the code with its own three locals and the arguments, plainly or checked.
Outcome RunOnce(const Code& code, bool checked, int32_t argc = 0, const RValue* args = nullptr)
{
    VMBuffer* buffer = code.Buffer();
    buffer->locals = 3;
    Errors().clear();
    VM_SetStackChecks(checked);
    RValue result = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "fused", nullptr, nullptr, &result, nullptr, argc, args);
    VM_SetStackChecks(false);
    Outcome out;
    out.kind = result.Kind();
    if (out.kind == VALUE_REAL || out.kind == VALUE_BOOL) out.value = result.val;
    if (out.kind == VALUE_INT64) out.value = double(result.v64);
    if (out.kind == VALUE_STRING && result.pString != nullptr) out.text = result.pString->text;
    out.errors = Errors();
    RValue_Free(&result);
    VMBuffer_Free(buffer);
    return out;
}

void ExpectSame(const Code& code, const std::string& what, int32_t argc = 0, const RValue* args = nullptr)
{
    error_sink::AllowFatal compared(kComparedErrors);
    const Outcome fast = RunOnce(code, false, argc, args), plain = RunOnce(code, true, argc, args);
    EXPECT_EQ(fast.kind, plain.kind) << what;
    if (std::isnan(plain.value)) {
        EXPECT_TRUE(std::isnan(fast.value)) << what;
    } else {
        EXPECT_EQ(fast.value, plain.value) << what;
    }
    EXPECT_EQ(fast.text, plain.text) << what;
    EXPECT_EQ(fast.errors, plain.errors) << what;
}

uint8_t LocalConstantForm(uint32_t op) { return op == OP_ADD ? VMOP_LOC_K_ADD : op == OP_SUB ? VMOP_LOC_K_SUB : VMOP_LOC_K_MUL; }

struct VMFuseTest : ::testing::Test {
    void SetUp() override
    {
        vmtest::Start();
        VMHooks hooks = VM_Hooks();
        hooks.dataString = [](uint32_t) -> const char* { return "text"; };
        VM_SetHooks(hooks);
    }
    void TearDown() override
    {
        Math_ResetEpsilon();
        vmtest::Stop();
    }
};

TEST_F(VMFuseTest, ArithmeticFormsGiveWhatTheirInstructionsGiveForEveryKindOfLocal)
{
    const Start starts[] = {Start::Real, Start::Int64, Start::Bool, Start::String, Start::Unset};
    const uint32_t ops[] = {OP_ADD, OP_SUB, OP_MUL};
    for (Start a : starts) {
        for (Start into : {Start::Real, Start::String}) {
            for (uint32_t op : ops) {
                const std::string what = "start " + std::to_string(int(a)) + " into " + std::to_string(int(into)) +
                                         " op " + std::to_string(op);
                // local 1 = local 0 op 2.5, read back (LOC_K_*_POP).
                Code c1;
                Prefix(Prefix(c1, a, 0, 7), into, 1, 3);
                PushLocal(c1, 0).PushD(2.5).Binary(op, VM_VARIABLE, VM_DOUBLE);
                PopLocal(c1, 1);
                PushLocal(c1, 1).Ret(VM_VARIABLE);
                ExpectSame(c1, "local op constant into local, " + what);
                // local 0 op an int32 constant, returned (LOC_K_*).
                Code c2;
                Prefix(c2, a, 0, 7);
                PushLocal(c2, 0).PushInt(-4).Binary(op, VM_VARIABLE, VM_INT32).Ret(VM_VARIABLE);
                ExpectSame(c2, "local op int constant, " + what);
                // (local 0 op local 0) op 3 into local 1 (ARITH_POP, K_*_POP), then op 0.5 (K_*).
                Code c3;
                Prefix(Prefix(c3, a, 0, 7), into, 1, 3);
                PushLocal(c3, 0);
                PushLocal(c3, 0).Binary(op, VM_VARIABLE, VM_VARIABLE);
                PopLocal(c3, 1);
                PushLocal(c3, 1).PushD(3).Binary(op, VM_VARIABLE, VM_DOUBLE);
                PopLocal(c3, 1);
                PushLocal(c3, 1).Conv(VM_VARIABLE, VM_VARIABLE).PushD(0.5).Binary(op, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
                ExpectSame(c3, "variables and constants into a local, " + what);
                // local 0 op local 1, returned (two locals pushed, an operator that returns).
                Code c4;
                Prefix(Prefix(c4, a, 0, 7), into, 1, 3);
                PushLocal(PushLocal(c4, 0), 1).Binary(op, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
                ExpectSame(c4, "two locals returned, " + what);
                // local 0 + (local 1 op 2.5): the second local's own form, not the pair.
                Code c5;
                Prefix(Prefix(c5, a, 0, 7), into, 1, 3);
                PushLocal(PushLocal(c5, 0), 1).PushD(2.5).Binary(op, VM_VARIABLE, VM_DOUBLE);
                c5.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
                ExpectSame(c5, "a local beside a local op constant, " + what);
                if (a == Start::Real && into == Start::Real) {
                    EXPECT_EQ(FastFormAt(c4, 48), VMOP_PUSHV_LOCAL2);
                    EXPECT_EQ(FastFormAt(c4, 64), VMOP_ARITH_RET);
                    EXPECT_EQ(FastFormAt(c5, 48), VMOP_PUSHV_LOCAL);
                    EXPECT_EQ(FastFormAt(c5, 56), LocalConstantForm(op));
                }
            }
        }
    }
}

TEST_F(VMFuseTest, CompareAndBranchFormsDecideAsTheComparisonAtTheEpsilonAndOnNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {5.0, 5.0 + 5e-11, 5.0 - 5e-11, 5.0 + 1e-9, 4.0, 6.0, nan, 3e38, -1e20, 1e12, 1e-38, -1e-38};
    // A NaN epsilon makes every comparison but != false, as NaN values do.
    for (double epsilon : {1e-10, 0.0, -1.0, nan, 1e20, 1e-38}) {
        Math_SetEpsilon(epsilon);
        for (double v : values) {
            for (int kind = VM_CMP_LT; kind <= VM_CMP_GT; ++kind) {
                for (uint32_t branch : {kBt, kBf}) {
                    const std::string what = "value " + std::to_string(v) + " kind " + std::to_string(kind) +
                                             " epsilon " + std::to_string(epsilon) + (branch == kBt ? " bt" : " bf");
                    // local 0 against 5 (LOC_K_CMP_BR): 1 when the branch is taken.
                    Code c1;
                    Prefix(c1, Start::Real, 0, v);
                    PushLocal(c1, 0).PushD(5).Set(uint32_t(kind), VM_VARIABLE, VM_DOUBLE).Branch(branch, 5);
                    c1.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                    ExpectSame(c1, "local against a constant, " + what);
                    // The constant on the left: the same form, less and
                    // greater swapped; an int64 local compared as its double.
                    for (Start start : {Start::Real, Start::Int64}) {
                        if (start == Start::Int64 && !(std::fabs(v) < 1e18)) continue;
                        Code f1;
                        Prefix(f1, start, 0, v);
                        f1.PushD(5);
                        PushLocal(f1, 0).Set(uint32_t(kind), VM_DOUBLE, VM_VARIABLE).Branch(branch, 5);
                        f1.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                        ExpectSame(f1, "constant against a local, " + what + " start " + std::to_string(int(start)));
                        EXPECT_EQ(FastFormAt(f1, 24), VMOP_LOC_K_CMP_BR);
                    }
                    // A variable on top against int32 5 (K_CMP_BR).
                    Code c2;
                    Prefix(c2, Start::Real, 0, v);
                    PushLocal(c2, 0).Conv(VM_VARIABLE, VM_VARIABLE).PushInt(5).Set(uint32_t(kind), VM_VARIABLE, VM_INT32);
                    c2.Branch(branch, 5).PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                    ExpectSame(c2, "variable against an int constant, " + what);
                    // Argument 0 against 5 (ARG_K_CMP_BR).
                    Code c3;
                    c3.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-13))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX);
                    c3.PushD(5).Set(uint32_t(kind), VM_VARIABLE, VM_DOUBLE).Branch(branch, 5);
                    c3.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                    const RValue argument = RValue_MakeReal(v);
                    ExpectSame(c3, "argument against a constant, " + what, 1, &argument);
                    const int arg_form = VMOP_ARG_K_CMP_BR;
                    EXPECT_EQ(FastFormAt(c3, 0), arg_form);
                    // The constant on the left of an argument.
                    Code f3;
                    f3.PushD(5).W(Op(kPush, VM_VARIABLE, 0, uint16_t(-13))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX);
                    f3.Set(uint32_t(kind), VM_DOUBLE, VM_VARIABLE).Branch(branch, 5);
                    f3.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                    ExpectSame(f3, "constant against an argument, " + what, 1, &argument);
                    EXPECT_EQ(FastFormAt(f3, 0), VMOP_ARG_K_CMP_BR);
                    // The argument itself returned where the branch is not
                    // taken: the compare-and-branch covers the return too.
                    Code c4;
                    c4.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-13))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX);
                    c4.PushD(5).Set(uint32_t(kind), VM_VARIABLE, VM_DOUBLE).Branch(branch, 4);
                    c4.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-13))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX).Ret(VM_VARIABLE);
                    c4.PushD(1).Ret(VM_DOUBLE);
                    ExpectSame(c4, "argument against a constant, returned, " + what, 1, &argument);
                    EXPECT_EQ(FastFormAt(c4, 0), arg_form);
                    EXPECT_EQ(InsnAt(c4, 0).span, 6);
                }
            }
        }
    }
    // A string local goes to the comparison's own rules.
    Code c;
    Prefix(c, Start::String, 0, 0);
    PushLocal(c, 0).PushD(5).Set(VM_CMP_NE, VM_VARIABLE, VM_DOUBLE).Branch(kBt, 5);
    c.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
    ExpectSame(c, "string local");
    EXPECT_EQ(RunOnce(c, false).value, 1.0);
    // An argument that is a string, or missing (an error), the same.
    Code a;
    a.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-13))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | 1);
    a.PushD(5).Set(VM_CMP_NE, VM_VARIABLE, VM_DOUBLE).Branch(kBt, 5);
    a.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
    RValue args[2] = {RValue_MakeReal(5), RValue_MakeUndefined()};
    RValue_CreateString(&args[1], "arg");
    ExpectSame(a, "string argument", 2, args);
    EXPECT_EQ(RunOnce(a, false, 2, args).value, 1.0);
    ExpectSame(a, "missing argument", 1, args);
    {
        error_sink::AllowFatal compared(kComparedErrors);
        EXPECT_FALSE(RunOnce(a, false, 1, args).errors.empty());
    }
    EXPECT_EQ(args[1].pString->refCount, 1);
    RValue_Free(&args[1]);
}

TEST_F(VMFuseTest, ArgumentsOfEveryKindAndCountReadAsTheirPlainPush)
{
    const uint32_t push_arg = Op(kPush, VM_VARIABLE, 0, uint16_t(-13));
    const uint32_t ref = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    RValue args[2] = {RValue_MakeReal(4), RValue_MakeUndefined()};
    RValue_CreateString(&args[1], "arg");
    for (int index : {0, 1, 2}) {
        Code code;
        code.W(push_arg).W(ref | uint32_t(index)).Ret(VM_VARIABLE);
        for (bool checked : {false, true}) {
            // Past the count the argument is unset, read as an error.
            std::optional<error_sink::ExpectFatal> unset;
            if (index == 2) unset.emplace("not set before reading it");
            VMBuffer* buffer = code.Buffer();
            Errors().clear();
            VM_SetStackChecks(checked);
            RValue result = RValue_MakeUndefined();
            VM_ExecBuffer(buffer, "args", nullptr, nullptr, &result, nullptr, 2, args);
            VM_SetStackChecks(false);
            if (index == 0) {
                EXPECT_EQ(result.Kind(), VALUE_REAL);
                EXPECT_EQ(result.val, 4.0);
            } else if (index == 1) {
                ASSERT_EQ(result.Kind(), VALUE_STRING);
                EXPECT_STREQ(result.pString->text, "arg");
            } else {
                EXPECT_EQ(Errors().size(), 1u) << checked;
            }
            RValue_Free(&result);
            VMBuffer_Free(buffer);
        }
        EXPECT_EQ(FastFormAt(code, 0), VMOP_ARG_RET);
    }
    // An argument with a constant operator: past the count, a string and a
    // Real alike as the plain instructions.
    for (int index : {0, 1, 2}) {
        for (uint32_t op : {OP_ADD, OP_SUB, OP_MUL}) {
            Code code;
            code.W(push_arg).W(ref | uint32_t(index)).PushD(2.5).Binary(op, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
            ExpectSame(code, "argument " + std::to_string(index) + " op " + std::to_string(op), 2, args);
            EXPECT_EQ(FastFormAt(code, 0), op == OP_ADD ? VMOP_ARG_K_ADD : op == OP_SUB ? VMOP_ARG_K_SUB : VMOP_ARG_K_MUL);
        }
    }
    EXPECT_EQ(RunOnce(Code().W(push_arg).W(ref).PushD(2.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE),
                      false, 2, args).value, 10.0);
    // Two arguments, a constant operator and an operator that returns: either
    // argument missing or not a Real reads as the plain instructions.
    for (int first : {0, 1, 2}) {
        for (int second : {0, 1, 2}) {
            for (uint32_t op : {OP_ADD, OP_SUB, OP_MUL}) {
                Code code;
                code.W(push_arg).W(ref | uint32_t(first)).W(push_arg).W(ref | uint32_t(second));
                code.PushD(2.5).Binary(op, VM_VARIABLE, VM_DOUBLE).Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
                ExpectSame(code, "arguments " + std::to_string(first) + ", " + std::to_string(second) + " op " + std::to_string(op), 2, args);
                EXPECT_EQ(FastFormAt(code, 0), VMOP_ARG_ARG_K_RET);
            }
        }
    }
    EXPECT_EQ(RunOnce(Code().W(push_arg).W(ref).W(push_arg).W(ref).PushD(0.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE)
                          .Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE), false, 2, args).value, 2.0);
    EXPECT_EQ(args[1].pString->refCount, 1);
    RValue_Free(&args[1]);
}

// A constant made a variable (pushed as such in one form) is the Real its
// conversion gives, whatever the constant's own type and value.
TEST_F(VMFuseTest, AConstantMadeAVariableIsTheRealItsConversionGives)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Code code;
        double want;
    };
    Case cases[] = {
        {"double", Code().PushD(2.5).Conv(VM_DOUBLE, VM_VARIABLE), 2.5},
        {"negative zero", Code().PushD(-0.0).Conv(VM_DOUBLE, VM_VARIABLE), -0.0},
        {"NaN", Code().PushD(nan).Conv(VM_DOUBLE, VM_VARIABLE), nan},
        {"largest double", Code().PushD(1.7976931348623157e308).Conv(VM_DOUBLE, VM_VARIABLE), 1.7976931348623157e308},
        {"int32", Code().PushInt(-2147483647 - 1).Conv(VM_INT32, VM_VARIABLE), -2147483648.0},
        {"short int", Code().PushI(-3).Conv(VM_INT32, VM_VARIABLE), -3},
    };
    for (Case& c : cases) {
        // Added to a variable, so the item's kind and value are both read.
        c.code.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        EXPECT_EQ(FastFormAt(c.code, 0), VMOP_K_VAR) << c.what;
        ExpectSame(c.code, c.what);
        const Outcome out = RunOnce(c.code, false);
        EXPECT_EQ(out.kind, VALUE_REAL) << c.what;
        if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(out.value)) << c.what;
        else EXPECT_EQ(out.value, c.want + 1) << c.what;
    }
}

// A self with two variable slots.
struct TwoSlots final : CInstanceBase {
    TwoSlots() { kind = SCRIPT_OBJECT_INSTANCE; }
    RValue slots[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    RValue* GetSlot(int32_t id) override { return id >= 0 && id < 2 ? &slots[id] : nullptr; }
    int32_t SlotCount() const override { return 2; }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};

// A built-in of self that holds one value; setting it fails on a string.
RValue g_builtin = RValue_MakeUndefined();
bool get_builtin(CInstance*, int32_t, RValue* out)
{
    out->CopyFrom(g_builtin);
    return true;
}
bool set_builtin(CInstance*, int32_t, RValue* value)
{
    if (value->Kind() == VALUE_STRING) return false;
    RValue_Free(&g_builtin);
    g_builtin.CopyFrom(*value);
    return true;
}

// A run on a self of two slots (or none), plainly or checked: its outcome,
// each slot's kind and flags after it, and whether a string result is held
// by the result and the cell it came from alone.
struct SelfRun {
    Outcome out;
    std::string kept;
    bool refsRight = true;
};
SelfRun RunOnSelf(const Code& code, bool checked, bool has_self, uint32_t id, bool made_members = false)
{
    TwoSlots self;
    // Members made on their first touch start unset; a write gives them their attributes.
    if (made_members)
        for (RValue& slot : self.slots) slot.kind = VALUE_UNSET;
    VMBuffer* buffer = code.Buffer();
    buffer->locals = 2;
    Errors().clear();
    VM_SetStackChecks(checked);
    RValue result = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "self", has_self ? Object_AsInstance(&self) : nullptr, nullptr, &result);
    VM_SetStackChecks(false);
    // The code's text pushes hold their records: counted without them.
    VMBuffer_Free(buffer);
    SelfRun run;
    Outcome& out = run.out;
    out.kind = result.Kind();
    if (out.kind == VALUE_REAL) out.value = result.val;
    if (out.kind == VALUE_INT64) out.value = double(result.v64);
    if (out.kind == VALUE_STRING) {
        out.text = result.pString->text;
        const RValue& cell = id == 100000 ? self.slots[0] : id == 100001 ? self.slots[1] : g_builtin;
        run.refsRight = result.pString->refCount == (cell.Kind() == VALUE_STRING ? 2 : 1);
    }
    out.errors = Errors();
    for (const RValue& slot : self.slots) run.kept += std::to_string(slot.Kind()) + "/" + std::to_string(slot.flags) + " ";
    RValue_Free(&result);
    for (RValue& slot : self.slots) RValue_Free(&slot);
    RValue_Free(&g_builtin);
    g_builtin = RValue_MakeUndefined();
    return run;
}

void ExpectSameOnSelf(const SelfRun (&runs)[2], const std::string& what)
{
    EXPECT_EQ(runs[0].out.kind, runs[1].out.kind) << what;
    EXPECT_EQ(runs[0].out.value, runs[1].out.value) << what;
    EXPECT_EQ(runs[0].out.text, runs[1].out.text) << what;
    EXPECT_EQ(runs[0].out.errors, runs[1].out.errors) << what;
    EXPECT_EQ(runs[0].kept, runs[1].kept) << what;
}

// push.v and pop.v.v of self's variable `id`.
Code& PushSelf(Code& c, uint32_t id)
{
    return c.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-1))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | id);
}
Code& PopSelf(Code& c, uint32_t id)
{
    return c.W(Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-1))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | id);
}
// self's variable `id` = `start` (through local 0); nothing for Unset.
Code& SetSelf(Code& c, Start start, uint32_t id, double value)
{
    if (start == Start::Unset) return c;
    return PopSelf(PushLocal(Prefix(c, start, 0, value), 0), id);
}
// The built-in of self that holds one value, registered afresh: its id.
int32_t RegisterFuseBuiltin()
{
    Variable_BuiltIn_Init();
    Variable_RegisterBuiltin("fuse_builtin", get_builtin, set_builtin);
    return Variable_FindBuiltin("fuse_builtin");
}

TEST_F(VMFuseTest, SelfVariablesReadAndWriteAsTheirPlainHandlers)
{
    const int32_t builtin = RegisterFuseBuiltin();
    ASSERT_GE(builtin, 0);
    // ids: slot 0, slot 1, slot 5 (past the object's slots), the built-in.
    const uint32_t ids[] = {100000, 100001, 100005, uint32_t(builtin)};
    for (uint32_t id : ids) {
        for (Start held : {Start::Real, Start::String, Start::Int64, Start::Unset}) {
            for (Start put : {Start::Real, Start::String, Start::Int64}) {
                for (bool has_self : {true, false}) {
                    // self.v = (held); self.v = (put); return self.v. The
                    // first two go through local 0.
                    Code code;
                    SetSelf(SetSelf(code, held, id, 2), put, id, 9);
                    PushSelf(code, id).Ret(VM_VARIABLE);
                    const std::string what = "id " + std::to_string(id) + " held " + std::to_string(int(held)) +
                                             " put " + std::to_string(int(put)) + (has_self ? "" : " no self");
                    SelfRun outcomes[2];
                    error_sink::AllowFatal compared(kComparedErrors);
                    for (bool checked : {false, true}) {
                        outcomes[checked] = RunOnSelf(code, checked, has_self, id);
                        EXPECT_TRUE(outcomes[checked].refsRight) << what;
                    }
                    ExpectSameOnSelf(outcomes, what);
                    // A stored value reads back where it can be held (the
                    // built-in takes no string, and needs no self).
                    const bool slot = id == 100000 || id == 100001;
                    const bool string = put == Start::String || held == Start::String;
                    const Outcome& fast = outcomes[0].out;
                    if ((slot && has_self) || (id == uint32_t(builtin) && !string)) {
                        EXPECT_TRUE(fast.errors.empty()) << what;
                        EXPECT_EQ(fast.kind, put == Start::Real ? VALUE_REAL : put == Start::String ? VALUE_STRING : VALUE_INT64) << what;
                    } else {
                        EXPECT_FALSE(fast.errors.empty()) << what;
                    }
                }
            }
        }
    }
    Variable_BuiltIn_Init();
}

// The errors both dispatches give, and the one an undefined built-in read gives.
const error_sink::Pattern kSelfErrors{"^(Do[A-Z][a-z]+ :|Push :: |Pop :: |Variable .* not set before reading it|undefined value)"};

// self.v = self.v op2 (local op1 2.5), one form: self's variable and the
// local of every kind, on no self, past self's slots and on a built-in.
TEST_F(VMFuseTest, ASelfVariableSteppedByALocalChangesAsItsInstructionsChangeIt)
{
    const int32_t builtin = RegisterFuseBuiltin();
    ASSERT_GE(builtin, 0);
    const Start kinds[] = {Start::Real, Start::String, Start::Int64, Start::Unset};
    const uint32_t pairs[][2] = {{OP_MUL, OP_ADD}, {OP_ADD, OP_SUB}, {OP_SUB, OP_MUL}};
    for (uint32_t id : {100001u, 100005u, uint32_t(builtin)}) {
        for (Start held : kinds) {
            for (Start local : kinds) {
                for (const auto& ops : pairs) {
                    for (bool has_self : {true, false}) {
                        const std::string what = "id " + std::to_string(id) + " held " + std::to_string(int(held)) + " local " +
                                                 std::to_string(int(local)) + " ops " + std::to_string(ops[0]) + " " +
                                                 std::to_string(ops[1]) + (has_self ? "" : " no self");
                        Code code;
                        Prefix(SetSelf(code, held, id, 2), local, 1, 3);
                        const int32_t form = int32_t(code.words.size() * 4);
                        PushSelf(code, id);
                        PushLocal(code, 1).PushD(2.5).Binary(ops[0], VM_VARIABLE, VM_DOUBLE).Binary(ops[1], VM_VARIABLE, VM_VARIABLE);
                        PopSelf(code, id);
                        PushSelf(code, id).Ret(VM_VARIABLE);
                        if (id != uint32_t(builtin)) {
                            EXPECT_EQ(FastFormAt(code, form), VMOP_SELF_ACC_LOC_K) << what;
                        }
                        SelfRun outcomes[2];
                        error_sink::AllowFatal compared(kSelfErrors);
                        for (bool checked : {false, true}) outcomes[checked] = RunOnSelf(code, checked, has_self, id, true);
                        ExpectSameOnSelf(outcomes, what);
                        if (id == 100001 && has_self && held == Start::Real && local == Start::Real) {
                            const double step = ops[0] == OP_MUL ? 3 * 2.5 : ops[0] == OP_ADD ? 3 + 2.5 : 3 - 2.5;
                            const double expected = ops[1] == OP_ADD ? 2 + step : ops[1] == OP_SUB ? 2 - step : 2 * step;
                            EXPECT_EQ(outcomes[0].out.value, expected) << what;
                        }
                    }
                }
            }
        }
    }
    Variable_BuiltIn_Init();
}

// push.v and pop.v.v of variable `id` of the instance the int32 on the stack
// names (local 0 made an int32 first).
Code& PushNamed(Code& c, uint32_t id)
{
    PushLocal(c, 0).Conv(VM_VARIABLE, VM_INT32);
    return c.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-1))).W(VM_REF_NO_INDEX | id);
}
Code& PopNamed(Code& c, uint32_t id)
{
    PushLocal(c, 0).Conv(VM_VARIABLE, VM_INT32);
    return c.W(Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-1))).W(VM_REF_NO_INDEX | id);
}

// t.v = t.v op2 (local op1 2.5) with t in local 0, one form: t naming self
// (-1), other (none here), no one, an object (whose read and write differ),
// a fraction of self's scope, or not a number; the variable and the local
// of every kind, on no self and past self's slots.
TEST_F(VMFuseTest, AVariableOfTheInstanceALocalNamesSteppedByALocalChangesAsItsInstructionsChangeIt)
{
    const Start kinds[] = {Start::Real, Start::String, Start::Int64, Start::Unset};
    const uint32_t pairs[][2] = {{OP_MUL, OP_ADD}, {OP_ADD, OP_SUB}, {OP_SUB, OP_MUL}};
    const struct {
        Start kind;
        double value;
    } names[] = {{Start::Real, -1}, {Start::Real, -1.5}, {Start::Real, -2}, {Start::Real, -4}, {Start::Real, 3},
                 {Start::Real, 1e300}, {Start::String, 0}, {Start::Int64, -1}};
    error_sink::AllowFatal compared(error_sink::Pattern{
        "^(Do[A-Z][a-z]+ :|Push :: |Pop :: |Variable .* not set before reading it|undefined value|Unable to find any instance)"});
    for (uint32_t id : {100001u, 100005u}) {
        for (Start held : kinds) {
            for (Start local : kinds) {
                for (const auto& ops : pairs) {
                    for (const auto& name : names) {
                        for (bool has_self : {true, false}) {
                            const std::string what = "id " + std::to_string(id) + " held " + std::to_string(int(held)) +
                                                     " local " + std::to_string(int(local)) + " ops " + std::to_string(ops[0]) +
                                                     " " + std::to_string(ops[1]) + " named " + std::to_string(int(name.kind)) +
                                                     "/" + std::to_string(name.value) + (has_self ? "" : " no self");
                            Code code;
                            Prefix(SetSelf(code, held, id, 2), local, 1, 3);
                            Prefix(code, name.kind, 0, name.value);
                            const int32_t form = int32_t(code.words.size() * 4);
                            PushNamed(code, id);
                            PushLocal(code, 1).PushD(2.5).Binary(ops[0], VM_VARIABLE, VM_DOUBLE).Binary(ops[1], VM_VARIABLE, VM_VARIABLE);
                            PopNamed(code, id);
                            PushSelf(code, id).Ret(VM_VARIABLE);
                            EXPECT_EQ(FastFormAt(code, form), VMOP_LOC_TARGET_ACC_LOC_K) << what;
                            SelfRun outcomes[2];
                            for (bool checked : {false, true}) outcomes[checked] = RunOnSelf(code, checked, has_self, id, true);
                            ExpectSameOnSelf(outcomes, what);
                            if (id == 100001 && has_self && held == Start::Real && local == Start::Real &&
                                name.kind == Start::Real && (name.value == -1 || name.value == -1.5)) {
                                const double step = ops[0] == OP_MUL ? 3 * 2.5 : ops[0] == OP_ADD ? 3 + 2.5 : 3 - 2.5;
                                const double expected = ops[1] == OP_ADD ? 2 + step : ops[1] == OP_SUB ? 2 - step : 2 * step;
                                EXPECT_EQ(outcomes[0].out.value, expected) << what;
                            }
                        }
                    }
                }
            }
        }
    }
    // Written through another local, or into another variable: the
    // instructions' own forms.
    for (bool other_local : {true, false}) {
        Code code;
        const int32_t form = int32_t(code.words.size() * 4);
        PushNamed(code, 100001);
        PushLocal(code, 1).PushD(2.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        PushLocal(code, other_local ? 1 : 0).Conv(VM_VARIABLE, VM_INT32);
        code.W(Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-1))).W(VM_REF_NO_INDEX | (other_local ? 100001 : 100000));
        code.Ret(VM_VARIABLE);
        EXPECT_EQ(FastFormAt(code, form), VMOP_LOC_TARGET_PUSH) << other_local;
    }
}

// A self whose two built-ins are plain fields: the interpreter reads them
// where the getters read.
struct FieldSelf final : CInstanceBase {
    FieldSelf() { kind = SCRIPT_OBJECT_INSTANCE; }
    float f = 0;
    int32_t n = 0;
    RValue* GetSlot(int32_t) override { return nullptr; }
    int32_t SlotCount() const override { return 0; }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};
FieldSelf* AsFieldSelf(CInstance* self) { return reinterpret_cast<FieldSelf*>(self); }
bool get_field_f(CInstance* self, int32_t, RValue* out)
{
    if (self == nullptr) return false;
    *out = RValue_MakeReal(double(AsFieldSelf(self)->f));
    return true;
}
bool get_field_n(CInstance* self, int32_t, RValue* out)
{
    if (self == nullptr) return false;
    *out = RValue_MakeReal(double(AsFieldSelf(self)->n));
    return true;
}

TEST_F(VMFuseTest, BuiltInFieldsOfSelfReadAndCompareAsTheirGetters)
{
    Variable_BuiltIn_Init();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    Variable_RegisterBuiltin("fuse_f", get_field_f, nullptr,
                             BuiltinField{int32_t(offsetof(FieldSelf, f)), BuiltinFieldType::Float});
    Variable_RegisterBuiltin("fuse_n", get_field_n, nullptr,
                             BuiltinField{int32_t(offsetof(FieldSelf, n)), BuiltinFieldType::Int32});
#pragma GCC diagnostic pop
    const uint32_t ids[] = {uint32_t(Variable_FindBuiltin("fuse_f")), uint32_t(Variable_FindBuiltin("fuse_n"))};
    const uint32_t ref = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    const uint32_t push_self = Op(kPush, VM_VARIABLE, 0, uint16_t(-1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {5.0f, 4.0f, 6.0f, -0.0f, 5.000001f, nan};
    for (double epsilon : {1e-5, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        Math_SetEpsilon(epsilon);
        for (uint32_t id : ids) {
            for (float v : values) {
                for (int kind = VM_CMP_LT; kind <= VM_CMP_GT; ++kind) {
                    // A self that is another script object answers as none.
                    for (int self_is : {0, 1, 2}) {  // an instance, none, a plain object
                        const bool has_self = self_is == 0;
                        // self.v against 5, then self.v returned plus 1 when the branch is taken.
                        Code code;
                        code.W(push_self).W(ref | id).PushD(5).Set(uint32_t(kind), VM_VARIABLE, VM_DOUBLE).Branch(kBt, 5);
                        code.PushD(0).Ret(VM_DOUBLE);
                        code.W(push_self).W(ref | id).PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
                        const std::string what = "id " + std::to_string(id) + " value " + std::to_string(v) + " kind " +
                                                 std::to_string(kind) + " epsilon " + std::to_string(epsilon) +
                                                 (self_is == 0 ? "" : self_is == 1 ? " no self" : " plain self");
                        Outcome outcomes[2];
                        error_sink::AllowFatal compared(kComparedErrors);
                        for (bool checked : {false, true}) {
                            FieldSelf self;
                            if (self_is == 2) self.kind = 0;
                            self.f = v;
                            self.n = std::isnan(v) ? -3 : int32_t(v);
                            VMBuffer* buffer = code.Buffer();
                            Errors().clear();
                            VM_SetStackChecks(checked);
                            RValue result = RValue_MakeUndefined();
                            VM_ExecBuffer(buffer, "field", self_is != 1 ? Object_AsInstance(&self) : nullptr, nullptr, &result);
                            VM_SetStackChecks(false);
                            outcomes[checked].kind = result.Kind();
                            outcomes[checked].value = result.Kind() == VALUE_REAL ? result.val : 0;
                            outcomes[checked].errors = Errors();
                            RValue_Free(&result);
                            VMBuffer_Free(buffer);
                        }
                        EXPECT_EQ(outcomes[0].kind, outcomes[1].kind) << what;
                        EXPECT_TRUE(std::memcmp(&outcomes[0].value, &outcomes[1].value, sizeof(double)) == 0 ||
                                    (std::isnan(outcomes[0].value) && std::isnan(outcomes[1].value)))
                            << what;
                        EXPECT_EQ(outcomes[0].errors, outcomes[1].errors) << what;
                        EXPECT_EQ(outcomes[0].errors.empty(), has_self) << what;
                    }
                }
            }
        }
    }
    Variable_BuiltIn_Init();
}

// Built-ins that say what their setters do with a Real: fuse_f only
// stores into f; fuse_n's setter keeps n as the rounded value and counts
// its calls, its Real form the same.
int32_t g_setter_calls = 0;
CInstance* g_field_answer = nullptr;
bool set_field_f(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    AsFieldSelf(self)->f = float(value->Kind() == VALUE_REAL ? value->val : RValue_AsReal(value));
    return true;
}
void set_real_n(CInstance* self, double value)
{
    ++g_setter_calls;
    AsFieldSelf(self)->n = int32_t(std::lround(value));
}
bool set_field_n(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    set_real_n(self, value->Kind() == VALUE_REAL ? value->val : RValue_AsReal(value));
    return true;
}

TEST_F(VMFuseTest, BuiltInsOfSelfWrittenAsTheirSettersWhateverTheSelf)
{
    Variable_BuiltIn_Init();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    Variable_RegisterBuiltin("fuse_f", get_field_f, set_field_f,
                             BuiltinField{int32_t(offsetof(FieldSelf, f)), BuiltinFieldType::Float, true});
    Variable_RegisterBuiltin("fuse_n", get_field_n, set_field_n,
                             BuiltinField{int32_t(offsetof(FieldSelf, n)), BuiltinFieldType::Int32, false, set_real_n});
#pragma GCC diagnostic pop
    const int32_t f = Variable_FindBuiltin("fuse_f"), n = Variable_FindBuiltin("fuse_n");
    // The value written: a Real, an int32 and a bool (each through its conv).
    struct Written {
        uint32_t type;
        double value;
    };
    const Written written[] = {{VM_DOUBLE, 2.75}, {VM_DOUBLE, -0.0}, {VM_DOUBLE, 1e40}, {VM_INT32, 7}, {VM_BOOL, 1}};
    // Written through self, or through instance id 100005, which the host
    // finds as the run's self.
    ScriptHost host;
    host.findInstance = [](int32_t id) -> CInstance* { return id == 100005 ? g_field_answer : nullptr; };
    Script_SetHost(host);
    error_sink::AllowFatal none(error_sink::Pattern{"^Unable to find any instance for object index"});
    for (int32_t id : {f, n}) {
        for (bool by_id : {false, true}) {
        for (const Written& w : written) {
            // self.id = w (or (100005).id = w); return self.id
            Code code;
            if (w.type == VM_DOUBLE) code.PushD(w.value);
            else if (w.type == VM_INT32) code.PushInt(int32_t(w.value));
            else code.PushBool(int32_t(w.value));
            code.Conv(w.type, VM_VARIABLE);
            if (by_id) code.PushInt(100005).W(Op(kPop, VM_VARIABLE, VM_VARIABLE)).W(VM_REF_NO_INDEX | uint32_t(id));
            else PopSelf(code, uint32_t(id));
            PushSelf(code, uint32_t(id)).Ret(VM_VARIABLE);
            EXPECT_EQ(FastFormAt(code, (w.type == VM_DOUBLE ? 16 : 12) + (by_id ? 8 : 0)), by_id ? VMOP_POPV_TARGET : VMOP_POPV_SELF_BLT);
            const std::string what = std::string(Variable_GetBuiltinName(id)) + " = " + std::to_string(w.value) + (by_id ? " by id" : "");
            Outcome outcomes[2][2];  // [checked][plain object]
            for (bool checked : {false, true}) {
                VMBuffer* buffer = code.Buffer();
                // One prepared buffer run on one instance, then another, then
                // a plain object and no self: each run writes its own self.
                FieldSelf first, second, plain;
                plain.kind = 0;
                const float expected_f = float(w.value);
                const int32_t expected_n = int32_t(std::lround(w.value));
                for (FieldSelf* self : {&first, &second, &plain, static_cast<FieldSelf*>(nullptr)}) {
                    error_sink::AllowFatal compared(kComparedErrors);
                    Errors().clear();
                    g_setter_calls = 0;
                    VM_SetStackChecks(checked);
                    RValue result = RValue_MakeUndefined();
                    g_field_answer = self != nullptr ? Object_AsInstance(self) : nullptr;
                    Script_InstanceIdsChanged();
                    VM_ExecBuffer(buffer, "set", self != nullptr ? Object_AsInstance(self) : nullptr, nullptr, &result);
                    VM_SetStackChecks(false);
                    if (self == &first || self == &second) {
                        EXPECT_TRUE(Errors().empty()) << what;
                        ASSERT_EQ(result.Kind(), VALUE_REAL) << what;
                        if (id == f) {
                            EXPECT_EQ(self->f, expected_f) << what;
                            EXPECT_EQ(std::signbit(self->f), std::signbit(expected_f)) << what;
                            EXPECT_EQ(result.val, double(expected_f)) << what;
                        } else {
                            EXPECT_EQ(self->n, expected_n) << what;
                            EXPECT_EQ(g_setter_calls, 1) << what;
                        }
                    } else {
                        // No instance: the write and the read go the general way,
                        // the same in both dispatches.
                        outcomes[checked][self == &plain].errors = Errors();
                        outcomes[checked][self == &plain].kind = result.Kind();
                        outcomes[checked][self == &plain].value = double(plain.f) + plain.n;
                    }
                    RValue_Free(&result);
                }
                // The second run wrote the second self, and the first kept its value.
                EXPECT_EQ(first.f, second.f) << what;
                EXPECT_EQ(first.n, second.n) << what;
                VMBuffer_Free(buffer);
            }
            for (int plain : {0, 1}) {
                EXPECT_EQ(outcomes[0][plain].errors, outcomes[1][plain].errors) << what;
                EXPECT_FALSE(outcomes[0][plain].errors.empty()) << what;
                EXPECT_EQ(outcomes[0][plain].kind, outcomes[1][plain].kind) << what;
                EXPECT_EQ(outcomes[0][plain].value, outcomes[1][plain].value) << what;
            }
        }
        }
    }
    g_field_answer = nullptr;
    ScriptHost_Reset();
    Variable_BuiltIn_Init();
}

int32_t g_stopped_at = -1;

// Runs the code once per offset with a breakpoint there, each time fused
// afresh: each stops at its offset and the result stays `expected`.
void ExpectStopsAtEach(const Code& code, std::initializer_list<int32_t> offsets, double expected)
{
    VMBreakHooks hooks;
    hooks.connected = [] { return true; };
    hooks.waitWhilePaused = [] {
        if (g_stopped_at < 0) g_stopped_at = VM_CurrentFrame()->pc;
    };
    VM_SetBreakHooks(hooks);
    for (int32_t offset : offsets) {
        VMBuffer* buffer = code.Buffer();
        buffer->locals = 3;
        g_stopped_at = -1;
        ASSERT_TRUE(VM_AddBreakpoint(buffer, offset));
        VM_ArmBreakpoints();
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "fused", nullptr, nullptr, &result);
        EXPECT_EQ(g_stopped_at, offset);
        EXPECT_EQ(result.val, expected) << offset;
        VM_ClearBreakpoints();
        RValue_Free(&result);
        VMBuffer_Free(buffer);
    }
    VM_SetBreakHooks(VMBreakHooks{});
}

// The two-operator forms over locals 0 (a) and 1 (c) into `into`, from
// offset `head`: (a op1 2.5) op2 -4, c op2 (a op1 2.5), (a op1 2.5) op2 c;
// `into` returned.
enum class Pair { Constants, LocalFirst, LocalSecond };
Code& TwoOperators(Code& c, Pair pair, uint32_t op1, uint32_t op2, int into)
{
    if (pair == Pair::LocalFirst) PushLocal(c, 1);
    PushLocal(c, 0).PushD(2.5).Binary(op1, VM_VARIABLE, VM_DOUBLE);
    if (pair == Pair::Constants) c.PushInt(-4).Binary(op2, VM_VARIABLE, VM_INT32);
    if (pair == Pair::LocalSecond) PushLocal(c, 1);
    if (pair != Pair::Constants) c.Binary(op2, VM_VARIABLE, VM_VARIABLE);
    PopLocal(c, into);
    return PushLocal(c, into).Ret(VM_VARIABLE);
}

uint8_t PairForm(Pair pair, uint32_t op1, uint32_t op2)
{
    const uint8_t base = pair == Pair::Constants ? VMOP_LOC_K_K_ADD_ADD_POP
                         : pair == Pair::LocalFirst ? VMOP_LOC_LOC_K_ADD_ADD_POP
                                                    : VMOP_LOC_K_LOC_ADD_ADD_POP;
    auto index = [](uint32_t op) { return op == OP_ADD ? 0 : op == OP_SUB ? 1 : 2; };
    return uint8_t(base + index(op1) * 3 + index(op2));
}

TEST_F(VMFuseTest, TwoOperatorFormsGiveWhatTheirInstructionsGiveForEveryKindOfLocal)
{
    const Start starts[] = {Start::Real, Start::Int64, Start::String, Start::Unset};
    const uint32_t ops[] = {OP_ADD, OP_SUB, OP_MUL};
    for (Pair pair : {Pair::Constants, Pair::LocalFirst, Pair::LocalSecond}) {
        for (Start a : starts) {
            for (Start c : starts) {
                for (Start held : {Start::Real, Start::String, Start::Unset}) {
                    for (uint32_t op1 : ops) {
                        for (uint32_t op2 : ops) {
                            const std::string what = "pair " + std::to_string(int(pair)) + " a " + std::to_string(int(a)) +
                                                     " c " + std::to_string(int(c)) + " into " + std::to_string(int(held)) +
                                                     " ops " + std::to_string(op1) + " " + std::to_string(op2);
                            // Into local 2, holding a Real, a string or nothing.
                            Code code;
                            Prefix(Prefix(Prefix(code, a, 0, 7.3), c, 1, 3.1), held, 2, 11);
                            TwoOperators(code, pair, op1, op2, 2);
                            ExpectSame(code, "into another local, " + what);
                            if (a == Start::Real && c == Start::Real && held == Start::Real) {
                                EXPECT_EQ(FastFormAt(code, 72), PairForm(pair, op1, op2)) << what;
                            }
                            // Into the local the first operator reads.
                            if (held != Start::Real) continue;
                            Code self;
                            Prefix(Prefix(self, a, 0, 7.3), c, 1, 3.1);
                            TwoOperators(self, pair, op1, op2, 0);
                            ExpectSame(self, "into its own local, " + what);
                            // Into local 1: c op2= (a op1 2.5) steps it.
                            Code step;
                            Prefix(Prefix(step, a, 0, 7.3), c, 1, 3.1);
                            TwoOperators(step, pair, op1, op2, 1);
                            ExpectSame(step, "into its other local, " + what);
                            if (a == Start::Real && c == Start::Real) {
                                const uint8_t form = PairForm(pair, op1, op2);
                                EXPECT_EQ(FastFormAt(step, 48),
                                          pair == Pair::LocalFirst ? form - VMOP_LOC_LOC_K_ADD_ADD_POP + VMOP_LOC_ACC_K_ADD_ADD_POP : form)
                                    << what;
                            }
                        }
                    }
                }
            }
        }
    }
    // Each operator rounds on its own (no fused multiply-add).
    Code code;
    Prefix(Prefix(code, Start::Real, 0, 0.1), Start::Real, 1, 0.2);
    PushLocal(code, 0).PushD(3.0).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).PushD(-0.3).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
    PopLocal(code, 2);
    PushLocal(code, 2).Ret(VM_VARIABLE);
    volatile double tenth = 0.1, third = -0.3;
    const double product = tenth * 3.0;
    EXPECT_EQ(RunOnce(code, false).value, product + third);
    EXPECT_EQ(FastFormAt(code, 48), VMOP_LOC_K_K_MUL_ADD_POP);
}

// A loop from offset 24: local 0 = (local 0 + 1.5) op2 1, back while local
// `tested` < 20; then local 0 returned.
Code& TwoOperatorLoop(Code& c, uint32_t op2, int tested)
{
    PushLocal(c, 0).PushD(1.5).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).PushInt(1).Binary(op2, VM_VARIABLE, VM_INT32);
    PopLocal(c, 0);
    PushLocal(c, tested).PushInt(20).Set(VM_CMP_LT, VM_VARIABLE, VM_INT32).Branch(kBt, -16);
    return PushLocal(c, 0).Ret(VM_VARIABLE);
}

TEST_F(VMFuseTest, ATwoOperatorFormAndTheTestAfterItRunAsTheirInstructions)
{
    const Start starts[] = {Start::Real, Start::Int64, Start::String, Start::Unset};
    for (uint32_t op2 : {OP_ADD, OP_SUB, OP_MUL}) {
        for (Start a : starts) {
            const std::string what = "op " + std::to_string(op2) + " start " + std::to_string(int(a));
            Code loop;
            Prefix(loop, a, 0, 7);
            TwoOperatorLoop(loop, op2, 0);
            ExpectSame(loop, "loop, " + what);
            if (a == Start::Real) {
                const int form = PairForm(Pair::Constants, OP_ADD, op2) - VMOP_LOC_K_K_ADD_ADD_POP + VMOP_LOC_K_K_ADD_ADD_POP_CMP_BR;
                EXPECT_EQ(FastFormAt(loop, 24), form);
            }
            // Another local tested, of every kind (a Real one past 20).
            for (Start b : starts) {
                Code other;
                Prefix(Prefix(other, Start::Real, 0, 7), b, 1, 30);
                TwoOperatorLoop(other, op2, 1);
                ExpectSame(other, "another local tested, " + what + " tested " + std::to_string(int(b)));
            }
        }
    }
    // A breakpoint on any instruction of the test, the branch ten
    // instructions from the form's head among them.
    Code code;
    Prefix(code, Start::Real, 0, 7);
    TwoOperatorLoop(code, OP_ADD, 0);
    ASSERT_EQ(InsnAt(code, 24).span, 10);
    ExpectStopsAtEach(code, {68, 76, 84, 88}, 22.0);
}

// A two-operator form with one of its locals past the three the level has
// (slot 4) runs as its instructions do: the form finds its locals in the
// level's table only when they all lie in it.
TEST_F(VMFuseTest, TwoOperatorFormsWithALocalPastTheLevelsOwnRunAsTheirInstructions)
{
    struct Slots {
        int left, right, into;  // the first local pushed, the other (or -1), the one written
    };
    const Slots cases[] = {
        {4, 0, 2}, {1, 4, 2}, {1, 0, 4},  // a local past the table in each place
        {4, 0, 4}, {2, 0, 2},             // the local written is the left one read (stepped)
        {4, -1, 2}, {0, -1, 4},           // one local and two constants
    };
    for (const Slots& at : cases) {
        for (bool past_first : {false, true}) {
            const std::string what = "left " + std::to_string(at.left) + " right " + std::to_string(at.right) + " into " +
                                     std::to_string(at.into) + (past_first ? ", a constant operator first" : "");
            Code c;
            Prefix(Prefix(Prefix(c, Start::Real, 0, 7.3), Start::Real, 1, 3.1), Start::Real, 2, 11);
            if (at.right < 0) {
                PushLocal(c, at.left).PushD(2.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
                c.PushInt(-4).Binary(OP_ADD, VM_VARIABLE, VM_INT32);
            } else if (!past_first) {
                PushLocal(PushLocal(c, at.left), at.right).PushD(2.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
                c.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
            } else {
                PushLocal(c, at.right).PushD(2.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
                PushLocal(c, at.left).Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE);
            }
            PopLocal(c, at.into);
            PushLocal(c, 2).Ret(VM_VARIABLE);
            ExpectSame(c, what);
            EXPECT_GT(InsnAt(c, 72).span, 1) << what;  // a form of its own starts there
        }
    }
}

TEST_F(VMFuseTest, ABreakpointInsideATwoOperatorFormStopsAtItsInstruction)
{
    // Locals 0 = 2 and 1 = 3 (offsets 0-47), then the form from offset 48:
    // every instruction it covers past its first.
    const double expected[] = {(2 + 2.5) * -4, 3 - (2 * 2.5), (2 - 2.5) + 3};
    const std::initializer_list<int32_t> offsets[] = {
        {56, 68, 72, 80, 84},  // push.v; push.d; op; push.i; op; pop
        {56, 64, 76, 80, 84},  // push.v; push.v; push.d; op; op; pop
        {56, 68, 72, 80, 84},  // push.v; push.d; op; push.v; op; pop
    };
    const uint32_t first[] = {OP_ADD, OP_MUL, OP_SUB}, second[] = {OP_MUL, OP_SUB, OP_ADD};
    for (int pair = 0; pair < 3; ++pair) {
        Code code;
        Prefix(Prefix(code, Start::Real, 0, 2), Start::Real, 1, 3);
        TwoOperators(code, Pair(pair), first[pair], second[pair], 2);
        ASSERT_EQ(FastFormAt(code, 48), PairForm(Pair(pair), first[pair], second[pair]));
        EXPECT_EQ(RunOnce(code, false).value, expected[pair]);
        ExpectStopsAtEach(code, offsets[pair], expected[pair]);
    }
}

TEST_F(VMFuseTest, ABreakpointInsideAFastFormStopsAtItsInstruction)
{
    // local 0 = 1; local 1 = local 0 + 2 (one fast form over offsets 24-55); return local 1.
    Code code;
    Prefix(code, Start::Real, 0, 1);
    PushLocal(code, 0).PushD(2).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
    PopLocal(code, 1);
    PushLocal(code, 1).Ret(VM_VARIABLE);
    ASSERT_EQ(InsnAt(code, 24).span, 4);  // the fast form this test is about
    ExpectStopsAtEach(code, {32, 48}, 3.0);  // the constant push, the pop
}

// A counting loop over local 0 from offset 24: local 0 = local 0 op 1.5,
// then local `tested` against 20 (back while the op's test holds; the branch is relative),
// then local 0 returned.
Code& CountingLoop(Code& c, uint32_t op, int tested)
{
    const uint32_t kind = op == OP_SUB ? VM_CMP_GT : VM_CMP_LT;
    PushLocal(c, 0).PushD(1.5).Binary(op, VM_VARIABLE, VM_DOUBLE);
    PopLocal(c, 0);
    PushLocal(c, tested).PushInt(op == OP_SUB ? -20 : 20).Set(kind, VM_VARIABLE, VM_INT32).Branch(kBt, -13);
    return PushLocal(c, 0).Ret(VM_VARIABLE);
}

TEST_F(VMFuseTest, ALoopStepAndItsTestRunAsTheirInstructionsForEveryKind)
{
    const Start starts[] = {Start::Real, Start::Int64, Start::Bool, Start::String, Start::Unset};
    for (Start a : starts) {
        for (uint32_t op : {OP_ADD, OP_SUB, OP_MUL}) {
            const std::string what = "start " + std::to_string(int(a)) + " op " + std::to_string(op);
            Code loop;
            Prefix(loop, a, 0, 7);
            CountingLoop(loop, op, 0);
            ExpectSame(loop, "counting loop, " + what);
            if (a == Start::Real) {
                // A step up tested by bt after < has its own form.
                const int form = op == OP_ADD ? VMOP_LOC_K_ADD_POP_CMP_BR : op == OP_SUB ? VMOP_LOC_K_SUB_POP_CMP_BR : VMOP_LOC_K_MUL_POP_CMP_BR;
                EXPECT_EQ(FastFormAt(loop, 24), form);
            }
            // The test reads another local, of every kind: the step's form
            // runs and the test falls back alone (local 1 never passes 20).
            for (Start b : {Start::Real, Start::Int64, Start::String, Start::Unset}) {
                Code other;
                Prefix(Prefix(other, Start::Real, 0, 7), b, 1, op == OP_SUB ? -30 : 30);
                CountingLoop(other, op, 1);
                ExpectSame(other, "another local tested, " + what + " tested " + std::to_string(int(b)));
            }
        }
    }
}

// A step into a local and a test of a local against 5 (1 when the branch is
// taken): one operator or two, the tested local the one written or not, the
// step's operands chosen so infinities and NaN come out of it too.
// == and != against a constant at their edges: a constant or value that
// is a signed zero, infinite, NaN or so large the difference overflows, an
// epsilon of either zero, negative, infinite or NaN; and a local of every
// other kind against the constant, whose error or answer stays the
// comparison's.
TEST_F(VMFuseTest, EqualAndNotEqualAgainstAConstantDecideAsTheComparisonAtEveryEdge)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double constants[] = {5.0, -0.0, inf, -inf, 1.7e308, nan};
    const double values[] = {5.0, 5.0 + 1e-12, 0.0, -0.0, inf, -inf, 1.7e308, -1.7e308, nan};
    for (const double epsilon : {1e-10, 0.0, -0.0, -1.0, inf, -inf, nan, 1.7e308}) {
        Math_SetEpsilon(epsilon);
        for (const double k : constants) {
            for (int kind : {VM_CMP_EQ, VM_CMP_NE}) {
                for (uint32_t branch : {kBt, kBf}) {
                    const std::string shape = "constant " + std::to_string(k) + " kind " + std::to_string(kind) + " epsilon " +
                                              std::to_string(epsilon) + (branch == kBt ? " bt" : " bf");
                    for (const double v : values) {
                        const std::string what = "value " + std::to_string(v) + " " + shape;
                        Code c1;
                        Prefix(c1, Start::Real, 0, v);
                        PushLocal(c1, 0).PushD(k).Set(uint32_t(kind), VM_VARIABLE, VM_DOUBLE).Branch(branch, 5);
                        c1.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                        ExpectSame(c1, "local against a constant, " + what);
                        EXPECT_EQ(FastFormAt(c1, 24), VMOP_LOC_K_CMP_BR) << what;
                        Code f1;
                        Prefix(f1, Start::Real, 0, v);
                        f1.PushD(k);
                        PushLocal(f1, 0).Set(uint32_t(kind), VM_DOUBLE, VM_VARIABLE).Branch(branch, 5);
                        f1.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                        ExpectSame(f1, "constant against a local, " + what);
                        Code c3;
                        c3.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-13))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX);
                        c3.PushD(k).Set(uint32_t(kind), VM_VARIABLE, VM_DOUBLE).Branch(branch, 5);
                        c3.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                        const RValue argument = RValue_MakeReal(v);
                        ExpectSame(c3, "argument against a constant, " + what, 1, &argument);
                    }
                    // Other kinds of local: an int64 and a bool compared as
                    // numbers, a text and nothing as the comparison has them.
                    for (Start start : {Start::Int64, Start::Bool, Start::String, Start::Unset}) {
                        Code c1;
                        Prefix(c1, start, 0, 5);
                        PushLocal(c1, 0).PushD(k).Set(uint32_t(kind), VM_VARIABLE, VM_DOUBLE).Branch(branch, 5);
                        c1.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                        ExpectSame(c1, "local of start " + std::to_string(int(start)) + " against a constant, " + shape);
                    }
                }
            }
        }
    }
}

TEST_F(VMFuseTest, StepAndTestFormsDecideAsTheComparisonForEveryEpsilonAndValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double values[] = {5.0, 5.0 + 5e-11, 5.0 - 5e-11, 4.0, 6.0, inf, -inf, nan, 3e38, -1e20, 1e12, 1e-38};
    struct Step {
        uint32_t op;
        double k;
    };
    const Step steps[] = {{OP_ADD, 0}, {OP_MUL, 1}, {OP_MUL, 0}, {OP_SUB, -inf}};
    struct Shape {
        bool two;  // (local 0 op k) + 0 rather than local 0 op k
        int into, tested;
        uint8_t form;  // the step's form at offset 24 with an ADD (or MUL) first step
    };
    // One step-and-test form steps and tests one local; another local
    // written or tested leaves the step and the test their own forms.
    const Shape shapes[] = {
        {false, 0, 0, VMOP_LOC_K_ADD_POP_CMP_BR}, {false, 1, 1, VMOP_LOC_K_ADD_POP},
        {false, 1, 0, VMOP_LOC_K_ADD_POP}, {true, 0, 0, VMOP_LOC_K_K_ADD_ADD_POP_CMP_BR},
        {true, 1, 1, VMOP_LOC_K_K_ADD_ADD_POP_CMP_BR}, {true, 1, 0, VMOP_LOC_K_K_ADD_ADD_POP_CMP_BR},
    };
    for (double epsilon : {1e-10, 0.0, -1.0, nan, inf, -inf, 1e20, 1e-38}) {
        Math_SetEpsilon(epsilon);
        for (double v : values) {
            for (const Step& step : steps) {
                for (const Shape& shape : shapes) {
                    for (int kind = VM_CMP_LT; kind <= VM_CMP_GT; ++kind) {
                        for (uint32_t branch : {kBt, kBf}) {
                            const std::string what = "value " + std::to_string(v) + " step " + std::to_string(step.op) + " " +
                                                     std::to_string(step.k) + " two " + std::to_string(shape.two) + " into " +
                                                     std::to_string(shape.into) + " tested " + std::to_string(shape.tested) +
                                                     " kind " + std::to_string(kind) + " epsilon " + std::to_string(epsilon) +
                                                     (branch == kBt ? " bt" : " bf");
                            Code c;
                            Prefix(Prefix(c, Start::Real, 0, v), Start::Real, 1, 5);
                            PushLocal(c, 0).PushD(step.k).Binary(step.op, VM_VARIABLE, VM_DOUBLE);
                            if (shape.two) c.PushInt(0).Binary(OP_ADD, VM_VARIABLE, VM_INT32);
                            PopLocal(c, shape.into);
                            PushLocal(c, shape.tested).PushD(5).Set(uint32_t(kind), VM_VARIABLE, VM_DOUBLE).Branch(branch, 5);
                            c.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                            ExpectSame(c, what);
                            if (step.op == OP_ADD && v == 5.0 && kind == VM_CMP_LT && branch == kBt && epsilon == 0.0) {
                                EXPECT_EQ(FastFormAt(c, 48), shape.form) << what;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(VMFuseTest, ABreakpointInALoopTestStopsThere)
{
    Code code;
    Prefix(code, Start::Real, 0, 7);
    CountingLoop(code, OP_ADD, 0);
    ASSERT_EQ(InsnAt(code, 24).span, 8);
    ExpectStopsAtEach(code, {56, 64, 72, 76}, 20.5);  // every instruction of the test
}


std::vector<uint32_t> g_pumped_at;

// The counting loop with its test at its top, from offset 24: while (local
// tested < bound) local 0 += 1.5 (bf out at 44, b back at 80); local 0
// answered.
Code& TopTestedLoop(Code& c, int tested, int32_t bound)
{
    PushLocal(c, tested).PushInt(bound).Set(VM_CMP_LT, VM_VARIABLE, VM_INT32).Branch(kBf, 10);
    PushLocal(c, 0).PushD(1.5).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
    PopLocal(c, 0).Branch(0xB6, -14);
    return PushLocal(c, 0).Ret(VM_VARIABLE);
}

// Runs `code` under both dispatches: each pumps at every whole 4096 of the
// process's branch count it passes, and both count the same branches.
// `allowed`: the fatal reports a run may make (none when null).
void ExpectPumpsDueUnderBothDispatches(const Code& code, const std::string& what, const error_sink::Pattern* allowed)
{
    uint32_t branches[2];
    for (const bool checked : {false, true}) {
        g_pumped_at.clear();
        const uint32_t before = VM_BranchCount();
        {
            std::optional<error_sink::AllowFatal> fatal;
            if (allowed != nullptr) fatal.emplace(*allowed);
            RunOnce(code, checked);
        }
        const uint32_t after = VM_BranchCount();
        branches[checked] = after - before;
        std::vector<uint32_t> due;
        for (uint32_t at = (before / 4096 + 1) * 4096; at <= after; at += 4096) due.push_back(at);
        EXPECT_EQ(g_pumped_at, due) << what << (checked ? ", checked" : "");
    }
    EXPECT_EQ(branches[0], branches[1]) << what;
}

// A switch looked up at once counts its tests' branches, so the message
// pump falls where it falls as they run in turn: a loop of 9000 turns over
// switch (count % (n + 1)) of n whole cases, each adding its number.
TEST_F(VMFuseTest, ASwitchLookedUpAtOncePumpsWhereItsTestsWould)
{
    VMHooks hooks = VM_Hooks();
    hooks.pumpMessages = [] { g_pumped_at.push_back(VM_BranchCount()); };
    VM_SetHooks(hooks);
    for (int cases : {3, 5, 8}) {
        Code c;
        Prefix(Prefix(c, Start::Real, 0, 0), Start::Real, 1, 0);
        std::vector<std::pair<size_t, size_t*>> branches;  // a branch's word, its target's
        size_t top = c.words.size(), out = 0, default_arm = 0;
        std::vector<size_t> arm(size_t(cases), 0);
        const auto branch = [&](uint32_t op, size_t* target) {
            branches.emplace_back(c.words.size(), target);
            c.W(op << 24);
        };
        PushLocal(c, 1).PushInt(9000).Set(VM_CMP_LT, VM_VARIABLE, VM_INT32);
        branch(kBf, &out);
        PushLocal(c, 1).PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
        PopLocal(c, 1);
        PushLocal(c, 1).PushD(cases + 1).Binary(OP_MOD, VM_VARIABLE, VM_DOUBLE);
        const int32_t head = int32_t(c.words.size() * 4);
        for (int k = 0; k < cases; ++k) {
            c.W(Op(0x86, VM_VARIABLE)).PushI(int16_t(cases - 1 - k)).Set(VM_CMP_EQ, VM_VARIABLE, VM_INT32);
            branch(kBt, &arm[size_t(k)]);
        }
        branch(0xB6, &default_arm);
        for (int k = 0; k <= cases; ++k) {
            (k < cases ? arm[size_t(k)] : default_arm) = c.words.size();
            c.W(Op(0x9E, VM_VARIABLE));
            PushLocal(c, 0).PushI(int16_t(k + 1)).Binary(OP_ADD, VM_VARIABLE, VM_INT32);
            PopLocal(c, 0);
            branch(0xB6, &top);
        }
        out = c.words.size();
        PushLocal(c, 0).Ret(VM_VARIABLE);
        for (const auto& [at, target] : branches) c.words[at] |= uint32_t(int32_t(*target) - int32_t(at)) & 0x7FFFFF;
        const std::string what = std::to_string(cases) + " cases";
        EXPECT_EQ(FastFormAt(c, head), VMOP_DUP_K_CMP_BR) << what;
        EXPECT_EQ(InsnAt(c, head).counter, cases) << what;
        ExpectSame(c, what);
        ExpectPumpsDueUnderBothDispatches(c, what, nullptr);
    }
}

// The branch back runs the test where it stands: every kind of tested
// local answers, branches and pumps as the instructions do, and a
// breakpoint on any instruction of the test stops there on every turn.
TEST_F(VMFuseTest, ABranchBackToALoopsTestRunsAsTheTestItReaches)
{
    VMHooks hooks = VM_Hooks();
    hooks.pumpMessages = [] { g_pumped_at.push_back(VM_BranchCount()); };
    VM_SetHooks(hooks);
    for (Start start : {Start::Real, Start::Int64, Start::Bool, Start::String, Start::Unset}) {
        for (int32_t bound : {20, 9000}) {
            const std::string what = "start " + std::to_string(int(start)) + " bound " + std::to_string(bound);
            Code code;
            Prefix(code, start, 0, 7);
            TopTestedLoop(code, 0, bound);
            if (start == Start::Real) ASSERT_EQ(FastFormAt(code, 80), VMOP_B_TEST) << what;
            ExpectSame(code, what);
            ExpectPumpsDueUnderBothDispatches(code, what, &kComparedErrors);
        }
    }
    // Another local tested, of each kind: the test falls back alone.
    for (Start b : {Start::Real, Start::Int64, Start::String, Start::Unset}) {
        Code other;
        Prefix(Prefix(other, Start::Real, 0, 7), b, 1, 30);
        TopTestedLoop(other, 1, 20);
        ExpectSame(other, "another local tested, " + std::to_string(int(b)));
    }
    Code code;
    Prefix(code, Start::Real, 0, 7);
    TopTestedLoop(code, 0, 20);
    ExpectStopsAtEach(code, {24, 32, 40, 44, 80}, 20.5);
    // 7 to 20.5 by 1.5: the test runs ten times, each stopping.
    static int stops;
    VMBreakHooks counting;
    counting.connected = [] { return true; };
    counting.waitWhilePaused = [] { ++stops; };
    VM_SetBreakHooks(counting);
    for (int32_t offset : {24, 32, 40, 44}) {
        stops = 0;
        VMBuffer* buffer = code.Buffer();
        buffer->locals = 3;
        ASSERT_TRUE(VM_AddBreakpoint(buffer, offset));
        VM_ArmBreakpoints();
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "fused", nullptr, nullptr, &result);
        EXPECT_EQ(stops, 10) << offset;
        EXPECT_EQ(result.val, 20.5) << offset;
        VM_ClearBreakpoints();
        RValue_Free(&result);
        VMBuffer_Free(buffer);
    }
    VM_SetBreakHooks(VMBreakHooks{});
}

// acc = acc op2 (x op1 k), then x += by while x < bound, from offset 48
// (x local 0, acc local 1); local `returned` is answered.
Code& AccumulatingLoop(Code& c, uint32_t op1, uint32_t op2, double k, double by, double bound, int returned)
{
    PushLocal(PushLocal(c, 1), 0).PushD(k).Binary(op1, VM_VARIABLE, VM_DOUBLE).Binary(op2, VM_VARIABLE, VM_VARIABLE);
    PopLocal(c, 1);
    PushLocal(c, 0).PushD(by).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
    PopLocal(c, 0);
    PushLocal(c, 0).PushD(bound).Set(VM_CMP_LT, VM_VARIABLE, VM_DOUBLE).Branch(kBt, -25);
    return PushLocal(c, returned).Ret(VM_VARIABLE);
}


// A loop of one accumulating form and its counting step turns in registers
// between two pumps of the branch count: every value, the branch count and
// the pumps' places are the two instructions' own, for turns on each side
// of a pump, tests that end it at once, NaN and every epsilon.
TEST_F(VMFuseTest, AnAccumulatingLoopTurnsAsItsInstructionsDo)
{
    VMHooks hooks = VM_Hooks();
    hooks.pumpMessages = [] { g_pumped_at.push_back(VM_BranchCount()); };
    VM_SetHooks(hooks);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double x, acc, by, bound;
    } loops[] = {
        {0, 0, 1, 0},     {0, 0, 1, 1},    {0, 0, 1, 2},        {0, 0.5, 1, 4095},  {0, 0, 1, 4096},
        {0, 0, 1, 4097},  {0, 3, 1, 9000}, {0.3, 0, 0.1, 600},  {nan, 0, 1, 10},    {0, nan, 1, 50},
        {0, 1, 0.5, 20.25}, {-5, 2, 1e-6, -4.999},
        {0, 3e38, 1, 50},   {1e12, 1e20, 1e4, 1e12 + 5e7}, {1e-38, 1e-38, 1e-38, 5e-35},
    };
    for (const double epsilon : {0.0, 1e-5, 0.75}) {
        Math_SetEpsilon(epsilon);
        for (const auto& l : loops) {
            for (uint32_t op1 : {OP_ADD, OP_SUB, OP_MUL}) {
                for (uint32_t op2 : {OP_ADD, OP_SUB, OP_MUL}) {
                    for (int returned : {0, 1}) {
                        const std::string what = "x " + std::to_string(l.x) + " acc " + std::to_string(l.acc) + " by " +
                                                 std::to_string(l.by) + " to " + std::to_string(l.bound) + " ops " +
                                                 std::to_string(op1) + std::to_string(op2) + " epsilon " +
                                                 std::to_string(epsilon) + " local " + std::to_string(returned);
                        Code code;
                        Prefix(Prefix(code, Start::Real, 0, l.x), Start::Real, 1, l.acc);
                        AccumulatingLoop(code, op1, op2, 0.37, l.by, l.bound, returned);
                        ASSERT_EQ(FastFormAt(code, 92), VMOP_LOC_K_ADD_POP_CMP_BR) << what;
                        ASSERT_EQ(InsnAt(code, 48).span, 6) << what;
                        ExpectSame(code, what);
                        // Each dispatch alone: its branches, and a pump at each
                        // whole 4096 of the process's count it passed.
                        ExpectPumpsDueUnderBothDispatches(code, what, &kComparedErrors);
                    }
                }
            }
        }
    }
}

// The accumulating loop `acc += x * 0.5` while x < bound, x stepped by 1,
// in the shapes a compiler may give it: its test at the top (bf out, b
// back) or the bottom (entered by a b), the constant first in the test,
// the step through dup, locals read by push.l, and the integer constants
// pushed as push.d, push.i, push.int32 or push.int64. x is local 0, acc
// local 1; local `returned` is answered.
struct LoopShape {
    bool top, flip, dup, pushl;
    uint32_t constant;  // the type the step's and the test's constants are pushed as (VM_NONE: push.i)
};

Code& ShapedLoop(Code& c, const LoopShape& shape, int32_t bound, int returned)
{
    const auto read = [&](int slot) -> Code& {
        return shape.pushl ? c.W(Op(0xC1, VM_VARIABLE)).W(uint32_t(100000 + slot)) : PushLocal(c, slot);
    };
    const uint32_t type = shape.constant == VM_NONE ? VM_INT32 : shape.constant;
    const auto constant = [&](int32_t k) -> Code& {
        switch (shape.constant) {
        case VM_DOUBLE: return c.PushD(k);
        case VM_INT64: return c.PushL(k);
        case VM_NONE: return c.PushI(int16_t(k));
        default: return c.PushInt(k);
        }
    };
    // A branch placed now, its target patched once known.
    const auto branch = [&](uint32_t top) {
        c.Branch(top, 0);
        return c.words.size() - 1;
    };
    const auto land = [&](size_t at, size_t target) {
        c.words[at] = (c.words[at] & 0xFF000000u) | (uint32_t(int32_t(target) - int32_t(at)) & 0x7FFFFF);
    };
    const auto test = [&](uint32_t top) {
        if (shape.flip) {
            constant(bound);
            read(0);
            c.Set(VM_CMP_GT, type, VM_VARIABLE);
        } else {
            read(0);
            constant(bound);
            c.Set(VM_CMP_LT, VM_VARIABLE, type);
        }
        return branch(top);
    };
    size_t enter = 0, out = 0;
    const size_t head = c.words.size();
    if (shape.top) out = test(kBf);
    else enter = branch(0xB6);
    const size_t body = c.words.size();
    read(1);
    read(0);
    c.PushD(0.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    PopLocal(c, 1);
    read(0);
    if (shape.dup) c.W(Op(0x86, VM_VARIABLE));
    constant(1);
    c.Binary(OP_ADD, VM_VARIABLE, type);
    PopLocal(c, 0);
    if (shape.dup) c.W(Op(0x9E, VM_VARIABLE));
    if (shape.top) {
        land(branch(0xB6), head);
        land(out, c.words.size());
    } else {
        land(enter, c.words.size());
        land(test(kBt), body);
    }
    return PushLocal(c, returned).Ret(VM_VARIABLE);
}

// Every shape of the loop takes the same forms (the body's accumulating
// form, one step-and-test form) and answers, branches and pumps as its
// instructions do, for a Real or an int64 counter (stepped in int64 by an
// integer constant, as the operator rules step it).
TEST_F(VMFuseTest, EveryShapeOfALoopTakesOneFormAndRunsAsItsInstructions)
{
    VMHooks hooks = VM_Hooks();
    hooks.pumpMessages = [] { g_pumped_at.push_back(VM_BranchCount()); };
    VM_SetHooks(hooks);
    for (int bits = 0; bits < 16; ++bits) {
        for (uint32_t constant : {uint32_t(VM_DOUBLE), uint32_t(VM_NONE), uint32_t(VM_INT32), uint32_t(VM_INT64)}) {
            const LoopShape shape{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, constant};
            const std::string form = "top " + std::to_string(shape.top) + " flip " + std::to_string(shape.flip) + " dup " +
                                     std::to_string(shape.dup) + " push.l " + std::to_string(shape.pushl) + " constant " +
                                     std::to_string(constant);
            for (Start start : {Start::Real, Start::Int64}) {
                for (int32_t bound : {0, 20, 9000}) {
                    for (int returned : {0, 1}) {
                        const std::string what = form + " start " + std::to_string(int(start)) + " bound " +
                                                 std::to_string(bound) + " local " + std::to_string(returned);
                        Code code;
                        Prefix(Prefix(code, start, 0, 3), Start::Real, 1, 0);
                        ShapedLoop(code, shape, bound, returned);
                        ExpectSame(code, what);
                        ExpectPumpsDueUnderBothDispatches(code, what, nullptr);
                    }
                }
            }
            // The body at offset 48 after a top test (its size by the
            // constant's) or a bottom test's entering b; the step after
            // the body's 44 bytes.
            Code code;
            Prefix(Prefix(code, Start::Real, 0, 3), Start::Real, 1, 0);
            ShapedLoop(code, shape, 20, 1);
            const int32_t body = 48 + (shape.top ? (constant == VM_NONE ? 20 : constant == VM_INT32 ? 24 : 28) : 4);
            EXPECT_EQ(FastFormAt(code, body), VMOP_LOC_ACC_K_MUL_ADD_POP) << form;
            EXPECT_EQ(FastFormAt(code, body + 44), VMOP_LOC_K_ADD_POP_CMP_BR) << form;
        }
    }
}

// A local array's rows as text: each row's count and elements.
std::string RowsOf(const RValue& v)
{
    if (v.Kind() != VALUE_ARRAY || v.pArray == nullptr) return "not an array";
    std::string out;
    for (int32_t r = 0; r < v.pArray->rowCount; ++r) {
        const RValueArrayRow& row = v.pArray->rows[r];
        out += "[" + std::to_string(row.count) + ":";
        for (int32_t c = 0; c < row.count; ++c) out += " " + std::to_string(row.elements[c].Kind()) + "/" + std::to_string(row.elements[c].val);
        out += "]";
    }
    return out;
}

// What a run of code with one-instruction forms answers: the result's kind
// and raw payload (a text's bytes, an array's rows), and the error texts.
struct Answer {
    uint32_t kind = VALUE_UNDEFINED;
    uint64_t bits = 0;
    std::string text;
    std::vector<std::string> errors;
    bool operator==(const Answer&) const = default;
};

const error_sink::Pattern kAnsweredErrors{std::string(vmtest::kComparedErrors.regex) +
                                          "|^trying to index a variable which is not an array$"};

Answer Answered(const Code& code, bool checked, int32_t argc = 0, const RValue* args = nullptr)
{
    VMBuffer* buffer = code.Buffer();
    buffer->locals = 3;
    // The answer carries the reports: its callers compare or check them.
    error_sink::AllowFatal compared(kAnsweredErrors);
    Errors().clear();
    VM_SetStackChecks(checked);
    RValue result = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "single", nullptr, nullptr, &result, nullptr, argc, args);
    VM_SetStackChecks(false);
    Answer out;
    out.kind = result.Kind();
    if (out.kind == VALUE_REAL && std::isnan(result.val)) out.bits = 1;  // any NaN
    else if (out.kind == VALUE_INT32) out.bits = uint32_t(result.v32);
    else if (out.kind != VALUE_STRING && out.kind != VALUE_ARRAY) out.bits = uint64_t(result.v64);
    if (out.kind == VALUE_STRING && result.pString != nullptr) out.text.assign(result.pString->text, size_t(result.pString->length));
    if (out.kind == VALUE_ARRAY) out.text = RowsOf(result);
    out.errors = Errors();
    RValue_Free(&result);
    VMBuffer_Free(buffer);
    return out;
}

// The plain dispatch (fast forms) answers as the checked one (each
// instruction's own handler); answers the plain one.
Answer ExpectSameAnswer(const Code& code, const std::string& what, int32_t argc = 0, const RValue* args = nullptr)
{
    const Answer fast = Answered(code, false, argc, args), plain = Answered(code, true, argc, args);
    EXPECT_EQ(fast.kind, plain.kind) << what;
    EXPECT_EQ(fast.bits, plain.bits) << what;
    EXPECT_EQ(fast.text, plain.text) << what;
    EXPECT_EQ(fast.errors, plain.errors) << what;
    return fast;
}

RValue MakeKind(uint32_t kind, int64_t payload)
{
    RValue v;
    v.v64 = payload;
    v.flags = 0;
    v.kind = kind;
    return v;
}

// Operands of every kind, as arguments: reals at the edges of the integer
// conversions and of whole numbers, NaN and the infinities, and the other
// kinds an operator takes or refuses.
std::vector<RValue> OperandValues()
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<RValue> values;
    for (double d : {0.0, -0.0, 7.5, -7.5, 3.0, -1.0, 0.5, -0.25, 1e-11, 2147483647.9, 2147483648.0, -2147483648.9,
                     -2147483649.0, 9007199254740994.0, 1e19, -9.2e18, nan, inf, -inf, -9223372036854775808.0}) {
        values.push_back(RValue_MakeReal(d));
    }
    values.push_back(MakeKind(VALUE_BOOL, 0));
    values.back().val = 1.0;
    values.push_back(MakeKind(VALUE_INT32, 0));
    values.back().v32 = -5;
    values.push_back(MakeKind(VALUE_INT32, 0));
    values.back().v32 = INT32_MIN;
    values.push_back(MakeKind(VALUE_INT64, int64_t(1) << 40));
    values.push_back(MakeKind(VALUE_INT64, INT64_MIN));
    values.push_back(MakeKind(VALUE_INT64, INT64_MAX));
    values.push_back(RValue_MakeUndefined());
    values.push_back(RValue_MakeUndefined());
    RValue_CreateString(&values.back(), "12");
    return values;
}

void FreeValues(std::vector<RValue>& values)
{
    for (RValue& v : values) RValue_Free(&v);
}

std::string Described(const RValue& v)
{
    return "kind " + std::to_string(v.Kind()) + " payload " + std::to_string(v.Kind() == VALUE_REAL ? v.val : double(v.v64));
}

const uint32_t kPushArgument = Op(kPush, VM_VARIABLE, 0, uint16_t(-13));
Code& PushArgument(Code& c, int index) { return c.W(kPushArgument).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | uint32_t(index)); }

TEST_F(VMFuseTest, AConversionToAnIntegerGivesWhatItsInstructionGivesForEveryKind)
{
    std::vector<RValue> values = OperandValues();
    for (const RValue& v : values) {
        // The argument converted to an int32, back to a Real and returned.
        Code code;
        PushArgument(code, 0).Conv(VM_VARIABLE, VM_INT32).Conv(VM_INT32, VM_VARIABLE).Ret(VM_VARIABLE);
        ExpectSameAnswer(code, Described(v), 1, &v);
        EXPECT_EQ(FastFormAt(code, 8), VMOP_CONV_VI);
        // The same through a local (one form for the push and the conversion).
        Code local;
        PopLocal(PushArgument(local, 0), 0);
        PushLocal(local, 0).Conv(VM_VARIABLE, VM_INT32).Conv(VM_INT32, VM_VARIABLE).Ret(VM_VARIABLE);
        ExpectSameAnswer(local, "local, " + Described(v), 1, &v);
        EXPECT_EQ(FastFormAt(local, 16), VMOP_LOC_VI);
    }
    // A local never set, and two locals pushed where the second is converted.
    Code unset;
    PushLocal(unset, 1).Conv(VM_VARIABLE, VM_INT32).Conv(VM_INT32, VM_VARIABLE).Ret(VM_VARIABLE);
    EXPECT_FALSE(ExpectSameAnswer(unset, "unset local").errors.empty());
    Code pair;
    Prefix(Prefix(pair, Start::Real, 0, 2.5), Start::Real, 1, -7.5);
    PushLocal(PushLocal(pair, 0), 1).Conv(VM_VARIABLE, VM_INT32).Conv(VM_INT32, VM_VARIABLE);
    pair.Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    EXPECT_EQ(ExpectSameAnswer(pair, "two locals").bits, std::bit_cast<uint64_t>(2.5 - -7.0));
    EXPECT_EQ(FastFormAt(pair, 56), VMOP_LOC_VI);
    // Truncation toward zero, the minimum outside the range (and for NaN),
    // a text by its number, an array refused.
    Code code;
    PushArgument(code, 0).Conv(VM_VARIABLE, VM_INT32).Conv(VM_INT32, VM_VARIABLE).Ret(VM_VARIABLE);
    struct Case {
        RValue value;
        double expected;
    };
    for (const Case& c : {Case{RValue_MakeReal(-7.9), -7}, Case{RValue_MakeReal(2147483647.9), 2147483647},
                          Case{RValue_MakeReal(2147483648.0), INT32_MIN}, Case{values[16], INT32_MIN}}) {
        const Answer answer = Answered(code, false, 1, &c.value);
        EXPECT_EQ(answer.kind, VALUE_REAL);
        EXPECT_EQ(answer.bits, std::bit_cast<uint64_t>(c.expected)) << c.expected;
    }
    EXPECT_EQ(Answered(code, false, 1, &values.back()).bits, std::bit_cast<uint64_t>(12.0));
    RValue array = RValue_MakeUndefined();
    RValue_ArraySet(&array, &values[0], 0);
    EXPECT_EQ(Answered(code, false, 1, &array).errors, std::vector<std::string>{"DoConv :1: illegal array use"});
    RValue_Free(&array);
    FreeValues(values);
}

// An element of the script's own argument read in place answers what the
// plain read answers: every kind of element, an index past the end or below
// 0, an argument that is no array, an argument past the count.
TEST_F(VMFuseTest, AnArgumentsElementReadsAsThePlainReadWhateverTheArgument)
{
    std::vector<RValue> values = OperandValues();
    RValue array = RValue_MakeUndefined();
    for (size_t i = 0; i < values.size(); ++i) RValue_ArraySet(&array, &values[i], int32_t(i));
    std::vector<RValue> arguments = {array};
    arguments.insert(arguments.end(), values.begin(), values.end());
    const int32_t count = int32_t(values.size());
    for (const RValue& argument : arguments) {
        for (int32_t index : {0, 1, count - 1, count, -1}) {
            for (uint32_t which : {0u, 1u}) {
                // return argument[which][index]
                Code code;
                code.PushInt(index).W(kPushArgument).W(VM_REF_SCOPE_IN_WORD | which).Ret(VM_VARIABLE);
                EXPECT_EQ(FastFormAt(code, 8), VMOP_PUSHV_ARG_ELEM);
                ExpectSameAnswer(code, Described(argument) + " at " + std::to_string(index) + " of argument " + std::to_string(which),
                                 1, &argument);
            }
        }
    }
    // Read twice from one call: the array stays the caller's, unclaimed.
    Code twice;
    twice.PushInt(0).W(kPushArgument).W(VM_REF_SCOPE_IN_WORD).PushInt(0).W(kPushArgument).W(VM_REF_SCOPE_IN_WORD);
    twice.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    ExpectSameAnswer(twice, "read twice", 1, &array);
    RValue_Free(&array);
    FreeValues(values);
}

TEST_F(VMFuseTest, DivisionsOfRealsGiveWhatTheirOperatorsGiveForEveryKindAndDivisor)
{
    std::vector<RValue> values = OperandValues();
    const int32_t int_divisors[] = {0, -1, 7, INT32_MIN};
    for (uint32_t op : {OP_DIV, OP_REM, OP_MOD}) {
        for (const RValue& left : values) {
            for (const RValue& right : values) {
                const std::string what = "op " + std::to_string(op) + " " + Described(left) + " by " + Described(right);
                const RValue args[2] = {left, right};
                // Two variables.
                Code vv;
                PushArgument(PushArgument(vv, 0), 1).Binary(op, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
                ExpectSameAnswer(vv, "variables, " + what, 2, args);
                EXPECT_EQ(FastFormAt(vv, 16), VMOP_ARITH_DIV);
                if (right.Kind() == VALUE_REAL) {
                    // A variable by a double, and a double by a double.
                    Code vd;
                    PushArgument(vd, 0).PushD(right.val).Binary(op, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
                    ExpectSameAnswer(vd, "variable by a double, " + what, 2, args);
                    if (left.Kind() == VALUE_REAL) {
                        Code dd;
                        dd.PushD(left.val).PushD(right.val).Binary(op, VM_DOUBLE, VM_DOUBLE).Ret(VM_DOUBLE);
                        ExpectSameAnswer(dd, "doubles, " + what);
                        EXPECT_EQ(FastFormAt(dd, 24), VMOP_ARITH_DIV);
                    }
                }
                if (left.Kind() == VALUE_REAL) {
                    Code dv;
                    dv.PushD(left.val);
                    PushArgument(dv, 1).Binary(op, VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
                    ExpectSameAnswer(dv, "double by a variable, " + what, 2, args);
                }
            }
            // A variable and a double by an int32.
            for (int32_t divisor : int_divisors) {
                const std::string what = "op " + std::to_string(op) + " " + Described(left) + " by int " + std::to_string(divisor);
                Code vi;
                PushArgument(vi, 0).PushInt(divisor).Binary(op, VM_VARIABLE, VM_INT32).Ret(VM_VARIABLE);
                ExpectSameAnswer(vi, "variable, " + what, 1, &left);
                EXPECT_EQ(FastFormAt(vi, 16), VMOP_ARITH_DIV);
                if (left.Kind() != VALUE_REAL) continue;
                Code di;
                di.PushD(left.val).PushInt(divisor).Binary(op, VM_DOUBLE, VM_INT32).Ret(VM_DOUBLE);
                ExpectSameAnswer(di, "double, " + what);
            }
        }
    }
    // Known answers: fmod's sign, truncated quotients, a division by zero.
    struct Case {
        uint32_t op;
        double left, right, expected;
        const char* error;
    };
    const Case cases[] = {
        {OP_MOD, 7.5, 2, 1.5, nullptr},     {OP_MOD, -7.5, 2, -1.5, nullptr},  {OP_MOD, -8, 2, -0.0, nullptr},
        {OP_REM, -7.5, 2, -3, nullptr},     {OP_REM, 7.5, -1, -7, nullptr},   {OP_DIV, 1, 0, HUGE_VAL, nullptr},
        {OP_MOD, 1, 1e-11, 0, "DoMod :: Divide by zero"}, {OP_REM, 3, 0.5, 0, "DoRem :: Divide by zero"},
    };
    for (const Case& c : cases) {
        const RValue arg = RValue_MakeReal(c.left);
        Code code;
        PushArgument(code, 0).PushD(c.right).Binary(c.op, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
        const Answer answer = Answered(code, false, 1, &arg);
        if (c.error != nullptr) {
            EXPECT_EQ(answer.errors, std::vector<std::string>{c.error});
        } else {
            EXPECT_TRUE(answer.errors.empty()) << c.left << " " << c.right;
            EXPECT_EQ(answer.bits, std::bit_cast<uint64_t>(c.expected)) << c.left << " " << c.right;
        }
    }
    FreeValues(values);
}

TEST_F(VMFuseTest, BitwiseFormsOfIntegersGiveWhatTheirOperatorsGive)
{
    const int32_t values[] = {0, -1, 5, -6, 31, 32, 33, -33, INT32_MIN, INT32_MAX};
    for (uint32_t op : {OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR}) {
        for (uint32_t logical : {0u, 0x8000u}) {
            for (int32_t a : values) {
                for (int32_t b : values) {
                    Code code;
                    code.PushInt(a).PushInt(b).W(Op(op, VM_INT32, VM_INT32, logical)).Conv(VM_INT32, VM_VARIABLE).Ret(VM_VARIABLE);
                    ExpectSameAnswer(code, "op " + std::to_string(op) + " " + std::to_string(a) + ", " + std::to_string(b) +
                                               (logical ? " logical" : ""));
                    EXPECT_EQ(FastFormAt(code, 16), VMOP_BITS_II);
                }
            }
        }
    }
    // A logical right shift clears the sign; shift counts wrap at 32.
    Code code;
    code.PushInt(-8).PushInt(33).W(Op(OP_SHR, VM_INT32, VM_INT32, 0x8000)).Conv(VM_INT32, VM_VARIABLE).Ret(VM_VARIABLE);
    EXPECT_EQ(Answered(code, false).bits, std::bit_cast<uint64_t>(double(0x7FFFFFFC)));
}

// Operators of plain numbers of every kind (a double, int32 or int64 item;
// a value holding a Real, an int64 or a bool) give the kind and bits the
// operator rules give, wraps and shifts past the width included; a text
// beside a number falls back and reports as its handler does.
TEST_F(VMFuseTest, OperatorsOfNumbersOfEveryKindGiveWhatTheOperatorRulesGive)
{
    struct Number {
        std::string name;
        uint32_t type;
        std::function<void(Code&)> push;
    };
    const auto item_d = [](double d) { return Number{"d" + std::to_string(d), VM_DOUBLE, [d](Code& c) { c.PushD(d); }}; };
    const auto item_i = [](int32_t i) { return Number{"i" + std::to_string(i), VM_INT32, [i](Code& c) { c.PushInt(i); }}; };
    const auto item_l = [](int64_t l) { return Number{"l" + std::to_string(l), VM_INT64, [l](Code& c) { c.PushL(l); }}; };
    const auto value = [](Number n) {
        return Number{"v(" + n.name + ")", VM_VARIABLE, [n](Code& c) {
                          n.push(c);
                          c.Conv(n.type, VM_VARIABLE);
                      }};
    };
    const Number text{"v(text)", VM_VARIABLE, [](Code& c) { c.W(Op(kPush, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE); }};
    const Number truth{"v(true)", VM_VARIABLE, [](Code& c) { c.PushBool(1).Conv(VM_BOOL, VM_VARIABLE); }};
    const std::vector<Number> numbers = {
        item_d(2.5),  item_d(-3.75), item_d(1e19), item_i(33), item_i(INT32_MAX), item_i(-7),
        item_l(INT64_MAX), item_l(-5), item_l(int64_t(1) << 40), value(item_d(6.5)), value(item_d(-1e300)),
        value(item_l(INT64_MIN)), value(item_l(70)), truth, text,
    };
    int inline_forms = 0;
    for (uint32_t op : {OP_ADD, OP_SUB, OP_MUL, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR}) {
        for (uint32_t logical : {0u, 0x8000u}) {
            if (logical != 0 && op != OP_SHR) continue;
            for (const Number& left : numbers) {
                for (const Number& right : numbers) {
                    const uint32_t word = Op(op, right.type, left.type, logical);
                    if (VM_ResultSlot(op, (left.type << 4) | right.type) == 0) continue;
                    Code code;
                    left.push(code);
                    right.push(code);
                    const int32_t at = int32_t(code.words.size()) * 4;
                    code.W(word);
                    const uint32_t result = VM_BinaryResultType(word);
                    if (result != VM_VARIABLE) code.Conv(result, VM_VARIABLE);
                    code.Ret(VM_VARIABLE);
                    const std::string what = "op " + std::to_string(op) + (logical ? " logical " : " ") + left.name + ", " + right.name;
                    ExpectSameAnswer(code, what);
                    const VMInsn insn = InsnAt(code, at);
                    if (insn.op == VMOP_BINARY && !(left.type == VM_INT32 && right.type == VM_INT32)) {
                        EXPECT_EQ(insn.fast, VMOP_NUMBERS) << what;
                        ++inline_forms;
                    }
                }
            }
        }
    }
    EXPECT_GT(inline_forms, 0);
    // An int64 shifted right by an int32 keeps its low word (not its sign); by 64 or more a
    // left shift leaves nothing.
    Code low;
    low.PushL(-1).PushInt(4).W(Op(OP_SHR, VM_INT32, VM_INT64)).Conv(VM_INT64, VM_VARIABLE).Ret(VM_VARIABLE);
    EXPECT_EQ(Answered(low, false).bits, 0xFFFFFFFFull);
    Code gone;
    gone.PushL(3).Conv(VM_INT64, VM_VARIABLE).PushInt(64).W(Op(OP_SHL, VM_INT32, VM_VARIABLE)).Ret(VM_VARIABLE);
    const Answer shifted = Answered(gone, false);
    EXPECT_EQ(shifted.kind, uint32_t(VALUE_INT64));
    EXPECT_EQ(shifted.bits, 0u);
}

// A local or an argument copied into another, and a value popped into an
// argument, hold what their plain handlers leave, whatever each held (a
// text's holders, an unset local's report, an argument past the count).
TEST_F(VMFuseTest, CopiesIntoLocalsAndArgumentsHoldWhatTheirPlainHandlersHold)
{
    const uint32_t push_arg = Op(kPush, VM_VARIABLE, 0, uint16_t(-13));
    const uint32_t pop_arg = Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-13));
    const uint32_t ref = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    RValue texts[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    RValue_CreateString(&texts[0], "first");
    RValue_CreateString(&texts[1], "second");
    RValue wide;
    wide.v64 = int64_t(1) << 60;
    wide.flags = 0;
    wide.kind = VALUE_INT64;
    const RValue held[] = {RValue_MakeReal(4), texts[0], wide};
    // Where a copy comes from and goes: local (0, 1) or argument (0, 1, 2).
    struct Place {
        bool argument;
        int index;
    };
    const Place sources[] = {{false, 0}, {true, 0}}, destinations[] = {{false, 1}, {true, 1}, {true, 2}};
    for (Start local : {Start::Real, Start::Int64, Start::String, Start::Unset}) {
        for (const RValue& first : held) {
            for (const RValue& second : held) {
                RValue args[2] = {first, second};
                for (const Place& from : sources) {
                    for (const Place& to : destinations) {
                        Code code;
                        Prefix(code, local, 0, 2.5);
                        const int32_t at = int32_t(code.words.size()) * 4;
                        if (from.argument) code.W(push_arg).W(ref | uint32_t(from.index));
                        else PushLocal(code, from.index);
                        if (to.argument) code.W(pop_arg).W(ref | uint32_t(to.index));
                        else PopLocal(code, to.index);
                        // The destination read back, and the source too.
                        if (to.argument) code.W(push_arg).W(ref | uint32_t(to.index));
                        else PushLocal(code, to.index);
                        if (from.argument) code.W(push_arg).W(ref | uint32_t(from.index));
                        else PushLocal(code, from.index);
                        code.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
                        const std::string what = std::string(from.argument ? "argument " : "local ") + std::to_string(from.index) +
                                                 (to.argument ? " to argument " : " to local ") + std::to_string(to.index) +
                                                 " local kind " + std::to_string(int(local)) + " arguments " +
                                                 std::to_string(first.Kind()) + std::to_string(second.Kind());
                        ExpectSameAnswer(code, what, 2, args);
                        EXPECT_EQ(FastFormAt(code, at), VMOP_MOVE) << what;
                    }
                }
                // A value made on the stack popped into an argument.
                for (int index : {0, 1, 2}) {
                    Code code;
                    code.PushD(3.5).Conv(VM_DOUBLE, VM_VARIABLE);
                    const int32_t at = int32_t(code.words.size()) * 4;
                    code.W(pop_arg).W(ref | uint32_t(index)).W(push_arg).W(ref | uint32_t(index)).Ret(VM_VARIABLE);
                    const std::string what = "into argument " + std::to_string(index);
                    ExpectSameAnswer(code, what, 2, args);
                    EXPECT_EQ(FastFormAt(code, at), VMOP_POPV_ARG) << what;
                }
            }
        }
    }
    EXPECT_EQ(texts[0].pString->refCount, 1);
    RValue_Free(&texts[0]);
    RValue_Free(&texts[1]);
}

// Every pair of a left and a right number.
std::vector<std::pair<double, double>> Pairs(std::initializer_list<double> lefts, std::initializer_list<double> rights)
{
    std::vector<std::pair<double, double>> out;
    for (const double left : lefts)
        for (const double right : rights) out.emplace_back(left, right);
    return out;
}

// Two locals or arguments divided into a local answer and report as their
// instructions: every divisor (0, below 1, negative, -1, NaN), every kind,
// fractional and whole dividends (the int32 minimum's quotient by -1 past
// int32).
TEST_F(VMFuseTest, TwoVariablesDividedIntoALocalAnswerAsTheirInstructions)
{
    const uint32_t push_arg = Op(kPush, VM_VARIABLE, 0, uint16_t(-13));
    const uint32_t ref = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (uint32_t op : {OP_DIV, OP_REM, OP_MOD}) {
        for (const auto [dividend, divisor] : Pairs({45.5, -45.0, -2147483648.0}, {0.0, 0.5, -3.0, 7.0, -1.0, nan})) {
            for (Start start : {Start::Real, Start::Int64, Start::String, Start::Unset}) {
                RValue args[2] = {RValue_MakeReal(dividend), RValue_MakeReal(divisor)};
                for (const bool x_argument : {false, true}) {
                    for (const bool y_argument : {false, true}) {
                        Code code;
                        Prefix(code, start, 0, dividend);
                        Prefix(code, Start::Real, 1, divisor);
                        const int32_t at = int32_t(code.words.size()) * 4;
                        if (x_argument) code.W(push_arg).W(ref);
                        else PushLocal(code, 0);
                        if (y_argument) code.W(push_arg).W(ref | 1u);
                        else PushLocal(code, 1);
                        code.Binary(op, VM_VARIABLE, VM_VARIABLE);
                        PopLocal(code, 2);
                        PushLocal(code, 2).Ret(VM_VARIABLE);
                        const std::string what = "op " + std::to_string(op) + " of " + std::to_string(dividend) + " by " +
                                                 std::to_string(divisor) + " start " +
                                                 std::to_string(int(start)) + (x_argument ? " x argument" : "") +
                                                 (y_argument ? " y argument" : "");
                        ExpectSameAnswer(code, what, 2, args);
                        EXPECT_EQ(FastFormAt(code, at), VMOP_VARS_DIV_POP) << what;
                    }
                }
            }
        }
    }
}

// A repeat statement's count on the stack, stepped and tested in one form,
// turns as often and counts its branches as its instructions do, for any
// count (none, negative, past a pump) and step, its test by bt or bf.
TEST_F(VMFuseTest, ARepeatStatementsCountTurnsAsItsInstructions)
{
    for (const int32_t count : {-3, 0, 1, 2, 5000, INT32_MIN + 1}) {
        for (const int16_t step : {1, 2, -1}) {
            for (const bool by_bt : {true, false}) {
                Code code;
                Prefix(code, Start::Real, 1, 0);
                code.PushInt(count).W(Op(0x86, VM_INT32)).PushI(0).Set(VM_CMP_LE, VM_INT32, VM_INT32);
                const size_t skip = code.words.size();
                code.Branch(kBt, 0);
                const size_t top = code.words.size();
                PushLocal(code, 1).PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
                PopLocal(code, 1);
                // Past 100000 turns (a negative step) the count is cut short.
                PushLocal(code, 1).PushD(100000).Set(VM_CMP_GT, VM_VARIABLE, VM_DOUBLE);
                const size_t cut = code.words.size();
                code.Branch(kBt, 0);
                const int32_t at = int32_t(code.words.size()) * 4;
                code.PushI(step).Binary(OP_SUB, VM_INT32, VM_INT32).W(Op(0x86, VM_INT32)).Conv(VM_INT32, VM_BOOL);
                if (by_bt) {
                    code.Branch(kBt, int32_t(top) - int32_t(code.words.size()));
                } else {
                    code.Branch(kBf, 2);
                    code.Branch(0xB6, int32_t(top) - int32_t(code.words.size()));
                }
                const size_t end = code.words.size();
                code.words[skip] |= uint32_t(end - skip) & 0x7FFFFF;
                code.words[cut] |= uint32_t(end - cut) & 0x7FFFFF;
                code.W(Op(0x9E, VM_INT32));
                PushLocal(code, 1).Ret(VM_VARIABLE);
                const std::string what = "count " + std::to_string(count) + " step " + std::to_string(step) + (by_bt ? " bt" : " bf");
                ExpectSameAnswer(code, what);
                EXPECT_EQ(FastFormAt(code, at), VMOP_REPEAT_STEP) << what;
                uint32_t branches[2];
                for (const bool checked : {false, true}) {
                    const uint32_t before = VM_BranchCount();
                    Answered(code, checked);
                    branches[checked] = VM_BranchCount() - before;
                }
                EXPECT_EQ(branches[0], branches[1]) << what;
            }
        }
    }
}

// Two locals' result kept in a local (`c = a op b`, c one of them or
// another) holds what the instructions leave, for every kind each holds.
TEST_F(VMFuseTest, TwoLocalsResultIntoALocalHoldsWhatItsInstructionsLeave)
{
    const Start kinds[] = {Start::Real, Start::Int64, Start::String, Start::Unset};
    for (uint32_t op : {OP_ADD, OP_SUB, OP_MUL}) {
        for (Start a : kinds) {
            for (Start b : kinds) {
                for (Start c : {Start::Real, Start::String, Start::Unset}) {
                    for (int into : {0, 1, 2}) {
                        Code code;
                        Prefix(Prefix(Prefix(code, a, 0, 2.5), b, 1, -4), c, 2, 7);
                        const int32_t at = int32_t(code.words.size()) * 4;
                        PushLocal(PushLocal(code, 0), 1).Binary(op, VM_VARIABLE, VM_VARIABLE);
                        PopLocal(code, into);
                        PushLocal(code, into).Ret(VM_VARIABLE);
                        const std::string what = "op " + std::to_string(op) + " kinds " + std::to_string(int(a)) +
                                                 std::to_string(int(b)) + std::to_string(int(c)) + " into " + std::to_string(into);
                        ExpectSameAnswer(code, what);
                        EXPECT_EQ(FastFormAt(code, at), VMOP_LOC_LOC_ARITH_POP) << what;
                    }
                }
            }
        }
    }
}

// A local read as an expression's right operand, with what the expression
// has made so far under it: the push and the operator take one form, which
// gives what they give for each kind on either side, a local past the
// level's table among them, and stops at a breakpoint on the operator.
TEST_F(VMFuseTest, AnOperatorWithALocalAfterAnOperandMadeGivesWhatItsInstructionsGive)
{
    const Start kinds[] = {Start::Real, Start::Int64, Start::Bool, Start::String, Start::Unset};
    for (uint32_t op : {OP_ADD, OP_SUB, OP_MUL}) {
        for (Start left : kinds) {
            for (Start right : kinds) {
                for (int slot : {0, 4}) {
                    Code code;
                    Prefix(Prefix(code, left, 1, 2.5), right, slot, -4);
                    // (local 1 made a value by its conversion) op local `slot`.
                    PushLocal(code, 1).Conv(VM_VARIABLE, VM_VARIABLE);
                    const int32_t at = int32_t(code.words.size()) * 4;
                    PushLocal(code, slot).Binary(op, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
                    const std::string what = "op " + std::to_string(op) + " kinds " + std::to_string(int(left)) +
                                             std::to_string(int(right)) + " slot " + std::to_string(slot);
                    ExpectSame(code, what);
                    EXPECT_EQ(FastFormAt(code, at), VMOP_LOC_ARITH) << what;
                    if (left == Start::Real && right == Start::Real && slot == 0) {
                        const double expected = op == OP_ADD ? 2.5 - 4 : op == OP_SUB ? 2.5 + 4 : 2.5 * -4;
                        EXPECT_EQ(RunOnce(code, false).value, expected) << what;
                        ExpectStopsAtEach(code, {at + 8}, expected);
                    }
                }
            }
        }
    }
}

// A local's truth branched on (push.v; conv.v.b; bt/bf) takes one form,
// which goes where its instructions go for every kind and value, a local
// past the level's table among them, and stops at a breakpoint on the
// conversion or the branch.
TEST_F(VMFuseTest, ALocalsTruthBranchedOnGoesWhereItsInstructionsGo)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Start kind;
        double value;
    };
    const Case cases[] = {{Start::Real, 0},   {Start::Real, 0.5}, {Start::Real, 0.75}, {Start::Real, -1},
                          {Start::Real, nan}, {Start::Bool, 1},   {Start::Bool, 0},    {Start::Int64, 3},
                          {Start::String, 0}, {Start::Unset, 0}};
    for (const Case& at_case : cases) {
        for (uint32_t branch : {kBt, kBf}) {
            for (int slot : {0, 4}) {
                Code code;
                Prefix(code, at_case.kind, slot, at_case.value);
                const int32_t at = int32_t(code.words.size()) * 4;
                PushLocal(code, slot).Conv(VM_VARIABLE, VM_BOOL).Branch(branch, 6);
                code.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
                code.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
                const std::string what = "kind " + std::to_string(int(at_case.kind)) + " value " + std::to_string(at_case.value) +
                                         (branch == kBt ? " bt" : " bf") + " slot " + std::to_string(slot);
                ExpectSame(code, what);
                EXPECT_EQ(FastFormAt(code, at), VMOP_LOC_VAR_BR) << what;
                if (at_case.kind == Start::Real && slot == 0) {
                    const double expected = (at_case.value > 0.5) == (branch == kBt) ? 2 : 1;
                    EXPECT_EQ(RunOnce(code, false).value, expected) << what;
                    ExpectStopsAtEach(code, {at + 8, at + 12}, expected);
                }
            }
        }
    }
}

// A local of each kind (an argument's value stored into it, so any kind).
void StoreArgumentInLocal(Code& c, int argument, int slot)
{
    PushV(c, -13, VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | uint32_t(argument));
    PopLocal(c, slot);
}

RValue OfKind(uint32_t kind, double value)
{
    RValue v = RValue_MakeReal(value);
    switch (kind) {
    case VALUE_INT32: v.kind = VALUE_INT32, v.v64 = 0, v.v32 = int32_t(value); break;
    case VALUE_INT64: v.kind = VALUE_INT64, v.v64 = int64_t(value); break;
    case VALUE_BOOL: v.kind = VALUE_BOOL; break;
    case VALUE_UNDEFINED: v = RValue_MakeUndefined(); break;
    case VALUE_PTR: v.kind = VALUE_PTR, v.v64 = 0x1000; break;
    default: break;
    }
    return v;
}

// What the operators and conversions report for the kinds they refuse.
const error_sink::Pattern kKindErrors{"(undefined value|illegal pointer use)"};

struct KindCase {
    uint32_t kind;
    double value;
};

const KindCase kOperandKinds[] = {
    {VALUE_REAL, 2.5},     {VALUE_REAL, -0.0},      {VALUE_REAL, HUGE_VAL}, {VALUE_REAL, -HUGE_VAL},
    {VALUE_REAL, NAN},     {VALUE_REAL, 1e308},     {VALUE_INT32, 7},       {VALUE_INT32, -2147483647},
    {VALUE_INT64, 4e18},   {VALUE_INT64, -4e18},    {VALUE_BOOL, 1},        {VALUE_UNDEFINED, 0},
    {VALUE_PTR, 0},
};

// Locals 1, 0 and 2 from arguments 0, 1 and 2, then local 1 pushed.
Code& ThreeLocalsFirstPushed(Code& code)
{
    StoreArgumentInLocal(code, 0, 1);
    StoreArgumentInLocal(code, 1, 0);
    StoreArgumentInLocal(code, 2, 2);
    return PushLocal(code, 1);
}

// Local 2's truth tested by a bt whose distance the caller sets (its word
// answered); the way on drops what it pushed first, as `dropped`.
size_t JumpOnLocal2(Code& code, uint32_t dropped)
{
    PushLocal(code, 2).Conv(VM_VARIABLE, VM_BOOL);
    const size_t jump = code.words.size();
    code.Branch(kBt, 0).W(Op(0x9E, dropped));
    return jump;
}

// A branch into the operator of a fused `push.v local; op`: the way that
// jumps there runs the operator alone on what it pushed, the way through
// the push runs both, for any kinds on either side; push.l reads the same.
TEST_F(VMFuseTest, AnOperatorAfterALocalEnteredByABranchRunsAlone)
{
    for (bool push_l : {false, true}) {
        for (uint32_t op : {OP_ADD, OP_SUB, OP_MUL}) {
            for (const KindCase& left : kOperandKinds) {
                for (const KindCase& right : kOperandKinds) {
                    for (double flag : {0.0, 1.0}) {
                        // local 1 = left, local 0 = right, local 2 = flag.
                        Code code;
                        ThreeLocalsFirstPushed(code).PushD(10).Conv(VM_DOUBLE, VM_VARIABLE);
                        const size_t jump = JumpOnLocal2(code, VM_VARIABLE);
                        const int32_t head = int32_t(code.words.size()) * 4;
                        if (push_l) code.W(Op(0xC1, VM_VARIABLE, 0, uint16_t(-7))).W(LocalRef(0));
                        else PushLocal(code, 0);
                        code.words[jump] |= uint32_t(code.words.size() - jump) & 0x7FFFFF;
                        code.Binary(op, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
                        const RValue args[] = {OfKind(left.kind, left.value), OfKind(right.kind, right.value),
                                               RValue_MakeReal(flag)};
                        const std::string what = std::string(push_l ? "push.l" : "push.v") + " op " + std::to_string(op) +
                                                 " left " + std::to_string(left.kind) + "/" + std::to_string(left.value) +
                                                 " right " + std::to_string(right.kind) + "/" + std::to_string(right.value) +
                                                 " flag " + std::to_string(flag);
                        error_sink::AllowFatal refused(kKindErrors);
                        ExpectSame(code, what, 3, args);
                        EXPECT_EQ(FastFormAt(code, head), VMOP_LOC_ARITH) << what;
                        if (left.kind == VALUE_REAL && right.kind == VALUE_REAL) {
                            const double r = flag != 0 ? 10 : right.value;
                            const double expected = op == OP_ADD ? left.value + r : op == OP_SUB ? left.value - r : left.value * r;
                            const Outcome run = RunOnce(code, false, 3, args);
                            EXPECT_EQ(run.kind, uint32_t(VALUE_REAL)) << what;
                            if (std::isnan(expected)) EXPECT_TRUE(std::isnan(run.value)) << what;
                            else EXPECT_EQ(std::bit_cast<uint64_t>(run.value), std::bit_cast<uint64_t>(expected)) << what;
                        }
                    }
                }
            }
        }
    }
}

// A branch onto the conversion or the bt/bf of a fused `push.v local;
// conv.v.b; bt/bf`: the way that jumps there tests what it pushed (or the
// bool it made), the way through the push the local, for any kind.
TEST_F(VMFuseTest, ALocalsTruthEnteredByABranchPartWayTestsWhatWasPushed)
{
    for (bool onto_branch : {false, true}) {
        for (uint32_t branch : {kBt, kBf}) {
            for (const KindCase& pushed : kOperandKinds) {
                for (const KindCase& local : kOperandKinds) {
                    for (double flag : {0.0, 1.0}) {
                        // local 1 = what the jumping way pushes, local 0 = the tested one.
                        Code code;
                        ThreeLocalsFirstPushed(code);
                        if (onto_branch) code.Conv(VM_VARIABLE, VM_BOOL);
                        const size_t jump = JumpOnLocal2(code, onto_branch ? VM_BOOL : VM_VARIABLE);
                        const int32_t head = int32_t(code.words.size()) * 4;
                        PushLocal(code, 0);
                        if (!onto_branch) code.words[jump] |= uint32_t(code.words.size() - jump) & 0x7FFFFF;
                        code.Conv(VM_VARIABLE, VM_BOOL);
                        if (onto_branch) code.words[jump] |= uint32_t(code.words.size() - jump) & 0x7FFFFF;
                        code.Branch(branch, 6);
                        code.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
                        code.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
                        const RValue args[] = {OfKind(pushed.kind, pushed.value), OfKind(local.kind, local.value),
                                               RValue_MakeReal(flag)};
                        const std::string what = std::string(onto_branch ? "onto the branch" : "onto the conversion") +
                                                 (branch == kBt ? " bt" : " bf") + " pushed " + std::to_string(pushed.kind) +
                                                 "/" + std::to_string(pushed.value) + " local " + std::to_string(local.kind) +
                                                 "/" + std::to_string(local.value) + " flag " + std::to_string(flag);
                        error_sink::AllowFatal refused(kKindErrors);
                        ExpectSame(code, what, 3, args);
                        EXPECT_EQ(FastFormAt(code, head), VMOP_LOC_VAR_BR) << what;
                        const KindCase& tested = flag != 0 ? pushed : local;
                        const auto truth = [](const KindCase& c) { return c.kind == VALUE_REAL || c.kind == VALUE_BOOL; };
                        if (truth(tested) && (!onto_branch || truth(pushed))) {
                            const double expected = (tested.value > 0.5) == (branch == kBt) ? 2 : 1;
                            EXPECT_EQ(RunOnce(code, false, 3, args).value, expected) << what;
                        }
                    }
                }
            }
        }
    }
}

// A comparison of two values and the branch after it take one form and
// decide as the comparison does at the epsilon's edge, on NaN and for
// kinds it leaves to its handler.
TEST_F(VMFuseTest, AComparisonOfValuesAndItsBranchDecideAsTheComparison)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0, 1, 1 + 1e-6, -1, nan};
    for (const double epsilon : {0.0, 1e-5}) {
        Math_SetEpsilon(epsilon);
        for (uint32_t kind : {VM_CMP_LT, VM_CMP_LE, VM_CMP_EQ, VM_CMP_NE, VM_CMP_GE, VM_CMP_GT}) {
            for (uint32_t branch : {kBt, kBf}) {
                for (Start start : {Start::Real, Start::Int64, Start::String}) {
                    for (double a : values) {
                        for (double b : values) {
                            if (start == Start::Int64 && std::isnan(a)) continue;
                            Code code;
                            Prefix(code, start, 0, a);
                            PushLocal(code, 0).PushD(b).Conv(VM_DOUBLE, VM_VARIABLE);
                            const int32_t at = int32_t(code.words.size()) * 4;
                            code.Set(kind, VM_VARIABLE, VM_VARIABLE).Branch(branch, 6);
                            code.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
                            code.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
                            const std::string what = "kind " + std::to_string(kind) + " branch " + std::to_string(branch) +
                                                     " start " + std::to_string(int(start)) + " " + std::to_string(a) + " " +
                                                     std::to_string(b) + " epsilon " + std::to_string(epsilon);
                            ExpectSameAnswer(code, what);
                            EXPECT_EQ(FastFormAt(code, at), VMOP_SET_BR) << what;
                        }
                    }
                }
            }
        }
    }
}

// Two locals compared and the branch on it take one form, and decide as
// the comparison does for every kind of either local, at the epsilon's
// edge and on NaN.
TEST_F(VMFuseTest, TwoLocalsComparedAndTheirBranchDecideAsTheComparison)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {1, 1 + 1e-6, -1, nan};
    for (const double epsilon : {0.0, 1e-5}) {
        Math_SetEpsilon(epsilon);
        for (uint32_t kind : {VM_CMP_LT, VM_CMP_LE, VM_CMP_EQ, VM_CMP_NE, VM_CMP_GE, VM_CMP_GT}) {
            for (uint32_t branch : {kBt, kBf}) {
                for (Start left : {Start::Real, Start::Int64, Start::Bool, Start::String, Start::Unset}) {
                    for (Start right : {Start::Real, Start::Int64, Start::String}) {
                        for (double a : values) {
                            for (double b : values) {
                                if ((left == Start::Int64 && std::isnan(a)) || (right == Start::Int64 && std::isnan(b))) continue;
                                Code code;
                                Prefix(Prefix(code, left, 0, a), right, 1, b);
                                const int32_t at = int32_t(code.words.size()) * 4;
                                PushLocal(PushLocal(code, 0), 1).Set(kind, VM_VARIABLE, VM_VARIABLE).Branch(branch, 6);
                                code.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
                                code.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
                                const std::string what = "kind " + std::to_string(kind) + " branch " + std::to_string(branch) +
                                                         " starts " + std::to_string(int(left)) + "/" + std::to_string(int(right)) +
                                                         " " + std::to_string(a) + " " + std::to_string(b) + " epsilon " +
                                                         std::to_string(epsilon);
                                ExpectSameAnswer(code, what);
                                EXPECT_EQ(FastFormAt(code, at), VMOP_LOC_LOC_CMP_BR) << what;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A loop tested at its top against a bound in a local (`while (x < n)`),
// branched back to: the branch runs the test in place, and the loop
// answers, branches and pumps as its instructions do whatever the locals
// hold; a breakpoint on any instruction of the test stops there each turn.
TEST_F(VMFuseTest, ABranchBackToATestAgainstALocalRunsAsTheTestItReaches)
{
    VMHooks hooks = VM_Hooks();
    hooks.pumpMessages = [] { g_pumped_at.push_back(VM_BranchCount()); };
    VM_SetHooks(hooks);
    // while (local 0 < local 1) local 0 += 1.5, the b back 56 bytes after
    // the test at `test` (48 where both locals start as Reals); local 0
    // answered.
    const auto loop = [](Start counter, Start bound, double limit, int32_t* test = nullptr) {
        Code c;
        Prefix(Prefix(c, counter, 0, 7), bound, 1, limit);
        if (test != nullptr) *test = int32_t(c.words.size()) * 4;
        PushLocal(PushLocal(c, 0), 1).Set(VM_CMP_LT, VM_VARIABLE, VM_VARIABLE).Branch(kBf, 10);
        PushLocal(c, 0).PushD(1.5).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
        PopLocal(c, 0).Branch(0xB6, -14);
        PushLocal(c, 0).Ret(VM_VARIABLE);
        return c;
    };
    for (Start counter : {Start::Real, Start::Int64, Start::String, Start::Unset}) {
        for (Start bound : {Start::Real, Start::Int64, Start::Bool, Start::String}) {
            for (const double limit : {20.0, 9000.0}) {
                const std::string what = "starts " + std::to_string(int(counter)) + "/" + std::to_string(int(bound)) + " limit " +
                                         std::to_string(limit);
                int32_t test = 0;
                const Code code = loop(counter, bound, limit, &test);
                ASSERT_EQ(InsnAt(code, test + 56).op, VMOP_B) << what;
                EXPECT_EQ(FastFormAt(code, test), VMOP_LOC_LOC_CMP_BR) << what;
                EXPECT_EQ(FastFormAt(code, test + 56), VMOP_B_TEST) << what;
                ExpectSame(code, what);
                ExpectPumpsDueUnderBothDispatches(code, what, &kComparedErrors);
            }
        }
    }
    ExpectStopsAtEach(loop(Start::Real, Start::Real, 20), {48, 56, 64, 68, 104}, 20.5);
}

TEST_F(VMFuseTest, JoinedTextsHoldBothTextsWhole)
{
    const std::string texts[] = {"", "a", "abc", std::string(70000, 'x'), std::string("nu\0l", 4), std::string(1, '\0')};
    for (const std::string& first : texts) {
        for (const std::string& second : texts) {
            const std::string what = "lengths " + std::to_string(first.size()) + ", " + std::to_string(second.size());
            RValue args[2];
            for (int i = 0; i < 2; ++i) {
                const std::string& text = i == 0 ? first : second;
                args[i] = MakeKind(VALUE_STRING, 0);
                args[i].pString = new RValueString(text.data(), int32_t(text.size()));
            }
            // Two arguments joined; a local joined with an argument into itself.
            Code pair;
            PushArgument(PushArgument(pair, 0), 1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
            Code into;
            PushArgument(into, 0);
            PopLocal(into, 0);
            PushArgument(PushLocal(into, 0), 1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
            PopLocal(into, 0);
            PushLocal(into, 0).Ret(VM_VARIABLE);
            for (const Code* code : {&pair, &into}) {
                const Answer answer = ExpectSameAnswer(*code, what, 2, args);
                EXPECT_EQ(answer.kind, VALUE_STRING) << what;
                EXPECT_EQ(answer.text, first + second) << what;
            }
            EXPECT_EQ(args[0].pString->refCount, 1) << what;
            EXPECT_EQ(args[1].pString->refCount, 1) << what;
            RValue_Free(&args[0]);
            RValue_Free(&args[1]);
        }
    }
    // A text and a number is no join: the operator's error.
    RValue args[2] = {RValue_MakeUndefined(), RValue_MakeReal(1)};
    RValue_CreateString(&args[0], "a");
    Code code;
    PushArgument(PushArgument(code, 0), 1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    EXPECT_EQ(ExpectSameAnswer(code, "text and number", 2, args).errors, std::vector<std::string>{"DoAdd :: Execution Error"});
    RValue_Free(&args[0]);
}

TEST_F(VMFuseTest, TextsAppendedToALocalLeaveEveryOtherHolderItsText)
{
    // s (local 0) gains argument r % 6 each round, past the small blocks; now
    // and then local 1 takes s first (a second holder, the last time while
    // s is short), s is joined with itself, or the sum goes into local 2,
    // which holds a number.
    const std::string parts[] = {"a", "\xc3\xa9", std::string(1, '\0'), "\xff", "0123456789ab", ""};
    RValue args[6];
    for (int i = 0; i < 6; ++i) {
        args[i] = MakeKind(VALUE_STRING, 0);
        args[i].pString = new RValueString(parts[i].data(), int32_t(parts[i].size()));
    }
    Code code;
    Prefix(code, Start::Real, 2, 1);
    PushArgument(code, 0);
    PopLocal(code, 0);
    PushArgument(code, 5);
    PopLocal(code, 1);
    std::string s = parts[0], t, other;
    int32_t add_at = -1;
    for (int r = 1; r <= 80; ++r) {
        if (r % 7 == 0 && r < 50) {
            PopLocal(PushLocal(code, 0), 1);
            t = s;
        }
        if (r == 3 || r == 20) {
            PushLocal(PushLocal(code, 0), 0).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
            PopLocal(code, 0);
            s += s;
        }
        PushArgument(PushLocal(code, 0), r % 6);
        if (add_at < 0) add_at = int32_t(code.words.size() * 4);
        code.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        PopLocal(code, r % 13 == 0 ? 2 : 0);
        (r % 13 == 0 ? other : s) = s + parts[r % 6];
    }
    // t, then other, then s.
    PushLocal(PushLocal(code, 1), 2).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    PushLocal(code, 0).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    EXPECT_EQ(FastFormAt(code, add_at), VMOP_ARITH_POP);
    const Answer answer = ExpectSameAnswer(code, "appended", 6, args);
    EXPECT_EQ(answer.kind, VALUE_STRING);
    EXPECT_EQ(answer.text, t + other + s);
    EXPECT_LT(t.size() + 18, size_t(256));
    EXPECT_GT(s.size(), size_t(256));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(args[i].pString->refCount, 1) << i;
        EXPECT_EQ(std::string(args[i].pString->text, size_t(args[i].pString->length)), parts[i]) << i;
        RValue_Free(&args[i]);
    }
}

TEST_F(VMFuseTest, ASharedOneLetterTextAppendedToALocalStaysItsLetter)
{
    // local 0 = the letter b (the record every one-letter b answer shares),
    // then local 0 += "x" three times; local 1 = chr(98)'s b, kept apart.
    RValue args[3] = {RValue_MakeUndefined(), MakeKind(VALUE_STRING, 0), RValue_MakeUndefined()};
    String_CharAt(&args[0], "abc", 2);
    args[1].pString = new RValueString("x");
    String_Chr(&args[2], 'b');
    RValueString* const shared = args[0].pString;
    ASSERT_EQ(args[2].pString, shared);
    Code code;
    Prefix(code, Start::Real, 2, 1);
    PopLocal(PushArgument(code, 0), 0);
    PopLocal(PushArgument(code, 2), 1);
    int32_t add_at = -1;
    for (int r = 0; r < 3; ++r) {
        PushArgument(PushLocal(code, 0), 1);
        if (add_at < 0) add_at = int32_t(code.words.size() * 4);
        code.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        PopLocal(code, 0);
    }
    PushLocal(PushLocal(code, 0), 1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    EXPECT_EQ(FastFormAt(code, add_at), VMOP_ARITH_POP);
    EXPECT_EQ(ExpectSameAnswer(code, "appended to a letter", 3, args).text, "bxxxb");
    EXPECT_EQ(std::string(shared->text, size_t(shared->length)), "b");
    RValue again = RValue_MakeUndefined();
    String_Copy(&again, "xbx", 2, 1);
    EXPECT_EQ(again.pString, shared);
    EXPECT_STREQ(RValue_GetStringText(&again), "b");
    for (RValue* v : {&args[0], &args[1], &args[2], &again}) RValue_Free(v);
}

// An element of local `slot`: the index is pushed, then the reference.
uint32_t ElementRef(int slot) { return VM_REF_SCOPE_IN_WORD | uint32_t(100000 + slot); }
Code& PushElement(Code& c, int slot, int32_t index)
{
    return c.PushInt(index).W(Op(kPush, VM_VARIABLE, 0, uint16_t(-7))).W(ElementRef(slot));
}
// The variable on top stored into an element of local `slot`.
Code& PopElement(Code& c, int slot, int32_t index)
{
    return c.PushInt(index).W(Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-7))).W(ElementRef(slot));
}

TEST_F(VMFuseTest, LocalArraysWrittenAndReadInAnyOrderHoldWhatTheirPlainHandlersHold)
{
    std::vector<int32_t> in_order, reversed, scattered, across_rows, again;
    for (int32_t i = 0; i < 300; ++i) in_order.push_back(i);
    reversed.assign(in_order.rbegin(), in_order.rend());
    for (int32_t i = 0; i < 300; ++i) scattered.push_back(i * 37 % 300);
    for (int32_t i = 31990; i < 32010; ++i) across_rows.push_back(i);
    across_rows.push_back(64005);
    for (int32_t i = 0; i < 20; ++i) again.push_back(i % 10);
    const std::vector<int32_t>* orders[] = {&in_order, &reversed, &scattered, &across_rows, &again};
    for (const std::vector<int32_t>* order : orders) {
        // local 0[index] = n * 0.5 for the n-th index; then local 1 = the sum
        // of the elements written, and local 0 returned.
        Code code;
        for (size_t n = 0; n < order->size(); ++n) {
            code.PushD(double(n) * 0.5).Conv(VM_DOUBLE, VM_VARIABLE);
            PopElement(code, 0, (*order)[n]);
        }
        code.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE);
        PopLocal(code, 1);
        for (int32_t index : *order) {
            PushLocal(code, 1);
            PushElement(code, 0, index).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
            PopLocal(code, 1);
        }
        Code whole = code;
        PushLocal(code, 1).Ret(VM_VARIABLE);
        PushLocal(whole, 0).Ret(VM_VARIABLE);
        const std::string what = "order of " + std::to_string(order->size()) + " from " + std::to_string(order->front());
        EXPECT_EQ(FastFormAt(code, 24), VMOP_POPV_LOCAL_ELEM) << what;
        const Answer sum = ExpectSameAnswer(code, what);
        EXPECT_TRUE(sum.errors.empty()) << what;
        // Each row as both dispatches leave it: counts are the highest column + 1.
        std::string rows[2];
        for (bool checked : {false, true}) {
            VMBuffer* buffer = whole.Buffer();
            buffer->locals = 3;
            VM_SetStackChecks(checked);
            RValue result = RValue_MakeUndefined();
            VM_ExecBuffer(buffer, "rows", nullptr, nullptr, &result);
            VM_SetStackChecks(false);
            rows[checked] = RowsOf(result);
            if (order == &in_order) {
                EXPECT_EQ(result.pArray->rows[0].count, 300);
            }
            if (order == &across_rows) {
                EXPECT_EQ(result.pArray->rowCount, 3);
                EXPECT_EQ(result.pArray->rows[0].count, 32000);
                EXPECT_EQ(result.pArray->rows[1].count, 10);
                EXPECT_EQ(result.pArray->rows[2].count, 6);
            }
            RValue_Free(&result);
            VMBuffer_Free(buffer);
        }
        EXPECT_EQ(rows[0], rows[1]) << what;
    }
}

TEST_F(VMFuseTest, ElementAccessesOutsideAnArrayReportAsTheirPlainHandlers)
{
    // local 0 = [0, 1, 2, 3, 4, 5] grown in order (room past its count),
    // then one access; local 2 holds a Real, local 1 nothing.
    const auto prefix = [](Code& c) -> Code& {
        for (int32_t i = 0; i < 6; ++i) PopElement(c.PushD(i).Conv(VM_DOUBLE, VM_VARIABLE), 0, i);
        return Prefix(c, Start::Real, 2, 4);
    };
    struct Case {
        const char* what;
        int slot;
        int32_t index;
        bool write;
        bool fails;
    };
    const Case cases[] = {
        {"read at the count", 0, 6, false, true},     {"read in the row's room", 0, 8, false, true},
        {"read of a row past the rows", 0, 32000, false, true}, {"read at -1", 0, -1, false, true},
        {"read of the last", 0, 5, false, false},     {"read of a Real", 2, 0, false, true},
        {"read of an unset local", 1, 0, false, true}, {"write at -1", 0, -1, true, true},
        {"write at -32000", 0, -32000, true, true},   {"write in the room", 0, 9, true, false},
        {"write past the room", 0, 900, true, false}, {"write into a Real", 2, 3, true, false},
        {"write into an unset local", 1, 2, true, false},
    };
    for (const Case& c : cases) {
        Code code;
        prefix(code);
        if (c.write) {
            PopElement(code.PushD(9).Conv(VM_DOUBLE, VM_VARIABLE), c.slot, c.index);
            PushLocal(code, c.slot).Ret(VM_VARIABLE);
        } else {
            PushElement(code, c.slot, c.index).Ret(VM_VARIABLE);
        }
        const Answer answer = ExpectSameAnswer(code, c.what);
        EXPECT_EQ(answer.errors.empty(), !c.fails) << c.what;
    }
    // The texts of the commonest: the row and column asked for, and the array's rows and the row's count.
    Code past;
    prefix(past);
    PushElement(past, 0, 8).Ret(VM_VARIABLE);
    EXPECT_EQ(Answered(past, false).errors,
              std::vector<std::string>{"Push :: Execution Error - Variable Index [0,8] out of range [1,6] - -7.<unknown variable>(100000,8)"});
}

TEST_F(VMFuseTest, ElementsOfEveryKindAndSharedArraysReadAndWriteAsTheirPlainHandlers)
{
    // Elements written from the arguments (every kind), read back and
    // returned one at a time; a string overwritten by each kind.
    std::vector<RValue> values = OperandValues();
    RValue nested = RValue_MakeUndefined();
    RValue one = RValue_MakeReal(1);
    RValue_ArraySet(&nested, &one, 3);
    values.push_back(nested);
    for (size_t at = 0; at < values.size(); ++at) {
        const RValue args[2] = {values[at], values.back()};
        const std::string what = Described(values[at]);
        Code read;
        PopElement(PushArgument(read, 0), 0, 1);
        PushElement(read, 0, 1).Ret(VM_VARIABLE);
        ExpectSameAnswer(read, "read back, " + what, 2, args);
        Code over;
        over.W(Op(kPush, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE);
        PopElement(over, 0, 1);
        PopElement(PushArgument(over, 0), 0, 1);
        PushElement(over, 0, 1).Ret(VM_VARIABLE);
        ExpectSameAnswer(over, "over a string, " + what, 2, args);
    }
    // The string arguments are held by nothing else once the runs end.
    EXPECT_EQ(values[values.size() - 2].pString->refCount, 1);
    // A copy shares the rows until one writes: the owner writes in place
    // (seen by the copy), the copy writes its own rows.
    Code shared;
    for (int32_t i = 0; i < 2; ++i) PopElement(shared.PushD(i + 1).Conv(VM_DOUBLE, VM_VARIABLE), 0, i);
    PushLocal(shared, 0);
    PopLocal(shared, 1);
    PopElement(shared.PushD(7).Conv(VM_DOUBLE, VM_VARIABLE), 0, 1);  // owner: seen by the copy
    PopElement(shared.PushD(9).Conv(VM_DOUBLE, VM_VARIABLE), 1, 0);  // the copy: its own rows
    PopElement(shared.PushD(5).Conv(VM_DOUBLE, VM_VARIABLE), 0, 2);  // the owner again, past the count
    // local 0[0] + 10 * local 0[1] + 100 * local 1[0] + 1000 * local 1[1] + 10000 * local 0[2]
    PushElement(shared, 0, 0);
    PushElement(shared, 0, 1).PushD(10).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    PushElement(shared, 1, 0).PushD(100).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    PushElement(shared, 1, 1).PushD(1000).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    PushElement(shared, 0, 2).PushD(10000).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    shared.Ret(VM_VARIABLE);
    const Answer answer = ExpectSameAnswer(shared, "a shared array");
    EXPECT_EQ(answer.bits, std::bit_cast<uint64_t>(1 + 10 * 7 + 100 * 9 + 1000 * 7 + 10000 * 5.0));
    FreeValues(values);
}

}  // namespace

namespace {

// An element of local `slot` at the index on the stack: pushed, or the item
// under the index popped into it.
Code& PushElementAt(Code& c, int slot) { return c.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-7))).W(ElementRef(slot)); }
Code& PopElementAt(Code& c, int slot) { return c.W(Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-7))).W(ElementRef(slot)); }
// Local `slot` made an index.
Code& IndexOf(Code& c, int slot) { return PushLocal(c, slot).Conv(VM_VARIABLE, VM_INT32); }
// Local `slot` plus one (push.i), or less one (push.d), as an index.
Code& SteppedIndexOf(Code& c, int slot, bool up)
{
    PushLocal(c, slot);
    if (up) return c.PushI(1).Binary(OP_ADD, VM_VARIABLE, VM_INT32).Conv(VM_VARIABLE, VM_INT32);
    return c.PushD(1).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE).Conv(VM_VARIABLE, VM_INT32);
}
// local `row` * 32000 + local `column`, as an index.
Code& RowColumnOf(Code& c, int row, int column)
{
    IndexOf(c, row).PushInt(32000).Binary(OP_MUL, VM_INT32, VM_INT32);
    return IndexOf(c, column).Binary(OP_ADD, VM_INT32, VM_INT32);
}

TEST_F(VMFuseTest, ElementsAtIndexesLocalsMakeAnswerAsTheirPlainHandlers)
{
    // An array in arithmetic (a shared one's second holder) is the operator's report.
    error_sink::AllowFatal arrays(error_sink::Pattern{"^illegal array use$"});
    // local 0 = [10, 11, 12, 13, 14, 15] grown in order (room past its
    // count), or a Real, or nothing; local 1 the index (and the row), local
    // 2 the value, the sum or the column.
    enum class Array { Grown, Real, Unset, Shared };
    const auto array = [](Code& c, Array kind) -> Code& {
        if (kind == Array::Real) return Prefix(c, Start::Real, 0, 4);
        if (kind == Array::Unset) return c;
        for (int32_t i = 0; i < 6; ++i) PopElement(c.PushD(10 + i).Conv(VM_DOUBLE, VM_VARIABLE), 0, i);
        // A second holder: the owner still writes in place.
        if (kind == Array::Shared) PopLocal(PushLocal(c, 0), 2);
        return c;
    };
    struct Index {
        Start start;
        double value;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Index indexes[] = {{Start::Real, 2},     {Start::Real, 2.75},  {Start::Real, 5},      {Start::Real, 6},
                             {Start::Real, 40},    {Start::Real, -1},    {Start::Real, -0.5},   {Start::Real, 32001},
                             {Start::Real, 1e10},  {Start::Real, nan},   {Start::Int64, 3},     {Start::Bool, 1},
                             {Start::String, 0},   {Start::Unset, 0}};
    for (Array kind : {Array::Grown, Array::Real, Array::Unset, Array::Shared}) {
        for (const Index& index : indexes) {
            for (Start other : {Start::Real, Start::String, Start::Unset}) {
                const std::string what = "array " + std::to_string(int(kind)) + " index " + std::to_string(int(index.start)) +
                                         "/" + std::to_string(index.value) + " other " + std::to_string(int(other));
                const bool fused = kind == Array::Grown && index.start == Start::Real && other == Start::Real;
                const auto start = [&](Code& c) -> int32_t {
                    Prefix(Prefix(array(c, kind), index.start, 1, index.value), kind == Array::Shared ? Start::Unset : other, 2, 3);
                    return int32_t(c.words.size() * 4);
                };
                // Each program and the form it starts with past the set-up
                // (after a constant's push and conversion, 16 bytes, for two).
                const auto ret = [](Code& c, int slot) { PushLocal(c, slot).Ret(VM_VARIABLE); };
                const auto into = [&](Code& c, uint32_t op, int slot) {
                    PopLocal(c.Binary(op, VM_VARIABLE, VM_VARIABLE), slot);
                    ret(c, slot);
                };
                const auto nine = [](Code& c) -> Code& { return c.PushD(9).Conv(VM_DOUBLE, VM_VARIABLE); };
                struct Program {
                    const char* name;
                    std::function<void(Code&)> body;
                    uint8_t form;
                    int32_t head;
                };
                const Program programs[] = {
                    {"read", [&](Code& c) { PushElementAt(IndexOf(c, 1), 0).Ret(VM_VARIABLE); }, VMOP_LOC_ELEM_PUSH, 0},
                    // The array (or its other holder) returned.
                    {"write", [&](Code& c) { ret(PopElementAt(IndexOf(nine(c), 1), 0), kind == Array::Shared ? 2 : 0); },
                     VMOP_LOC_ELEM_POP, 16},
                    // The constant's push heads a form of its own, as push.d or push.i.
                    {"write a constant", [&](Code& c) { ret(PopElementAt(IndexOf(nine(c), 1), 0), kind == Array::Shared ? 2 : 0); },
                     VMOP_K_LOC_ELEM_POP, 0},
                    {"write an integer constant",
                     [&](Code& c) { ret(PopElementAt(IndexOf(c.PushI(9).Conv(VM_INT32, VM_VARIABLE), 1), 0), kind == Array::Shared ? 2 : 0); },
                     VMOP_K_LOC_ELEM_POP, 0},
                    {"store a local", [&](Code& c) { ret(PopElementAt(IndexOf(PushLocal(c, 2), 1), 0), 0); }, VMOP_LOC_LOC_ELEM_POP, 0},
                    {"sum", [&](Code& c) { into(PushElementAt(IndexOf(PushLocal(c, 2), 1), 0), OP_ADD, 2); }, VMOP_LOC_ELEM_ARITH_POP, 0},
                    // Into the array's own local: it holds what a fast form leaves alone.
                    {"into the array's local", [&](Code& c) { into(PushElementAt(IndexOf(PushLocal(c, 2), 1), 0), OP_SUB, 0); },
                     VMOP_LOC_ELEM_ARITH_POP, 0},
                    // Row local 1 and column local 2; the row local stored, the column local in a sum.
                    {"read at a step", [&](Code& c) { PushElementAt(SteppedIndexOf(c, 1, true), 0).Ret(VM_VARIABLE); },
                     VMOP_LOC_K_ELEM_PUSH, 0},
                    {"write at a step", [&](Code& c) { ret(PopElementAt(SteppedIndexOf(nine(c), 1, false), 0), 0); },
                     VMOP_LOC_K_ELEM_POP, 16},
                    {"row and column read", [&](Code& c) { PushElementAt(RowColumnOf(c, 1, 2), 0).Ret(VM_VARIABLE); },
                     VMOP_LOC2_ELEM_PUSH, 0},
                    {"row and column write", [&](Code& c) { ret(PopElementAt(RowColumnOf(nine(c), 1, 2), 0), 0); }, VMOP_LOC2_ELEM_POP, 16},
                    {"row and column store a local", [&](Code& c) { ret(PopElementAt(RowColumnOf(PushLocal(c, 1), 1, 2), 0), 0); },
                     VMOP_LOC_LOC2_ELEM_POP, 0},
                    {"row and column sum", [&](Code& c) { into(PushElementAt(RowColumnOf(PushLocal(c, 2), 1, 2), 0), OP_SUB, 2); },
                     VMOP_LOC2_ELEM_ARITH_POP, 0},
                };
                for (const Program& program : programs) {
                    // The array stored into itself: a cycle no count frees.
                    if (kind == Array::Shared && program.form == VMOP_LOC_LOC_ELEM_POP) continue;
                    Code code;
                    const int32_t at = start(code);
                    program.body(code);
                    ExpectSameAnswer(code, std::string(program.name) + ", " + what);
                    if (fused) {
                        EXPECT_EQ(FastFormAt(code, at + program.head), program.form) << program.name << ", " << what;
                    }
                }
            }
        }
    }
    // Row and column indexes past a row, negative and wrapping past int32:
    // the element written and read back, and the rows left.
    const double rows[][2] = {{0, 5}, {0, 31999}, {0, 32000}, {1, -1}, {-1, 40000}, {70000, 0}, {67109, 1}, {0.5, 2.5}};
    for (const auto& rc : rows) {
        const std::string what = "row " + std::to_string(rc[0]) + " column " + std::to_string(rc[1]);
        for (bool back : {true, false}) {
            Code put;
            Prefix(Prefix(array(put, Array::Grown), Start::Real, 1, rc[0]), Start::Real, 2, rc[1]);
            PopElementAt(RowColumnOf(put.PushD(8).Conv(VM_DOUBLE, VM_VARIABLE), 1, 2), 0);
            if (back) PushElementAt(RowColumnOf(put, 1, 2), 0).Ret(VM_VARIABLE);
            else PushLocal(put, 0).Ret(VM_VARIABLE);
            ExpectSameAnswer(put, what + (back ? " read back" : " rows"));
        }
    }
}

TEST_F(VMFuseTest, DivisionsByConstantsIntoLocalsAnswerAsTheirInstructions)
{
    std::vector<RValue> values = OperandValues();
    values.push_back(RValue_MakeReal(-9.0));
    values.push_back(RValue_MakeReal(1e15 + 3));
    struct Constant {
        bool real;
        double value;
    };
    const Constant constants[] = {{true, 7},    {true, -7},  {true, 2.5},  {true, 0},   {true, 0.5},
                                  {true, 1e-11}, {true, 1},  {true, -1},   {true, 1e16}, {true, 9007199254740992.0},
                                  {true, std::numeric_limits<double>::quiet_NaN()}, {false, 3}, {false, -1}, {false, 0},  {false, INT32_MIN}};
    for (uint32_t op : {OP_DIV, OP_REM, OP_MOD}) {
        for (const Constant& k : constants) {
            for (const RValue& v : values) {
                for (Start into : {Start::Real, Start::String}) {
                    const std::string what = "op " + std::to_string(op) + " by " + std::to_string(k.value) + (k.real ? "" : " (int)") +
                                             " of " + Described(v) + (into == Start::String ? " into a string" : "");
                    const uint32_t type = k.real ? VM_DOUBLE : VM_INT32;
                    const auto divide = [&](Code& c) -> Code& {
                        if (k.real) c.PushD(k.value);
                        else c.PushInt(int32_t(k.value));
                        c.Binary(op, VM_VARIABLE, type);
                        return PopLocal(c, 1);
                    };
                    // local 1 = argument / K; local 1 = (local 1 + 3) / K.
                    Code once;
                    Prefix(once, into, 1, 0);
                    divide(PushArgument(once, 0));
                    PushLocal(once, 1).Ret(VM_VARIABLE);
                    ExpectSameAnswer(once, what, 1, &v);
                    Code stepped;
                    Prefix(Prefix(stepped, into, 1, 0), Start::Real, 2, 0);
                    PopLocal(PushArgument(stepped, 0), 2);
                    divide(PushLocal(stepped, 2).PushD(3).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE));
                    PushLocal(stepped, 1).Ret(VM_VARIABLE);
                    ExpectSameAnswer(stepped, "stepped, " + what, 1, &v);
                    // int(local 2 / K), returned as a Real.
                    Code index;
                    PopLocal(PushArgument(index, 0), 2);
                    const int32_t at = int32_t(index.words.size() * 4);
                    PushLocal(index, 2);
                    if (k.real) index.PushD(k.value);
                    else index.PushInt(int32_t(k.value));
                    index.Binary(op, VM_VARIABLE, type).Conv(VM_VARIABLE, VM_INT32).Conv(VM_INT32, VM_VARIABLE).Ret(VM_VARIABLE);
                    ExpectSameAnswer(index, "index, " + what, 1, &v);
                    if (k.value == 7 || op == OP_DIV) {
                        EXPECT_EQ(FastFormAt(index, at), VMOP_LOC_K_DIV_VI) << what;
                    }
                    // local 2 / K and argument / K pushed (`i % n` in a
                    // switch or a comparison), returned.
                    Code pushed;
                    PopLocal(PushArgument(pushed, 0), 2);
                    const int32_t local_at = int32_t(pushed.words.size() * 4);
                    PushLocal(pushed, 2);
                    if (k.real) pushed.PushD(k.value);
                    else pushed.PushInt(int32_t(k.value));
                    pushed.Binary(op, VM_VARIABLE, type).Ret(VM_VARIABLE);
                    ExpectSameAnswer(pushed, "pushed, " + what, 1, &v);
                    Code top;
                    PushArgument(top, 0);
                    const int32_t top_at = int32_t(top.words.size() * 4);
                    if (k.real) top.PushD(k.value);
                    else top.PushInt(int32_t(k.value));
                    top.Binary(op, VM_VARIABLE, type).Ret(VM_VARIABLE);
                    ExpectSameAnswer(top, "on top, " + what, 1, &v);
                    // local 1 = local 2 / K.
                    Code moved;
                    Prefix(Prefix(moved, into, 1, 0), Start::Real, 2, 0);
                    PopLocal(PushArgument(moved, 0), 2);
                    const int32_t moved_at = int32_t(moved.words.size() * 4);
                    divide(PushLocal(moved, 2));
                    PushLocal(moved, 1).Ret(VM_VARIABLE);
                    ExpectSameAnswer(moved, "local into local, " + what, 1, &v);
                    if (k.value == 7 || op == OP_DIV) {
                        EXPECT_EQ(FastFormAt(moved, moved_at), VMOP_LOC_K_DIV_INTO) << what;
                        EXPECT_EQ(FastFormAt(pushed, local_at), VMOP_LOC_K_DIV) << what;
                        EXPECT_EQ(FastFormAt(top, top_at), VMOP_K_DIV) << what;
                    }
                }
            }
        }
    }
    FreeValues(values);
}

// A remainder gives fmod's answer to the bit in every form that computes
// one: of variables, by a double, of doubles, into a local (the fused
// division by a constant) and by an int32; across every sign, zero results,
// dividends on both sides of 2^52 and 2^53 and near 2^63, NaN and the
// infinities, and divisors past the int32 range and near 2^52 and 2^53;
// whole numbers at the int32 range's ends (its minimum by -1 included).
TEST_F(VMFuseTest, RemaindersInEveryFormAreFmodsToTheBit)
{
    const double p52 = 4503599627370496.0, p53 = 2 * p52, p63 = 9223372036854775808.0;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<double> lefts;
    for (double d : {0.0, 7.0, 14.0 * 3000000000.0, p52 - 1, p52, p52 + 1, p53 - 1, p53 + 2, p63 - 1024, p63, 123456789012345.0,
                     inf, nan, 2.5, 123456789.0, 2147483647.0, 2147483648.0})
        for (double s : {1.0, -1.0}) lefts.push_back(s * d);
    std::vector<double> divisors;
    for (double d : {1.0, 7.0, 360.0, 2147483647.0, 2147483648.0, 3000000000.0, 4294967296.0, p52 - 1, p52 + 1, p53 - 1})
        for (double s : {1.0, -1.0}) divisors.push_back(s * d);
    for (double left : lefts) {
        for (double k : divisors) {
            const std::string what = std::to_string(left) + " mod " + std::to_string(k);
            const double want = std::fmod(left, k);
            const uint64_t bits = std::isnan(want) ? 1 : std::bit_cast<uint64_t>(want);
            const RValue args[2] = {RValue_MakeReal(left), RValue_MakeReal(k)};
            Code vv;
            PushArgument(PushArgument(vv, 0), 1).Binary(OP_MOD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
            EXPECT_EQ(ExpectSameAnswer(vv, what, 2, args).bits, bits) << "variables " << what;
            Code vd;
            PushArgument(vd, 0).PushD(k).Binary(OP_MOD, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
            EXPECT_EQ(ExpectSameAnswer(vd, what, 2, args).bits, bits) << "variable by double " << what;
            Code dd;
            dd.PushD(left).PushD(k).Binary(OP_MOD, VM_DOUBLE, VM_DOUBLE).Ret(VM_DOUBLE);
            EXPECT_EQ(ExpectSameAnswer(dd, what).bits, bits) << "doubles " << what;
            // The argument, and then a local, by the constant into a local.
            Code into;
            Prefix(into, Start::Real, 1, 0);
            PushArgument(into, 0);
            const int32_t divided = int32_t(into.words.size() * 4);
            into.PushD(k).Binary(OP_MOD, VM_VARIABLE, VM_DOUBLE);
            PopLocal(into, 1);
            PushLocal(into, 1).Ret(VM_VARIABLE);
            EXPECT_EQ(FastFormAt(into, divided), VMOP_K_DIV_POP) << what;
            EXPECT_EQ(ExpectSameAnswer(into, what, 1, args).bits, bits) << "into a local " << what;
            Code local;
            Prefix(local, Start::Real, 1, 0);
            PopLocal(PushArgument(local, 0), 2);
            PushLocal(local, 2).PushD(k).Binary(OP_MOD, VM_VARIABLE, VM_DOUBLE);
            PopLocal(local, 1);
            PushLocal(local, 1).Ret(VM_VARIABLE);
            EXPECT_EQ(ExpectSameAnswer(local, what, 1, args).bits, bits) << "local into a local " << what;
            if (std::fabs(k) < 2147483648.0) {
                Code vi;
                PushArgument(vi, 0).PushInt(int32_t(k)).Binary(OP_MOD, VM_VARIABLE, VM_INT32).Ret(VM_VARIABLE);
                EXPECT_EQ(ExpectSameAnswer(vi, what, 1, args).bits, bits) << "variable by int " << what;
                Code ik;
                Prefix(ik, Start::Real, 1, 0);
                PushArgument(ik, 0).PushInt(int32_t(k)).Binary(OP_MOD, VM_VARIABLE, VM_INT32);
                PopLocal(ik, 1);
                PushLocal(ik, 1).Ret(VM_VARIABLE);
                EXPECT_EQ(ExpectSameAnswer(ik, what, 1, args).bits, bits) << "int into a local " << what;
            }
        }
    }
}

// A remainder or quotient by a constant, in each fused form, is fmod's and
// the integer division's where the dividend (or its truncation) is a whole
// multiple the reciprocal's product falls a hair short of: 49 times 1/49
// is below 1, as 4096 times 1/(1e12 + 39) is below 4096 after its
// divisor. Every sign, -0 results, fractions truncated to such a multiple.
TEST_F(VMFuseTest, RemaindersAndQuotientsByAConstantAreExactWhereItsReciprocalFallsShort)
{
    const double big = 1000000000039.0;
    struct Pair {
        double left, k;
    };
    std::vector<Pair> pairs;
    for (double k : {49.0, big})
        for (double q : {1.0, 2.0, 4.0, 4096.0})
            for (double f : {0.0, 0.5, 0.75})
                for (double s : {1.0, -1.0})
                    for (double sk : {1.0, -1.0}) pairs.push_back({s * (q * k + f), sk * k});
    for (uint32_t op : {OP_REM, OP_MOD}) {
        for (const Pair& p : pairs) {
            const std::string what = std::to_string(p.left) + (op == OP_REM ? " rem " : " mod ") + std::to_string(p.k);
            const double want = op == OP_MOD ? std::fmod(p.left, p.k) : double(int64_t(std::trunc(p.left)) / int64_t(p.k));
            const RValue arg = RValue_MakeReal(p.left);
            // The argument by the constant into a local.
            Code into;
            Prefix(into, Start::Real, 1, 0);
            PushArgument(into, 0);
            const int32_t divided = int32_t(into.words.size() * 4);
            into.PushD(p.k).Binary(op, VM_VARIABLE, VM_DOUBLE);
            PushLocal(PopLocal(into, 1), 1).Ret(VM_VARIABLE);
            EXPECT_EQ(FastFormAt(into, divided), VMOP_K_DIV_POP) << what;
            EXPECT_EQ(ExpectSameAnswer(into, what, 1, &arg).bits, std::bit_cast<uint64_t>(want)) << "into a local " << what;
            // A local times 1, then by the constant, into a local.
            Code stepped;
            Prefix(Prefix(stepped, Start::Real, 1, 0), Start::Real, 2, 0);
            PopLocal(PushArgument(stepped, 0), 2);
            const int32_t step = int32_t(stepped.words.size() * 4);
            PushLocal(stepped, 2).PushD(1).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).PushD(p.k).Binary(op, VM_VARIABLE, VM_DOUBLE);
            PushLocal(PopLocal(stepped, 1), 1).Ret(VM_VARIABLE);
            EXPECT_EQ(FastFormAt(stepped, step), VMOP_LOC_K_DIV_POP) << what;
            EXPECT_EQ(ExpectSameAnswer(stepped, what, 1, &arg).bits, std::bit_cast<uint64_t>(want)) << "stepped " << what;
            // int(local / K), as an index takes it.
            Code index;
            PopLocal(PushArgument(index, 0), 2);
            const int32_t at = int32_t(index.words.size() * 4);
            PushLocal(index, 2).PushD(p.k).Binary(op, VM_VARIABLE, VM_DOUBLE).Conv(VM_VARIABLE, VM_INT32).Conv(VM_INT32, VM_VARIABLE);
            index.Ret(VM_VARIABLE);
            EXPECT_EQ(FastFormAt(index, at), VMOP_LOC_K_DIV_VI) << what;
            const Answer got = ExpectSameAnswer(index, what, 1, &arg);
            EXPECT_EQ(got.kind, uint32_t(VALUE_REAL)) << what;
            EXPECT_EQ(got.bits, std::bit_cast<uint64_t>(double(int32_t(want)))) << "index " << what;
        }
    }
}

}  // namespace

namespace {

// A push.v or pop.v.v of `id` with the reference bits `bits` and the word's
// scope `scope`: a value under it for a pop, an int32 scope (-1) pushed
// where the reference takes it from the stack, an index (2) where it takes
// one. Answers the instruction's offset.
int32_t VariableAccess(Code& c, bool pop, int16_t scope, uint32_t bits, uint32_t id)
{
    if (pop) c.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE);
    if (!(bits & VM_REF_SCOPE_IN_WORD)) c.PushInt(-1);
    if (!(bits & VM_REF_NO_INDEX)) c.PushInt(2);
    const int32_t at = int32_t(c.words.size() * 4);
    if (pop) c.W(Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(scope))).W(bits | id);
    else c.W(Op(kPush, VM_VARIABLE, 0, uint16_t(scope))).W(bits | id);
    if (pop) c.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE);
    c.Ret(VM_VARIABLE);
    return at;
}

}  // namespace

// The forms of a variable whose scope is on the stack or is an object or an
// id in the word, and of elements of self's, other's, the global object's
// and such a scope's variables, are the ones the plain dispatch runs for the
// references the compiler writes (a fuser that drops one would leave it
// untested by the games), never for a reference that strips the value's
// configurable bit, nor a stacked scope cast to an id (a word's cast one is
// an object or an id); without a self each falls back as its handler reports.
TEST_F(VMFuseTest, ScopeAndElementFormsAreChosenForTheirReferencesOnly)
{
    constexpr uint32_t kStack = VM_REF_NO_INDEX, kStackElement = 0, kWordElement = VM_REF_SCOPE_IN_WORD;
    constexpr uint32_t kSlot = 100003, kBuiltin = 0;  // x
    const struct {
        const char* what;
        int16_t scope;
        uint32_t bits, id;
        uint8_t push, pop;
        int32_t a, b;  // the form's operands (b checked where the form has one)
    } cases[] = {
        {"a slot, the scope stacked", -1, kStack, kSlot, VMOP_PUSHV_TARGET, VMOP_POPV_TARGET, 3, -1},
        {"a built-in, the scope stacked", -1, kStack, kBuiltin, VMOP_PUSHV_TARGET, VMOP_POPV_TARGET, -1 - int32_t(kBuiltin), -1},
        {"an object's variable", 4, VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX, kSlot, VMOP_PUSHV_SCOPED, VMOP_POPV_SCOPED, 3, 4},
        {"an object's built-in", 4, VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX, kBuiltin, VMOP_PUSHV_SCOPED, VMOP_POPV_SCOPED, -1, 4},
        {"an element of an object's instances", 4, kWordElement, kSlot, VMOP_PUSHV_SCOPED_ELEM, VMOP_POPV_SCOPED_ELEM, 3, 4},
        {"an element, the scope stacked", -1, kStackElement, kSlot, VMOP_PUSHV_TARGET_ELEM, VMOP_POPV_TARGET_ELEM, 3, -1},
        {"self's element", -1, kWordElement, kSlot, VMOP_PUSHV_SELF_ELEM, VMOP_POPV_SELF_ELEM, 3, -1},
        {"other's element", -2, kWordElement, kSlot, VMOP_PUSHV_OTHER_ELEM, VMOP_POPV_OTHER_ELEM, 3, -1},
        {"global's element", -5, kWordElement, kSlot, VMOP_PUSHV_GLOBAL_ELEM, VMOP_POPV_GLOBAL_ELEM, int32_t(kSlot), -1},
        {"a local's element", -7, kWordElement, kSlot, VMOP_PUSHV_LOCAL_ELEM, VMOP_POPV_LOCAL_ELEM, 3, -1},
        // Left to the plain handlers.
        {"a built-in's element, the scope stacked", -1, kStackElement, kBuiltin, VMOP_PUSHV, VMOP_POPV, -2, -1},
        {"a built-in's element of self", -1, kWordElement, kBuiltin, VMOP_PUSHV, VMOP_POPV, -2, -1},
        {"an element of all", -3, kWordElement, kSlot, VMOP_PUSHV, VMOP_POPV, -2, -1},
    };
    // All and an object name no instance here; ExpectSame compares those texts too.
    error_sink::AllowFatal none(error_sink::Pattern{"^Unable to find any instance for object index"});
    for (const auto& c : cases) {
        for (bool pop : {false, true}) {
            const std::string what = std::string(c.what) + (pop ? ", written" : ", read");
            Code code;
            const int32_t at = VariableAccess(code, pop, c.scope, c.bits, c.id);
            const VMInsn insn = InsnAt(code, at);
            const uint8_t form = pop ? c.pop : c.push;
            EXPECT_EQ(insn.fast, form) << what;
            if (c.a != -2) {
                EXPECT_EQ(insn.a, c.a) << what;
            }
            if (c.b != -1) {
                EXPECT_EQ(insn.b, c.b) << what;
            }
            // No self, other or global object: the handlers' reports.
            if (c.id == kSlot) ExpectSame(code, what);
            // A value made unconfigurable, or a stacked scope cast to an id:
            // the plain handler. A word's scope cast to an id names an
            // object (below 0 in the word) or an instance.
            for (uint32_t extra : {VM_REF_INSTANCE_ID, VM_REF_NOT_CONFIGURABLE}) {
                Code other;
                const int32_t where = VariableAccess(other, pop, c.scope, c.bits | extra, c.id);
                uint8_t want = pop ? VMOP_POPV : VMOP_PUSHV;
                const bool element = !(c.bits & VM_REF_NO_INDEX);
                if (extra == VM_REF_INSTANCE_ID && (c.bits & VM_REF_SCOPE_IN_WORD) && !(element && c.id == kBuiltin)) {
                    want = element ? (pop ? VMOP_POPV_SCOPED_ELEM : VMOP_PUSHV_SCOPED_ELEM)
                                   : (pop ? VMOP_POPV_SCOPED : VMOP_PUSHV_SCOPED);
                }
                EXPECT_EQ(FastFormAt(other, where), want) << what << " with bits " << extra;
            }
        }
    }
    // A pop whose value is on top of the reference (pop.i.v) is left alone.
    Code top;
    top.PushInt(-1).PushInt(2).PushD(1).Conv(VM_DOUBLE, VM_VARIABLE);
    top.W(Op(kPop, VM_INT32, VM_VARIABLE, uint16_t(-1))).W(kStackElement | kSlot).PushD(0).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
    EXPECT_EQ(FastFormAt(top, 32), VMOP_POPV);
}

namespace {
// The host's answer for id 100005 in the test below.
TwoSlots* g_id_answer = nullptr;
}  // namespace

// A form keeps the instance it found for an id only while the count of
// changes stays; at the count's highest (spent) it keeps none, so a change
// the count can no longer show is still seen. Read and write, each run under
// both dispatches, the same buffer throughout.
TEST_F(VMFuseTest, AnIdsInstanceIsKeptOnlyWhileTheCountOfChangesStays)
{
    const uint32_t saved = Script_InstanceIdChanges;
    ScriptHost host;
    host.findInstance = [](int32_t id) -> CInstance* {
        return id == 100005 && g_id_answer != nullptr ? Object_AsInstance(g_id_answer) : nullptr;
    };
    Script_SetHost(host);
    // id.w = 7; return id.v
    Code code;
    code.PushD(7).Conv(VM_DOUBLE, VM_VARIABLE).PushInt(100005);
    code.W(Op(kPop, VM_VARIABLE, VM_VARIABLE)).W(VM_REF_NO_INDEX | 100001);
    code.PushInt(100005).W(Op(kPush, VM_VARIABLE)).W(VM_REF_NO_INDEX | 100000).Ret(VM_VARIABLE);
    ASSERT_EQ(FastFormAt(code, 24), VMOP_POPV_TARGET);
    ASSERT_EQ(FastFormAt(code, 40), VMOP_PUSHV_TARGET);
    VMBuffer* buffer = code.Buffer();
    TwoSlots a, b;
    const auto run = [&](bool checked) {
        a.slots[0] = RValue_MakeReal(1), b.slots[0] = RValue_MakeReal(2);
        a.slots[1] = RValue_MakeReal(0), b.slots[1] = RValue_MakeReal(0);
        Errors().clear();
        VM_SetStackChecks(checked);
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "kept", nullptr, nullptr, &result);
        VM_SetStackChecks(false);
        std::string said = result.Kind() == VALUE_REAL ? std::to_string(int(result.val)) : "kind " + std::to_string(result.Kind());
        said += " a.w " + std::to_string(int(a.slots[1].val)) + " b.w " + std::to_string(int(b.slots[1].val));
        for (const std::string& e : Errors()) said += " | " + e;
        RValue_Free(&result);
        return said;
    };
    error_sink::AllowFatal none(error_sink::Pattern{"^(Unable to find any instance for object index|Pop :: )"});
    const struct {
        const char* what;
        TwoSlots* answer;
        uint32_t countBefore;  // 0: as it is
        const char* want;
    } steps[] = {
        {"a", &a, 0, "1 a.w 7 b.w 0"},
        {"b after a change", &b, 0, "2 a.w 0 b.w 7"},
        {"none after a change", nullptr, 0, "kind 5 a.w 0 b.w 0 | Unable to find any instance for object index '100005' | Pop :: "},
        {"a, the count spent by this change", &a, SCRIPT_ID_CHANGES_SPENT - 1, "1 a.w 7 b.w 0"},
        {"b, the count spent", &b, 0, "2 a.w 0 b.w 7"},
        {"a, the count spent", &a, 0, "1 a.w 7 b.w 0"},
    };
    for (const auto& s : steps) {
        if (s.countBefore != 0) Script_InstanceIdChanges = s.countBefore;
        g_id_answer = s.answer;
        Script_InstanceIdsChanged();
        const std::string fast = run(false);
        EXPECT_EQ(fast, run(true)) << s.what;
        EXPECT_EQ(fast.substr(0, std::strlen(s.want)), s.want) << s.what;
    }
    EXPECT_EQ(Script_InstanceIdChanges, SCRIPT_ID_CHANGES_SPENT);
    VMBuffer_Free(buffer);
    g_id_answer = nullptr;
    // A count no form has kept.
    Script_InstanceIdChanges = saved + 1;
    ScriptHost_Reset();
}
