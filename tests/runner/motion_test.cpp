// Contact, outside and bounce motion against walls; snapping and wrapping;
// distances; random placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/maths/random.h"
#include "runner/base/runner_hooks.h"
#include "../support/thread_cpu.h"
#include "motion_fixture.h"
#include "runner/collision/collision_queries.h"
#include "runner/motion/motion.h"

using namespace motion_fixture;

namespace {

struct MotionCommands : MotionTest {
    void SetUp() override
    {
        MotionTest::SetUp();
        ObjectSpec mover = Obj("mover"), wall = Obj("wall");
        mover.sprite = wall.sprite = 0;
        ASSERT_TRUE(Load({mover, wall}));
        UseTree(false);
    }
};

TEST_F(MotionCommands, ContactStopsAtTheLastFreePixel)
{
    struct Case {
        float maximum;
        float expected_x;
    } cases[] = {{0.0f, 40.0f}, {-5.0f, 40.0f}, {2.5f, 2.0f}, {3.5f, 4.0f}, {100.0f, 40.0f}};
    for (const Case& c : cases) {
        CInstance* mover = At(0, 0, 0);
        At(50, 0, 1, true);  // box 50..59: the mover's right edge stops at 49
        Command_MoveContact(mover, 0.0f, c.maximum, 0);
        EXPECT_FLOAT_EQ(mover->x, c.expected_x) << "maximum " << c.maximum;
        EXPECT_FLOAT_EQ(mover->y, 0.0f);
        delete room;
        room = nullptr;
    }
}

TEST_F(MotionCommands, ContactHonoursTheAllFlagAndOverlap)
{
    CInstance* mover = At(0, 0, 0);
    At(30, 0, 1, false);
    Command_MoveContact(mover, 0.0f, 100.0f, 0);  // a non-solid wall does not stop it
    EXPECT_FLOAT_EQ(mover->x, 100.0f);
    mover->SetPosition(0, 0);
    Command_MoveContact(mover, 0.0f, 100.0f, 1);
    EXPECT_FLOAT_EQ(mover->x, 20.0f);
    // Already overlapping: contact does nothing, outside moves it clear.
    CInstance* stuck = At(100, 100, 0);
    At(105, 100, 1, true);
    Command_MoveContact(stuck, 0.0f, 50.0f, 0);
    EXPECT_FLOAT_EQ(stuck->x, 100.0f);
    EXPECT_TRUE(Command_MoveOutside(stuck, 180.0f, 50.0f, 0));
    EXPECT_FLOAT_EQ(stuck->x, 95.0f);
    // Not enough room to get out: free stays false.
    CInstance* deep = At(200, 200, 0);
    At(200, 200, 1, true);
    EXPECT_FALSE(Command_MoveOutside(deep, 90.0f, 3.0f, 0));
    EXPECT_NEAR(deep->y, 197.0f, 1e-4);
}

// The contact and outside moves as the rules state them: a place test at
// every unit step.
void UnitSteps(float direction, float* dx, float* dy)
{
    const float radians = direction * 3.14159265358979323846f / 180.0f;
    *dx = std::cos(radians);
    *dy = -std::sin(radians);
}

bool PlaceOkFor(CInstance* i, float x, float y, int32_t all)
{
    return all == 1 ? Command_PlaceEmpty(i, x, y) : Command_PlaceFree(i, x, y);
}

void ContactStepByStep(CInstance* i, float direction, int32_t steps, int32_t all)
{
    float dx, dy;
    UnitSteps(direction, &dx, &dy);
    if (!PlaceOkFor(i, i->x, i->y, all)) return;
    for (int32_t k = 1; k <= steps; ++k) {
        const float nx = i->x + dx, ny = i->y + dy;
        if (!PlaceOkFor(i, nx, ny, all)) break;
        i->SetPosition(nx, ny);
    }
}

bool OutsideStepByStep(CInstance* i, float direction, int32_t steps, int32_t all)
{
    float dx, dy;
    UnitSteps(direction, &dx, &dy);
    bool free = PlaceOkFor(i, i->x, i->y, all);
    for (; !free && steps > 0; --steps) {
        i->SetPosition(i->x + dx, i->y + dy);
        free = PlaceOkFor(i, i->x, i->y, all);
    }
    return free;
}

TEST_F(MotionCommands, LongMovesEndWhereEveryStepTestedWouldEndThem)
{
    // Walls behind the start, one ahead on the right past the first looks, a
    // non-solid one below; moves in every direction, long enough to glide
    // past them all, from places where a step moves the position and where
    // it no longer does.
    struct Start {
        float x, y;
    };
    const Start starts[] = {{0, 0}, {0.25f, 0.75f}, {20000000.0f, 0.0f}};
    const float directions[] = {0, 30, 90, 200, 270, 3e38f, std::numeric_limits<float>::quiet_NaN()};
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (bool tree : {false, true}) {
        UseTree(tree);
        for (int32_t all : {0, 1}) {
            for (const Start& start : starts) {
                for (float direction : directions) {
                    for (int32_t maximum : {600, 5000}) {
                        delete room;
                        room = nullptr;
                        for (int k = 0; k < 20; ++k) At(-200.0f - 12.0f * float(k % 5), -60.0f + 12.0f * float(k / 5), 1, true);
                        At(3000, 0, 1, true);
                        At(2000, -600, 1, true);  // beside the line of 30 degrees
                        At(40, 300, 1, false);
                        CInstance* moved = At(start.x, start.y, 0);
                        CInstance* stepped = At(start.x, start.y, 0);
                        moved->solid = stepped->solid = false;
                        const std::string what = std::string(tree ? "tree" : "lists") + " all " + std::to_string(all) +
                                                 " from " + std::to_string(start.x) + " direction " +
                                                 std::to_string(direction) + " over " + std::to_string(maximum);
                        // Each of the pair moves alone: the other is out of the room's lists meanwhile.
                        auto alone = [&](CInstance* mover, CInstance* other, auto move) {
                            other->destroyed = true;
                            move(mover);
                            other->destroyed = false;
                        };
                        alone(moved, stepped, [&](CInstance* m) { Command_MoveContact(m, direction, float(maximum), all); });
                        alone(stepped, moved, [&](CInstance* m) { ContactStepByStep(m, direction, maximum, all); });
                        EXPECT_TRUE(same(moved->x, stepped->x)) << "contact, " << what << ": " << moved->x << " against " << stepped->x;
                        EXPECT_TRUE(same(moved->y, stepped->y)) << "contact, " << what << ": " << moved->y << " against " << stepped->y;
                    }
                }
            }
        }
    }
}

TEST_F(MotionCommands, OutsideMovesEndWhereEveryStepTestedWouldEndThem)
{
    // Inside a wall, where a unit step moves the position and where it no
    // longer does (past 2^24 a float stays put).
    for (bool tree : {false, true}) {
        UseTree(tree);
        for (float x : {100.0f, 30000000.0f}) {
            for (float direction : {0.0f, 90.0f, 200.0f}) {
                delete room;
                room = nullptr;
                At(x, 100, 1, true);
                CInstance* moved = At(x + 3, 100, 0);
                const bool free = Command_MoveOutside(moved, direction, 50, 0);
                CInstance* stepped = At(x + 3, 100, 0);
                moved->destroyed = true;
                const bool stepped_free = OutsideStepByStep(stepped, direction, 50, 0);
                EXPECT_EQ(free, stepped_free) << x << " " << direction;
                EXPECT_EQ(moved->x, stepped->x) << x << " " << direction;
                EXPECT_EQ(moved->y, stepped->y) << x << " " << direction;
            }
        }
    }
}

TEST_F(MotionCommands, ALongMoveCostsThePlaceTestsOfItsStepsNearOthers)
{
    // Two hundred solid instances beside the start; a contact move of a
    // million steps away from them, and an outside move where a step no
    // longer moves the position, each against 20,000 place tests there.
    for (bool tree : {false, true}) {
        UseTree(tree);
        delete room;
        room = nullptr;
        for (int k = 0; k < 200; ++k) At(-50.0f - 12.0f * float(k % 20), 20.0f + 12.0f * float(k / 20), 1, true);
        CInstance* mover = At(0, 0, 0);
        const double tests = QuickestCpuSeconds([&] {
            for (int k = 0; k < 20000; ++k) Command_PlaceFree(mover, 0, 0);
        });
        const double contact = QuickestCpuSeconds([&] {
            mover->SetPosition(0, 0);
            Command_MoveContact(mover, 0, 1e6f, 0);
        });
        EXPECT_EQ(mover->x, 1e6f);
        At(30000000.0f, 0, 1, true);
        mover->SetPosition(30000000.0f, 0);
        const double outside = QuickestCpuSeconds([&] { EXPECT_FALSE(Command_MoveOutside(mover, 0, 1e9f, 0)); });
        EXPECT_LT(contact, 10 * tests) << (tree ? "tree: " : "lists: ") << tests << " s for 20,000 tests, " << contact
                                       << " s for the contact move";
        EXPECT_LT(outside, 10 * tests) << (tree ? "tree: " : "lists: ") << tests << " s for 20,000 tests, " << outside
                                       << " s for the outside move";
    }
}

TEST_F(MotionCommands, AMovePastOthersBesideItsLineCostsTheStepsNearThem)
{
    // Two hundred solid instances ahead of a move of a million steps but
    // beside its line (the box its steps sweep holds them): it may step one
    // by one only near them, about 20,000 place tests' cost at most (a move
    // stepped whole cost 16 to 66 times that, 70 ms and more). The quickest
    // of three runs each; no allowance for a clock tick, which would pass
    // such a move on the tree.
    struct Layout {
        float direction, x, y;  // where the cluster starts
    };
    const Layout layouts[] = {{45, 300000, -250000}, {30, 400000, -150000}, {225, -300000, 250000}};
    for (bool tree : {false, true}) {
        UseTree(tree);
        for (const Layout& l : layouts) {
            delete room;
            room = nullptr;
            for (int k = 0; k < 200; ++k) At(l.x + 12.0f * float(k % 20), l.y + 12.0f * float(k / 20), 1, true);
            CInstance* mover = At(0, 0, 0);
            const double tests = QuickestCpuSeconds([&] {
                for (int k = 0; k < 20000; ++k) Command_PlaceFree(mover, 0, 0);
            });
            float x = 0, y = 0;
            const double contact = QuickestCpuSeconds([&] {
                mover->SetPosition(0, 0);
                Command_MoveContact(mover, l.direction, 1e6f, 0);
                x = mover->x;
                y = mover->y;
            });
            // Nothing meets it: each step added as the rules add them.
            float dx, dy, ex = 0, ey = 0;
            UnitSteps(l.direction, &dx, &dy);
            for (int k = 0; k < 1000000; ++k) {
                ex += dx;
                ey += dy;
            }
            EXPECT_EQ(x, ex) << l.direction;
            EXPECT_EQ(y, ey) << l.direction;
            EXPECT_LT(contact, 4 * tests) << (tree ? "tree, " : "lists, ") << l.direction << ": " << tests
                                          << " s for 20,000 tests, " << contact << " s for the move";
        }
    }
}

TEST_F(MotionCommands, ContactOrOutsideWithOneArgument)
{
    CInstance* free_one = At(0, 0, 0);
    At(0, 30, 1, true);
    Motion_MoveContactOrOutside(free_one, 270.0f);  // down until touching
    EXPECT_NEAR(free_one->y, 20.0f, 1e-3);
    CInstance* stuck = At(300, 300, 0);
    At(300, 305, 1, true);
    Motion_MoveContactOrOutside(stuck, 90.0f);  // up until free
    EXPECT_NEAR(stuck->y, 295.0f, 1e-3);
}

TEST_F(MotionCommands, AMaximumDistanceOfNaNTakesNoSteps)
{
    // NaN is no distance and not 0 or less: it converts as the runtime's
    // conversions do, to no steps (the sanitizers' build stops on an
    // undefined conversion).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CInstance* mover = At(0, 0, 0);
    Command_MoveContact(mover, 0, nan, 0);
    EXPECT_FLOAT_EQ(mover->x, 0.0f);
    At(2000, 0, 1, true);
    mover->SetPosition(2005, 0);
    EXPECT_FALSE(Command_MoveOutside(mover, 0, nan, 0));
    EXPECT_FLOAT_EQ(mover->x, 2005.0f);
}

TEST_F(MotionCommands, PlainBounceNegatesTheBlockedAxes)
{
    // A wall to the right.
    CInstance* m = At(38, 100, 0);
    At(50, 80, 1, true);
    At(50, 90, 1, true);
    At(50, 100, 1, true);
    At(50, 110, 1, true);
    m->SetHSpeed(4);
    m->SetVSpeed(0);
    Command_MoveBounce(m, false, 0);
    EXPECT_FLOAT_EQ(m->hspeed, -4.0f);
    EXPECT_FLOAT_EQ(m->vspeed, 0.0f);
    // An outside corner met diagonally: both axes free, the diagonal not.
    CInstance* c = At(300, 300, 0);
    At(312, 312, 1, true);
    c->SetHSpeed(4);
    c->SetVSpeed(4);
    Command_MoveBounce(c, false, 0);
    EXPECT_FLOAT_EQ(c->hspeed, -4.0f);
    EXPECT_FLOAT_EQ(c->vspeed, -4.0f);
}

TEST_F(MotionCommands, BounceGoesBackWhenStuck)
{
    CInstance* m = At(0, 0, 0);
    m->xprevious = 0;
    m->yprevious = 0;
    m->SetPosition(45, 0);
    At(50, 0, 1, true);
    m->SetHSpeed(5);
    Command_MoveBounce(m, false, 0);
    EXPECT_FLOAT_EQ(m->x, 0.0f);
    EXPECT_FLOAT_EQ(m->hspeed, 5.0f);  // back at a free place, nothing ahead
}

TEST_F(MotionCommands, AdvancedBounceReflectsOffAWall)
{
    // A long vertical wall to the right; moving right and slightly down.
    CInstance* m = At(100, 200, 0);
    for (int y = 0; y < 400; y += 10) At(112, float(y), 1, true);
    m->SetDirection(340.0f);
    m->SetSpeed(4.0f);
    Command_MoveBounce(m, true, 0);
    // Reflected about the vertical: 340 becomes 200.
    EXPECT_NEAR(m->direction, 200.0f, 1e-3);
    // Free all around: nothing changes.
    CInstance* open = At(500, 500, 0);
    open->SetDirection(30.0f);
    open->SetSpeed(4.0f);
    Command_MoveBounce(open, true, 0);
    EXPECT_NEAR(open->direction, 30.0f, 1e-3);
}

TEST_F(MotionCommands, SnapWrapAndPlaceSnapped)
{
    CInstance* i = At(15, 7, 0);
    Command_Snap(i, 10, 0);
    EXPECT_FLOAT_EQ(i->x, 20.0f);
    EXPECT_FLOAT_EQ(i->y, 7.0f);
    i->SetPosition(25, 7);
    Command_Snap(i, 10, 0);
    EXPECT_FLOAT_EQ(i->x, 20.0f);

    Room().width = 640;
    i->SetPosition(-1, 0);
    Motion_MoveWrap(i, true, false, 0);
    EXPECT_FLOAT_EQ(i->x, 639.0f);
    i->SetPosition(700, 0);
    Motion_MoveWrap(i, true, false, 10);
    EXPECT_FLOAT_EQ(i->x, 40.0f);

    // action_wrap: sprite 10 wide at scale 1.6 = 16 wide.
    i->image_xscale = 1.6f;
    i->SetPosition(-1, 0);
    i->SetHSpeed(-2);
    Command_Wrap(i, true, false);
    EXPECT_FLOAT_EQ(i->x, 655.0f);
    i->SetPosition(-1, 0);
    i->SetHSpeed(2);  // moving away from the edge: no wrap
    Command_Wrap(i, true, false);
    EXPECT_FLOAT_EQ(i->x, -1.0f);

    i->SetPosition(32, 48.0005f);
    EXPECT_TRUE(Motion_PlaceSnapped(i, 16, 16));
    i->SetPosition(32, 48.01f);
    EXPECT_FALSE(Motion_PlaceSnapped(i, 16, 16));
    EXPECT_TRUE(Motion_PlaceSnapped(i, 16, 0));
}

TEST_F(MotionCommands, MoveTowardsAndDistances)
{
    CInstance* i = At(0, 0, 0);  // box 0..9
    Command_MoveTowards(i, 0, -10, 3);
    EXPECT_NEAR(i->direction, 90.0f, 1e-4);
    EXPECT_NEAR(i->speed, 3.0f, 1e-5);
    EXPECT_NEAR(i->vspeed, -3.0f, 1e-5);

    EXPECT_DOUBLE_EQ(Motion_DistanceToPoint(i, 5, 5), 0.0);
    EXPECT_DOUBLE_EQ(Motion_DistanceToPoint(i, 12, 5), 3.0);
    EXPECT_DOUBLE_EQ(Motion_DistanceToPoint(i, 12, 13), 5.0);
    EXPECT_DOUBLE_EQ(Motion_DistanceToObject(i, nullptr, 1), 1000000.0);
    EXPECT_DOUBLE_EQ(Motion_DistanceToObject(i, nullptr, 0), 1000000.0);  // only itself
    At(13, 13, 1);  // box 13..22: 4 along each axis from 9
    CInstance* far = At(100, 0, 1);
    EXPECT_DOUBLE_EQ(Motion_DistanceToObject(i, nullptr, 1), std::sqrt(32.0));
    EXPECT_DOUBLE_EQ(Motion_DistanceToObject(i, nullptr, far->id), 91.0);
}

TEST_F(MotionCommands, MoveRandomFindsAFreePlaceInsideTheRoom)
{
    Random_Seed(5);
    Room().width = 100;
    Room().height = 100;
    CInstance* i = At(0, 0, 0);
    for (int k = 0; k < 20; ++k) {
        Motion_MoveRandom(i, 5, 0);
        Compute_BoundingBox(i, false);
        EXPECT_GE(i->bbox_left, 0);
        EXPECT_LE(i->bbox_right, 100);
        EXPECT_EQ(int(i->x) % 5, 0);
    }
    // A room one pixel narrower than the box: no candidates, the instance stays.
    Room().width = 9;
    i->SetPosition(0, 3);
    Motion_MoveRandom(i, 0, 0);
    EXPECT_FLOAT_EQ(i->x, 0.0f);
    EXPECT_FLOAT_EQ(i->y, 3.0f);
    // Ranges past int: a box scaled a billion times, an instance at 1e20 or
    // 3e38 (the sanitizers' build stops on an undefined conversion).
    Room().width = 100;
    struct Case {
        float x, scale;
    };
    for (const Case& c : {Case{-1e9f, 1e9f}, Case{1e9f, -1e9f}, Case{0, -1e10f}, Case{1e20f, 1}, Case{-3e38f, 3e38f}}) {
        i->SetPosition(c.x, 3);
        i->SetImageXScale(c.scale);
        i->SetImageYScale(c.scale);
        Motion_MoveRandom(i, 3, 3);
        EXPECT_FALSE(std::isnan(i->x)) << c.x << " " << c.scale;
    }
}

}  // namespace

