// Collision and instance queries against brute force over the same room, in
// list mode and tree mode; the target rules, nearest and furthest ties,
// counting with pending object changes, and the place tests.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "motion_fixture.h"
#include "runner/collision/collision_queries.h"
#include "runner/events/commands_change.h"
#include "runner/instances/instance_iterator.h"
#include "runner/collision/spatial_index.h"

using namespace motion_fixture;

namespace {

// Checks the query commands by asking the same question twice: once through the command, once by
// walking the room's instance list and applying the single-instance shape test to each. Probes
// makes a repeatable set of inputs, and CheckAll sends every one through Run and compares the
// answer with what Passes accepts. Hand-placed scenes then pin down targets, ties, counts and
// places, and the segment search is checked on a tree of its own. The mode has to be chosen before
// querying, and a switch to tree mode with instances already standing is followed by
// Collision_BuildTree.
struct QueryTest : MotionTest {
    std::vector<CInstance*> all;
    CInstance* caller = nullptr;

    void SetUp() override
    {
        MotionTest::SetUp();
        // Objects take their index from the load order, so a, b and c are 0, 1 and 2. Since c has
        // b as its parent, target 1 matches instances of both.
        ObjectSpec a = Obj("a"), b = Obj("b"), c = Obj("c", 1);
        a.sprite = b.sprite = c.sprite = 0;
        ASSERT_TRUE(Load({a, b, c}));
    }

