/*
 * Runs the interpreter's operators on typed stack items: arithmetic, bit operators and shifts,
 * negation, complement, conversion, comparison, duplication and discarding. The stack grows toward
 * lower addresses: `sp` points at the newest item, the right operand, and the left one lies above
 * it. A binary operator reads both items into tagged operands, computes a tagged result, gives up
 * the string operands' references and writes the result at the high end of the space the operands
 * held. Operators return the new top of the stack, or null after an error. Texts are read before
 * their references are given up.
 */
#include "script/vm/vm_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/maths/math_epsilon.h"
#include "core/memory/size_limits.h"
#include "core/streams/unaligned.h"
#include "script/vm/vm_items.h"
#include "script/vm/vm_numbers.h"

namespace {

// Reduced operand types (the stack item types they stand for).
enum : uint8_t { R_D = 0, R_F = 1, R_I = 2, R_L = 3, R_B = 4, R_S = 6, R_U = 9, R_BAD = 255 };

// An operand after reading. `t` tells which field counts: `d` for R_D and R_F, `i` for R_I and
// R_B, `l` for R_L, `s` for R_S. The string pointer is borrowed from the stack item, so dropping a
// Num releases nothing.
struct Num {
    uint8_t t = R_BAD;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RValueString* s = nullptr;
};

// Copies the 16 bytes without taking a reference. The copy and the stack item stand for one
// reference between them, so just one of the two may be released.
RValue load_value(const uint8_t* item)
{
    RValue v;
    std::memcpy(&v, item, 16);
    return v;
}


// A null record and a null text both read as the empty string, here and in length_of, so the
// pointer and the length agree.
const char* text_of(const RValueString* s) { return s != nullptr && s->text != nullptr ? s->text : ""; }
int32_t length_of(const RValueString* s) { return s != nullptr && s->text != nullptr ? s->length : 0; }

// How each typed operator names its operand problems.
struct OpTexts {
    // The prefix also tells the side: `right` belongs to the item at the top of the stack, `left`
    // to the one above it in memory.
    const char* right;  // "DoAdd :1:"; null: the bare problem text
    const char* left;
    const char* malformed;
    bool strings;       // strings are operands (add, mul)
    // The Var texts are for a string found inside a variable item, the Item texts for a raw string
    // item. They are read just when `strings` is false.
    const char* stringVarRight;
    const char* stringItemRight;
    const char* stringVarLeft;
    const char* stringItemLeft;
    const char* exec;
    // Null for the operators whose computation cannot answer K_DIVZERO.
    const char* divZero;
};

// Begins with a space because it is pasted by literal concatenation directly behind an operator's
// prefix.
#define ENGINE " Execution Engine - Cannot operate on string type"
// The four string texts may be null because reduce accepts strings for this operator and so does
// not read them.
const OpTexts kAdd{"DoAdd :1:", "DoAdd :2:", "Malformed variable", true, nullptr, nullptr, nullptr, nullptr,
                   "DoAdd :: Execution Error", nullptr};
const OpTexts kSub{"DoSub :1:", "DoSub :2:", "Malformed variable", false, "DoSub ::" ENGINE, "DoSub ::" ENGINE,
                   "DoSub ::" ENGINE, "DoSub ::" ENGINE, "DoSub:: Execution Error", nullptr};
// With both prefixes null, problem prints the bare text, such as "undefined value" with nothing
// before it.
const OpTexts kMul{nullptr, nullptr, "Variable is malformed", true, nullptr, nullptr, nullptr, nullptr,
                   "DoMul :: Execution Error", nullptr};
const OpTexts kDiv{"DoDiv :1:", "DoDiv :2:", "Malformed variable", false, "DoDiv :1:" ENGINE, "DoDiv ::" ENGINE,
                   "DoDiv ::" ENGINE, "DoDiv ::" ENGINE, "DoDiv :: Execution Error", "DoDiv :: Divide by zero"};
const OpTexts kRem{"DoRem :1:", "DoRem :2:", "Malformed variable", false, "DoRem :1:" ENGINE, "DoRem ::" ENGINE,
                   "DoRem ::" ENGINE, "DoRem ::" ENGINE, "DoRem :: Execution Error", "DoRem :: Divide by zero"};
const OpTexts kMod{"DoMod :1:", "DoMod :2:", "Malformed variable", false, "DoMod :1:" ENGINE, "DoMod ::" ENGINE,
                   "DoMod ::" ENGINE, "DoMod ::" ENGINE, "DoMod :: Execution Error", "DoMod :: Divide by zero"};
const OpTexts kAnd{"DoAnd :1:", "DoAnd :2:", "Malformed variable", false, "DoAnd :1:" ENGINE, "DoAnd ::" ENGINE,
                   "DoAnd :2:" ENGINE, "DoAnd ::" ENGINE, "DoAnd :: Execution Error", nullptr};
const OpTexts kOr{"DoOr :1:", "DoOr :2:", "Malformed variable", false, "DoOr :1:" ENGINE, "DoOr ::" ENGINE,
                  "DoOr :2:" ENGINE, "DoOr :2:" ENGINE, "DoOr :: Execution Error", nullptr};
const OpTexts kXor{"DoXor :1:", "DoXor :2:", "Malformed variable", false, "DoXor :1:" ENGINE, "DoXor :1:" ENGINE,
                   "DoXor :2:" ENGINE, "DoXor :2:" ENGINE, "DoXor :: Execution Error", nullptr};
const OpTexts kShl{"DoShl ::", "DoShl :2:", "Malformed variable", false, "DoShl ::" ENGINE, "DoShl ::" ENGINE,
                   "DoShl :2:" ENGINE, "DoShl :2:" ENGINE, "DoShl :: Execution Error", nullptr};
const OpTexts kShr{"DoShr :1:", "DoShr :2:", "Malformed variable", false, "DoShr :1:" ENGINE, "DoShr :1:" ENGINE,
                   "DoShr :2:" ENGINE, "DoShr :2:" ENGINE, "DoShr :: Execution Error", nullptr};

// The default takes every opcode not listed, as the default of compute does, so the texts and the
// computation stay paired. A new operator needs a case in both.
const OpTexts& texts_of(uint32_t opcode)
{
    switch (opcode) {
    case OP_ADD: return kAdd;
    case OP_SUB: return kSub;
    case OP_MUL: return kMul;
    case OP_DIV: return kDiv;
    case OP_REM: return kRem;
    case OP_MOD: return kMod;
    case OP_AND: return kAnd;
    case OP_OR: return kOr;
    case OP_XOR: return kXor;
    case OP_SHL: return kShl;
    default: return kShr;
    }
}

void problem(VMExecFrame* frame, const char* prefix, const char* text)
{
    if (prefix != nullptr) VM_Error(frame, "%s %s", prefix, text);
    else VM_Error(frame, "%s", text);
}

// Reads one operand of a typed binary operator; false after the error.
bool reduce(VMExecFrame* frame, const OpTexts& tx, bool right, uint32_t type, const uint8_t* item, Num& out)
{
    // The prefix serves the value kinds that are refused inside a variable; string refusals have
    // complete texts of their own.
    const char* prefix = right ? tx.right : tx.left;
    switch (type) {
    case VM_DOUBLE: out.t = R_D, out.d = Unaligned_Load<double>(item); return true;
    case VM_FLOAT: out.t = R_F, out.d = double(Unaligned_Load<float>(item)); return true;
    case VM_INT32: out.t = R_I, out.i = Unaligned_Load<int32_t>(item); return true;
    case VM_INT64: out.t = R_L, out.l = Unaligned_Load<int64_t>(item); return true;
    // A raw bool keeps its own type R_B, while a Bool inside a variable becomes R_D below. The
    // difference matters later: arithmetic refuses R_B, and the bit operators treat a pair of them
    // as truth values.
    case VM_BOOL: out.t = R_B, out.i = Unaligned_Load<int32_t>(item); return true;
    case VM_STRING:
        if (!tx.strings) {
            VM_Error(frame, "%s", right ? tx.stringItemRight : tx.stringItemLeft);
            return false;
        }
        out.t = R_S, out.s = Unaligned_Load<RValueString*>(item);
        return true;
    case VM_VARIABLE: {
        const RValue v = load_value(item);
        switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL: out.t = R_D, out.d = v.val; return true;
        case VALUE_INT32: out.t = R_I, out.i = v.v32; return true;
        case VALUE_INT64: out.t = R_L, out.l = v.v64; return true;
        case VALUE_STRING:
            if (!tx.strings) {
                VM_Error(frame, "%s", right ? tx.stringVarRight : tx.stringVarLeft);
                return false;
            }
            out.t = R_S, out.s = v.pString;
            return true;
        case VALUE_ARRAY: problem(frame, prefix, "illegal array use"); return false;
        case VALUE_PTR: problem(frame, prefix, "illegal pointer use"); return false;
        case VALUE_UNDEFINED: problem(frame, prefix, "undefined value"); return false;
        default: problem(frame, prefix, tx.malformed); return false;
        }
    }
    // An item type without a case is no error yet. It stays R_BAD, which no operator accepts, so
    // compute answers K_EXEC and the operator's own execution error is raised.
    default: out.t = R_BAD; return true;
    }
}

