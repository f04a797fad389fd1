// Counted arrays, the pointer list, the ring list, the instance list and
// array results.
#include <gtest/gtest.h>

#include "core/memory/small_containers.h"
#include "rvalue_test_support.h"

namespace {

TEST(SmallContainers, MemoryArrayFreesItsBlocksOnlyWhenEmptied)
{
    cARRAY_MEMORY array;
    array.SetLength(3);
    ASSERT_EQ(array.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(array.items[i], nullptr);
        array.items[i] = MM_ALLOC(1000);  // large blocks: the manager knows them
    }
    void* first = array.items[0];
    // Shrinking drops these two slots without freeing their blocks, so the addresses are saved
    // first and the test frees them itself at the end.
    void* others[2] = {array.items[1], array.items[2]};
    array.SetLength(1);
    EXPECT_EQ(array.count, 1);
    EXPECT_EQ(array.items[0], first);
    EXPECT_TRUE(MemoryManager_IsAllocated(others[0]));  // not freed by shrinking
    array.SetLength(-1);
    EXPECT_EQ(array.count, 1);
    // Going to zero frees the block still counted, items[0]. The two dropped by the earlier shrink
    // are out of its reach.
    array.SetLength(0);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.items, nullptr);
    EXPECT_FALSE(MemoryManager_IsAllocated(first));
    for (void* block : others) MM_FREE(block);
}

TEST(SmallContainers, StructureArrayResizesAndClears)
{
    cARRAY_STRUCTURE<int32_t> array;
    array.SetLength(4);
    ASSERT_EQ(array.count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(array.items[i], 0);
    array.items[3] = 9;
    // Growing from 4 to 6 must carry the 9 at index 3 over and zero the added elements.
    array.SetLength(6);
    EXPECT_EQ(array.items[3], 9);
    EXPECT_EQ(array.items[5], 0);
    array.SetLength(0);
    EXPECT_EQ(array.items, nullptr);
    array.SetLength(2);
    array.Clear();
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.items, nullptr);
}

TEST(SmallContainers, PointerListGetIsBounded)
{
    int a = 0, b = 0;
    void* items[2] = {&a, &b};
    PointerList list;
    list.items = items;
    list.capacity = 2;
    // With a count of 2 the valid indexes are 0 and 1, so 2 and -1 are the nearest misses on
    // either side, and both yield null.
    list.count = 2;
    EXPECT_EQ(list.Get(0), &a);
    EXPECT_EQ(list.Get(1), &b);
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
}

// The link sits after id, so its offset is not zero and MemberOf has to step back from the link to
// reach the member. With the link first, a forgotten offset would go unnoticed.
struct Member {
    int id;
    RingLink link;
};

TEST(SmallContainers, RingListPushesAtTheFront)
{
    RingList list(offsetof(Member, link));
    EXPECT_TRUE(list.Empty());
    Member a{1, {}};
    Member b{2, {}};
    EXPECT_EQ(a.link.next, &a.link);
    EXPECT_EQ(list.PushFront(&a.link), &a.link);
    EXPECT_EQ(list.head.next, &a.link);
    EXPECT_EQ(list.head.prev, &a.link);
    EXPECT_EQ(a.link.next, &list.head);
    EXPECT_EQ(a.link.prev, &list.head);
    EXPECT_EQ(a.link.list, &list);

    // The ring now runs head, b, a and back to head, so head.next is the newest member and
    // head.prev the oldest.
    list.PushFront(&b.link);
    EXPECT_EQ(list.head.next, &b.link);
    EXPECT_EQ(b.link.next, &a.link);
    EXPECT_EQ(a.link.prev, &b.link);
    EXPECT_EQ(b.link.prev, &list.head);
    EXPECT_EQ(list.head.prev, &a.link);
    EXPECT_EQ(list.PushFront(&b.link), &b.link);  // already first: nothing changes
    EXPECT_EQ(b.link.next, &a.link);
    EXPECT_EQ(list.MemberOf<Member>(list.head.next)->id, 2);
}

// Carries the links the list rewrites and counts its own destruction through the destroyed
// pointer, which lets a test tell an item that was only unlinked from one that was deleted.
struct FakeInstance {
    FakeInstance* next = nullptr;
    FakeInstance* prev = nullptr;
    int* destroyed = nullptr;
    virtual ~FakeInstance()
    {
        if (destroyed != nullptr) ++*destroyed;
    }
};

// Appends three items by hand, keeping both link directions, head, tail and count in agreement.
// The items point at this object's counter, so none may be deleted after the chain is gone.
struct InstanceChain {
    InstanceList<FakeInstance> list;
    FakeInstance* items[3];
    int destroyed = 0;
    InstanceChain()
    {
        for (auto*& item : items) {
            item = new FakeInstance;
            item->destroyed = &destroyed;
            item->prev = list.tail;
            if (list.tail != nullptr) list.tail->next = item;
            else list.head = item;
            list.tail = item;
            ++list.count;
        }
    }
};

// A second argument of 1 unlinks and destroys the item, while 0 only unlinks it. Each block starts
// from a fresh chain, because the order of removal decides which neighbours and ends need
// relinking.
TEST(SmallContainers, InstanceListUnlinksAndDisposes)
{
    {
        InstanceChain c;
        EXPECT_TRUE(c.list.Delete(c.items[1], 1));  // a middle one, destroyed
        EXPECT_EQ(c.destroyed, 1);
        EXPECT_EQ(c.items[0]->next, c.items[2]);
        EXPECT_EQ(c.items[2]->prev, c.items[0]);
        EXPECT_EQ(c.list.count, 2);
        EXPECT_TRUE(c.list.Delete(c.items[0], 1));  // the head
        EXPECT_EQ(c.list.head, c.items[2]);
        EXPECT_EQ(c.items[2]->prev, nullptr);
        // Mode 0 leaves the last one alive and unlinked.
        EXPECT_TRUE(c.list.Delete(c.items[2], 0));
        EXPECT_EQ(c.list.head, nullptr);
        EXPECT_EQ(c.list.tail, nullptr);
        EXPECT_EQ(c.list.count, 0);
        EXPECT_EQ(c.destroyed, 2);
        EXPECT_EQ(c.items[2]->next, nullptr);
        // After mode 0 the item is the test's to delete, and that must happen inside this block
        // because its destructor still increments c.destroyed.
        delete c.items[2];
    }
    {
        InstanceChain c;
        c.list.Delete(c.items[2], 1);  // the tail
        EXPECT_EQ(c.list.tail, c.items[1]);
        EXPECT_EQ(c.items[1]->next, nullptr);
        c.list.Delete(c.items[0], 1);
        c.list.Delete(c.items[1], 1);
        EXPECT_EQ(c.destroyed, 3);
    }
}

TEST(SmallContainers, ArrayResultHoldsOneRowOfReals)
{
    RValue result = make_string("old");
    Array_CreateResult(&result, 4, 1.0, 2.0, 3.0, 4.5);
    ASSERT_EQ(result.Kind(), VALUE_ARRAY);
    EXPECT_TRUE(RValueArray_IsOwner(result.pArray, &result));
    ASSERT_EQ(result.pArray->rowCount, 1);
    ASSERT_EQ(result.pArray->rows[0].count, 4);
    // A failed read gives NaN, which equals nothing, so it cannot pass as a match here.
    EXPECT_EQ(get_real(result, 0), 1.0);
    EXPECT_EQ(get_real(result, 3), 4.5);
    RValue_Free(&result);
}

}  // namespace
