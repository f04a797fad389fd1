// Collision categories: objects get category bits in bind order, masks
// follow their collision events, children with as many partners as their
// parent share its category, and the 33rd owner gets none.
#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

class CategoriesTest : public PhysicsTest {
protected:
    CInstance* BindBox(int32_t object) { return Bound(object, 0, 0, Box(1, 1, 1)); }
    static b2Fixture* FixtureOf(const CInstance* i) { return i->physics_object->body->GetFixtureList(); }
};

TEST_F(CategoriesTest, PartnersMasksGrowBothWays)
{
    ASSERT_TRUE(Load({Obj("A", -100, {Hits(1)}), Obj("B")}));
    CPhysicsWorld& w = World();
    CInstance* a = BindBox(0);
    EXPECT_EQ(w.categories[0].owner, 0);
    EXPECT_EQ(Physics_FixtureCategory(FixtureOf(a)), 1u);
    EXPECT_EQ(Physics_FixtureMask(FixtureOf(a)), 0u);
    CInstance* b = BindBox(1);
    EXPECT_EQ(w.categories[1].bits, 2u);
    EXPECT_EQ(w.categories[1].mask, 1u);
    EXPECT_EQ(w.categories[0].mask, 2u);
    EXPECT_EQ(Physics_FixtureCategory(FixtureOf(b)), 2u);
    EXPECT_EQ(Physics_FixtureMask(FixtureOf(b)), 1u);
    EXPECT_EQ(Physics_FixtureMask(FixtureOf(a)), 2u);  // refreshed
}

TEST_F(CategoriesTest, ObjectWithoutEventsCollidesWithNothing)
{
    ASSERT_TRUE(Load({Obj("ghost"), Obj("floor", -100, {Hits(1)})}));
    World();
    CInstance* ghost = BindBox(0);
    EXPECT_EQ(Physics_FixtureCategory(FixtureOf(ghost)), 0u);
    EXPECT_EQ(Physics_FixtureMask(FixtureOf(ghost)), 0u);
    EXPECT_EQ(ghost->physics_object->category, -1);
}

TEST_F(CategoriesTest, ChildrenShareTheParentsCategoryOnlyWithTheSamePartnerCount)
{
    // 0 A hits 1 T; 2 C child of A, nothing of its own; 3 D child of A, also hits 4 U.
    ASSERT_TRUE(Load({Obj("A", -100, {Hits(1)}), Obj("T"), Obj("C", 0), Obj("D", 0, {Hits(4)}), Obj("U")}));
    CPhysicsWorld& w = World();
    BindBox(0);
    CInstance* c = BindBox(2);
    CInstance* d = BindBox(3);
    EXPECT_EQ(c->physics_object->category, 0);
    EXPECT_EQ(d->physics_object->category, 1);
    EXPECT_EQ(w.categories[1].owner, 3);
}

TEST_F(CategoriesTest, ObjectHittingItselfCollidesWithItsOwnInstances)
{
    ASSERT_TRUE(Load({Obj("self", -100, {Hits(0)})}));
    World();
    CInstance* a = BindBox(0);
    EXPECT_EQ(Physics_FixtureCategory(FixtureOf(a)) & Physics_FixtureMask(FixtureOf(a)), 1u);
}

TEST_F(CategoriesTest, ThirtyThirdOwnerIsReportedAndCollidesWithNothing)
{
    std::vector<std::optional<ObjectSpec>> objects;
    for (int k = 0; k < 33; ++k) objects.push_back(Obj("o" + std::to_string(k), -100, {Hits(k)}));
    ASSERT_TRUE(Load(objects));
    World();
    for (int k = 0; k < 32; ++k) BindBox(k);
    EXPECT_TRUE(g_errors.empty());
    CInstance* last = BindBox(32);
    EXPECT_EQ(g_errors, std::vector<std::string>{"Unable to assign a collision category for object o32.\nConsider using "
                                                 "parenting to reduce collision overheads where possible."});
    EXPECT_EQ(Physics_FixtureCategory(FixtureOf(last)), 0u);
    EXPECT_EQ(Physics_FixtureMask(FixtureOf(last)), 0u);
}

TEST_F(CategoriesTest, GroupRuleOverridesCategories)
{
    ASSERT_TRUE(Load({Obj("ghost")}));
    World();
    struct Case {
        int16_t group_a, group_b;
        bool collide;
    };
    for (const Case& c : {Case{2, 2, true}, Case{-2, -2, false}, Case{2, 3, false}, Case{0, 0, false}}) {
        CPhysicsFixture* fa = Box(1, 1, 1);
        fa->group = c.group_a;
        CPhysicsFixture* fb = Box(1, 1, 1);
        fb->group = c.group_b;
        CInstance* a = Bound(0, 0, 0, fa);
        CInstance* b = Bound(0, 0, 0, fb);
        EXPECT_EQ(World().filter.ShouldCollide(FixtureOf(a), FixtureOf(b)), c.collide) << c.group_a << " " << c.group_b;
    }
}

}  // namespace