// The kinds up to K_STRING carry a value. The last three are failures, which VMOp_Binary turns
// into errors before anything is written to the stack.
enum ResultKind : uint8_t { K_REAL, K_INT32, K_INT64, K_BOOL_ITEM, K_STRING, K_EXEC, K_DIVZERO, K_TOO_LONG };

// `kind` tells which field counts, with K_BOOL_ITEM using `i`. A string result owns the reference
// of its new record, and place hands that reference to the stack slot.
struct Result {
    ResultKind kind = K_EXEC;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RValueString* s = nullptr;
};

Result real(double d) { Result r; r.kind = K_REAL; r.d = d; return r; }
Result int32r(int32_t i) { Result r; r.kind = K_INT32; r.i = i; return r; }
Result int64r(int64_t l) { Result r; r.kind = K_INT64; r.l = l; return r; }
Result fail(ResultKind k) { Result r; r.kind = k; return r; }

// The default covers R_D and R_F, which both keep their value in `d`.
double as_double(const Num& n)
{
    switch (n.t) {
    case R_I:
    case R_B: return double(n.i);
    case R_L: return double(n.l);
    default: return n.d;
    }
}

int64_t as_int64(const Num& n)
{
    switch (n.t) {
    case R_I:
    case R_B: return n.i;
    case R_L: return n.l;
    default: return VM_DoubleToInt64(n.d);
    }
}

// R_F and R_B are left out, so a raw float or a raw bool as an operand of add, div or a shift ends
// in K_EXEC. They have to be converted first.
bool numeric(uint8_t t) { return t == R_D || t == R_I || t == R_L; }

// Keeps the low 32 bits: 4294967297 (2^32 + 1) becomes 1, and 2147483648 becomes -2147483648.
int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// The remainder by -1 is 0 for any dividend, and answering it directly avoids the overflow of the
// smallest int64 divided by -1. The caller must have ruled out a zero divisor.
int64_t rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
// Division by -1 is a negation done in unsigned arithmetic, so -2147483648 wraps to itself, where
// the plain division would overflow. A zero divisor must be ruled out before the call.
int32_t quot32(int32_t a, int32_t b) { return b == -1 ? int32_t(0 - uint32_t(a)) : a / b; }
int32_t rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

