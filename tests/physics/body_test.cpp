// Bodies bound to instances: where the body goes, its type, bound ids, the
// phy_ variables read and written on it, and overlap tests.
#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

class BodyTest : public PhysicsTest {
protected:
    // The base fixture comes first, then the one object these tests make their instances from. A
    // failed load is fatal, so the test body does not run.
    void SetUp() override
    {
        PhysicsTest::SetUp();
        ASSERT_TRUE(Load({Obj("thing")}));
    }
};

TEST_F(BodyTest, BindPutsTheBodyOriginAtInstanceMinusRotatedOffset)
{
    World(60, 0, 0);
    struct Case {
        float angle, body_x, body_y;
    };
    // At 0.1 m per pixel the instance is at (10, 5) m and the offset is 1 m along x. Unrotated,
    // the body lands at (10 - 1, 5) = (9, 5). Turned by 90 with y pointing down, the offset
    // becomes (0, -1), which gives (10, 6).
    for (const Case& c : {Case{0, 9, 5}, Case{90, 10, 6}}) {
        CInstance* i = Room().AddInstance(100, 50, 0);
        i->SetImageAngle(c.angle);
        ASSERT_EQ(World().BindFixture(Box(1, 1, 0.5f), i, 10, 0), 0);
        const b2Vec2 p = i->physics_object->body->GetPosition();
        EXPECT_NEAR(p.x, c.body_x, 1e-5) << c.angle;
        EXPECT_NEAR(p.y, c.body_y, 1e-5) << c.angle;
    }
    // The step writes the body's place back to the instance. With the offset added again, both
    // instances must be where they began; a sign or angle that differs between the two directions
    // would shift them.
    Step();
    for (CInstance* i = Room().instances.head; i != nullptr; i = i->next) {
        EXPECT_NEAR(i->x, 100.0f, 1e-3);
        EXPECT_NEAR(i->y, 50.0f, 1e-3);
    }
}

TEST_F(BodyTest, DensityAndKinematicFlagChooseTheBodyType)
{
    World();
    struct Case {
        float density;
        bool kinematic;
        b2BodyType type;
    };
    // The kinematic flag counts only at density 0; any density above 0 in these rows gives a
    // dynamic body, flag or not.
    const Case cases[] = {{0, false, b2_staticBody}, {0, true, b2_kinematicBody}, {0.5f, false, b2_dynamicBody},
                          {0.5f, true, b2_dynamicBody}};
    for (const Case& c : cases) {
        CPhysicsFixture* f = Box(1, 1, c.density);
        // Set before Bound, because the type is chosen when the fixture is bound.
        f->kinematic = c.kinematic;
        CInstance* i = Bound(0, 0, 0, f);
        EXPECT_EQ(i->physics_object->body->GetType(), c.type) << c.density << " " << c.kinematic;
    }
}

TEST_F(BodyTest, BoundIdsCountPerInstanceAndAreNotReused)
{
    World();
    CInstance* i = Bound(0, 0, 0, Box(1, 1, 1));
    EXPECT_EQ(World().BindFixture(Box(1, 1, 1), i, 0, 0), 1);
    EXPECT_TRUE(i->physics_object->RemoveFixture(0));
    EXPECT_FALSE(i->physics_object->RemoveFixture(0));
    // Id 0 is free again, yet the next fixture gets 2, so an id kept by a script cannot come to
    // mean another fixture.
    EXPECT_EQ(World().BindFixture(Box(1, 1, 1), i, 0, 0), 2);
    // A removed id reads as friction 0, not as an error.
    EXPECT_EQ(i->physics_object->GetFixtureFriction(0), 0.0f);
    EXPECT_FLOAT_EQ(i->physics_object->GetFixtureFriction(2), 0.2f);
}

TEST_F(BodyTest, ChainBindsAsOneIdOfTwoSidedEdges)
{
    World();
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetChainShape(true);
    for (b2Vec2 p : {b2Vec2(0, 0), b2Vec2(4, 0), b2Vec2(4, 4), b2Vec2(0, 4)}) f->AddPoint(p.x, p.y);
    CInstance* i = Bound(0, 0, 0, f);
    int count = 0;
    for (b2Fixture* k = i->physics_object->body->GetFixtureList(); k != nullptr; k = k->GetNext()) ++count;
    EXPECT_EQ(count, 4);  // a loop closes last to first
    // The four edges share bound id 0, so this single removal has to take them all off the body.
    EXPECT_TRUE(i->physics_object->RemoveFixture(0));
    EXPECT_EQ(i->physics_object->body->GetFixtureList(), nullptr);
}

