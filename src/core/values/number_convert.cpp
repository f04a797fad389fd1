/*
 * Reads numbers out of text and carries out the script language's conversions and comparisons on
 * values. Number_ScanDecimal serves both Number_ParseReal, which takes the number a text begins
 * with, and JS_StringToNumber, which rejects leftovers other than white space. JS_ToNumber builds
 * on the latter, and the integer conversions and both comparisons build on JS_ToNumber. Objects
 * become primitives through one program-wide set of hooks, so these must be installed before
 * objects can convert. Functions that return a status may leave out untouched on failure, so
 * callers check the status or preset out.
 */
#include "core/values/number_convert.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text/unicode_props.h"

namespace {

// Either hook may be null; to_primitive and throw_type_error test for that before calling.
JSConversionHooks g_conversion_hooks;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The space and the codes 9 to 13, which Number_ParseReal and Number_ParseInt64 skip.
// JS_StringToNumber skips the wider Unicode set instead.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The terminator also lands here, which is what ends the digit loops at the end of a text.
    return -1;
}

// Code point at p (one to four bytes, not validated); advances p, never past
// the terminator.
uint32_t next_code_point(const char*& p)
{
    // Read as unsigned, because where char is signed a byte of 0x80 or more would be negative and
    // pass the single-byte test.
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    int extra;
    uint32_t code;
    if (s[0] < 0x80) { extra = 0; code = s[0]; }
    else if ((s[0] & 0xE0) == 0xC0) { extra = 1; code = s[0] & 0x1F; }
    else if ((s[0] & 0xF0) == 0xE0) { extra = 2; code = s[0] & 0x0F; }
    else if ((s[0] & 0xF8) == 0xF0) { extra = 3; code = s[0] & 0x07; }
    else { extra = 0; code = s[0]; }
    int used = 1;
    // Each following byte adds six bits: E2 80 A8 goes 0x02, 0x80, 0x2028. The loop stops at a
    // zero byte, and used counts just the bytes read, so a sequence cut short leaves p on the
    // terminator.
    for (int i = 1; i <= extra && s[i] != 0; ++i, ++used) code = (code << 6) | (s[i] & 0x3F);
    p += used;
    return code;
}

