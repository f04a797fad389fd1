// Particles moving with the world's steps: free fall, settling in a static
// box, rigid groups moving as one, and the lifetime cases (deleting in the
// step that made them, a world destroyed or copied with groups).
#include <algorithm>
#include <cmath>

#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

// Creates particles through the built-ins, steps the world and compares the particle system's
// positions and velocities with motion worked out by hand. The world makes 60 steps a second with
// gravity 10 along positive y, so falling means growing y and the top of a pile has the smallest
// y. Built-ins take pixels while the particle arrays hold metres, 10 pixels to the metre, so
// expected values change unit with the side they are read from. SetUp fixes the particle radius
// before a test creates particles, because group spacing and resting height depend on it.
class ParticleDynamicsTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        ASSERT_TRUE(Load({Obj("thing")}));
        w = &World(60, 0, 10);
        w->particles.radius = 0.1f;
        g_errors.clear();
    }

    // A closed static box with inner corners (0, 0) and (4, 4) metres,
    // walls 0.5 m thick.
    void StaticBox()
    {
        // A default body definition is static and sits at the origin, so the wall offsets below
        // are world coordinates.
        b2BodyDef def;
        b2Body* body = w->world->CreateBody(&def);
        // A row holds centre x, centre y, half width and half height. The floor's centre at 4.25
        // less its half height of 0.25 puts its surface at y = 4, and half lengths of 2.5 make the
        // walls overlap at the corners so nothing leaks out.
        const float walls[4][4] = {{2, 4.25f, 2.5f, 0.25f}, {2, -0.25f, 2.5f, 0.25f}, {-0.25f, 2, 0.25f, 2.5f},
                                   {4.25f, 2, 0.25f, 2.5f}};
        for (const auto& wall : walls) {
            b2PolygonShape box;
            box.SetAsBox(wall[2], wall[3], b2Vec2(wall[0], wall[1]), 0.0f);
            b2FixtureDef f;
            f.shape = &box;
            f.userData.pointer = Physics_PackFilter(1, 0xffffffffu);
            // Box2D clones the shape here, so the local box may go out of scope on the next turn.
            body->CreateFixture(&f);
        }
    }

    // A group from the built-ins; the slot. Pixels: 10 to the metre.
    int32_t BoxGroup(double x, double y, double hw, double hh, uint32_t group_flags = 0, double angular = 0)
    {
        // The begin call opens the group, the box call adds its shape and the end call builds it
        // and returns the slot, so the order is fixed.
        Call("physics_particle_group_begin", {0, double(group_flags), x, y, 0, 0, 0, angular, 0xffffff, 1, 1, 1});
        Call("physics_particle_group_box", {hw, hh, 0});
        return int32_t(Call("physics_particle_group_end", {}).val);
    }

    CPhysicsWorld* w = nullptr;
};

