// The linear and potential planners against 10 x 10 box instances: single
// steps, going round obstacles, the settings, routes recorded into paths
// with the instance put back, and the built-ins' path check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "motion_fixture.h"
#include "runner/builtins/builtins_motion_planning.h"
#include "runner/collision/collision_queries.h"
#include "runner/motion/motion_grid.h"
#include "runner/motion/motion_planning.h"
#include "runner/paths/path.h"

using namespace motion_fixture;

namespace {

struct Planning : MotionTest {
    void SetUp() override
    {
        MotionTest::SetUp();
        ObjectSpec mover = Obj("mover"), wall = Obj("wall"), crate = Obj("crate");
        mover.sprite = wall.sprite = crate.sprite = 0;
        ASSERT_TRUE(Load({mover, wall, crate}));
        UseTree(false);
    }
    CInstance* Wall(float x, float y, bool solid = true) { return At(x, y, 1, solid); }
    // The instance overlaps no wall anywhere on its way.
    bool Clear(CInstance* i) { return Command_PlaceFreeOrMeeting(i, i->x, i->y, TARGET_ALL, 1); }
};

TEST_F(Planning, PointDirectionTable)
{
    struct Case {
        float x2, y2, direction;
    } cases[] = {{10, 10, 315}, {0, 10, 270}, {-10, 0, 180}, {0, 0, 0}, {0, -10, 90}, {10, -10, 45}, {10, 0, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(Motion_PointDirection(0, 0, c.x2, c.y2), c.direction, 1e-4) << c.x2 << "," << c.y2;
}

TEST_F(Planning, LinearStepReachesTheGoalOrStopsAtAnObstacle)
{
    CInstance* mover = At(0, 0);
    EXPECT_FALSE(Motion_LinearStep(mover, 5, 0, 4, TARGET_ALL, 0));  // 5 away: one step of 4
    EXPECT_FLOAT_EQ(mover->x, 4.0f);
    EXPECT_TRUE(Motion_LinearStep(mover, 5, 0, 4, TARGET_ALL, 0));  // 1 away: onto the goal
    EXPECT_FLOAT_EQ(mover->x, 5.0f);
    EXPECT_TRUE(Motion_LinearStep(mover, 5, 0, 4, TARGET_ALL, 0));  // already there

    CInstance* walker = At(0, 100);
    Wall(0, 130);  // the walker's box stops short of y 120
    for (int step = 0; step < 10; ++step) EXPECT_FALSE(Motion_LinearStep(walker, 0, 200, 3, TARGET_ALL, 0));
    EXPECT_FLOAT_EQ(walker->y, 118.0f);  // the next 3 would touch the wall
    EXPECT_FLOAT_EQ(walker->direction, 270.0f);

    // The goal within reach but taken: true, and no move.
    CInstance* blocked = At(300, 0);
    Wall(303, 0);
    EXPECT_TRUE(Motion_LinearStep(blocked, 303, 0, 4, TARGET_ALL, 0));
    EXPECT_FLOAT_EQ(blocked->x, 300.0f);
}

TEST_F(Planning, ObstacleTestFollowsTheAllFlagAndTarget)
{
    // A non-solid crate in the way of four runners.
    struct Case {
        int32_t target, all;
        bool moves;
    } cases[] = {
        {TARGET_ALL, 0, true},   // only solids block
        {TARGET_ALL, 1, false},  // anything blocks
        {2, 1, false},           // the crate's object
        {1, 1, true},            // the wall's object: no wall here
    };
    float y = 0;
    for (const Case& c : cases) {
        CInstance* runner = At(0, y);
        At(12, y, 2, false);
        Motion_LinearStep(runner, 100, y, 4, c.target, c.all);
        EXPECT_EQ(runner->x == 4.0f, c.moves) << c.target << " " << c.all;
        y += 50;
    }
}

TEST_F(Planning, PotentialStepTriesDirectionsFartherFromTheGoal)
{
    // Facing the goal at direction 0; the look-ahead boxes (30 away) of
    // 0, -10, +10 and -20 touch the walls, that of +20 does not.
    CInstance* mover = At(100, 100);
    Wall(135, 100);
    Wall(135, 110);
    EXPECT_FALSE(Motion_PotentialStep(mover, 1000, 100, 10, TARGET_ALL, 0));
    EXPECT_FLOAT_EQ(mover->direction, 20.0f);
    EXPECT_NEAR(mover->x, 100 + 10 * std::cos(20 * M_PI / 180), 1e-4);
    EXPECT_NEAR(mover->y, 100 - 10 * std::sin(20 * M_PI / 180), 1e-4);
}

TEST_F(Planning, PotentialStepTurnsOnTheSpotWhenBoxedIn)
{
    for (bool on_spot : {true, false}) {
        Motion_PotentialSettings(30, 10, 3, on_spot);
        CInstance* mover = At(100, 100);
        for (float y = 80; y <= 120; y += 10) Wall(125, y);  // every look-ahead within 30 degrees
        EXPECT_FALSE(Motion_PotentialStep(mover, 1000, 100, 10, TARGET_ALL, 0));
        EXPECT_FLOAT_EQ(mover->x, 100.0f);
        EXPECT_FLOAT_EQ(mover->direction, on_spot ? 30.0f : 0.0f);
        delete room;
        room = nullptr;
    }
    // Within a step of the goal: onto it.
    CInstance* near = At(0, 0);
    EXPECT_TRUE(Motion_PotentialStep(near, 3, 4, 10, TARGET_ALL, 0));
    EXPECT_FLOAT_EQ(near->x, 3.0f);
    EXPECT_FLOAT_EQ(near->y, 4.0f);
}

TEST_F(Planning, PotentialStepsGoRoundAnObstacle)
{
    CInstance* mover = At(0, 100);
    for (float y = 60; y <= 140; y += 10) Wall(100, y);  // a wall across the way
    bool arrived = false;
    for (int step = 0; step < 200 && !arrived; ++step) {
        arrived = Motion_PotentialStep(mover, 200, 100, 4, TARGET_ALL, 0);
        ASSERT_TRUE(Clear(mover)) << "step " << step << " at " << mover->x << "," << mover->y;
    }
    EXPECT_TRUE(arrived);
    EXPECT_FLOAT_EQ(mover->x, 200.0f);
    EXPECT_FLOAT_EQ(mover->y, 100.0f);
}

TEST_F(Planning, SettingsAreAtLeastOne)
{
    RValue args[4] = {RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue result = RValue_MakeUndefined();
    F_MpPotentialSettings(&result, nullptr, nullptr, 4, args);
    const PotentialSettings& s = Motion_GetPotentialSettings();
    EXPECT_EQ(s.max_rotation, 1.0f);
    EXPECT_EQ(s.rotation_step, 1.0f);
    EXPECT_EQ(s.look_ahead, 1.0f);
    EXPECT_FALSE(s.turn_on_spot);
}

TEST_F(Planning, LinearPathRecordsTheRouteAndPutsTheInstanceBack)
{
    CInstance* mover = At(0, 0);
    mover->SetDirection(45);
    mover->SetSpeed(2);
    CPath path;
    ASSERT_TRUE(Motion_LinearPath(mover, &path, 10, 0, 4, TARGET_ALL, 0));
    ASSERT_EQ(path.GetCount(), 4);  // 0, 4, 8, then the goal
    const float xs[] = {0, 4, 8, 10};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(path.GetPoint(k).x, xs[k]) << k;
    EXPECT_FLOAT_EQ(path.GetPoint(3).speed, 100.0f);
    EXPECT_FALSE(path.GetClosed());
    EXPECT_EQ(path.GetKind(), PATH_STRAIGHT);
    EXPECT_FLOAT_EQ(mover->x, 0.0f);
    EXPECT_FLOAT_EQ(mover->direction, 45.0f);
    EXPECT_FLOAT_EQ(mover->speed, 2.0f);

    // Unreachable: fails, keeps the positions reached.
    Wall(0, 30);
    CInstance* stuck = At(0, 0);
    ASSERT_FALSE(Motion_LinearPath(stuck, &path, 0, 100, 5, TARGET_ALL, 0));
    ASSERT_EQ(path.GetCount(), 5);  // 0, 5, 10, 15, 20: the next would touch y 30
    EXPECT_FLOAT_EQ(path.GetPoint(4).y, 20.0f);
    EXPECT_FLOAT_EQ(stuck->y, 0.0f);

    EXPECT_FALSE(Motion_LinearPath(stuck, &path, 0, 100, 0, TARGET_ALL, 0));
    EXPECT_FALSE(Motion_LinearPath(stuck, nullptr, 0, 100, 5, TARGET_ALL, 0));
    EXPECT_FALSE(Motion_LinearPath(stuck, &path, NAN, 100, 5, TARGET_ALL, 0));
}

TEST_F(Planning, PotentialPathGoesRoundOrGivesUp)
{
    CInstance* mover = At(0, 100);
    for (float y = 60; y <= 140; y += 10) Wall(100, y);
    CPath path;
    ASSERT_TRUE(Motion_PotentialPath(mover, &path, 200, 100, 4, 4, TARGET_ALL, 0));
    EXPECT_FLOAT_EQ(mover->x, 0.0f);
    EXPECT_FLOAT_EQ(mover->y, 100.0f);
    ASSERT_GT(path.GetCount(), 2);
    EXPECT_FLOAT_EQ(path.GetPoint(0).x, 0.0f);
    EXPECT_FLOAT_EQ(path.GetPoint(path.GetCount() - 1).x, 200.0f);
    EXPECT_LE(path.GetLength(), 200.0f * 4 + 4);
    for (int k = 0; k < path.GetCount(); ++k) {
        const PathPoint& p = path.GetPoint(k);
        EXPECT_TRUE(Command_PlaceFreeOrMeeting(mover, p.x, p.y, TARGET_ALL, 1)) << k;
    }

    // Factor below 1: fails before touching the path.
    CPath kept;
    kept.AddPoint(7, 7, 100);
    EXPECT_FALSE(Motion_PotentialPath(mover, &kept, 200, 100, 4, 0.5f, TARGET_ALL, 0));
    EXPECT_EQ(kept.GetCount(), 1);

    // Boxed in on four sides: turning on the spot stalls and the planner
    // gives up.
    CInstance* boxed = At(400, 400);
    Wall(389, 400);
    Wall(411, 400);
    Wall(400, 389);
    Wall(400, 411);
    EXPECT_FALSE(Motion_PotentialPath(boxed, &path, 600, 400, 4, 2, TARGET_ALL, 0));
    EXPECT_FLOAT_EQ(boxed->x, 400.0f);
    EXPECT_FLOAT_EQ(boxed->direction, 0.0f);
}

TEST_F(Planning, ARouteNotAtItsGoalWithinTheRouteBoundIsGivenUp)
{
    // A goal 200,000 away at a tenth a step (2,000,000 steps), and one inside
    // a wall circled for ever under a length limit of 30,000 times the
    // distance: each stops at the bound, fails as an unreachable goal does,
    // keeps the points reached, puts the instance back and says so.
    LineConsole notices;
    tagIConsole* const saved_console = ErrorConsole;
    ErrorConsole = &notices;
    CInstance* far = At(0, 0);
    CPath path;
    EXPECT_FALSE(Motion_LinearPath(far, &path, 200000, 0, 0.1f, TARGET_ALL, 0));
    EXPECT_LE(path.GetCount(), MOTION_ROUTE_POINTS);
    EXPECT_GE(path.GetCount(), MOTION_ROUTE_POINTS - 2);
    EXPECT_GT(path.GetPoint(path.GetCount() - 1).x, 50000.0f);  // a tenth a point, give or take rounding
    EXPECT_LT(path.GetPoint(path.GetCount() - 1).x, 200000.0f);
    EXPECT_FLOAT_EQ(far->x, 0.0f);

    CInstance* circling = At(0, 500);
    for (float y = 460; y <= 540; y += 10) Wall(200, y);
    EXPECT_FALSE(Motion_PotentialPath(circling, &path, 205, 500, 4, 30000, TARGET_ALL, 0));
    EXPECT_LE(path.GetCount(), MOTION_ROUTE_POINTS);
    EXPECT_GE(path.GetCount(), MOTION_ROUTE_POINTS - 2);
    EXPECT_FLOAT_EQ(circling->x, 0.0f);
    EXPECT_FLOAT_EQ(circling->y, 500.0f);
    ErrorConsole = saved_console;
    const std::string bound = std::to_string(MOTION_ROUTE_POINTS);
    EXPECT_EQ(notices.lines, (std::vector<std::string>{
                                 "Linear path: no route to the goal within " + bound + " points, given up\n",
                                 "Potential path: no route to the goal within " + bound + " points, given up\n"}));
}

TEST_F(Planning, ALinearRouteSteppedPastAFloatEndsThere)
{
    // Finite goals and steps whose distance overflows a float put the
    // instance at NaN or infinity: the route ends there, not a million
    // points later, and puts the instance back.
    struct Case {
        float goal, step;
    };
    for (const Case& c : {Case{3e38f, 3e38f}, Case{-3e38f, 1e38f}, Case{2e38f, 3e38f}}) {
        CInstance* mover = At(100, 100);
        CPath path;
        EXPECT_FALSE(Motion_LinearPath(mover, &path, c.goal, c.goal, c.step, TARGET_ALL, 0)) << c.goal;
        EXPECT_LE(path.GetCount(), 2) << c.goal << " " << c.step;
        EXPECT_FLOAT_EQ(mover->x, 100.0f);
        EXPECT_FLOAT_EQ(mover->y, 100.0f);
    }
}

using RoutineMotionPlanning = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);

TEST_F(Planning, RouteBuiltinsNeedAnExistingPath)
{
    CInstance* self = At(0, 0);
    const int32_t grid = Grid_Create(0, 0, 10, 10, 32, 32);
    struct Case {
        const char* name;
        RoutineMotionPlanning routine;
        std::vector<double> args;
    } cases[] = {
        {"mp_linear_path", F_MpLinearPath, {5, 10, 0, 4, 0}},
        {"mp_linear_path_object", F_MpLinearPathObject, {5, 10, 0, 4, 1}},
        {"mp_potential_path", F_MpPotentialPath, {5, 10, 0, 4, 2, 0}},
        {"mp_potential_path_object", F_MpPotentialPathObject, {5, 10, 0, 4, 2, 1}},
        {"mp_grid_path", F_MpGridPath, {double(grid), 5, 16, 16, 48, 16, 0}},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        std::vector<RValue> args;
        for (double v : c.args) args.push_back(RValue_MakeReal(v));
        RValue result = RValue_MakeUndefined();
        c.routine(&result, self, nullptr, int(args.size()), args.data());
        ASSERT_EQ(g_errors.size(), 1u) << c.name;
        EXPECT_EQ(g_errors[0], "Trying to assign to a non-existing path.") << c.name;
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << c.name;

        // With a path: a real answer and no message.
        g_errors.clear();
        args[c.name == std::string("mp_grid_path") ? 1 : 0] = RValue_MakeReal(Path_Add());
        c.routine(&result, self, nullptr, int(args.size()), args.data());
        EXPECT_TRUE(g_errors.empty()) << c.name;
        EXPECT_EQ(result.Kind(), VALUE_REAL) << c.name;
        EXPECT_EQ(result.val, 1.0) << c.name;
    }
}

}  // namespace
