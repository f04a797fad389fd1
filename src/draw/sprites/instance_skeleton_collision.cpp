/*
 * Answers collision questions about skeletons by posing them at a given place and then testing the
 * bounding-box polygons which that pose leaves in the skeleton's bounds. A test on a live skeleton
 * goes through PoseAt before it reads the bounds, and leaves the skeleton posed at the place asked
 * about. Line and rectangle tests look for a crossed polygon, while the ellipse and sprite-mask
 * tests walk the whole world places in the overlap of the boxes and ask whether a polygon holds
 * one. The functions at the end that take sprites build a skeleton for the call, run the same
 * tests on it and free it on return.
 */
#include "draw/sprites/instance_skeleton_collision.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/memory/size_limits.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"

namespace {

constexpr double kRadiansPerHalfTurn = 3.14159265358979323846;

// Posed with no game code run: events keyed on the way are held for the
// instance's next pose with it.
void PoseAt(CInstanceSkeleton& s, const SkeletonPlace& at)
{
    // The old value is put back rather than false, so a pose made while holding is already on
    // leaves it on for the outer one.
    const bool outer = s.holding;
    s.holding = true;
    InstanceSkeleton_Pose(s, at.frame, at.x, at.y, at.xscale, at.yscale, at.angle);
    s.holding = outer;
}

bool PolygonsCrossSegment(const skel::SkeletonBounds& b, float x1, float y1, float x2, float y2)
{
    // The box around all the polygons is tried first, so a segment that misses it never walks the
    // polygons.
    return skel::SkeletonBounds_AabbIntersectsSegment(b, x1, y1, x2, y2) &&
           skel::SkeletonBounds_IntersectsSegment(b, x1, y1, x2, y2) != nullptr;
}

bool PolygonsHold(const skel::SkeletonBounds& b, double x, double y)
{
    // Narrowed to float for the bounds functions, so whole places past 2^24 share values: 16777217
    // is tested as 16777216.
    const float fx = float(x), fy = float(y);
    return skel::SkeletonBounds_AabbContainsPoint(b, fx, fy) && skel::SkeletonBounds_ContainsPoint(b, fx, fy) != nullptr;
}

// Whole places of [lo, hi] with the ends held to the int range (NaN: none).
bool WholeSpan(double lo, double hi, int64_t* from, int64_t* to)
{
    // Written as a negated comparison because any comparison with NaN is false, so a NaN end is
    // refused along with a reversed span.
    if (!(lo <= hi)) return false;
    *from = int64_t(std::clamp(std::ceil(lo), double(INT32_MIN), double(INT32_MAX)));
    *to = int64_t(std::clamp(std::floor(hi), double(INT32_MIN), double(INT32_MAX)));
    // Ends in the right order may still hold no whole place: 2.3 to 2.8 gives from 3 and to 2.
    return *from <= *to;
}

// Calls hit(i, j) over the places of a rectangle row by row until it answers
// true; an area past the image bound is scanned only to that many places
// (as a turned sprite mask's is), so that no size of box can hang a test.
template <class Hit>
bool ScanPlaces(int64_t left, int64_t top, int64_t right, int64_t bottom, const Hit& hit)
{
    // One budget serves all the rows, and a place costs one whether or not hit goes on to look at
    // the polygons.
    int64_t budget = SIZE_MAX_IMAGE_PIXELS;
    // The 64-bit counters can step past a bottom or right of INT32_MAX, where a 32-bit one would
    // overflow and not end the loop.
    for (int64_t j = top; j <= bottom; ++j)
        for (int64_t i = left; i <= right; ++i) {
            if (budget-- <= 0) return false;
            if (hit(i, j)) return true;
        }
    return false;
}

}  // namespace

bool InstanceSkeleton_ComputeBoundingBox(CInstanceSkeleton& s, const SkeletonPlace& at, int32_t* left, int32_t* top,
                                         int32_t* right, int32_t* bottom)
{
    PoseAt(s, at);
    const skel::SkeletonBounds& b = s.bounds;
    // The four outputs are left as they were here, so a caller must not read them after false.
    if (b.count == 0) return false;
    auto edge = [](float v) {
        // Half is added and the cast cuts the fraction, so 10.6 becomes 11. The clamp comes first
        // because casting a value outside the int range is undefined.
        return int32_t(std::clamp(double(v) + 0.5, double(INT32_MIN), double(INT32_MAX)));
    };
    *left = edge(b.min_x), *top = edge(b.min_y), *right = edge(b.max_x), *bottom = edge(b.max_y);
    return true;
}