const char* skip_js_white(const char* p)
{
    while (*p != 0) {
        // Decodes on a copy, so p stays at the start of the first character that is not white.
        const char* next = p;
        if (!JS_IsWhiteSpace(next_code_point(next))) break;
        p = next;
    }
    return p;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

double bits_to_double(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Bool is left out because JS_AbstractEquals converts it in a step of its own.
bool is_numeric_kind(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64; }

double numeric_payload(const RValue* v)
{
    switch (v->Kind()) {
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return static_cast<double>(v->v64);
    default: return v->val;
    }
}

void set_real(RValue* out, double d)
{
    // Overwrites without releasing, so out must not hold a reference that still needs it.
    out->val = d;
    out->kind = VALUE_REAL;
}

int to_primitive(RValue* out, const RValue* in)
{
    if (g_conversion_hooks.toPrimitive == nullptr) return CONVERT_FAILED;
    return g_conversion_hooks.toPrimitive(out, in, 0);
}

int throw_type_error(const char* message)
{
    // Whether or not a hook is set, the answer is CONVERT_FAILED once the hook returns, so callers
    // can return this call directly.
    if (g_conversion_hooks.throwTypeError != nullptr) g_conversion_hooks.throwTypeError(message);
    return CONVERT_FAILED;
}

const char* text_of(const RValue* v)
{
    const char* text = RValue_GetStringText(v);
    // A String without text takes part in comparisons as the empty text.
    return text != nullptr ? text : "";
}

}  // namespace

// A quiet NaN with the sign bit clear, built from its bits so that the pattern is fixed.
double JS_NaN() { return bits_to_double(0x7FFFFFFFFFFFFFFFull); }

void JS_SetConversionHooks(const JSConversionHooks& hooks) { g_conversion_hooks = hooks; }
const JSConversionHooks& JS_GetConversionHooks() { return g_conversion_hooks; }
void JS_ResetConversionHooks() { g_conversion_hooks = JSConversionHooks{}; }

// Returns the number of characters taken, sign included, or 0 with *value untouched when there is
// no number. It skips no white space. The extent is settled by hand first, and from_chars then
// converts exactly that stretch.
size_t Number_ScanDecimal(const char* text, double* value)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const char* mantissa = p;
    int int_digits = 0, frac_digits = 0;
    while (is_digit(*p)) { ++p; ++int_digits; }
    if (*p == '.') {
        const char* q = p + 1;
        while (is_digit(*q)) { ++q; ++frac_digits; }
        // The point counts when a digit stands on either side: "5." and ".5" are both taken whole,
        // a lone "." is not a number.
        if (int_digits > 0 || frac_digits > 0) p = q;
    }
    if (int_digits == 0 && frac_digits == 0) return 0;
    long long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exp_negative = false;
        if (*q == '+' || *q == '-') exp_negative = *q++ == '-';
        // The exponent belongs to the number only if a digit follows: "3em" is 3 with one
        // character taken.
        if (is_digit(*q)) {
            while (is_digit(*q)) {
                // Growth stops once the value reaches 100000, so it stays at or below 999999 and
                // cannot overflow; the remaining digits are still consumed. This value serves the
                // range decision below, since from_chars reads the exponent itself.
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
                ++q;
            }
            if (exp_negative) exponent = -exponent;
            p = q;
        }
    }
    // from_chars takes no '+' sign; the scanned extent holds nothing else it
    // would read differently.
    const char* first = text[0] == '+' ? text + 1 : text;
    double result = 0.0;
    const auto [end, error] = std::from_chars(first, p, result, std::chars_format::general);
    (void)end;
    // from_chars reports both overflow and underflow this way and leaves result unset, so the side
    // must be worked out here.
    if (error == std::errc::result_out_of_range) {
        // Decide overflow or underflow from the position of the first non-zero digit.
        long long position = 0, first_nonzero = -1;
        // The bound adds one for the point when there are fraction digits; position counts digits
        // alone.
        for (const char* d = mantissa; d < mantissa + int_digits + (frac_digits ? frac_digits + 1 : 0); ++d) {
            if (*d == '.') continue;
            if (*d != '0' && first_nonzero < 0) first_nonzero = position;
            ++position;
        }
        // The power of ten when the number is written as 0.d with d its first non-zero digit.
        // "1e400" gives 400 + 1 - 0 = 401, an overflow; "0.001e-400" gives -400 + 1 - 3 = -402,
        // which becomes 0.
        const long long magnitude = exponent + int_digits - first_nonzero;
        result = (first_nonzero >= 0 && magnitude > 0) ? HUGE_VAL : 0.0;
        if (negative) result = -result;
    }
    *value = result;
    return static_cast<size_t>(p - text);
}

double Number_ParseReal(const char* text)
{
    if (text == nullptr) return 0.0;
    while (is_c_space(*text)) ++text;
    double value = 0.0;
    // Takes the longest number at the front: "12.5px" gives 12.5, "abc" gives 0. Hexadecimal is
    // not known here, so "0x10" stops at the x and gives 0.
    return Number_ScanDecimal(text, &value) > 0 ? value : 0.0;
}

