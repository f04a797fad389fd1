// A world without gravity holding a static anchor box at (100, 100) px and a
// dynamic ball box at (150, 100) px (scale 0.1, so 5 m apart), an instance
// without physics, and the joint built-ins called by name.
#pragma once

#include <cfloat>

#include "physics/joints.h"
#include "physics_fixture.h"

namespace joints_fixture {

using namespace physics_fixture;

struct JointsTest : PhysicsTest {
    CInstance* anchor = nullptr;
    CInstance* ball = nullptr;
    CInstance* plain = nullptr;

    void SetUp() override
    {
        PhysicsTest::SetUp();
        ASSERT_TRUE(Load({Obj("anchor"), Obj("ball"), Obj("plain")}));
        World(60, 0, 0);
        anchor = Bound(0, 100, 100, Box(1, 1, 0));
        ball = Bound(1, 150, 100, Box(0.5f, 0.5f, 1));
        plain = Room().AddInstance(0, 0, 2);
        g_errors.clear();
    }

    static double Id(const CInstance* i) { return i->id; }

    int32_t Create(const char* name, std::vector<double> args)
    {
        return int32_t(Call(name, std::move(args)).val);
    }
    // anchor to ball, centre to centre.
    int32_t Distance() { return Create("physics_joint_distance_create", {Id(anchor), Id(ball), 100, 100, 150, 100, 0}); }
    int32_t Revolute(double lower = -45, double upper = 45, double speed = 0, double torque = 0, bool motor = false)
    {
        return Create("physics_joint_revolute_create",
                      {Id(anchor), Id(ball), 150, 100, lower, upper, 1, torque, speed, motor ? 1.0 : 0.0, 0});
    }
    int32_t Prismatic(double lower = -10, double upper = 20)
    {
        return Create("physics_joint_prismatic_create", {Id(anchor), Id(ball), 150, 100, 1, 0, lower, upper, 1, 7, 0, 0, 0});
    }
    int32_t Rope(double length) { return Create("physics_joint_rope_create", {Id(anchor), Id(ball), 100, 100, 150, 100, length, 0}); }

    double Value(int32_t id, int32_t kind) { return Call("physics_joint_get_value", {double(id), double(kind)}).val; }
    void SetValue(int32_t id, int32_t kind, double v) { Call("physics_joint_set_value", {double(id), double(kind), v}); }

    template <typename T>
    static T* Library(int32_t id)
    {
        CPhysicsJoint* h = PhysicsJoint_Find(id);
        return h != nullptr ? static_cast<T*>(h->joint) : nullptr;
    }

    // The reports since the last call, then none after two more steps.
    void ExpectReports(const std::vector<std::string>& reports)
    {
        EXPECT_EQ(g_errors, reports);
        g_errors.clear();
        Step(2);
        EXPECT_TRUE(g_errors.empty());
        g_errors.clear();
    }

    // Distance between the two bodies' centres, pixels.
    double Apart(const CInstance* a, const CInstance* b) const
    {
        return double(b2Distance(a->physics_object->body->GetPosition(), b->physics_object->body->GetPosition())) / 0.1;
    }
};

}  // namespace joints_fixture
