/*
 * Turns doubles into text, in decimal or digit by digit in a radix. JS_FormatDouble writes NaN,
 * infinities and zeros as fixed words; for other values it takes digits and a point position from
 * decimal_digits and chooses plain or exponent layout. The radix functions work apart from it,
 * with separate loops for whole and fractional parts and a digit lookup for input.
 */
#include "lang/objects/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Radix 2 needs the most room: the largest double has 1024 binary digits, plus the terminator.
constexpr size_t kDigitBuffer = 1280;

// The significant digits of |x| (no leading or trailing zeros) and the point
// position: the value is 0.d1d2... times 10^decpt.
int decimal_digits(double x, int count, char* digits, int* decpt)
{
    char text[64];
    // The precision counts digits after the point, hence count - 1.
    const auto result = count > 0 ? std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, count - 1)
                                   : std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    *result.ptr = 0;
    int n = 0;
    const char* p = text;
    // 1234.5 arrives as 1.2345e+03: the digits become 12345, the exponent is 3 and decpt is 4.
    for (; *p != 0 && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits[n++] = *p;
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (n > 1 && digits[n - 1] == '0') --n;
    digits[n] = 0;
    *decpt = exponent + 1;
    return n;
}

}  // namespace

char* JS_FormatDouble(char* buffer, const double* value, int digits, size_t size)
{
    if (digits < 0) digits = 0;
    // Checked before anything is written, so even the text 0 needs a buffer of digits + 10 bytes.
    if (size < static_cast<size_t>(digits) + 10) return nullptr;
    const double x = *value;
    char* out = buffer;
    const char* fixed = nullptr;
    if (std::isnan(x)) fixed = "NaN";
    else if (std::isinf(x)) fixed = x < 0 ? "-Infinity" : "Infinity";
    else if (x == 0.0) fixed = std::signbit(x) ? "-0" : "0";
    if (fixed != nullptr) {
        const size_t length = std::strlen(fixed);
        if (length + 1 > size) return nullptr;
        std::memcpy(out, fixed, length + 1);
        return out + length;
    }
    char d[64];
    int p = 0;
    const int n = decimal_digits(std::fabs(x), digits, d, &p);
    if (size < static_cast<size_t>(n) + 6) return nullptr;
    char* const last = buffer + size - 1;  // reserved for the terminator
    auto put = [&](char c) {
        if (out >= last) return false;
        *out++ = c;
        return true;
    };
    bool fits = true;
    if (x < 0) fits = put('-');
    // With one digit, 1e-6 (p = -5) and 1e20 (p = 21) are written in full, while 1e-7 (p = -6) and
    // 1e21 (p = 22) take an exponent.
    if (p <= -6 || p > n + 20) {
        fits = fits && put(d[0]);
        if (n > 1) {
            fits = fits && put('.');
            for (int i = 1; i < n && fits; ++i) fits = put(d[i]);
        }
        const int exponent = p - 1;
        fits = fits && put('e') && put(exponent < 0 ? '-' : '+');
        char e[16];
        const auto r = std::to_chars(e, e + sizeof e, exponent < 0 ? -exponent : exponent);
        for (char* c = e; c < r.ptr && fits; ++c) fits = put(*c);
    } else if (p <= 0) {
        fits = fits && put('0') && put('.');
        // 0.00012 has digits 12 and p = -3, so three zeros follow the point.
        for (int i = 0; i < -p && fits; ++i) fits = put('0');
        for (int i = 0; i < n && fits; ++i) fits = put(d[i]);
    } else {
        for (int i = 0; i < n && fits; ++i) {
            fits = put(d[i]);
            // 12.5 has p = 2 and gets its point after the second digit; a whole number gets none.
            if (i + 1 == p && i + 1 < n) fits = fits && put('.');
        }
        // 1200 has digits 12 and p = 4, so two zeros are added.
        for (int i = n; i < p && fits; ++i) fits = put('0');
    }
    // On failure the buffer may hold part of the text without a terminator.
    if (!fits) return nullptr;
    *out = 0;
    return out;
}

void JS_IntegerDigits(double value, int radix, char* output)
{
    char work[kDigitBuffer];
    size_t n = 0;
    // The body runs at least once, so 0 gives one digit. 10 in radix 2 collects 0, 1, 0, 1, which
    // is reversed below to 1010.
    do {
        work[n++] = kLower[static_cast<int>(std::fmod(value, radix))];
        value = std::floor(value / radix);
    } while (value > 0 && n < kDigitBuffer - 1);
    for (size_t i = 0; i < n; ++i) output[i] = work[n - 1 - i];
    output[n] = 0;
}

void JS_FractionDigits(double value, int radix, char* output)
{
    int n = 0;
    // 0.625 in radix 2 gives 1, 0, 1 and then a zero fraction ends the loop.
    while (value > 0 && n < JS_FRACTION_DIGITS_MAX) {
        double whole = 0;
        value = std::modf(value * radix, &whole);
        output[n++] = kLower[static_cast<int>(whole)];
    }
    output[n] = 0;
}

int JS_DigitValue(int character, int radix)
{
    // The bound of 36 is the length of the digit tables.
    for (int i = 0; i < radix && i < 36; ++i)
        if (character == kLower[i] || character == kUpper[i]) return i;
    return -1;
}

bool JS_IsDigitInRadix(int character, int radix) { return JS_DigitValue(character, radix) >= 0; }
