// The fast forms of the dispatch loop: every program gives the same result
// and the same error texts under the plain dispatch (fast forms) and under
// the checked one (each instruction's own handler), over locals of every
// kind, comparisons at the epsilon's edge and NaN, self's own and built-in
// variables of every kind and with no self; a breakpoint inside a run of
// instructions a fast form covers still stops there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/maths/math_epsilon.h"
#include "core/values/rvalue_array.h"
#include "script/code/script_object.h"
#include "script/variables/builtin_variables.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"
#include "vm_test_support.h"

namespace {

using vmtest::Code;
using vmtest::Errors;
using vmtest::kComparedErrors;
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

// The decoded instruction at the offset.
VMInsn InsnAt(const Code& code, int32_t offset)
{
    VMBuffer* buffer = code.Buffer();
    const VMProgram* program = VM_Prepare(buffer);
    const VMInsn insn = program->Insns()[program->Offsets()[offset / 4]];
    VMBuffer_Free(buffer);
    return insn;
}

// The handler the plain dispatch runs at the offset.
uint8_t FastFormAt(const Code& code, int32_t offset) { return InsnAt(code, offset).fast; }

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
                    // A variable on top against int32 5 (K_CMP_BR).
                    Code c2;
                    Prefix(c2, Start::Real, 0, v);
                    PushLocal(c2, 0).Conv(VM_VARIABLE, VM_VARIABLE).PushInt(5).Set(uint32_t(kind), VM_VARIABLE, VM_INT32);
                    c2.Branch(branch, 5).PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                    ExpectSame(c2, "variable against an int constant, " + what);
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

TEST_F(VMFuseTest, SelfVariablesReadAndWriteAsTheirPlainHandlers)
{
    Variable_BuiltIn_Init();
    Variable_RegisterBuiltin("fuse_builtin", get_builtin, set_builtin);
    const int32_t builtin = Variable_FindBuiltin("fuse_builtin");
    ASSERT_GE(builtin, 0);
    const uint32_t ref = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    const uint32_t push_self = Op(kPush, VM_VARIABLE, 0, uint16_t(-1));
    const uint32_t pop_self = Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-1));
    // ids: slot 0, slot 1, slot 5 (past the object's slots), the built-in.
    const uint32_t ids[] = {100000, 100001, 100005, uint32_t(builtin)};
    for (uint32_t id : ids) {
        for (Start held : {Start::Real, Start::String, Start::Int64, Start::Unset}) {
            for (Start put : {Start::Real, Start::String, Start::Int64}) {
                for (bool has_self : {true, false}) {
                    // self.v = (held); self.v = (put); return self.v. The
                    // first two go through local 0.
                    Code code;
                    if (held != Start::Unset) {
                        Prefix(code, held, 0, 2);
                        PushLocal(code, 0);
                        code.W(pop_self).W(ref | id);
                    }
                    Prefix(code, put, 0, 9);
                    PushLocal(code, 0);
                    code.W(pop_self).W(ref | id);
                    code.W(push_self).W(ref | id).Ret(VM_VARIABLE);
                    const std::string what = "id " + std::to_string(id) + " held " + std::to_string(int(held)) +
                                             " put " + std::to_string(int(put)) + (has_self ? "" : " no self");
                    Outcome outcomes[2];
                    std::string kept[2];
                    error_sink::AllowFatal compared(kComparedErrors);
                    for (bool checked : {false, true}) {
                        TwoSlots self;
                        VMBuffer* buffer = code.Buffer();
                        buffer->locals = 2;
                        Errors().clear();
                        VM_SetStackChecks(checked);
                        RValue result = RValue_MakeUndefined();
                        VM_ExecBuffer(buffer, "self", has_self ? Object_AsInstance(&self) : nullptr, nullptr, &result);
                        VM_SetStackChecks(false);
                        Outcome& out = outcomes[checked];
                        out.kind = result.Kind();
                        if (out.kind == VALUE_REAL) out.value = result.val;
                        if (out.kind == VALUE_INT64) out.value = double(result.v64);
                        if (out.kind == VALUE_STRING) {
                            out.text = result.pString->text;
                            // Only the result and the slot hold the string now.
                            const RValue& cell = id == 100000 ? self.slots[0] : id == 100001 ? self.slots[1] : g_builtin;
                            EXPECT_EQ(result.pString->refCount, cell.Kind() == VALUE_STRING ? 2 : 1) << what;
                        }
                        out.errors = Errors();
                        for (int i = 0; i < 2; ++i) kept[checked] += std::to_string(self.slots[i].Kind()) + " ";
                        RValue_Free(&result);
                        for (RValue& slot : self.slots) RValue_Free(&slot);
                        RValue_Free(&g_builtin);
                        g_builtin = RValue_MakeUndefined();
                        VMBuffer_Free(buffer);
                    }
                    EXPECT_EQ(outcomes[0].kind, outcomes[1].kind) << what;
                    EXPECT_EQ(outcomes[0].value, outcomes[1].value) << what;
                    EXPECT_EQ(outcomes[0].text, outcomes[1].text) << what;
                    EXPECT_EQ(outcomes[0].errors, outcomes[1].errors) << what;
                    EXPECT_EQ(kept[0], kept[1]) << what;
                    // A stored value reads back where it can be held (the
                    // built-in takes no string, and needs no self).
                    const bool slot = id == 100000 || id == 100001;
                    const bool string = put == Start::String || held == Start::String;
                    if ((slot && has_self) || (id == uint32_t(builtin) && !string)) {
                        EXPECT_TRUE(outcomes[0].errors.empty()) << what;
                        EXPECT_EQ(outcomes[0].kind, put == Start::Real ? VALUE_REAL : put == Start::String ? VALUE_STRING : VALUE_INT64) << what;
                    } else {
                        EXPECT_FALSE(outcomes[0].errors.empty()) << what;
                    }
                }
            }
        }
    }
    Variable_BuiltIn_Init();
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
    const Shape shapes[] = {
        {false, 0, 0, VMOP_LOC_K_ADD_POP_CMP_BR}, {false, 1, 1, VMOP_LOC_K_ADD_POP_CMP_BR},
        {false, 1, 0, VMOP_LOC_K_ADD_POP_CMP_BR}, {true, 0, 0, VMOP_LOC_K_K_ADD_ADD_POP_CMP_BR},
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

}  // namespace
