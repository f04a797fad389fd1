// Maps: the key hash and iteration order, matching keys across kinds,
// set/replace/delete, walking the order, marks and copies.
#include "data/ds/ds_map.h"
#include "ds_test_support.h"

using namespace ds_test;

namespace {

class DsMapTest : public DsTest {};

Value Int32(int32_t i)
{
    Value v;
    v.v.kind = VALUE_INT32;
    v.v.v32 = i;
    return v;
}

Value Bool(bool b)
{
    Value v(b ? 1.0 : 0.0);
    v.v.kind = VALUE_BOOL;
    return v;
}

TEST_F(DsMapTest, KeyHashIsTheCrcRegister)
{
    struct Case {
        Value key;
        uint32_t hash;
    };
    const Case cases[] = {
        {S("abc"), 0xCADBBE3Du}, {S("a"), 0x174841BCu}, {S("b"), 0x8E411006u},
        {R(2.0), 0xEC016106u},   {S(""), 0xFFFFFFFFu},  {Value(), 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(CDS_Map::HashKey(&c.key.v), c.hash) << c.key.Text();
    EXPECT_EQ(CDS_Map::HashKey(&Int32(2).v), 0xEC016106u);
}

TEST_F(DsMapTest, IterationFollowsBuckets)
{
    CDS_Map map;
    map.Add(&S("a").v, &R(1).v);  // bucket 188
    map.Add(&S("b").v, &R(2).v);  // bucket 6
    map.Add(&R(2.0).v, &R(3).v);  // bucket 6, after "b"
    EXPECT_STREQ(RValue_GetStringText(&map.FindFirstKey()->key), "b");
    EXPECT_EQ(map.FindNextKey(&S("b").v)->key.val, 2.0);
    EXPECT_STREQ(RValue_GetStringText(&map.FindNextKey(&R(2.0).v)->key), "a");
    EXPECT_STREQ(RValue_GetStringText(&map.FindLastKey()->key), "a");
    EXPECT_EQ(map.FindNextKey(&S("a").v), nullptr);
    EXPECT_EQ(map.FindPreviousKey(&S("b").v), nullptr);
    EXPECT_EQ(map.FindPreviousKey(&S("a").v)->key.val, 2.0);
    EXPECT_EQ(map.FindNextKey(&S("zz").v), nullptr);
    EXPECT_EQ(map.FindPreviousKey(&S("zz").v), nullptr);

    CDS_Map small(4);
    for (int i = 0; i < 100; ++i) small.Add(&R(i).v, &R(i).v);
    EXPECT_EQ(small.BucketCount(), 4);
    EXPECT_EQ(small.Size(), 100);
}

TEST_F(DsMapTest, NumbersOfEveryKindAreOneKey)
{
    CDS_Map map;
    EXPECT_TRUE(map.Add(&R(1).v, &S("real").v));
    EXPECT_FALSE(map.Add(&Int32(1).v, &S("int").v));
    EXPECT_FALSE(map.Add(&Bool(true).v, &S("bool").v));
    EXPECT_EQ(map.Size(), 1);
    // -0.0 and 0.0 have different bits, so different keys.
    EXPECT_TRUE(map.Add(&R(0.0).v, &R(0).v));
    EXPECT_TRUE(map.Add(&R(-0.0).v, &R(0).v));
    EXPECT_EQ(map.Size(), 3);
}

TEST_F(DsMapTest, SetReplacesKeyAndValue)
{
    CDS_Map map;
    map.Add(&R(7.0).v, &S("old").v);
    Value out;
    map.Set(&Int32(7).v, &S("new").v, &out.v);
    EXPECT_TRUE(out.IsString("old"));
    EXPECT_EQ(map.FindFirstKey()->key.kind, VALUE_INT32);
    map.Set(&S("absent").v, &R(5).v, &out.v);
    EXPECT_TRUE(out.IsReal(5));
    EXPECT_TRUE(map.Replace(&S("absent").v, &R(6).v));
    EXPECT_FALSE(map.Replace(&S("other").v, &R(6).v));
    EXPECT_EQ(map.Size(), 3);
}

TEST_F(DsMapTest, DeleteComparesTheKeyNotJustTheHash)
{
    // Two texts with the same hash: deleting the absent one keeps the other.
    ASSERT_EQ(CDS_Map::HashKey(&S("uejgtcuo").v), CDS_Map::HashKey(&S("iiwucoup").v));
    CDS_Map map;
    map.Add(&S("uejgtcuo").v, &R(1).v);
    EXPECT_FALSE(map.Delete(&S("iiwucoup").v));
    EXPECT_TRUE(map.Exists(&S("uejgtcuo").v));
    map.Add(&S("iiwucoup").v, &R(2).v);
    EXPECT_EQ(map.Size(), 2);
    EXPECT_TRUE(map.Delete(&S("iiwucoup").v));
    EXPECT_EQ(map.Find(&S("uejgtcuo").v)->value.val, 1.0);
    EXPECT_FALSE(map.Delete(&S("absent").v));
}

TEST_F(DsMapTest, ClearDestroysMarkedStructuresDeleteDoesNot)
{
    const DsIndex list = DS_List_CreateNew();
    const DsIndex inner = DS_Map_CreateNew(256);
    const DsIndex map = DS_Map_CreateNew(256);
    RValue l = RValue_MakeReal(list);
    l.kind = ListMark;
    RValue m = RValue_MakeReal(inner);
    m.kind = MapMark;
    DS_Map_Get(map)->Add(&S("l").v, &l);
    DS_Map_Get(map)->Add(&S("m").v, &m);
    DS_Map_Get(map)->Delete(&S("l").v);
    DS_Map_Get(map)->Clear();
    EXPECT_TRUE(DS_Exists(list, DS_TYPE_LIST));
    EXPECT_FALSE(DS_Exists(inner, DS_TYPE_MAP));
}

TEST_F(DsMapTest, MapsOwningThemselvesAreFreedOnce)
{
    const DsIndex a = DS_Map_CreateNew(256);
    const DsIndex b = DS_Map_CreateNew(256);
    RValue toA = RValue_MakeReal(a);
    toA.kind = MapMark;
    RValue toB = RValue_MakeReal(b);
    toB.kind = MapMark;
    DS_Map_Get(a)->Add(&S("self").v, &toA);
    DS_Map_Get(a)->Add(&S("b").v, &toB);
    DS_Map_Get(b)->Add(&S("a").v, &toA);
    DS_Map_Get(a)->Clear();
    EXPECT_TRUE(DS_Exists(a, DS_TYPE_MAP));
    EXPECT_FALSE(DS_Exists(b, DS_TYPE_MAP));
    DS_Map_Get(a)->Add(&S("self").v, &toA);
    EXPECT_TRUE(DS_Map_DestroyIndex(a));
    EXPECT_FALSE(DS_Exists(a, DS_TYPE_MAP));
}

TEST_F(DsMapTest, AssignCopiesInIterationOrder)
{
    CDS_Map source;
    for (const char* k : {"one", "two", "three", "four"}) source.Add(&S(k).v, &S(k).v);
    CDS_Map copy;
    copy.Add(&S("gone").v, &R(0).v);
    copy.Assign(&source);
    EXPECT_EQ(Owned(copy.WriteText()), Owned(source.WriteText()));
    copy.Assign(&copy);
    EXPECT_EQ(copy.Size(), 4);
}

}  // namespace
