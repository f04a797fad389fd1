// Instances following paths: starting relative or absolute, the advance per
// step by speed, scale and orientation, the four end actions, the End Of
// Path event from the movement stage, and paths that vanish mid-way.
#include <gtest/gtest.h>

#include "motion_fixture.h"
#include "runner/events/event_type.h"
#include "runner/motion/path.h"

using namespace motion_fixture;

namespace {

struct PathFollow : MotionTest {
    int32_t line = -1;  // (0,0) to (100,0), open, length 100

    void SetUp() override
    {
        MotionTest::SetUp();
        ObjectSpec walker = Obj("walker", -100, {Ev(EVENT_OTHER, OTHER_END_OF_PATH, 0)});
        ASSERT_TRUE(Load({walker}));
        line = Path_Add();
        CPath* p = Path_Get(line);
        p->SetClosed(false);
        p->AddPoint(0, 0, 100);
        p->AddPoint(100, 0, 100);
    }
};

TEST_F(PathFollow, EndActionsOverSteps)
{
    // Speed 25 on length 100: the end comes at the fourth step.
    struct Case {
        int32_t endaction;
        float x_at_end;
        float x_after;
        int32_t index_after;  // -1: the path was left
        float speed_after;
    } cases[] = {
        {0, 100, 100, -1, 25},  // stop at the end
        {1, 0, 25, 0, 25},      // restart from the beginning
        {2, 100, 125, 0, 25},   // continue from where it ended
        {3, 100, 75, 0, -25},   // come back
        {7, 100, 100, -1, 25},  // unknown actions stop
    };
    for (const Case& c : cases) {
        CInstance* i = At(0, 0);
        i->StartPath(line, 25, 1, 0, true, c.endaction);
        ASSERT_EQ(i->path_index, line);
        for (int step = 1; step <= 3; ++step) {
            EXPECT_FALSE(i->FollowPath()) << c.endaction;
            EXPECT_FLOAT_EQ(i->x, 25.0f * step) << c.endaction;
        }
        EXPECT_TRUE(i->FollowPath()) << c.endaction;
        EXPECT_FLOAT_EQ(i->x, c.x_at_end) << c.endaction;
        EXPECT_FALSE(i->FollowPath()) << c.endaction;
        EXPECT_FLOAT_EQ(i->x, c.x_after) << c.endaction;
        EXPECT_FLOAT_EQ(i->y, 0.0f) << c.endaction;
        EXPECT_EQ(i->path_index, c.index_after < 0 ? -1 : line) << c.endaction;
        EXPECT_FLOAT_EQ(i->path_speed, c.speed_after) << c.endaction;
        // The path sets the direction, never a speed of the instance's own.
        EXPECT_FLOAT_EQ(i->speed, 0.0f) << c.endaction;
        delete room;
        room = nullptr;
    }
}

TEST_F(PathFollow, StartPlacesTheInstanceAndChecksThePath)
{
    CInstance* i = At(500, 500);
    CPath* p = Path_Get(line);
    p->Shift(10, 20);  // now (10,20) to (110,20)
    i->StartPath(line, 5, 1, 0, false, 0);  // absolute: onto the path's start
    EXPECT_FLOAT_EQ(i->x, 10.0f);
    EXPECT_FLOAT_EQ(i->y, 20.0f);
    EXPECT_FLOAT_EQ(i->path_xstart, 10.0f);
    i->StartPath(line, -5, 1, 0, false, 0);  // backwards: onto its end
    EXPECT_FLOAT_EQ(i->x, 110.0f);
    EXPECT_FLOAT_EQ(i->path_position, 1.0f);
    EXPECT_FLOAT_EQ(i->path_xstart, 10.0f);

    const int32_t empty = Path_Add();  // no length
    struct Case {
        int32_t path;
        float scale;
    } refused[] = {{empty, 1}, {77, 1}, {line, -1}};
    for (const Case& c : refused) {
        i->StartPath(c.path, 5, c.scale, 0, true, 0);
        EXPECT_EQ(i->path_index, -1) << c.path;
        EXPECT_FALSE(i->FollowPath());
    }
}

TEST_F(PathFollow, ScaleAndOrientationTurnTheRoute)
{
    CInstance* i = At(0, 0);
    i->StartPath(line, 25, 2, 90, true, 0);  // twice as large, turned a quarter left
    EXPECT_FALSE(i->FollowPath());
    // The position advances by speed / (scale x length); the offset is scaled.
    EXPECT_FLOAT_EQ(i->path_position, 0.125f);
    EXPECT_NEAR(i->x, 0.0f, 1e-4);
    EXPECT_FLOAT_EQ(i->y, -25.0f);
    EXPECT_FLOAT_EQ(i->direction, 90.0f);

    // A point's speed factor scales the advance.
    Path_Get(line)->ChangePoint(0, 0, 0, 50);
    CInstance* slow = At(0, 100);
    slow->StartPath(line, 20, 1, 0, true, 0);
    slow->FollowPath();
    EXPECT_FLOAT_EQ(slow->path_position, 0.1f);
}

TEST_F(PathFollow, MovementStageRaisesEndOfPathOnce)
{
    CInstance* i = At(0, 0);
    i->StartPath(line, 50, 1, 0, true, 0);
    for (int step = 0; step < 4; ++step) HandleInstanceMovement(true);
    EXPECT_FLOAT_EQ(i->x, 100.0f);
    EXPECT_EQ(i->path_index, -1);
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0], "code 0 of walker");

    // Standing at the end with no speed: nothing changes and no event.
    g_ran.clear();
    CInstance* idle = At(0, 50);
    idle->StartPath(line, -1, 1, 0, false, 0);  // onto the end
    idle->SetPathSpeed(0);
    EXPECT_FALSE(idle->FollowPath());
    HandleInstanceMovement(true);
    EXPECT_FLOAT_EQ(idle->x, 100.0f);
    EXPECT_FLOAT_EQ(idle->y, 0.0f);
    EXPECT_EQ(idle->path_index, line);
    EXPECT_TRUE(g_ran.empty());
}

TEST_F(PathFollow, DeletedPathStopsTheWalkInPlace)
{
    CInstance* i = At(0, 0);
    i->StartPath(line, 10, 1, 0, true, 0);
    i->FollowPath();
    ASSERT_FLOAT_EQ(i->x, 10.0f);
    ASSERT_TRUE(Path_Delete(line));
    EXPECT_FALSE(i->FollowPath());
    EXPECT_FLOAT_EQ(i->x, 10.0f);
}

}  // namespace
