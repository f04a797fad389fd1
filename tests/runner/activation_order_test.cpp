// The order the list update leaves the room's live and deactivated lists and
// the objects' instance lists in, checked against a plain model of the rules:
// reactivated instances go back one by one in deactivated-list order, each
// after the last live instance of lower or equal depth; deactivated ones are
// appended in live-list order and leave their object lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "motion_fixture.h"
#include "runner/instances/instance_activation.h"

using namespace motion_fixture;

namespace {

using Order = std::vector<CInstance*>;

struct ActivationOrder : MotionTest {
    std::vector<CInstance*> all;
    Order live, parked;
    std::map<CInstance*, float> sort_depth;
    std::map<const CObject*, Order> own, with_descendants;

    void SetUp() override
    {
        MotionTest::SetUp();
        ObjectSpec a = Obj("a"), b = Obj("b"), c = Obj("c", 1);
        a.sprite = b.sprite = c.sprite = 0;
        ASSERT_TRUE(Load({a, b, c}));
        UseTree(false);
    }
    void TearDown() override
    {
        Room_FreeActivationScratch();
        MotionTest::TearDown();
    }

    CInstance* Make(float depth, int32_t object)
    {
        CInstance* i = Room().AddInstanceAtDepth(0, 0, depth, object);
        all.push_back(i);
        return i;
    }

    // Takes the lists as they are now as the model's starting point.
    void Snapshot()
    {
        live = Walk(Room().instances);
        parked = Walk(Room().deactivated);
        for (CInstance* i : all) sort_depth[i] = i->sort_depth;
        own.clear();
        with_descendants.clear();
        for (int32_t k = 0; k < 3; ++k) {
            own[Object_Get(k)] = Walk(Object_Get(k)->instances);
            with_descendants[Object_Get(k)] = Walk(Object_Get(k)->instances_all);
        }
    }

    static Order Walk(const RoomInstanceList& list)
    {
        Order o;
        for (CInstance* i = list.head; i != nullptr; i = i->next) o.push_back(i);
        return o;
    }
    static Order Walk(const SLinkedList<CInstance>& list)
    {
        Order o;
        for (auto* n = list.head; n != nullptr; n = n->next) o.push_back(n->item);
        return o;
    }
    static void EraseFirst(Order& o, CInstance* i)
    {
        auto at = std::find(o.begin(), o.end(), i);
        if (at != o.end()) o.erase(at);
    }

    // The update of the model, one instance at a time.
    void ModelUpdate()
    {
        for (CInstance* i : Order(parked)) {
            if (i->deactivated) continue;
            EraseFirst(parked, i);
            size_t at = live.size();
            while (at > 0 && !(i->depth >= sort_depth[live[at - 1]])) --at;
            live.insert(live.begin() + long(at), i);
            sort_depth[i] = i->depth;
            own[i->object].push_back(i);
            for (CObject* o = i->object; o != nullptr; o = o->parent) with_descendants[o].push_back(i);
        }
        for (CInstance* i : Order(live)) {
            if (!i->deactivated) continue;
            EraseFirst(live, i);
            parked.push_back(i);
            EraseFirst(own[i->object], i);
            for (CObject* o = i->object; o != nullptr; o = o->parent) EraseFirst(with_descendants[o], i);
        }
    }

    void ExpectModel(const char* where)
    {
        EXPECT_EQ(Walk(Room().instances), live) << where;
        EXPECT_EQ(Walk(Room().deactivated), parked) << where;
        EXPECT_EQ(Room().instances.count, int32_t(live.size())) << where;
        EXPECT_EQ(Room().deactivated.count, int32_t(parked.size())) << where;
        for (int32_t k = 0; k < 3; ++k) {
            const CObject* o = Object_Get(k);
            EXPECT_EQ(Walk(o->instances), own[o]) << where << " object " << k;
            EXPECT_EQ(Walk(o->instances_all), with_descendants[o]) << where << " object " << k;
            EXPECT_EQ(o->instances.count, int32_t(own[o].size())) << where;
            EXPECT_EQ(o->instances_all.count, int32_t(with_descendants[o].size())) << where;
        }
    }

