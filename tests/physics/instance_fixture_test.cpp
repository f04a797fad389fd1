// The body an instance of a physics object gets from its object's shape:
// circle radius and offset with the image scale, polygon points scaled and
// reversed for a mirrored image, and the two shape messages.
#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

// Knows sprite 0 alone, the one PhysicsObject gives its objects; for another index it returns
// false and leaves out untouched.
bool AnySprite(int32_t index, SpriteInfo* out)
{
    if (index != 0) return false;
    *out = SpriteInfo();
    out->frames = 1;
    return true;
}

ObjectSpec PhysicsObject(const std::string& name, int32_t shape, std::vector<std::pair<float, float>> points)
{
    ObjectSpec o = Obj(name);
    o.sprite = 0;
    o.physics = true;
    o.shape = shape;
    o.density = 1.0f;
    o.points = std::move(points);
    return o;
}

class InstanceFixtureTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        SpriteSeam_SetLookup(AnySprite);
        // The tests pick objects by their position here: 0 is ball, 1 dot, 2 square.
        ASSERT_TRUE(Load({PhysicsObject("ball", 0, {{2, 3}, {5, 0}}), PhysicsObject("dot", 0, {{2, 3}}),
                          PhysicsObject("square", 2, {{0, 0}, {10, 0}, {10, 10}, {0, 10}})}));
        World(60, 0, 0);
    }
    CInstance* Made(int32_t object, float xscale, float yscale)
    {
        CInstance* i = Room().AddInstance(100, 100, object);
        i->SetImageXScale(xscale);
        i->SetImageYScale(yscale);
        // Cleared just before the rebuild, so a test sees only what the rebuild reports. The
        // scales are set earlier because the shape is built from them.
        g_errors.clear();
        i->RebuildPhysics(&Room());
        return i;
    }
};

TEST_F(InstanceFixtureTest, CircleTakesTheImageScale)
{
    struct Case {
        float xscale, yscale, radius, offset_x, offset_y;
        std::vector<std::string> errors;
    };
    // The ball's centre is (2, 3) and its radius 5 px, the x of its second point. At scale 2 that
    // is 10 px, 1 m in this world, with offset -(2 x 2), -(3 x 2). The uneven scale is reported,
    // yet still gives a body, sized as at scale 1.
    const Case cases[] = {
        {2, 2, 1.0f, -4, -6, {}},
        {2, 1, 0.5f, -2, -3,
         {"Image scale for physics object using circle collision should not vary across axes: ball\n"}},
    };
    for (const Case& c : cases) {
        CInstance* i = Made(0, c.xscale, c.yscale);
        EXPECT_EQ(g_errors, c.errors);
        ASSERT_NE(i->physics_object, nullptr);
        const b2Fixture* f = i->physics_object->body->GetFixtureList();
        EXPECT_FLOAT_EQ(f->GetShape()->m_radius, c.radius);
        EXPECT_FLOAT_EQ(i->physics_object->offset_x, c.offset_x);
        EXPECT_FLOAT_EQ(i->physics_object->offset_y, c.offset_y);
    }
}

TEST_F(InstanceFixtureTest, CircleWithoutItsRimPointIsCorrupt)
{
    CInstance* i = Made(1, 1, 1);
    EXPECT_EQ(g_errors, std::vector<std::string>{"Corrupt shape data for dot\n"});
    EXPECT_EQ(i->physics_object, nullptr);
}

TEST_F(InstanceFixtureTest, MirroredPolygonKeepsItsOrder)
{
    // One negative scale turns the corners anti-clockwise unless they are reversed; two cancel
    // out, so the last case must keep the order as given.
    for (std::pair<float, float> scale : {std::pair{1.0f, 1.0f}, {-1.0f, 1.0f}, {1.0f, -2.0f}, {-1.0f, -1.0f}}) {
        CInstance* i = Made(2, scale.first, scale.second);
        EXPECT_TRUE(g_errors.empty()) << scale.first << " " << scale.second;
        ASSERT_NE(i->physics_object, nullptr);
        const b2AABB box = i->physics_object->body->GetFixtureList()->GetAABB(0);
        // The 10 px side is 1 m at scale 1, so the width in metres equals the scale's size, plus
        // Box2D's polygon skin on both sides.
        EXPECT_NEAR(box.upperBound.x - box.lowerBound.x, std::fabs(scale.first) + 2 * b2_polygonRadius, 1e-4);
        EXPECT_NEAR(box.upperBound.y - box.lowerBound.y, std::fabs(scale.second) + 2 * b2_polygonRadius, 1e-4);
    }
}

}  // namespace
