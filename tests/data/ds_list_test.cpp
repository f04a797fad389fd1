// Lists: growth, positions, search, sort, seeded shuffle, marks and copies.
#include <cmath>
#include <string>

#include "core/maths/random.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "ds_test_support.h"
#include "../support/cpu_reference.h"

using namespace ds_test;

namespace {

class DsListTest : public DsTest {};

TEST_F(DsListTest, AddGrowsBySixteenThenByAnEighth)
{
    CDS_List list;
    std::vector<int> capacities;
    for (int i = 0; i < 200; ++i) {
        list.Add(R(i).p());
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
}

TEST_F(DsListTest, InsertSetReplaceDeleteAtTheEdges)
{
    CDS_List list;
    list.Insert(0, R(1).p());   // at count: appends
    list.Insert(2, R(9).p());   // past count: nothing
    list.Insert(-1, R(9).p());  // nothing
    ASSERT_EQ(list.Size(), 1);

    CDS_List far;
    far.Set(5, S("x").p());
    EXPECT_EQ(far.Size(), 6);
    EXPECT_EQ(far.Capacity(), 22);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(far.GetElement(i)->kind == VALUE_REAL && far.GetElement(i)->val == 0.0);
    Value out;
    far.Set(5, R(2).p(), &out.v);
    EXPECT_TRUE(out.IsString("x"));
    far.Set(-1, R(3).p(), &out.v);
    EXPECT_TRUE(out.IsString("x"));  // untouched

    far.Replace(6, R(7).p());
    EXPECT_EQ(far.Size(), 6);
    far.Delete(-1);
    far.Delete(6);
    EXPECT_EQ(far.Size(), 6);
    far.Delete(5);
    EXPECT_EQ(far.Size(), 5);
    EXPECT_EQ(far.GetElement(5), nullptr);
}

TEST_F(DsListTest, FindIndexUsesTheTolerance)
{
    CDS_List list;
    list.Add(R(0.50000000001).p());
    list.Add(R(0.5).p());
    EXPECT_EQ(list.FindIndex(R(0.5).p()), 0);
    EXPECT_EQ(list.FindIndex(S("0.5").p()), -1);
}

TEST_F(DsListTest, SortOrdersRealsBeforeStrings)
{
    CDS_List list;
    for (const Value& v : {R(3), S("b"), R(1), S("a"), R(2)}) list.Add(&v.v);
    list.Sort(true);
    EXPECT_EQ(list.GetElement(0)->val, 1.0);
    EXPECT_EQ(list.GetElement(1)->val, 2.0);
    EXPECT_EQ(list.GetElement(2)->val, 3.0);
    EXPECT_STREQ(RValue_GetStringText(list.GetElement(3)), "a");
    EXPECT_STREQ(RValue_GetStringText(list.GetElement(4)), "b");

    // Descending swaps elements that compare equal.
    CDS_List equal;
    equal.Add(R(1.0).p());
    equal.Add(R(1.000000001).p());
    equal.Sort(false);
    EXPECT_EQ(equal.GetElement(0)->val, 1.000000001);
    equal.Sort(true);  // ascending keeps them
    EXPECT_EQ(equal.GetElement(0)->val, 1.000000001);
}

// The sort leaves what the insertion sort of the list's rules would (equal
// elements in their order ascending, reversed descending), in n log n time:
// a hundred thousand reals in descending order took a minute. A sixteenth of
// them sorted alike is the measure: n log n makes the whole some 20 times
// that, the square 256 times.
TEST_F(DsListTest, SortIsQuickAndKeepsTheOrderOfEqualElements)
{
    constexpr int kCount = 100000;
    auto sorted_thrice = [](CDS_List& list, int count) {
        for (int i = 0; i < count; ++i) list.Add(R(count - i).p());
        return CpuSecondsOf([&] {
            list.Sort(true);
            list.Sort(false);
            list.Sort(true);
        });
    };
    const double sixteenth = LeastCpuSeconds(3, [&] {
        CDS_List small;
        return sorted_thrice(small, kCount / 16);
    });
    CDS_List list;
    const double whole = sorted_thrice(list, kCount);
    EXPECT_LT(whole, 64 * sixteenth + kCpuNoiseSeconds) << whole << " s against " << sixteenth << " s for a sixteenth";
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(list.GetElement(i)->val, i + 1) << i;

    // Two groups of values equal within the tolerance, interleaved; each
    // value tells its place before the sort.
    CDS_List equal;
    for (int k = 0; k < 6; ++k) equal.Add(R((k % 2 == 0 ? 2.0 : 1.0) + k * 1e-10).p());
    auto places = [&]() {
        std::string out;
        for (int i = 0; i < equal.Size(); ++i) out += char('0' + int(std::lround((equal.GetElement(i)->val - std::floor(equal.GetElement(i)->val)) * 1e10)));
        return out;
    };
    equal.Sort(true);
    EXPECT_EQ(places(), "135024");
    equal.Sort(false);
    EXPECT_EQ(places(), "420531");
}

// Lists nested a hundred thousand deep through marks, and maps the same:
// destroying or clearing the outermost frees every one without recursing
// on the machine stack (50,000 passed; 100,000 crashed).
TEST_F(DsListTest, DeeplyNestedStructuresAreFreedInALoop)
{
    constexpr int kDepth = 100000;
    // Level 0 is the outermost; is_map tells each level's kind. Answers the
    // outermost handle.
    auto nest = [](bool (*is_map)(int)) {
        auto make = [](bool map) { return map ? DS_Map_CreateNew(16) : DS_List_CreateNew(); };
        const DsIndex outer = make(is_map(0));
        DsIndex at = outer;
        for (int level = 1; level <= kDepth; ++level) {
            const DsIndex next = make(is_map(level));
            RValue mark = RValue_MakeReal(next);
            mark.kind |= is_map(level) ? MapMark : ListMark;
            if (is_map(level - 1)) DS_Map_Get(at)->Add(R(level).p(), &mark);
            else DS_List_Get(at)->Add(&mark);
            at = next;
        }
        return outer;
    };
    auto lists = [](int) { return false; };
    auto maps = [](int) { return true; };
    auto alternating = [](int level) { return level % 2 == 1; };
    auto none_left = [](const char* what) {
        for (DsIndex h = 0; h <= kDepth; ++h) {
            ASSERT_FALSE(DS_Exists(h, DS_TYPE_LIST)) << what << " " << h;
            ASSERT_FALSE(DS_Exists(h, DS_TYPE_MAP)) << what << " " << h;
        }
    };

    EXPECT_TRUE(DS_List_DestroyIndex(nest(lists)));
    none_left("lists destroyed");
    const DsIndex cleared = nest(lists);
    DS_List_Get(cleared)->Clear();
    EXPECT_EQ(DS_List_Get(cleared)->Size(), 0);
    EXPECT_TRUE(DS_List_DestroyIndex(cleared));
    none_left("lists cleared");
    EXPECT_TRUE(DS_Map_DestroyIndex(nest(maps)));
    none_left("maps destroyed");
    EXPECT_TRUE(DS_List_DestroyIndex(nest(alternating)));
    none_left("lists and maps destroyed");
}

TEST_F(DsListTest, ShuffleDrawsTwoPositionsPerSwap)
{
    CDS_List list;
    for (int i = 0; i < 10; ++i) list.Add(R(i).p());
    Random_Seed(77);
    list.Shuffle();
    std::vector<double> expected(10);
    for (int i = 0; i < 10; ++i) expected[static_cast<size_t>(i)] = i;
    Random_Seed(77);
    for (int n = 0; n < 80; ++n) {
        const uint32_t a = Random_Int(10);
        const uint32_t b = Random_Int(10);
        std::swap(expected[a], expected[b]);
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(list.GetElement(i)->val, expected[static_cast<size_t>(i)]);
    CDS_List empty;
    Random_Seed(77);
    empty.Shuffle();  // takes no draw
    const uint32_t next = Random_Next();
    Random_Seed(77);
    EXPECT_EQ(Random_Next(), next);
}

TEST_F(DsListTest, ClearDestroysMarkedMapsButDeleteDoesNot)
{
    const DsIndex map = DS_Map_CreateNew(256);
    const DsIndex kept = DS_Map_CreateNew(256);
    CDS_List list;
    list.Add(R(map).p());
    list.Add(R(kept).p());
    list.GetElement(0)->kind |= MapMark;
    list.GetElement(1)->kind |= MapMark;
    list.Delete(1);
    EXPECT_TRUE(DS_Exists(kept, DS_TYPE_MAP));
    list.Clear();
    EXPECT_FALSE(DS_Exists(map, DS_TYPE_MAP));
    EXPECT_TRUE(DS_Exists(kept, DS_TYPE_MAP));
}

TEST_F(DsListTest, AssignCopiesMarksSoTheCopyOwnsTheSameStructures)
{
    const DsIndex nested = DS_List_CreateNew();
    CDS_List source;
    source.Add(R(nested).p());
    source.GetElement(0)->kind |= ListMark;
    source.Add(S("s").p());
    CDS_List copy;
    copy.Add(R(99).p());
    copy.Assign(&source);
    ASSERT_EQ(copy.Size(), 2);
    EXPECT_EQ(copy.GetElement(0)->kind, VALUE_REAL | ListMark);
    copy.Assign(&copy);  // itself: nothing
    EXPECT_EQ(copy.Size(), 2);
    copy.Clear();
    EXPECT_FALSE(DS_Exists(nested, DS_TYPE_LIST));
    source.GetElement(0)->kind = VALUE_REAL;
}

TEST_F(DsListTest, SelfOwnershipAndCyclesAreFreedOnce)
{
    // A list holding itself, then a list and a map holding each other.
    const DsIndex self = DS_List_CreateNew();
    CDS_List* l = DS_List_Get(self);
    l->Add(R(self).p());
    l->GetElement(0)->kind |= ListMark;
    l->Clear();
    EXPECT_TRUE(DS_Exists(self, DS_TYPE_LIST));  // cleared, still alive
    l->Add(R(self).p());
    l->GetElement(0)->kind |= ListMark;
    EXPECT_TRUE(DS_List_DestroyIndex(self));
    EXPECT_FALSE(DS_Exists(self, DS_TYPE_LIST));

    const DsIndex a = DS_List_CreateNew();
    const DsIndex b = DS_Map_CreateNew(256);
    DS_List_Get(a)->Add(R(b).p());
    DS_List_Get(a)->GetElement(0)->kind |= MapMark;
    RValue back = RValue_MakeReal(a);
    back.kind = ListMark;
    DS_Map_Get(b)->Add(S("a").p(), &back);
    DS_List_Get(a)->Clear();  // destroys b, which must not destroy a
    EXPECT_TRUE(DS_Exists(a, DS_TYPE_LIST));
    EXPECT_FALSE(DS_Exists(b, DS_TYPE_MAP));
}

}  // namespace