bool InstanceSkeleton_CollisionPoint(CInstanceSkeleton& s, const SkeletonPlace& at, float px, float py)
{
    PoseAt(s, at);
    return PolygonsHold(s.bounds, px, py);
}

bool InstanceSkeleton_CollisionLine(CInstanceSkeleton& s, const SkeletonPlace& at, float x1, float y1, float x2,
                                    float y2)
{
    PoseAt(s, at);
    return PolygonsCrossSegment(s.bounds, x1, y1, x2, y2);
}

bool InstanceSkeleton_CollisionRectangle(CInstanceSkeleton& s, const SkeletonPlace& at, float x1, float y1, float x2,
                                         float y2)
{
    PoseAt(s, at);
    const skel::SkeletonBounds& b = s.bounds;
    // The diagonal is tried first, then the top, right, bottom and left edges; the first crossing
    // ends the test.
    return PolygonsCrossSegment(b, x1, y1, x2, y2) || PolygonsCrossSegment(b, x1, y1, x2, y1) || PolygonsCrossSegment(b, x2, y1, x2, y2) ||
           PolygonsCrossSegment(b, x2, y2, x1, y2) || PolygonsCrossSegment(b, x1, y2, x1, y1);
}

bool InstanceSkeleton_CollisionEllipse(CInstanceSkeleton& s, const SkeletonPlace& at, int32_t left, int32_t top,
                                       int32_t right, int32_t bottom)
{
    PoseAt(s, at);
    const skel::SkeletonBounds& b = s.bounds;
    if (b.count == 0) return false;
    // Halved as integers, in 64 bits so that neither the sum nor the difference overflows: left 0
    // and right 9 give centre 4 and radius 4.
    const int64_t cx = (int64_t(left) + right) / 2, cy = (int64_t(top) + bottom) / 2;
    const double rx = double((int64_t(right) - left) / 2), ry = double((int64_t(bottom) - top) / 2);
    int64_t i0, i1, j0, j1;
    // The polygons' box is cut toward zero before it is met with the ellipse's rectangle: a box
    // from 2.7 to 8.9 is scanned from 2 to 8.
    if (!WholeSpan(std::max<double>(left, std::trunc(b.min_x)), std::min<double>(right, std::trunc(b.max_x)), &i0, &i1) ||
        !WholeSpan(std::max<double>(top, std::trunc(b.min_y)), std::min<double>(bottom, std::trunc(b.max_y)), &j0, &j1))
        return false;
    // The places are world places, tested against the world polygons as
    // they are: mapping them back through the scale first (and holding them
    // to the polygons' box in that mapped space) would drop places of a
    // skeleton scaled down.
    return ScanPlaces(i0, j0, i1, j1, [&](int64_t i, int64_t j) {
        const double dx = double(i - cx) / rx, dy = double(j - cy) / ry;
        // The ellipse is settled by arithmetic alone, so places outside it never reach the polygon
        // test.
        return dx * dx + dy * dy <= 1.0 && PolygonsHold(b, double(i), double(j));
    });
}

bool InstanceSkeleton_CollisionSkeleton(CInstanceSkeleton& s, const SkeletonPlace& at, CInstanceSkeleton& other,
                                        const SkeletonPlace& other_at)
{
    PoseAt(s, at);
    // Both skeletons are posed before either bounds is read. They must be two objects: with one
    // passed twice, this pose would replace the first.
    PoseAt(other, other_at);
    const skel::SkeletonBounds& b = s.bounds;
    const skel::SkeletonBounds& o = other.bounds;
    if (b.count == 0 || o.count == 0 || !skel::SkeletonBounds_AabbIntersectsSkeleton(b, o)) return false;
    for (int p = 0; p < o.count; ++p) {
        const std::vector<float>& polygon = o.polygons[size_t(p)];
        // Vertices lie flat as x, y pairs, so four corners are eight floats.
        const size_t n = polygon.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            // The last vertex joins back to the first, which closes the polygon: with n 4, vertex
            // 3 pairs with vertex 0.
            const size_t next = (k + 1) % n;
            if (PolygonsCrossSegment(b, polygon[2 * k], polygon[2 * k + 1], polygon[2 * next], polygon[2 * next + 1]))
                return true;
        }
    }
    return false;
}

