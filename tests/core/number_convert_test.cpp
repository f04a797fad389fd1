/*
 * Checks how script values become numbers and how they compare, from strict conversion through
 * integer wrapping and ordering to the lenient text parsers and kind predicates. Most tests build
 * an input value, convert or compare into an output value, then look at both its number and its
 * kind, since a result may be a real or undefined. Conversion hooks are state outside the values,
 * so the test that installs them resets them before it ends. Strings made for a test are released
 * by that test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/values/number_convert.h"
#include "core/values/rvalue.h"
#include "core/text/unicode_props.h"
#include "core/values/value_predicates.h"
#include "rvalue_test_support.h"

namespace {

// NaN in the expected field acts as a marker, because an ordinary equality check against NaN would
// fail even for the right answer.
struct StringCase {
    const char* text;
    double expected;  // NaN: the result must be NaN
};

// The whole text must form one number once white space at both ends is dropped, so "12abc" gives
// NaN, while empty or blank text gives 0. Hexadecimal takes no sign, and its digits end up as a
// signed 32-bit value: "0xFFFFFFFF" gives -1. Decimals too large become infinity, and those too
// small become 0. White space includes multi-byte characters such as the no-break space.
TEST(JsToNumber, StringNumericValue)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const StringCase cases[] = {
        {"", 0}, {"   ", 0}, {"12", 12}, {" 12 ", 12}, {"1e3", 1000}, {".5", 0.5}, {"5.", 5}, {"+5", 5},
        {"-5", -5}, {"0x1A", 26}, {"0X1a", 26}, {"Infinity", inf}, {"-Infinity", -inf}, {"+Infinity", inf},
        {"1 2", nan}, {"abc", nan}, {"0x", nan}, {"0x1g", nan}, {"Inf", nan}, {"-0x10", nan}, {"1X5", nan},
        {"0xFFFFFFFF", -1}, {"1e", nan}, {"1e+", nan}, {".", nan}, {"-", nan}, {"1e999", inf}, {"-1e999", -inf},
        {"1e-999", 0}, {"\t\n12\r", 12}, {"\xC2\xA0" "7", 7}, {"\xE2\x80\xA8" "7\xE2\x80\xA9", 7}, {"inf", nan},
        {"nan", nan}, {"0.1", 0.1}, {"12abc", nan}, {"Infinityx", nan}, {"1.5e2", 150},
    };
    for (const StringCase& c : cases) {
        RValue in = make_string(c.text);
        RValue out = RValue_MakeUndefined();
        // Text that is no number still converts with CONVERT_OK; NaN is the answer, not a failure.
        EXPECT_EQ(JS_ToNumber(&out, &in), CONVERT_OK) << c.text;
        EXPECT_EQ(out.Kind(), VALUE_REAL) << c.text;
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(out.val)) << '"' << c.text << "\" gave " << out.val;
        else EXPECT_EQ(out.val, c.expected) << '"' << c.text << '"';
        RValue_Free(&in);
    }
}

TEST(JsToNumber, OtherKinds)
{
    RValue out = RValue_MakeUndefined();
    RValue undefined = RValue_MakeUndefined();
    JS_ToNumber(&out, &undefined);
    // The bits are compared because isnan would accept many patterns, while undefined must give
    // exactly this one.
    uint64_t bits;
    std::memcpy(&bits, &out.val, sizeof bits);
    EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull);

    RValue null_value = of_kind(VALUE_NULL);
    JS_ToNumber(&out, &null_value);
    EXPECT_EQ(out.val, 0.0);
    RValue yes = of_kind(VALUE_BOOL, 1.0);
    JS_ToNumber(&out, &yes);
    EXPECT_EQ(out.val, 1.0);
    RValue n = int32_value(-7);
    JS_ToNumber(&out, &n);
    EXPECT_EQ(out.val, -7.0);

    // An engine array leaves the output as the caller prepared it.
    RValue array = of_kind(VALUE_ARRAY);
    array.pArray = nullptr;
    // The 42 makes any write by the conversion visible, and the object case below reuses this
    // output for its status check.
    RValue prepared = RValue_MakeReal(42.0);
    EXPECT_EQ(JS_ToNumber(&prepared, &array), CONVERT_OK);
    EXPECT_EQ(prepared.val, 42.0);

    // Without the object runtime an object does not convert.
    RValue object = of_kind(VALUE_OBJECT);
    object.pObj = nullptr;
    EXPECT_EQ(JS_ToNumber(&prepared, &object), CONVERT_FAILED);
}

// The hook hands back a string rather than a number, so the result has to pass through string
// conversion again: " 8 " is trimmed and becomes 8.
TEST(JsToNumber, ObjectsGoThroughTheHook)
{
    JSConversionHooks hooks;
    hooks.toPrimitive = [](RValue* out, const RValue*, int hint) {
        EXPECT_EQ(hint, 0);
        RValue_SetString(out, " 8 ");
        return CONVERT_OK;
    };
    JS_SetConversionHooks(hooks);
    RValue object = of_kind(VALUE_OBJECT);
    RValue out = RValue_MakeUndefined();
    EXPECT_EQ(JS_ToNumber(&out, &object), CONVERT_OK);
    EXPECT_EQ(out.val, 8.0);
    // Without this reset the hook would stay installed for later tests, and a test expecting
    // object conversion to fail could then succeed.
    JS_ResetConversionHooks();
}

// The fraction is cut toward zero first, then the value wraps modulo 2^32 or 2^16. So -1.5 becomes
// -1, which is 4294967295 unsigned, and 65537.9 becomes 65537, which leaves 1 in 16 bits. NaN and
// infinity give 0.
TEST(JsIntegerConversions, Table)
{
    struct Case {
        double in;
        double int32;
        double uint32;
        double uint16;
    };
    const Case cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0, 0},
        {4294967295.0, -1, 4294967295.0, 65535},
        {-1.5, -1, 4294967295.0, 65535},
        {-1, -1, 4294967295.0, 65535},
        {std::nan(""), 0, 0, 0},
        {HUGE_VAL, 0, 0, 0},
        {18446744073709551616.0, 0, 0, 0},  // 2^64
        {65537.9, 65537, 65537, 1},
    };
    for (const Case& c : cases) {
        RValue in = RValue_MakeReal(c.in), out = RValue_MakeUndefined();
        JS_ToInt32(&out, &in);
        EXPECT_EQ(out.val, c.int32) << c.in;
        // Integer results are still stored as reals, which hold every unsigned 32-bit value
        // exactly.
        EXPECT_EQ(out.Kind(), VALUE_REAL);
        JS_ToUint32(&out, &in);
        EXPECT_EQ(out.val, c.uint32) << c.in;
        JS_ToUint16(&out, &in);
        EXPECT_EQ(out.val, c.uint16) << c.in;
    }
}

TEST(JsIntegerConversions, ToInteger)
{
    RValue minus_zero = RValue_MakeReal(-0.0);
    const double r = JS_ToInteger(&minus_zero);
    EXPECT_EQ(r, 0.0);
    // Since -0.0 equals 0.0, the check above cannot tell whether the sign survived.
    EXPECT_TRUE(std::signbit(r));
    RValue v = RValue_MakeReal(-2.7);
    // Cutting toward zero gives -2, where rounding down would give -3. Infinity, further down,
    // passes through unchanged, unlike in the fixed-width conversions.
    EXPECT_EQ(JS_ToInteger(&v), -2.0);
    v.val = std::nan("");
    EXPECT_EQ(JS_ToInteger(&v), 0.0);
    v.val = -HUGE_VAL;
    EXPECT_EQ(JS_ToInteger(&v), -HUGE_VAL);
    RValue text = make_string("7.9");
    EXPECT_EQ(JS_ToInteger(&text), 7.0);
    RValue_Free(&text);
}

// The output is 1 when the first operand is less, 0 when it is not, and undefined when NaN makes
// the order unknown. Strings compare character by character, not by length: "abc" comes before
// "b", and a prefix comes before the longer text.
TEST(JsRelationalCompare, StringsAndNumbers)
{
    RValue out = RValue_MakeUndefined();
    RValue ab = make_string("ab"), abc = make_string("abc"), b = make_string("b"), empty = make_string("");
    JS_RelationalCompare(&out, &ab, &abc, true);
    EXPECT_EQ(out.val, 1.0);
    JS_RelationalCompare(&out, &abc, &ab, true);
    EXPECT_EQ(out.val, 0.0);
    JS_RelationalCompare(&out, &abc, &b, true);
    EXPECT_EQ(out.val, 1.0);
    JS_RelationalCompare(&out, &empty, &empty, true);
    EXPECT_EQ(out.val, 0.0);

    RValue nan = RValue_MakeReal(std::nan("")), one = RValue_MakeReal(1);
    JS_RelationalCompare(&out, &nan, &one, true);
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
    RValue mz = RValue_MakeReal(-0.0), pz = RValue_MakeReal(0.0);
    JS_RelationalCompare(&out, &mz, &pz, true);
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, 0.0);
    RValue inf = RValue_MakeReal(HUGE_VAL);
    JS_RelationalCompare(&out, &one, &inf, false);
    EXPECT_EQ(out.val, 1.0);
    RValue ten = make_string("10"), nine = RValue_MakeReal(9);
    // As text "9" would sort after "10", so a result of 1 proves the numeric path.
    JS_RelationalCompare(&out, &nine, &ten, true);  // mixed: compared as numbers
    EXPECT_EQ(out.val, 1.0);
    for (RValue* v : {&ab, &abc, &b, &empty, &ten}) RValue_Free(v);
}

// Pairs of differing kinds are tried in both orders where they should be equal. NaN and the array
// are each compared with themselves through the same pointer, so a shortcut on identical addresses
// would break these cases.
TEST(JsAbstractEquals, Table)
{
    RValue undefined = RValue_MakeUndefined(), null_value = of_kind(VALUE_NULL);
    RValue one_text = make_string("1"), one = RValue_MakeReal(1), yes = of_kind(VALUE_BOOL, 1.0);
    RValue five32 = int32_value(5), five = RValue_MakeReal(5), nan = RValue_MakeReal(std::nan(""));
    RValue array = of_kind(VALUE_ARRAY);
    array.pArray = nullptr;
    RValue a = make_string("a"), a2 = make_string("a");
    struct Case {
        const RValue* x;
        const RValue* y;
        bool equal;
    };
    const Case cases[] = {
        {&null_value, &undefined, true}, {&undefined, &null_value, true}, {&one_text, &one, true},
        {&one, &one_text, true},         {&yes, &one, true},              {&one, &yes, true},
        {&five32, &five, true},          {&nan, &nan, false},             {&array, &array, false},
        {&a, &a2, true},                 {&a, &one, false},               {&undefined, &one, false},
    };
    for (const Case& c : cases) {
        // Starting at -1, which is neither answer, exposes a comparison that reports success
        // without writing.
        RValue out = RValue_MakeReal(-1);
        EXPECT_EQ(JS_AbstractEquals(&out, c.x, c.y), CONVERT_OK);
        EXPECT_EQ(out.val, c.equal ? 1.0 : 0.0) << RValue_KindName(c.x) << " == " << RValue_KindName(c.y);
    }
    for (RValue* v : {&one_text, &a, &a2}) RValue_Free(v);
}

// These parsers read as much of a number as the text starts with and give 0 when there is none, so
// " 12abc" is 12 here but NaN under JS_ToNumber. Integer parsing clamps to the nearest limit on
// overflow.
TEST(NumberScanners, LenientParsers)
{
    EXPECT_EQ(Number_ParseReal(" 12abc"), 12.0);
    EXPECT_EQ(Number_ParseReal("abc"), 0.0);
    EXPECT_EQ(Number_ParseReal("0x10"), 0.0);   // no hexadecimal reals
    EXPECT_EQ(Number_ParseReal("inf"), 0.0);
    EXPECT_EQ(Number_ParseReal("-2.5e1x"), -25.0);
    EXPECT_EQ(Number_ParseReal(nullptr), 0.0);
    EXPECT_EQ(Number_ParseInt32("  -42z"), -42);
    EXPECT_EQ(Number_ParseInt32("99999999999"), INT32_MAX);
    EXPECT_EQ(Number_ParseInt32("-99999999999"), INT32_MIN);
    EXPECT_EQ(Number_ParseInt32("3.9"), 3);
    EXPECT_EQ(Number_ParseInt64("9223372036854775808", 10), INT64_MAX);
    EXPECT_EQ(Number_ParseInt64("-9223372036854775808", 10), INT64_MIN);
    EXPECT_EQ(Number_ParseInt64("ff", 16), 255);
    EXPECT_EQ(Number_ParseInt64("0xFF", 16), 255);
    EXPECT_EQ(Number_ParseInt64("0x", 16), 0);
    // Truncating a real does not clamp: anything out of range, even a large positive value, gives
    // the minimum, as does NaN.
    EXPECT_EQ(Number_TruncInt32(1e10), INT32_MIN);
    EXPECT_EQ(Number_TruncInt32(-3.99), -3);
    EXPECT_EQ(Number_TruncInt32(std::nan("")), INT32_MIN);
    EXPECT_EQ(Number_TruncInt64(1e19), INT64_MIN);
}

// Some codes beyond the usual blanks count, such as the combining mark 0x0903 and the private use
// code 0xE000, yet 0x85 does not. 0x110000 lies one past the last Unicode code point and must
// simply be refused.
TEST(JsIsWhiteSpace, ListedCodesAndCategories)
{
    for (uint32_t c : {32u, 9u, 10u, 13u, 11u, 160u, 12u, 8232u, 8233u, 0xFEFFu, 0x3000u, 0x0903u, 0xE000u})
        EXPECT_TRUE(JS_IsWhiteSpace(c)) << std::hex << c;
    for (uint32_t c : {0x85u, 0u, 0x61u, 0x1Fu, 0x20ACu, 0x110000u})
        EXPECT_FALSE(JS_IsWhiteSpace(c)) << std::hex << c;
}

// Undefined is a primitive but unset is not. Number-like kinds, booleans included, do not count as
// different from each other, while a string and a real do.
TEST(ValuePredicates, KindsAndBits)
{
    RValue real = RValue_MakeReal(1), text = make_string("x"), undefined = RValue_MakeUndefined();
    RValue array = of_kind(VALUE_ARRAY), ptr = of_kind(VALUE_PTR), unset = of_kind(VALUE_UNSET);
    EXPECT_TRUE(JS_IsPrimitive(&real));
    EXPECT_TRUE(JS_IsPrimitive(&text));
    EXPECT_TRUE(JS_IsPrimitive(&undefined));
    EXPECT_FALSE(JS_IsPrimitive(&array));
    EXPECT_FALSE(JS_IsPrimitive(&ptr));
    EXPECT_FALSE(JS_IsPrimitive(&unset));
    EXPECT_FALSE(JS_IsCallable(&real));
    EXPECT_FALSE(JS_IsCallable(&unset));
    EXPECT_FALSE(JS_KindsDiffer(VALUE_REAL, VALUE_BOOL));
    EXPECT_FALSE(JS_KindsDiffer(VALUE_INT32, VALUE_INT64));
    EXPECT_FALSE(JS_KindsDiffer(VALUE_STRING, VALUE_STRING));
    EXPECT_TRUE(JS_KindsDiffer(VALUE_STRING, VALUE_REAL));
    RValue_Free(&text);
}

}  // namespace
