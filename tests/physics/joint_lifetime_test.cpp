// How long joint handles live: every route that deletes a joint or its body
// takes the handle (and any gear coupling it) along, so a later call with
// the id reports "A joint does not exist" and nothing reaches freed memory.
#include <functional>

#include "joints_fixture.h"

namespace {

using namespace joints_fixture;

// A revolute joint (ground to wheel) and a prismatic joint (ground to
// slider) coupled by a gear.
struct GearRig {
    CInstance* ground;
    CInstance* wheel;
    CInstance* slider;
    int32_t revolute, prismatic, gear;
};

class JointLifetimeTest : public JointsTest {
protected:
    GearRig MakeRig(float y)
    {
        GearRig r{};
        r.ground = Bound(0, 100, y, Box(1, 1, 0));
        r.wheel = Bound(1, 150, y, Box(0.5f, 0.5f, 1));
        r.slider = Bound(1, 250, y, Box(0.5f, 0.5f, 1));
        r.revolute = Create("physics_joint_revolute_create",
                            {Id(r.ground), Id(r.wheel), 150, y, 0, 0, 0, 0, 0, 0, 0});
        r.prismatic = Create("physics_joint_prismatic_create",
                             {Id(r.ground), Id(r.slider), 250, y, 1, 0, 0, 0, 0, 0, 0, 0, 0});
        r.gear = Create("physics_joint_gear_create",
                        {Id(r.wheel), Id(r.slider), double(r.revolute), double(r.prismatic), 1});
        return r;
    }
    bool Exists(int32_t id) { return PhysicsJoint_Find(id) != nullptr; }
};

TEST_F(JointLifetimeTest, GearGoesWithEitherOfItsJointsWhateverTheRoute)
{
    struct Case {
        const char* what;
        std::function<void(JointLifetimeTest*, GearRig&)> route;
        bool revolute, prismatic, gear;  // left afterwards
    };
    const Case cases[] = {
        {"gear deleted first", [](auto* t, GearRig& r) { t->Call("physics_joint_delete", {double(r.gear)}); }, true,
         true, false},
        {"revolute deleted first", [](auto* t, GearRig& r) { t->Call("physics_joint_delete", {double(r.revolute)}); },
         false, true, false},
        {"prismatic deleted first", [](auto* t, GearRig& r) { t->Call("physics_joint_delete", {double(r.prismatic)}); },
         true, false, false},
        {"slider destroyed", [](auto* t, GearRig& r) { t->Room().RemoveInstance(r.slider); r.slider = nullptr; }, true,
         false, false},
        {"ground destroyed", [](auto* t, GearRig& r) { t->Room().RemoveInstance(r.ground); r.ground = nullptr; }, false,
         false, false},
        {"wheel's physics rebuilt", [](auto*, GearRig& r) { Physics_DestroyInstanceBody(r.wheel); }, false, true,
         false},
    };
    float y = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        y += 100;
        GearRig r = MakeRig(y);
        ASSERT_GT(r.gear, 0);
        const int32_t before = PhysicsJoint_Count();
        c.route(this, r);
        EXPECT_EQ(Exists(r.revolute), c.revolute);
        EXPECT_EQ(Exists(r.prismatic), c.prismatic);
        EXPECT_EQ(Exists(r.gear), c.gear);
        EXPECT_EQ(PhysicsJoint_Count(), before - 3 + int(c.revolute) + int(c.prismatic) + int(c.gear));
        EXPECT_EQ(World().world->GetJointCount(), PhysicsJoint_Count());
        Step(5);
        Value(r.gear, kJointReactionTorque);
        ExpectReports({"A joint does not exist"});
        // The rest goes with the rig's instances.
        for (CInstance* i : {r.ground, r.wheel, r.slider})
            if (i != nullptr) Room().RemoveInstance(i);
        EXPECT_EQ(World().world->GetJointCount(), 0);
        EXPECT_EQ(PhysicsJoint_Count(), 0);
    }
}