Result concat(const Num& L, const Num& R)
{
    // The sum is taken in 64 bits, so two long int32 lengths cannot wrap and slip under the limit.
    const int64_t total = int64_t(length_of(L.s)) + length_of(R.s);
    if (total > SIZE_MAX_TEXT_BYTES) return fail(K_TOO_LONG);
    Result r;
    r.kind = K_STRING;
    // Left text first, then right. Both operands keep their references here; VMOp_Binary gives
    // them up once the joined record exists.
    r.s = RValueString::Join(text_of(L.s), length_of(L.s), text_of(R.s), length_of(R.s));
    return r;
}

Result repeat(const Num& L, const Num& R)
{
    // The count is the left operand and the text the right one. A count of zero or less, or an
    // empty text, skips the loop and answers an empty string, not a failure.
    const int64_t count = L.t == R_I ? L.i : VM_DoubleToInt64(L.d);
    const int64_t length = length_of(R.s);
    std::string text;
    if (count > 0 && length > 0) {
        // Refused before anything is made, as string_repeat refuses it.
        if (count > SIZE_MAX_TEXT_BYTES / length) return fail(K_TOO_LONG);
        // The product fits because the division above has bounded it by the size limit. The text
        // then doubles itself, with the last step cut to what is left: 3 bytes repeated 5 times
        // grow as 3, 6, 12, 15. Reserving the total first keeps these steps from reallocating.
        const size_t total = size_t(count * length);
        text.reserve(total);
        text.append(text_of(R.s), size_t(length));
        while (text.size() < total) text.append(text, 0, std::min(text.size(), total - text.size()));
    }
    Result r;
    r.kind = K_STRING;
    r.s = new RValueString(text.c_str(), int32_t(text.size()));
    return r;
}

// The reduced numeric operand as the shared rules take it, and back.
VMNumber number_of(const Num& n)
{
    // Callers have passed the operands through numeric, so what is neither R_I nor R_L here is a
    // Real.
    if (n.t == R_I) return VM_IntNumber(VMN_INT32, n.i);
    if (n.t == R_L) return VM_IntNumber(VMN_INT64, n.l);
    return VM_RealNumber(n.d);
}
Result result_of(const VMNumber& n)
{
    if (n.kind == VMN_REAL) return real(n.d);
    return n.kind == VMN_INT32 ? int32r(int32_t(n.l)) : int64r(n.l);
}

Result add_sub_mul(uint32_t op, const Num& L, const Num& R)
{
    // The string forms come before the numeric test, which would refuse them. For mul the text
    // must be on the right and the count on the left, as a Real or an int32; an int64 count or a
    // text on the left ends in K_EXEC.
    if (op == OP_ADD && L.t == R_S && R.t == R_S) return concat(L, R);
    if (op == OP_MUL && R.t == R_S && (L.t == R_D || L.t == R_I)) return repeat(L, R);
    if (!numeric(L.t) || !numeric(R.t)) return fail(K_EXEC);
    return result_of(VM_AddSubMulNumbers(op, number_of(L), number_of(R)));
}

Result divide(const Num& L, const Num& R)
{
    if (!numeric(L.t) || !numeric(R.t)) return fail(K_EXEC);
    // A Real on either side gives floating-point division, where a zero divisor is no error: 1.0 /
    // 0 answers infinity. The zero tests below concern integer pairs.
    if (L.t == R_D || R.t == R_D) return real(as_double(L) / as_double(R));
    // Two int32 stay an int32 and truncate toward zero: 7 / 2 gives 3, and -7 / 2 gives -3.
    if (L.t == R_I && R.t == R_I) return R.i == 0 ? fail(K_DIVZERO) : int32r(quot32(L.i, R.i));
    // At least one side is an int64 here, so both are widened and the result is an int64.
    const int64_t b = as_int64(R);
    return b == 0 ? fail(K_DIVZERO) : int64r(VM_Quot64(as_int64(L), b));
}

// Integer division: the quotient truncated toward zero.
Result int_divide(const Num& L, const Num& R)
{
    if (!numeric(L.t) || !numeric(R.t)) return fail(K_EXEC);
    if (R.t == R_D) {
        // The divisor is judged after its conversion to an integer, so a Real that is not zero
        // itself can still count as zero.
        if (VM_DoubleToInt32(std::fabs(R.d)) == 0) return fail(K_DIVZERO);
        // An int32 dividend is divided in 32 bits, the others in 64. The signed divisor is
        // converted anew for the width used, so it is tested again before dividing. The quotient
        // is a whole number, yet answered as a Real because the divisor was one.
        if (L.t == R_I) {
            const int32_t b = VM_DoubleToInt32(R.d);
            return b == 0 ? fail(K_DIVZERO) : real(double(quot32(L.i, b)));
        }
        const int64_t b = VM_DoubleToInt64(R.d);
        return b == 0 ? fail(K_DIVZERO) : real(double(VM_Quot64(as_int64(L), b)));
    }
    // A Real dividend is converted to int64 first. The divisor's type then settles the result: a
    // Real over an int32, an int64 over an int64.
    if (L.t == R_D) {
        const int64_t b = as_int64(R);
        if (b == 0) return fail(K_DIVZERO);
        const int64_t q = VM_Quot64(VM_DoubleToInt64(L.d), b);
        return R.t == R_I ? real(double(q)) : int64r(q);
    }
    if (L.t == R_I && R.t == R_I) return R.i == 0 ? fail(K_DIVZERO) : int32r(quot32(L.i, R.i));
    const int64_t b = as_int64(R);
    if (b == 0) return fail(K_DIVZERO);
    const int64_t q = VM_Quot64(as_int64(L), b);
    // The result type is not symmetric. An int64 over an int32 answers an int32 holding the low
    // word, so a quotient of 4294967298 is answered as 2, while an int32 over an int64 answers an
    // int64.
    return (L.t == R_L && R.t == R_I) ? int32r(wrap32(q)) : int64r(q);
}