    void Deactivate(CInstance* i) { Instance_DeactivateObject(nullptr, nullptr, i->id); }
    void Activate(CInstance* i) { Instance_ActivateObject(nullptr, nullptr, i->id); }
};

TEST_F(ActivationOrder, EqualDepthsReturnAfterTheLiveOnesInDeactivatedOrder)
{
    CInstance* a = Make(0, 0);
    CInstance* b = Make(5, 1);
    CInstance* c = Make(5, 2);
    CInstance* d = Make(10, 0);
    CInstance* e = Make(5, 1);
    ASSERT_EQ(Walk(Room().instances), (Order{a, b, c, e, d}));

    // Deactivated in two updates: the deactivated list is d, then a, c.
    Deactivate(d);
    UpdateActiveLists();
    Deactivate(c);
    Deactivate(a);
    UpdateActiveLists();
    EXPECT_EQ(Walk(Room().deactivated), (Order{d, a, c}));
    EXPECT_EQ(Walk(Object_Get(1)->instances_all), (Order{b, e}));

    Instance_ActivateAll();
    UpdateActiveLists();
    EXPECT_EQ(Walk(Room().instances), (Order{a, b, e, c, d}));
    EXPECT_EQ(Walk(Object_Get(0)->instances), (Order{d, a}));
    EXPECT_EQ(Walk(Object_Get(1)->instances_all), (Order{b, e, c}));
}

TEST_F(ActivationOrder, NaNDepthKeepsTheWalkFromTheTail)
{
    CInstance* x = Make(0, 0);
    CInstance* a = Make(0, 0);
    CInstance* b = Make(0, 0);
    CInstance* c = Make(1, 0);
    Deactivate(x);
    Deactivate(a);
    Deactivate(b);
    UpdateActiveLists();
    x->depth = NAN;
    b->depth = 3;
    Instance_ActivateAll();
    UpdateActiveLists();
    // x goes to the head (no comparison with NaN holds), a before it; b then
    // lands after c, the last instance it is not in front of.
    EXPECT_EQ(Walk(Room().instances), (Order{a, x, c, b}));
}

// Random steps over a few depths (NaN among them, which the list keeps
// unsorted): every update must match the model exactly.
TEST_F(ActivationOrder, RandomStepsMatchTheOneByOneRules)
{
    const float depths[] = {-3, 0, 5, 5, 5, 10, NAN};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int k = 0; k < 40; ++k) Make(depths[next(6)], int32_t(next(3)));
    for (int step = 0; step < 200; ++step) {
        Snapshot();
        const bool with_nan = step >= 100;
        for (int k = 0; k < 12; ++k) {
            CInstance* i = all[next(uint32_t(all.size()))];
            if (next(4) == 0) i->depth = depths[next(with_nan ? 7 : 6)];
            if (i->deactivated) Activate(i);
            else Deactivate(i);
        }
        if (next(10) == 0) Instance_ActivateAll();
        ModelUpdate();
        UpdateActiveLists();
        ExpectModel(with_nan ? "with NaN" : "sorted");
        if (HasFailure()) break;
    }
}

TEST_F(ActivationOrder, ParentLoopTakesAsManyNodesAsItAdded)
{
    // Objects 1 and 2 each other's parent: the parent walk visits them
    // repeatedly, and the update must undo exactly what it added.
    Object_Get(1)->parent = Object_Get(2);
    Object_Get(2)->parent = Object_Get(1);
    CInstance* i = Make(0, 1);
    CInstance* j = Make(0, 2);
    const int32_t all1 = Object_Get(1)->instances_all.count;
    const int32_t all2 = Object_Get(2)->instances_all.count;
    for (int round = 0; round < 3; ++round) {
        Deactivate(i);
        Deactivate(j);
        UpdateActiveLists();
        EXPECT_EQ(Object_Get(1)->instances_all.count, 0);
        EXPECT_EQ(Object_Get(2)->instances_all.count, 0);
        Instance_ActivateAll();
        UpdateActiveLists();
        EXPECT_EQ(Object_Get(1)->instances_all.count, all1);
        EXPECT_EQ(Object_Get(2)->instances_all.count, all2);
    }
    Room().RemoveAllInstances();
    Object_Get(1)->parent = nullptr;
    Object_Get(2)->parent = nullptr;
}

}  // namespace
