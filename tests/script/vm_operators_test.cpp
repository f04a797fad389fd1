// Typed operators of the interpreter run on a hand-built stack: every
// reduced number pair in its raw and variable forms (value, kind, result
// slot and stack movement), strings, and the error texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iomanip>
#include <cstring>
#include <vector>

#include "core/memory/size_limits.h"
#include "script/vm/vm_items.h"
#include "script/vm/vm_ops.h"
#include "script/vm/vm_program.h"
#include "vm_test_support.h"
#include "../support/counted_new.h"

namespace {

using error_sink::ExpectFatal;

using vmtest::Errors;

// The order matters: the number-pair test uses these values as an index into its table of variable
// kinds.
enum ResultKind { REAL, INT32, INT64 };

// The kind decides which field counts: d for REAL, l for both integer kinds. An INT32 is kept
// widened in l and narrowed again when it is pushed.
struct Operand {
    ResultKind kind;
    double d = 0;
    int64_t l = 0;
};
Operand D(double d) { return {REAL, d, 0}; }
Operand I(int32_t i) { return {INT32, 0, i}; }
Operand L(int64_t l) { return {INT64, 0, l}; }

// The expected value is a double even for integer results, so an INT64 result is converted before
// the comparison. Expected integers must therefore be exact as doubles, as -2^63 is.
struct Case {
    uint32_t opcode;
    Operand left, right;
    ResultKind kind;       // of the result
    double value;
};

// A small downward stack.
struct Stack {
    // sp starts one past the end and moves down with each push. Nothing checks for overflow, so a
    // test must stay within 512 bytes; two variables take 32.
    alignas(16) uint8_t bytes[512] = {};
    uint8_t* sp = bytes + sizeof bytes;

