// List walks follow the order the target names its instances in; tree
// searches stop at the first entry that passes. The search state lives in a
// context on the stack, so a shape test may not start a second search but
// nothing outlives a query.
#include "runner/collision/collision_queries.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "runner/collision/collision_instance.h"
#include "runner/collision/collision_pass.h"
#include "runner/events/commands_change.h"
#include "runner/events/commands.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/collision/spatial_index.h"

namespace {

bool LiveInstance(const CInstance* i) { return !i->destroyed && !i->deactivated; }

bool QueryTreeMode() { return Options().Flag(option_bit::kFastCollision); }

// Far-out coordinates clamp instead of overflowing the integer conversion.
int32_t TruncToInt(double v)
{
    // NaN is the one value that differs from itself; it becomes 0, as converting it to an integer
    // is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    // Rounds toward zero: 3.9 gives 3 and -3.9 gives -3.
    return int32_t(std::trunc(v));
}

// Calls visit on the target's instances in walk order until it answers true;
// answers the instance it stopped at.
template <typename Visit>
CInstance* WalkTarget(int32_t target, Visit visit)
{
    // A target is everything in the room, one instance id, or an object index, tested in that
    // order. Liveness is left to visit, which is also called on destroyed or deactivated instances
    // found in the lists.
    RunRoom* room = Run_State().room;
    if (target == TARGET_ALL) {
        if (room == nullptr) return nullptr;
        for (CInstance* i = room->instances.head; i != nullptr;) {
            // Read before the visit, so the walk can go on if visit takes i out of the list.
            CInstance* next = i->next;
            if (visit(i)) return i;
            i = next;
        }
        return nullptr;
    }
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* i = Instance_Find(target);
        return i != nullptr && visit(i) ? i : nullptr;
    }
    CObject* object = Object_Get(target);
    if (object == nullptr) return nullptr;
    for (auto* node = object->instances_all.head; node != nullptr;) {
        auto* next = node->next;
        if (visit(node->item)) return node->item;
        node = next;
    }
    return nullptr;
}

// The first four test the query's own coordinates; Place, Free and Empty test the caller's mask at
// its current position. Free differs from the other two in counting solid instances alone.
enum class Shape { Point, Rectangle, Ellipse, Line, Place, Free, Empty };

// Carries the whole query through the tree's untyped context pointer. hit is filled by TreeVisit;
// list walks return their instance directly and leave it null.
struct Query {
    Shape shape;
    int32_t target;
    CInstance* caller;
    float x1, y1, x2, y2;
    bool precise;
    bool notme;
    CInstance* hit = nullptr;
};

bool ShapeTest(const Query& q, CInstance* i)
{
    switch (q.shape) {
    case Shape::Point: return Collision_Point(i, q.x1, q.y1, q.precise);
    case Shape::Rectangle: return Collision_Rectangle(i, q.x1, q.y1, q.x2, q.y2, q.precise);
    case Shape::Ellipse: return Collision_Ellipse(i, q.x1, q.y1, q.x2, q.y2, q.precise);
    case Shape::Line: return Collision_Line(i, q.x1, q.y1, q.x2, q.y2, q.precise);
    case Shape::Free:
        // The cheap flag comes first and spares the mask test for instances that cannot block.
        if (!i->solid) return false;
        return Collision_Instance(q.caller, i, true);
    case Shape::Place:
    case Shape::Empty: return Collision_Instance(q.caller, i, true);
    }
    return false;
}

// The tree callback: answers false (stop) at the first hit.
bool TreeVisit(CInstance* i, void* context)
{
    Query& q = *static_cast<Query*>(context);
    // Deactivated instances can still be filed in the tree, so liveness is checked for each entry.
    if (!LiveInstance(i)) return true;
    const bool place_test = q.shape == Shape::Place || q.shape == Shape::Free || q.shape == Shape::Empty;
    // Place tests leave out the caller and also any instance with its id, which covers a different
    // object in memory standing for the same instance.
    if (place_test && (i == q.caller || (q.caller != nullptr && i->id == q.caller->id))) return true;
    if (q.notme && i == q.caller) return true;
    // The tree mixes the instances of all objects, so the target is matched here. The shape test,
    // the costliest check, comes last.
    if (!Target_Matches(i, q.target)) return true;
    if (!ShapeTest(q, i)) return true;
    q.hit = i;
    return false;
}