TEST_F(JointLifetimeTest, KeptWorldsJointsAnswerFromAnotherRoomUntilTheWorldGoes)
{
    const int32_t first = Distance();
    const int32_t second = Revolute();
    CPhysicsWorld* kept = room->physics_world;
    RunRoom other;
    Run_SetCurrentRoom(&other);
    // Read and changed in their own world, with its scale.
    EXPECT_NEAR(Value(first, kJointLength1), 50, 1e-3);
    SetValue(first, kJointLength1, 3);
    EXPECT_NEAR(Value(first, kJointLength1), 30, 1e-3);
    Call("physics_joint_delete", {double(first)});
    ExpectReports({"The current room does not have a physics world representation"});
    // With a world of its own, the other room deletes the joint from the
    // world it lives in.
    other.physics_world = Physics_MakeWorld(0.5f, 60, 0, 10);
    Call("physics_joint_delete", {double(first)});
    EXPECT_EQ(PhysicsJoint_Find(first), nullptr);
    EXPECT_EQ(kept->world->GetJointCount(), 1);
    EXPECT_EQ(other.physics_world->world->GetJointCount(), 0);
    // The kept world goes while the other room is current: its ids go too.
    Physics_DestroyRoomWorld(room);
    Value(second, kJointAnchor1X);
    Call("physics_joint_set_value", {double(second), kJointMotorSpeed, 1});
    Call("physics_joint_delete", {double(second)});
    EXPECT_EQ(g_errors, std::vector<std::string>(2, "A joint does not exist"));
    g_errors.clear();
    Run_SetCurrentRoom(room);
}

TEST_F(JointLifetimeTest, GameEndFreesHandlesAndIdsStartAgain)
{
    Distance();
    Revolute();
    // The world still holds the joints when the handles go; it frees them
    // itself when it goes.
    Physics_Reset();
    EXPECT_EQ(PhysicsJoint_Count(), 0);
    EXPECT_EQ(World().world->GetJointCount(), 2);
    EXPECT_EQ(Distance(), 1);
    Physics_DestroyRoomWorld(room);
    EXPECT_EQ(PhysicsJoint_Count(), 0);
    Physics_Reset();
}

class JointInCollisionTest : public PhysicsTest {};

// A box resting on the ground (joined to it, still colliding) and joined to a
// weight loses its body in its own collision event.
TEST_F(JointInCollisionTest, JointBodyDestroyedInsideACollisionEvent)
{
    ASSERT_TRUE(Load({Obj("ground", -100, {Hits(1)}), Obj("box", -100, {Hits(0)}), Obj("weight")}));
    World(60, 0, 10);
    CInstance* ground = Bound(0, 320, 400, Box(30.0f, 1.0f, 0.0f));
    CInstance* box = Bound(1, 320, 385, Box(0.5f, 0.5f, 1.0f));
    CInstance* weight = Bound(2, 320, 300, Box(0.5f, 0.5f, 1.0f));
    auto create = [&](const char* name, std::vector<double> args) { return int32_t(Call(name, std::move(args)).val); };
    const int32_t to_weight =
        create("physics_joint_distance_create", {double(box->id), double(weight->id), 320, 385, 320, 300, 0});
    const int32_t to_ground = create("physics_joint_revolute_create",
                                     {double(ground->id), double(box->id), 320, 385, 0, 0, 0, 0, 0, 0, 1});
    ASSERT_EQ(PhysicsJoint_Count(), 2);
    Step(10);
    g_on_collision = [](CInstance* self, CInstance*) {
        if (std::string(Object_GetName(self->object_index)) == "box") Physics_DestroyInstanceBody(self);
    };
    Step();
    ASSERT_EQ(box->physics_object, nullptr);
    g_on_collision = nullptr;
    EXPECT_EQ(PhysicsJoint_Count(), 0);
    EXPECT_EQ(World().world->GetJointCount(), 0);
    g_errors.clear();
    Step(5);
    for (int32_t id : {to_weight, to_ground}) Call("physics_joint_get_value", {double(id), kJointAnchor1X});
    EXPECT_EQ(g_errors, std::vector<std::string>(2, "A joint does not exist"));
}

}  // namespace