// The motion pass applies friction and gravity whenever either is not zero
// (a negative zero is zero, a NaN or the smallest number is not) and then
// moves by the speed, exactly as doing both by hand does.
TEST_F(MotionCommands, TheMotionPassAppliesFrictionAndGravityUnlessBothAreZeroThenMoves)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        float friction, gravity, hspeed, vspeed, x, y;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 2.0f, -1.0f, 10, 10},  {-0.0f, 0.0f, 2.0f, -1.0f, 10, 10}, {0.0f, -0.0f, 2.0f, 0.0f, 10, 10},
        {-0.0f, -0.0f, 0.0f, 0.0f, 10, 10}, {nan, 0.0f, 2.0f, 1.0f, 10, 10},    {0.0f, nan, 2.0f, 1.0f, 10, 10},
        {tiny, 0.0f, 2.0f, 1.0f, 10, 10},   {0.0f, tiny, 2.0f, 1.0f, 10, 10},   {0.5f, 0.0f, 3.0f, 4.0f, 10, 10},
        {0.0f, 0.5f, 3.0f, 4.0f, 10, 10},   {-1.0f, 0.0f, 3.0f, 4.0f, 10, 10},  {0.0f, 0.0f, 1.0f, 0.0f, 1e8f, 10},
        {0.0f, 0.0f, 0.0f, 0.0f, nan, 10},  {0.0f, 0.0f, 0.0f, 0.0f, 10, nan},  {0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 10},
    };
    auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (const Case& c : cases) {
        CInstance* walked = At(0, 0);
        CInstance* by_hand = At(0, 0);
        for (CInstance* i : {walked, by_hand}) {
            i->SetPosition(c.x, c.y);
            i->SetHSpeed(c.hspeed);
            i->SetVSpeed(c.vspeed);
            i->friction = c.friction;
            i->gravity = c.gravity;
        }
        by_hand->deactivated = 1;
        HandleInstanceMovement(false);
        by_hand->deactivated = 0;
        if (c.friction != 0.0f || c.gravity != 0.0f) by_hand->ApplyFrictionGravity();
        by_hand->SetPosition(by_hand->x + by_hand->hspeed, by_hand->y + by_hand->vspeed);
        const std::string name = "friction " + std::to_string(c.friction) + ", gravity " + std::to_string(c.gravity) +
                                 ", x " + std::to_string(c.x) + ", y " + std::to_string(c.y);
        EXPECT_EQ(bits(walked->x), bits(by_hand->x)) << name;
        EXPECT_EQ(bits(walked->y), bits(by_hand->y)) << name;
        EXPECT_EQ(bits(walked->hspeed), bits(by_hand->hspeed)) << name;
        EXPECT_EQ(bits(walked->vspeed), bits(by_hand->vspeed)) << name;
        EXPECT_EQ(bits(walked->speed), bits(by_hand->speed)) << name;
        Room().RemoveInstance(walked);
        Room().RemoveInstance(by_hand);
    }
}