CInstance* TreeSearch(Query& q, const RTreeRect& box)
{
    RTree* tree = Collision_Tree();
    if (tree == nullptr) return nullptr;
    const int32_t lo[2] = {box.min_x, box.min_y}, hi[2] = {box.max_x, box.max_y};
    tree->Search(lo, hi, TreeVisit, &q);
    return q.hit;
}

// WalkTarget stops at the first instance for which the lambda answers true, so list order decides
// between several hits.
CInstance* ListSearch(Query& q)
{
    return WalkTarget(q.target, [&](CInstance* i) {
        if (!LiveInstance(i) || (q.notme && i == q.caller)) return false;
        return ShapeTest(q, i);
    });
}

// The rectangle, segment and place queries: tree or lists by the target.
CInstance* Search(Query& q, const RTreeRect& box)
{
    switch (Command_ClassifyTarget(q.target)) {
    case TargetSearch::Nothing: return nullptr;
    case TargetSearch::List: return ListSearch(q);
    case TargetSearch::Tree: break;
    }
    // Queued boxes are recomputed before the tree is read; otherwise an instance that has moved
    // would be looked for at its old place.
    Collision_ProcessDirty();
    // A segment has its own tree walk because its bounding box covers far more than the line: the
    // box of (0, 0) to (100, 100) contains an instance around (90, 10) that the line does not come
    // near.
    if (q.shape != Shape::Line) return TreeSearch(q, box);
    RTree* tree = Collision_Tree();
    if (tree == nullptr) return nullptr;
    RTree_SearchLine(*tree, TruncToInt(q.x1), TruncToInt(q.y1), TruncToInt(q.x2), TruncToInt(q.y2), TreeVisit, &q);
    return q.hit;
}

// Takes corners in any order: (10, 50) and (4, 20) give left 4, top 20, right 10, bottom 50.
RTreeRect OrderedBox(float x1, float y1, float x2, float y2)
{
    return {TruncToInt(std::min(x1, x2)), TruncToInt(std::min(y1, y2)), TruncToInt(std::max(x1, x2)),
            TruncToInt(std::max(y1, y2))};
}

// With notme set and the caller's own id as target nothing can match, so ShapeQuery answers null
// without a search.
bool CallerIsTarget(const CInstance* caller, int32_t target, bool notme)
{
    return notme && caller != nullptr && target >= INSTANCE_ID_FIRST && caller->id == target;
}

CInstance* ShapeQuery(Shape shape, CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                      bool precise, bool notme)
{
    if (CallerIsTarget(caller, target, notme)) return nullptr;
    Query q{shape, target, caller, x1, y1, x2, y2, precise, notme};
    // Points and ellipses walk the lists even in tree mode; rectangles and segments let Search
    // choose.
    if (shape == Shape::Point || shape == Shape::Ellipse) return ListSearch(q);
    return Search(q, OrderedBox(x1, y1, x2, y2));
}

// Moves the caller to (x, y), runs the place test of the shape over the
// target and puts the caller back.
CInstance* PlaceQuery(Shape shape, CInstance* caller, float x, float y, int32_t target)
{
    if (caller == nullptr) return nullptr;
    const TargetSearch how = Command_ClassifyTarget(target);
    if (how == TargetSearch::Nothing) return nullptr;
    // Done before the caller moves, so that its queued box is not recomputed and filed at the
    // trial position.
    if (how == TargetSearch::Tree) Collision_ProcessDirty();
    const float saved_x = caller->x, saved_y = caller->y;
    caller->SetPosition(x, y);
    // The coordinates only fill the fields here, as the place shapes test the caller where it now
    // stands. notme can stay false because TreeVisit leaves the caller out of place tests by
    // itself.
    Query q{shape, target, caller, x, y, x, y, true, false};
    CInstance* hit = nullptr;
    if (how == TargetSearch::Tree) {
        // The moved box is used for this search only; the tree entry follows
        // when the box is next processed. A skeleton's is its pose's.
        bool skeleton = false;
        if (!Collision_PosedBox(caller, &skeleton)) Compute_BoundingBox(caller, false);
        hit = TreeSearch(q, {std::min(caller->bbox_left, caller->bbox_right),
                             std::min(caller->bbox_top, caller->bbox_bottom),
                             std::max(caller->bbox_left, caller->bbox_right),
                             std::max(caller->bbox_top, caller->bbox_bottom)});
    } else if (shape == Shape::Place) {
        hit = WalkTarget(target, [&](CInstance* i) { return LiveInstance(i) && ShapeTest(q, i); });
    } else {
        // The free and empty tests decide by the instance test alone.
        hit = WalkTarget(TARGET_ALL, [&](CInstance* i) { return ShapeTest(q, i); });
    }
    // The early returns all lie before the move, so every path that moves the caller passes
    // through here.
    caller->SetPosition(saved_x, saved_y);
    return hit;
}

