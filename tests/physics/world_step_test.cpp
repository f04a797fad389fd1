// The world's step: sub-steps that add up to one game step whatever the
// update speed, instances placed from their bodies, pause, and copies.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "../support/sanitizer_scale.h"
#include "../support/thread_cpu.h"
#include "core/system/timing.h"
#include "physics_fixture.h"
#include "runner/datafile/game_header.h"

namespace {

using namespace physics_fixture;

struct SubStepCase {
    int32_t update_speed;
    double fall_metres;  // from rest under gravity 10 after one game step at 60
};

class WorldStepTest : public PhysicsTest {};

// Free fall tells the sub-steps apart: steps h1, h2 from rest move
// g*h1^2 + g*(h1+h2)*h2.
TEST_F(WorldStepTest, SubStepsFollowUpdateSpeedOverStepRate)
{
    constexpr double g = 10.0;
    const SubStepCase cases[] = {
        {60, g / 3600.0},                     // one step of 1/60
        {120, 3.0 * g / 14400.0},             // two of 1/120
        {90, 1.75 * g / 8100.0},              // 1/90 then 0.5/90
        {30, g / 3600.0},                     // one of 0.5 * 1/30
        {0, 0.0},                             // none
        {960, 136.0 * g / (960.0 * 960.0)},  // sixteen of 1/960
        // Past sixteen sub-steps a game step the step is cut into sixteen.
        {1000000000, 136.0 * g / (960.0 * 960.0)},
        {2147483647, 136.0 * g / (960.0 * 960.0)},
    };
    ASSERT_TRUE(Load({Obj("box")}));
    for (const SubStepCase& c : cases) {
        delete room;
        room = nullptr;
        World(c.update_speed);
        CInstance* box = Bound(0, 100, 100, Box(0.5f, 0.5f, 1.0f));
        box->x = 0;  // placed again from the body even without a step
        Step();
        const b2Body* body = box->physics_object->body;
        EXPECT_NEAR(body->GetPosition().y - 10.0, c.fall_metres, 1e-6) << "update speed " << c.update_speed;
        EXPECT_FLOAT_EQ(box->x, 100.0f) << "update speed " << c.update_speed;
        EXPECT_NEAR(box->y, body->GetPosition().y * 10.0, 1e-3);
        EXPECT_FLOAT_EQ(float(Get(box, PHY_POSITION_YPREVIOUS)), 100.0f);
    }
}

// A second-generation game speed has no bound: a step rate past int still
// steps the world (a step too short to move a body gives it speed), and one
// below a step a second does not.
TEST_F(WorldStepTest, StepRatesPastIntStepAndRatesBelowOneDoNot)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double rate;
        bool steps;
    } cases[] = {
        {2147483647.0, true}, {2147483648.0, true}, {1e300, true}, {inf, true},
        {0.5, false},         {0.0, false},         {-1e300, false}, {std::nan(""), false},
    };
    ASSERT_TRUE(Load({Obj("box")}));
    for (const auto& c : cases) {
        delete room;
        room = nullptr;
        World();
        CInstance* box = Bound(0, 100, 100, Box(0.5f, 0.5f, 1.0f));
        EXPECT_TRUE(PhysicsWorldUpdate(&Room(), c.rate, false));
        EXPECT_EQ(box->physics_object->body->GetLinearVelocity().y > 0.0f, c.steps) << "step rate " << c.rate;
    }
    // physics_world_create takes the rate as its update speed.
    Header_Settings().second_generation = true;
    GameTimingSource.SetFPS(1e300);
    Call("physics_world_create", {0.1});
    EXPECT_EQ(World().update_speed, INT32_MAX);
    Header_Settings().second_generation = false;
    GameTimingSource.SetFPS(0);
}