Result remainder(const Num& L, const Num& R)
{
    if (!numeric(L.t) || !numeric(R.t)) return fail(K_EXEC);
    // A Real divisor smaller than 1e-10 in magnitude counts as zero, whatever the dividend's type.
    // An integer divisor has to be exactly zero.
    if (R.t == R_D) {
        if (std::fabs(R.d) < 1e-10) return fail(K_DIVZERO);
        return real(VM_WholeFmod(as_double(L), R.d));
    }
    if (L.t == R_D) {
        if (as_int64(R) == 0) return fail(K_DIVZERO);
        return real(VM_WholeFmod(L.d, as_double(R)));
    }
    // The sign follows the dividend, as in C++: -7 by 3 gives -1, and 7 by -3 gives 1.
    if (L.t == R_I && R.t == R_I) return R.i == 0 ? fail(K_DIVZERO) : int32r(rem32(L.i, R.i));
    const int64_t b = as_int64(R);
    return b == 0 ? fail(K_DIVZERO) : int64r(rem64(as_int64(L), b));
}

Result bitwise(uint32_t op, const Num& L, const Num& R)
{
    auto apply = [op](int64_t a, int64_t b) { return op == OP_AND ? (a & b) : op == OP_OR ? (a | b) : (a ^ b); };
    // Two raw bools combine as truth values, not as bits: stored as 2 and 1 they answer true for
    // and, where the bits would give 0. This is the one source of K_BOOL_ITEM.
    if (L.t == R_B && R.t == R_B) {
        const bool a = L.i != 0, b = R.i != 0;
        Result r;
        r.kind = K_BOOL_ITEM;
        r.i = op == OP_AND ? (a && b) : op == OP_OR ? (a || b) : (a != b);
        return r;
    }
    // A raw bool may also stand beside a Real, in either order, for and and or; xor refuses that
    // pair. A raw bool beside an int32 or int64 is refused by the numeric test.
    const bool bool_pair = (L.t == R_B && R.t == R_D) || (L.t == R_D && R.t == R_B);
    if (bool_pair && op == OP_XOR) return fail(K_EXEC);
    if (!bool_pair && (!numeric(L.t) || !numeric(R.t))) return fail(K_EXEC);
    if (!bool_pair) return result_of(VM_BitsNumbers(op, number_of(L), number_of(R)));
    // A bool beside a Real: its int64 values, a Real answered.
    return real(double(apply(as_int64(L), as_int64(R))));
}

Result shift(uint32_t op, bool logical, const Num& L, const Num& R)
{
    if (!numeric(L.t) || !numeric(R.t)) return fail(K_EXEC);
    return result_of(VM_ShiftNumbers(op, logical, number_of(L), number_of(R)));
}

// The operator of the word on reduced operands.
Result compute(uint32_t word, const Num& L, const Num& R)
{
    const uint32_t op = VM_Opcode(word);
    // OP_REM answers the whole quotient and OP_MOD the remainder, so the opcode names must not be
    // matched to the function names.
    switch (op) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL: return add_sub_mul(op, L, R);
    case OP_DIV: return divide(L, R);
    case OP_REM: return int_divide(L, R);
    case OP_MOD: return remainder(L, R);
    case OP_AND:
    case OP_OR:
    case OP_XOR: return bitwise(op, L, R);
    // Bit 15 of the instruction word asks for a logical shift. It changes right shifts alone;
    // VM_ShiftNumbers ignores it for a left one.
    default: return shift(op, (word & 0x8000) != 0, L, R);
    }
}

// Writes a result into its slot (bytes by the written pair).
void place(uint8_t* slot, uint32_t bytes, const Result& r)
{
    if (bytes == 16) {
        RValue v;
        // Clears the whole payload first, since an int32 result fills just the low half of it.
        v.v64 = 0;
        v.flags = 0;
        switch (r.kind) {
        case K_REAL: v.val = r.d, v.kind = VALUE_REAL; break;
        case K_INT32: v.v32 = r.i, v.kind = VALUE_INT32; break;
        case K_INT64: v.v64 = r.l, v.kind = VALUE_INT64; break;
        case K_BOOL_ITEM: v.val = r.i, v.kind = VALUE_BOOL; break;
        // What remains is a string, as the failures were turned away before. Its reference moves
        // into the slot without being counted again.
        default: v.pString = r.s, v.kind = VALUE_STRING; break;
        }
        std::memcpy(slot, &v, 16);
    } else if (bytes == 8) {
        // A raw slot has no kind of its own, so the result must take the form the slot's size
        // implies: an int32 is widened with its sign to fill the 8 bytes.
        switch (r.kind) {
        case K_REAL: Unaligned_Store(slot, r.d); break;
        case K_INT32: Unaligned_Store(slot, int64_t(r.i)); break;
        case K_INT64: Unaligned_Store(slot, r.l); break;
        default: Unaligned_Store(slot, r.s); break;
        }
    } else {
        // In 4 bytes a Real is converted to int32 and an int64 keeps its low word; an int32 or a
        // bool is stored as it stands.
        switch (r.kind) {
        case K_REAL: Unaligned_Store(slot, VM_DoubleToInt32(r.d)); break;
        case K_INT64: Unaligned_Store(slot, wrap32(r.l)); break;
        default: Unaligned_Store(slot, r.i); break;
        }
    }
}

}  // namespace