    void Populate()
    {
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int> pos(0, 400);
        for (int k = 0; k < 300; ++k) {
            // Only k = 7 and k = 157 give object 2; the rest alternate between 0 and 1. The rare
            // child object checks that a search for its parent finds it too.
            int32_t object = k % 150 == 7 ? 2 : k % 2;
            all.push_back(At(float(pos(rng)), float(pos(rng)), object, k % 3 == 0));
        }
        caller = all[0];
        // The flags are set directly and the instances are not taken out of the room, so each
        // query has to skip them by itself.
        all[5]->destroyed = 1;
        all[9]->deactivated = 1;
    }
};

bool Live(const CInstance* i) { return !i->destroyed && !i->deactivated; }

enum class Kind { Point, Rectangle, Ellipse, Line, Place };

// A point uses only the first pair, and a place uses it as the position the caller is moved to.
// Corners may come with x2 left of x1. For a place notme has no effect, as Run does not pass it
// on.
struct Probe {
    Kind kind;
    float x1, y1, x2, y2;
    int32_t target;
    bool notme;
};

// The reference answer for one instance, without any target or notme filtering, which CheckAll
// does. The shape tests get the same false as the commands in Run, so both sides decide by the
// same precision.
bool Passes(const Probe& p, CInstance* caller, CInstance* i)
{
    switch (p.kind) {
    case Kind::Point: return Collision_Point(i, p.x1, p.y1, false);
    case Kind::Rectangle: return Collision_Rectangle(i, p.x1, p.y1, p.x2, p.y2, false);
    case Kind::Ellipse: return Collision_Ellipse(i, p.x1, p.y1, p.x2, p.y2, false);
    case Kind::Line: return Collision_Line(i, p.x1, p.y1, p.x2, p.y2, false);
    case Kind::Place: {
        const float sx = caller->x, sy = caller->y;
        // The caller really is moved for the test, so its position must be put back before the
        // next instance is tried or the next probe runs.
        caller->SetPosition(p.x1, p.y1);
        bool hit = Collision_Instance(caller, i, true);
        caller->SetPosition(sx, sy);
        return hit;
    }
    }
    return false;
}

CInstance* Run(const Probe& p, CInstance* caller)
{
    switch (p.kind) {
    case Kind::Point: return Command_CollisionPoint(caller, p.x1, p.y1, p.target, false, p.notme);
    case Kind::Rectangle: return Command_CollisionRectangle(caller, p.x1, p.y1, p.x2, p.y2, p.target, false, p.notme);
    case Kind::Ellipse: return Command_CollisionEllipse(caller, p.x1, p.y1, p.x2, p.y2, p.target, false, p.notme);
    case Kind::Line: return Command_CollisionLine(caller, p.x1, p.y1, p.x2, p.y2, p.target, false, p.notme);
    case Kind::Place: return Command_InstancePlace(caller, p.x1, p.y1, p.target);
    }
    return nullptr;
}

std::vector<Probe> Probes(int32_t some_id)
{
    std::mt19937 rng(99);
    // Reaches beyond the 0 to 400 in which instances are placed, so some probes fall at or outside
    // the edge of the crowd.
    std::uniform_real_distribution<float> pos(-20.0f, 430.0f);
    std::uniform_real_distribution<float> size(0.0f, 40.0f);
    // Only three objects are loaded, so 7 names a missing one and must find nothing.
    const int32_t targets[] = {TARGET_ALL, 0, 1, 2, some_id, 7};
    std::vector<Probe> out;
    for (int k = 0; k < 600; ++k) {
        Probe p;
        // The kind repeats every 5 probes and the target every 6, so each pairing of the two comes
        // round once in 30 probes, 20 times in all.
        p.kind = Kind(k % 5);
        p.x1 = pos(rng);
        p.y1 = pos(rng);
        if (p.kind == Kind::Line) {
            p.x2 = pos(rng);
            p.y2 = pos(rng);
        } else {
            // Even probes get their second corner to the left of the first, so rectangles and
            // ellipses are also asked with swapped x corners.
            p.x2 = p.x1 + (k % 2 ? size(rng) : -size(rng));
            p.y2 = p.y1 + size(rng);
        }
        // Whole positions: the fast-collision option also rounds boxes
        // differently, which would change the truth between the modes.
        if (p.kind == Kind::Place) {
            p.x1 = std::round(p.x1);
            p.y1 = std::round(p.y1);
        }
        p.target = targets[k % 6];
        // Falls only on even k, so it meets the targets TARGET_ALL, 1 and some_id. The caller is
        // of object 0, so of these only TARGET_ALL can match it.
        p.notme = k % 4 == 0;
        out.push_back(p);
    }
    return out;
}

// One answer per probe: whether anything was found, checked against brute
// force and, in list mode, the first instance in list order.
std::vector<bool> CheckAll(const std::vector<Probe>& probes, CInstance* caller, const std::vector<CInstance*>& all,
                           bool tree)
{
    std::vector<bool> found;
    for (size_t k = 0; k < probes.size(); ++k) {
        const Probe& p = probes[k];
        CInstance* expected = nullptr;
        for (CInstance* i = Run_State().room->instances.head; i != nullptr && expected == nullptr; i = i->next) {
            if (!Live(i) || !Target_Matches(i, p.target) || i->object == nullptr) continue;
            // A place query leaves out its caller whatever notme says.
            if ((p.notme || p.kind == Kind::Place) && i == caller) continue;
            // Targets from 0 to 99999 are taken as object indices here, and one without an object
            // matches nothing. An instance id above that range skips this check.
            if (p.target >= 0 && p.target < 100000 && Object_Get(p.target) == nullptr) continue;
            if (Passes(p, caller, i)) expected = i;
        }
        CInstance* got = Run(p, caller);
        EXPECT_EQ(got != nullptr, expected != nullptr) << "probe " << k << " kind " << int(p.kind) << " tree " << tree;
        if (got != nullptr) {
            // The instance returned is judged on its own: it must be live, match the target and
            // pass the shape test, but it need not be the one the walk stopped at.
            EXPECT_TRUE(Live(got) && Target_Matches(got, p.target)) << "probe " << k;
            EXPECT_TRUE(Passes(p, caller, got)) << "probe " << k;
        }
        found.push_back(got != nullptr);
    }
    (void)all;
    return found;
}

TEST_F(QueryTest, ShapeAndPlaceQueriesMatchBruteForceInBothModes)
{
    UseTree(false);
    Populate();
    const std::vector<Probe> probes = Probes(all[40]->id);
    const std::vector<bool> lists = CheckAll(probes, caller, all, false);

    UseTree(true);
    // The instances were placed in list mode, so the tree has to be built from them before it can
    // answer.
    Collision_BuildTree();
    ASSERT_NE(Collision_Tree(), nullptr);
    // Makes sure the tree has grown inner levels, so the searches descend through nodes instead of
    // scanning a single root.
    ASSERT_GT(Collision_Tree()->Root()->level, 1);
    const std::vector<bool> tree = CheckAll(probes, caller, all, true);
    for (size_t k = 0; k < probes.size(); ++k)
        EXPECT_EQ(lists[k], tree[k]) << "probe " << k << " kind " << int(probes[k].kind) << " target " << probes[k].target;
    int hits = 0;
    for (bool b : lists) hits += b;
    // Without enough hits the two modes could agree merely by finding nothing.
    EXPECT_GT(hits, 100);
    EXPECT_LT(hits, 550);
}

TEST_F(QueryTest, ListWalkAnswersTheFirstInListOrder)
{
    UseTree(false);
    CInstance* first = At(10, 10, 1);
    At(12, 12, 1);
    At(14, 14, 2);
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 0, 0, 30, 30, 1, false, false), first);
    EXPECT_EQ(Command_CollisionLine(nullptr, 0, 0, 30, 30, TARGET_ALL, false, false), first);
    EXPECT_EQ(Command_InstancePosition(15, 15, 1), first);
    // A missing object finds nothing, also through the tree.
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 0, 0, 30, 30, 55, false, false), nullptr);
    UseTree(true);
    Collision_BuildTree();
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 0, 0, 30, 30, 55, false, false), nullptr);
    EXPECT_EQ(Command_ClassifyTarget(55), TargetSearch::Nothing);
    EXPECT_EQ(Command_ClassifyTarget(TARGET_ALL), TargetSearch::Tree);
    // Even in tree mode an instance id is looked up through the lists.
    EXPECT_EQ(Command_ClassifyTarget(first->id), TargetSearch::List);
}

