// Contacts: one record per fixture pair and step, its manifolds counted by
// the contact variables, the events of both instances, sensors, and the
// point and normal numbering across manifolds.
#include <algorithm>

#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

class ContactsTest : public PhysicsTest {
protected:
    CInstance* ground = nullptr;
    CInstance* box = nullptr;

    // A box resting on a static ground (its bottom on the ground's top),
    // kept awake.
    void RestingBox(int32_t update_speed)
    {
        ASSERT_TRUE(Load({Obj("ground", -100, {Hits(1)}), Obj("box", -100, {Hits(0)})}));
        World(update_speed);
        ground = Bound(0, 320, 400, Box(30.0f, 1.0f, 0.0f));
        box = Bound(1, 320, 385, Box(0.5f, 0.5f, 1.0f));
        box->physics_object->body->SetSleepingAllowed(false);
        Step(30);
        g_collisions.clear();
        log.lines.clear();
    }
    int32_t Warnings() const
    {
        return int32_t(std::count(log.lines.begin(), log.lines.end(), "WARNING: Too many manifolds in collision\n"));
    }
};

TEST_F(ContactsTest, RestingBoxRaisesBothEventsOncePerStep)
{
    RestingBox(60);
    Step();
    ASSERT_EQ(g_collisions.size(), 2u);
    std::vector<std::string> pairs = {g_collisions[0].self + ">" + g_collisions[0].other,
                                      g_collisions[1].self + ">" + g_collisions[1].other};
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::string>{"box>ground", "ground>box"}));
    EXPECT_EQ(g_collisions[0].points, 2);  // one manifold of two points
    EXPECT_EQ(World().contacts.Count(), 0);
}

TEST_F(ContactsTest, EverySubStepAddsAManifoldUpToEight)
{
    struct Case {
        int32_t update_speed, points, warnings;
    };
    for (const Case& c : {Case{240, 8, 0}, Case{600, 16, 2}}) {
        delete room;
        room = nullptr;
        RestingBox(c.update_speed);
        Step();
        ASSERT_EQ(g_collisions.size(), 2u) << c.update_speed;
        EXPECT_EQ(g_collisions[0].points, c.points) << c.update_speed;
        EXPECT_EQ(g_collisions[1].points, c.points) << c.update_speed;
        EXPECT_EQ(Warnings(), c.warnings) << c.update_speed;
    }
}

TEST_F(ContactsTest, ContactVariablesReadNothingOutsideTheEvent)
{
    RestingBox(60);
    Step();
    EXPECT_EQ(Get(box, PHY_COLLISION_POINTS), 0.0);
    double d = 0;
    EXPECT_FALSE(Physics_GetVariable(box, PHY_COLLISION_X, 0, &d));
}

TEST_F(ContactsTest, SensorRaisesEventsOnlyWhenOverlapBegins)
{
    ASSERT_TRUE(Load({Obj("sensor", -100, {Hits(1)}), Obj("ball", -100, {Hits(0)})}));
    World();
    CPhysicsFixture* zone = Box(5.0f, 5.0f, 0.0f);
    zone->sensor = true;
    Bound(0, 100, 100, zone);
    CInstance* ball = Bound(1, 100, 60, Box(0.5f, 0.5f, 1.0f));
    std::vector<int32_t> steps_with_events;
    for (int32_t k = 0; k < 90; ++k) {
        g_collisions.clear();
        Step();
        if (!g_collisions.empty()) steps_with_events.push_back(k);
    }
    EXPECT_GT(ball->y, 160.0f);  // fell through the sensor
    EXPECT_EQ(steps_with_events.size(), 1u);
}

