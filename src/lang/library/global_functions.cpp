/*
 * Reads numbers out of script arguments for four global functions. The two parsers turn argument 0
 * into text through argument_text, skip leading spaces and read as much of the start as is
 * numeric; the two tests convert through argument_number instead. When the text conversion fails,
 * the parsers return without writing a result.
 */
#include "lang/library/global_functions.h"

#include <cmath>
#include <string>

#include "core/values/number_convert.h"
#include "lang/objects/conversions.h"
#include "lang/calls/exceptions.h"
#include "lang/library/library_support.h"
#include "lang/objects/number_text.h"

namespace {

bool is_leading_space(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// The text of argument 0; false after a throw (or with the exception passed on).
bool argument_text(int argc, RValue* args, const char* failure, std::string* text)
{
    RValue converted = RValue_MakeUndefined();
    const int code = JS_ToString(&converted, JS_Argument(argc, args, 0));
    if (code == 0) {
        const char* chars = RValue_GetStringText(&converted);
        *text = chars != nullptr ? chars : "";
    }
    RValue_Free(&converted);
    // Code 1 is a plain failure and gets its TypeError here; other non-zero codes are only
    // reported to the caller.
    if (code == 1) JS_ThrowTypeError(failure);
    return code == 0;
}

double argument_number(int argc, RValue* args)
{
    RValue converted = RValue_MakeReal(0.0);
    // A failed conversion counts as 0, so isNaN then answers false.
    if (JS_ToNumber(&converted, JS_Argument(argc, args, 0)) != CONVERT_OK) return 0.0;
    return converted.val;
}

}  // namespace

void JS_Global_parseFloat(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JS_SetResultReal(result, JS_NaN());
        return;
    }
    std::string text;
    if (!argument_text(argc, args, "parseFloat expects a string as the first argument", &text)) return;
    const char* p = text.c_str();
    while (is_leading_space(*p)) ++p;
    double value = 0.0;
    const size_t used = Number_ScanDecimal(p, &value);
    JS_SetResultReal(result, used == 0 || std::isinf(value) ? JS_NaN() : value);
}

void JS_Global_parseInt(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JS_SetResultReal(result, JS_NaN());
        return;
    }
    std::string text;
    if (!argument_text(argc, args, "parseInt expects a string as the first argument", &text)) return;
    const char* p = text.c_str();
    while (is_leading_space(*p)) ++p;
    int32_t sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    RValue radixValue = RValue_MakeReal(0.0);
    JS_ToInt32(&radixValue, JS_Argument(argc, args, 1));
    int32_t radix = Number_TruncInt32(radixValue.val);
    // Tested after the sign, so "-0x1F" is read as hexadecimal and gives -31. With an explicit
    // radix of 10 the prefix is not skipped: "0x1F" reads the 0, stops at the x and gives 0.
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix == 0) {
        radix = 10;
        if (hexPrefix) {
            radix = 16;
            p += 2;
        }
    } else if (radix == 16 && hexPrefix) {
        p += 2;
    }
    // At least one digit must follow the sign and prefix, so "0x" alone gives NaN.
    if (radix < 2 || radix > 36 || !JS_IsDigitInRadix(static_cast<unsigned char>(*p), radix)) {
        JS_SetResultReal(result, JS_NaN());
        return;
    }
    uint32_t value = 0;
    for (; *p != 0 && JS_IsDigitInRadix(static_cast<unsigned char>(*p), radix); ++p)
        value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(JS_DigitValue(static_cast<unsigned char>(*p), radix));
    // The arithmetic is unsigned because signed overflow would be undefined: "4294967297" wraps to
    // 1, and "2147483648" ends as -2147483648.
    const auto signedValue = static_cast<int32_t>(static_cast<uint32_t>(sign) * value);
    JS_SetResultReal(result, signedValue);
}

void JS_Global_isNaN(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_SetResultBool(result, std::isnan(argument_number(argc, args)));
}

void JS_Global_isFinite(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_SetResultBool(result, !Number_IsNonFinite(argument_number(argc, args)));
}
