// Values Box2D would stop the process on are refused with a report, and
// the game goes on.
#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

// Two routes are tried: binding a new instance with a bad fixture or position, and changing the
// valid body that SetUp leaves in the world. Either way the refusal must show as one report in
// g_errors.
class RefusalsTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        ASSERT_TRUE(Load({Obj("thing")}));
        World(60, 0, 10);
        body = Bound(0, 100, 100, Box(1, 1, 1));
        // ExpectReport compares the whole list, so anything reported during setup would fail the
        // first check of a test.
        g_errors.clear();
    }
    // Binds a fresh instance; the bind's answer.
    int32_t BindNew(CPhysicsFixture* f, float x = 50, float y = 50)
    {
        CInstance* i = Room().AddInstance(x, y, 0);
        // A refused bind answers -1; LongChains takes 0 or more as accepted.
        return World().BindFixture(f, i, 0, 0);
    }
    // Comparing the whole list fails on a missing, second or differently worded report, trailing
    // space included. The list is emptied before stepping, so a report raised by the steps
    // themselves is caught too.
    void ExpectReport(const std::string& report)
    {
        EXPECT_EQ(g_errors, std::vector<std::string>{report});
        g_errors.clear();
        Step(2);  // the world still steps
        EXPECT_TRUE(g_errors.empty());
    }
    CInstance* body = nullptr;
};

TEST_F(RefusalsTest, CollinearPolygon)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    // AddPoint accepts the points one by one; that they lie on one line shows when the bind builds
    // the hull.
    for (float x : {0.0f, 1.0f, 2.0f}) EXPECT_TRUE(f->AddPoint(x, 0));
    EXPECT_EQ(BindNew(f), -1);
    ExpectReport("polygon keeps at least 3 vertices after welding and hull ");
}

TEST_F(RefusalsTest, PolygonOfWeldedPoints)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    // These points do form a triangle, but its longest side is about 0.0014, under the 0.0025
    // (half the linear slop) within which Box2D welds vertices, so fewer than 3 remain.
    for (b2Vec2 p : {b2Vec2(0, 0), b2Vec2(0.001f, 0), b2Vec2(0.001f, 0.001f)}) f->AddPoint(p.x, p.y);
    EXPECT_EQ(BindNew(f), -1);
    ExpectReport("polygon keeps at least 3 vertices after welding and hull ");
}

TEST_F(RefusalsTest, ZeroLengthEdge)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetEdgeShape(1, 1, 1, 1);
    EXPECT_EQ(BindNew(f), -1);
    ExpectReport("segment length > linear slop ");
}

TEST_F(RefusalsTest, ZeroLengthChainSegment)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetChainShape(false);
    // The first segment has length 1 and the second 0, so a check of the first segment alone would
    // miss it.
    for (float x : {0.0f, 1.0f, 1.0f}) f->AddPoint(x, 0);
    EXPECT_EQ(BindNew(f), -1);
    ExpectReport("segment length > linear slop ");
}

TEST_F(RefusalsTest, ShortChains)
{
    CPhysicsFixture* open = PhysicsFixture_Create();
    open->SetChainShape(false);
    open->AddPoint(0, 0);
    EXPECT_EQ(BindNew(open), -1);
    ExpectReport("chain count >= 2 ");
    CPhysicsFixture* loop = PhysicsFixture_Create();
    loop->SetChainShape(true);
    loop->AddPoint(0, 0);
    loop->AddPoint(1, 0);
    EXPECT_EQ(BindNew(loop), -1);
    ExpectReport("chain loop count >= 3 ");
}

// A chain folded on itself costs the square of its length in the step after
// the bind: the longest that binds is kChainPointLimit points.
TEST_F(RefusalsTest, LongChains)
{
    for (const bool loop : {false, true}) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetChainShape(loop);
        // Alternating y between 0 and 1 keeps neighbours about 1.41 apart, so the segment length
        // check stays quiet and the point count decides.
        for (int i = 0; i < kChainPointLimit; ++i) f->AddPoint(float(i), float(i % 2));
        EXPECT_GE(BindNew(f), 0) << loop;
        EXPECT_TRUE(g_errors.empty()) << loop;
        // The same fixture, already bound once, now holds kChainPointLimit + 1 points, which tests
        // both sides of the bound.
        f->AddPoint(-1, 0);
        EXPECT_EQ(BindNew(f), -1) << loop;
        ExpectReport("chain count <= " + std::to_string(kChainPointLimit) + " ");
    }
}

TEST_F(RefusalsTest, NonFinitePosition)
{
    EXPECT_EQ(BindNew(Box(1, 1, 1), NAN, 0), -1);
    ExpectReport("body position and angle are finite ");
    // The setter answers true although the value is refused; the refusal shows in the report.
    EXPECT_TRUE(Physics_SetVariable(body, PHY_POSITION_X, INFINITY));
    ExpectReport("position is finite ");
}

TEST_F(RefusalsTest, NonFiniteLength)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetCircleShape(NAN);
    EXPECT_EQ(BindNew(f), -1);
    ExpectReport("circle radius is finite ");
}

TEST_F(RefusalsTest, NonFiniteAngle)
{
    EXPECT_TRUE(Physics_SetVariable(body, PHY_ROTATION, NAN));
    ExpectReport("angle is finite ");
}

TEST_F(RefusalsTest, NonFiniteVelocities)
{
    EXPECT_TRUE(Physics_SetVariable(body, PHY_LINEAR_VELOCITY_Y, NAN));
    ExpectReport("velocity is finite ");
    EXPECT_TRUE(Physics_SetVariable(body, PHY_ANGULAR_VELOCITY, INFINITY));
    ExpectReport("angular velocity is finite ");
}

TEST_F(RefusalsTest, NonFiniteForce)
{
    // 1e300 is a finite double, so a check made before narrowing to float would let it through.
    Call("physics_apply_force", {100, 100, 1e300, 0}, body);  // beyond float range
    ExpectReport("force and point are finite ");
}

TEST_F(RefusalsTest, NonFiniteGravity)
{
    Call("physics_world_gravity", {1e300, 0});  // beyond float range
    ExpectReport("gravity is finite ");
    // The refused call leaves the gravity from SetUp untouched.
    EXPECT_EQ(World().world->GetGravity(), b2Vec2(0, 10));
}

TEST_F(RefusalsTest, NegativeDensity)
{
    EXPECT_EQ(BindNew(Box(1, 1, -1)), -1);
    ExpectReport("density >= 0 ");
    Call("physics_set_density", {0, -2}, body);
    ExpectReport("density >= 0 ");
}

TEST_F(RefusalsTest, MassDataWithInertiaNotAboveMassTimesCentreSquared)
{
    Call("physics_mass_properties", {2, 10, 0, 2}, body);  // 2 <= 2 * 1^2
    ExpectReport("inertia > mass * |centre|^2 ");
    // The centre at 10 pixels is 1 metre out, so mass 2 takes up 2 of the inertia: 3 leaves 1
    // about the centre, where the 2 above left 0.
    Call("physics_mass_properties", {2, 10, 0, 3}, body);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(RefusalsTest, NegativeDamping)
{
    CPhysicsFixture* f = Box(1, 1, 1);
    f->linear_damping = -1;
    EXPECT_EQ(BindNew(f), -1);
    ExpectReport("damping >= 0 ");
}

}  // namespace