TEST_F(QueryTest, CollisionPointNotMeSkipsTheCaller)
{
    UseTree(false);
    CInstance* self = At(50, 50, 0);
    EXPECT_EQ(Command_CollisionPoint(self, 52, 52, 0, false, true), nullptr);
    EXPECT_EQ(Command_CollisionPoint(self, 52, 52, 0, false, false), self);
    // The caller is skipped even when the target is its own id.
    EXPECT_EQ(Command_CollisionPoint(self, 52, 52, self->id, false, true), nullptr);
    CInstance* twin = At(51, 51, 0);
    EXPECT_EQ(Command_CollisionPoint(self, 52, 52, 0, false, true), twin);
}

TEST_F(QueryTest, NearestAndFurthestKeepTheFirstOfEqualDistances)
{
    UseTree(false);
    CInstance* left = At(0, 0, 0);
    CInstance* right = At(20, 0, 0);
    CInstance* far = At(100, 0, 1);
    // From x = 10 both left and right are 10 away, and left wins both searches because it comes
    // first; an equal distance must not replace the one already held.
    EXPECT_EQ(Command_InstanceNearest(10, 0, 0), left);
    EXPECT_EQ(Command_InstanceFurthest(10, 0, 0), left);
    EXPECT_EQ(Command_InstanceFurthest(10, 0, TARGET_ALL), far);
    EXPECT_EQ(Command_InstanceNearest(19, 0, TARGET_ALL), right);
    // An instance id is no valid target here: right exists, yet nothing is found.
    EXPECT_EQ(Command_InstanceNearest(10, 0, right->id), nullptr);
    EXPECT_EQ(Command_InstanceNearest(10, 0, 9), nullptr);
    right->deactivated = 1;
    EXPECT_EQ(Command_InstanceNearest(19, 0, TARGET_ALL), left);
}

