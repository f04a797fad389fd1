// The interpreter's out-of-line handlers: the typed operators, conversion,
// comparison, dup and popz. Each takes the decoded instruction and the stack
// pointer and answers the new stack pointer, or null when VM_Error ended the
// activation.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "script/vm/vm.h"
#include "script/vm/vm_program.h"

uint8_t* VMOp_Binary(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Neg(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Not(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Conv(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Set(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Dup(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_DupSwap(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_PopZ(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);

// The one double-to-integer conversion: truncation toward zero, the type's
// minimum for NaN and values outside its range.
inline int32_t VM_DoubleToInt32(double d)
{
#if defined(__x86_64__)
    // The processor's truncation answers the minimum for NaN and outside
    // the range itself.
    return _mm_cvttsd_si32(_mm_set_sd(d));
#else
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return int32_t(d);
#endif
}
inline int64_t VM_DoubleToInt64(double d)
{
#if defined(__x86_64__)
    return _mm_cvttsd_si64(_mm_set_sd(d));
#else
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(d);
#endif
}

// std::fmod by a divisor y known to be whole, not 0 and below 2^53 in size.
// A whole dividend below 2^52 in size (ids, counters, wrapped indexes)
// takes an exact remainder far quicker than fmod's bit-by-bit reduction.
// Its quotient comes from a product by the reciprocal, whose division
// waits on the divisor alone, not from a division of x, which a loop's
// counter would wait on. The product lies nearer x / y than the 1/|y| a fraction x/y
// keeps from a whole number, so it truncates to the true quotient, but
// for a whole x/y it may fall a hair short and leave a remainder of |y|,
// which is 0. x - q*y is exact. A zero keeps the dividend's sign as fmod's
// does.
inline double VM_WholeFmodBy(double x, double y)
{
    if (std::fabs(x) < 4503599627370496.0) {
        // Whole where it converts back to its own bits (-0 takes fmod).
        const int64_t a = VM_DoubleToInt64(x);
        if (std::bit_cast<uint64_t>(double(a)) == std::bit_cast<uint64_t>(x)) {
            const double r = x - double(VM_DoubleToInt64(x * (1.0 / y))) * y;
            return r != 0 && std::fabs(r) != std::fabs(y) ? r : std::copysign(0.0, x);
        }
    }
    return std::fmod(x, y);
}
// std::fmod, through the quick remainder above where the divisor is whole
// and below 2^53. Two whole numbers inside int32 (counters, ids, indexes
// and their divisors) take the integer remainder, which truncates as fmod
// does: exact, and no reciprocal to wait on. Its zero keeps the dividend's
// sign; the minimum's, whose remainder by -1 traps, goes the long way.
inline double VM_WholeFmod(double x, double y)
{
    const int32_t a = VM_DoubleToInt32(x), b = VM_DoubleToInt32(y);
    if (__builtin_expect(double(a) == x && double(b) == y && b != 0 && a != INT32_MIN, 1)) {
        const int32_t r = a % b;
        return r != 0 ? double(r) : std::copysign(0.0, x);
    }
    if (std::fabs(y) < 9007199254740992.0 && y != 0.0) {
        if (double(int64_t(y)) == y) return VM_WholeFmodBy(x, y);
    }
    return std::fmod(x, y);
}

// A truncating integer quotient; by -1 it wraps as negation does.
inline int64_t VM_Quot64(int64_t a, int64_t b) { return b == -1 ? int64_t(0 - uint64_t(a)) : a / b; }
// The truncating quotient of a truncated to a whole number by a whole
// divisor y (not 0, below 2^53 in size), as double(VM_Quot64(a, y)) gives
// it, where a lies below 2^52 in size: the same product by the reciprocal,
// the one it falls short for a whole quotient mended by the remainder it
// leaves; else the integer division.
inline double VM_WholeQuotBy(double a, double y)
{
    if (std::fabs(a) < 4503599627370496.0) {
        const double t = double(VM_DoubleToInt64(a));
        const double q = double(VM_DoubleToInt64(t * (1.0 / y)));
        const double r = t - q * y;
        return r == y ? q + 1 : r == -y ? q - 1 : q;
    }
    return double(VM_Quot64(VM_DoubleToInt64(a), int64_t(y)));
}

// The type of the item a typed binary operator word leaves: variable for
// the 16-byte result slots, else double, int64, int32, bool or string as
// its operand types decide.
uint32_t VM_BinaryResultType(uint32_t word);

// Releases the references a stack item of `type` holds (string, variable).
void VM_ReleaseItem(uint32_t type, uint8_t* item);