TEST_F(ContactsTest, PointsAndNormalsAreNumberedAcrossManifolds)
{
    ASSERT_TRUE(Load({Obj("a"), Obj("b"), Obj("c")}));
    CPhysicsWorld& w = World();
    CInstance* a = Bound(0, 0, 0, Box(1, 1, 0));
    CInstance* b = Bound(1, 100, 0, Box(1, 1, 0));
    CInstance* c = Bound(2, 200, 0, Box(1, 1, 0));
    PhysicsContactRecord r;
    r.fixture_a = a->physics_object->body->GetFixtureList();
    r.fixture_b = b->physics_object->body->GetFixtureList();
    r.count = 2;
    r.manifolds[0].pointCount = 1;
    r.manifolds[1].pointCount = 2;
    r.world[0] = {b2Vec2(0, 1), {b2Vec2(1, 2), b2Vec2(9, 9)}};
    r.world[1] = {b2Vec2(1, 0), {b2Vec2(3, 4), b2Vec2(5, 6)}};
    w.current_contact = &r;
    struct Case {
        int32_t index;
        bool found;
        float x, y, nx, ny;
    };
    const Case cases[] = {
        {ARRAY_INDEX_NO_INDEX, true, 10, 20, 0, 1},
        {0, true, 10, 20, 0, 1},
        {1, true, 30, 40, 1, 0},
        {2, true, 50, 60, 1, 0},
        {3, false, 0, 0, 0, 0},
        {-1, false, 0, 0, 0, 0},
    };
    for (CInstance* self : {a, b}) {
        EXPECT_EQ(Get(self, PHY_COLLISION_POINTS), 3.0);
        for (const Case& k : cases) {
            double x = 0, y = 0, nx = 0, ny = 0;
            EXPECT_EQ(Physics_GetVariable(self, PHY_COLLISION_X, k.index, &x), k.found) << k.index;
            EXPECT_EQ(Physics_GetVariable(self, PHY_COLLISION_Y, k.index, &y), k.found) << k.index;
            EXPECT_EQ(Physics_GetVariable(self, PHY_COL_NORMAL_X, k.index, &nx), k.found) << k.index;
            EXPECT_EQ(Physics_GetVariable(self, PHY_COL_NORMAL_Y, k.index, &ny), k.found) << k.index;
            if (!k.found) continue;
            EXPECT_NEAR(x, k.x, 1e-4) << k.index;
            EXPECT_NEAR(y, k.y, 1e-4) << k.index;
            EXPECT_EQ(nx, k.nx) << k.index;
            EXPECT_EQ(ny, k.ny) << k.index;
        }
    }
    // An instance that is neither of the two.
    EXPECT_EQ(Get(c, PHY_COLLISION_POINTS), 0.0);
    double x = 0;
    EXPECT_FALSE(Physics_GetVariable(c, PHY_COLLISION_X, 0, &x));
    w.current_contact = nullptr;
}

TEST_F(ContactsTest, InstanceDestroyedInItsOwnEventSkipsNothingElse)
{
    RestingBox(60);
    g_on_collision = [](CInstance* self, CInstance*) {
        if (std::string(Object_GetName(self->object_index)) == "box") Physics_DestroyInstanceBody(self);
    };
    Step();
    EXPECT_EQ(box->physics_object, nullptr);
    g_on_collision = nullptr;
    g_collisions.clear();
    Step(3);
    EXPECT_TRUE(g_collisions.empty());
    Room().RemoveInstance(box);
    box = nullptr;
    Step();
}

TEST_F(ContactsTest, FixtureRemovedDuringDispatchIsForgotten)
{
    RestingBox(60);
    // Two fixtures on the box: two records pending when the first event runs.
    CPhysicsFixture* second = Box(0.5f, 0.5f, 1.0f);
    World().BindFixture(second, box, 0, 0);
    Step(2);
    g_collisions.clear();
    g_on_collision = [](CInstance* self, CInstance* other) {
        CInstance* body = std::string(Object_GetName(self->object_index)) == "box" ? self : other;
        body->physics_object->RemoveFixture(0);
        body->physics_object->RemoveFixture(1);
    };
    Step();
    // The first event removed both fixtures: its partner event and the other
    // record are skipped.
    EXPECT_EQ(g_collisions.size(), 1u);
    g_on_collision = nullptr;
}

}  // namespace