int64_t Number_ParseInt64(const char* text, int base)
{
    if (text == nullptr) return 0;
    const char* p = text;
    while (is_c_space(*p)) ++p;
    bool negative = false;
    // The sign is consumed either way; the comparison only records which one it was.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The prefix is skipped only before a hex digit; otherwise the 0 is read as the number and the
    // x ends it.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) p += 2;
    // Accumulate the magnitude; past the limit the result saturates.
    const uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    uint64_t magnitude = 0;
    bool saturated = false;
    for (;;) {
        // For a base other than 16 the digits are 0 to 9.
        const int digit = base == 16 ? hex_value(*p) : (is_digit(*p) ? *p - '0' : -1);
        if (digit < 0) break;
        if (!saturated) {
            // Tests for overflow before multiplying. In base 10 with limit 9223372036854775807 and
            // magnitude 922337203685477580, a digit 7 still fits, while 8 lowers the quotient to
            // 922337203685477579 and saturates.
            if (magnitude > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) saturated = true;
            else magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        }
        ++p;
    }
    if (saturated) return negative ? INT64_MIN : INT64_MAX;
    // Negating as unsigned lets the magnitude 2^63 become INT64_MIN without a signed overflow.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int32_t Number_ParseInt32(const char* text)
{
    // Parsing in 64 bits first keeps the excess visible; a result saturated there is still outside
    // the 32-bit range and is clamped below.
    const int64_t value = Number_ParseInt64(text, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Empty or all-white text is 0. Otherwise each branch moves p past what it understood, and the
// last line gives NaN if anything but white space remains. A branch that recognises nothing leaves
// p in place, so "Inf" and "-" become NaN that way.
double JS_StringToNumber(const char* text)
{
    if (text == nullptr) return 0.0;
    const char* p = skip_js_white(text);
    if (*p == 0) return 0.0;
    double result = 0.0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (hex_value(*p) < 0) return JS_NaN();
        // Hex digits accumulate modulo 2^32 and are then read as signed: "0xFFFFFFFF" gives -1 and
        // "0x100000001" gives 1. A sign is not accepted before the prefix: in "-0x10" the scan
        // takes "-0" and the rest makes it NaN.
        uint32_t value = 0;
        while (hex_value(*p) >= 0) value = value * 16 + static_cast<uint32_t>(hex_value(*p++));
        result = static_cast<int32_t>(value);
    } else if (p[0] == 'I') {
        if (starts_with(p, "Infinity")) { result = HUGE_VAL; p += 8; }
    } else if (p[0] == '-' && starts_with(p, "-Infinity")) {
        result = -HUGE_VAL;
        p += 9;
    } else if (p[0] == '+' && starts_with(p, "+Infinity")) {
        result = HUGE_VAL;
        p += 9;
    } else if (p[0] == '-' || p[0] == '+' || p[0] == '.' || is_digit(p[0])) {
        p += Number_ScanDecimal(p, &result);
    }
    p = skip_js_white(p);
    return *p == 0 ? result : JS_NaN();
}

int JS_ToNumber(RValue* out, const RValue* in)
{
    switch (in->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: set_real(out, in->val); return CONVERT_OK;
    case VALUE_INT32: set_real(out, in->v32); return CONVERT_OK;
    case VALUE_INT64: set_real(out, static_cast<double>(in->v64)); return CONVERT_OK;
    case VALUE_UNDEFINED: set_real(out, JS_NaN()); return CONVERT_OK;
    case VALUE_NULL: set_real(out, 0.0); return CONVERT_OK;
    case VALUE_STRING: set_real(out, JS_StringToNumber(RValue_GetStringText(in))); return CONVERT_OK;
    case VALUE_OBJECT: {
        // The primitive may be a string with a record of its own, so it is released after the
        // number has been read from it. Refusing an object here keeps the recursion to one level.
        RValue primitive = RValue_MakeUndefined();
        const int code = to_primitive(&primitive, in);
        if (code != CONVERT_OK) return code;
        // An object that answers itself would loop: it does not convert.
        const int result = primitive.Kind() == VALUE_OBJECT ? CONVERT_FAILED : JS_ToNumber(out, &primitive);
        RValue_Free(&primitive);
        return result;
    }
    // Kinds not listed report success without writing out, which is why callers preset it.
    default: return CONVERT_OK;
    }
}

int JS_ToUint32(RValue* out, const RValue* in)
{
    // A local receives the number, so out keeps its old value when the conversion fails.
    RValue number = RValue_MakeReal(0.0);
    const int code = JS_ToNumber(&number, in);
    if (code != CONVERT_OK) return code;
    const double x = number.val;
    set_real(out, 0.0);
    if (Number_IsNonFinite(x) || x == 0.0) return CONVERT_OK;
    // Wraps modulo 2^32 and stores the result as a Real: -1 gives 4294967295.
    out->val = static_cast<uint32_t>(static_cast<uint64_t>(Number_TruncInt64(x)));
    return CONVERT_OK;
}

int JS_ToInt32(RValue* out, const RValue* in)
{
    const int code = JS_ToUint32(out, in);
    if (code != CONVERT_OK) return code;
    const double u = out->val;
    // Moves the upper half of the unsigned range below zero: 4294967295 becomes -1, 2147483648
    // becomes -2147483648, and 2147483647 stays.
    out->val = u >= 2147483648.0 ? u - 4294967296.0 : u;
    return CONVERT_OK;
}

double JS_ToInteger(const RValue* in)
{
    RValue number = RValue_MakeReal(0.0);
    if (JS_ToNumber(&number, in) != CONVERT_OK) return 0.0;
    const double x = number.val;
    if (std::isnan(x)) return 0.0;
    // Infinities and a signed zero pass through, so a caller must deal with infinity before
    // casting to an integer type. A failed conversion was already answered as 0, with no status to
    // tell it apart.
    if (std::isinf(x) || x == 0.0) return x;
    return std::trunc(x);
}

void JS_ToUint16(RValue* out, const RValue* in)
{
    // Written first so that a failure, NaN or infinity reads as 0, since no status is returned.
    // For that reason in and out must be different values.
    set_real(out, 0.0);
    RValue number = RValue_MakeReal(0.0);
    if (JS_ToNumber(&number, in) != CONVERT_OK) return;
    const double x = number.val;
    if (Number_IsNonFinite(x) || x == 0.0) return;
    // Keeps the low 16 bits: 65537 gives 1 and -1 gives 65535.
    out->val = static_cast<uint16_t>(static_cast<uint64_t>(Number_TruncInt64(x)));
}

// Answers x < y: 1.0 when less, 0.0 when not, undefined when either number is NaN. leftFirst
// changes just the order in which objects are converted, not which operand is compared with which.
int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst)
{
    out->kind = VALUE_REAL;
    RValue px = RValue_MakeUndefined(), py = RValue_MakeUndefined();
    const RValue* a = x;
    const RValue* b = y;
    int code = CONVERT_OK;
    // Primitives stand for themselves; objects go through the hook in the
    // order the caller asks for.
    auto convert = [&](const RValue* in, RValue* slot, const RValue*& use) {
        // On success the operand pointer is redirected to the slot; x and y themselves are not
        // changed.
        if (in->Kind() != VALUE_OBJECT) return CONVERT_OK;
        const int c = to_primitive(slot, in);
        if (c == CONVERT_OK) use = slot;
        return c;
    };
    if (leftFirst) {
        code = convert(x, &px, a);
        if (code == CONVERT_OK) code = convert(y, &py, b);
    } else {
        code = convert(y, &py, b);
        if (code == CONVERT_OK) code = convert(x, &px, a);
    }
    // Both slots are released whichever side failed; one not reached is still undefined. A status
    // other than CONVERT_FAILED goes to the caller without a new error being raised.
    if (code != CONVERT_OK) {
        RValue_Free(&px);
        RValue_Free(&py);
        if (code == CONVERT_FAILED) return throw_type_error("Comparison failed to convert left argument to primitive value.");
        return code;
    }
    // Only two strings compare as text: "10" is less than "9" because '1' comes before '9', but
    // against the number 9 it is converted and is not less.
    if (a->Kind() == VALUE_STRING && b->Kind() == VALUE_STRING) {
        const char* sx = text_of(a);
        const char* sy = text_of(b);
        const size_t lx = std::strlen(sx), ly = std::strlen(sy);
        double answer;
        // Settles prefixes: "abc" against "ab", or equal texts, is not less, and "ab" against
        // "abc" is. The loop below is thus left with texts that differ before either ends.
        if (ly <= lx && std::memcmp(sx, sy, ly) == 0) answer = 0.0;
        else if (lx <= ly && std::memcmp(sx, sy, lx) == 0) answer = 1.0;
        else {
            uint32_t cx = 0, cy = 0;
            while (*sx != 0 && *sy != 0) {
                cx = next_code_point(sx);
                cy = next_code_point(sy);
                if (cx != cy) break;
            }
            answer = cx < cy ? 1.0 : 0.0;
        }
        set_real(out, answer);
    } else {
        // The zeros stand in for a kind that JS_ToNumber leaves unwritten.
        RValue nx = RValue_MakeReal(0.0), ny = RValue_MakeReal(0.0);
        JS_ToNumber(&nx, a);
        JS_ToNumber(&ny, b);
        const double vx = nx.val, vy = ny.val;
        if (std::isnan(vx) || std::isnan(vy)) {
            RValue_SetUndefined(*out);
        } else {
            double answer;
            if (vx == vy) answer = 0.0;
            else if (vx == HUGE_VAL) answer = 0.0;
            else if (vy == HUGE_VAL) answer = 1.0;
            else if (vy == -HUGE_VAL) answer = 0.0;
            else if (vx == -HUGE_VAL) answer = 1.0;
            else answer = vx < vy ? 1.0 : 0.0;
            set_real(out, answer);
        }
    }
    RValue_Free(&px);
    RValue_Free(&py);
    return CONVERT_OK;
}

// Writes out->val alone, so the caller must already have given out its kind. Mixed kinds are
// converted one side at a time, and the function calls itself until the kinds match or no rule
// applies.
int JS_AbstractEquals(RValue* out, const RValue* x, const RValue* y)
{
    // Int32 and Int64 take part as reals.
    const uint32_t kx = is_numeric_kind(x->Kind()) ? VALUE_REAL : x->Kind();
    const uint32_t ky = is_numeric_kind(y->Kind()) ? VALUE_REAL : y->Kind();
    if (kx == ky) {
        bool equal;
        switch (kx) {
        case VALUE_UNDEFINED:
        case VALUE_NULL: equal = true; break;
        // Int64 values are compared as doubles, so 9007199254740993 equals 9007199254740992.
        case VALUE_REAL: equal = numeric_payload(x) == numeric_payload(y); break;  // NaN never equals
        case VALUE_BOOL: equal = x->val == y->val; break;
        case VALUE_STRING: equal = std::strcmp(text_of(x), text_of(y)) == 0; break;
        case VALUE_OBJECT: equal = x->pObj == y->pObj; break;
        default: equal = false; break;
        }
        out->val = equal ? 1.0 : 0.0;
        return CONVERT_OK;
    }
    const bool x_nullish = kx == VALUE_UNDEFINED || kx == VALUE_NULL;
    const bool y_nullish = ky == VALUE_UNDEFINED || ky == VALUE_NULL;
    // Null and undefined equal each other but are not converted: null against 0 falls through to
    // the final 0.0.
    if (x_nullish && y_nullish) {
        out->val = 1.0;
        return CONVERT_OK;
    }
    // Converts one side, compares again and releases the converted value.
    auto again = [&](bool convert_left, bool primitive, const char* message) {
        RValue converted = RValue_MakeUndefined();
        const RValue* source = convert_left ? x : y;
        const int code = primitive ? to_primitive(&converted, source) : JS_ToNumber(&converted, source);
        // Only CONVERT_FAILED raises the message; other codes pass through unchanged.
        if (code == CONVERT_FAILED) {
            RValue_Free(&converted);
            return throw_type_error(message);
        }
        if (code != CONVERT_OK) {
            RValue_Free(&converted);
            return code;
        }
        if (primitive && converted.Kind() == VALUE_OBJECT) {
            out->val = 0.0;  // an object answering itself never compares equal
            return CONVERT_OK;
        }
        // The converted value must outlive this nested comparison, which reads through it.
        const int result = convert_left ? JS_AbstractEquals(out, &converted, y) : JS_AbstractEquals(out, x, &converted);
        RValue_Free(&converted);
        return result;
    };
    if (kx == VALUE_REAL && ky == VALUE_STRING) return again(false, false, "Failed to convert right-hand-side of == to a number.");
    if (kx == VALUE_STRING && ky == VALUE_REAL) return again(true, false, "Failed to convert left-hand-side of == to a number.");
    // Bools become numbers before any object is looked at. For true == "1", the left side becomes
    // 1.0, the next round turns the text into 1.0, and the third compares two reals.
    if (kx == VALUE_BOOL) return again(true, false, "Failed to convert left-hand-side of == to a number.");
    if (ky == VALUE_BOOL) return again(false, false, "Failed to convert right-hand-side of == to a number.");
    if ((kx == VALUE_STRING || kx == VALUE_REAL) && ky == VALUE_OBJECT)
        return again(false, true, "Failed to convert right-hand-side of == to a primitive.");
    if (kx == VALUE_OBJECT && (ky == VALUE_STRING || ky == VALUE_REAL))
        return again(true, true, "Failed to convert left-hand-side of == to a primitive.");
    // Pairs without a rule, such as null with a number, are unequal, and that is a success, not an
    // error.
    out->val = 0.0;
    return CONVERT_OK;
}
