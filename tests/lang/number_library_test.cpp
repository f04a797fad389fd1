// Math, the Number constructor and its prototype methods, and the global
// functions parseInt, parseFloat, isNaN and isFinite.
#include "standard_library_fixture.h"

#include <limits>

namespace {

using error_sink::ExpectFatal;

// Kept at namespace scope so the capture-free lambdas in the isNaN and isFinite table can read it
// too.
constexpr double kInf = std::numeric_limits<double>::infinity();

class NumberLibraryTest : public LibraryTest {
protected:
    KXObjectBase* Math = nullptr;
    // The base set-up has to come first, because Math is looked up on the global object and the
    // pointer is fetched again for each test.
    void SetUp() override
    {
        LibraryTest::SetUp();
        Math = global_object("Math");
    }
    RValue number_object(double v) { return construct("Number", {real(v)}); }
    // Wraps the number in a Number object and calls the method through that wrapper, so the lookup
    // goes by way of the object and not straight to the prototype. Tests that need a receiver of
    // the wrong type use call_on instead.
    std::string method_text(double v, const char* method, std::vector<RValue> args = {})
    {
        RValue wrapper = number_object(v);
        return take_text(call(wrapper.pObj, method, std::move(args)));
    }
};

// A NaN or an infinity passed in counts as 0, which explains the less obvious rows: cos(Infinity)
// is cos(0) = 1, min(Infinity, 5) is min(0, 5) = 0, and pow(NaN, 2) is 0 squared. With no
// arguments max and min give their starting values, -Infinity and Infinity. Halves round to the
// even neighbour (2.5 to 2, 3.5 to 4), and a value outside the 32-bit range, of either sign,
// rounds to -2147483648.
TEST_F(NumberLibraryTest, MathFunctionsReadNonFiniteArgumentsAsZero)
{
    struct Row {
        const char* function;
        std::vector<double> args;
        double expected;
    };
    const double nan = JS_NaN();
    const Row rows[] = {
        {"abs", {nan}, 0},           {"abs", {kInf}, 0},          {"abs", {-3}, 3},
        {"cos", {kInf}, 1},          {"floor", {-1.5}, -2},       {"ceil", {1.2}, 2},
        {"max", {}, -kInf},          {"max", {1, nan}, 1},        {"max", {3, 9, 2}, 9},
        {"min", {}, kInf},           {"min", {kInf, 5}, 0},       {"min", {3, -9, 2}, -9},
        {"round", {2.5}, 2},         {"round", {3.5}, 4},         {"round", {-2.5}, -2},
        {"round", {3e9}, -2147483648.0}, {"round", {-3e9}, -2147483648.0},
        {"pow", {2, 10}, 1024},      {"pow", {0, -1}, kInf},      {"pow", {-0.0, -3}, -kInf},
        {"pow", {-0.0, -2}, kInf},   {"pow", {-0.0, 3}, -0.0},    {"pow", {5, 0}, 1},
        {"pow", {nan, 2}, 0},        {"atan2", {1, 1}, std::atan2(1.0, 1.0)}, {"sqrt", {16}, 4},
    };
    for (const Row& row : rows) {
        std::vector<RValue> args;
        for (double d : row.args) args.push_back(real(d));
        RValue result = call(Math, row.function, args);
        EXPECT_EQ(result.Kind(), VALUE_REAL) << row.function;
        // Compared by bits because 0.0 == -0.0 holds, so a plain comparison would let pow(-0.0, 3)
        // lose its sign unnoticed.
        EXPECT_TRUE(same_bits(result.val, row.expected)) << row.function << " got " << result.val;
    }
    // Signed zeros of round and pow.
    EXPECT_FALSE(std::signbit(call(Math, "round", {real(-0.5)}).val));
    // An odd power keeps the sign of a negative zero, and an even one drops it.
    EXPECT_TRUE(std::signbit(call(Math, "pow", {real(-0.0), real(3)}).val));
    EXPECT_FALSE(std::signbit(call(Math, "pow", {real(-0.0), real(2)}).val));
    EXPECT_TRUE(std::isnan(call(Math, "pow", {real(-8), real(1.0 / 3)}).val));
    // A missing argument is not the same as a NaN passed in: it makes the result NaN, where a
    // given NaN would be read as 0.
    EXPECT_TRUE(std::isnan(call(Math, "floor").val));
    EXPECT_TRUE(std::isnan(call(Math, "atan2", {real(1)}).val));
    EXPECT_EQ(get(Math, "PI").val, 3.141592653589793);
}

TEST_F(NumberLibraryTest, NumberConvertsAndWraps)
{
    EXPECT_EQ(call(global, "Number").val, 0.0);
    EXPECT_EQ(call(global, "Number", {text_value("12")}).val, 12.0);
    RValue wrapper = number_object(7);
    EXPECT_STREQ(wrapper.pObj->className, "Number");
    EXPECT_EQ(call(wrapper.pObj, "valueOf").val, 7.0);
    EXPECT_EQ(take_text(call(wrapper.pObj, "toLocaleString")), "7");
    // An object that does not convert leaves the wrapper at 0.
    KXObjectBase* bare = JS_NewPlainObject(nullptr, "Object");
    RValue zero = construct("Number", {object_value(bare)});
    EXPECT_EQ(get(zero.pObj, "[[PrimitiveValue]]").val, 0.0);
    KXObjectBase* Number = global_object("Number");
    // MIN_VALUE is the smallest denormal, the least positive double, and not
    // numeric_limits::min(), which is the smallest normal one.
    EXPECT_TRUE(same_bits(get(Number, "MIN_VALUE").val, std::numeric_limits<double>::denorm_min()));
    EXPECT_EQ(get(Number, "MAX_VALUE").val, std::numeric_limits<double>::max());
    // The constructor's own prototype link goes directly to the shared object prototype.
    EXPECT_EQ(Number->prototype, JS_Prototypes().object);
}

TEST_F(NumberLibraryTest, ToStringWithARadix)
{
    struct Row {
        double value;
        std::vector<double> args;
        const char* text;
    };
    // The radix applies only when it is the sole argument: 255 with {16} gives "ff", but with {16,
    // 1} it gives the decimal "255". Fractions are written in the radix as well, so 0.5 in base 2
    // is "0.1".
    const Row rows[] = {
        {255, {16}, "ff"},     {-255, {2}, "-11111111"}, {0.5, {2}, "0.1"},   {-0.5, {2}, "-0.1"},
        {255, {16, 1}, "255"}, {255, {10}, "255"},       {0, {36}, "0"},      {35, {36}, "z"},
        {kInf, {2}, "Infinity"}, {1.5, {}, "1.5"},
    };
    for (const Row& row : rows) {
        std::vector<RValue> args;
        for (double d : row.args) args.push_back(real(d));
        EXPECT_EQ(method_text(row.value, "toString", args), row.text) << row.value;
    }
    EXPECT_EQ(method_text(JS_NaN(), "toString", {real(2)}), "NaN");
    {
        ExpectFatal expect("RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.");
        method_text(5, "toString", {real(37)});
    }
    EXPECT_EQ(thrown(), "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.");
    {
        // This is only the start of the message; the check of thrown() after the block compares
        // the whole text.
        ExpectFatal expect("TypeError: Cannot use Number.prototype.toString");
        call_on(JS_NewPlainObject(nullptr, "Object"), JS_Prototypes().number, "toString");
    }
    EXPECT_EQ(thrown(), "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.");
    // An odd radix that never ends stays inside its buffer.
    EXPECT_EQ(method_text(1.0 / 3, "toString", {real(3)}).substr(0, 4), "0.1");
}

TEST_F(NumberLibraryTest, FixedExponentialAndPrecisionTexts)
{
    struct Row {
        double value;
        const char* method;
        std::vector<RValue> args;
        const char* text;
    };
    // The double nearest 1.005 lies just below it, hence "1.00". Without an argument toFixed
    // writes no fraction digits, while toPrecision gives the plain number text. An undefined digit
    // count makes toExponential write the digits the value needs. Exponents have at least two
    // digits, as in "e+02", and 1e21 under toFixed falls back to exponent form.
    const Row rows[] = {
        {1.005, "toFixed", {real(2)}, "1.00"},
        {1.5, "toFixed", {}, "2"},
        {1e21, "toFixed", {real(2)}, "1e+21"},
        {-1.5, "toFixed", {real(1)}, "-1.5"},
        {123.456, "toExponential", {real(2)}, "1.23e+02"},
        {123.456, "toExponential", {undefined()}, "1.23456e+02"},
        {5, "toPrecision", {real(3)}, "5.00"},
        {123456, "toPrecision", {real(2)}, "1.2e+05"},
        {1.5, "toPrecision", {}, "1.5"},
        {JS_NaN(), "toFixed", {real(2)}, "NaN"},
        {JS_NaN(), "toPrecision", {real(2)}, "NaN"},
    };
    for (const Row& row : rows) EXPECT_EQ(method_text(row.value, row.method, row.args), row.text) << row.method << " " << row.value;
    // A huge negative value keeps every digit.
    const std::string huge = method_text(-1e300, "toFixed", {real(20)});
    // One sign, the 301 integer digits of 1e300, the point and 20 fraction digits.
    EXPECT_EQ(huge.size(), 1u + 301u + 1u + 20u);
    EXPECT_EQ(huge[0], '-');

    struct Refusal {
        const char* method;
        double digits;
        const char* message;
    };
    // The huge value above was written with 20 digits, so 21 is the first count past the upper
    // limit.
    const Refusal refusals[] = {
        {"toFixed", 21, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {"toFixed", -1, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {"toExponential", 21, "RangeError: Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
        {"toPrecision", 0, "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
    };
    for (const Refusal& r : refusals) {
        ExpectFatal expect(r.message);
        method_text(1, r.method, {real(r.digits)});
        EXPECT_EQ(thrown(), r.message) << r.method;
    }
    for (const char* method : {"toFixed", "toExponential", "toPrecision"}) {
        ExpectFatal expect("TypeError: NoMessage");
        // A plain object as receiver is refused by these three with one fixed text, unlike
        // toString, whose message names the method.
        call_on(JS_NewPlainObject(nullptr, "Object"), JS_Prototypes().number, method, {real(2)});
        EXPECT_EQ(thrown(), "TypeError: NoMessage") << method;
    }
}

TEST_F(NumberLibraryTest, ParseIntWrapsAt32BitsAndReadsRadixPrefixes)
{
    struct Row {
        const char* text;
        std::vector<RValue> radix;
        double expected;  // NaN: not a number
    };
    const double nan = JS_NaN();
    // The result wraps to a signed 32-bit integer: 4294967296 is 2^32 and becomes 0, and
    // 2147483648 becomes -2147483648. Spaces and a sign may come before the 0x prefix, so "
    // -0x1F" is -(1 * 16 + 15) = -31. A vertical tab is not skipped, a prefix without digits is
    // NaN, and so is a radix of 1 or 37.
    const Row rows[] = {
        {"  -0x1F", {}, -31},       {"12px", {}, 12},           {"z", {real(36)}, 35},
        {"10", {real(1)}, nan},     {"10", {real(37)}, nan},    {"4294967296", {}, 0},
        {"2147483648", {}, -2147483648.0}, {"0x10", {real(16)}, 16}, {"ff", {real(16)}, 255},
        {"\v5", {}, nan},           {"+7", {}, 7},              {"", {}, nan},
        {"0x", {}, nan},            {"11", {real(2)}, 3},
    };
    for (const Row& row : rows) {
        std::vector<RValue> args = {text_value(row.text)};
        for (const RValue& r : row.radix) args.push_back(r);
        const double got = call(global, "parseInt", args).val;
        // NaN never equals itself, so those rows need a test of their own.
        if (std::isnan(row.expected)) EXPECT_TRUE(std::isnan(got)) << row.text;
        else EXPECT_EQ(got, row.expected) << row.text;
    }
    EXPECT_TRUE(std::isnan(call(global, "parseInt").val));
}

TEST_F(NumberLibraryTest, ParseFloatReadsADecimalPrefix)
{
    struct Row {
        const char* text;
        double expected;
    };
    const double nan = JS_NaN();
    // Reading stops at the first character that cannot continue a decimal, so "0x10" gives 0 and
    // "-2e3x" gives -2000. Overflow gives NaN and not an infinity, while underflow gives 0. The
    // words "inf", "nan" and "Infinity", which C's strtod accepts, are NaN here.
    const Row rows[] = {
        {"3.5abc", 3.5}, {"abc", nan},    {"Infinity", nan}, {"1e999", nan},  {"-1e999", nan},
        {"1e-999", 0},   {" \t\n.5", 0.5}, {"\v1", nan},      {"0x10", 0},    {"5.", 5},
        {"-2e3x", -2000}, {"nan", nan},   {"inf", nan},      {"+.5e1", 5},   {".", nan},
    };
    for (const Row& row : rows) {
        const double got = call(global, "parseFloat", {text_value(row.text)}).val;
        if (std::isnan(row.expected)) EXPECT_TRUE(std::isnan(got)) << row.text;
        else EXPECT_EQ(got, row.expected) << row.text;
    }
    EXPECT_TRUE(std::isnan(call(global, "parseFloat").val));
}

TEST_F(NumberLibraryTest, IsNaNAndIsFiniteAnswerBools)
{
    struct Row {
        // A maker and not a stored value, so that isNaN and isFinite each get a fresh argument.
        RValue (*make)();
        bool isNaN;
        bool isFinite;
    };
    // Arguments are converted to numbers first: "12" counts as 12 and null as 0, both finite,
    // while "x" and undefined become NaN. Infinity is the one row where both answers are false.
    const Row rows[] = {
        {[] { return real(1); }, false, true},
        {[] { return real(JS_NaN()); }, true, false},
        {[] { return real(kInf); }, false, false},
        {[] { return text_value("x"); }, true, false},
        {[] { return text_value("12"); }, false, true},
        {[] { return undefined(); }, true, false},
        {[] { return null_value(); }, false, true},
    };
    for (const Row& row : rows) {
        RValue a = call(global, "isNaN", {row.make()});
        RValue b = call(global, "isFinite", {row.make()});
        EXPECT_EQ(a.Kind(), VALUE_BOOL);
        // A bool keeps its answer in val as 1.0 or 0.0, so the kind is checked separately above.
        EXPECT_EQ(a.val, row.isNaN ? 1.0 : 0.0);
        EXPECT_EQ(b.val, row.isFinite ? 1.0 : 0.0);
    }
    EXPECT_EQ(call(global, "isNaN").val, 1.0);
}

}  // namespace
