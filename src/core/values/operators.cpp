/*
 * Adds a real to a value, or subtracts one from it, with the arithmetic chosen by the left
 * operand's kind at run time. Both entry points change a local copy of the left operand, pass it
 * to store_result and then release it, so the copy's reference never outlives the call.
 */
#include "core/values/operators.h"

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/number_convert.h"
#include "core/text/string_builder.h"

namespace {

// Integer arithmetic wraps: done on the unsigned type of the width.
int32_t wrap_add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// INT32_MIN - 1 gives INT32_MAX; in signed arithmetic that overflow would be undefined.
int32_t wrap_sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int64_t wrap_add64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrap_sub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }

// The lenient conversions read an array through its first element, creating
// it when missing; a private copy keeps the right operand itself as it was.
template <typename T>
T convert(const RValue& value, T (*as)(RValue*))
{
    if (value.Kind() != VALUE_ARRAY) return as(const_cast<RValue*>(&value));
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(value);
    const T result = as(&copy);
    // Drops the reference CopyFrom took; the result is a plain number by then.
    RValue_Free(&copy);
    return result;
}

double real_of(const RValue& v) { return v.Kind() == VALUE_REAL ? v.val : convert(v, RValue_AsReal); }
int32_t int32_of(const RValue& v) { return convert(v, RValue_AsInt32); }
int64_t int64_of(const RValue& v) { return convert(v, RValue_AsInt64); }

void add_number(RValue& v, double x)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    // A bool keeps its number in val, so 1.0 plus 2.5 leaves a bool holding 3.5.
    case VALUE_BOOL: v.val += x; break;
    // 5 + 2.9 adds 2 and gives 7. NaN or an x outside the width adds INT32_MIN, so 5 becomes
    // -2147483643.
    case VALUE_INT32: v.v32 = wrap_add32(v.v32, Number_TruncInt32(x)); break;
    case VALUE_INT64: v.v64 = wrap_add64(v.v64, Number_TruncInt64(x)); break;
    case VALUE_STRING: Error_Fatal("unable to add a number to string"); break;
    default: break;
    }
}

void sub_assign(RValue& v, const RValue& right)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: v.val -= real_of(right); break;
    case VALUE_INT32: v.v32 = wrap_sub32(v.v32, int32_of(right)); break;
    case VALUE_INT64: v.v64 = wrap_sub64(v.v64, int64_of(right)); break;
    default: RValue_TypeError("-=", &v, &right); break;
    }
}

// The result may be the operand left was copied from: left holds its own reference, so releasing
// the result first cannot free a record still needed. CopyFrom needs a target without a heavy
// payload.
void store_result(RValue* result, RValue& left)
{
    RValue_Free(result);
    RValue_SetUndefined(*result);
    result->CopyFrom(left);
}

}  // namespace

void RValue_TypeError(const char* op, const RValue* left, const RValue* right)
{
    StringBuilder leftText;
    StringBuilder rightText;
    leftText.AppendValue(left);
    rightText.AppendValue(right);
    Error_Fatal("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, leftText.Text(), static_cast<int>(left->Kind()),
                rightText.Text(), static_cast<int>(right->Kind()));
}

void RValue_AddReal(RValue* result, const RValue* left, double right)
{
    RValue a = RValue_MakeUndefined();
    a.CopyFrom(*left);
    add_number(a, right);
    store_result(result, a);
    RValue_Free(&a);
}

void RValue_SubReal(RValue* result, const RValue* left, double right)
{
    RValue a = RValue_MakeUndefined();
    a.CopyFrom(*left);
    // Boxed so that sub_assign can also name it in the type error; a Real holds no reference and
    // needs no release.
    const RValue r = RValue_MakeReal(right);
    sub_assign(a, r);
    store_result(result, a);
    RValue_Free(&a);
}