    // Pushes the operand raw (its own type) or as a variable; answers the type.
    uint32_t Push(const Operand& o, bool variable)
    {
        // The whole 8-byte payload and the flags are cleared before the value is set. An INT32
        // fills just 4 bytes of the payload, and the variable is then copied as 16 raw bytes, so
        // the rest must not be left undefined.
        if (variable) {
            RValue v;
            v.v64 = 0;
            v.flags = 0;
            if (o.kind == REAL) v.val = o.d, v.kind = VALUE_REAL;
            if (o.kind == INT32) v.v32 = int32_t(o.l), v.kind = VALUE_INT32;
            if (o.kind == INT64) v.v64 = o.l, v.kind = VALUE_INT64;
            PushValue(v);
            return VM_VARIABLE;
        }
        if (o.kind == REAL) return PushRaw(&o.d, 8), VM_DOUBLE;
        if (o.kind == INT64) return PushRaw(&o.l, 8), VM_INT64;
        const int32_t i = int32_t(o.l);
        PushRaw(&i, 4);
        return VM_INT32;
    }
    // Copying with memcpy allows any alignment. After a 4-byte item, a following double or
    // variable starts at an address that is not a multiple of 8.
    void PushRaw(const void* data, size_t n)
    {
        sp -= n;
        std::memcpy(sp, data, n);
    }
    // The bytes are copied without raising a reference count. A caller that pushes a string and
    // wants to keep using it must add a reference first, because the operators release their
    // operands.
    void PushValue(const RValue& v) { PushRaw(&v, 16); }
    void PushString(RValueString* s) { PushRaw(&s, 8); }
};

// Builds the instruction the operators expect from one encoded word. The first type is the right
// operand, on top of the stack, and the second is the left, so the pair has the left type in its
// high four bits: a variable (5) with an Int32 (2) on top is 0x52. A slot of 0 means the operator
// does not take that pair.
VMInsn Insn(uint32_t word)
{
    VMInsn in;
    in.word = word;
    in.t1 = uint8_t(VM_Type1(word));
    in.t2 = uint8_t(VM_Type2(word));
    in.slot = uint8_t(VM_ResultSlot(VM_Opcode(word), (in.t2 << 4) | in.t1));
    return in;
}

const char* OpName(uint32_t opcode) { return VM_OpcodeName(opcode); }

// Each row must hold for raw items and for variables alike. Int32 results wrap: 65536 * 65537 is
// 2^32 + 65536, which leaves 65536. OP_REM is the truncated quotient, with both operands truncated
// first: 7.9 by 2.5 becomes 7 / 2 = 3. Int32 shift counts wrap at 32, so -1 << 33 is -1 << 1 = -2,
// while a 64-bit shift left by 64 gives 0. A right shift that ends in a Real reads the shifted
// bits as unsigned: -8 >> 1 is -4, which becomes 4294967292 for an Int32.
const Case kCases[] = {
    {OP_ADD, D(1.5), D(2.25), REAL, 3.75},
    {OP_ADD, D(1.5), I(2), REAL, 3.5},
    {OP_ADD, D(0.5), L(2), REAL, 2.5},
    {OP_ADD, I(2), D(0.5), REAL, 2.5},
    {OP_ADD, I(2147483647), I(1), INT32, -2147483648.0},
    {OP_ADD, I(-1), L(5), INT64, 4},
    {OP_ADD, L(5), D(0.5), REAL, 5.5},
    {OP_ADD, L(5), I(-7), INT64, -2},
    {OP_ADD, L(INT64_MAX), L(1), INT64, -9223372036854775808.0},
    {OP_SUB, D(1), D(0.25), REAL, 0.75},
    {OP_SUB, D(1), I(2), REAL, -1},
    {OP_SUB, D(1), L(2), REAL, -1},
    {OP_SUB, I(1), D(0.5), REAL, 0.5},
    {OP_SUB, I(-2147483647 - 1), I(1), INT32, 2147483647},
    {OP_SUB, I(1), L(3), INT64, -2},
    {OP_SUB, L(5), D(0.5), REAL, 4.5},
    {OP_SUB, L(5), I(7), INT64, -2},
    {OP_SUB, L(5), L(7), INT64, -2},
    {OP_MUL, D(1.5), D(2), REAL, 3},
    {OP_MUL, D(1.5), I(2), REAL, 3},
    {OP_MUL, D(1.5), L(2), REAL, 3},
    {OP_MUL, I(3), D(0.5), REAL, 1.5},
    {OP_MUL, I(65536), I(65537), INT32, 65536},
    {OP_MUL, I(-3), L(4), INT64, -12},
    {OP_MUL, L(3), D(0.5), REAL, 1.5},
    {OP_MUL, L(int64_t(1) << 62), I(4), INT64, 0},
    {OP_MUL, L(3), L(4), INT64, 12},
    {OP_DIV, D(7), D(2), REAL, 3.5},
    {OP_DIV, D(7), I(2), REAL, 3.5},
    {OP_DIV, D(7), L(2), REAL, 3.5},
    {OP_DIV, I(7), D(2), REAL, 3.5},
    {OP_DIV, I(7), I(2), INT32, 3},
    {OP_DIV, I(-2147483647 - 1), I(-1), INT32, -2147483648.0},
    {OP_DIV, I(7), L(2), INT64, 3},
    {OP_DIV, L(7), D(2), REAL, 3.5},
    {OP_DIV, L(7), I(-2), INT64, -3},
    {OP_DIV, L(INT64_MIN), L(-1), INT64, -9223372036854775808.0},
    {OP_DIV, D(1), D(0), REAL, INFINITY},
    {OP_REM, D(7.9), D(2.5), REAL, 3},
    {OP_REM, D(-7.9), I(2), REAL, -3},
    {OP_REM, D(7.9), L(2), INT64, 3},
    {OP_REM, I(7), D(2.5), REAL, 3},
    {OP_REM, I(-2147483647 - 1), D(-1), REAL, -2147483648.0},
    {OP_REM, I(7), I(2), INT32, 3},
    {OP_REM, I(-2147483647 - 1), I(-1), INT32, -2147483648.0},
    {OP_REM, I(7), L(2), INT64, 3},
    {OP_REM, L(7), D(2.5), REAL, 3},
    {OP_REM, L(6000000000), I(1), INT32, 1705032704},  // the low 32 bits of the quotient
    {OP_REM, L(7), L(2), INT64, 3},
    {OP_MOD, D(5.5), D(2), REAL, 1.5},
    {OP_MOD, D(5.5), I(2), REAL, 1.5},
    {OP_MOD, D(5.5), L(2), REAL, 1.5},
    {OP_MOD, I(7), D(2.5), REAL, 2},
    {OP_MOD, I(-7), I(2), INT32, -1},
    {OP_MOD, I(-2147483647 - 1), I(-1), INT32, 0},
    {OP_MOD, I(7), L(4), INT64, 3},
    {OP_MOD, L(7), D(4), REAL, 3},
    {OP_MOD, L(-7), I(2), INT64, -1},
    {OP_MOD, L(7), L(4), INT64, 3},
    // Whole reals: the remainder fmod gives, a zero with the dividend's sign.
    {OP_MOD, D(100013), D(40), REAL, 13},
    {OP_MOD, D(-7), I(2), REAL, -1},
    {OP_MOD, D(7), D(-2), REAL, 1},
    {OP_MOD, D(-9), D(3), REAL, -0.0},
    {OP_MOD, D(9007199254740991.0), L(10), REAL, 1},
    {OP_MOD, D(1e300), D(7), REAL, std::fmod(1e300, 7.0)},
    {OP_AND, D(7.9), D(3.2), REAL, 3},
    {OP_OR, D(7.9), D(3.2), REAL, 7},
    {OP_XOR, D(7.9), D(3.2), REAL, 4},
    {OP_AND, D(6), I(3), REAL, 2},
    {OP_OR, D(6), L(3), REAL, 7},
    {OP_XOR, I(6), D(3.9), REAL, 5},
    {OP_AND, I(6), I(3), INT32, 2},
    {OP_OR, I(-8), L(3), INT64, -5},
    {OP_XOR, L(6), D(3), REAL, 5},
    {OP_AND, L(6), I(-1), INT64, 6},
    {OP_OR, L(6), L(3), INT64, 7},
    {OP_AND, D(1e30), D(-1), REAL, -9223372036854775808.0},  // out of range truncates to -2^63
    {OP_SHL, I(-1), I(33), INT32, -2},
    {OP_SHL, L(1), L(64), INT64, 0},
    {OP_SHL, L(1), L(63), INT64, -9223372036854775808.0},
    {OP_SHL, D(1), D(3), REAL, 8},
    {OP_SHL, D(1), I(3), REAL, 8},
    {OP_SHL, D(1), L(3), REAL, 8},
    {OP_SHL, I(1), D(35), REAL, 8},
    {OP_SHL, I(1), L(3), INT64, 8},
    {OP_SHL, L(1), D(3), REAL, 8},
    {OP_SHL, L(1), I(3), INT64, 8},
    {OP_SHR, D(-8), D(1), REAL, 18446744073709551616.0},
    {OP_SHR, I(-8), I(1), INT32, -4},
    {OP_SHR, I(-8), D(1), REAL, 4294967292.0},
    {OP_SHR, L((int64_t(1) << 32) + 5), I(0), INT64, 5},
    {OP_SHR, L(-1), L(70), INT64, -1},
    {OP_SHR, L(16), D(2), REAL, 4},
    {OP_SHR, I(16), L(2), INT64, 4},
    {OP_SHR, D(16), I(2), REAL, 4},
    {OP_SHR, D(16), L(2), REAL, 4},
};

// The value a result slot holds, as the case's kind.
double ReadResult(const uint8_t* slot, uint32_t bytes, ResultKind kind, uint32_t* valueKind)
{
    *valueKind = 0xFFFFFFFF;
    // A 16-byte slot holds a variable, whose own kind decides how the payload is read. Smaller
    // slots carry no kind, so the marker 0xFFFFFFFF stays in valueKind for them and the caller
    // must not compare it.
    if (bytes == 16) {
        RValue v;
        std::memcpy(&v, slot, 16);
        *valueKind = v.kind;
        if (v.kind == VALUE_INT32) return v.v32;
        if (v.kind == VALUE_INT64) return double(v.v64);
        return v.val;
    }
    if (bytes == 8) {
        // Eight raw bytes may be a double or an Int64, and nothing in the slot tells which, so the
        // expected kind has to choose.
        if (kind == REAL) {
            double d;
            std::memcpy(&d, slot, 8);
            return d;
        }
        int64_t l;
        std::memcpy(&l, slot, 8);
        return double(l);
    }
    int32_t i;
    std::memcpy(&i, slot, 4);
    return i;
}

// Each test gets its own fixture object, so the frame passed to the operators is not carried from
// one test to the next, and the runtime is started and stopped around each.
struct VMOperatorTest : ::testing::Test {
    void SetUp() override { vmtest::Start(); }
    void TearDown() override { vmtest::Stop(); }
    VMExecFrame frame;
};

TEST_F(VMOperatorTest, EveryNumberPairInRawAndVariableForms)
{
    // Indexed by ResultKind, so the entries must keep the order REAL, INT32, INT64.
    const uint32_t value_kind[] = {VALUE_REAL, VALUE_INT32, VALUE_INT64};
    for (const Case& c : kCases) {
        for (int form = 0; form < 4; ++form) {  // raw, left variable, right variable, both
            // Bit 0 of the form makes the left operand a variable and bit 1 the right one, so form
            // 2 is a raw left under a variable right.
            const bool left_var = form & 1, right_var = form & 2;
            Stack stack;
            // These four bytes show an operator that pops too much or writes its result too high.
            // They also put the operands at an address that is only 4-byte aligned.
            stack.PushRaw("\x11\x22\x33\x44", 4);  // an item below that must stay
            uint8_t* bottom = stack.sp;
            const uint32_t lt = stack.Push(c.left, left_var);
            const uint32_t rt = stack.Push(c.right, right_var);
            // Op takes the right type before the left, the reverse of the push order above.
            const VMInsn in = Insn(vmtest::Op(c.opcode, rt, lt));
            const std::string what = std::string(OpName(c.opcode)) + " pair " + std::to_string((lt << 4) | rt) +
                                     " case " + std::to_string(&c - kCases);
            if (in.slot == 0) continue;  // refused by Prepare
            uint8_t* sp = VMOp_Binary(in, stack.sp, &frame);
            ASSERT_NE(sp, nullptr) << what << ": " << (Errors().empty() ? "" : Errors().back());
            // Both operands must be gone and just the result left above the marker. Two raw Int32
            // items take 8 bytes and their sum 4, so sp ends 4 below bottom; if either is a
            // variable, the result takes 16.
            EXPECT_EQ(bottom - sp, int(in.slot)) << what;
            uint32_t kind;
            const double got = ReadResult(sp, in.slot, c.kind, &kind);
            if (std::isinf(c.value)) {
                EXPECT_TRUE(std::isinf(got)) << what;
            } else {
                EXPECT_EQ(got, c.value) << what;
                // 0.0 and -0.0 compare equal, so the sign needs its own check. The row -9 mod 3
                // expects -0.0, the zero with the dividend's sign.
                if (c.value == 0) {
                    EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << what;
                }
            }
            if (in.slot == 16) {
                EXPECT_EQ(kind, value_kind[c.kind]) << what;
            }
            EXPECT_EQ(std::memcmp(bottom, "\x11\x22\x33\x44", 4), 0) << what;
        }
    }
    EXPECT_TRUE(Errors().empty());
}

// The remainder of whole reals is fmod's to the bit, and the truncated
// quotient rem takes the integer division's, on both sides of 2^52 (past
// which a rounded quotient may truncate to the wrong whole number) and
// where the quotient is whole or within one of it: every sign, zero
// results, divisors above the dividend and near 2^53.
TEST_F(VMOperatorTest, WholeRemaindersAndQuotientsAreExactToTheBit)
{
    const double p52 = 4503599627370496.0, p53 = 9007199254740992.0;
    std::vector<double> dividends = {0,         1,         7,          999999,        1000000,       2147483647,
                                     2147483648, p52 - 1,  p52,        p52 + 2,       p53 - 1,       p53,
                                     1e12,      1e18,      9.2e18,     1e20,          -9223372036854775808.0,
                                     3e38,      1e300,     1e-38,      0.5,           1e12 + 0.5};
    std::vector<double> divisors = {1, 2, 3, 7, 1000000, 2147483647, 4294967296.0, 1e12, p52 - 1, p52 + 1, p53 - 1};
    // q * y - 1 and q * y + 1 with q * y just under 2^52 and 2^53: a quotient
    // a hair from a whole number.
    for (double y : {3.0, 7.0, 1000003.0, 67108859.0}) {
        for (double top : {p52, p53}) {
            // q is the largest whole quotient that keeps q * y below top. For y = 3 and top =
            // 2^52, q * y is 2^52 - 1, so the three dividends leave remainders 2, 0 and 1, and the
            // first has the quotient q - 1 although the real quotient lies just under q.
            const double q = std::floor((top - 1) / y);
            for (double d : {-1.0, 0.0, 1.0}) dividends.push_back(q * y + d);
        }
    }
    // A fixed seed makes each run draw the same numbers, so a failure can be repeated. The seed
    // must not be zero, since shifts and xors of zero give zero for ever.
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    // Drawn dividends of every size in the 64-bit range, each with its own
    // divisor below 2^53.
    std::vector<double> drawn;
    for (int i = 0; i < 4000; ++i) {
        // The shift is 1 to 52, which leaves between 63 and 12 bits, so the dividends are never
        // negative here and vary widely in size. The negative ones are added further down.
        dividends.push_back(double(int64_t(next() >> (1 + next() % 52))));
        // The shift of 11 to 62 leaves at most 53 bits, so the divisor is exact as a double, and
        // the added 1 keeps it from being zero.
        drawn.push_back(double(int64_t(1 + (next() >> (11 + next() % 52)))));
    }
    // The size is taken before the loop because the loop appends to the same vector; testing
    // against the growing size would never end. The same holds for count below.
    const size_t fixed = divisors.size();
    for (size_t j = 0; j < fixed; ++j) divisors.push_back(-divisors[j]);
    const size_t count = dividends.size();
    for (size_t i = 0; i < count; ++i) dividends.push_back(-dividends[i]);
    int wrong = 0;
    // Results are compared as bits, so a zero with the wrong sign counts as a mismatch. Mismatches
    // in the remainder and in the quotient share one counter: all are counted, but just the first
    // ten are printed, which keeps a broken routine from flooding the log with thousands of lines.
    auto check = [&wrong](double x, double y) {
        const uint64_t want = std::bit_cast<uint64_t>(std::fmod(x, y));
        const uint64_t by = std::bit_cast<uint64_t>(VM_WholeFmodBy(x, y));
        const uint64_t whole = std::bit_cast<uint64_t>(VM_WholeFmod(x, y));
        if ((by != want || whole != want) && ++wrong <= 10)
            ADD_FAILURE() << std::setprecision(17) << x << " mod " << y << ": " << std::bit_cast<double>(by) << ", "
                          << std::bit_cast<double>(whole) << " not " << std::bit_cast<double>(want);
        // The quotient the same divisor gives rem (x and y truncated).
        const double quotient = double(VM_Quot64(VM_DoubleToInt64(x), int64_t(y)));
        // The reference quotient above is a 64-bit integer division. The cast of y is defined
        // because the divisors stay within 2^53 in size, while x may be as large as 1e300 and so
        // goes through VM_DoubleToInt64.
        const double quick = VM_WholeQuotBy(x, y);
        if (std::bit_cast<uint64_t>(quick) != std::bit_cast<uint64_t>(quotient) && ++wrong <= 10)
            ADD_FAILURE() << std::setprecision(17) << x << " div " << y << ": " << quick << " not " << quotient;
    };
    for (size_t i = 0; i < dividends.size(); ++i) {
        for (double y : divisors) check(dividends[i], y);
        // The second half of dividends holds the negated copies, so i % count gives a dividend and
        // its negative the same divisor. Together with the call for -y, all four sign combinations
        // of the pair are checked.
        const double y = drawn[(i % count) % drawn.size()];
        check(dividends[i], y);
        check(dividends[i], -y);
        // A whole multiple of the drawn divisor, and one each side of it.
        const double multiple = std::trunc(dividends[i] / y) * y;
        for (double d : {-1.0, 0.0, 1.0}) check(multiple + d, y);
    }
    // Small ones, and fractions whose truncation is such a multiple (49.5
    // by 49): the quotient is mended from the truncated dividend.
    for (double y = 1; y <= 64; ++y)
        for (double x = -300; x <= 300; ++x)
            for (double f : {0.0, 0.5, -0.75}) check(x + f, y);
    EXPECT_EQ(wrong, 0);
}

// The loop's inline forms (a Real or double under a double, int32 or Real)
// give what the operator rules give, and leave other kinds to them.
TEST_F(VMOperatorTest, RunningCodeAgreesWithTheRulesForIntegersOverReals)
{
    using vmtest::Code;
    // A piece of code without its final return, the type of the item it leaves on the stack, and
    // the value and kind expected once that item is returned.
    struct Run {
        Code code;
        uint32_t ret;
        double value;
        uint32_t kind;
    };
    // Binary is given the left type first, unlike Op. In the first row 2.5 is pushed and turned
    // into a variable, 3 lies over it, and the pair is written as variable, then Int32.
    const Run runs[] = {
        {Code().PushD(2.5).Conv(VM_DOUBLE, VM_VARIABLE).PushInt(3).Binary(OP_ADD, VM_VARIABLE, VM_INT32), VM_VARIABLE,
         5.5, VALUE_REAL},
        {Code().PushD(2.5).Conv(VM_DOUBLE, VM_VARIABLE).PushInt(3).Binary(OP_SUB, VM_VARIABLE, VM_INT32), VM_VARIABLE,
         -0.5, VALUE_REAL},
        {Code().PushD(2.5).PushInt(-3).Binary(OP_MUL, VM_DOUBLE, VM_INT32), VM_DOUBLE, -7.5, VALUE_REAL},
        {Code().PushD(2.5).PushD(2).Binary(OP_MUL, VM_DOUBLE, VM_DOUBLE).Conv(VM_DOUBLE, VM_VARIABLE).PushInt(2)
             .Binary(OP_MUL, VM_VARIABLE, VM_INT32),
         VM_VARIABLE, 10, VALUE_REAL},
        // An Int64 variable is not a Real: the rules keep the integer.
        {Code().PushL(5).Conv(VM_INT64, VM_VARIABLE).PushInt(3).Binary(OP_ADD, VM_VARIABLE, VM_INT32), VM_VARIABLE, 8,
         VALUE_INT64},
    };
    for (const Run& r : runs) {
        // The table is const and Ret appends to the code, so each run works on its own copy.
        Code code = r.code;
        code.Ret(r.ret);
        RValue v = vmtest::RunCode(code);
        EXPECT_EQ(v.kind, r.kind) << (&r - runs);
        // The payload has to be read by its kind: the bits of the Int64 8 taken as a double would
        // be a tiny number near zero, not 8.
        EXPECT_EQ(v.kind == VALUE_INT64 ? double(v.v64) : v.val, r.value) << (&r - runs);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMOperatorTest, ResultSlotsFollowTheWrittenPair)
{
    struct Slot {
        uint32_t opcode, pair, bytes;
    };
    // The left type is the high digit of the pair and the right type the low one; 0 bytes means
    // refused. The answer depends on the operator and on the order: OP_SUB refuses 0x66 but gives
    // 16 bytes for 0x65, and OP_AND takes 0x45 where OP_XOR refuses it.
    const Slot slots[] = {
        {OP_ADD, 0x22, 4},  {OP_ADD, 0x66, 8},  {OP_ADD, 0x56, 16}, {OP_ADD, 0x06, 0},  {OP_MUL, 0x26, 0},
        {OP_SUB, 0x66, 0},  {OP_SUB, 0x65, 16}, {OP_DIV, 0x56, 0},  {OP_AND, 0x44, 4},  {OP_AND, 0x45, 16},
        {OP_AND, 0x04, 0},  {OP_XOR, 0x45, 0},  {OP_XOR, 0x44, 4},  {OP_SHL, 0x35, 0},  {OP_SHR, 0x25, 16},
        {OP_SHR, 0x32, 8},  {OP_MOD, 0x55, 16}, {OP_REM, 0x11, 0},  {OP_ADD, 0x44, 0},
    };
    for (const Slot& s : slots) EXPECT_EQ(VM_ResultSlot(s.opcode, s.pair), s.bytes) << s.opcode << " " << s.pair;
}

TEST_F(VMOperatorTest, BoolItemsCombineLogicallyAndVariablesAsReals)
{
    struct BoolCase {
        uint32_t opcode;
        int32_t left, right, result;
    };
    // The operands 5 and 2 tell logic from bit operations. As bits, 5 ^ 1 is 4 and 5 & 2 is 0; as
    // truth values the results are 0 and 1.
    const BoolCase cases[] = {{OP_AND, 1, 0, 0}, {OP_OR, 1, 0, 1}, {OP_XOR, 1, 0, 1}, {OP_XOR, 5, 1, 0},
                              {OP_AND, 5, 2, 1}};
    for (const BoolCase& c : cases) {
        Stack stack;
        stack.PushRaw(&c.left, 4);
        stack.PushRaw(&c.right, 4);
        uint8_t* sp = VMOp_Binary(Insn(vmtest::Op(c.opcode, VM_BOOL, VM_BOOL)), stack.sp, &frame);
        int32_t got;
        std::memcpy(&got, sp, 4);
        EXPECT_EQ(got, c.result) << c.opcode << " " << c.left << " " << c.right;
    }
    // A Bool variable is a double: true + 1 is the Real 2.
    Stack stack;
    RValue t = RValue_MakeReal(1.0);
    // Just the kind changes, so the payload remains the double 1.0, which is how a Bool variable
    // stores true.
    t.kind = VALUE_BOOL;
    stack.PushValue(t);
    stack.Push(I(1), false);
    uint8_t* sp = VMOp_Binary(Insn(vmtest::Op(OP_ADD, VM_INT32, VM_VARIABLE)), stack.sp, &frame);
    RValue r;
    std::memcpy(&r, sp, 16);
    EXPECT_EQ(r.kind, uint32_t(VALUE_REAL));
    EXPECT_EQ(r.val, 2.0);
}

TEST_F(VMOperatorTest, ShiftRightWithBit15ClearsTheTopBit)
{
    Stack stack;
    stack.Push(I(-8), false);
    stack.Push(I(1), false);
    // The extra argument 0x8000 sets bit 15 of the instruction word. -8 >> 1 is -4, or 0xFFFFFFFC,
    // and clearing the top bit leaves 0x7FFFFFFC; without the bit the same shift gives -4 in the
    // table of cases.
    uint8_t* sp = VMOp_Binary(Insn(vmtest::Op(OP_SHR, VM_INT32, VM_INT32, 0x8000)), stack.sp, &frame);
    int32_t got;
    std::memcpy(&got, sp, 4);
    EXPECT_EQ(got, 0x7FFFFFFC);
    Stack wide;
    wide.Push(L(-8), false);
    wide.Push(I(1), false);
    sp = VMOp_Binary(Insn(vmtest::Op(OP_SHR, VM_INT32, VM_INT64, 0x8000)), wide.sp, &frame);
    int64_t low;
    std::memcpy(&low, sp, 8);
    EXPECT_EQ(low, 0x7FFFFFFC);  // the low word kept, zero-extended, its top bit cleared
}

TEST_F(VMOperatorTest, StringsConcatenateAndRepeatWithTheirReferences)
{
    auto* ab = new RValueString("ab");
    auto* cd = new RValueString("cd");
    // A new string starts with one reference, which the push hands to the operator. The extra one
    // makes the count 2, so it must be back at 1 after the operator has released its operand.
    ++ab->refCount;  // the test keeps one reference of each
    ++cd->refCount;
    Stack stack;
    stack.PushString(ab);
    stack.PushString(cd);
    // Two string items are two 8-byte pointers, so this is where the stack stood before the
    // pushes. The joined string takes one pointer below it.
    uint8_t* bottom = stack.sp + 16;
    uint8_t* sp = VMOp_Binary(Insn(vmtest::Op(OP_ADD, VM_STRING, VM_STRING)), stack.sp, &frame);
    EXPECT_EQ(bottom - sp, 8);
    RValueString* joined;
    std::memcpy(&joined, sp, 8);
    EXPECT_STREQ(joined->text, "abcd");
    EXPECT_EQ(joined->length, 4);
    EXPECT_EQ(joined->refCount, 1);
    EXPECT_EQ(ab->refCount, 1);
    EXPECT_EQ(cd->refCount, 1);
    joined->Release();

    struct Repeat {
        double count;
        const char* text;
    };
    // The count is truncated toward zero, so 2.9 repeats twice and 0.9 not at all. A negative
    // count gives an empty text rather than an error.
    const Repeat repeats[] = {{3, "ababab"}, {-2, ""}, {0.9, ""}, {2.9, "abab"}};
    for (const Repeat& r : repeats) {
        Stack s;
        s.PushValue(RValue_MakeReal(r.count));
        RValue text;
        text.v64 = 0;
        text.flags = 0;
        text.kind = VALUE_STRING;
        text.pString = ab;
        // Storing the pointer in the variable does not count as a reference, so one is added for
        // the operator to release. Without it the first repetition would use up the test's own.
        ++ab->refCount;
        s.PushValue(text);
        sp = VMOp_Binary(Insn(vmtest::Op(OP_MUL, VM_VARIABLE, VM_VARIABLE)), s.sp, &frame);
        RValue out;
        std::memcpy(&out, sp, 16);
        EXPECT_EQ(out.kind, uint32_t(VALUE_STRING)) << r.count;
        EXPECT_STREQ(RValue_GetStringText(&out), r.text) << r.count;
        EXPECT_EQ(ab->refCount, 1) << r.count;
        RValue_Free(&out);
    }
    // The string on the left of mul is an execution error.
    Stack s;
    RValue text;
    text.v64 = 0;
    text.flags = 0;
    text.kind = VALUE_STRING;
    text.pString = ab;
    ++ab->refCount;
    s.PushValue(text);
    s.Push(I(3), false);
    // The expectation is set up before the operator runs, so that it is in place when the error is
    // raised.
    ExpectFatal expect("DoMul :: Execution Error");
    EXPECT_EQ(VMOp_Binary(Insn(vmtest::Op(OP_MUL, VM_INT32, VM_VARIABLE)), s.sp, &frame), nullptr);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors().back(), "DoMul :: Execution Error");
    EXPECT_EQ(ab->refCount, 1);  // the failed operator released its operands
    ab->Release();
    cd->Release();
}

// A text the operators would build past the text bound (a repeat count,
// two joined texts) is the execution error "string too long", refused
// before anything is built: 2000000000 * "x" took minutes and gigabytes.
TEST_F(VMOperatorTest, TextsPastTheBoundAreRefused)
{
    // Two of these always pass the bound, whether it is even or odd: for a bound of 100 each has
    // 51 characters and the joined text 102.
    const std::string half(size_t(SIZE_MAX_TEXT_BYTES / 2 + 1), 'a');
    auto* big = new RValueString(half.c_str());
    auto* x = new RValueString("x");
    ++big->refCount;
    ++x->refCount;

    ExpectFatal expect("string too long", 2);  // the join and the repetition below
    Stack joined;
    joined.PushString(big);
    // The same record lies on both sides and the operator releases each side, so the second push
    // needs its own reference. The count is now 3: two for the stack and one for the test.
    ++big->refCount;
    joined.PushString(big);
    EXPECT_EQ(VMOp_Binary(Insn(vmtest::Op(OP_ADD, VM_STRING, VM_STRING)), joined.sp, &frame), nullptr);
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors().back().find("string too long"), std::string::npos) << Errors().back();

