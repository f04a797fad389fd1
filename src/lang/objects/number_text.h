// Number text of the script runtime: the decimal layout of doubles (shortest
// round-trip digits, or a given count of significant digits) and the digits
// of numbers in a radix, for output and input.
#pragma once

#include <cstddef>

// Writes the text and its terminating zero; answers the terminator's
// position, null when the text does not fit. digits <= 0: shortest digits.
char* JS_FormatDouble(char* buffer, const double* value, int digits, size_t size);
// Digits of a non-negative whole value, most significant first (at least one).
// The output holds at least 1,280 bytes.
void JS_IntegerDigits(double value, int radix, char* output);
// Digits of a fraction 0 <= value < 1 after the point; only the terminator
// when the value is not above 0. Stops at a zero fraction or after
// JS_FRACTION_DIGITS_MAX digits (odd radices need not end).
constexpr int JS_FRACTION_DIGITS_MAX = 1100;
void JS_FractionDigits(double value, int radix, char* output);
// The value of a digit character in a radix (either case), or -1.
int JS_DigitValue(int character, int radix);
bool JS_IsDigitInRadix(int character, int radix);