// Finds the type by a trial run: it calls compute on made-up operands of the instruction's types
// and looks at the kind that comes back, so the answer cannot drift from what the operator does.
uint32_t VM_BinaryResultType(uint32_t word)
{
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    const uint32_t slot = VM_ResultSlot(VM_Opcode(word), (t2 << 4) | t1);
    if (slot == 16) return VM_VARIABLE;
    // Answered ahead of the trial run, which for add would build a string record that nothing here
    // would release.
    if (slot == 8 && t1 == VM_STRING && t2 == VM_STRING) return VM_STRING;
    // The raw operands of the 4- and 8-byte pairs reduce to their own types,
    // and which result they give depends on the types alone.
    Num L, R;
    // The item types can be used as reduced types directly because the R_ constants have the same
    // numbers. Changing either set breaks this.
    L.t = uint8_t(t2), R.t = uint8_t(t1);
    // Every numeric field is 1, so no divisor is zero and the trial does not answer K_DIVZERO in
    // place of a result kind.
    L.d = R.d = 1.0;
    L.i = R.i = 1;
    L.l = R.l = 1;
    const Result r = compute(word, L, R);
    // A pair the operator refuses comes back as K_EXEC and takes the integer type of its slot
    // size.
    if (slot == 4) return r.kind == K_BOOL_ITEM ? VM_BOOL : VM_INT32;
    return r.kind == K_REAL ? VM_DOUBLE : VM_INT64;
}

// Strings and variables are the items that hold references; for other types this does nothing. The
// bytes on the stack stay as they were, so the item must be treated as gone afterwards and not
// released a second time.
void VM_ReleaseItem(uint32_t type, uint8_t* item)
{
    if (type == VM_STRING) {
        RValueString_ReleaseRef(Unaligned_Load<RValueString*>(item));
    } else if (type == VM_VARIABLE) {
        RValue v = load_value(item);
        RValue_Free(&v);
    }
}

uint8_t* VMOp_Binary(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    const uint32_t op = VM_Opcode(in.word);
    const OpTexts& tx = texts_of(op);
    uint8_t* right_item = sp;
    // With an int32 on the right and a variable on the left, the left item starts at sp + 4 and
    // the operands end at sp + 20. A 16-byte result then goes to sp + 4, exactly over the left
    // item.
    uint8_t* left_item = sp + VM_StackItemSize(in.t1);
    uint8_t* end = left_item + VM_StackItemSize(in.t2);
    Num R, L;
    // Both items are released on failure, including the one that caused it, and null tells the
    // caller that no result was written.
    auto give_up = [&]() -> uint8_t* {
        VM_ReleaseItem(in.t1, right_item);
        VM_ReleaseItem(in.t2, left_item);
        return nullptr;
    };
    // The right operand is read first, so its error is the one reported when both are unusable.
    if (!reduce(frame, tx, true, in.t1, right_item, R)) return give_up();
    if (!reduce(frame, tx, false, in.t2, left_item, L)) return give_up();
    const Result r = compute(in.word, L, R);
    switch (r.kind) {
    case K_EXEC: VM_Error(frame, "%s", tx.exec); return give_up();
    case K_DIVZERO: VM_Error(frame, "%s", tx.divZero); return give_up();
    case K_TOO_LONG: VM_Error(frame, "%s - string too long", tx.exec); return give_up();
    default: break;
    }
    // String operands give their references up: add both, mul the right.
    if (op == OP_ADD || op == OP_MUL) {
        // The references go after compute, which still reads the texts. Testing the reduced type
        // covers raw string items and strings inside variables alike; an operand that got this far
        // as something else is a number and has nothing to release.
        if (R.t == R_S) RValueString_ReleaseRef(R.s);
        if (L.t == R_S) RValueString_ReleaseRef(L.s);
    }
    uint8_t* slot = end - in.slot;
    // The slot overlaps the operands, so it is written last, when nothing more is read from them.
    place(slot, in.slot, r);
    return slot;
}

// Works in place: the item keeps its type and size, and so the top of the stack does not move.
uint8_t* VMOp_Neg(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    switch (in.t1) {
    // Flips the sign bit instead of subtracting from zero, so 0.0 becomes -0.0, which 0 - x would
    // not give.
    case VM_DOUBLE: Unaligned_Store(sp, Unaligned_Load<uint64_t>(sp) ^ 0x8000000000000000ull); return sp;
    case VM_FLOAT: Unaligned_Store(sp, Unaligned_Load<uint32_t>(sp) ^ 0x80000000u); return sp;
    case VM_INT32:
    // Subtracting in unsigned arithmetic makes the smallest integer wrap to itself without signed
    // overflow. The int64 cases do the same.
    case VM_BOOL: Unaligned_Store(sp, int32_t(0 - Unaligned_Load<uint32_t>(sp))); return sp;
    case VM_INT64: Unaligned_Store(sp, int64_t(0 - Unaligned_Load<uint64_t>(sp))); return sp;
    case VM_STRING: VM_Error(frame, "DoNeg ::" ENGINE); return nullptr;
    case VM_VARIABLE: {
        RValue v = load_value(sp);
        switch (v.Kind()) {
        case VALUE_REAL:
        // Real and Bool both keep a double in the payload, so flipping the top bit of the 64-bit
        // word negates either.
        case VALUE_BOOL: v.v64 = int64_t(uint64_t(v.v64) ^ 0x8000000000000000ull); break;
        case VALUE_INT32: v.v32 = int32_t(0 - uint32_t(v.v32)); break;
        case VALUE_INT64: v.v64 = int64_t(0 - uint64_t(v.v64)); break;
        case VALUE_STRING: VM_Error(frame, "DoNeg :1:" ENGINE); return nullptr;
        case VALUE_ARRAY: VM_Error(frame, "DoNeg :1: illegal array use"); return nullptr;
        case VALUE_PTR: VM_Error(frame, "DoNeg :1: illegal pointer use"); return nullptr;
        case VALUE_UNDEFINED: VM_Error(frame, "DoNeg :1: undefined value"); return nullptr;
        default: VM_Error(frame, "DoNeg :1: Malformed variable"); return nullptr;
        }
        std::memcpy(sp, &v, 16);
        return sp;
    }
    default: return sp;
    }
}