TEST_F(ParticleDynamicsTest, SingleParticleFallsAsGravityIntegrates)
{
    Call("physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0});
    const int steps = 120;
    Step(steps);
    const double h = 1.0 / 60.0;
    double y = 0, v = 0;
    // Velocity is advanced before position, as the world's step does it. Over 120 steps this gives
    // 10 * (120 * 121 / 2) / 3600 = 20.17 m against 20 m from the closed formula, a gap of 0.8
    // percent that fits the 1 percent margin below.
    for (int k = 0; k < steps; ++k) {
        v += 10 * h;
        y += v * h;
    }
    const double t = steps * h;
    const b2Vec2 p = w->particles.position[0];
    EXPECT_NEAR(p.y, y, 0.01 * y);
    EXPECT_NEAR(p.y, 0.5 * 10 * t * t, 0.01 * y);
    EXPECT_NEAR(w->particles.velocity[0].y, 10 * t, 0.01 * 10 * t);
    EXPECT_FLOAT_EQ(p.x, 0.0f);

    // The system's gravity scale applies.
    Call("physics_particle_set_gravity_scale", {0});
    // With gravity scaled to 0 the particle keeps its speed and goes on moving, so the velocity is
    // compared and not the position.
    const b2Vec2 before = w->particles.velocity[0];
    Step(10);
    EXPECT_FLOAT_EQ(w->particles.velocity[0].y, before.y);
}

TEST_F(ParticleDynamicsTest, ParticlesDroppedIntoAStaticBoxSettleInsideIt)
{
    StaticBox();
    // Centred at (2, 2) m and 3.8 m by 1.2 m in size, the block starts clear of the walls.
    BoxGroup(20, 20, 19, 6);
    const int32_t n = w->particles.Count();
    ASSERT_GT(n, 100);
    const float r = w->particles.radius;
    std::vector<b2Vec2> second_to_last;
    for (int k = 0; k < 600; ++k) {
        // Taken before step 540 runs, this copy is 60 steps, or one second, older than the final
        // positions.
        if (k == 540) second_to_last = w->particles.position;
        Step();
        for (const b2Vec2& p : w->particles.position) {
            // Checked after every step, so a particle that passes through a wall stops the test at
            // the step where it happens.
            ASSERT_TRUE(p.x > 0.0f && p.x < 4.0f && p.y > 0.0f && p.y < 4.0f)
                << "step " << k << " at " << p.x << ", " << p.y;
        }
    }
    // At rest: hardly anything moved over the last second, and the pile
    // lies on the floor, no higher than its particles packed at the stride.
    float moved = 0.0f, furthest = 0.0f, top = 4.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float d = b2Distance(w->particles.position[size_t(i)], second_to_last[size_t(i)]);
        moved += d;
        furthest = std::max(furthest, d);
        top = std::min(top, w->particles.position[size_t(i)].y);
    }
    EXPECT_LT(moved / float(n), 0.01f);
    EXPECT_LT(furthest, 0.05f);
    // If each particle fills a square one stride wide, n of them spread over the 4 m floor make a
    // pile this high; the check below allows 20 percent more.
    const float packed = float(n) * w->particles.Stride() * w->particles.Stride() / 4.0f;
    EXPECT_GT(top, 4.0f - 1.2f * packed);
    // A resting centre stays one radius above the floor at y = 4, give or take a centimetre.
    for (const b2Vec2& p : w->particles.position) EXPECT_LE(p.y, 4.0f - r + 0.01f);
    EXPECT_EQ(w->particles.Count(), n);
}

// Largest change of any pairwise distance in a group since the reference.
float Distortion(const ParticleSystem& ps, const ParticleGroup& g, const std::vector<b2Vec2>& reference)
{
    // Distances between pairs do not change when the whole group moves or turns, so what remains
    // is bending alone. The reference starts at 0 while the group starts at its first index, hence
    // the subtraction below.
    float worst = 0.0f;
    for (int32_t i = g.first; i < g.end; ++i)
        for (int32_t j = i + 1; j < g.end; ++j) {
            const float now = b2Distance(ps.position[size_t(i)], ps.position[size_t(j)]);
            const float then = b2Distance(reference[size_t(i - g.first)], reference[size_t(j - g.first)]);
            worst = std::max(worst, std::fabs(now - then));
        }
    return worst;
}

TEST_F(ParticleDynamicsTest, RigidGroupFallsAndTurnsAsOneBody)
{
    const int32_t slot = BoxGroup(0, 0, 5, 3, kParticleGroupRigid, 90);
    const ParticleGroup& g = *w->ParticleGroupAt(slot);
    const std::vector<b2Vec2> start(w->particles.position.begin() + g.first, w->particles.position.begin() + g.end);
    ASSERT_GT(start.size(), 10u);
    Step(60);
    EXPECT_LT(Distortion(w->particles, g, start), 1e-3f);
    // One second: a quarter turn, and the fall of the integrated gravity.
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {double(slot)}).val, 90, 0.5);
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {double(slot)}).val, 90, 0.5);
    // Sixty steps that advance velocity first sum to 10 * (60 * 61 / 2) / 3600 = 5.083 m, which is
    // 0.5 * 10 * 61 / 60; the last factor turns it into 50.83 pixels.
    const double fall = 0.5 * 10 * (61.0 / 60.0) * 10;  // pixels
    EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {double(slot)}).val, fall, 0.01 * fall);
    EXPECT_NEAR(Call("physics_particle_group_get_y", {double(slot)}).val, fall, 0.01 * fall);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_y", {double(slot)}).val, 100, 1);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {double(slot)}).val, 0, 0.01);
}

