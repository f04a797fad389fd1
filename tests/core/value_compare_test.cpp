// RValue_Compare by kind pair, and the math epsilon it is given by game code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/maths/math_epsilon.h"
#include "core/values/value_compare.h"
#include "rvalue_test_support.h"

namespace {

RValue R(double d) { return RValue_MakeReal(d); }
RValue B(double d) { return of_kind(VALUE_BOOL, d); }
RValue I(int32_t n)
{
    RValue v = of_kind(VALUE_INT32);
    v.v64 = 0;
    v.v32 = n;
    return v;
}
RValue L(int64_t n)
{
    RValue v = of_kind(VALUE_INT64);
    v.v64 = n;
    return v;
}
RValue P(uintptr_t address)
{
    RValue v = of_kind(VALUE_PTR);
    v.ptr = reinterpret_cast<void*>(address);
    return v;
}

struct Case {
    const char* name;
    RValue left;
    RValue right;
    int want;
};

void check(const Case* cases, size_t count, double tolerance)
{
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(RValue_Compare(&cases[i].left, &cases[i].right, tolerance), cases[i].want) << cases[i].name;
    }
}

TEST(ValueCompare, NumbersByKindPair)
{
    const double e = 1e-10;
    const Case cases[] = {
        {"reals within epsilon", R(1), R(1 + 5e-11), 0},
        {"reals below", R(1), R(1.1), -1},
        {"reals above", R(1.1), R(1), 1},
        {"0.1 + 0.2 and 0.3", R(0.1 + 0.2), R(0.3), 0},
        {"NaN difference", R(std::nan("")), R(1), 1},
        {"NaN on the right", R(1), R(std::nan("")), 1},
        {"bool and real", B(1), R(1), 0},
        {"real and bool", R(0), B(1), -1},
        {"real above int32", R(1.5), I(1), 1},
        {"int32 below real", I(1), R(1.5), -1},
        {"real and int32 in single precision", R(16777217.0), I(16777216), 0},
        {"real truncated against int64", R(2.9), L(2), 0},
        {"int64 above truncated real", L(3), R(2.9), 1},
        {"negative real truncated toward zero", R(-2.9), L(-2), 0},
        {"bool truncated against int32", B(2.7), I(2), 0},
        {"int32 above truncated bool", I(3), B(2.7), 1},
        {"bool against int64", B(1), L(2), -1},
        {"int32 and int64", I(-1), L(-1), 0},
        {"int32 below int64", I(1), L(int64_t{1} << 40), -1},
        {"int64 above int32", L(5), I(4), 1},
        {"int32 pair", I(-5), I(4), -1},
    };
    check(cases, std::size(cases), e);
    // A wider tolerance widens equality of reals only.
    const Case wide[] = {
        {"reals within 0.5", R(1), R(1.4), 0},
        {"reals at the tolerance", R(1.5), R(1), 0},
        {"reals past the tolerance", R(1.5), R(0.75), 1},
        {"int32 pair stays exact", I(1), I(2), -1},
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
    const Case cases[] = {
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
    const Case cases[] = {
        {"same array", a, sameRecord, 0},
        {"equal contents", a, equalContents, 1},
        {"no records", noRecord, noRecord, 1},
        {"same pointer", P(0x1000), P(0x1000), 0},
        {"lower pointer", P(0x1000), P(0x2000), 1},
        {"higher pointer", P(0x2000), P(0x1000), -1},
        {"undefined pair", RValue_MakeUndefined(), RValue_MakeUndefined(), 0},
        {"real and string", R(1), text, -1},
        {"string and real", text, R(1), 1},
        {"real and undefined", R(0), RValue_MakeUndefined(), -1},
        {"undefined and real", RValue_MakeUndefined(), R(0), 1},
        {"int32 and string", I(1), text, 1},
        {"null pair", of_kind(VALUE_NULL), of_kind(VALUE_NULL), 1},
        {"object pair", of_kind(VALUE_OBJECT), of_kind(VALUE_OBJECT), 1},
        {"unset pair", of_kind(VALUE_UNSET), of_kind(VALUE_UNSET), 1},
        {"array and real", a, R(1), 1},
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
