#include "core/values/operators.h"

#include <cstring>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/values/number_convert.h"
#include "core/text/string_builder.h"

namespace {

// Integer arithmetic wraps: done on the unsigned type of the width.
int32_t wrap_add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrap_sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t wrap_mul32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
int64_t wrap_add64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrap_sub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t wrap_mul64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
// The divisor is not 0; the one quotient that overflows wraps to the dividend.
int32_t wrap_div32(int32_t a, int32_t b) { return b == -1 ? wrap_sub32(0, a) : a / b; }
int64_t wrap_div64(int64_t a, int64_t b) { return b == -1 ? wrap_sub64(0, a) : a / b; }

// The lenient conversions read an array through its first element, creating
// it when missing; a private copy keeps the right operand itself as it was.
template <typename T>
T convert(const RValue& value, T (*as)(RValue*))
{
    if (value.Kind() != VALUE_ARRAY) return as(const_cast<RValue*>(&value));
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(value);
    const T result = as(&copy);
    RValue_Free(&copy);
    return result;
}

double real_of(const RValue& v) { return v.Kind() == VALUE_REAL ? v.val : convert(v, RValue_AsReal); }
int32_t int32_of(const RValue& v) { return convert(v, RValue_AsInt32); }
int64_t int64_of(const RValue& v) { return convert(v, RValue_AsInt64); }

void report_operands(const char* lead, const char* op, const RValue& left, const RValue& right)
{
    StringBuilder leftText;
    StringBuilder rightText;
    leftText.AppendValue(&left);
    rightText.AppendValue(&right);
    Error_Fatal("%s for %s lhs=%s (type=%d), rhs=%s (type=%d)", lead, op, leftText.Text(),
                static_cast<int>(left.Kind()), rightText.Text(), static_cast<int>(right.Kind()));
}

void division_by_zero(const RValue& left, const RValue& right) { report_operands("integer division by zero", "/=", left, right); }

void concatenate(RValue& left, const RValue& right)
{
    const char* a = RValue_GetStringText(&left);
    const char* b = RValue_GetStringText(&right);
    const size_t la = a != nullptr ? std::strlen(a) : 0;
    const size_t lb = b != nullptr ? std::strlen(b) : 0;
    if (la + lb > static_cast<size_t>(SIZE_MAX_TEXT_BYTES)) {
        Error_Fatal("unable to add strings: the result would hold %zu bytes", la + lb);
        return;
    }
    auto* joined = static_cast<char*>(MM_ALLOC(la + lb + 1));
    if (la > 0) std::memcpy(joined, a, la);
    if (lb > 0) std::memcpy(joined + la, b, lb);
    joined[la + lb] = 0;
    RValue_SetString(&left, joined);
    MM_FREE(joined);
}

void add_number(RValue& v, double x)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: v.val += x; break;
    case VALUE_INT32: v.v32 = wrap_add32(v.v32, Number_TruncInt32(x)); break;
    case VALUE_INT64: v.v64 = wrap_add64(v.v64, Number_TruncInt64(x)); break;
    case VALUE_STRING: Error_Fatal("unable to add a number to string"); break;
    default: break;
    }
}