uint8_t* VMOp_Not(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    switch (in.t1) {
    // Complements the integer value and stores it back in the item's own type: 5.0 becomes -6.0. A
    // double goes through int64, a float through int32.
    case VM_DOUBLE: Unaligned_Store(sp, double(~VM_DoubleToInt64(Unaligned_Load<double>(sp)))); return sp;
    case VM_FLOAT: Unaligned_Store(sp, float(~VM_DoubleToInt32(double(Unaligned_Load<float>(sp))))); return sp;
    case VM_INT32: Unaligned_Store(sp, ~Unaligned_Load<int32_t>(sp)); return sp;
    case VM_INT64: Unaligned_Store(sp, ~Unaligned_Load<int64_t>(sp)); return sp;
    // A raw bool gets a logical not instead: 0 becomes 1, and any other stored number becomes 0.
    case VM_BOOL: Unaligned_Store(sp, int32_t(Unaligned_Load<int32_t>(sp) == 0 ? 1 : 0)); return sp;
    case VM_STRING: VM_Error(frame, "DoNot ::" ENGINE); return nullptr;
    case VM_VARIABLE: {
        RValue v = load_value(sp);
        switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL: v.val = double(~VM_DoubleToInt64(v.val)); break;
        case VALUE_INT32: v.v32 = ~v.v32; break;
        case VALUE_INT64: v.v64 = ~v.v64; break;
        case VALUE_STRING: VM_Error(frame, "DoNot ::" ENGINE); return nullptr;
        case VALUE_ARRAY: VM_Error(frame, "DoNot :: illegal array use"); return nullptr;
        // Pointers and undefined values have no message of their own here and land in this one,
        // unlike in VMOp_Neg.
        default: VM_Error(frame, "DoNot :: Malformed variable"); return nullptr;
        }
        std::memcpy(sp, &v, 16);
        return sp;
    }
    default: return sp;
    }
}