namespace {

std::vector<const CInstance*> g_marked;

// Marks as the collision hook sees them; a mark of the box just marked
// changes nothing there, so repeats in a row count once.
void RecordMark(CInstance* i)
{
    if (g_marked.empty() || g_marked.back() != i) g_marked.push_back(i);
}

uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// SnapToWhole as written down: within 0.0001 of a whole number, the whole
// number with the value's sign.
double Snapped(double v)
{
    if (!(std::fabs(v) < 2251799813685248.0)) return v;
    const double whole = std::copysign(std::round(v), v);
    return std::fabs(v - whole) < 0.0001 ? whole : v;
}

}  // namespace

// Friction over many directions and speeds gives the speed less the
// friction (0 where it would change sign) and hspeed and vspeed from the
// direction's cos and sin, bit for bit, and the pass then moves by them.
TEST_F(MotionCommands, FrictionInTheMotionPassGivesTheFormulasResultsBitForBit)
{
    const float frictions[] = {0.05f, 0.5f, -0.25f, 3.0f};
    const float speeds[] = {0.0f, 0.03f, 1.0f, 2.5f, -1.75f, 7.0f, 1e-3f};
    CInstance* i = At(0, 0);
    for (const float friction : frictions) {
        for (const float speed : speeds) {
            for (int d = 0; d < 720; d += 7) {
                const float direction = float(d) * 0.5f + (d % 3 == 0 ? 0.125f : 0.0f);
                i->SetPosition(100.0f, 200.0f);
                i->direction = direction;
                i->speed = speed;
                i->hspeed = 0.25f;
                i->vspeed = -0.5f;
                i->friction = friction;
                float next = speed > 0.0f ? speed - friction : speed + friction;
                const bool sign_changed = (speed > 0.0f && next < 0.0f) || (speed < 0.0f && next > 0.0f);
                float h = 0.25f, v = -0.5f, s = speed;
                if (sign_changed || (speed != 0.0f && next != speed)) {
                    s = sign_changed ? 0.0f : next;
                    const double theta = double(direction) * double(3.1415927f) / 180.0;  // the runner's single-precision pi
                    h = float(Snapped(double(s) * std::cos(theta)));
                    v = float(Snapped(-double(s) * std::sin(theta)));
                }
                HandleInstanceMovement(false);
                const std::string name = "friction " + std::to_string(friction) + ", speed " + std::to_string(speed) +
                                         ", direction " + std::to_string(direction);
                ASSERT_EQ(Bits(i->speed), Bits(s)) << name;
                ASSERT_EQ(Bits(i->hspeed), Bits(h)) << name;
                ASSERT_EQ(Bits(i->vspeed), Bits(v)) << name;
                ASSERT_EQ(Bits(i->x), Bits(100.0f + h)) << name;
                ASSERT_EQ(Bits(i->y), Bits(200.0f + v)) << name;
            }
        }
    }
}