TEST_F(BodyTest, SpeedAndRotationConvertWithScaleRateAndSign)
{
    World(60, 0, 0);
    CInstance* i = Bound(0, 100, 100, Box(1, 1, 1));
    // Speed is in pixels per step: 2 px x 60 steps a second x 0.1 m per pixel = 12 m/s.
    ASSERT_TRUE(Physics_SetVariable(i, PHY_SPEED_X, 2));
    EXPECT_FLOAT_EQ(i->physics_object->body->GetLinearVelocity().x, 12.0f);
    ASSERT_TRUE(Physics_SetVariable(i, PHY_ROTATION, 90));
    EXPECT_FLOAT_EQ(i->physics_object->body->GetAngle(), kPhysicsPi / 2);
    Step();
    // The body's angle and image_angle run in opposite directions, so +90 on the body comes back
    // as -90 on the instance.
    EXPECT_NEAR(i->image_angle, -90.0f, 1e-3);
}

TEST_F(BodyTest, LinearVelocityOnAStaticBodyMakesItKinematic)
{
    World(60, 0, 0);
    // Density 0 makes the body static, and Box2D does not move a static body whatever its
    // velocity. The write therefore has to change its type as well; 60 px/s over one step of 1/60
    // s is then 1 px, from 100 to 101.
    CInstance* i = Bound(0, 100, 100, Box(1, 1, 0));
    ASSERT_TRUE(Physics_SetVariable(i, PHY_LINEAR_VELOCITY_X, 60));
    EXPECT_EQ(i->physics_object->body->GetType(), b2_kinematicBody);
    Step();
    EXPECT_NEAR(i->x, 101.0f, 1e-3);
}

TEST_F(BodyTest, EveryVariableReadsAndWritesTheBody)
{
    World(60, 0, 0);
    CInstance* i = Bound(0, 30, 40, Box(1, 1, 1));
    struct Case {
        PhysicsVariable which;
        double write;  // NAN: read-only
        double read;
    };
    // Mass of a 2 m x 2 m box of density 1 is 4; inertia 4 * (4 + 4) / 12.
    const Case cases[] = {
        {PHY_POSITION_X, 50, 50},
        {PHY_POSITION_Y, 70, 70},
        {PHY_ROTATION, 45, 45},
        {PHY_LINEAR_VELOCITY_X, 30, 30},
        {PHY_LINEAR_VELOCITY_Y, -60, -60},
        {PHY_SPEED_X, 1, 1},
        {PHY_SPEED_Y, 2, 2},
        {PHY_SPEED, NAN, std::sqrt(5.0)},
        {PHY_ANGULAR_VELOCITY, 90, 90},
        {PHY_LINEAR_DAMPING, 0.25, 0.25},
        {PHY_ANGULAR_DAMPING, 0.75, 0.75},
        {PHY_BULLET, 0.5, 0},
        {PHY_BULLET, 0.51, 1},
        {PHY_FIXED_ROTATION, 1, 1},
        {PHY_FIXED_ROTATION, 0, 0},
        {PHY_ACTIVE, 0, 0},
        {PHY_ACTIVE, 1, 1},
        {PHY_MASS, NAN, 4},
        {PHY_INERTIA, NAN, 4.0 * 8.0 / 12.0},
        {PHY_COM_X, NAN, 50},
        {PHY_COM_Y, NAN, 70},
        {PHY_DYNAMIC, NAN, 1},
        {PHY_KINEMATIC, NAN, 0},
        {PHY_SLEEPING, NAN, 0},
        {PHY_POSITION_XPREVIOUS, NAN, 30},
        {PHY_POSITION_YPREVIOUS, NAN, 40},
    };
    // The rows run in order on one body and build on each other. PHY_SPEED is the length of the
    // (1, 2) written just before it, and the centre of mass follows the written position (50, 70).
    // The previous position stays at (30, 40) because no step runs. Fixed rotation is switched off
    // again before the inertia is read, since Box2D gives a body with fixed rotation none.
    for (const Case& c : cases) {
        // NAN compares unequal even to itself, so read-only rows have to be told apart with isnan.
        if (!std::isnan(c.write)) {
            EXPECT_TRUE(Physics_SetVariable(i, c.which, c.write)) << c.which;
        }
        EXPECT_NEAR(Get(i, c.which), c.read, 1e-4) << c.which;
    }
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(BodyTest, OverlapTestPlacesTheFirstBodyAtTheProbe)
{
    World(60, 0, 0);
    CInstance* a = Bound(0, 0, 0, Box(1, 1, 1));
    CInstance* b = Bound(0, 100, 0, Box(1, 1, 1));
    EXPECT_FALSE(World().TestOverlap(a, b, 0, 0, 0));
    // TestOverlap takes its probe in metres. The boxes reach 1 m each way and b is at 10 m, so
    // with a at 9.5 they overlap, while from 0 there is a gap of 8 m.
    EXPECT_TRUE(World().TestOverlap(a, b, 9.5f, 0, 0));
    // The script function takes pixels instead: 95 is the same 9.5 m probe, and 300 puts the box
    // 20 m past b.
    EXPECT_EQ(Call("physics_test_overlap", {95, 0, 0, double(b->id)}, a).val, 1.0);
    EXPECT_EQ(Call("physics_test_overlap", {300, 0, 0, double(b->id)}, a).val, 0.0);
}

}  // namespace