    Stack repeated;
    // This stack is prepared now but used only after the measured run below. It owns one reference
    // of x, and the measured run adds another for itself.
    repeated.PushValue(RValue_MakeReal(2000000000.0));
    RValue text;
    text.v64 = 0;
    text.flags = 0;
    text.kind = VALUE_STRING;
    text.pString = x;
    repeated.PushValue(text);
    // The measure: the heap bytes a megabyte built by the same operator asks
    // for; the refused count would build two thousand of them.
    int64_t megabyte = 0;
    {
        Stack built;
        built.PushValue(RValue_MakeReal(1048576.0));
        ++x->refCount;
        built.PushValue(text);
        // Read after the operands are pushed, so the difference covers just what the operator asks
        // for on this thread.
        const int64_t before = CountedNew_ThreadBytes();
        uint8_t* sp = VMOp_Binary(Insn(vmtest::Op(OP_MUL, VM_VARIABLE, VM_VARIABLE)), built.sp, &frame);
        megabyte = CountedNew_ThreadBytes() - before;
        EXPECT_NE(sp, nullptr);
        if (sp != nullptr) {
            RValue made;
            std::memcpy(&made, sp, 16);
            EXPECT_EQ(made.Kind(), VALUE_STRING);
            RValue_Free(&made);
        }
    }
    EXPECT_GE(megabyte, 1048576) << "the measure counts the text built";
    const int64_t before = CountedNew_ThreadBytes();
    // The operands have the same form as in the measured run and differ only in the count, so the
    // two byte totals can be compared.
    EXPECT_EQ(VMOp_Binary(Insn(vmtest::Op(OP_MUL, VM_VARIABLE, VM_VARIABLE)), repeated.sp, &frame), nullptr);
    const int64_t refused = CountedNew_ThreadBytes() - before;
    EXPECT_LT(refused, megabyte) << refused << " bytes asked against " << megabyte << " for a megabyte";
    EXPECT_NE(Errors().back().find("string too long"), std::string::npos) << Errors().back();