// The collision side learns of every box the pass changes, in the order a
// by-hand friction, gravity and move of each instance in turn gives, with
// the tree on and off.
TEST_F(MotionCommands, TheMotionPassMarksTheBoxesItChangesAsDoingItByHandDoes)
{
    struct Case {
        float friction, gravity, hspeed, vspeed;
    };
    const Case cases[] = {{0.5f, 0.0f, 3.0f, 4.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f, 0.0f},
                          {0.0f, 0.0f, 1.0f, 0.0f}, {5.0f, 0.0f, 1.0f, 1.0f}, {0.25f, 0.0f, 0.0f, 0.0f},
                          {0.5f, 0.5f, -2.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 0.0f}};
    const auto saved = Runner_Hooks().collision_mark_dirty;
    for (const bool tree : {false, true}) {
        UseTree(tree);
        const auto collision_mark = Runner_Hooks().collision_mark_dirty;
        std::vector<CInstance*> walked, by_hand;
        for (const Case& c : cases) {
            for (auto* list : {&walked, &by_hand}) {
                CInstance* i = At(10, 10);
                i->SetHSpeed(c.hspeed);
                i->SetVSpeed(c.vspeed);
                i->friction = c.friction;
                i->gravity = c.gravity;
                list->push_back(i);
            }
        }
        for (CInstance* i : by_hand) i->deactivated = 1;
        g_marked.clear();
        Runner_Hooks().collision_mark_dirty = [](CInstance* i) {
            RecordMark(i);
            Collision_MarkDirty(i);
        };
        HandleInstanceMovement(false);
        std::vector<const CInstance*> walked_marks = g_marked;
        for (CInstance* i : by_hand) i->deactivated = 0;
        g_marked.clear();
        for (CInstance* i : by_hand) {
            if (i->friction != 0.0f || i->gravity != 0.0f) i->ApplyFrictionGravity();
            i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
        }
        Runner_Hooks().collision_mark_dirty = collision_mark;
        ASSERT_EQ(walked_marks.size(), g_marked.size()) << "tree " << tree;
        for (size_t k = 0; k < g_marked.size(); ++k) {
            size_t n = 0;
            while (n < by_hand.size() && by_hand[n] != g_marked[k]) ++n;
            ASSERT_LT(n, walked.size());
            EXPECT_EQ(walked_marks[k], walked[n]) << "mark " << k << ", tree " << tree;
        }
        for (CInstance* i : walked) Room().RemoveInstance(i);
        for (CInstance* i : by_hand) Room().RemoveInstance(i);
    }
    Runner_Hooks().collision_mark_dirty = saved;
}
