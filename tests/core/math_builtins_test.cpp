// Numeric engine routines: rounding, single-precision trigonometry and its
// snap, angle differences, aggregates over values, random helpers and the
// epsilon setter.
#include <cmath>
#include <limits>

#include "core/builtins/math_builtins.h"
#include "math_test_support.h"

namespace {

using MathRoutines = MathTest;

// Narrows to float and widens back, so that an expected value worked out in double carries the
// same rounding as a single-precision result and can be compared with plain equality.
double f(double x) { return static_cast<double>(static_cast<float>(x)); }

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. A result that does not fit a
// signed 32-bit integer becomes -2147483648: 2147483647.5 ties up to 2147483648, one too many,
// while 2147483647.4 still rounds down into range. 1e300 and NaN end at the same value.
TEST_F(MathRoutines, RoundHalvesToEvenWithin32Bits)
{
    const struct {
        double in, out;
    } cases[] = {
        {2.5, 2},          {3.5, 4},          {-2.5, -2},          {0.5, 0},           {1.5, 2},
        {2.4999, 2},       {-3.7, -4},        {2147483647.4, 2147483647.0},             {2147483647.5, -2147483648.0},
        {-2147483648.4, -2147483648.0},       {1e300, -2147483648.0},                   {std::nan(""), -2147483648.0},
    };
    for (const auto& c : cases) EXPECT_EQ(Math_Round(c.in), c.out) << c.in;
}

TEST_F(MathRoutines, SmallRules)
{
    // The fraction keeps the sign of its argument: -2.75 gives -0.75, where subtracting the floor
    // would give 0.25.
    EXPECT_EQ(Math_Frac(-2.75), -0.75);
    EXPECT_EQ(Math_Frac(2.75), 0.75);
    // Equality treats 0.0 and -0.0 as the same, so this does not pin down the sign of the zero
    // returned.
    EXPECT_EQ(Math_SignOf(-0.0), 0.0);
    EXPECT_EQ(Math_SignOf(-3.0), -1.0);
    EXPECT_EQ(Math_SignOf(std::nan("")), 0.0);
    EXPECT_EQ(Math_Abs(-2.5), 2.5);
    // The base comes first. Logarithms may be off in the last bits, hence the tolerant comparison
    // here and exact ones elsewhere.
    EXPECT_DOUBLE_EQ(Math_LogN(2, 8), 3.0);
    EXPECT_DOUBLE_EQ(Math_Log2(8), 3.0);
    EXPECT_EQ(Math_Clamp(5, 0, 3), 3);
    EXPECT_EQ(Math_Clamp(-1, 0, 3), 0);
    EXPECT_EQ(Math_Clamp(2, 0, 3), 2);
    // 10 + (20 - 10) * 0.25 is exact in binary, so no tolerance is needed.
    EXPECT_EQ(Math_Lerp(10, 20, 0.25), 12.5);
    // The result must be pi rounded to float, held in a double; the double M_PI would not compare
    // equal.
    EXPECT_EQ(Math_DegToRad(180), MATH_PI_F);
    EXPECT_EQ(Math_RadToDeg(MATH_PI_F), 180);
    EXPECT_EQ(MATH_PI_F, static_cast<double>(static_cast<float>(M_PI)));
    EXPECT_TRUE(math_reports().empty());
}

TEST_F(MathRoutines, SqrtOfNegativeReportsAndGivesZero)
{
    EXPECT_EQ(Math_Sqrt(9), 3);
    EXPECT_EQ(Math_Sqrt(-1), 0);
    // Stops the test unless there is exactly one report, because the lines below index the first
    // entry; it also shows that the valid root of 9 reported nothing.
    ASSERT_EQ(math_reports().size(), 1u);
    EXPECT_EQ(math_reports()[0].text, "Cannot apply sqrt to negative number.");
    EXPECT_FALSE(math_reports()[0].fatal);
}

// The float nearest to pi is not pi itself, so its sine is about -8.7e-8, and only the snap makes
// it an exact 0. The snap takes magnitudes strictly below 1e-5: 9.9e-6 of either sign becomes 0,
// while 1e-5f passes unchanged. Degree arguments are turned into float radians before the sine is
// taken, which the expected value for 30 degrees repeats step by step.
TEST_F(MathRoutines, TrigonometryIsSinglePrecisionAndSnapsNearZero)
{
    const float pi = static_cast<float>(MATH_PI_F);
    const struct {
        const char* what;
        double got, want;
    } cases[] = {
        {"sin(pi)", Math_SnapSin(pi), 0.0},
        {"sin(1)", Math_SnapSin(1.0f), f(std::sin(1.0))},
        {"cos(0)", Math_SnapCos(0.0f), 1.0},
        {"cos(pi/2)", Math_SnapCos(pi / 2), 0.0},
        {"tan(pi)", Math_SnapTan(pi), 0.0},
        {"dsin(90)", Math_SnapDSin(90), 1.0},
        {"dsin(30)", Math_SnapDSin(30), f(std::sin(static_cast<double>(static_cast<float>(30 * MATH_PI_F / 180))))},
        {"dcos(90)", Math_SnapDCos(90), 0.0},
        {"dcos(180)", Math_SnapDCos(180), -1.0},
        {"dtan(180)", Math_SnapDTan(180), 0.0},
        {"arcsin(0.5)", Math_SnapArcSin(0.5f), f(std::asin(0.5))},
        {"arccos(1)", Math_SnapArcCos(1.0f), 0.0},
        {"darcsin(1)", Math_SnapDArcSin(1.0f), 90.0},
        {"darccos(-1)", Math_SnapDArcCos(-1.0f), 180.0},
        {"arctan(1)", Math_SnapArcTan(1.0f), f(std::atan(1.0))},
        {"darctan(1)", Math_SnapDArcTan(1.0f), 45.0},
        {"arctan2(1,0)", Math_SnapArcTan2(1, 0), f(M_PI / 2)},
        {"darctan2(1,1)", Math_SnapDArcTan2(1, 1), 45.0},
        {"darctan2(0,-1)", Math_SnapDArcTan2(0, -1), 180.0},
        {"snap below 1e-5", Math_Snap(9.9e-6f), 0.0},
        {"snap at 1e-5", Math_Snap(1e-5f), static_cast<double>(1e-5f)},
        {"snap negative", Math_Snap(-9.9e-6f), 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_TRUE(math_reports().empty());
}

TEST_F(MathRoutines, InverseSineAndCosineOutsideTheirRangeReport)
{
    EXPECT_EQ(Math_SnapArcSin(1.5f), 0.0);
    EXPECT_EQ(Math_SnapDArcSin(-1.01f), 0.0);
    EXPECT_EQ(Math_SnapArcCos(2.0f), 0.0);
    EXPECT_EQ(Math_SnapDArcCos(-2.0f), 0.0);
    // The reports come in call order, and the degree variants use the same text as the radian
    // ones.
    EXPECT_EQ(report_texts(), (std::vector<std::string>{"Error in function arcsin().", "Error in function arcsin().",
                                                        "Error in function arccos().", "Error in function arccos()."}));
    for (const auto& r : math_reports()) EXPECT_FALSE(r.fatal);
}

// The answer is a - b brought into [-180, 180) by whole turns: 10 - 350 = -340 becomes 20, and
// 1000 + 1000 = 2000 less six turns is -160. Exactly half a turn is -180 whichever way round the
// angles are given.
TEST_F(MathRoutines, AngleDifferenceLiesInHalfOpenRange)
{
    const struct {
        float a, b;
        double want;
    } cases[] = {
        {10, 350, 20}, {350, 10, -20}, {180, 0, -180}, {0, 180, -180}, {90, 90, 0},
        {720, 0, 0},   {-30, 30, -60}, {1000, -1000, -160}, {0.5f, 0, 0.5}, {-190, 0, 170},
    };
    for (const auto& c : cases) EXPECT_EQ(Math_AngleDifference(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST_F(MathRoutines, EpsilonSetterTakesOnlyValuesBelowOne)
{
    EXPECT_EQ(Math_GetEpsilon(), 1e-10);
    Math_SetEpsilonChecked(0.5);
    EXPECT_EQ(Math_GetEpsilon(), 0.5);
    // Zero is accepted but stored as 1e-11, so the epsilon read back is not zero.
    Math_SetEpsilonChecked(0);
    EXPECT_EQ(Math_GetEpsilon(), 1e-11);
    // One, a negative number and NaN are each ignored, leaving the 1e-11 from before.
    Math_SetEpsilonChecked(1);
    Math_SetEpsilonChecked(-0.1);
    Math_SetEpsilonChecked(std::nan(""));
    EXPECT_EQ(Math_GetEpsilon(), 1e-11);
}

TEST_F(MathRoutines, MeanAndMedianOfValues)
{
    Held five(5), one(1), three(3), two(2), text("4");
    const RValue list[] = {five.v, one.v, three.v, two.v};
    // Sorted, the list is 1, 2, 3, 5; an even count takes the element at index count / 2, here 3,
    // without averaging the middle pair.
    EXPECT_EQ(Math_Median(4, list), 3);
    EXPECT_EQ(Math_Median(3, list + 1), 2);  // 1, 3, 2
    EXPECT_EQ(Math_Mean(4, list), 11.0 / 4);
    EXPECT_EQ(Math_Mean(0, nullptr), 0);
    EXPECT_EQ(Math_Median(0, nullptr), 0);
    const RValue mixed[] = {text.v, one.v};
    EXPECT_EQ(Math_Mean(2, mixed), 2.5);  // text counts by its number
    EXPECT_EQ(Math_Median(2, mixed), 4);  // the upper middle

    // Text that is no number gives NaN; the sort must still end inside the list.
    Held junk("abc");
    RValue many[40];
    // Every third entry is the text, the others run from 39 down to 2. Comparisons with NaN are
    // false both ways, which breaks the ordering a sort relies on, so the test accepts NaN or a
    // number from the list's range rather than one fixed median.
    for (int i = 0; i < 40; ++i) many[i] = (i % 3 == 0) ? junk.v : RValue_MakeReal(40 - i);
    const double m = Math_Median(40, many);
    EXPECT_TRUE(std::isnan(m) || (m >= 1 && m <= 40));
}

TEST_F(MathRoutines, MinAndMaxAnswerTheValueItself)
{
    Held ten("10"), five(5), three(3), two("2"), result;
    const RValue a[] = {ten.v, five.v};
    // Texts are compared by their number: 5 is below 10, although "10" would come before "5" as
    // text.
    Math_MinOf(&result.v, 2, a);
    EXPECT_EQ(result.v.Kind(), VALUE_REAL);
    EXPECT_EQ(result.v.val, 5);

    const RValue b[] = {three.v, two.v};
    Math_MinOf(&result.v, 2, b);
    ASSERT_EQ(result.v.Kind(), VALUE_STRING);
    EXPECT_EQ(result.v.pString, two.v.pString);  // shared, not a new text
    // One reference belongs to the holder and one to the result; the copy in the array is borrowed
    // and counts for nothing.
    EXPECT_EQ(two.v.pString->refCount, 2);

    Math_MaxOf(&result.v, 2, a);
    ASSERT_EQ(result.v.Kind(), VALUE_STRING);
    EXPECT_EQ(result.text(), "10");
    EXPECT_EQ(two.v.pString->refCount, 1) << "the earlier result was released";

    Held same_a(7), same_b(7.0);
    const RValue ties[] = {same_a.v, ten.v, same_b.v};
    Math_MinOf(&result.v, 3, ties);
    EXPECT_EQ(result.v.Kind(), VALUE_REAL);
    Math_MaxOf(&result.v, 0, nullptr);
    EXPECT_EQ(result.v.Kind(), VALUE_REAL);
    EXPECT_EQ(result.v.val, 0);

    // An Int32 picked stays one, over a result that held a text (released)
    // as over one that held a number; its upper bits are no payload.
    RValue small;
    // Sets all 64 bits before the low half is written, so the upper half holds junk. The pick
    // below must come out with that half cleared, as 0x00000000FFFFFFFD for -3.
    small.v64 = ~uint64_t{0};
    small.v32 = -3;
    small.flags = 0;
    small.kind = VALUE_INT32;
    const RValue whole[] = {five.v, small};
    // Puts a text into the result again, so that the next call has a reference to release when it
    // writes the Int32.
    Math_MaxOf(&result.v, 2, a);
    ASSERT_EQ(result.v.Kind(), VALUE_STRING);
    EXPECT_EQ(ten.v.pString->refCount, 2);
    Math_MinOf(&result.v, 2, whole);
    ASSERT_EQ(result.v.Kind(), VALUE_INT32);
    EXPECT_EQ(result.v.v64, uint64_t(uint32_t(-3)));
    EXPECT_EQ(ten.v.pString->refCount, 1) << "the text result was released";
    Math_MaxOf(&result.v, 2, whole);
    EXPECT_EQ(result.v.Kind(), VALUE_REAL);
    EXPECT_EQ(result.v.val, 5);
    // Repeats the Int32 pick, this time over a result that holds a Real.
    Math_MinOf(&result.v, 2, whole);
    EXPECT_EQ(result.v.Kind(), VALUE_INT32);
    EXPECT_EQ(result.v.v32, -3);
}

// Two numbers answer what a longer list of the same numbers answers (a
// third value equal to the first changes no pick: ties keep the earliest),
// non-finite Reals compared as 0, an Int32 kept as one.
TEST_F(MathRoutines, MinAndMaxOfTwoNumbersPickAsAnyCount)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto whole = [](int32_t n) {
        RValue v;
        v.v64 = ~uint64_t{0};
        v.v32 = n;
        v.flags = 0;
        v.kind = VALUE_INT32;
        return v;
    };
    // Other number kinds, read by the general path.
    auto kind_of = [](uint32_t kind, int64_t bits) {
        RValue v;
        v.v64 = uint64_t(bits);
        v.flags = 0;
        v.kind = kind;
        return v;
    };
    // NaN is paired with both 1 and -1 because, counted as 0, it must rank below the one and above
    // the other.
    const struct {
        RValue a, b;
    } cases[] = {
        {RValue_MakeReal(1), RValue_MakeReal(2)},   {RValue_MakeReal(2), RValue_MakeReal(1)},
        {RValue_MakeReal(nan), RValue_MakeReal(1)}, {RValue_MakeReal(1), RValue_MakeReal(nan)},
        {RValue_MakeReal(nan), RValue_MakeReal(-1)}, {RValue_MakeReal(inf), RValue_MakeReal(-1)},
        {RValue_MakeReal(-inf), RValue_MakeReal(1)}, {RValue_MakeReal(0.0), RValue_MakeReal(-0.0)},
        {whole(3), RValue_MakeReal(3)},             {RValue_MakeReal(3), whole(3)},
        {whole(-4), whole(7)},                      {RValue_MakeReal(2.5), whole(-2)},
        {RValue_MakeReal(1), kind_of(VALUE_BOOL, 1)}, {kind_of(VALUE_INT64, 5), RValue_MakeReal(2)},
    };
    for (const auto& c : cases) {
        for (const bool largest : {false, true}) {
            const RValue two[] = {c.a, c.b};
            const RValue three[] = {c.a, c.b, c.a};
            RValue fast = RValue_MakeReal(99), longer = RValue_MakeReal(99);
            (largest ? Math_MaxOf : Math_MinOf)(&fast, 2, two);
            (largest ? Math_MaxOf : Math_MinOf)(&longer, 3, three);
            SCOPED_TRACE(testing::Message() << "largest " << largest << " a " << c.a.val << " b " << c.b.val);
            EXPECT_EQ(fast.kind, longer.kind);
            EXPECT_EQ(fast.flags, longer.flags);
            // Compares raw bits, since a picked NaN is not equal to itself and 0.0 equals -0.0,
            // which would hide which of the two was picked.
            EXPECT_EQ(fast.v64, longer.v64);
        }
    }
}

TEST_F(MathRoutines, ChooseDrawsAnIndex)
{
    Held a("a"), b("b"), c("c"), result;
    const RValue list[] = {a.v, b.v, c.v};
    // Fixes the sequence, so the first draw is the number in the comment below and index 1 is
    // chosen.
    Random_Seed(0);
    Math_ChooseOf(&result.v, 3, list);
    EXPECT_EQ(result.text(), "b");  // 3451936207 % 3 == 1
    Math_ChooseOf(&result.v, 0, nullptr);
    EXPECT_EQ(result.v.Kind(), VALUE_REAL);
    EXPECT_EQ(result.v.val, 0);
}

TEST_F(MathRoutines, RandomHelpersStayInTheirRanges)
{
    // Range checks alone would pass for a generator stuck on one value; these flags prove that
    // both inclusive ends really turn up.
    bool seen_low = false, seen_high = false, seen_minus_one = false, seen_zero = false;
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(Math_IRandom(0), 0);
        // A negative bound counts down from zero and is itself included.
        const int64_t m = Math_IRandom(-1);
        ASSERT_TRUE(m == -1 || m == 0);
        seen_minus_one |= m == -1;
        seen_zero |= m == 0;
        const int64_t n = Math_IRandom(5);
        ASSERT_TRUE(n >= 0 && n <= 5);
        // The bounds may come in either order, and both can be drawn.
        const int64_t r = Math_IRandomRangeInt64(3, 1);
        ASSERT_TRUE(r >= 1 && r <= 3);
        seen_low |= r == 1;
        seen_high |= r == 3;
        // Reversed bounds work here too, but the upper one is excluded, unlike in the integer
        // version.
        const double x = Math_RandomRange(5, 2);
        ASSERT_TRUE(x >= 2 && x < 5);
        const double y = Math_Random(3);
        ASSERT_TRUE(y >= 0 && y < 3);
    }
    EXPECT_TRUE(seen_low && seen_high && seen_minus_one && seen_zero);
    // Extreme spans wrap instead of trapping.
    (void)Math_IRandom(INT64_MAX);
    (void)Math_IRandom(INT64_MIN);
    (void)Math_IRandomRangeInt64(INT64_MIN, INT64_MAX);
}

TEST_F(MathRoutines, IRandomUsesTwoDrawsOfTheGenerator)
{
    Random_Seed(0);
    // The first draw fills the low 32 bits and the second the high ones; clearing the top bit
    // keeps the number non-negative as a signed value. Its remainder by 10 is 9.
    const uint64_t r = ((uint64_t{4135062255u} << 32) | 3451936207u) & 0x7FFFFFFFFFFFFFFFull;
    // The bound is inclusive, so the divisor is 9 + 1.
    EXPECT_EQ(Math_IRandom(9), static_cast<int64_t>(r % 10));
    // Each call uses up draws, so the seed is set again before every expectation to start from the
    // same pair.
    Random_Seed(0);
    EXPECT_EQ(Math_IRandom(-9), -static_cast<int64_t>(r % 10));
    Random_Seed(0);
    EXPECT_EQ(Math_IRandomRangeInt64(10, 19), 10 + static_cast<int64_t>(r % 10));
    Random_Seed(0);
    // The real-valued helper takes a single draw and divides it by 2^32: about 0.8037 of the span
    // of 2, added to 2, gives roughly 3.607.
    EXPECT_EQ(Math_RandomRange(2, 4), 2 + 2 * (3451936207.0 / 4294967296.0));
}

}  // namespace
