// The box rejections run in floating point against right + 1 and bottom + 1
// as exclusive edges; positions handed to the per-pixel tests are rounded
// to nearest with halves to even (the default rounding mode).
#include "runner/collision/collision_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/values/number_convert.h"
#include "core/profiling/profiler.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/instances/sprite_seam.h"

namespace {

MaskTests g_tests;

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

bool MissesRectangle(const CInstance* i, double x1, double y1, double x2, double y2)
{
    return std::min(x1, x2) >= double(i->bbox_right) + 1.0 || std::max(x1, x2) < double(i->bbox_left) ||
           std::min(y1, y2) >= double(i->bbox_bottom) + 1.0 || std::max(y1, y2) < double(i->bbox_top) ||
           i->destroyed;
}

}  // namespace

void Collision_SetMaskTests(const MaskTests& tests) { g_tests = tests; }
void Collision_ResetMaskTests() { g_tests = MaskTests(); }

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
    Refresh(i);
    if (px >= float(i->bbox_right) + 1.0f || px < float(i->bbox_left) || py >= float(i->bbox_bottom) + 1.0f ||
        py < float(i->bbox_top) || i->destroyed)
        return false;
    SpriteInfo s;
    if (!MaskInfo(i, &s)) return false;
    if (!precise || !s.precise) return true;
    if (g_tests.point == nullptr) return false;
    return g_tests.point(MaskSprite(i), Frame(i), BoxOf(i), Round(i->x), Round(i->y), i->image_xscale,
                         i->image_yscale, i->image_angle, Round(px), Round(py));
}

bool Collision_Rectangle(CInstance* i, float x1, float y1, float x2, float y2, bool precise)
{
    Refresh(i);
    if (MissesRectangle(i, x1, y1, x2, y2)) return false;
    if (!precise || !i->precise) return true;
    SpriteInfo s;
    if (!MaskInfo(i, &s) || g_tests.rectangle == nullptr) return false;
    CollisionBox r{Round(std::min(x1, x2)), Round(std::min(y1, y2)), Round(std::max(x1, x2)), Round(std::max(y1, y2))};
    return g_tests.rectangle(MaskSprite(i), Frame(i), BoxOf(i), Round(i->x), Round(i->y), i->image_xscale,
                             i->image_yscale, i->image_angle, r);
}

bool Collision_Ellipse(CInstance* i, float x1, float y1, float x2, float y2, bool precise)
{
    if (Round(x1) == Round(x2) || Round(y1) == Round(y2)) return Collision_Rectangle(i, x1, y1, x2, y2, precise);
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
    SpriteInfo s;
    if (!MaskInfo(i, &s) || g_tests.ellipse == nullptr) return false;
    return g_tests.ellipse(MaskSprite(i), Frame(i), BoxOf(i), Round(i->x), Round(i->y), i->image_xscale,
                           i->image_yscale, i->image_angle, e);
}

bool Collision_Line(CInstance* i, float x1, float y1, float x2, float y2, bool precise)
{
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
    if (!MaskInfo(i, &s) || g_tests.line == nullptr) return false;
    return g_tests.line(MaskSprite(i), Frame(i), BoxOf(i), Round(i->x), Round(i->y), i->image_xscale,
                        i->image_yscale, i->image_angle, Round(ax), Round(ay), Round(bx), Round(by));
}

bool Collision_Instance(CInstance* a, CInstance* b, bool precise)
{
    ProfileScope marker(STAGE_COLLISION_INSTANCE);
    if (a == b || a->destroyed || b->destroyed) return false;
    Refresh(b);
    Refresh(a);
    if (!(b->bbox_left < a->bbox_right + 1 && a->bbox_left < b->bbox_right + 1 && b->bbox_top < a->bbox_bottom + 1 &&
          a->bbox_top < b->bbox_bottom + 1))
        return false;
    SpriteInfo sa, sb;
    if (!MaskInfo(a, &sa) || !MaskInfo(b, &sb)) return false;
    if (!precise || (!sa.precise && !sb.precise)) return true;
    if (g_tests.sprites == nullptr) return false;
    bool truncate = Options().Flag(option_bit::kFastCollision);
    auto position = [truncate](float v) { return truncate ? ToInt(std::trunc(double(v))) : Round(v); };
    return g_tests.sprites(MaskSprite(a), Frame(a), BoxOf(a), position(a->x), position(a->y), a->image_xscale,
                           a->image_yscale, a->image_angle, MaskSprite(b), Frame(b), BoxOf(b), position(b->x),
                           position(b->y), b->image_xscale, b->image_yscale, b->image_angle);
}
