// Conversions, comparisons and dup of the interpreter, run as code: each
// program pushes its operands, applies the instruction and returns the
// result, which then carries the item's value and kind.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/maths/math_epsilon.h"
#include "script/vm/vm_ops.h"
#include "vm_test_support.h"

namespace {

using error_sink::ExpectFatal;

using vmtest::Code;
using vmtest::Errors;
using vmtest::Op;
using vmtest::RunCode;

struct VMConversionTest : ::testing::Test {
    void SetUp() override
    {
        vmtest::Start();
        Math_ResetEpsilon();
        VMHooks hooks;
        hooks.dataString = [](uint32_t index) -> const char* {
            static const char* const texts[] = {"12abc", "true", "True", "abc", "abd", "ab"};
            return index < 6 ? texts[index] : nullptr;
        };
        VM_SetHooks(hooks);
    }
    void TearDown() override { vmtest::Stop(); }
};

Code PushString(uint32_t index) { return Code().W(Op(0xC0, VM_STRING)).W(index); }

TEST_F(VMConversionTest, NumbersConvertByTheTable)
{
    struct Conv {
        Code push;
        uint32_t from, to;
        double value;
        uint32_t kind;  // of the returned value
    };
    const Conv cases[] = {
        {Code().PushD(2.7), VM_DOUBLE, VM_INT32, 2, VALUE_REAL},
        {Code().PushD(-2.7), VM_DOUBLE, VM_INT32, -2, VALUE_REAL},
        {Code().PushD(3e9), VM_DOUBLE, VM_INT32, -2147483648.0, VALUE_REAL},
        {Code().PushD(NAN), VM_DOUBLE, VM_INT32, -2147483648.0, VALUE_REAL},
        {Code().PushD(1e300), VM_DOUBLE, VM_INT64, -9223372036854775808.0, VALUE_REAL},
        {Code().PushD(0.5), VM_DOUBLE, VM_BOOL, 0, VALUE_BOOL},
        {Code().PushD(0.51), VM_DOUBLE, VM_BOOL, 1, VALUE_BOOL},
        {Code().PushInt(-3), VM_INT32, VM_BOOL, 0, VALUE_BOOL},
        {Code().PushInt(7), VM_INT32, VM_VARIABLE, 7, VALUE_REAL},
        {Code().PushD(-2.5), VM_DOUBLE, VM_VARIABLE, -2.5, VALUE_REAL},
        {Code().PushD(1e300), VM_DOUBLE, VM_VARIABLE, 1e300, VALUE_REAL},
        {Code().PushL(int64_t(1) << 40), VM_INT64, VM_VARIABLE, 1099511627776.0, VALUE_INT64},
        {Code().PushL((int64_t(1) << 32) + 5), VM_INT64, VM_INT32, 5, VALUE_REAL},
        {Code().PushBool(5), VM_BOOL, VM_VARIABLE, 1, VALUE_BOOL},
        {Code().PushBool(1), VM_BOOL, VM_INT64, 1, VALUE_REAL},
        {PushString(0), VM_STRING, VM_INT32, 12, VALUE_REAL},
        {PushString(0), VM_STRING, VM_DOUBLE, 12, VALUE_REAL},
        {PushString(0), VM_STRING, VM_INT64, 12, VALUE_REAL},
        {PushString(1), VM_STRING, VM_BOOL, 1, VALUE_BOOL},
        {PushString(2), VM_STRING, VM_BOOL, 0, VALUE_BOOL},
    };
    for (const Conv& c : cases) {
        Code code = c.push;
        code.Conv(c.from, c.to).Ret(c.to);
        RValue r = RunCode(code);
        EXPECT_EQ(r.kind, c.kind) << c.from << "->" << c.to << " " << c.value;
        EXPECT_EQ(r.kind == VALUE_INT64 ? double(r.v64) : r.val, c.value) << c.from << "->" << c.to;
    }
    // The float 2.75 widens exactly.
    const float f = 2.75f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    RValue r = RunCode(Code().W(Op(0xC0, VM_FLOAT)).W(bits).Conv(VM_FLOAT, VM_DOUBLE).Ret(VM_DOUBLE));
    EXPECT_EQ(r.val, 2.75);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMConversionTest, NumbersAndBoolsBecomeTexts)
{
    struct Text {
        Code push;
        uint32_t from;
        const char* text;
    };
    const Text cases[] = {
        {Code().PushInt(7), VM_INT32, "7"},       {Code().PushD(0.1), VM_DOUBLE, "0.1"},
        {Code().PushD(1e20), VM_DOUBLE, "1e+20"}, {Code().PushL(-5), VM_INT64, "-5"},
        {Code().PushBool(1), VM_BOOL, "true"},    {Code().PushBool(0), VM_BOOL, "false"},
    };
    for (const Text& c : cases) {
        Code code = c.push;
        code.Conv(c.from, VM_STRING).Ret(VM_STRING);
        RValue r = RunCode(code);
        EXPECT_EQ(r.kind, uint32_t(VALUE_STRING));
        EXPECT_STREQ(RValue_GetStringText(&r), c.text);
        EXPECT_EQ(r.pString->refCount, 1);
        RValue_Free(&r);
    }
}

TEST_F(VMConversionTest, VariablesReduceByKind)
{
    // An Int32 variable (int32 + int32 variables) converted to variable is a Real.
    Code code;
    code.PushInt(2).Conv(VM_INT32, VM_VARIABLE).Conv(VM_VARIABLE, VM_INT32).PushInt(3);
    code.Binary(OP_ADD, VM_INT32, VM_INT32).PushInt(0).Binary(OP_ADD, VM_INT32, VM_INT32);
    RValue r = RunCode(code.Conv(VM_INT32, VM_VARIABLE).Conv(VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE));
    EXPECT_EQ(r.kind, uint32_t(VALUE_REAL));
    EXPECT_EQ(r.val, 5.0);
    // The general int32 -> variable path gives what the fast one gives.
    r = RunCode(Code().PushInt(-4).W(Op(0x07, VM_INT32, VM_VARIABLE, 0x400)).Ret(VM_VARIABLE));
    EXPECT_EQ(r.kind, uint32_t(VALUE_REAL));
    EXPECT_EQ(r.val, -4.0);
    // Undefined (the undefined item through ret) reads as the Bool false.
    uint8_t stack[32] = {};
    RValue u = RValue_MakeUndefined();
    std::memcpy(stack + 16, &u, 16);
    VMInsn in;
    in.word = Op(0x07, VM_VARIABLE, VM_VARIABLE);
    in.t1 = in.t2 = VM_VARIABLE;
    VMExecFrame frame;
    ASSERT_EQ(VMOp_Conv(in, stack + 16, &frame), stack + 16);
    std::memcpy(&u, stack + 16, 16);
    EXPECT_EQ(u.kind, uint32_t(VALUE_BOOL));
    EXPECT_EQ(u.val, 0.0);
    // A string variable shares its record when converted to a string item.
    r = RunCode(PushString(3).Conv(VM_STRING, VM_VARIABLE).Conv(VM_VARIABLE, VM_STRING).Ret(VM_STRING));
    EXPECT_STREQ(RValue_GetStringText(&r), "abc");
    EXPECT_EQ(r.pString->refCount, 1);
    RValue_Free(&r);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMConversionTest, ComparisonsUseTheEpsilonAndIdentity)
{
    struct Compare {
        Code operands;
        uint32_t left, right, kind;
        int32_t result;
    };
    const double sum = 0.1 + 0.2;
    const Compare cases[] = {
        {Code().PushD(0.1).PushD(0.2).Binary(OP_ADD, VM_DOUBLE, VM_DOUBLE).PushD(0.3), VM_DOUBLE, VM_DOUBLE, VM_CMP_EQ, 1},
        {Code().PushD(sum).PushD(0.3), VM_DOUBLE, VM_DOUBLE, VM_CMP_LT, 0},
        {Code().PushD(1).PushD(1 + 1e-11), VM_DOUBLE, VM_DOUBLE, VM_CMP_EQ, 1},
        {Code().PushD(1).PushD(1 + 1e-11), VM_DOUBLE, VM_DOUBLE, VM_CMP_LT, 0},
        {Code().PushD(1).PushD(2), VM_DOUBLE, VM_DOUBLE, VM_CMP_LT, 1},
        {Code().PushD(2).PushD(1), VM_DOUBLE, VM_DOUBLE, VM_CMP_GE, 1},
        {Code().PushInt(3).PushL(3), VM_INT32, VM_INT64, VM_CMP_EQ, 1},
        {Code().PushInt(3).PushInt(4), VM_INT32, VM_INT32, VM_CMP_LE, 1},
        {Code().PushInt(3).PushInt(4), VM_INT32, VM_INT32, VM_CMP_GT, 0},
        {Code().PushInt(3).PushInt(4), VM_INT32, VM_INT32, VM_CMP_NE, 1},
        {PushString(3).W(Op(0xC0, VM_STRING)).W(4), VM_STRING, VM_STRING, VM_CMP_LT, 1},
        {PushString(3).PushD(1), VM_STRING, VM_DOUBLE, VM_CMP_EQ, 0},
        {PushString(3).PushD(1), VM_STRING, VM_DOUBLE, VM_CMP_NE, 1},
        {PushString(3).PushD(1), VM_STRING, VM_DOUBLE, VM_CMP_LT, 0},
        // An int32 on top against a double or a Real variable, within the epsilon.
        {Code().PushD(2.5).Conv(VM_DOUBLE, VM_VARIABLE).PushInt(3), VM_VARIABLE, VM_INT32, VM_CMP_LT, 1},
        {Code().PushD(3 + 1e-11).Conv(VM_DOUBLE, VM_VARIABLE).PushInt(3), VM_VARIABLE, VM_INT32, VM_CMP_EQ, 1},
        {Code().PushD(3 + 1e-11).Conv(VM_DOUBLE, VM_VARIABLE).PushInt(3), VM_VARIABLE, VM_INT32, VM_CMP_GT, 0},
        {Code().PushD(4).PushInt(3), VM_DOUBLE, VM_INT32, VM_CMP_GE, 1},
        {Code().PushD(-1).PushInt(-1), VM_DOUBLE, VM_INT32, VM_CMP_NE, 0},
        {PushString(3).Conv(VM_STRING, VM_VARIABLE).PushInt(3), VM_VARIABLE, VM_INT32, VM_CMP_EQ, 0},
    };
    for (const Compare& c : cases) {
        Code code = c.operands;
        code.Set(c.kind, c.left, c.right).Ret(VM_INT32);
        RValue r = RunCode(code);
        EXPECT_EQ(r.val, double(c.result)) << (&c - cases);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMConversionTest, TextsCompareByteWiseWhateverTheirItems)
{
    // Texts as items or in values, either side: byte order; a missing text
    // (index 9) is the empty one; a value that is no text takes the plain path.
    struct Compare {
        Code operands;
        uint32_t left, right, kind;
        int32_t result;
    };
    auto value = [](uint32_t index) { return PushString(index).Conv(VM_STRING, VM_VARIABLE); };
    auto then = [](Code first, const Code& second) {
        first.words.insert(first.words.end(), second.words.begin(), second.words.end());
        return first;
    };
    const Compare cases[] = {
        {PushString(3).W(Op(0xC0, VM_STRING)).W(3), VM_STRING, VM_STRING, VM_CMP_EQ, 1},
        {PushString(3).W(Op(0xC0, VM_STRING)).W(4), VM_STRING, VM_STRING, VM_CMP_NE, 1},
        {PushString(4).W(Op(0xC0, VM_STRING)).W(3), VM_STRING, VM_STRING, VM_CMP_GT, 1},
        {PushString(5).W(Op(0xC0, VM_STRING)).W(3), VM_STRING, VM_STRING, VM_CMP_LT, 1},
        {PushString(3).W(Op(0xC0, VM_STRING)).W(3), VM_STRING, VM_STRING, VM_CMP_GE, 1},
        {PushString(3).W(Op(0xC0, VM_STRING)).W(4), VM_STRING, VM_STRING, VM_CMP_LE, 1},
        {PushString(9).W(Op(0xC0, VM_STRING)).W(5), VM_STRING, VM_STRING, VM_CMP_LT, 1},
        {PushString(9).W(Op(0xC0, VM_STRING)).W(9), VM_STRING, VM_STRING, VM_CMP_EQ, 1},
        {value(3).W(Op(0xC0, VM_STRING)).W(3), VM_VARIABLE, VM_STRING, VM_CMP_EQ, 1},
        {value(3).W(Op(0xC0, VM_STRING)).W(4), VM_VARIABLE, VM_STRING, VM_CMP_EQ, 0},
        {then(PushString(4), value(3)), VM_STRING, VM_VARIABLE, VM_CMP_GT, 1},
        {then(value(5), value(3)), VM_VARIABLE, VM_VARIABLE, VM_CMP_LE, 1},
        {then(value(3), value(3)), VM_VARIABLE, VM_VARIABLE, VM_CMP_NE, 0},
        {Code().PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).W(Op(0xC0, VM_STRING)).W(3), VM_VARIABLE, VM_STRING, VM_CMP_NE, 1},
    };
    for (const Compare& c : cases) {
        Code code = c.operands;
        code.Set(c.kind, c.left, c.right).Ret(VM_INT32);
        RValue r = RunCode(code);
        EXPECT_EQ(r.val, double(c.result)) << (&c - cases);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMConversionTest, LiteralTextsAreMadeOnceAndNeverGiveUpTheirText)
{
    // ("ab" + "abc" as a value) > "ab", and "ab" as a value, dup'd and its
    // copy dropped, == "ab": every run answers the same, and between runs
    // only the pushes hold their text's record, one for all pushes of it.
    Code code = PushString(5).W(Op(0xC0, VM_STRING)).W(3).Binary(OP_ADD, VM_STRING, VM_STRING);
    code.Conv(VM_STRING, VM_VARIABLE).W(Op(0xC0, VM_STRING)).W(5).Set(VM_CMP_GT, VM_VARIABLE, VM_STRING);
    code.W(Op(0xC0, VM_STRING)).W(5).Conv(VM_STRING, VM_VARIABLE).W(Op(0x86, VM_VARIABLE)).W(Op(0x9E, VM_VARIABLE));
    code.W(Op(0xC0, VM_STRING)).W(5).Set(VM_CMP_EQ, VM_VARIABLE, VM_STRING);
    code.Binary(OP_ADD, VM_INT32, VM_INT32).Conv(VM_INT32, VM_VARIABLE).Ret(VM_VARIABLE);
    VMBuffer* buffer = code.Buffer();
    const VMProgram* program = VM_Prepare(buffer);
    for (int run = 0; run < 3; ++run) {
        RValue r = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "literals", nullptr, nullptr, &r);
        EXPECT_EQ(r.val, 2.0) << run;
        RValue_Free(&r);
        std::map<uint32_t, std::vector<const RValueString*>> pushes;
        for (int32_t i = 0; i < program->count; ++i) {
            const VMInsn& in = program->Insns()[i];
            if (in.op != VMOP_PUSHSTR) continue;
            ASSERT_NE(in.literal, nullptr) << i;
            EXPECT_STREQ(in.literal->text, in.k.u == 5 ? "ab" : "abc") << i;
            pushes[in.k.u].push_back(in.literal);
        }
        EXPECT_EQ(pushes[5].size(), 4u);
        for (const auto& [text, records] : pushes) {
            for (const RValueString* record : records) EXPECT_EQ(record, records[0]) << text;
            EXPECT_EQ(records[0]->refCount, int32_t(records.size())) << text;
        }
    }
    EXPECT_TRUE(Errors().empty());
    VMBuffer_Free(buffer);
}

TEST_F(VMConversionTest, ArraysCompareByReference)
{
    RValueArray* one = reinterpret_cast<RValueArray*>(uintptr_t(0x7F0000001000ull));
    RValueArray* same_low_bits = reinterpret_cast<RValueArray*>(uintptr_t(0x7E0000001000ull));
    // Two values of one array, and two arrays whose low 32 address bits agree.
    struct Pair {
        RValueArray *a, *b;
        int32_t equal;
    };
    const Pair pairs[] = {{one, one, 1}, {one, same_low_bits, 0}};
    for (const Pair& p : pairs) {
        uint8_t stack[64];
        RValue a, b;
        a.v64 = 0, a.flags = 0, a.kind = VALUE_PTR, a.ptr = p.a;
        b.v64 = 0, b.flags = 0, b.kind = VALUE_PTR, b.ptr = p.b;
        a.kind = VALUE_OBJECT;  // compared as identities, released as nothing
        b.kind = VALUE_OBJECT;
        std::memcpy(stack + 32, &a, 16);
        std::memcpy(stack + 16, &b, 16);
        VMInsn in;
        in.word = Op(0x15, VM_VARIABLE, VM_VARIABLE, VM_CMP_EQ << 8);
        in.t1 = in.t2 = VM_VARIABLE;
        VMExecFrame frame;
        uint8_t* sp = VMOp_Set(in, stack + 16, &frame);
        ASSERT_EQ(sp, stack + 44);
        int32_t result;
        std::memcpy(&result, sp, 4);
        EXPECT_EQ(result, p.equal);
    }
}

TEST_F(VMConversionTest, DupCopiesItemsAndStrings)
{
    // dup.d then add: 2.5 + 2.5.
    RValue r = RunCode(Code().PushD(2.5).W(Op(0x86, VM_DOUBLE)).Binary(OP_ADD, VM_DOUBLE, VM_DOUBLE).Ret(VM_DOUBLE));
    EXPECT_EQ(r.val, 5.0);
    // dup.s gives an independent record: "ab" + "ab".
    r = RunCode(PushString(5).W(Op(0x86, VM_STRING)).Binary(OP_ADD, VM_STRING, VM_STRING).Ret(VM_STRING));
    EXPECT_STREQ(RValue_GetStringText(&r), "abab");
    RValue_Free(&r);
    // dup.i 1 copies two items.
    r = RunCode(Code().PushInt(3).PushInt(4).W(Op(0x86, VM_INT32, 0, 1)).Binary(OP_SUB, VM_INT32, VM_INT32)
                .Binary(OP_ADD, VM_INT32, VM_INT32).Binary(OP_ADD, VM_INT32, VM_INT32).Ret(VM_INT32));
    EXPECT_EQ(r.val, 3 + 4 + (3 - 4) * 1.0);
    // Swap form of variables: the top value moves below the next.
    r = RunCode(Code().PushInt(10).Conv(VM_INT32, VM_VARIABLE).PushInt(3).Conv(VM_INT32, VM_VARIABLE)
                .W(Op(0x86, VM_VARIABLE, 0, 0x0111)).Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE));
    EXPECT_EQ(r.val, 3.0 - 10.0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMConversionTest, ConversionErrorsHaveTheirTexts)
{
    struct Bad {
        uint32_t kind;
        const char* text;
    };
    const Bad bad[] = {{VALUE_ARRAY, "DoConv :1: illegal array use"},
                       {VALUE_PTR, "DoConv :1: illegal pointer use"},
                       {VALUE_UNSET, "DoConv :1: Could not find variable"},
                       {VALUE_VEC3, "DoConv :1: Malformed variable"}};
    for (const Bad& b : bad) {
        uint8_t stack[32] = {};
        RValue v;
        v.v64 = 0, v.flags = 0, v.kind = b.kind;
        std::memcpy(stack + 16, &v, 16);
        VMInsn in;
        in.word = Op(0x07, VM_VARIABLE, VM_DOUBLE);
        in.t1 = VM_VARIABLE;
        in.t2 = VM_DOUBLE;
        VMExecFrame frame;
        Errors().clear();
        ExpectFatal expect(b.text);
        EXPECT_EQ(VMOp_Conv(in, stack + 16, &frame), nullptr);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], b.text);
        EXPECT_TRUE(frame.aborted);
    }
}

}  // namespace
