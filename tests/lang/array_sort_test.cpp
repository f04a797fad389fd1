// The in-place sort of value slots and its default and script comparators.
#include <algorithm>
#include <string>
#include <vector>

#include "lang/library/array_sort.h"
#include "object_model_support.h"

namespace {

// Descending by number: (x, y) -> y - x.
void descending(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Free(result);
    *result = RValue_MakeReal(argc == 2 ? args[1].val - args[0].val : 0.0);
}

// Always half: every pair counts as equal once truncated.
void half(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Free(result);
    *result = RValue_MakeReal(0.5);
}

int compare_reals(void*, const RValue* x, const RValue* y) { return x->val < y->val ? -1 : x->val > y->val ? 1 : 0; }

class ArraySortTest : public ObjectModelTest {
protected:
    void TearDown() override
    {
        for (RValue& v : values) RValue_Free(&v);
        ObjectModelTest::TearDown();
    }
    std::vector<RValue> values;

    int sort(void* context, SortComparator compare)
    {
        return JS_ArraySort(values.data(), 0, static_cast<int32_t>(values.size()) - 1, context, compare);
    }
    std::string texts() const
    {
        std::string out;
        for (const RValue& v : values) {
            if (!out.empty()) out += ',';
            if (v.Kind() == VALUE_UNSET) out += "hole";
            else if (v.Kind() == VALUE_UNDEFINED) out += "undefined";
            else if (v.Kind() == VALUE_STRING) out += RValue_GetStringText(&v);
            else out += std::to_string(static_cast<int>(v.val));
        }
        return out;
    }
};

}  // namespace

TEST_F(ArraySortTest, TheDefaultOrderIsByTextWithUndefinedThenHolesLast)
{
    values = {RValue_MakeReal(9), unset_value(), RValue_MakeUndefined(), RValue_MakeReal(10), string_value("b"),
              RValue_MakeReal(1), unset_value(), string_value("B")};
    EXPECT_EQ(sort(nullptr, JS_SortCompareDefault), 0);
    EXPECT_EQ(texts(), "1,10,9,B,b,undefined,hole,hole");
}

TEST_F(ArraySortTest, AScriptComparatorDecidesTheOrder)
{
    for (double d : {3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0}) values.push_back(RValue_MakeReal(d));
    values.push_back(unset_value());
    RValue function = function_value(descending, 2);
    EXPECT_EQ(sort(&function, JS_SortCompareUser), 0);
    EXPECT_EQ(texts(), "9,6,5,4,3,2,1,1,hole");

    // 0.5 truncates to 0: nothing counts as smaller, so the pivot's swap is all that moves.
    values.assign({RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)});
    RValue equal = function_value(half, 2);
    EXPECT_EQ(sort(&equal, JS_SortCompareUser), 0);
    EXPECT_EQ(texts(), "2,1,3");
}

TEST_F(ArraySortTest, FailuresEndTheSortWithTheirCode)
{
    values = {RValue_MakeReal(2), RValue_MakeReal(1)};
    RValue not_function = RValue_MakeReal(1);
    EXPECT_EQ(sort(&not_function, JS_SortCompareUser), SORT_NOT_CONVERTED);
    // An object whose chain has neither toString nor valueOf does not convert.
    RValue holder = RValue_MakeUndefined();
    KXObjectBase* bare = JS_NewStandardObject(&holder, nullptr, "Object");
    values = {object_value(bare), RValue_MakeReal(1)};
    EXPECT_EQ(sort(nullptr, JS_SortCompareDefault), SORT_NOT_CONVERTED);
    EXPECT_EQ(JS_SortErrorCode(1), SORT_NOT_CONVERTED);
    EXPECT_EQ(JS_SortErrorCode(2), SORT_EXCEPTION);
    EXPECT_EQ(JS_SortErrorCode(0), 0);
}

TEST_F(ArraySortTest, AMillionElementsInDescendingOrderSortInPlace)
{
    constexpr int kCount = 1000000;
    values.reserve(kCount);
    for (int i = kCount; i > 0; --i) values.push_back(RValue_MakeReal(i));
    ASSERT_EQ(sort(nullptr, compare_reals), 0);
    bool ordered = true;
    for (int i = 0; i < kCount && ordered; ++i) ordered = values[static_cast<size_t>(i)].val == i + 1;
    EXPECT_TRUE(ordered);
    // An already ascending run, the usual worst case of a first-element pivot.
    ASSERT_EQ(sort(nullptr, compare_reals), 0);
    EXPECT_EQ(values.back().val, kCount);
}

namespace {

long g_comparisons = 0;
uint32_t g_draw = 12345;

int counted_equal(void*, const RValue*, const RValue*)
{
    ++g_comparisons;
    return 0;
}

// A comparator that answers anything, as a script's may.
int counted_random(void*, const RValue*, const RValue*)
{
    ++g_comparisons;
    g_draw = g_draw * 1103515245u + 12345u;
    return int(g_draw >> 16) % 3 - 1;
}

int counted_default(void* context, const RValue* x, const RValue* y)
{
    ++g_comparisons;
    return JS_SortCompareDefault(context, x, y);
}

}  // namespace

// Partitions that never halve their range (every element equal, or a
// comparator whose answers mean nothing) end in a merge sort: at most
// n log n comparisons, the slots a permutation of what they were. Twenty
// thousand equal numbers took two minutes.
TEST_F(ArraySortTest, EqualElementsAndMeaninglessComparatorsStayWithinNLogN)
{
    constexpr int kCount = 20000;
    // 2 log2 n levels of partitions of at most n, then a merge of n log2 n.
    constexpr long kBound = 4L * kCount * 15;  // 15 > log2 of the count
    for (int i = 0; i < kCount; ++i) values.push_back(RValue_MakeReal(i));
    g_comparisons = 0;
    ASSERT_EQ(sort(nullptr, counted_equal), 0);
    EXPECT_LE(g_comparisons, kBound);
    g_comparisons = 0;
    ASSERT_EQ(sort(nullptr, counted_random), 0);
    EXPECT_LE(g_comparisons, kBound);
    std::vector<bool> seen(kCount, false);
    for (const RValue& v : values) seen[static_cast<size_t>(v.val)] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kCount);

    // The default comparator on twenty thousand equal numbers, and on as
    // many distinct ones in a scrambled order: quadratic partitions compare
    // hundreds of times the bound.
    const auto default_sort_comparisons = [&](auto value_of) {
        for (int i = 0; i < kCount; ++i) values[size_t(i)] = RValue_MakeReal(value_of(i));
        g_comparisons = 0;
        EXPECT_EQ(sort(nullptr, counted_default), 0);
        return g_comparisons;
    };
    EXPECT_LE(default_sort_comparisons([](int i) { return double((i * 7919) % kCount); }), kBound) << "distinct";
    EXPECT_LE(default_sort_comparisons([](int) { return 1.0; }), kBound) << "equal";
}
