// The physics built-ins: the registry's names and counts, the world, fixture
// and body families with their reports.
#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

class BuiltinsTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        ASSERT_TRUE(Load({Obj("thing")}));
    }
    static constexpr double kUntouched = -12345;
};

TEST_F(BuiltinsTest, RegistersNinetyEightNamesInOrder)
{
    EXPECT_EQ(Builtin_Count(), 98);
    struct Row {
        int id;
        const char* name;
        int count;
    };
    const Row rows[] = {{0, "physics_world_create", 1},           {5, "physics_pause_enable", 1},
                        {6, "physics_fixture_create", 0},         {18, "physics_fixture_set_edge_shape", 5},
                        {24, "physics_fixture_delete", 1},        {25, "physics_apply_force", 4},
                        {40, "physics_set_restitution", 2},       {41, "physics_joint_distance_create", 7},
                        {44, "physics_joint_prismatic_create", 13}, {53, "physics_joint_delete", 1},
                        {54, "physics_particle_create", 8},       {67, "physics_particle_group_circle", 2},
                        {97, "physics_particle_set_gravity_scale", 1}};
    for (const Row& r : rows) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int count = 0, flag = 0;
        ASSERT_TRUE(Builtin_Get(r.id, &name, &routine, &count, &flag));
        EXPECT_STREQ(name, r.name);
        EXPECT_EQ(count, r.count) << r.name;
    }
}

TEST_F(BuiltinsTest, WorldCreateTwiceKeepsOneWorld)
{
    Room().speed = 30;
    Call("physics_world_create", {0.1});
    CPhysicsWorld* w = Room().physics_world;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->update_speed, 30);
    Call("physics_world_gravity", {0, 3});
    CInstance* i = Room().AddInstance(10, 10, 0);
    CPhysicsFixture* f = Box(1, 1, 1);
    Call("physics_fixture_bind", {double(f->id), -1}, i);
    Room().speed = 60;
    Call("physics_world_create", {0.2});
    EXPECT_EQ(Room().physics_world, w);
    EXPECT_FLOAT_EQ(w->scale, 0.2f);
    EXPECT_EQ(w->update_speed, 60);
    EXPECT_EQ(w->world->GetGravity(), b2Vec2(0, 3));
    EXPECT_EQ(w->world->GetBodyCount(), 1);
}

TEST_F(BuiltinsTest, ReportsWithoutRoomOrWorld)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        std::string report;
    };
    const std::string no_world = "The current room does not have a physics world representation";
    Room();
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetBoxShape(1, 1);
    const double id = f->id;
    const Case cases[] = {
        {"physics_world_gravity", {0, 10}, no_world},
        {"physics_world_update_speed", {30}, no_world},
        {"physics_world_update_iterations", {3}, no_world},
        {"physics_pause_enable", {1}, "physics_pause_enable() " + no_world},
        {"physics_fixture_set_circle_shape", {id, 5}, no_world},
        {"physics_fixture_add_point", {id, 5, 5}, no_world},
        {"physics_fixture_bind", {id, -1}, "Cannot bind a fixture if no physics world exists for the current room"},
        {"physics_fixture_set_density", {999, 1}, "The physics fixture does not exist"},
        {"physics_apply_torque", {1}, "The instance does not have an associated physics representation"},
        {"physics_get_friction", {0}, "The instance does not have an associated physics representation"},
        {"physics_set_friction", {0, 1}, "The instance does not have an associated physics representation"},
        {"physics_test_overlap", {0, 0, 0, -1}, "The instance does not have an associated physics representation"},
        {"physics_remove_fixture", {-1, 0}, "Cannot bind a fixture if no physics world exists for the current room"},
    };
    CInstance* self = Room().AddInstance(0, 0, 0);
    for (const Case& c : cases) {
        g_errors.clear();
        Call(c.name, c.args, self);
        EXPECT_EQ(g_errors, std::vector<std::string>{c.report}) << c.name;
    }
    EXPECT_EQ(f->shape, FixtureShape::Box);  // the circle was refused
    Call("physics_fixture_set_polygon_shape", {id});
    EXPECT_EQ(f->shape, FixtureShape::Polygon);
    // Failures answer the starting result.
    EXPECT_EQ(Call("physics_get_friction", {0}, self).val, -1.0);
    EXPECT_EQ(Call("physics_set_friction", {0, 1}, self).val, 0.0);
    EXPECT_EQ(Call("physics_test_overlap", {0, 0, 0, -1}, self).val, 0.0);
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 0}, self).val, -1.0);
    EXPECT_EQ(Call("physics_fixture_bind", {id, -1}, self).val, -1.0);
}

TEST_F(BuiltinsTest, BindToEveryInstanceOfATarget)
{
    World();
    for (int k = 0; k < 3; ++k) Room().AddInstance(float(k) * 100, 0, 0);
    CPhysicsFixture* f = Box(1, 1, 1);
    EXPECT_EQ(Call("physics_fixture_bind", {double(f->id), 0}).val, 0.0);
    for (CInstance* i = Room().instances.head; i != nullptr; i = i->next) EXPECT_NE(i->physics_object, nullptr);
    EXPECT_EQ(World().world->GetBodyCount(), 3);
    EXPECT_EQ(Call("physics_fixture_bind_ext", {double(f->id), 0, 5, 5}).val, 1.0);
}

TEST_F(BuiltinsTest, BodyFamilyScalesPointsAndAnswers)
{
    World(60, 0, 0);
    CInstance* i = Bound(0, 100, 100, Box(1, 1, 1));
    const b2Body* body = i->physics_object->body;
    EXPECT_EQ(Call("physics_get_friction", {7}, i).val, 0.0);  // unknown bound id
    EXPECT_EQ(Call("physics_set_friction", {0, 0.7}, i).val, 0.0);
    EXPECT_FLOAT_EQ(float(Call("physics_get_friction", {0}, i).val), 0.7f);
    EXPECT_EQ(Call("physics_set_density", {0, 2}, i).val, 0.0);
    EXPECT_FLOAT_EQ(body->GetMass(), 8.0f);
    Call("physics_apply_impulse", {100, 100, 8, 0}, i);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 1.0f);
    Call("physics_mass_properties", {2, 0, 0, 5}, i);
    EXPECT_FLOAT_EQ(body->GetMass(), 2.0f);
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 0}, i).val, 1.0);
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 0}, i).val, 0.0);
    EXPECT_EQ(Call("physics_fixture_delete", {999}).val, kUntouched);
    EXPECT_EQ(Call("physics_joint_delete", {0}).val, kUntouched);  // placeholder
    EXPECT_TRUE(g_errors.empty());
}

}  // namespace
