/*
 * Chooses a rule from the two kinds, brings both sides to a common form and reduces them to -1, 0
 * or 1. The numeric pairs are tested first, so the switch on equal kinds sees none of them. The
 * tolerance counts only between Reals and Bools and between a Real and an Int32; pairs with an
 * Int64, and a Bool with an integer, compare exactly as integers. Some unequal pairs answer 1 in
 * both orders, so the result is not a sort order for arbitrary values.
 */
#include "core/values/value_compare.h"

#include <cmath>

#include "core/values/number_convert.h"

namespace {

int sign_of(double d) { return d < 0.0 ? -1 : 1; }  // NaN counts as above

template <typename T>
int exact(T left, T right)
{
    if (left == right) return 0;
    return left < right ? -1 : 1;
}

// A NaN difference fails the tolerance test and becomes 1, so NaN equals nothing, itself included.
int within(double difference, double tolerance)
{
    return std::fabs(difference) <= tolerance ? 0 : sign_of(difference);
}

// Real against Int32: both as 32-bit floats, subtracted in single precision.
int real_int32(double real, int32_t integer, double tolerance, bool realOnLeft)
{
    // Single precision merges large neighbours: Int32 16777217 becomes 16777216.0f and so equals
    // the Real 16777216 even with tolerance 0.
    const float a = static_cast<float>(real);
    const float b = static_cast<float>(integer);
    const float difference = realOnLeft ? a - b : b - a;
    return within(difference, tolerance);
}

int real_int64(double real, int64_t integer, bool realOnLeft)
{
    // The fraction is dropped before comparing: 2.5 against Int64 2 gives 0, while against Int32 2
    // it gives 1 under a small tolerance.
    const int64_t a = Number_TruncInt64(real);
    return realOnLeft ? exact(a, integer) : exact(integer, a);
}

bool is_real_or_bool(RValueKind kind) { return kind == VALUE_REAL || kind == VALUE_BOOL; }
bool is_integer(RValueKind kind) { return kind == VALUE_INT32 || kind == VALUE_INT64; }
int64_t integer_of(const RValue* v) { return v->Kind() == VALUE_INT32 ? int64_t{v->v32} : v->v64; }

// Bool with an integer: the bool's double truncated to the integer's width.
int64_t bool_as(const RValue* boolean, RValueKind width)
{
    return width == VALUE_INT32 ? int64_t{Number_TruncInt32(boolean->val)} : Number_TruncInt64(boolean->val);
}

int compare_strings(const RValue* left, const RValue* right)
{
    // A missing record equals nothing, not even another missing record.
    if (left->pString == nullptr || right->pString == nullptr) return 1;
    const char* a = left->pString->text;
    const char* b = right->pString->text;
    if (a == nullptr || b == nullptr) {
        const char* other = a == nullptr ? b : a;
        // A null text equals an empty one; against a longer text the answer is 1 whichever side is
        // null.
        return other == nullptr || *other == 0 ? 0 : 1;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    while (*p == *q && *p != 0) {
        ++p;
        ++q;
    }
    // Both ended together. Otherwise a prefix sorts first: "ab" against "abc" compares 0 with 'c'
    // and gives -1.
    if (*p == *q) return 0;
    return *p < *q ? -1 : 1;
}

}  // namespace

int RValue_Compare(const RValue* left, const RValue* right, double tolerance)
{
    const RValueKind l = left->Kind();
    const RValueKind r = right->Kind();
    if (is_real_or_bool(l) && is_real_or_bool(r)) return within(left->val - right->val, tolerance);
    if (l == VALUE_REAL && r == VALUE_INT32) return real_int32(left->val, right->v32, tolerance, true);
    if (l == VALUE_INT32 && r == VALUE_REAL) return real_int32(right->val, left->v32, tolerance, false);
    if (l == VALUE_REAL && r == VALUE_INT64) return real_int64(left->val, right->v64, true);
    if (l == VALUE_INT64 && r == VALUE_REAL) return real_int64(right->val, left->v64, false);
    if (l == VALUE_BOOL && is_integer(r)) return exact(bool_as(left, r), integer_of(right));
    // The width comes from the integer side, here the left one.
    if (is_integer(l) && r == VALUE_BOOL) return exact(integer_of(left), bool_as(right, l));
    if (is_integer(l) && is_integer(r)) return exact(integer_of(left), integer_of(right));
    if (l == r) {
        switch (l) {
        case VALUE_STRING: return compare_strings(left, right);
        case VALUE_ARRAY: return left->pArray != nullptr && left->pArray == right->pArray ? 0 : 1;
        case VALUE_PTR:
            // Kept as the runtime has it: a lower left pointer answers 1.
            if (left->ptr == right->ptr) return 0;
            return reinterpret_cast<uintptr_t>(left->ptr) < reinterpret_cast<uintptr_t>(right->ptr) ? 1 : -1;
        case VALUE_UNDEFINED: return 0;
        default: break;
        }
    }
    return l == VALUE_REAL ? -1 : 1;
}