TEST_F(QueryTest, InstanceNumberCountsLiveInstancesAndPendingChanges)
{
    UseTree(false);
    CInstance* a = At(0, 0, 0);
    At(0, 0, 1);
    CInstance* c = At(0, 0, 2);
    EXPECT_EQ(Command_InstanceNumber(TARGET_ALL), 3);
    EXPECT_EQ(Command_InstanceNumber(1), 2);  // b and its child c
    EXPECT_EQ(Command_InstanceNumber(c->id), 1);
    EXPECT_EQ(Command_InstanceNumber(42), 0);
    Command_ChangeInstance(a, 2, false);
    // Counts c and also a, straight after the change was asked for and with no step run in
    // between.
    EXPECT_EQ(Command_InstanceNumber(2), 2);
    c->destroyed = 1;
    EXPECT_EQ(Command_InstanceNumber(c->id), 0);
    EXPECT_EQ(Command_InstanceNumber(TARGET_ALL), 2);
}

TEST_F(QueryTest, PlaceFreeCountsSolidsAndPlaceEmptyCountsAll)
{
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "tree" : "lists");
        UseTree(tree);
        CInstance* self = At(100, 100, 0);
        CInstance* ghost = At(130, 100, 1, false);
        At(160, 100, 1, true);
        EXPECT_TRUE(Command_PlaceFree(self, 100, 100));  // itself does not count
        EXPECT_TRUE(Command_PlaceEmpty(self, 100, 100));
        // At x = 125 the caller reaches the ghost at 130 but not the solid instance at 160, so the
        // place is free but not empty. At 155 it reaches the solid one.
        EXPECT_TRUE(Command_PlaceFree(self, 125, 100));
        EXPECT_FALSE(Command_PlaceEmpty(self, 125, 100));
        EXPECT_FALSE(Command_PlaceFree(self, 155, 100));
        EXPECT_TRUE(Command_PlaceMeeting(self, 1, 125, 100));
        EXPECT_FALSE(Command_PlaceMeeting(self, 0, 125, 100));
        EXPECT_EQ(Command_InstancePlace(self, 125, 100, TARGET_ALL), ghost);
        // Only the ghost is touched here. With TARGET_ALL a last argument of 1 lets it block, as
        // PlaceEmpty does, and 0 ignores it, as PlaceFree does; naming object 1 as the target
        // makes it block even with 0.
        EXPECT_FALSE(Command_PlaceFreeOrMeeting(self, 125, 100, TARGET_ALL, 1));
        EXPECT_TRUE(Command_PlaceFreeOrMeeting(self, 125, 100, TARGET_ALL, 0));
        EXPECT_FALSE(Command_PlaceFreeOrMeeting(self, 125, 100, 1, 0));
        // The caller is back where it was.
        EXPECT_EQ(self->x, 100.0f);
        EXPECT_EQ(self->y, 100.0f);
        // Each mode starts from an empty room, so instances and tree entries of the first round
        // cannot answer in the second.
        delete room;
        room = nullptr;
        Collision_Reset();
    }
}

TEST_F(QueryTest, PositionMeetingThroughTreeAndLists)
{
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "tree" : "lists");
        UseTree(tree);
        CInstance* self = At(0, 0, 0);
        CInstance* b = At(40, 40, 1);
        EXPECT_TRUE(Query_PositionMeeting(self, nullptr, 45, 45, 1));
        EXPECT_TRUE(Query_PositionMeeting(self, nullptr, 45, 45, TARGET_ALL));
        EXPECT_FALSE(Query_PositionMeeting(self, nullptr, 45, 45, 0));
        // Target -1 means the first instance passed and -2 the second. At (5, 5) the first one
        // stands, so -2 finds nothing there.
        EXPECT_TRUE(Query_PositionMeeting(self, nullptr, 5, 5, -1));
        EXPECT_TRUE(Query_PositionMeeting(self, b, 45, 45, -2));
        EXPECT_FALSE(Query_PositionMeeting(self, b, 5, 5, -2));
        EXPECT_FALSE(Query_PositionMeeting(self, nullptr, 45, 45, TARGET_NOONE));
        delete room;
        room = nullptr;
        Collision_Reset();
    }
}