namespace {

RValueString* number_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
RValueString* number_text(const char* format, ...)
{
    // Enough for the formats used below: the longest int64 takes 20 characters with its sign, and
    // %g prints fewer.
    char buffer[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return new RValueString(buffer);
}

// Reads leading decimal digits and stops at the first other character: "12ab" gives 12, "1.9"
// gives 1, and a text without digits 0. The low 32 bits are kept, so "4294967301" gives 5.
int32_t text_to_int32(const char* text) { return int32_t(uint32_t(uint64_t(std::strtoll(text, nullptr, 10)))); }

}  // namespace

// Works in two steps, first reducing the source of type t1 to a Num, then writing it as type t2.
// The source is held in locals by then, which matters because the result is written over it.
uint8_t* VMOp_Conv(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    // The source, reduced.
    Num s;
    switch (in.t1) {
    case VM_VARIABLE: {
        const RValue v = load_value(sp);
        switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL: s.t = R_D, s.d = v.val; break;
        case VALUE_STRING: s.t = R_S, s.s = v.pString; break;
        case VALUE_INT32: s.t = R_I, s.i = v.v32; break;
        case VALUE_INT64: s.t = R_L, s.l = v.v64; break;
        case VALUE_UNDEFINED:
        // Undefined and null are reduced to a truth value taken from the low 32 bits of their
        // payload, and from here on convert as a raw bool does.
        case VALUE_NULL: s.t = R_B, s.i = v.v32; break;
        case VALUE_ARRAY: VM_Error(frame, "DoConv :1: illegal array use"); return nullptr;
        case VALUE_PTR: VM_Error(frame, "DoConv :1: illegal pointer use"); return nullptr;
        case VALUE_UNSET: VM_Error(frame, "DoConv :1: Could not find variable"); return nullptr;
        default: VM_Error(frame, "DoConv :1: Malformed variable"); return nullptr;
        }
        break;
    }
    case VM_DOUBLE: s.t = R_D, s.d = Unaligned_Load<double>(sp); break;
    case VM_FLOAT: s.t = R_F, s.d = double(Unaligned_Load<float>(sp)); break;
    case VM_INT32: s.t = R_I, s.i = Unaligned_Load<int32_t>(sp); break;
    case VM_INT64: s.t = R_L, s.l = Unaligned_Load<int64_t>(sp); break;
    case VM_BOOL: s.t = R_B, s.i = Unaligned_Load<int32_t>(sp); break;
    case VM_STRING: s.t = R_S, s.s = Unaligned_Load<RValueString*>(sp); break;
    default: VM_Error(frame, "DoConv :: Execution Error"); return nullptr;
    }
    // Source and result share their high end, so the top moves by the difference in size. An int32
    // turned into a variable starts at sp + 4 - 16, 12 bytes below the old top, and needs that
    // room free; a variable turned into an int32 starts at sp + 12.
    uint8_t* slot = sp + VM_StackItemSize(in.t1) - VM_StackItemSize(in.t2);
    const bool string_source = s.t == R_S;
    const char* text = string_source ? text_of(s.s) : "";
    bool keeps_reference = false;  // the source's string reference moves into the result
    switch (in.t2) {
    case VM_DOUBLE:
    case VM_FLOAT: {
        double d;
        switch (s.t) {
        // Text that does not start with a number gives 0.0, and anything after a leading number is
        // ignored.
        case R_S: d = std::atof(text); break;
        case R_B: d = s.i != 0 ? 1.0 : 0.0; break;
        default: d = as_double(s); break;
        }
        if (in.t2 == VM_DOUBLE) Unaligned_Store(slot, d);
        else Unaligned_Store(slot, float(d));
        break;
    }
    case VM_INT32: {
        int32_t i;
        switch (s.t) {
        case R_S: i = text_to_int32(text); break;
        case R_B: i = s.i != 0; break;
        // A 64-bit integer keeps its low word, while a Real goes through VM_DoubleToInt32 in the
        // default case.
        case R_L: i = wrap32(s.l); break;
        case R_I: i = s.i; break;
        default: i = VM_DoubleToInt32(s.d); break;
        }
        Unaligned_Store(slot, i);
        break;
    }
    case VM_INT64: {
        int64_t l;
        switch (s.t) {
        case R_S: l = text_to_int32(text); break;
        case R_B: l = s.i != 0; break;
        default: l = as_int64(s); break;
        }
        Unaligned_Store(slot, l);
        break;
    }
    case VM_BOOL: {
        int32_t b;
        switch (s.t) {
        // Just the exact text "true" is true; "True" and "1" are both false.
        case R_S: b = std::strcmp(text, "true") == 0; break;
        case R_D:
        // The threshold is 0.5, not zero: 0.5 itself is false and 0.6 is true.
        case R_F: b = s.d > 0.5; break;
        case R_L: b = s.l > 0; break;
        // A raw bool, undefined or null is true for any nonzero number, but an int32 has to be
        // positive, so -1 gives false, as it does for an int64 above.
        default: b = in.t1 == VM_BOOL || s.t == R_B ? s.i != 0 : s.i > 0; break;
        }
        Unaligned_Store(slot, b);
        break;
    }
    case VM_VARIABLE: {
        RValue v;
        v.v64 = 0;
        v.flags = 0;
        switch (s.t) {
        // The string is not copied: its reference passes from the source item to the new value,
        // and the release at the end is skipped.
        case R_S: v.pString = s.s, v.kind = VALUE_STRING, keeps_reference = true; break;
        case R_L: v.v64 = s.l, v.kind = VALUE_INT64; break;
        case R_B: v.val = s.i != 0 ? 1.0 : 0.0, v.kind = VALUE_BOOL; break;
        // An int32 ends up as a Real here, whereas an int64 keeps its own kind.
        default: v.val = as_double(s), v.kind = VALUE_REAL; break;
        }
        std::memcpy(slot, &v, 16);
        break;
    }
    case VM_STRING: {
        RValueString* out;
        switch (s.t) {
        case R_S: out = s.s, keeps_reference = true; break;
        case R_B: out = new RValueString(s.i != 0 ? "true" : "false"); break;
        case R_I: out = number_text("%d", s.i); break;
        case R_L: out = number_text("%lld", static_cast<long long>(s.l)); break;
        // %g prints six significant digits and drops trailing zeros: 2.0 becomes "2", and
        // 1234567.0 becomes "1.23457e+06". A Bool inside a variable was reduced to a double and so
        // prints as a number, not as "true".
        default: out = number_text("%g", s.d); break;
        }
        Unaligned_Store(slot, out);
        break;
    }
    default: VM_Error(frame, "DoConv :: Execution Error"); return nullptr;
    }
    // Where the text was merely read, the source's reference ends here. It cannot go earlier,
    // because `text` points into the record.
    if (string_source && !keeps_reference) RValueString_ReleaseRef(s.s);
    return slot;
}

namespace {

// A comparison operand: number, string, undefined or unusable.
bool compare_operand(VMExecFrame* frame, bool right, uint32_t type, const uint8_t* item, Num& out)
{
    switch (type) {
    case VM_VARIABLE: {
        const RValue v = load_value(item);
        switch (v.Kind()) {
        case VALUE_REAL:
        // Unlike reduce, this takes strings for every comparison and turns undefined into the tag
        // R_U, so those operands can be compared instead of raising an error.
        case VALUE_BOOL: out.t = R_D, out.d = v.val; return true;
        case VALUE_STRING: out.t = R_S, out.s = v.pString; return true;
        case VALUE_INT32: out.t = R_I, out.i = v.v32; return true;
        // Arrays, pointers and objects compare by identity: the whole pointer.
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT: out.t = R_L, out.l = int64_t(reinterpret_cast<uintptr_t>(v.ptr)); return true;
        case VALUE_UNDEFINED: out.t = R_U; return true;
        case VALUE_INT64: out.t = R_L, out.l = v.v64; return true;
        default: VM_Error(frame, right ? "DoSet :1: Malformed variable" : "DoSet :2: Malformed variable"); return false;
        }
    }
    case VM_STRING: out.t = R_S, out.s = Unaligned_Load<RValueString*>(item); return true;
    case VM_DOUBLE: out.t = R_D, out.d = Unaligned_Load<double>(item); return true;
    case VM_FLOAT: out.t = R_D, out.d = double(Unaligned_Load<float>(item)); return true;
    case VM_INT64: out.t = R_L, out.l = Unaligned_Load<int64_t>(item); return true;
    // Raw bools are read here as int32 and so compare by their stored number.
    default: out.t = R_I, out.i = Unaligned_Load<int32_t>(item); return true;
    }
}

}  // namespace