// Compares squared distances, which order the same as real ones without a square root: an offset
// of (3, 4) counts as 25. Distance is measured to the instance's position, not its box. The visit
// answers false each time so that the walk covers the whole target, and an instance id as target
// gives null.
template <typename Better>
CInstance* Extreme(float x, float y, int32_t target, float start, Better better)
{
    if (target >= INSTANCE_ID_FIRST) return nullptr;
    float best = start;
    CInstance* found = nullptr;
    WalkTarget(target, [&](CInstance* i) {
        if (!LiveInstance(i)) return false;
        const float dx = i->x - x, dy = i->y - y;
        const float d = dx * dx + dy * dy;
        // Both callers pass a strict comparison, so on equal distances the instance met first is
        // kept.
        if (better(d, best)) {
            best = d;
            found = i;
        }
        return false;
    });
    return found;
}

}  // namespace

TargetSearch Command_ClassifyTarget(int32_t target)
{
    // An instance id needs a single lookup, so it goes to the list path in either mode.
    if (target >= INSTANCE_ID_FIRST || !QueryTreeMode()) return TargetSearch::List;
    const RTree* tree = Collision_Tree();
    // No tree yet: nothing was filed, the lists are the truth.
    if (tree == nullptr || tree->Root() == nullptr) return TargetSearch::List;
    if (target == TARGET_ALL) return TargetSearch::Tree;
    CObject* object = Object_Get(target);
    if (object == nullptr) return TargetSearch::Nothing;
    // Walking a few instances costs less than going down the tree. With a root level of 3, an
    // object with 2 instances is walked and one with 3 is searched. A tree that is a single leaf
    // has level 0, which sends every object to the tree.
    return object->instances_all.count < tree->Root()->level ? TargetSearch::List : TargetSearch::Tree;
}

bool Target_Matches(const CInstance* i, int32_t target)
{
    if (target == TARGET_ALL) return true;
    if (target >= INSTANCE_ID_FIRST) return i->id == target;
    // The direct index is compared first; an instance without an object can match an object target
    // in this way alone.
    if (i->object_index == target) return true;
    return i->object != nullptr && i->object->InheritsFrom(target);
}

CInstance* Command_CollisionPoint(CInstance* caller, float x, float y, int32_t target, bool precise, bool notme)
{
    return ShapeQuery(Shape::Point, caller, x, y, x, y, target, precise, notme);
}

CInstance* Command_CollisionRectangle(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notme)
{
    return ShapeQuery(Shape::Rectangle, caller, x1, y1, x2, y2, target, precise, notme);
}

CInstance* Command_CollisionEllipse(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme)
{
    return ShapeQuery(Shape::Ellipse, caller, x1, y1, x2, y2, target, precise, notme);
}

CInstance* Command_CollisionLine(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notme)
{
    return ShapeQuery(Shape::Line, caller, x1, y1, x2, y2, target, precise, notme);
}

// Walks the target's list in either mode, so the result is the first hit in list order.
CInstance* Command_InstancePosition(float x, float y, int32_t target)
{
    return WalkTarget(target, [&](CInstance* i) { return LiveInstance(i) && Collision_Point(i, x, y, true); });
}

bool Command_PositionMeeting(float x, float y, int32_t target) { return Command_InstancePosition(x, y, target) != nullptr; }

bool Query_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t target)
{
    // Self and other are turned into ids before classifying, which would otherwise take -1 and -2
    // for object indices.
    if (target == -1 && self != nullptr) target = self->id;
    else if (target == -2 && other != nullptr) target = other->id;
    switch (Command_ClassifyTarget(target)) {
    case TargetSearch::Nothing: return false;
    case TargetSearch::List: return Command_PositionMeeting(x, y, target);
    case TargetSearch::Tree: break;
    }
    Collision_ProcessDirty();
    Query q{Shape::Point, target, nullptr, x, y, x, y, true, false};
    const int32_t px = TruncToInt(x), py = TruncToInt(y);
    // The tree is searched with a one-point box of truncated coordinates, while the query keeps
    // the exact ones for the shape test: x = 10.7 searches at 10 and tests at 10.7.
    return TreeSearch(q, {px, py, px, py}) != nullptr;
}

