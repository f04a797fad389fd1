// The decimal layout of doubles and digits in a radix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lang/objects/number_text.h"

namespace {

// Checks the text produced for doubles and for digits in a radix against literal strings. The
// helper formats into a 256-byte buffer while passing on whatever size the test claims, so a test
// can provoke failure without a smaller array. A null end becomes "<failed>", and a returned end
// must point at the terminator. The radix tests call the digit functions directly.
std::string format(double x, int digits = 0, size_t size = 256)
{
    char buffer[256];
    char* end = JS_FormatDouble(buffer, &x, digits, size);
    if (end == nullptr) return "<failed>";
    EXPECT_EQ(*end, 0);
    return std::string(buffer, end);
}

TEST(NumberTextTest, ShortestDigitsLaidOutByMagnitude)
{
    // In these rows the switch to an exponent follows the zeros to be appended, not the magnitude
    // alone: 1.5e21 is two digits and 20 zeros and stays plain, while 1e21 and 1.23e23 would each
    // need 21 and take an exponent.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {1e21, "1e+21"},
        {1.5e21, "1500000000000000000000"},
        {1.23e22, "12300000000000000000000"},
        {1.23e23, "1.23e+23"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1234.5, "1234.5"},
        {100, "100"},
        {-0.5, "-0.5"},
        {-0.0, "-0"},
        {0.0, "0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {NAN, "NaN"},
        {-INFINITY, "-Infinity"},
        {123456789012345680000.0, "123456789012345680000"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.x), c.text) << c.x;
}

TEST(NumberTextTest, SignificantDigitsDropTrailingZeros)
{
    EXPECT_EQ(format(3.14159, 3), "3.14");
    EXPECT_EQ(format(1000, 3), "1000");
    EXPECT_EQ(format(0.000123456, 2), "0.00012");
    EXPECT_EQ(format(2.5, 1), "2");  // an exact tie rounds to even
    EXPECT_EQ(format(2.51, 1), "3");
}

TEST(NumberTextTest, TooSmallBuffersFail)
{
    EXPECT_EQ(format(1.5, 0, 9), "<failed>");   // below digits + 10
    EXPECT_EQ(format(1.5, 5, 14), "<failed>");
    EXPECT_EQ(format(1e-5, 0, 10), "0.00001");  // 7 characters and the terminator fit
    // The size passes the minimum of 10, but the text "0.000012345" has 11 characters and needs 12
    // bytes with its terminator, so the layout itself must be refused.
    EXPECT_EQ(format(1.2345e-5, 0, 10), "<failed>");
}

TEST(NumberTextTest, RadixDigits)
{
    char out[1280];
    const struct {
        double value;
        int radix;
        const char* integer;
    } integers[] = {{255, 16, "ff"}, {0, 10, "0"}, {35, 36, "z"}, {5, 2, "101"}, {1e20, 10, "100000000000000000000"}};
    for (const auto& c : integers) {
        JS_IntegerDigits(c.value, c.radix, out);
        EXPECT_STREQ(out, c.integer) << c.value;
    }
    const struct {
        double value;
        int radix;
        const char* fraction;
    } fractions[] = {{0.5, 2, "1"}, {0.75, 4, "3"}, {0.0, 10, ""}, {0.25, 16, "4"}};
    for (const auto& c : fractions) {
        JS_FractionDigits(c.value, c.radix, out);
        EXPECT_STREQ(out, c.fraction) << c.value;
    }
    // An odd radix need not end: the digits stop at the cap inside the buffer.
    JS_FractionDigits(0.5, 3, out);
    EXPECT_EQ(std::string(out).size(), static_cast<size_t>(JS_FRACTION_DIGITS_MAX));
    EXPECT_EQ(std::string(out).substr(0, 6), "111111");
    // The smallest denormal in radix 2 ends within the cap.
    JS_FractionDigits(5e-324, 2, out);
    // The value is 2 to the power -1074, so its only set bit is the 1074th binary place, after
    // 1073 zeros.
    EXPECT_EQ(std::string(out).size(), 1074u);
}

TEST(NumberTextTest, DigitValuesInARadix)
{
    EXPECT_EQ(JS_DigitValue('z', 36), 35);
    EXPECT_EQ(JS_DigitValue('Z', 36), 35);
    EXPECT_EQ(JS_DigitValue('a', 10), -1);
    EXPECT_EQ(JS_DigitValue('7', 8), 7);
    EXPECT_EQ(JS_DigitValue('8', 8), -1);
    EXPECT_TRUE(JS_IsDigitInRadix('F', 16));
    EXPECT_FALSE(JS_IsDigitInRadix('g', 16));
}

}  // namespace