bool InstanceSkeleton_CollisionSprite(CInstanceSkeleton& s, const SkeletonPlace& at, CSprite& sprite,
                                      int32_t box_left, int32_t box_top, int32_t box_right, int32_t box_bottom,
                                      const SkeletonPlace& sprite_at)
{
    if (sprite.kind == kSpriteSkeleton) {
        // A skeleton mask: its polygons as posed for the sprite's placement.
        std::unique_ptr<CInstanceSkeleton> other = sprite.skeleton != nullptr && sprite.skeleton->IsValid()
                                                       ? InstanceSkeleton_Create(*sprite.skeleton)
                                                       : nullptr;
        // The sprite's box plays no part here, since two skeletons are compared by their polygons.
        return other != nullptr && InstanceSkeleton_CollisionSkeleton(s, at, *other, sprite_at);
    }
    PoseAt(s, at);
    const skel::SkeletonBounds& b = s.bounds;
    if (b.count == 0) return false;
    sprite.UnpackMasks();
    const uint8_t* mask = nullptr;
    if (sprite.masks_unpacked && !sprite.masks.empty()) {
        const int n = int(sprite.masks.size());
        // Wrapped by the number of masks, which may differ from the number of frames; -1 with 4
        // masks gives 3.
        const int f = ((sprite_at.frame % n) + n) % n;
        mask = sprite.masks[size_t(f)].bytes;
        if (mask == nullptr) return false;
    }
    int64_t i0, i1, j0, j1;
    if (!WholeSpan(std::max<double>(box_left, std::trunc(b.min_x)), std::min<double>(box_right, std::trunc(b.max_x)), &i0,
              &i1) ||
        !WholeSpan(std::max<double>(box_top, std::trunc(b.min_y)), std::min<double>(box_bottom, std::trunc(b.max_y)), &j0,
              &j1))
        return false;
    // Negated because world places are mapped back into the frame, which undoes the sprite's own
    // turn.
    const double a = -double(sprite_at.angle) * kRadiansPerHalfTurn / 180.0, sn = std::sin(a), cs = std::cos(a);
    const double x = sprite_at.x, y = sprite_at.y;
    return ScanPlaces(i0, j0, i1, j1, [&](int64_t i, int64_t j) {
        // Moves the place to the sprite's position, turns it back, undoes the scale and adds the
        // origin. Unturned at x 100 with scale 2 and origin 8, world column 110 gives 10 / 2 + 8 =
        // 13.
        const double u = (sn * (double(j) - y) + cs * (double(i) - x)) / sprite_at.xscale + sprite.origin_x;
        const double v = (cs * (double(j) - y) - sn * (double(i) - x)) / sprite_at.yscale + sprite.origin_y;
        // Truncated toward zero: a place in (-1, 0) falls in the first column.
        if (!(u > -1.0 && v > -1.0 && u < sprite.width && v < sprite.height)) return false;
        const int col = int(u), row = int(v);
        if (mask != nullptr && mask[size_t(row) * size_t(sprite.width) + size_t(col)] == 0) return false;
        return PolygonsHold(b, double(i), double(j));
    });
}

namespace {

// A fresh skeleton of a skeleton sprite; null when its data did not read.
std::unique_ptr<CInstanceSkeleton> MaskSkeleton(const CSprite& sprite)
{
    if (sprite.kind != kSpriteSkeleton || sprite.skeleton == nullptr || !sprite.skeleton->IsValid()) return nullptr;
    return InstanceSkeleton_Create(*sprite.skeleton);
}

}  // namespace

bool InstanceSkeleton_SpriteHitsEllipse(const CSpriteSkeleton& sprite, const SkeletonPlace& at, int32_t left,
                                        int32_t top, int32_t right, int32_t bottom)
{
    // Owned by this call and freed on return; a sprite whose data did not read hits nothing.
    std::unique_ptr<CInstanceSkeleton> s = sprite.IsValid() ? InstanceSkeleton_Create(sprite) : nullptr;
    return s != nullptr && InstanceSkeleton_CollisionEllipse(*s, at, left, top, right, bottom);
}

bool InstanceSkeleton_SpritesMeet(CSprite& a, const SkeletonPlace& at_a, CSprite& b, const SkeletonPlace& at_b,
                                  int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (a.kind != kSpriteSkeleton && b.kind != kSpriteSkeleton) return false;
    // Swapped so that the first sprite is the skeleton. The check above proves that b is one, so
    // this goes one call deep, and the overlap box is the same either way round.
    if (a.kind != kSpriteSkeleton) return InstanceSkeleton_SpritesMeet(b, at_b, a, at_a, left, top, right, bottom);
    std::unique_ptr<CInstanceSkeleton> s = MaskSkeleton(a);
    if (s == nullptr) return false;
    // b may be a skeleton too; the callee then compares polygons with polygons instead of using
    // the box.
    return InstanceSkeleton_CollisionSprite(*s, at_a, b, left, top, right, bottom, at_b);
}