CInstance* Command_InstanceNearest(float x, float y, int32_t target)
{
    // Starts from the largest float, so the first live instance at any smaller squared distance
    // replaces it.
    return Extreme(x, y, target, FLT_MAX, [](float d, float best) { return d < best; });
}

CInstance* Command_InstanceFurthest(float x, float y, int32_t target)
{
    // Starts below zero, so an instance exactly at the point, with distance 0, is still found.
    return Extreme(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}

int32_t Command_InstanceNumber(int32_t target)
{
    RunRoom* room = Run_State().room;
    if (target == TARGET_ALL) {
        int32_t n = 0;
        // LiveInstance adds 1 or 0, so destroyed and deactivated instances in the list are passed
        // over.
        if (room != nullptr)
            for (CInstance* i = room->instances.head; i != nullptr; i = i->next) n += LiveInstance(i);
        return n;
    }
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* i = Instance_Find(target);
        return i != nullptr && LiveInstance(i) ? 1 : 0;
    }
    CObject* object = Object_Get(target);
    if (object == nullptr) return 0;
    int32_t n = 0;
    for (auto* node = object->instances_all.head; node != nullptr; node = node->next) n += LiveInstance(node->item);
    // Changed instances join their new object's lists only at the next update.
    const PointerList& changes = Run_State().object_changes;
    for (int32_t k = 0; k < changes.count; ++k) {
        const CInstance* i = static_cast<const CInstance*>(changes.items[k]);
        if (i->object_index == target && LiveInstance(i)) ++n;
    }
    return n;
}

void Command_PositionDestroy(float x, float y)
{
    RunRoom* room = Run_State().room;
    if (room == nullptr) return;
    // The next pointer is read after the call, so this loop depends on Command_DestroyInstance
    // leaving i linked in the room's list. destroy_done skips instances already dealt with.
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next)
        if (!i->destroy_done && Collision_Point(i, x, y, true)) Command_DestroyInstance(i);
}

void Command_PositionChange(float x, float y, int32_t object_index, bool perform)
{
    // Checked once up front, so an unknown object leaves all instances unchanged.
    if (!Command_ChangeTargetExists(object_index)) return;
    RunRoom* room = Run_State().room;
    if (room == nullptr) return;
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next)
        if (Collision_Point(i, x, y, true)) Command_ChangeInstance(i, object_index, perform);
}

CInstance* Command_InstancePlace(CInstance* caller, float x, float y, int32_t target)
{
    return PlaceQuery(Shape::Place, caller, x, y, target);
}

bool Command_PlaceMeeting(CInstance* caller, int32_t target, float x, float y)
{
    return Command_InstancePlace(caller, x, y, target) != nullptr;
}

// A null caller makes PlaceQuery answer null, which counts as empty here and as free in
// Command_PlaceFree.
bool Command_PlaceEmpty(CInstance* caller, float x, float y)
{
    return PlaceQuery(Shape::Empty, caller, x, y, TARGET_ALL) == nullptr;
}

bool Command_PlaceFree(CInstance* caller, float x, float y)
{
    return PlaceQuery(Shape::Free, caller, x, y, TARGET_ALL) == nullptr;
}

bool Command_PlaceFreeOrMeeting(CInstance* caller, float x, float y, int32_t target, int32_t all)
{
    // The all argument matters for this target alone; for any other target the answer is the
    // opposite of a meeting.
    if (target == TARGET_ALL) return all == 1 ? Command_PlaceEmpty(caller, x, y) : Command_PlaceFree(caller, x, y);
    return !Command_PlaceMeeting(caller, target, x, y);
}

namespace {

// Context of the box search below. met records that one entry was enough to end it.
struct ClearWithin {
    CInstance* caller;
    bool solid_only;
    bool met = false;
};

// Counted as the place tests count: the caller, its id and dead entries never.
bool ClearWithinVisit(CInstance* i, void* context)
{
    ClearWithin& c = *static_cast<ClearWithin*>(context);
    if (!LiveInstance(i) || i == c.caller || i->id == c.caller->id || (c.solid_only && !i->solid)) return true;
    c.met = true;
    return false;
}

}  // namespace