// Compares the left operand with the right one and leaves a 4-byte 0 or 1. The relation comes from
// the instruction's sub code, and the types decide which of four rules applies: numbers, two
// strings, two undefined, or a mixed pair.
uint8_t* VMOp_Set(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    uint8_t* right_item = sp;
    uint8_t* left_item = sp + VM_StackItemSize(in.t1);
    uint8_t* end = left_item + VM_StackItemSize(in.t2);
    Num R, L;
    // If the right operand fails, the left one is not read, but both items are still released.
    if (!compare_operand(frame, true, in.t1, right_item, R) || !compare_operand(frame, false, in.t2, left_item, L)) {
        VM_ReleaseItem(in.t1, right_item);
        VM_ReleaseItem(in.t2, left_item);
        return nullptr;
    }
    const uint32_t kind = VM_SubCode(in.word);
    int32_t result = 0;
    if (L.t != R_S && L.t != R_U && R.t != R_S && R.t != R_U) {
        // Numbers are compared by their difference as doubles, with the epsilon as tolerance. The
        // bounds fit together so that less, equal and greater exclude each other: with an epsilon
        // of 0.01, 1.0 against 1.005 differs by -0.005, which is equal and not less. A NaN
        // difference makes every relation false but not-equal.
        const double d = as_double(L) - as_double(R);
        const double e = Math_GetEpsilon();
        switch (kind) {
        case VM_CMP_LT: result = d < -e; break;
        case VM_CMP_LE: result = d <= e; break;
        case VM_CMP_EQ: result = d >= -e && d <= e; break;
        case VM_CMP_NE: result = !(d >= -e && d <= e); break;
        case VM_CMP_GE: result = d >= -e; break;
        default: result = d > e; break;
        }
    } else if (L.t == R_S && R.t == R_S) {
        // Texts are ordered byte by byte, so "B" comes before "a" and "10" before "9". A null
        // string counts as empty.
        const int c = std::strcmp(text_of(L.s), text_of(R.s));
        switch (kind) {
        case VM_CMP_LT: result = c < 0; break;
        case VM_CMP_LE: result = c <= 0; break;
        case VM_CMP_EQ: result = c == 0; break;
        case VM_CMP_NE: result = c != 0; break;
        case VM_CMP_GE: result = c >= 0; break;
        default: result = c > 0; break;
        }
    } else if (L.t == R_U && R.t == R_U) {
        // Two undefined values are equal, so the relations that include equality hold.
        result = kind == VM_CMP_EQ || kind == VM_CMP_LE || kind == VM_CMP_GE;
    } else {
        // A string beside a number, or undefined beside anything else, has no order: not-equal
        // holds and every other relation is false.
        result = kind == VM_CMP_NE;
    }
    // Both items are released while their bytes are still intact, since the result is stored over
    // the last 4 bytes of the space they took.
    VM_ReleaseItem(in.t1, right_item);
    VM_ReleaseItem(in.t2, left_item);
    Unaligned_Store(end - 4, result);
    return end - 4;
}

uint8_t* VMOp_Dup(const VMInsn& in, uint8_t* sp, VMExecFrame*)
{
    const uint32_t size = VM_StackItemSize(in.t1);
    // The immediate counts items of type t1, not bytes: 2 variables make 32 bytes, and the new top
    // lies that far below the old one.
    const uint32_t bytes = uint32_t(in.k.i) * size;
    uint8_t* top = sp - bytes;
    std::memmove(top, sp, bytes);
    // The bytes moved down still name the originals' references. Strings and variables therefore
    // get a copy of their own, or releasing both items would give up one reference twice. The
    // moved bits are overwritten without a release, as they own nothing.
    for (uint32_t at = 0; at < bytes; at += size) {
        if (in.t1 == VM_STRING) {
            const RValueString* s = Unaligned_Load<RValueString*>(top + at);
            // A string gets a new record with the same text, not another reference to the old one.
            // A null string stays null.
            Unaligned_Store(top + at, s != nullptr ? new RValueString(s->text, s->length) : static_cast<RValueString*>(nullptr));
        } else if (in.t1 == VM_VARIABLE) {
            const RValue v = load_value(top + at);
            RValue copy;
            copy.v64 = 0;
            copy.CopyFrom(v);
            std::memcpy(top + at, &copy, 16);
        }
    }
    return top;
}

uint8_t* VMOp_DupSwap(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    if (in.t1 != VM_VARIABLE) {
        VM_Error(frame, "Argument type %d currently unhandled by DoDup swap mode", int(in.t1));
        return nullptr;
    }
    // The low four bits of the word count the values that move toward the top, the next four those
    // that go beneath them. With m = 2 and k = 1, the values A B C from the top become B C A.
    const uint32_t m = in.word & 15, k = (in.word >> 4) & 15;
    // Sized for the largest count four bits can hold, 15 values of 16 bytes.
    uint8_t saved[15 * 16];
    std::memcpy(saved, sp, k * 16);
    // Source and target can overlap, hence memmove. Values merely change places, so no reference
    // is taken or given up.
    std::memmove(sp, sp + k * 16, m * 16);
    std::memcpy(sp + m * 16, saved, k * 16);
    return sp;
}

uint8_t* VMOp_PopZ(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    // An unset variable is an error even though its value is being thrown away, so a statement
    // that reads a missing variable does not pass silently.
    if (in.t1 == VM_VARIABLE && load_value(sp).Kind() == VALUE_UNSET) {
        VM_Error(frame, "DoPopNull : Could not find variable");
        return nullptr;
    }
    // The release comes before the top moves up past the item, as the reference could not be given
    // up from the new top.
    VM_ReleaseItem(in.t1, sp);
    return sp + VM_StackItemSize(in.t1);
}
