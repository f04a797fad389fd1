// Instance collision tests (box edges, rectangle, ellipse, line, instance
// against instance, precise hand-over) and the collision pass in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/size_limits.h"
#include "object_fixture.h"
#include "runner/collision/collision_instance.h"
#include "runner/collision/collision_pass.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/object_lists.h"
#include "runner/base/runner_hooks.h"
#include "runner/collision/spatial_index.h"

using namespace objects_fixture;

namespace {

// Sprite 0: 10 x 10, box 0..9, imprecise. Sprite 1: the same, precise.
// Sprite 2: precise with two frames.
bool FakeSprites(int32_t index, SpriteInfo* out)
{
    if (index < 0 || index > 2) return false;
    SpriteInfo s;
    s.frames = index == 2 ? 2 : 1;
    s.width = s.height = 10;
    s.bbox_right = s.bbox_bottom = 9;
    s.precise = index != 0;
    *out = s;
    return true;
}

int g_mask_calls = 0;
bool g_mask_answer = false;

MaskTests CountingMaskTests()
{
    MaskTests t;
    t.point = [](int32_t, int, const CollisionBox&, int, int, float, float, float, int, int) {
        ++g_mask_calls;
        return g_mask_answer;
    };
    t.rectangle = [](int32_t, int, const CollisionBox&, int, int, float, float, float, const CollisionBox&) {
        ++g_mask_calls;
        return g_mask_answer;
    };
    t.ellipse = t.rectangle;
    t.line = [](int32_t, int, const CollisionBox&, int, int, float, float, float, int, int, int, int) {
        ++g_mask_calls;
        return g_mask_answer;
    };
    t.sprites = [](int32_t, int, const CollisionBox&, int, int, float, float, float, int32_t, int,
                   const CollisionBox&, int, int, float, float, float) {
        ++g_mask_calls;
        return g_mask_answer;
    };
    return t;
}

struct CollisionTest : ObjectTest {
    void SetUp() override
    {
        ObjectTest::SetUp();
        Collision_Reset();
        Collision_ResetMaskTests();
        SpriteSeam_SetLookup(FakeSprites);
        g_mask_calls = 0;
        g_mask_answer = false;
    }
    void TearDown() override
    {
        delete room;
        room = nullptr;
        Collision_Reset();
        Collision_ResetMaskTests();
        Options().flags &= ~(1u << option_bit::kFastCollision);
        ObjectTest::TearDown();
    }

    CInstance* At(float x, float y, int32_t object = 0)
    {
        CInstance* i = Room().AddInstance(x, y, object);
        Compute_BoundingBox(i, false);
        return i;
    }