// Compares boxes without testing masks, so true is a firm answer, while false means only that
// something may be in the way and an exact place test has to decide. A null caller gives false.
bool Command_PlaceClearWithin(CInstance* caller, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t all)
{
    if (caller == nullptr) return false;
    // Any value of all other than 1 selects the free test, which counts solid instances only.
    ClearWithin c{caller, all != 1};
    const TargetSearch how = Command_ClassifyTarget(TARGET_ALL);
    if (how == TargetSearch::Tree) {
        Collision_ProcessDirty();
        const int32_t lo[2] = {left, top}, hi[2] = {right, bottom};
        // The tree needs no null check: the Tree answer is given only when a tree with a root
        // exists.
        Collision_Tree()->Search(lo, hi, ClearWithinVisit, &c);
        return !c.met;
    }
    // The lists' free and empty tests skip only the caller and destroyed instances.
    RunRoom* room = Run_State().room;
    if (room == nullptr) return true;
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
        if (i == caller || i->destroyed || (c.solid_only && !i->solid)) continue;
        if (i->bbox_dirty) Compute_BoundingBox(i, true);
        // Ordered, as the tree files it: an inside-out box meets no less.
        if (std::min(i->bbox_left, i->bbox_right) <= right && std::max(i->bbox_left, i->bbox_right) >= left &&
            std::min(i->bbox_top, i->bbox_bottom) <= bottom && std::max(i->bbox_top, i->bbox_bottom) >= top)
            return false;
    }
    return true;
}

namespace {

// Expects x1 <= x2, which RTree_SearchLine arranges. Doubles hold every int32 exactly and keep
// coordinate differences from overflowing.
struct LineSearch {
    double x1, y1, x2, y2;
    RTreeLineVisit visit;
    void* context;
    int accepted = 0;
    bool stopped = false;
};

// Boxes cover whole pixels, so a maximum of 10 reaches up to, but not including, 11. After the
// quick rejection the segment is cut to the box's horizontal range, and a and b are its heights at
// the two ends.
bool LineMeets(const LineSearch& s, const RTreeRect& r)
{
    const double min_x = r.min_x, max_x = r.max_x, min_y = r.min_y, max_y = r.max_y;
    if (s.x1 >= max_x + 1 || s.x2 < min_x || std::min(s.y1, s.y2) >= max_y + 1 || std::max(s.y1, s.y2) < min_y)
        return false;
    double start_x = s.x1, a = s.y1;
    // The division cannot be by zero: x1 lies left of min_x, and the rejection above has ensured
    // that x2 does not.
    if (s.x1 < min_x) {
        a = s.y1 + (s.y2 - s.y1) * (min_x - s.x1) / (s.x2 - s.x1);
        start_x = min_x;
    }
    double b = s.y2;
    if (s.x2 > max_x) b = a + (s.y2 - a) * (max_x - start_x) / (s.x2 - start_x);
    // Misses only when both ends lie above the box or both lie below it. For (0, 0) to (10, 10)
    // and a box of x 4 to 6, y 0 to 2, a is 4 and b is 6; both are past 3, so there is no meeting.
    return (a >= min_y || b >= min_y) && (a < max_y + 1 || b < max_y + 1);
}

// Levels above 0 hold child nodes and level 0 holds instances. The stopped flag is part of the
// loop condition at every depth, so a visit that answers false ends the whole recursion.
void LineWalk(LineSearch& s, const RTreeNode* node)
{
    for (int k = 0; k < node->count && !s.stopped; ++k) {
        const RTreeBranch& branch = node->branch[k];
        if (!LineMeets(s, branch.rect)) continue;
        if (node->level > 0) {
            LineWalk(s, branch.child);
            continue;
        }
        // Counted before the visit, so the entry that stops the search is included. With a null
        // visit the walk just counts all crossed entries.
        ++s.accepted;
        if (s.visit != nullptr && !s.visit(branch.data, s.context)) s.stopped = true;
    }
}

}  // namespace

int RTree_SearchLine(const RTree& tree, int32_t x1, int32_t y1, int32_t x2, int32_t y2, RTreeLineVisit visit,
                     void* context)
{
    if (tree.Root() == nullptr) return 0;
    // Both coordinates are swapped together, which keeps the same segment but runs it left to
    // right, as LineMeets requires.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    LineSearch s{double(x1), double(y1), double(x2), double(y2), visit, context};
    LineWalk(s, tree.Root());
    return s.accepted;
}
