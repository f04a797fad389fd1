// Deactivation and activation by region, object and all; the queue they
// fill and its reuse from step to step.
#include <gtest/gtest.h>

#include "core/values/rvalue_array.h"
#include "motion_fixture.h"
#include "runner/collision/collision_queries.h"
#include "runner/instances/instance_activation.h"
#include "runner/instances/instance_iterator.h"

using namespace motion_fixture;

namespace {

// Five instances on one row take the objects a, b, c, a, b in turn, so a test can state the
// expected result for all of them in one short string. Object c has b (index 1) as its parent,
// which the tests of descendants rely on.
struct Activation : MotionTest {
    CInstance* row[5] = {};

    void SetUp() override
    {
        MotionTest::SetUp();
        ObjectSpec a = Obj("a"), b = Obj("b"), c = Obj("c", 1);
        a.sprite = b.sprite = c.sprite = 0;
        ASSERT_TRUE(Load({a, b, c}));
        UseTree(false);
        // Boxes 0..9, 20..29, 40..49, 60..69, 80..89 on one row.
        for (int k = 0; k < 5; ++k) row[k] = At(float(20 * k), 0, k % 3);
    }

    // Reads the flag on each instance, not the lists, so a change shows at once, before
    // UpdateActiveLists has moved anything. Character k is row[k]: "D..DD" means that only rows 1
    // and 2 are active.
    std::string Flags() const
    {
        std::string s;
        for (CInstance* i : row) s += i->deactivated ? 'D' : '.';
        return s;
    }
};

TEST_F(Activation, RegionDeactivatesTouchingOrOutsideInstances)
{
    // The region runs from left to left + width. With inside false only boxes wholly beyond it go:
    // for 25..45 the boxes 20..29 and 40..49 straddle an edge and stay.
    struct Case {
        float left, width;
        bool inside;
        const char* expected;
    } cases[] = {
        {25, 20, true, ".DD.."},   // 25..45 touches boxes 20..29 and 40..49
        {29, 11, true, ".DD.."},   // edges inclusive: 29 and 40
        {30, 9, true, "....."},    // the gap between two boxes
        {25, 20, false, "D..DD"},  // entirely outside
        {-100, 1000, false, "....."},
    };
    for (const Case& c : cases) {
        // Brings all five back and applies that to the lists, so that no case starts from the one
        // before.
        Instance_ActivateAll();
        UpdateActiveLists();
        Instance_DeactivateRegion(nullptr, Activation_Region(c.left, 0, c.width, 5), c.inside, false);
        EXPECT_EQ(Flags(), c.expected) << c.left << "+" << c.width << (c.inside ? " inside" : " outside");
    }
}

TEST_F(Activation, NotMeKeepsTheCallerAndListsFollowAtTheUpdate)
{
    Instance_DeactivateRegion(row[1], Activation_Region(0, 0, 100, 10), true, true);
    EXPECT_EQ(Flags(), "D.DDD");
    EXPECT_EQ(Room().instances.count, 5);  // lists move only at the update
    // The count already leaves out the four flagged instances, though the room's list still holds
    // them.
    EXPECT_EQ(Command_InstanceNumber(TARGET_ALL), 1);
    UpdateActiveLists();
    EXPECT_EQ(Room().instances.count, 1);
    EXPECT_EQ(Room().deactivated.count, 4);
    EXPECT_EQ(Object_Get(0)->instances_all.count, 0);

    Instance_ActivateRegion(Activation_Region(0, 0, 45, 10), true);
    EXPECT_EQ(Flags(), "...DD");
    // The outside form picks up rows 3 and 4, whose boxes start at 60 and 80, past the edge at 45.
    Instance_ActivateRegion(Activation_Region(0, 0, 45, 10), false);
    EXPECT_EQ(Flags(), ".....");
    UpdateActiveLists();
    EXPECT_EQ(Room().instances.count, 5);
    EXPECT_EQ(Room().deactivated.count, 0);

    Instance_DeactivateAll(row[2], true);
    EXPECT_EQ(Flags(), "DD.DD");
    // No update ran since the deactivation, so this takes it back while it is still pending.
    Instance_ActivateAll();
    EXPECT_EQ(Flags(), ".....");
}

TEST_F(Activation, ObjectTargetsIncludeDescendants)
{
    // Objects by position: a, b, c(child of b), a, b.
    Instance_DeactivateObject(nullptr, nullptr, 1);
    EXPECT_EQ(Flags(), ".DD.D");
    UpdateActiveLists();
    // The child's index reaches row 2 alone; the parent's own instances, rows 1 and 4, stay out.
    Instance_ActivateObject(nullptr, nullptr, 2);
    EXPECT_EQ(Flags(), ".D..D");
    Instance_ActivateObject(nullptr, nullptr, row[4]->id);
    EXPECT_EQ(Flags(), ".D...");
    Instance_ActivateObject(row[1], nullptr, TARGET_SELF);
    EXPECT_EQ(Flags(), ".....");
    Instance_DeactivateObject(row[0], nullptr, TARGET_SELF);
    EXPECT_EQ(Flags(), "D....");
    row[0]->destroyed = 1;
    Instance_ActivateObject(nullptr, nullptr, 0);
    EXPECT_TRUE(row[0]->deactivated);  // destroyed instances stay out
}

TEST_F(Activation, SpecialRegionKeepsAndForcesByList)
{
    RValue keep = RValue_MakeUndefined(), force = RValue_MakeUndefined();
    RValue v = RValue_MakeReal(double(row[1]->id));
    RValue_ArraySet(&keep, &v, 0);
    v = RValue_MakeReal(2);  // object c
    RValue_ArraySet(&force, &v, 0);
    RValue none = RValue_MakeReal(0);
    // Region 0..45 inside: row 0, 1, 2 touch it; 1 is kept, 2 is forced anyway.
    Instance_DeactivateRegionSpecial(nullptr, Activation_Region(0, 0, 45, 5), true, false, &keep, &force);
    EXPECT_EQ(Flags(), "D.D..");
    Instance_ActivateAll();
    // Parent index in the deactivate list takes its child too; a number is no list.
    v = RValue_MakeReal(1);
    RValue_ArraySet(&force, &v, 0);
    // The region 1000..1001 touches no box, so whatever goes is the doing of the last list.
    Instance_DeactivateRegionSpecial(nullptr, Activation_Region(1000, 0, 1, 1), true, false, &none, &force);
    EXPECT_EQ(Flags(), ".DD.D");
    RValue_Free(&keep);
    RValue_Free(&force);
}

TEST_F(Activation, SteadyStepsReuseTheQueue)
{
    // Lets the queue grow to what a step needs before its capacity and storage are noted.
    for (int step = 0; step < 3; ++step) {
        Instance_DeactivateRegion(nullptr, Activation_Region(0, 0, 30, 5), false, false);
        Instance_ActivateAll();
        UpdateActiveLists();
    }
    const int32_t capacity = Run_State().activation_changes.capacity;
    void** items = Run_State().activation_changes.items;
    for (int step = 0; step < 20; ++step) {
        Instance_DeactivateRegion(nullptr, Activation_Region(0, 0, 30, 5), false, false);
        Instance_DeactivateObject(nullptr, nullptr, 0);
        Instance_ActivateAll();
        UpdateActiveLists();
    }
    EXPECT_EQ(Run_State().activation_changes.capacity, capacity);
    // The address is checked as well: a queue freed and allocated anew at an equal size would pass
    // the capacity check alone.
    EXPECT_EQ(Run_State().activation_changes.items, items);
    EXPECT_EQ(Room().instances.count, 5);
}

// Counts every node that holds the instance instead of stopping at the first, so a double entry
// gives 2.
int Occurrences(const SLinkedList<CInstance>& list, const CInstance* i)
{
    int n = 0;
    for (auto* node = list.head; node != nullptr; node = node->next) n += node->item == i;
    return n;
}

TEST_F(Activation, ObjectChangedWhileDeactivatedJoinsItsListsOnce)
{
    // row[0] goes from a to c (whose parent is b) around a deactivation.
    enum Order { ChangeWhileParked, ChangeInDeactivatingStep, ChangeInReactivatingStep };
    for (Order order : {ChangeWhileParked, ChangeInDeactivatingStep, ChangeInReactivatingStep}) {
        SCOPED_TRACE(int(order));
        CInstance* i = row[0];
        // The round before left the instance as object c, so it goes back to a first; the
        // assertion below stops the test if that start is wrong.
        i->ChangeObject(0);
        Instance_ActivateAll();
        UpdateActiveLists();
        ASSERT_EQ(Occurrences(Object_Get(0)->instances, i), 1);

        Instance_DeactivateObject(nullptr, nullptr, i->id);
        ASSERT_TRUE(i->deactivated);
        // Here the deactivation and the object change are both pending at the same update.
        if (order == ChangeInDeactivatingStep) i->ChangeObject(2);
        UpdateActiveLists();
        if (order == ChangeWhileParked) {
            i->ChangeObject(2);
            UpdateActiveLists();
        }
        // While parked it may be on no list: not the old object's, the new one's or the parent's.
        for (int32_t o = 0; o < 3; ++o) {
            EXPECT_EQ(Occurrences(Object_Get(o)->instances, i), 0) << o;
            EXPECT_EQ(Occurrences(Object_Get(o)->instances_all, i), 0) << o;
        }

        Instance_ActivateObject(nullptr, nullptr, i->id);
        if (order == ChangeInReactivatingStep) i->ChangeObject(2);
        UpdateActiveLists();
        EXPECT_EQ(Occurrences(Object_Get(0)->instances, i), 0);
        EXPECT_EQ(Occurrences(Object_Get(0)->instances_all, i), 0);
        // An object's instances list holds only its own, instances_all its descendants' too, so
        // the parent b has it in the second alone.
        EXPECT_EQ(Occurrences(Object_Get(1)->instances, i), 0);
        EXPECT_EQ(Occurrences(Object_Get(1)->instances_all, i), 1);
        EXPECT_EQ(Occurrences(Object_Get(2)->instances, i), 1);
        EXPECT_EQ(Occurrences(Object_Get(2)->instances_all, i), 1);
        EXPECT_EQ(Command_InstanceNumber(2), 2);  // row[0] and row[2]
    }
}

}  // namespace