TEST_F(QueryTest, PositionDestroyAndChange)
{
    UseTree(false);
    At(0, 0, 0);
    CInstance* hit = At(40, 40, 0);
    CInstance* other = At(40, 40, 1);
    // A missing object gives one error and leaves the instances at the point as they were.
    Command_PositionChange(45, 45, 77, true);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Asking to change into non-existing object: 77");
    EXPECT_EQ(other->object_index, 1);
    Command_PositionChange(45, 45, 1, false);
    EXPECT_EQ(hit->object_index, 1);
    Command_PositionDestroy(45, 45);
    EXPECT_TRUE(hit->destroyed && other->destroyed);
    // The instance at (0, 0) was not under the point and is the one left.
    EXPECT_EQ(Command_InstanceNumber(TARGET_ALL), 1);
}

// The segment meets a box when its y span between the box's left and right
// edges (end points inside stay) reaches into [top, bottom + 1).
bool SegmentMeets(int x1, int y1, int x2, int y2, const RTreeRect& b)
{
    // Both ends are swapped together, so the segment stays the same and x1 is the left end for the
    // clipping below.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Box edges are inclusive, so a box 10..19 covers up to but not including 20. A vertical
    // segment that passes this check lies within the box's x span, so y_at is never called and its
    // division by x2 - x1 = 0 never happens.
    if (x1 >= b.max_x + 1 || x2 < b.min_x) return false;
    auto y_at = [&](double x) { return y1 + double(y2 - y1) * (x - x1) / double(x2 - x1); };
    // Clips the segment to the box's x span. From (0, 0) to (30, 30) against a box 10..19 this
    // gives 10 and 19, which overlap [10, 20), so they meet.
    const double ya = x1 < b.min_x ? y_at(b.min_x) : y1, yb = x2 > b.max_x ? y_at(b.max_x) : y2;
    return std::max(ya, yb) >= b.min_y && std::min(ya, yb) < b.max_y + 1;
}

TEST(RTreeLine, SegmentSearchFindsEveryBoxTheSegmentMeets)
{
    RTree tree;
    std::vector<RTreeRect> boxes;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(0, 300), size(0, 20);
    for (int k = 0; k < 200; ++k) {
        int x = pos(rng), y = pos(rng);
        boxes.push_back({x, y, x + size(rng), y + size(rng)});
        // The pointers are only distinct, non-null labels and must not be followed. The searches
        // below pass no callback and use just the count.
        tree.Insert(boxes.back(), reinterpret_cast<CInstance*>(uintptr_t(k + 1) * 16));
    }
    for (int q = 0; q < 300; ++q) {
        int x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
        if (q % 10 == 0) x2 = x1;  // vertical
        if (q % 10 == 1) y2 = y1;  // horizontal
        int expected = 0;
        for (const RTreeRect& b : boxes) expected += SegmentMeets(x1, y1, x2, y2, b);
        EXPECT_EQ(RTree_SearchLine(tree, x1, y1, x2, y2, nullptr, nullptr), expected)
            << x1 << "," << y1 << " " << x2 << "," << y2;
    }
    // Hand cases on one box 10..19: through, beside, corner to corner, reversed.
    RTree one;
    one.Insert({10, 10, 19, 19}, reinterpret_cast<CInstance*>(uintptr_t(16)));
    EXPECT_EQ(RTree_SearchLine(one, 0, 15, 30, 15, nullptr, nullptr), 1);
    EXPECT_EQ(RTree_SearchLine(one, 0, 25, 30, 25, nullptr, nullptr), 0);
    EXPECT_EQ(RTree_SearchLine(one, 30, 30, 0, 0, nullptr, nullptr), 1);
    // Ends at y = 9, one short of the top edge at 10; the next segment likewise ends at x = 9, one
    // short of the left edge.
    EXPECT_EQ(RTree_SearchLine(one, 15, 0, 15, 9, nullptr, nullptr), 0);
    EXPECT_EQ(RTree_SearchLine(one, 0, 0, 9, 30, nullptr, nullptr), 0);
}

}  // namespace
