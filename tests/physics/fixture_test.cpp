// Fixture records: defaults, shapes and their point lists, the convexity
// and order check, ids.
#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

class FixtureTest : public PhysicsTest {};

TEST_F(FixtureTest, NewRecordHasTheDefaults)
{
    const CPhysicsFixture* f = PhysicsFixture_Create();
    EXPECT_FLOAT_EQ(f->friction, 0.2f);
    EXPECT_EQ(f->category, 1u);
    EXPECT_EQ(f->mask, 0xFFFFu);
    EXPECT_EQ(f->group, 0);
    EXPECT_TRUE(f->awake);
    EXPECT_FALSE(f->kinematic);
    EXPECT_EQ(f->density, 0.0f);
    EXPECT_EQ(f->restitution, 0.0f);
    EXPECT_FALSE(f->sensor);
    EXPECT_EQ(f->shape, FixtureShape::None);
}

TEST_F(FixtureTest, PolygonMustGoClockwiseOnScreen)
{
    CPhysicsFixture* clockwise = PhysicsFixture_Create();
    clockwise->SetPolygonShape();
    // Edge (1, 0) turns into edge (0, 1), a cross product of 1 x 1 - 0 x 0 = +1, the sense the
    // check accepts.
    for (b2Vec2 p : {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(1, 1), b2Vec2(0, 1)}) EXPECT_TRUE(clockwise->AddPoint(p.x, p.y));
    EXPECT_TRUE(g_errors.empty());

    CPhysicsFixture* reverse = PhysicsFixture_Create();
    reverse->SetPolygonShape();
    // Two points make no turn yet, so both pass. The third turns edge (1, 0) into (0, -1), a cross
    // product of -1, and is reported under id 2, as this is the test's second record.
    EXPECT_TRUE(reverse->AddPoint(0, 1));
    EXPECT_TRUE(reverse->AddPoint(1, 1));
    error_sink::ExpectFatal expect("ERROR: The polygon shape for fixture 2 is concave or ordered anti-clockwise");
    EXPECT_FALSE(reverse->AddPoint(1, 0));
    EXPECT_EQ(reverse->points.size(), 3u);  // the point stays
    EXPECT_EQ(g_errors, std::vector<std::string>{
                            "FATAL ERROR: The polygon shape for fixture 2 is concave or ordered anti-clockwise"});
}

TEST_F(FixtureTest, PolygonTakesEightPoints)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * 2.0f * kPhysicsPi / 8.0f;  // clockwise on screen (y down)
        EXPECT_TRUE(f->AddPoint(std::cos(a), std::sin(a))) << k;
    }
    // The centre would break the order as well, but a point failing that check stays in the list.
    // A count still at 8 shows that the limit refused it before it was stored.
    EXPECT_FALSE(f->AddPoint(0, 0));
    EXPECT_EQ(f->points.size(), 8u);
}

TEST_F(FixtureTest, ChainGrowsByHalf)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetChainShape(false);
    EXPECT_EQ(f->point_capacity, 8);
    // Point count, then expected capacity. The list grows only when full: the ninth point makes it
    // 8 + 4 = 12, the thirteenth 12 + 6 = 18.
    const std::pair<int, int32_t> steps[] = {{8, 8}, {9, 12}, {12, 12}, {13, 18}};
    int added = 0;
    for (auto [count, capacity] : steps) {
        while (added < count) EXPECT_TRUE(f->AddPoint(float(added++), 0));
        EXPECT_EQ(f->point_capacity, capacity) << count;
    }
}

TEST_F(FixtureTest, ShapesWithoutPointsRefusePoints)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    EXPECT_FALSE(f->AddPoint(1, 1));  // no shape yet
    f->SetCircleShape(1);
    EXPECT_FALSE(f->AddPoint(1, 1));
    f->SetBoxShape(1, 1);
    EXPECT_FALSE(f->AddPoint(1, 1));
    f->SetEdgeShape(0, 0, 1, 0);
    EXPECT_FALSE(f->AddPoint(1, 1));
    // These are the edge's own two ends, given with its shape.
    EXPECT_EQ(f->points.size(), 2u);
    f->SetPolygonShape();
    EXPECT_TRUE(f->points.empty());
}

TEST_F(FixtureTest, IdsAreNeverReused)
{
    EXPECT_EQ(PhysicsFixture_Create()->id, 1);
    EXPECT_EQ(PhysicsFixture_Create()->id, 2);
    EXPECT_TRUE(PhysicsFixture_Delete(1));
    EXPECT_FALSE(PhysicsFixture_Delete(1));
    // Deleting record 1 does not free its number, so a stale id finds nothing instead of a newer
    // record.
    EXPECT_EQ(PhysicsFixture_Create()->id, 3);
    EXPECT_EQ(PhysicsFixture_Find(1), nullptr);
    EXPECT_NE(PhysicsFixture_Find(3), nullptr);
}

}  // namespace
