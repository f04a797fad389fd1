// The box rejections run in floating point against right + 1 and bottom + 1
// as exclusive edges; positions handed to the per-pixel tests are rounded
// to nearest with halves to even (the default rounding mode). A turned mask
// is tested row by row over the area, so the area handed to it is cut to
// the room, and to the image bound's pixels, when it is larger than that.
#include "runner/collision/collision_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/memory/size_limits.h"
#include "core/values/number_convert.h"
#include "core/profiling/profiler.h"
#include "runner/base/runner_hooks.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/instances/sprite_seam.h"

namespace {

MaskTests g_tests;
SkeletonTests g_skeleton;

// Held to the int range (NaN as 0): a place past it would wrap to INT_MIN
// on either side and turn a rectangle inside out.
int ToInt(double v)
{
    if (!(v == v)) return 0;
    return int(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

int Round(double v) { return ToInt(std::nearbyint(v)); }

int32_t MaskSprite(const CInstance* i) { return i->mask_index >= 0 ? i->mask_index : i->sprite_index; }

// The mask sprite, when it exists and has frames.
bool MaskInfo(const CInstance* i, SpriteInfo* info)
{
    return SpriteSeam_Get(MaskSprite(i), info) && info->frames > 0;
}

CollisionBox BoxOf(const CInstance* i) { return {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom}; }

int Frame(const CInstance* i) { return Number_TruncInt32(double(i->image_index)); }

void Refresh(CInstance* i)
{
    if (i->bbox_dirty) Compute_BoundingBox(i, true);
}

CollisionBox Meet(const CollisionBox& a, const CollisionBox& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool Empty(const CollisionBox& b) { return b.left > b.right || b.top > b.bottom; }

double Columns(const CollisionBox& b) { return double(b.right) - b.left + 1.0; }
double Rows(const CollisionBox& b) { return double(b.bottom) - b.top + 1.0; }

// As the per-pixel tests choose: the pair test turns at any angle, the
// single-mask tests from a ten-thousandth of a degree.
bool TurnedPair(const CInstance* a, const CInstance* b) { return a->image_angle != 0.0f || b->image_angle != 0.0f; }
bool Turned(const CInstance* i) { return std::fabs(i->image_angle) >= 0.0001f; }

// What a turned mask's test scans of `area`: the whole of it when it costs
// no more than the image bound's pixels (a segment: places along it), else
// its part in the room, and of that, past the bound still, its first rows
// (a segment: its first places).
CollisionBox TurnedScan(CollisionBox area, bool segment)
{
    constexpr double kBound = double(SIZE_MAX_IMAGE_PIXELS);
    auto cost = [segment](const CollisionBox& b) {
        return segment ? std::max(Columns(b), Rows(b)) : Columns(b) * Rows(b);
    };
    if (Empty(area) || cost(area) <= kBound) return area;
    if (const RunRoom* room = Run_State().room) area = Meet(area, {0, 0, room->width - 1, room->height - 1});
    if (Empty(area) || cost(area) <= kBound) return area;
    if (segment) {
        if (Columns(area) >= Rows(area)) area.right = int32_t(area.left + int64_t(kBound) - 1);
        else area.bottom = int32_t(area.top + int64_t(kBound) - 1);
        return area;
    }
    const int64_t columns = std::min<int64_t>(int64_t(Columns(area)), int64_t(kBound));
    area.right = int32_t(area.left + columns - 1);
    area.bottom = int32_t(std::min<int64_t>(area.bottom, area.top + int64_t(kBound) / columns - 1));
    return area;
}

bool Same(const CollisionBox& a, const CollisionBox& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The instance's box as handed to its mask's test of `shape`: cut to what a
// turned mask scans when the whole would cost more; false when the cut
// leaves nothing to scan.
bool ScannedBox(const CInstance* i, const CollisionBox& shape, bool segment, CollisionBox* box)
{
    *box = {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
    if (!Turned(i)) return true;
    const CollisionBox area = Meet(*box, shape), scan = TurnedScan(area, segment);
    if (Same(scan, area)) return true;
    *box = scan;
    return !Empty(scan);
}

bool MissesRectangle(const CInstance* i, double x1, double y1, double x2, double y2)
{
    return std::min(x1, x2) >= double(i->bbox_right) + 1.0 || std::max(x1, x2) < double(i->bbox_left) ||
           std::min(y1, y2) >= double(i->bbox_bottom) + 1.0 || std::max(y1, y2) < double(i->bbox_top) ||
           i->destroyed;
}

}  // namespace

void Collision_SetMaskTests(const MaskTests& tests) { g_tests = tests; }
void Collision_ResetMaskTests() { g_tests = MaskTests(); }
void Collision_SetSkeletonTests(const SkeletonTests& tests) { g_skeleton = tests; }
void Collision_ResetSkeletonTests() { g_skeleton = SkeletonTests(); }

bool Collision_PosedBox(CInstance* i, bool* state)
{
    *state = false;
    if (g_skeleton.state == nullptr) return false;
    CollisionBox box;
    bool boxed = false;
    if (!g_skeleton.state(i, &box, &boxed)) return false;
    *state = true;
    if (!boxed) return false;
    i->bbox_left = box.left, i->bbox_top = box.top, i->bbox_right = box.right, i->bbox_bottom = box.bottom;
    i->bbox_dirty = 0;
    i->precise = 1;
    return true;
}

bool Collision_SkeletonBox(CInstance* i)
{
    const CollisionBox before = BoxOf(i);
    bool state = false;
    // The pose moves the box without marking it. The tree entry follows
    // when dirty boxes are next processed: this may run inside a search of
    // the tree, which must not change under it.
    if (Collision_PosedBox(i, &state) && !Same(before, BoxOf(i)) && Runner_Hooks().collision_mark_dirty)
        Runner_Hooks().collision_mark_dirty(i);
    return state;
}

bool Ellipse_ContainsPoint(const CollisionBox& r, int px, int py)
{
    // In 64 bits: an ellipse across the whole int range has a radius past it.
    const int64_t cx = (int64_t(r.right) + r.left) / 2, cy = (int64_t(r.bottom) + r.top) / 2;
    const int64_t rx = (int64_t(r.right) - r.left) / 2, ry = (int64_t(r.bottom) - r.top) / 2;
    double dx = double(px - cx) / double(rx), dy = double(py - cy) / double(ry);
    return dx * dx + dy * dy <= 1.0;
}

bool Collision_Point(CInstance* i, float px, float py, bool precise)
{
    const bool skeleton = Collision_SkeletonBox(i);
    Refresh(i);
    if (px >= float(i->bbox_right) + 1.0f || px < float(i->bbox_left) || py >= float(i->bbox_bottom) + 1.0f ||
        py < float(i->bbox_top) || i->destroyed)
        return false;
    SpriteInfo s;
    if (!MaskInfo(i, &s)) return false;
    if (!precise || !s.precise) return true;
    if (skeleton) return g_skeleton.point(i, px, py);
    if (g_tests.point == nullptr) return false;
    return g_tests.point(MaskSprite(i), Frame(i), BoxOf(i), Round(i->x), Round(i->y), i->image_xscale,
                         i->image_yscale, i->image_angle, Round(px), Round(py));
}

bool Collision_Rectangle(CInstance* i, float x1, float y1, float x2, float y2, bool precise)
{
    const bool skeleton = Collision_SkeletonBox(i);
    Refresh(i);
    if (MissesRectangle(i, x1, y1, x2, y2)) return false;
    if (!precise || !i->precise) return true;
    SpriteInfo s;
    if (!MaskInfo(i, &s)) return false;
    if (skeleton) return g_skeleton.rectangle(i, x1, y1, x2, y2);
    if (g_tests.rectangle == nullptr) return false;
    CollisionBox r{Round(std::min(x1, x2)), Round(std::min(y1, y2)), Round(std::max(x1, x2)), Round(std::max(y1, y2))};
    CollisionBox box;
    if (!ScannedBox(i, r, false, &box)) return false;
    return g_tests.rectangle(MaskSprite(i), Frame(i), box, Round(i->x), Round(i->y), i->image_xscale,
                             i->image_yscale, i->image_angle, r);
}

bool Collision_Ellipse(CInstance* i, float x1, float y1, float x2, float y2, bool precise)
{
    if (Round(x1) == Round(x2) || Round(y1) == Round(y2)) return Collision_Rectangle(i, x1, y1, x2, y2, precise);
    const bool skeleton = Collision_SkeletonBox(i);
    Refresh(i);
    if (MissesRectangle(i, x1, y1, x2, y2)) return false;
    CollisionBox e{Round(std::min(x1, x2)), Round(std::min(y1, y2)), Round(std::max(x1, x2)), Round(std::max(y1, y2))};
    double cx = (double(x1) + double(x2)) / 2.0, cy = (double(y1) + double(y2)) / 2.0;
    bool centre_in_span = (cx >= i->bbox_left && cx <= i->bbox_right) || (cy >= i->bbox_top && cy <= i->bbox_bottom);
    if (!centre_in_span && !Ellipse_ContainsPoint(e, i->bbox_left, i->bbox_top) &&
        !Ellipse_ContainsPoint(e, i->bbox_left, i->bbox_bottom) &&
        !Ellipse_ContainsPoint(e, i->bbox_right, i->bbox_top) &&
        !Ellipse_ContainsPoint(e, i->bbox_right, i->bbox_bottom))
        return false;
    if (!precise || !i->precise) return true;
    if (skeleton) return g_skeleton.ellipse(i, Round(i->x), Round(i->y), e);
    SpriteInfo s;
    if (!MaskInfo(i, &s) || g_tests.ellipse == nullptr) return false;
    CollisionBox box;
    if (!ScannedBox(i, e, false, &box)) return false;
    return g_tests.ellipse(MaskSprite(i), Frame(i), box, Round(i->x), Round(i->y), i->image_xscale,
                           i->image_yscale, i->image_angle, e);
}

bool Collision_Line(CInstance* i, float x1, float y1, float x2, float y2, bool precise)
{
    const bool skeleton = Collision_SkeletonBox(i);
    Refresh(i);
    if (MissesRectangle(i, x1, y1, x2, y2)) return false;
    double ax = x1, ay = y1, bx = x2, by = y2;
    if (bx < ax) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const double left = i->bbox_left, right = double(i->bbox_right) + 1.0;
    const double top = i->bbox_top, bottom = double(i->bbox_bottom) + 1.0;
    // A vertical segment needs no clipping in x (and must not divide by 0).
    if (bx != ax) {
        if (ax < left) {
            ay = ay + (by - ay) * (left - ax) / (bx - ax);
            ax = left;
        }
        if (bx > right) {
            by = ay + (by - ay) * (right - ax) / (bx - ax);
            bx = right;
        }
    }
    if ((ay < top && by < top) || (ay >= bottom && by >= bottom)) return false;
    if (!precise || !i->precise) return true;
    SpriteInfo s;
    if (!MaskInfo(i, &s)) return false;
    if (skeleton) return g_skeleton.line(i, float(ax), float(ay), float(bx), float(by));
    if (g_tests.line == nullptr) return false;
    const int x1r = Round(ax), y1r = Round(ay), x2r = Round(bx), y2r = Round(by);
    const CollisionBox span{std::min(x1r, x2r), std::min(y1r, y2r), std::max(x1r, x2r), std::max(y1r, y2r)};
    CollisionBox box;
    if (!ScannedBox(i, span, true, &box)) return false;
    return g_tests.line(MaskSprite(i), Frame(i), box, Round(i->x), Round(i->y), i->image_xscale, i->image_yscale,
                        i->image_angle, x1r, y1r, x2r, y2r);
}

namespace {

// Boxes meet when each begins before the other's far edge; the far edges
// after them in 64 bits: one at INT_MAX (a box across the int range) would
// overflow.
bool BoxesMeet(const CInstance* a, const CInstance* b)
{
    auto after = [](int32_t edge) { return int64_t(edge) + 1; };
    return b->bbox_left < after(a->bbox_right) && a->bbox_left < after(b->bbox_right) &&
           b->bbox_top < after(a->bbox_bottom) && a->bbox_top < after(b->bbox_bottom);
}

// A pair where `a` has a skeleton state (its box already taken from it, as
// is b's when `b_skeleton`).
bool SkeletonPair(CInstance* a, CInstance* b, bool b_skeleton, bool precise)
{
    Refresh(b);
    Refresh(a);
    if (!BoxesMeet(a, b)) return false;
    SpriteInfo sa, sb;
    if (!MaskInfo(b, &sb)) return false;
    const bool a_precise = SpriteSeam_Get(a->sprite_index, &sa) && sa.precise;
    if (!precise || (!a_precise && !sb.precise)) return true;
    if (b_skeleton) return g_skeleton.skeletons(a, b);
    return g_skeleton.sprite(a, MaskSprite(b), Frame(b), BoxOf(b), b->x, b->y, b->image_xscale, b->image_yscale,
                             b->image_angle);
}

}  // namespace

bool Collision_Instance(CInstance* a, CInstance* b, bool precise)
{
    ProfileScope marker(STAGE_COLLISION_INSTANCE);
    if (a == b || a->destroyed || b->destroyed) return false;
    const bool skeleton_a = Collision_SkeletonBox(a), skeleton_b = Collision_SkeletonBox(b);
    if (skeleton_a) return SkeletonPair(a, b, skeleton_b, precise);
    if (skeleton_b) return SkeletonPair(b, a, false, precise);
    Refresh(b);
    Refresh(a);
    if (!BoxesMeet(a, b)) return false;
    SpriteInfo sa, sb;
    if (!MaskInfo(a, &sa) || !MaskInfo(b, &sb)) return false;
    if (!precise || (!sa.precise && !sb.precise)) return true;
    if (g_tests.sprites == nullptr) return false;
    bool truncate = Options().Flag(option_bit::kFastCollision);
    auto position = [truncate](float v) { return truncate ? ToInt(std::trunc(double(v))) : Round(v); };
    CollisionBox box_a = BoxOf(a), box_b = BoxOf(b);
    if (TurnedPair(a, b)) {
        const CollisionBox overlap = Meet(box_a, box_b), scan = TurnedScan(overlap, false);
        if (!Same(scan, overlap)) {
            // Both boxes cut to the scan: their overlap is what is scanned.
            if (Empty(scan)) return false;
            box_a = box_b = scan;
        }
    }
    return g_tests.sprites(MaskSprite(a), Frame(a), box_a, position(a->x), position(a->y), a->image_xscale,
                           a->image_yscale, a->image_angle, MaskSprite(b), Frame(b), box_b, position(b->x),
                           position(b->y), b->image_xscale, b->image_yscale, b->image_angle);
}