    EXPECT_EQ(big->refCount, 1);  // the refused operators released their operands
    EXPECT_EQ(x->refCount, 1);
    big->Release();
    x->Release();
}

// An operand that cannot take part, on either side.
enum Problem { ARRAY, PTR, UNDEF, MALFORMED, STRING_VAR, STRING_ITEM };

// The string cases add a reference for the stack, so the caller's text should be back at its old
// count once the operator has failed. The caller must also name the matching type: a string item
// is an 8-byte pointer, everything else a 16-byte variable.
void PushProblem(Stack& s, Problem p, RValueString* text)
{
    if (p == STRING_ITEM) {
        ++text->refCount;
        s.PushString(text);
        return;
    }
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    switch (p) {
    case ARRAY: v.kind = VALUE_PTR, v.ptr = nullptr, v.kind = VALUE_ARRAY; break;  // no record: nothing to release
    case PTR: v.kind = VALUE_PTR; break;
    case UNDEF: v.kind = VALUE_UNDEFINED; break;
    case MALFORMED: v.kind = VALUE_NULL; break;
    default:
        v.kind = VALUE_STRING;
        v.pString = text;
        ++text->refCount;
        break;
    }
    s.PushValue(v);
}

TEST_F(VMOperatorTest, OperandErrorsNameTheOperatorAndSide)
{
    struct Row {
        uint32_t opcode;
        // The columns follow the order of Problem, whose values index them. A null text means the
        // combination is not tried here, as with strings under OP_ADD, which have a meaning there.
        const char* right[6];  // array, pointer, undefined, malformed, string variable, string item
        const char* left[6];
        const char* exec;
    };
// Joined to the literal before it at compile time, so "DoSub ::" E is one string. The space at the
// start of E separates the two parts.
#define E " Execution Engine - Cannot operate on string type"
    // The texts are compared whole, and their prefixes do not follow one pattern: the right side
    // is mostly ":1:", but OP_SHL has "::" there, and a string item can differ from a string
    // variable. Copying a row for another operator would therefore give wrong expectations.
    const Row rows[] = {
        {OP_ADD,
         {"DoAdd :1: illegal array use", "DoAdd :1: illegal pointer use", "DoAdd :1: undefined value",
          "DoAdd :1: Malformed variable", nullptr, nullptr},
         {"DoAdd :2: illegal array use", "DoAdd :2: illegal pointer use", "DoAdd :2: undefined value",
          "DoAdd :2: Malformed variable", nullptr, nullptr},
         "DoAdd :: Execution Error"},
        {OP_SUB,
         {"DoSub :1: illegal array use", "DoSub :1: illegal pointer use", "DoSub :1: undefined value",
          "DoSub :1: Malformed variable", "DoSub ::" E, "DoSub ::" E},
         {"DoSub :2: illegal array use", "DoSub :2: illegal pointer use", "DoSub :2: undefined value",
          "DoSub :2: Malformed variable", "DoSub ::" E, "DoSub ::" E},
         "DoSub:: Execution Error"},
        {OP_MUL,
         {"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed", nullptr, nullptr},
         {"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed", nullptr, nullptr},
         "DoMul :: Execution Error"},
        {OP_DIV,
         {"DoDiv :1: illegal array use", "DoDiv :1: illegal pointer use", "DoDiv :1: undefined value",
          "DoDiv :1: Malformed variable", "DoDiv :1:" E, "DoDiv ::" E},
         {"DoDiv :2: illegal array use", "DoDiv :2: illegal pointer use", "DoDiv :2: undefined value",
          "DoDiv :2: Malformed variable", "DoDiv ::" E, "DoDiv ::" E},
         "DoDiv :: Execution Error"},
        {OP_REM,
         {"DoRem :1: illegal array use", "DoRem :1: illegal pointer use", "DoRem :1: undefined value",
          "DoRem :1: Malformed variable", "DoRem :1:" E, "DoRem ::" E},
         {"DoRem :2: illegal array use", "DoRem :2: illegal pointer use", "DoRem :2: undefined value",
          "DoRem :2: Malformed variable", "DoRem ::" E, "DoRem ::" E},
         "DoRem :: Execution Error"},
        {OP_MOD,
         {"DoMod :1: illegal array use", "DoMod :1: illegal pointer use", "DoMod :1: undefined value",
          "DoMod :1: Malformed variable", "DoMod :1:" E, "DoMod ::" E},
         {"DoMod :2: illegal array use", "DoMod :2: illegal pointer use", "DoMod :2: undefined value",
          "DoMod :2: Malformed variable", "DoMod ::" E, "DoMod ::" E},
         "DoMod :: Execution Error"},
        {OP_AND,
         {"DoAnd :1: illegal array use", "DoAnd :1: illegal pointer use", "DoAnd :1: undefined value",
          "DoAnd :1: Malformed variable", "DoAnd :1:" E, "DoAnd ::" E},
         {"DoAnd :2: illegal array use", "DoAnd :2: illegal pointer use", "DoAnd :2: undefined value",
          "DoAnd :2: Malformed variable", "DoAnd :2:" E, "DoAnd ::" E},
         "DoAnd :: Execution Error"},
        {OP_OR,
         {"DoOr :1: illegal array use", "DoOr :1: illegal pointer use", "DoOr :1: undefined value",
          "DoOr :1: Malformed variable", "DoOr :1:" E, "DoOr ::" E},
         {"DoOr :2: illegal array use", "DoOr :2: illegal pointer use", "DoOr :2: undefined value",
          "DoOr :2: Malformed variable", "DoOr :2:" E, "DoOr :2:" E},
         "DoOr :: Execution Error"},
        {OP_XOR,
         {"DoXor :1: illegal array use", "DoXor :1: illegal pointer use", "DoXor :1: undefined value",
          "DoXor :1: Malformed variable", "DoXor :1:" E, "DoXor :1:" E},
         {"DoXor :2: illegal array use", "DoXor :2: illegal pointer use", "DoXor :2: undefined value",
          "DoXor :2: Malformed variable", "DoXor :2:" E, "DoXor :2:" E},
         "DoXor :: Execution Error"},
        {OP_SHL,
         {"DoShl :: illegal array use", "DoShl :: illegal pointer use", "DoShl :: undefined value",
          "DoShl :: Malformed variable", "DoShl ::" E, "DoShl ::" E},
         {"DoShl :2: illegal array use", "DoShl :2: illegal pointer use", "DoShl :2: undefined value",
          "DoShl :2: Malformed variable", "DoShl :2:" E, "DoShl :2:" E},
         "DoShl :: Execution Error"},
        {OP_SHR,
         {"DoShr :1: illegal array use", "DoShr :1: illegal pointer use", "DoShr :1: undefined value",
          "DoShr :1: Malformed variable", "DoShr :1:" E, "DoShr :1:" E},
         {"DoShr :2: illegal array use", "DoShr :2: illegal pointer use", "DoShr :2: undefined value",
          "DoShr :2: Malformed variable", "DoShr :2:" E, "DoShr :2:" E},
         "DoShr :: Execution Error"},
    };
#undef E
    // One string serves the whole table, so a reference lost or kept by a single failing operator
    // shows up at once in the count check after that call.
    auto* text = new RValueString("1");
    for (const Row& row : rows) {
        for (int side = 0; side < 2; ++side) {
            for (int p = 0; p < 6; ++p) {
                const char* expected = side == 0 ? row.right[p] : row.left[p];
                if (expected == nullptr) continue;
                Stack s;
                const uint32_t problem_type = p == STRING_ITEM ? VM_STRING : VM_VARIABLE;
                uint32_t lt, rt;
                // The left operand is always pushed first, so the two branches differ in which
                // push is the faulty one. The other operand is a plain Real variable and cannot
                // cause the error itself.
                if (side == 0) {
                    lt = s.Push(D(1), true);
                    PushProblem(s, Problem(p), text);
                    rt = problem_type;
                } else {
                    PushProblem(s, Problem(p), text);
                    lt = problem_type;
                    rt = s.Push(D(1), true);
                }
                // Emptied before each call, so that exactly one entry afterwards means this
                // operator reported once, with no second error following the first.
                Errors().clear();
                ExpectFatal expect(expected);
                EXPECT_EQ(VMOp_Binary(Insn(vmtest::Op(row.opcode, rt, lt)), s.sp, &frame), nullptr);
                ASSERT_EQ(Errors().size(), 1u) << expected;
                EXPECT_EQ(Errors()[0], expected);
                EXPECT_EQ(text->refCount, 1) << expected;
            }
        }
        // A reduced pair the operator does not compute: a float item.
        Stack s;
        const float f = 1;
        s.PushRaw(&f, 4);
        s.Push(I(1), false);
        VMInsn in = Insn(vmtest::Op(row.opcode, VM_INT32, VM_FLOAT));
        // The slot is set by hand in place of the one looked up for this pair, so the operator is
        // entered with a nonzero result size and has to reject the float itself.
        in.slot = 4;
        Errors().clear();
        ExpectFatal expect(row.exec);
        EXPECT_EQ(VMOp_Binary(in, s.sp, &frame), nullptr);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], row.exec);
    }
    text->Release();
}