void add_int(RValue& v, int32_t n)
{
    switch (v.Kind()) {
    case VALUE_INT32: v.v32 = wrap_add32(v.v32, n); break;
    case VALUE_INT64: v.v64 = wrap_add64(v.v64, n); break;
    default: add_number(v, n); break;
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

void make_int64(RValue& v, int64_t n)
{
    v.v64 = n;
    v.kind = VALUE_INT64;
}

void make_real(RValue& v, double d)
{
    v.val = d;
    v.kind = VALUE_REAL;
}

using Rule = void (*)(RValue& left, const RValue& right);

void add_rule(RValue& left, const RValue& right) { left.AddAssign(right); }
void mul_rule(RValue& left, const RValue& right) { left.MulAssign(right); }
void div_rule(RValue& left, const RValue& right) { left.DivAssign(right); }

void store_result(RValue* result, RValue& left)
{
    RValue_Free(result);
    RValue_SetUndefined(*result);
    result->CopyFrom(left);
}

void binary(RValue* result, const RValue& left, const RValue& right, Rule rule)
{
    RValue a = RValue_MakeUndefined();
    RValue b = RValue_MakeUndefined();
    a.CopyFrom(left);
    b.CopyFrom(right);
    rule(a, b);
    store_result(result, a);
    RValue_Free(&a);
    RValue_Free(&b);
}

void binary_number(RValue* result, const RValue& left, double right, Rule rule)
{
    const RValue r = RValue_MakeReal(right);
    binary(result, left, r, rule);
}

void number_binary(RValue* result, double left, const RValue& right, Rule rule)
{
    const RValue l = RValue_MakeReal(left);
    binary(result, l, right, rule);
}

void add_number_form(RValue* result, const RValue& left, double right)
{
    RValue a = RValue_MakeUndefined();
    a.CopyFrom(left);
    add_number(a, right);
    store_result(result, a);
    RValue_Free(&a);
}

}  // namespace

RValue& RValue::AddAssign(const RValue& right)
{
    switch (Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: val += real_of(right); break;
    case VALUE_STRING:
        if (right.Kind() == VALUE_STRING) concatenate(*this, right);
        else RValue_TypeError("+=", this, &right);
        break;
    case VALUE_INT32: v32 = wrap_add32(v32, int32_of(right)); break;
    case VALUE_INT64: v64 = wrap_add64(v64, int64_of(right)); break;
    default: RValue_TypeError("+=", this, &right); break;
    }
    return *this;
}

RValue& RValue::MulAssign(const RValue& right)
{
    switch (Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: val *= real_of(right); break;
    case VALUE_INT32:
        if (right.Kind() == VALUE_INT64) make_int64(*this, wrap_mul64(v32, right.v64));
        else if (right.Kind() == VALUE_INT32) v32 = wrap_mul32(v32, right.v32);
        else make_real(*this, static_cast<double>(v32) * real_of(right));
        break;
    case VALUE_INT64:
        if (right.Kind() == VALUE_INT64) v64 = wrap_mul64(v64, right.v64);
        else if (right.Kind() == VALUE_INT32) v64 = wrap_mul64(v64, right.v32);
        else make_real(*this, static_cast<double>(v64) * real_of(right));
        break;
    default: RValue_TypeError("*=", this, &right); break;
    }
    return *this;
}

RValue& RValue::DivAssign(const RValue& right)
{
    const RValueKind r = right.Kind();
    const bool integerRight = r == VALUE_INT32 || r == VALUE_INT64;
    const int64_t divisor = r == VALUE_INT32 ? int64_t{right.v32} : right.v64;
    switch (Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: val /= real_of(right); break;
    case VALUE_INT32:
    case VALUE_INT64:
        if (!integerRight) {
            const double dividend = Kind() == VALUE_INT32 ? static_cast<double>(v32) : static_cast<double>(v64);
            make_real(*this, dividend / real_of(right));
        } else if (divisor == 0) {
            division_by_zero(*this, right);
        } else if (Kind() == VALUE_INT32 && r == VALUE_INT32) {
            v32 = wrap_div32(v32, right.v32);
        } else {
            make_int64(*this, wrap_div64(Kind() == VALUE_INT32 ? int64_t{v32} : v64, divisor));
        }
        break;
    default: RValue_TypeError("/=", this, &right); break;
    }
    return *this;
}

void RValue_TypeError(const char* op, const RValue* left, const RValue* right) { report_operands("invalid type", op, *left, *right); }

void RValue_Add(RValue* result, const RValue* left, const RValue* right) { binary(result, *left, *right, add_rule); }
void RValue_AddReal(RValue* result, const RValue* left, double right) { add_number_form(result, *left, right); }
void RValue_AddFloat(RValue* result, const RValue* left, float right) { add_number_form(result, *left, right); }
void RValue_AddInt32(RValue* result, const RValue* left, int32_t right)
{
    RValue a = RValue_MakeUndefined();
    a.CopyFrom(*left);
    add_int(a, right);
    store_result(result, a);
    RValue_Free(&a);
}
void RValue_RealAdd(RValue* result, double left, const RValue* right) { number_binary(result, left, *right, add_rule); }
void RValue_Int32Add(RValue* result, int32_t left, const RValue* right) { number_binary(result, left, *right, add_rule); }

void RValue_Sub(RValue* result, const RValue* left, const RValue* right) { binary(result, *left, *right, sub_assign); }
void RValue_SubReal(RValue* result, const RValue* left, double right) { binary_number(result, *left, right, sub_assign); }
void RValue_SubInt32(RValue* result, const RValue* left, int32_t right) { binary_number(result, *left, right, sub_assign); }
void RValue_RealSub(RValue* result, double left, const RValue* right) { number_binary(result, left, *right, sub_assign); }
void RValue_Int32Sub(RValue* result, int32_t left, const RValue* right) { number_binary(result, left, *right, sub_assign); }

void RValue_Mul(RValue* result, const RValue* left, const RValue* right) { binary(result, *left, *right, mul_rule); }
void RValue_MulReal(RValue* result, const RValue* left, double right) { binary_number(result, *left, right, mul_rule); }
void RValue_MulInt32(RValue* result, const RValue* left, int32_t right) { binary_number(result, *left, right, mul_rule); }
void RValue_RealMul(RValue* result, double left, const RValue* right) { number_binary(result, left, *right, mul_rule); }
void RValue_Int32Mul(RValue* result, int32_t left, const RValue* right) { number_binary(result, left, *right, mul_rule); }

void RValue_Div(RValue* result, const RValue* left, const RValue* right) { binary(result, *left, *right, div_rule); }
void RValue_DivReal(RValue* result, const RValue* left, double right) { binary_number(result, *left, right, div_rule); }
void RValue_RealDiv(RValue* result, double left, const RValue* right) { number_binary(result, left, *right, div_rule); }
