// The operator rules of add, sub, mul and the bit operators over plain
// numbers (a Real, an int32, an int64): the one place they are written.
// VMOp_Binary reduces its operands and takes these for every numeric pair;
// the dispatch loop's inline forms (vm_plain.h) take them too, so an
// operator of numbers answers the same whichever path runs it.
#pragma once

#include <cstdint>

#include "script/code/bytecode.h"
#include "script/vm/vm_ops.h"

enum VMNumberKind : uint8_t { VMN_REAL, VMN_INT32, VMN_INT64 };

// A Real's value in d; an integer's in l (an int32's sign-extended).
struct VMNumber {
    VMNumberKind kind = VMN_REAL;
    double d = 0;
    int64_t l = 0;
};

inline VMNumber VM_RealNumber(double d) { return VMNumber{VMN_REAL, d, 0}; }
inline VMNumber VM_IntNumber(VMNumberKind kind, int64_t l) { return VMNumber{kind, 0, l}; }
inline double VM_NumberAsDouble(const VMNumber& n) { return n.kind == VMN_REAL ? n.d : double(n.l); }
inline int64_t VM_NumberAsInt64(const VMNumber& n) { return n.kind == VMN_REAL ? VM_DoubleToInt64(n.d) : n.l; }
// Integers wrap: an int32 result keeps the low word of the int64 one.
inline int64_t VM_Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// add, sub or mul: a Real beside anything is a Real; two int32 an int32;
// else an int64.
inline VMNumber VM_AddSubMulNumbers(uint32_t op, const VMNumber& L, const VMNumber& R)
{
    if (L.kind == VMN_REAL || R.kind == VMN_REAL) {
        const double a = VM_NumberAsDouble(L), b = VM_NumberAsDouble(R);
        return VM_RealNumber(op == OP_ADD ? a + b : op == OP_SUB ? a - b : a * b);
    }
    const uint64_t a = uint64_t(L.l), b = uint64_t(R.l);
    const int64_t r = int64_t(op == OP_ADD ? a + b : op == OP_SUB ? a - b : a * b);
    if (L.kind == VMN_INT32 && R.kind == VMN_INT32) return VM_IntNumber(VMN_INT32, VM_Wrap32(r));
    return VM_IntNumber(VMN_INT64, r);
}

// and, or, xor of the operands' int64 values: a Real beside anything
// answers a Real, two int32 an int32, else an int64.
inline VMNumber VM_BitsNumbers(uint32_t op, const VMNumber& L, const VMNumber& R)
{
    const int64_t a = VM_NumberAsInt64(L), b = VM_NumberAsInt64(R);
    const int64_t v = op == OP_AND ? (a & b) : op == OP_OR ? (a | b) : (a ^ b);
    if (L.kind == VMN_REAL || R.kind == VMN_REAL) return VM_RealNumber(double(v));
    if (L.kind == VMN_INT32 && R.kind == VMN_INT32) return VM_IntNumber(VMN_INT32, VM_Wrap32(v));
    return VM_IntNumber(VMN_INT64, v);
}

// shl or shr (`logical` clears the sign after a right shift). An int32
// shifted by an int32 or a Real shifts 32 bits; everything else 64 bits,
// where an int64 shifted right by an int32 keeps its low word.
inline VMNumber VM_ShiftNumbers(uint32_t op, bool logical, const VMNumber& L, const VMNumber& R)
{
    const bool left = op == OP_SHL;
    if (L.kind == VMN_INT32 && R.kind != VMN_INT64) {
        const uint32_t count = uint32_t(R.kind == VMN_INT32 ? int32_t(R.l) : int32_t(VM_DoubleToInt64(R.d))) & 31;
        const int32_t a = int32_t(L.l);
        int32_t v = left ? int32_t(uint32_t(a) << count) : (a >> count);
        if (!left && logical) v = int32_t(uint32_t(v) & 0x7FFFFFFFu);
        if (R.kind == VMN_INT32) return VM_IntNumber(VMN_INT32, v);
        return VM_RealNumber(left ? double(v) : double(uint32_t(v)));
    }
    const uint32_t count = uint32_t(uint64_t(VM_NumberAsInt64(R))) & 0xFF;
    const int64_t value = VM_NumberAsInt64(L);
    int64_t v = left ? (count >= 64 ? 0 : int64_t(uint64_t(value) << count)) : (count >= 64 ? (value < 0 ? -1 : 0) : value >> count);
    if (!left && L.kind == VMN_INT64 && R.kind == VMN_INT32) {  // the low word, zero-extended
        uint32_t low = uint32_t(uint64_t(v));
        if (logical) low &= 0x7FFFFFFFu;
        return VM_IntNumber(VMN_INT64, int64_t(low));
    }
    if (!left && logical) v = int64_t(uint64_t(v) & 0x7FFFFFFFFFFFFFFFull);
    if (L.kind == VMN_REAL || R.kind == VMN_REAL) return VM_RealNumber(left ? double(v) : double(uint64_t(v)));
    return VM_IntNumber(VMN_INT64, v);
}
