// Numeric conversions and primitive comparisons of the script runtime, used by
// the argument fetchers, the value operators and the interpreter, plus the text
// scanners of the lenient conversions. Texts are read in the C locale with our
// own grammar. Objects convert through a hook the object runtime installs;
// without it an object does not convert (result code 1, nothing thrown).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/values/rvalue.h"

// Result codes of conversions and comparisons.
constexpr int CONVERT_OK = 0;
constexpr int CONVERT_FAILED = 1;
constexpr int CONVERT_PENDING = 2;  // an exception is pending: pass it on

// The NaN the runtime produces (all payload bits but the sign set).
double JS_NaN();

int JS_ToNumber(RValue* out, const RValue* in);
int JS_ToUint32(RValue* out, const RValue* in);
int JS_ToInt32(RValue* out, const RValue* in);
double JS_ToInteger(const RValue* in);
void JS_ToUint16(RValue* out, const RValue* in);
// Output: real 1.0 when x < y, real 0.0, or undefined when either is NaN.
int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
// Writes 1.0 or 0.0 into the output's payload; the caller sets its kind.
int JS_AbstractEquals(RValue* out, const RValue* x, const RValue* y);
// The string numeric value of a text (null reads as empty).
double JS_StringToNumber(const char* text);

// Object path, installed by the object runtime when it starts.
struct JSConversionHooks {
    // Primitive value of an object with a hint (0 number); answers a result code.
    int (*toPrimitive)(RValue* out, const RValue* in, int hint) = nullptr;
    // Records a pending TypeError with the message.
    void (*throwTypeError)(const char* message) = nullptr;
};
void JS_SetConversionHooks(const JSConversionHooks& hooks);
const JSConversionHooks& JS_GetConversionHooks();  // [for tests]
void JS_ResetConversionHooks();

// Scans a decimal real (optional sign, digits with an optional point, optional
// exponent) at text; answers the bytes consumed, 0 when nothing fits.
size_t Number_ScanDecimal(const char* text, double* value);
// atof: leading C white space, then a decimal real; no digits gives 0.
double Number_ParseReal(const char* text);
// strtol base 10, saturating at the 32-bit bounds; no digits gives 0.
int32_t Number_ParseInt32(const char* text);
// strtoll with base 10 or 16 (16 takes an optional 0x prefix), saturating.
int64_t Number_ParseInt64(const char* text, int base);

// Truncation toward zero; NaN and values outside the width give the smallest
// integer of the width.
// Inline: every numeric argument of a built-in goes through them.
inline int32_t Number_TruncInt32(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}
inline int64_t Number_TruncInt64(double x)
{
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(x);
}
// True when the exponent bits are all ones (NaN or an infinity).
inline bool Number_IsNonFinite(double x)
{
    return (std::bit_cast<uint64_t>(x) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}