// Values past the bounds of a step are kept with a report; the step takes no
// more: a stack of boxes moves alike with the bound's iterations and more.
TEST_F(WorldStepTest, SpeedAndIterationsPastTheirBoundsAreReportedAndStepAsTheBound)
{
    ASSERT_TRUE(Load({Obj("box")}));
    World();
    const struct {
        const char* name;
        double value;
        const char* report;
    } cases[] = {
        {"physics_world_update_speed", 960, nullptr},
        {"physics_world_update_speed", 961, "physics_world_update_speed: a step takes at most 16 sub-steps"},
        {"physics_world_update_iterations", 100, nullptr},
        {"physics_world_update_iterations", 2147483647,
         "physics_world_update_iterations: a sub-step takes at most 100 iterations"},
    };
    for (const auto& c : cases) {
        g_errors.clear();
        Call(c.name, {c.value});
        EXPECT_EQ(g_errors, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{})
            << c.name << " " << c.value;
    }
    EXPECT_EQ(World().update_speed, 961);
    EXPECT_EQ(World().iterations, 2147483647);
    // The same stack of boxes settling on a floor, at the bound's iterations
    // and at the most a script can ask for: the same motion, in about the
    // same processor time (unbounded, the second took 2 x 10^7 times as long).
    // Each side is the least of three runs: a run the loaded machine slowed does not count.
    std::vector<b2Vec2> moved[2];
    double seconds[2] = {1e30, 1e30};
    for (int k = 0; k < 2; ++k)
        for (int run = 0; run < 3; ++run) {
            delete room;
            room = nullptr;
            CPhysicsWorld& w = World();
            w.iterations = k == 0 ? kPhysicsMaxIterations : 2147483647;
            Bound(0, 100, 200, Box(10, 0.5f, 0));
            std::vector<CInstance*> stack;
            for (int b = 0; b < 8; ++b) stack.push_back(Bound(0, 100 + b, 185 - 10 * b, Box(0.5f, 0.5f, 1)));
            const double start = ThreadCpuSeconds();
            Step(30);
            seconds[k] = std::min(seconds[k], ThreadCpuSeconds() - start);
            moved[k].clear();
            for (CInstance* box : stack) moved[k].push_back(box->physics_object->body->GetPosition());
        }
    EXPECT_EQ(moved[0], moved[1]);
    EXPECT_LT(seconds[1], 20 * seconds[0] + 0.05 * kSanitizerSlowdown) << seconds[0] << " s, then " << seconds[1] << " s";
}

TEST_F(WorldStepTest, PausedWorldLeavesBodiesAndInstancesAlone)
{
    ASSERT_TRUE(Load({Obj("box")}));
    CPhysicsWorld& w = World();
    CInstance* box = Bound(0, 100, 100, Box(0.5f, 0.5f, 1.0f));
    w.paused = true;
    box->image_angle = 30;
    Step(10);
    EXPECT_FLOAT_EQ(box->physics_object->body->GetPosition().y, 10.0f);
    EXPECT_FLOAT_EQ(box->image_angle, 30.0f);
    w.paused = false;
    Step();
    EXPECT_GT(box->physics_object->body->GetPosition().y, 10.0f);
    EXPECT_FLOAT_EQ(box->image_angle, 0.0f);
}

TEST_F(WorldStepTest, CopyKeepsSettingsAndGravityButNoBodiesOrCategories)
{
    ASSERT_TRUE(Load({Obj("a", -100, {Hits(0)})}));
    CPhysicsWorld& w = World(90);
    w.iterations = 4;
    w.SetGravity(1.0f, -3.0f);
    Bound(0, 10, 10, Box(1, 1, 1));
    ASSERT_EQ(w.categories[0].owner, 0);
    std::unique_ptr<CPhysicsWorld> copy(Physics_CopyWorld(&w));
    EXPECT_EQ(copy->update_speed, 90);
    EXPECT_EQ(copy->iterations, 4);
    EXPECT_FLOAT_EQ(copy->scale, 0.1f);
    EXPECT_EQ(copy->world->GetGravity(), b2Vec2(1.0f, -3.0f));
    EXPECT_EQ(copy->world->GetBodyCount(), 0);
    EXPECT_FALSE(copy->paused);
    for (const PhysicsCollisionCategory& c : copy->categories) EXPECT_EQ(c.owner, -1);
}

TEST_F(WorldStepTest, GravityWakesSleepingDynamicBodies)
{
    ASSERT_TRUE(Load({Obj("box")}));
    CPhysicsWorld& w = World(60, 0, 0);
    CInstance* box = Bound(0, 10, 10, Box(1, 1, 1));
    box->physics_object->body->SetAwake(false);
    w.SetGravity(0, 0);
    EXPECT_FALSE(box->physics_object->body->IsAwake());
    w.SetGravity(0, 5);
    EXPECT_TRUE(box->physics_object->body->IsAwake());
}

TEST_F(WorldStepTest, DestroyingAWorldUnbindsItsInstancesWhateverRoomIsCurrent)
{
    ASSERT_TRUE(Load({Obj("box")}));
    World();
    CInstance* box = Bound(0, 10, 10, Box(1, 1, 1));
    RunRoom other;
    Run_SetCurrentRoom(&other);
    Physics_DestroyRoomWorld(room);
    EXPECT_EQ(box->physics_object, nullptr);
    Run_SetCurrentRoom(room);
}

}  // namespace
