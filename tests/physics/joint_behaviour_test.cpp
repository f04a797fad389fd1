// Joints in a stepped world: a rigid distance joint holds its length, a
// spring swings about its rest length, a rope only holds its maximum, and a
// revolute motor reaches its speed within its torque.
#include <algorithm>

#include "joints_fixture.h"

namespace {

using namespace joints_fixture;

struct Range {
    double low = 1e9, high = -1e9;
    void Add(double v)
    {
        low = std::min(low, v);
        high = std::max(high, v);
    }
};

TEST_F(JointsTest, RigidDistanceJointKeepsItsLengthAsItSwings)
{
    World().SetGravity(0, 10);
    Distance();
    Range apart;
    for (int k = 0; k < 120; ++k) {
        Step();
        apart.Add(Apart(anchor, ball));
    }
    EXPECT_GT(ball->physics_object->body->GetPosition().y, 10.5f);  // it swung down
    EXPECT_GT(apart.low, 50 * 0.99);
    EXPECT_LT(apart.high, 50 * 1.01);
}

TEST_F(JointsTest, SpringOscillatesAboutItsRestLength)
{
    const int32_t id = Distance();
    SetValue(id, kJointFrequency, 2);
    SetValue(id, kJointDampingRatio, 0);
    Physics_SetVariable(ball, PHY_POSITION_X, 160);  // stretched by 10 px
    Range apart;
    for (int k = 0; k < 60; ++k) {
        Step();
        apart.Add(Apart(anchor, ball));
    }
    EXPECT_GT(apart.high, 57);
    EXPECT_LT(apart.low, 43);
    EXPECT_NEAR((apart.low + apart.high) / 2, 50, 2);
}

TEST_F(JointsTest, RopeLetsBodiesApproachButNotPartBeyondItsLength)
{
    World().SetGravity(0, 10);
    CInstance* weight = Bound(1, 110, 70, Box(0.5f, 0.5f, 1));  // above the anchor, a little aside
    ASSERT_EQ(Create("physics_joint_rope_create", {Id(anchor), Id(weight), 100, 100, 110, 70, 50, 0}), 1);
    Range apart;
    for (int k = 0; k < 120; ++k) {
        Step();
        apart.Add(Apart(anchor, weight));
    }
    EXPECT_LT(apart.low, 15);  // fell past the anchor (connected bodies do not collide)
    EXPECT_GT(apart.high, 50 * 0.99);
    EXPECT_LT(apart.high, 50 * 1.01);
    EXPECT_GT(weight->physics_object->body->GetPosition().y, 14.5f);  // caught below the anchor
}

TEST_F(JointsTest, RevoluteMotorReachesItsSpeedWithinItsTorque)
{
    struct Case {
        double max_torque, expected_speed;
    };
    // The ball: 1 kg, inertia 1/6; 0.05 N m for 0.5 s gives 0.15 rad/s.
    const Case cases[] = {{1000, 3}, {0.05, 0.15}};
    double x = 200;
    for (const Case& c : cases) {
        x += 100;
        CInstance* wheel = Bound(1, float(x), 200, Box(0.5f, 0.5f, 1));
        Create("physics_joint_revolute_create", {Id(anchor), Id(wheel), x, 200, 0, 0, 0, c.max_torque, 3, 1, 0});
        Step(30);
        EXPECT_NEAR(wheel->physics_object->body->GetAngularVelocity(), c.expected_speed, c.expected_speed * 0.02)
            << c.max_torque;
    }
}

}  // namespace
