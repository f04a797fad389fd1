// RValue_Compare by kind pair, and the math epsilon it is given by game code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/maths/math_epsilon.h"
#include "core/values/value_compare.h"
#include "rvalue_test_support.h"

namespace {

RValue RValueCompare(double d) { return RValue_MakeReal(d); }
RValue BValueCompare(double d) { return of_kind(VALUE_BOOL, d); }
RValue IValueCompare(int32_t n)
{
    RValue v = of_kind(VALUE_INT32);
    v.v64 = 0;
    v.v32 = n;
    return v;
}
RValue LValueCompare(int64_t n)
{
    RValue v = of_kind(VALUE_INT64);
    v.v64 = n;
    return v;
}
RValue PValueCompare(uintptr_t address)
{
    RValue v = of_kind(VALUE_PTR);
    v.ptr = reinterpret_cast<void*>(address);
    return v;
}

struct CaseValueCompare {
    const char* name;
    RValue left;
    RValue right;
    int want;
};

void check(const CaseValueCompare* cases, size_t count, double tolerance)
{
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(RValue_Compare(&cases[i].left, &cases[i].right, tolerance), cases[i].want) << cases[i].name;
    }
}

TEST(ValueCompare, NumbersByKindPair)
{
    const double e = 1e-10;
    const CaseValueCompare cases[] = {
        {"reals within epsilon", RValueCompare(1), RValueCompare(1 + 5e-11), 0},
        {"reals below", RValueCompare(1), RValueCompare(1.1), -1},
        {"reals above", RValueCompare(1.1), RValueCompare(1), 1},
        {"0.1 + 0.2 and 0.3", RValueCompare(0.1 + 0.2), RValueCompare(0.3), 0},
        {"NaN difference", RValueCompare(std::nan("")), RValueCompare(1), 1},
        {"NaN on the right", RValueCompare(1), RValueCompare(std::nan("")), 1},
        {"bool and real", BValueCompare(1), RValueCompare(1), 0},
        {"real and bool", RValueCompare(0), BValueCompare(1), -1},
        {"real above int32", RValueCompare(1.5), IValueCompare(1), 1},
        {"int32 below real", IValueCompare(1), RValueCompare(1.5), -1},
        {"real and int32 in single precision", RValueCompare(16777217.0), IValueCompare(16777216), 0},
        {"real truncated against int64", RValueCompare(2.9), LValueCompare(2), 0},
        {"int64 above truncated real", LValueCompare(3), RValueCompare(2.9), 1},
        {"negative real truncated toward zero", RValueCompare(-2.9), LValueCompare(-2), 0},
        {"bool truncated against int32", BValueCompare(2.7), IValueCompare(2), 0},
        {"int32 above truncated bool", IValueCompare(3), BValueCompare(2.7), 1},
        {"bool against int64", BValueCompare(1), LValueCompare(2), -1},
        {"int32 and int64", IValueCompare(-1), LValueCompare(-1), 0},
        {"int32 below int64", IValueCompare(1), LValueCompare(int64_t{1} << 40), -1},
        {"int64 above int32", LValueCompare(5), IValueCompare(4), 1},
        {"int32 pair", IValueCompare(-5), IValueCompare(4), -1},
    };
    check(cases, std::size(cases), e);
    // A wider tolerance widens equality of reals only.
    const CaseValueCompare wide[] = {
        {"reals within 0.5", RValueCompare(1), RValueCompare(1.4), 0},
        {"reals at the tolerance", RValueCompare(1.5), RValueCompare(1), 0},
        {"reals past the tolerance", RValueCompare(1.5), RValueCompare(0.75), 1},
        {"int32 pair stays exact", IValueCompare(1), IValueCompare(2), -1},
    };
    check(wide, std::size(wide), 0.5);
}

TEST(ValueCompare, StringsByUnsignedBytes)
{
    RValue abc = make_string("abc");
    RValue abd = make_string("abd");
    RValue ab = make_string("ab");
    RValue accent = make_string("\xC3\xA9");
    RValue z = make_string("z");
    RValue empty = make_string("");
    RValue nullText = make_string(nullptr);
    RValue noRecord = of_kind(VALUE_STRING);
    noRecord.pString = nullptr;
    const CaseValueCompare cases[] = {
        {"equal", abc, abc, 0},
        {"first difference below", abc, abd, -1},
        {"first difference above", abd, abc, 1},
        {"shorter below", ab, abc, -1},
        {"longer above", abc, ab, 1},
        {"bytes are unsigned", accent, z, 1},
        {"null text and empty", nullText, empty, 0},
        {"empty and null text", empty, nullText, 0},
        {"null text and text", nullText, ab, 1},
        {"text and null text", ab, nullText, 1},
        {"no record", noRecord, noRecord, 1},
        {"text and no record", ab, noRecord, 1},
    };
    check(cases, std::size(cases), 1e-10);
    for (RValue* v : {&abc, &abd, &ab, &accent, &z, &empty, &nullText}) RValue_Free(v);
}

TEST(ValueCompare, ArraysPointersAndPairsWithoutARule)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 0, 1);
    RValue sameRecord = RValue_MakeUndefined();
    sameRecord.CopyFrom(a);
    RValue equalContents = RValue_MakeUndefined();
    set_real(equalContents, 0, 1);
    RValue noRecord = of_kind(VALUE_ARRAY);
    noRecord.pArray = nullptr;
    RValue text = make_string("1");
    const CaseValueCompare cases[] = {
        {"same array", a, sameRecord, 0},
        {"equal contents", a, equalContents, 1},
        {"no records", noRecord, noRecord, 1},
        {"same pointer", PValueCompare(0x1000), PValueCompare(0x1000), 0},
        {"lower pointer", PValueCompare(0x1000), PValueCompare(0x2000), 1},
        {"higher pointer", PValueCompare(0x2000), PValueCompare(0x1000), -1},
        {"undefined pair", RValue_MakeUndefined(), RValue_MakeUndefined(), 0},
        {"real and string", RValueCompare(1), text, -1},
        {"string and real", text, RValueCompare(1), 1},
        {"real and undefined", RValueCompare(0), RValue_MakeUndefined(), -1},
        {"undefined and real", RValue_MakeUndefined(), RValueCompare(0), 1},
        {"int32 and string", IValueCompare(1), text, 1},
        {"null pair", of_kind(VALUE_NULL), of_kind(VALUE_NULL), 1},
        {"object pair", of_kind(VALUE_OBJECT), of_kind(VALUE_OBJECT), 1},
        {"unset pair", of_kind(VALUE_UNSET), of_kind(VALUE_UNSET), 1},
        {"array and real", a, RValueCompare(1), 1},
    };
    check(cases, std::size(cases), 1e-10);
    for (RValue* v : {&a, &sameRecord, &equalContents, &text}) RValue_Free(v);
}

TEST(MathEpsilon, SetsAndResetsTo1e10)
{
    EXPECT_EQ(MATH_EPSILON_DEFAULT, 1e-10);
    Math_SetEpsilon(0.25);
    EXPECT_EQ(Math_GetEpsilon(), 0.25);
    Math_ResetEpsilon();
    EXPECT_EQ(Math_GetEpsilon(), 1e-10);
}

}  // namespace