TEST_F(ParticleDynamicsTest, RigidGroupLandsOnTheFloorWithoutBending)
{
    StaticBox();
    const int32_t slot = BoxGroup(20, 10, 6, 3, kParticleGroupRigid, 45);
    const ParticleGroup& g = *w->ParticleGroupAt(slot);
    const std::vector<b2Vec2> start(w->particles.position.begin() + g.first, w->particles.position.begin() + g.end);
    for (int k = 0; k < 300; ++k) {
        Step();
        for (int32_t i = g.first; i < g.end; ++i) ASSERT_LT(w->particles.position[size_t(i)].y, 4.0f) << k;
    }
    // The bound is ten times wider than in free fall, because here the floor pushes on single
    // particles of the group.
    EXPECT_LT(Distortion(w->particles, g, start), 0.01f);
    // Five seconds of free fall would give about 500 pixels a second, so staying below 5 shows
    // that the floor carries the group.
    EXPECT_LT(std::fabs(Call("physics_particle_group_get_vel_y", {double(slot)}).val), 5);
}

TEST_F(ParticleDynamicsTest, DeletingInTheStepThatCreatedThemIsSafe)
{
    StaticBox();
    const int32_t a = BoxGroup(20, 10, 5, 5);
    const int32_t b = BoxGroup(20, 25, 5, 5, kParticleGroupRigid);
    const int32_t single = int32_t(Call("physics_particle_create", {0, 5, 5, 0, 0, 0, 1, 0}).val);
    Call("physics_particle_delete", {double(single)});
    Call("physics_particle_group_join", {double(a), double(b)});
    Call("physics_particle_delete_region_box", {20, 10, 2, 2});
    Call("physics_particle_group_delete", {double(a)});
    const int32_t c = BoxGroup(10, 10, 3, 3);
    // A radius of 100 pixels around (10, 10) reaches past the far corner of the box, about 42
    // pixels away, so it takes whatever the earlier deletions left.
    Call("physics_particle_delete_region_circle", {10, 10, 100});
    // This is the first step of the test, so the join and the deletions above all act on particles
    // that have not been stepped yet.
    Step(3);
    EXPECT_EQ(w->particles.Count(), 0);
    EXPECT_TRUE(w->particles.groups.empty());
    // The slot of a group whose particles are gone must look up as null and not as an empty group.
    EXPECT_EQ(w->ParticleGroupAt(c), nullptr);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(ParticleDynamicsTest, WorldGoesWithItsGroupsAndACopyStartsWithout)
{
    StaticBox();
    BoxGroup(20, 10, 5, 5);
    BoxGroup(20, 25, 5, 5, kParticleGroupRigid);
    Call("physics_particle_set_radius", {2});
    Step(2);
    // The caller owns the copy and deletes it below. It takes over neither particles nor groups,
    // and its radius is back at 1 instead of the one set above.
    CPhysicsWorld* copy = Physics_CopyWorld(w);
    EXPECT_EQ(copy->particles.Count(), 0);
    EXPECT_TRUE(copy->group_table.empty());
    EXPECT_FLOAT_EQ(copy->particles.radius, 1.0f);
    delete copy;
    // A room change clears the room and its world.
    Physics_DestroyRoomWorld(&Room());
    EXPECT_EQ(Room().physics_world, nullptr);
    // Without a world the count is -1, which a script can tell apart from the 0 of a world that
    // has no particles.
    EXPECT_EQ(Call("physics_particle_count", {}).val, -1);
}

}  // namespace