    int Ran(const std::string& line) const { return int(std::count(g_ran.begin(), g_ran.end(), line)); }
};

struct InstanceTests : CollisionTest {
    void SetUp() override
    {
        CollisionTest::SetUp();
        ObjectSpec a = Obj("a");
        a.sprite = 0;
        ObjectSpec p = Obj("p");
        p.sprite = 1;
        ASSERT_TRUE(Load({a, p}));
    }
};

TEST_F(InstanceTests, PointUsesTheBoxWithExclusiveFarEdges)
{
    CInstance* i = At(10, 10);  // box 10..19
    struct Case {
        float x, y;
        bool hit;
    } cases[] = {{19.9f, 10, true}, {20, 10, false}, {9.99f, 10, false}, {10, 19.5f, true}, {15, 20, false}};
    for (const Case& c : cases) EXPECT_EQ(Collision_Point(i, c.x, c.y, true), c.hit) << c.x << "," << c.y;
    i->destroyed = 1;
    EXPECT_FALSE(Collision_Point(i, 15, 15, false));
}

TEST_F(InstanceTests, RectangleEllipseAndLineAgainstTheBox)
{
    CInstance* i = At(10, 10);
    EXPECT_TRUE(Collision_Rectangle(i, 30, 30, 5, 5, false));
    EXPECT_TRUE(Collision_Rectangle(i, 5, 5, 30, 30, false));
    EXPECT_FALSE(Collision_Rectangle(i, 20, 0, 30, 30, false));
    // Corners rounding to one x: the rectangle answers.
    EXPECT_TRUE(Collision_Ellipse(i, 15.2f, 0, 14.8f, 40, false));
    // Centre x inside the box's span: the box test passes.
    EXPECT_TRUE(Collision_Ellipse(i, 0, 18, 30, 60, false));
    // Centre outside both spans: needs the nearest corner (19, 19) inside.
    EXPECT_FALSE(Collision_Ellipse(i, 18, 18, 40, 40, false));
    EXPECT_TRUE(Collision_Ellipse(i, 16, 16, 30, 30, false));
    EXPECT_TRUE(Collision_Line(i, 0, 15, 100, 15, false));
    EXPECT_FALSE(Collision_Line(i, 0, 0, 5, 30, false));
    EXPECT_TRUE(Collision_Line(i, 100, 15, 0, 15, false));
    EXPECT_FALSE(Collision_Line(i, 0, 0, 100, 8, false));   // passes above
    EXPECT_TRUE(Collision_Line(i, 15, 0, 15, 40, false));   // vertical
    EXPECT_EQ(g_mask_calls, 0);
}

TEST(EllipseContainsPoint, IntegerCentreAndRadii)
{
    CollisionBox e{0, 0, 10, 20};  // centre (5, 10), radii 5, 10
    EXPECT_TRUE(Ellipse_ContainsPoint(e, 5, 10));
    EXPECT_TRUE(Ellipse_ContainsPoint(e, 10, 10));
    EXPECT_TRUE(Ellipse_ContainsPoint(e, 5, 0));
    EXPECT_FALSE(Ellipse_ContainsPoint(e, 0, 0));
    EXPECT_FALSE(Ellipse_ContainsPoint(e, 10, 20));
}

TEST_F(InstanceTests, PreciseMasksAreAskedOnlyWhenPrecisionIsWanted)
{
    Collision_SetMaskTests(CountingMaskTests());
    CInstance* imprecise = At(10, 10, 0);
    CInstance* precise = At(15, 15, 1);
    EXPECT_TRUE(Collision_Point(imprecise, 12, 12, true));
    EXPECT_TRUE(Collision_Point(precise, 16, 16, false));
    EXPECT_EQ(g_mask_calls, 0);
    EXPECT_FALSE(Collision_Point(precise, 16, 16, true));
    EXPECT_FALSE(Collision_Rectangle(precise, 0, 0, 16, 16, true));
    EXPECT_FALSE(Collision_Line(precise, 0, 16, 40, 16, true));
    EXPECT_FALSE(Collision_Ellipse(precise, 10, 10, 30, 30, true));
    EXPECT_EQ(g_mask_calls, 4);
    g_mask_answer = true;
    EXPECT_TRUE(Collision_Point(precise, 16, 16, true));
    EXPECT_EQ(g_mask_calls, 5);
}

// Places past the int range wrapped to INT_MIN on either side: a rectangle
// reaching far right was handed over as ending far left.
TEST_F(InstanceTests, PlacesPastTheIntRangeAreHeldToItForTheMasks)
{
    static std::vector<CollisionBox> seen;
    seen.clear();
    MaskTests t = CountingMaskTests();
    t.rectangle = [](int32_t, int, const CollisionBox&, int, int, float, float, float, const CollisionBox& r) {
        seen.push_back(r);
        return false;
    };
    t.ellipse = t.rectangle;
    Collision_SetMaskTests(t);
    CInstance* precise = At(15, 15, 1);
    EXPECT_FALSE(Collision_Rectangle(precise, -3e9f, 16, 3e9f, 17, true));
    EXPECT_FALSE(Collision_Ellipse(precise, -3e9f, -3e9f, 3e9f, 3e9f, true));
    ASSERT_EQ(seen.size(), 2u);
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    EXPECT_TRUE(seen[0].left == lo && seen[0].top == 16 && seen[0].right == hi && seen[0].bottom == 17);
    EXPECT_TRUE(seen[1].left == lo && seen[1].top == lo && seen[1].right == hi && seen[1].bottom == hi);
}

// A turned mask is scanned row by row over the area it is handed: an area
// past the image bound's pixels (masks scaled a billion times) is cut to the
// room, and within a room past the bound to its first rows; smaller areas,
// and unturned masks, whose tests cost the mask's size, are handed whole.
TEST_F(InstanceTests, ATurnedMaskIsHandedAtMostTheImageBoundsPixelsOfTheRoom)
{
    static std::vector<CollisionBox> handed;
    MaskTests t;
    t.rectangle = [](int32_t, int, const CollisionBox& box, int, int, float, float, float, const CollisionBox&) {
        handed.push_back(box);
        return false;
    };
    t.ellipse = t.rectangle;
    t.line = [](int32_t, int, const CollisionBox& box, int, int, float, float, float, int, int, int, int) {
        handed.push_back(box);
        return false;
    };
    t.sprites = [](int32_t, int, const CollisionBox& a, int, int, float, float, float, int32_t, int,
                   const CollisionBox& b, int, int, float, float, float) {
        handed.push_back(a);
        handed.push_back(b);
        return false;
    };
    Collision_SetMaskTests(t);
    auto pixels = [](const CollisionBox& b) { return (double(b.right) - b.left + 1) * (double(b.bottom) - b.top + 1); };
    auto same = [](const CollisionBox& a, const CollisionBox& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    auto meet = [](const CollisionBox& a, const CollisionBox& b) {
        return CollisionBox{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                            std::min(a.bottom, b.bottom)};
    };
    auto placed = [&](float x, float y, float scale, float angle) {
        CInstance* i = At(x, y, 1);
        i->image_xscale = i->image_yscale = scale;
        i->image_angle = angle;
        Compute_BoundingBox(i, false);
        return i;
    };
    auto box = [](const CInstance* i) { return CollisionBox{i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom}; };
    enum Shape { kPair, kRectangle, kEllipse, kLine };
    struct Case {
        const char* what;
        Shape shape;
        float scale, angle;
        int32_t room_side;
        bool whole;  // handed its whole box, else at most the bound's pixels of the room
    } cases[] = {
        {"turned pair scaled 1e9", kPair, 1e9f, 30, 640, false},
        {"turned pair scaled 1e9 in a room of 10^6 a side", kPair, 1e9f, 30, 1000000, false},
        {"unturned pair scaled 1e9", kPair, 1e9f, 0, 640, true},
        {"turned pair of ten pixels", kPair, 1, 30, 640, true},
        {"turned rectangle scaled 1e9", kRectangle, 1e9f, 45, 640, false},
        {"turned ellipse scaled 1e9", kEllipse, 1e9f, 45, 640, false},
        {"turned segment of 10^12 scaled 1e9", kLine, 1e9f, 45, 640, false},
        {"turned segment of 10^12 scaled 1e9 in a room of 10^6 a side", kLine, 1e9f, 45, 1000000, false},
        {"unturned rectangle scaled 1e9", kRectangle, 1e9f, 0, 640, true},
    };
    for (const Case& c : cases) {
        delete room;
        room = nullptr;
        Room().width = Room().height = c.room_side;
        handed.clear();
        CInstance* a = placed(300, 200, c.scale, c.angle);
        CInstance* b = placed(310, 190, c.scale, 0);
        switch (c.shape) {
        case kPair: EXPECT_FALSE(Collision_Instance(a, b, true)) << c.what; break;
        case kRectangle: EXPECT_FALSE(Collision_Rectangle(a, -1e12f, -1e12f, 1e12f, 1e12f, true)) << c.what; break;
        case kEllipse: EXPECT_FALSE(Collision_Ellipse(a, -1e12f, -1e12f, 1e12f, 1e12f, true)) << c.what; break;
        case kLine: EXPECT_FALSE(Collision_Line(a, -1e12f, -1e12f, 1e12f, 1e12f, true)) << c.what; break;
        }
        ASSERT_FALSE(handed.empty()) << c.what;
        const CollisionBox& first = handed.front();
        if (c.whole) {
            EXPECT_TRUE(same(first, box(a))) << c.what;
            continue;
        }
        EXPECT_GE(first.left, 0) << c.what;
        EXPECT_GE(first.top, 0) << c.what;
        EXPECT_LT(first.right, c.room_side) << c.what;
        EXPECT_LT(first.bottom, c.room_side) << c.what;
        const double cost = c.shape == kLine ? std::max(double(first.right) - first.left, double(first.bottom) - first.top) + 1
                                             : pixels(first);
        EXPECT_LE(cost, double(SIZE_MAX_IMAGE_PIXELS)) << c.what;
        if (c.room_side == 640 && c.shape != kLine) {
            // Within the bound there: the whole of the area in the room.
            CollisionBox in_room = meet(box(a), {0, 0, 639, 639});
            if (c.shape == kPair) in_room = meet(in_room, box(b));
            EXPECT_TRUE(same(first, in_room)) << c.what;
        }
        if (c.shape == kPair) {
            EXPECT_TRUE(same(handed[0], handed[1])) << c.what;
        }
    }
    // Turned, huge and wholly outside the room: nothing left to scan.
    delete room;
    room = nullptr;
    Room().width = Room().height = 640;
    handed.clear();
    CInstance* outside = placed(-3e9f, -3e9f, 1e9f, 30);
    EXPECT_FALSE(Collision_Rectangle(outside, -3e9f, -3e9f, -1e9f, -1e9f, true));
    EXPECT_TRUE(handed.empty());
}

TEST_F(InstanceTests, InstanceAgainstInstance)
{
    Collision_SetMaskTests(CountingMaskTests());
    CInstance* a = At(10, 10, 0);
    CInstance* b = At(19, 19, 0);  // corners touch at (19, 19)
    CInstance* far = At(20, 10, 0);
    EXPECT_FALSE(Collision_Instance(a, a, false));
    EXPECT_TRUE(Collision_Instance(a, b, true));  // both imprecise: the boxes decide
    EXPECT_FALSE(Collision_Instance(a, far, false));
    EXPECT_EQ(g_mask_calls, 0);
    CInstance* p = At(12, 12, 1);
    EXPECT_TRUE(Collision_Instance(a, p, false));
    EXPECT_FALSE(Collision_Instance(a, p, true));
    EXPECT_EQ(g_mask_calls, 1);
    p->sprite_index = 7;  // no such sprite: never collides
    p->mask_index = -1;
    EXPECT_FALSE(Collision_Instance(a, p, false));
    b->destroyed = 1;
    EXPECT_FALSE(Collision_Instance(a, b, false));
}

// The pass, with objects "a" and "b" that collide with each other, "s" a
// solid one colliding with "a", and "self" colliding with itself.
struct PassTest : CollisionTest, ::testing::WithParamInterface<bool> {
    void SetUp() override
    {
        CollisionTest::SetUp();
        ObjectSpec a = Obj("a", -100, {{EVENT_COLLISION, 1, 0}, {EVENT_COLLISION, 2, 0}});
        a.sprite = 0;
        ObjectSpec b = Obj("b", -100, {{EVENT_COLLISION, 0, 1}});
        b.sprite = 0;
        ObjectSpec s = Obj("s", -100, {{EVENT_COLLISION, 0, 2}});
        s.sprite = 0;
        s.solid = true;
        ObjectSpec self = Obj("self", -100, {{EVENT_COLLISION, 3, 3}});
        self.sprite = 0;
        ObjectSpec quiet = Obj("quiet");
        quiet.sprite = 0;
        ASSERT_TRUE(Load({a, b, s, self, quiet}));
        if (GetParam()) Options().flags |= 1u << option_bit::kFastCollision;
        else Options().flags &= ~(1u << option_bit::kFastCollision);
        Object_RebuildEventLists();
        Collision_InstallHooks();
    }
};

TEST_P(PassTest, OverlappingInstancesCollideEveryStep)
{
    At(0, 0, 0);
    At(5, 5, 1);
    At(100, 100, 1);  // apart
    for (int step = 1; step <= 3; ++step) {
        HandleCollision();
        EXPECT_EQ(Ran("code 0 of a"), step);
        EXPECT_EQ(Ran("code 1 of b"), step);
    }
}

TEST_P(PassTest, SolidPairIsPutBackAndMovedAgain)
{
    CInstance* a = At(0, 0, 0);
    CInstance* s = At(30, 0, 2);
    // a moved right into s this step.
    a->xprevious = 0;
    a->SetPosition(25, 0);
    a->SetHSpeed(25);
    HandleCollision();
    EXPECT_EQ(Ran("code 0 of a"), 1);
    EXPECT_EQ(Ran("code 2 of s"), 1);
    // Back to 0, moved by its speed again to 25, still overlapping: back again.
    EXPECT_EQ(a->x, 0.0f);
    EXPECT_EQ(s->x, 30.0f);
}

TEST_P(PassTest, SelfCollidingObjectRaisesBothOrders)
{
    At(0, 0, 3);
    At(5, 0, 3);
    HandleCollision();
    if (GetParam()) {
        // The tree searches from each queued instance once per pass.
        EXPECT_EQ(Ran("code 3 of self"), 2);
    } else {
        EXPECT_EQ(Ran("code 3 of self"), 4);
    }
}

TEST_P(PassTest, ObjectsWithoutEventsForEachOtherGiveNoPairs)
{
    At(0, 0, 1);
    At(5, 5, 1);  // b has no event with b
    At(2, 2, 4);
    HandleCollision();
    EXPECT_TRUE(g_ran.empty());
}

TEST_P(PassTest, AnInstanceTheRoomNeverAddedNeverCollides)
{
    At(5, 5, 1);
    // A stand-in of a (as the room's placeholders are): it marks its box when
    // made and moved, but is none of the room's.
    CInstance* stand_in = new CInstance(0.0f, 0.0f, 0, 0, false);
    stand_in->SetPosition(2, 2);
    for (int step = 1; step <= 2; ++step) HandleCollision();
    EXPECT_EQ(Ran("code 0 of a"), 0);
    EXPECT_EQ(Ran("code 1 of b"), 0);
    delete stand_in;
}

INSTANTIATE_TEST_SUITE_P(Modes, PassTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tree") : std::string("Pairs"); });

TEST_F(CollisionTest, TreeFollowsMovesAndRemovals)
{
    ObjectSpec a = Obj("a", -100, {{EVENT_COLLISION, 0, 0}});
    a.sprite = 0;
    ObjectSpec off = Obj("off");
    off.sprite = 0;
    ASSERT_TRUE(Load({a, off}));
    Options().flags |= 1u << option_bit::kFastCollision;
    Collision_InstallHooks();
    CInstance* i = Room().AddInstance(0, 0, 0);
    CInstance* j = Room().AddInstance(500, 500, 0);
    ASSERT_NE(Collision_Tree(), nullptr);
    auto count_at = [](int x, int y) {
        int32_t lo[2] = {x, y}, hi[2] = {x, y};
        return Collision_Tree()->Search(lo, hi, nullptr, nullptr);
    };
    EXPECT_EQ(count_at(5, 5), 1);
    i->SetPosition(200, 200);
    Collision_ProcessDirty();
    EXPECT_EQ(count_at(5, 5), 0);
    EXPECT_EQ(count_at(205, 205), 1);
    // Collisions off: never entered in the tree.
    Object_Get(1)->flags &= ~OBJECT_COLLISIONS;
    Room().AddInstance(505, 505, 1);
    EXPECT_EQ(count_at(505, 505), 1);
    Room().RemoveInstance(j);
    EXPECT_EQ(count_at(505, 505), 0);
    Room().RemoveInstance(i);
    EXPECT_EQ(Collision_Tree()->Root()->count, 0);
}

TEST_F(CollisionTest, MassRemovalBuildsTheTreeAnewFromTheRest)
{
    ObjectSpec a = Obj("a", -100, {{EVENT_COLLISION, 0, 0}});
    a.sprite = 0;
    ASSERT_TRUE(Load({a}));
    struct Case {
        bool tree_mode;
        int destroyed;
        int64_t builds;
    };
    const Case cases[] = {{true, 251, 1}, {true, 250, 0}, {true, 300, 1}, {false, 251, 0}};
    for (const Case& c : cases) {
        Collision_Reset();
        if (c.tree_mode) Options().flags |= 1u << option_bit::kFastCollision;
        else Options().flags &= ~(1u << option_bit::kFastCollision);
        Collision_InstallHooks();
        // 300 instances on a grid 20 apart; the first ones are destroyed at once.
        std::vector<CInstance*> all;
        for (int k = 0; k < 300; ++k) all.push_back(At(float(20 * (k % 20)), float(20 * (k / 20))));
        for (int k = 0; k < c.destroyed; ++k) {
            all[size_t(k)]->destroyed = 1;
            ++Room().destroyed_waiting;
        }
        Room().RemoveDestroyedInstances();
        EXPECT_EQ(Collision_Stats().tree_builds, c.builds) << c.destroyed << (c.tree_mode ? " tree" : " pairs");
        EXPECT_EQ(Room().destroyed_waiting, 0);
        EXPECT_EQ(Room().instances.count, 300 - c.destroyed);
        if (c.tree_mode) {
            // The tree holds exactly the instances left.
            int32_t lo[2] = {0, 0}, hi[2] = {1000, 1000};
            EXPECT_EQ(Collision_Tree()->Search(lo, hi, nullptr, nullptr), 300 - c.destroyed) << c.destroyed;
        }
        Room().RemoveAllInstances();
    }
}

// The tree built anew after a mass removal holds the deactivated instances
// too, as the tree they were filed in did: activated again without moving,
// they are found where they stand.
TEST_F(CollisionTest, ADeactivatedInstanceIsFoundAgainAfterTheTreeIsBuiltAnew)
{
    ObjectSpec a = Obj("a", -100, {{EVENT_COLLISION, 0, 0}});
    a.sprite = 0;
    ASSERT_TRUE(Load({a}));
    Options().flags |= 1u << option_bit::kFastCollision;
    Collision_InstallHooks();
    auto count_at = [](int x, int y) {
        int32_t lo[2] = {x, y}, hi[2] = {x, y};
        return Collision_Tree()->Search(lo, hi, nullptr, nullptr);
    };
    // One on the deactivated list, one deactivated but not yet moved there.
    CInstance* parked = At(1000, 1000);
    parked->SetDeactivated(true);
    Room().ApplyActivation();
    CInstance* flagged = At(2000, 2000);
    flagged->deactivated = 1;
    std::vector<CInstance*> gone;
    for (int k = 0; k < 300; ++k) gone.push_back(At(float(20 * (k % 20)), float(20 * (k / 20))));
    for (CInstance* i : gone) {
        i->destroyed = 1;
        ++Room().destroyed_waiting;
    }
    Room().RemoveDestroyedInstances();
    ASSERT_EQ(Collision_Stats().tree_builds, 1);
    for (CInstance* i : {parked, flagged}) i->SetDeactivated(false);
    Room().ApplyActivation();
    EXPECT_EQ(count_at(1005, 1005), 1);
    EXPECT_EQ(count_at(2005, 2005), 1);
}

}  // namespace
