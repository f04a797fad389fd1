// With-iteration of native code and the instance iterator: which instances a
// target names, in which order, and what self and other are.
#include "object_fixture.h"
#include "runner/instances/instance_iterator.h"
#include "runner/events/with_iteration.h"

using namespace objects_fixture;

namespace {

// Runs a with-statement over target and answers the ids it visited, with
// `other` checked to be the statement's self on every run.
std::vector<int32_t> RunWith(int32_t target, CInstance* self, CInstance* other, int32_t* answer = nullptr)
{
    std::vector<int32_t> visited;
    CInstance* s = self;
    CInstance* o = other;
    WithIterator it;
    int32_t count = VM_WithBegin(&it, &s, &o, target);
    if (answer) *answer = count;
    if (count > 0) {
        do {
            visited.push_back(s ? s->id : -1);
            EXPECT_EQ(o, target == -2 ? self : self);
        } while (VM_WithNext(&it, &s));
    }
    VM_WithEnd(&it, &s, &o);
    EXPECT_EQ(s, self) << "self is restored";
    EXPECT_EQ(o, other) << "other is restored";
    return visited;
}

std::vector<int32_t> Iterate(int32_t target, CInstance* self, CInstance* other)
{
    std::vector<int32_t> ids;
    for (InstanceIterator it(target, self, other); CInstance* i = it.Current();) {
        it.Next();
        ids.push_back(i->id);
    }
    return ids;
}

}  // namespace

struct WithTest : ObjectTest {
    CInstance* a = nullptr;  // object 0 ("parent")
    CInstance* b = nullptr;  // object 1 ("child" of 0)
    CInstance* c = nullptr;  // object 0
    CInstance* d = nullptr;  // object 2 ("loner")

    void SetUp() override
    {
        ObjectTest::SetUp();
        ASSERT_TRUE(Load({Obj("parent"), Obj("child", 0), Obj("loner")}));
        a = Room().AddInstance(0, 0, 0);
        b = Room().AddInstance(0, 0, 1);
        c = Room().AddInstance(0, 0, 0);
        d = Room().AddInstance(0, 0, 2);
    }
};

TEST_F(WithTest, AllRunsTheRoomInReverseWithOtherAsTheCaller)
{
    int32_t count = 0;
    EXPECT_EQ(RunWith(-3, d, nullptr, &count), (std::vector<int32_t>{d->id, c->id, b->id, a->id}));
    EXPECT_EQ(count, 4);
}

TEST_F(WithTest, AnObjectRunsItsAndItsDescendantsInstances)
{
    EXPECT_EQ(RunWith(0, d, nullptr), (std::vector<int32_t>{c->id, b->id, a->id}));
    EXPECT_EQ(RunWith(1, d, nullptr), (std::vector<int32_t>{b->id}));
    c->destroyed = 1;
    b->deactivated = 1;
    EXPECT_EQ(RunWith(0, d, nullptr), (std::vector<int32_t>{a->id})) << "only live instances are collected";
    EXPECT_EQ(RunWith(7, d, nullptr), std::vector<int32_t>{}) << "an object that does not exist";
}

TEST_F(WithTest, QueuedInstancesOfExactlyTheObjectRunOnceInThePlaceOfTheirLastAddition)
{
    // d changes to object 0: it is queued (and exactly object 0 now).
    d->ChangeObject(0);
    // a sits in the list and in the activation queue.
    PointerList_Add(Run_State().activation_changes, a);
    EXPECT_EQ(RunWith(0, b, nullptr), (std::vector<int32_t>{a->id, d->id, c->id, b->id}));
    // The iterator visits the list, then the queues, without merging.
    EXPECT_EQ(Iterate(0, nullptr, nullptr), (std::vector<int32_t>{a->id, b->id, c->id, d->id, a->id}));
}