TEST_F(VMOperatorTest, ZeroDivisorsReportEachOperator)
{
    struct Zero {
        uint32_t opcode;
        Operand left, right;
        const char* text;
    };
    // OP_REM truncates before it tests, so 0.5 and -0.9 both count as zero. OP_MOD keeps the
    // fraction but still treats 1e-11 as zero. OP_DIV is listed with integers only, because 1.0 /
    // 0.0 gives infinity in the table of cases.
    const Zero zeros[] = {
        {OP_DIV, I(1), I(0), "DoDiv :: Divide by zero"},   {OP_DIV, L(1), I(0), "DoDiv :: Divide by zero"},
        {OP_REM, D(7.9), D(0.5), "DoRem :: Divide by zero"}, {OP_REM, I(7), I(0), "DoRem :: Divide by zero"},
        {OP_REM, L(7), D(-0.9), "DoRem :: Divide by zero"}, {OP_MOD, D(5), D(1e-11), "DoMod :: Divide by zero"},
        {OP_MOD, I(7), I(0), "DoMod :: Divide by zero"},   {OP_MOD, L(7), L(0), "DoMod :: Divide by zero"},
        {OP_MOD, D(7), I(0), "DoMod :: Divide by zero"},
    };
    for (const Zero& z : zeros) {
        Stack s;
        const uint32_t lt = s.Push(z.left, false);
        const uint32_t rt = s.Push(z.right, false);
        Errors().clear();
        ExpectFatal expect(z.text);
        EXPECT_EQ(VMOp_Binary(Insn(vmtest::Op(z.opcode, rt, lt)), s.sp, &frame), nullptr) << z.text;
        ASSERT_EQ(Errors().size(), 1u) << z.text;
        EXPECT_EQ(Errors()[0], z.text);
    }
}

