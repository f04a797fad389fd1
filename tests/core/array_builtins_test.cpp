// Array engine routines: in-place writes seen by every holder, reads and
// their reports, shape-and-epsilon equality, creation and ordered copies.
#include "core/builtins/array_builtins.h"
#include "core/system/code_stop.h"
#include "os/system/termination.h"
#include "math_test_support.h"

namespace {

using ArrayRoutines = MathTest;

// An array value of one row holding the given reals.
void fill_row(RValue* array, std::initializer_list<double> reals)
{
    int32_t i = 0;
    for (double d : reals) {
        RValue r = RValue_MakeReal(d);
        RValue_ArraySet(array, &r, i++);
    }
}

double real_at(const RValue* array, int32_t index)
{
    const RValue* e = RValue_AsArrayElement(array, index);
    return e != nullptr && e->Kind() == VALUE_REAL ? e->val : -12345;
}

TEST_F(ArrayRoutines, Measures)
{
    Held a, none, real(3);
    fill_row(&a.v, {1, 2, 3});
    RValue two = RValue_MakeReal(9);
    RValue_ArraySet(&a.v, &two, 2 * 32000 + 4);  // row 2 of 5, row 1 empty
    none.v.kind = VALUE_ARRAY;                    // an Array without a record
    none.v.pArray = nullptr;
    const struct {
        const char* what;
        int32_t got, want;
    } cases[] = {
        {"1d", Array_Length1D(&a.v), 3},      {"2d row 1", Array_Length2D(&a.v, 1), 0},
        {"2d row 2", Array_Length2D(&a.v, 2), 5}, {"2d row -1", Array_Length2D(&a.v, -1), 0},
        {"2d row 3", Array_Length2D(&a.v, 3), 0}, {"height", Array_Height2D(&a.v), 3},
        {"1d no record", Array_Length1D(&none.v), 0}, {"height no record", Array_Height2D(&none.v), 0},
        {"1d real", Array_Length1D(&real.v), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(ArrayRoutines, GetReportsOnlyItsOwnFailure)
{
    Held a, result;
    fill_row(&a.v, {1, 2, 3, 4, 5});
    Array_Get(&result.v, &a.v, 4);
    EXPECT_EQ(result.v.val, 5);
    EXPECT_TRUE(math_reports().empty());

    error_sink::ExpectFatal expect("array_get :: Index [", 3);  // the three reads out of range below
    Array_Get(&result.v, &a.v, 5);
    EXPECT_EQ(result.v.Kind(), VALUE_REAL);
    EXPECT_EQ(result.v.val, 0);
    ASSERT_EQ(math_reports().size(), 1u);
    EXPECT_EQ(math_reports()[0].text, "array_get :: Index [0,5] out of range [1,5]");
    EXPECT_TRUE(math_reports()[0].fatal);

    // A flag left by an earlier failure does not make a good read report.
    Array_Get(&result.v, &a.v, 0);
    EXPECT_EQ(result.v.val, 1);
    EXPECT_EQ(math_reports().size(), 1u);

    Array_Get(&result.v, &a.v, 32000);
    EXPECT_EQ(math_reports().back().text, "array_get :: Index [1,0] out of range [1,-1]");
    // The whole-variable marker is no element either.
    Array_Get(&result.v, &a.v, INT32_MIN);
    EXPECT_EQ(result.v.Kind(), VALUE_REAL);
    EXPECT_EQ(math_reports().back().text, "array_get :: Index [-67108,-27648] out of range [1,-1]");

    Held real(2), untouched;
    Array_Get(&untouched.v, &real.v, 0);
    EXPECT_EQ(untouched.v.Kind(), VALUE_UNDEFINED);
}

TEST_F(ArrayRoutines, Get2DAnswersZeroOutsideWithoutReport)
{
    Held a, result;
    fill_row(&a.v, {1, 2});
    RValue nine = RValue_MakeReal(9);
    RValue_ArraySet(&a.v, &nine, 32000 + 1);
    Array_Get2D(&result.v, &a.v, 1, 1);
    EXPECT_EQ(result.v.val, 9);
    Array_Get2D(&result.v, &a.v, 0, 7);
    EXPECT_EQ(result.v.val, 0);
    Array_Get2D(&result.v, &a.v, 70000, 0);  // beyond a 32-bit combined index
    EXPECT_EQ(result.v.Kind(), VALUE_REAL);
    EXPECT_EQ(result.v.val, 0);
    EXPECT_TRUE(math_reports().empty());

    int32_t index = 0;
    EXPECT_TRUE(Array_CombineIndex(2, 5, &index));
    EXPECT_EQ(index, 64005);
    EXPECT_FALSE(Array_CombineIndex(67109, 0, &index));
    EXPECT_FALSE(Array_CombineIndex(-67108, -27648, &index));  // the marker
    EXPECT_TRUE(Array_CombineIndex(-1, 0, &index));
    EXPECT_EQ(index, -32000);
}

TEST_F(ArrayRoutines, StoreChangesTheSharedRecordInPlace)
{
    Held variable, argument, value("new");
    fill_row(&variable.v, {1, 2});
    argument.v.CopyFrom(variable.v);  // the built-in's view of the same record
    Array_Store(&argument.v, 1, &value.v);
    EXPECT_EQ(argument.v.pArray, variable.v.pArray);
    const RValue* e = RValue_AsArrayElement(&variable.v, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(RValue_GetStringText(e), std::string("new"));
    Array_Store(&argument.v, 4, &value.v);
    EXPECT_EQ(Array_Length1D(&variable.v), 5);
    Array_Store(&argument.v, -1, &value.v);  // negative: nothing
    EXPECT_EQ(Array_Length1D(&variable.v), 5);
}

TEST_F(ArrayRoutines, EqualityByShapeAndEpsilon)
{
    Held a, b, c, d, e;
    fill_row(&a.v, {1, 2});
    fill_row(&b.v, {1, 2.00000000001});
    fill_row(&c.v, {1});
    fill_row(&d.v, {1, 2.001});
    EXPECT_TRUE(Array_Equals(&a.v, &b.v));
    EXPECT_FALSE(Array_Equals(&c.v, &a.v));
    EXPECT_FALSE(Array_Equals(&a.v, &d.v));
    Math_SetEpsilon(0.01);
    EXPECT_TRUE(Array_Equals(&a.v, &d.v));
    Math_ResetEpsilon();

    Held s1, s2;
    Held x("x");
    RValue_ArraySet(&s1.v, &x.v, 32000);
    RValue_ArraySet(&s2.v, &x.v, 32000);
    EXPECT_TRUE(Array_Equals(&s1.v, &s2.v));  // rows 0 empty in both
    RValue_ArraySet(&s2.v, &x.v, 0);
    EXPECT_FALSE(Array_Equals(&s1.v, &s2.v));

    e.v.kind = VALUE_ARRAY;
    e.v.pArray = nullptr;
    Held empty;
    Array_Create(&empty.v, 0, nullptr);
    EXPECT_TRUE(Array_Equals(&e.v, &empty.v));
}

TEST_F(ArrayRoutines, CreateFillsFromTheLastElementDown)
{
    Held zeros, texts, none, result_held("old");
    Array_Create(&zeros.v, 3, nullptr);
    ASSERT_EQ(Array_Height2D(&zeros.v), 1);
    EXPECT_EQ(Array_Length1D(&zeros.v), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(real_at(&zeros.v, i), 0);
    EXPECT_TRUE(RValueArray_IsOwner(zeros.v.pArray, &zeros.v));

    Held s("s");
    Array_Create(&texts.v, 3, &s.v);
    EXPECT_EQ(Array_Length1D(&texts.v), 3);
    EXPECT_EQ(s.v.pString->refCount, 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RValue_AsArrayElement(&texts.v, i)->pString, s.v.pString);

    Array_Create(&none.v, 0, nullptr);
    EXPECT_EQ(none.v.Kind(), VALUE_ARRAY);
    EXPECT_EQ(Array_Length1D(&none.v), 0);
    Array_Create(&result_held.v, -4, &s.v);  // a result holding a text is released first
    EXPECT_EQ(Array_Length1D(&result_held.v), 0);
}

// A fill of millions asked to stop (the process is to end) gives up within
// one stretch of 65536 elements; once the game's end began it runs whole.
TEST_F(ArrayRoutines, CreateStopsEarlyWhenRunningCodeIsToStop)
{
    constexpr int32_t kSize = 4000000;
    Held seven(7.0);
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "in the game's end" : "before it");
        OS_RequestTermination();
        Code_SetGameEnding(ending);
        Held filled;
        Array_Create(&filled.v, kSize, &seven.v);
        OS_TerminationReset();
        Code_SetGameEnding(false);
        EXPECT_EQ(real_at(&filled.v, kSize - 1), 7);
        EXPECT_EQ(real_at(&filled.v, 0) == 7, ending) << "whether the low elements were filled";
    }
}

TEST_F(ArrayRoutines, CopyRunsFromTheLastElementDown)
{
    Held a;
    fill_row(&a.v, {0, 1, 2, 3, 4});
    // Overlapping, forwards: copying last to first keeps the source intact.
    Array_Copy(&a.v, 2, &a.v, 0, 5);
    const double want[] = {0, 1, 0, 1, 2, 3, 4};
    ASSERT_EQ(Array_Length1D(&a.v), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(real_at(&a.v, i), want[i]) << i;

    // Source elements beyond its end are skipped; the destination keeps its own.
    Held src, dst;
    fill_row(&src.v, {7, 8});
    fill_row(&dst.v, {1, 1, 1, 1});
    Array_Copy(&dst.v, 1, &src.v, 0, 3);
    const double want2[] = {1, 7, 8, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(real_at(&dst.v, i), want2[i]) << i;

    // A destination without a record receives nothing; negative places store nothing.
    Held bare;
    bare.v.kind = VALUE_ARRAY;
    bare.v.pArray = nullptr;
    Array_Copy(&bare.v, 0, &src.v, 0, 2);
    EXPECT_EQ(bare.v.pArray, nullptr);
    Array_Copy(&dst.v, -5, &src.v, 0, 2);
    EXPECT_EQ(Array_Length1D(&dst.v), 4);
    // Huge lengths only walk the places that can exist.
    Array_Copy(&dst.v, 0, &src.v, 0, INT32_MAX);
    EXPECT_EQ(Array_Length1D(&dst.v), 4);
}

TEST_F(ArrayRoutines, CopyOntoItselfKeepsStringsAlive)
{
    Held a, s("shared text");
    RValue_ArraySet(&a.v, &s.v, 0);
    RValue_ArraySet(&a.v, &s.v, 1);
    // Each element copied onto its own place, and into places that grow the row.
    Array_Copy(&a.v, 0, &a.v, 0, 2);
    Array_Copy(&a.v, 1, &a.v, 0, 2);
    for (int i = 0; i < 3; ++i) {
        const RValue* e = RValue_AsArrayElement(&a.v, i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(RValue_GetStringText(e), std::string("shared text"));
    }
    EXPECT_EQ(s.v.pString->refCount, 4);
}

}  // namespace