TEST_F(WithTest, SelfOtherIdsAndTheSpecialTargets)
{
    EXPECT_EQ(RunWith(-1, a, b), (std::vector<int32_t>{a->id}));
    // with (other): self becomes the saved other for the block.
    CInstance* s = a;
    CInstance* o = b;
    WithIterator it;
    EXPECT_EQ(VM_WithBegin(&it, &s, &o, -2), 1);
    EXPECT_EQ(s, b);
    EXPECT_EQ(o, a);
    EXPECT_FALSE(VM_WithNext(&it, &s));
    VM_WithEnd(&it, &s, &o);
    EXPECT_EQ(s, a);
    EXPECT_EQ(o, b);

    EXPECT_EQ(RunWith(c->id, a, nullptr), (std::vector<int32_t>{c->id}));
    c->destroyed = 1;
    EXPECT_EQ(RunWith(c->id, a, nullptr), std::vector<int32_t>{});
    for (int32_t target : {-4, -5, -7}) {
        int32_t answer = 0;
        EXPECT_EQ(RunWith(target, a, b, &answer), std::vector<int32_t>{});
        EXPECT_EQ(answer, -1) << target;
    }
    int32_t answer = 1;
    RunWith(-8, a, b, &answer);
    EXPECT_EQ(answer, 0);
}

TEST_F(WithTest, TheIteratorNamesTargetsWithoutFilteringAndEmptyRoomsYieldNothing)
{
    EXPECT_EQ(Iterate(-1, b, nullptr), (std::vector<int32_t>{b->id}));
    EXPECT_EQ(Iterate(-2, nullptr, c), (std::vector<int32_t>{c->id}));
    c->destroyed = 1;
    EXPECT_EQ(Iterate(-3, nullptr, nullptr), (std::vector<int32_t>{a->id, b->id, c->id, d->id}));
    EXPECT_EQ(Iterate(d->id, nullptr, nullptr), (std::vector<int32_t>{d->id}));
    EXPECT_EQ(Iterate(99, nullptr, nullptr), std::vector<int32_t>{});
    EXPECT_EQ(Iterate(2, nullptr, nullptr), (std::vector<int32_t>{d->id}));
    Room().RemoveAllInstances();
    EXPECT_EQ(Iterate(-3, nullptr, nullptr), std::vector<int32_t>{});
    EXPECT_EQ(Iterate(0, nullptr, nullptr), std::vector<int32_t>{});
}

// Statements nested in one another hold their target arrays at once, and
// each array is used again by later statements: every statement keeps its
// own order, round after round.
TEST_F(WithTest, NestedStatementsRunAgainKeepTheirOrders)
{
    const std::vector<int32_t> object0 = {c->id, b->id, a->id}, all = {d->id, c->id, b->id, a->id};
    for (int round = 0; round < 3; ++round) {
        std::vector<int32_t> outer, inner;
        CInstance* s = d;
        CInstance* o = nullptr;
        WithIterator it;
        ASSERT_EQ(VM_WithBegin(&it, &s, &o, 0), 3);
        do {
            outer.push_back(s->id);
            // The inner statement over the room, and one over a single id.
            const std::vector<int32_t> room = RunWith(-3, s, o);
            EXPECT_EQ(room, all) << "round " << round;
            inner.insert(inner.end(), room.begin(), room.end());
            EXPECT_EQ(RunWith(a->id, s, o), std::vector<int32_t>{a->id});
        } while (VM_WithNext(&it, &s));
        VM_WithEnd(&it, &s, &o);
        EXPECT_EQ(s, d);
        EXPECT_EQ(outer, object0) << "round " << round;
        EXPECT_EQ(inner.size(), 12u);
    }
}

struct WithLoopTest : ObjectTest {};

// Objects that are each other's parent (the loader and object_set_parent
// refuse such a loop, the ancestor walks bear it) list their instances
// twice: each still runs once, in the collection's order.
TEST_F(WithLoopTest, AnInstanceListedTwiceByAParentLoopRunsOnce)
{
    ASSERT_TRUE(Load({Obj("ring_a"), Obj("ring_b")}));
    Object_Get(0)->parent = Object_Get(1);
    Object_Get(1)->parent = Object_Get(0);
    CInstance* x1 = Room().AddInstance(0, 0, 0);
    CInstance* y = Room().AddInstance(0, 0, 1);
    CInstance* x2 = Room().AddInstance(0, 0, 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(RunWith(0, y, nullptr), (std::vector<int32_t>{x2->id, y->id, x1->id})) << "round " << round;
        EXPECT_EQ(RunWith(1, x1, nullptr), (std::vector<int32_t>{x2->id, y->id, x1->id})) << "round " << round;
    }
}