TEST_F(VMOperatorTest, NegationAndNotInPlace)
{
    struct Unary {
        // The operator's opcode: 0x11 runs VMOp_Neg and 0x12 runs VMOp_Not.
        uint32_t top;
        RValue value;
        uint32_t kind;
        double result;
    };
    auto boolean = [](double d) {
        RValue v = RValue_MakeReal(d);
        v.kind = VALUE_BOOL;
        return v;
    };
    RValue i32;
    i32.v64 = 0, i32.flags = 0, i32.kind = VALUE_INT32, i32.v32 = 0;
    // On a variable, not works on the bits and keeps the kind: 5.7 is truncated to 5 and ~5 is -6,
    // still a Real, and a true Bool becomes -2, still a Bool. Negating the Real 0 must give -0.0.
    const Unary cases[] = {
        {0x11, boolean(1), VALUE_BOOL, -1.0}, {0x12, boolean(0), VALUE_BOOL, -1.0},
        {0x12, boolean(1), VALUE_BOOL, -2.0}, {0x12, RValue_MakeReal(5.7), VALUE_REAL, -6.0},
        {0x11, RValue_MakeReal(0), VALUE_REAL, -0.0}, {0x12, i32, VALUE_INT32, -1},
    };
    for (const Unary& c : cases) {
        Stack s;
        s.PushValue(c.value);
        uint8_t* before = s.sp;
        VMInsn in = Insn(vmtest::Op(c.top, VM_VARIABLE));
        uint8_t* sp = c.top == 0x11 ? VMOp_Neg(in, s.sp, &frame) : VMOp_Not(in, s.sp, &frame);
        // A unary operator overwrites its operand where it lies, so the stack pointer must come
        // back unchanged.
        EXPECT_EQ(sp, before);
        RValue out;
        std::memcpy(&out, sp, 16);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.kind == VALUE_INT32 ? double(out.v32) : out.val, c.result);
        if (c.result == 0) {
            EXPECT_TRUE(std::signbit(out.val));
        }
    }
    // Raw items.
    Stack s;
    const int32_t zero = 0, five = 5, min = INT32_MIN;
    // The raw items pile up on one stack. Each operator touches only the top one and works in
    // place, so the results can be read at s.sp without using the returned pointer.
    s.PushRaw(&zero, 4);
    VMOp_Not(Insn(vmtest::Op(0x12, VM_INT32)), s.sp, &frame);
    int32_t got;
    std::memcpy(&got, s.sp, 4);
    EXPECT_EQ(got, -1);
    s.PushRaw(&five, 4);
    // A raw Bool item is negated as a truth value, so 5 gives 0, whereas the Int32 above is
    // inverted bit by bit.
    VMOp_Not(Insn(vmtest::Op(0x12, VM_BOOL)), s.sp, &frame);
    std::memcpy(&got, s.sp, 4);
    EXPECT_EQ(got, 0);
    s.PushRaw(&min, 4);
    // The smallest Int32 has no positive counterpart, since 2^31 does not fit, so the negation
    // wraps back to the same value.
    VMOp_Neg(Insn(vmtest::Op(0x11, VM_INT32)), s.sp, &frame);
    std::memcpy(&got, s.sp, 4);
    EXPECT_EQ(got, INT32_MIN);
    // Errors.
    struct Bad {
        uint32_t top, kind;
        const char* text;
    };
    // The two operators sort bad kinds differently. VMOp_Neg has a separate text for undefined,
    // pointer and array, while VMOp_Not names just the array and calls the others malformed.
    const Bad bad[] = {{0x12, VALUE_UNDEFINED, "DoNot :: Malformed variable"},
                       {0x11, VALUE_UNDEFINED, "DoNeg :1: undefined value"},
                       {0x11, VALUE_PTR, "DoNeg :1: illegal pointer use"},
                       {0x12, VALUE_PTR, "DoNot :: Malformed variable"},
                       {0x11, VALUE_ARRAY, "DoNeg :1: illegal array use"},
                       {0x12, VALUE_ARRAY, "DoNot :: illegal array use"},
                       {0x11, VALUE_NULL, "DoNeg :1: Malformed variable"}};
    for (const Bad& b : bad) {
        Stack t;
        RValue v;
        // The cleared payload means the array and pointer kinds hold null, so there is no record
        // behind them to release.
        v.v64 = 0, v.flags = 0, v.kind = b.kind;
        t.PushValue(v);
        Errors().clear();
        ExpectFatal expect(b.text);
        VMInsn in = Insn(vmtest::Op(b.top, VM_VARIABLE));
        EXPECT_EQ(b.top == 0x11 ? VMOp_Neg(in, t.sp, &frame) : VMOp_Not(in, t.sp, &frame), nullptr);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], b.text);
    }
}

}  // namespace
