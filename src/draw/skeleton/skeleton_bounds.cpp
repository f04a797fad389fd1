/*
 * Takes a snapshot of a skeleton's bounding-box attachments as world polygons and answers point
 * and segment queries against it. SkeletonBounds_Update must run first, after the world transforms
 * are computed, and again whenever the pose or the attachments change. The Aabb functions are
 * cheap screens over the box around all polygons; the ContainsPoint and IntersectsSegment queries
 * test each polygon in turn and do not consult that box themselves. Polygon and attachment share
 * an index, and only the first `count` polygons are current.
 */
#include "draw/skeleton/skeleton_bounds.h"

#include <algorithm>

namespace skel {

void SkeletonBounds_Update(SkeletonBounds& bounds, const Skeleton& s, bool update_aabb) {
    bounds.count = 0;
    bounds.boxes.clear();
    for (size_t i = 0; i < s.slots.size(); ++i) {
        const Slot& slot = s.slots[i];
        const Attachment* a = slot.attachment;
        if (!a || a->type != AttachmentType::BoundingBox || !s.bones[size_t(slot.bone)].active) continue;
        // The polygon list grows but does not shrink, so later updates reuse its storage; entries
        // from `count` on are left over from earlier poses.
        if (bounds.polygons.size() <= size_t(bounds.count)) bounds.polygons.emplace_back();
        std::vector<float>& polygon = bounds.polygons[size_t(bounds.count++)];
        polygon.resize(size_t(a->world_vertices_length));
        VertexAttachment_ComputeWorldVertices(s, int(i), *a, 0, a->world_vertices_length, polygon.data(), 0, 2);
        bounds.boxes.push_back(a);
    }
    // Without a computed box the limits are opened almost to the float range, so the screens let
    // ordinary coordinates through to the polygon tests.
    if (!update_aabb) {
        bounds.min_x = bounds.min_y = -3.4e38f;
        bounds.max_x = bounds.max_y = 3.4e38f;
        return;
    }
    float lo_x = 3.4e38f, lo_y = 3.4e38f, hi_x = -3.4e38f, hi_y = -3.4e38f;
    for (int p = 0; p < bounds.count; ++p) {
        const std::vector<float>& polygon = bounds.polygons[size_t(p)];
        for (size_t i = 0; i + 1 < polygon.size(); i += 2) {
            lo_x = std::min(lo_x, polygon[i]), hi_x = std::max(hi_x, polygon[i]);
            lo_y = std::min(lo_y, polygon[i + 1]), hi_y = std::max(hi_y, polygon[i + 1]);
        }
    }
    // Still inside out means no vertex was seen; the box becomes zero.
    if (lo_x > hi_x) lo_x = lo_y = hi_x = hi_y = 0;
    bounds.min_x = lo_x, bounds.min_y = lo_y, bounds.max_x = hi_x, bounds.max_y = hi_y;
}

bool SkeletonBounds_AabbContainsPoint(const SkeletonBounds& b, float x, float y) {
    return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y;
}

// Edges and corners count as inside: this only screens for the polygon
// tests, and a segment through two corners of the box crosses it.
bool SkeletonBounds_AabbIntersectsSegment(const SkeletonBounds& b, float x1, float y1, float x2, float y2) {
    if ((x1 < b.min_x && x2 < b.min_x) || (y1 < b.min_y && y2 < b.min_y) || (x1 > b.max_x && x2 > b.max_x) ||
        (y1 > b.max_y && y2 > b.max_y))
        return false;
    if (x2 == x1) return true;  // vertical, within the box's x range
    // From here the infinite line is tested against the box's sides. That is enough, because a
    // segment wholly beyond one side has already returned. With a 0..10 box, (-5, 8) to (5, 18)
    // meets x = 0 at y = 13 and y = 10 at x = -3, so it misses.
    const float m = (y2 - y1) / (x2 - x1);
    float y = m * (b.min_x - x1) + y1;
    if (y >= b.min_y && y <= b.max_y) return true;
    y = m * (b.max_x - x1) + y1;
    if (y >= b.min_y && y <= b.max_y) return true;
    // A level line would divide by zero here, and the two tests above have already settled it.
    if (m != 0) {
        float x = (b.min_y - y1) / m + x1;
        if (x >= b.min_x && x <= b.max_x) return true;
        x = (b.max_y - y1) / m + x1;
        if (x >= b.min_x && x <= b.max_x) return true;
    }
    return false;
}

bool SkeletonBounds_AabbIntersectsSkeleton(const SkeletonBounds& a, const SkeletonBounds& b) {
    return a.min_x <= b.max_x && a.max_x >= b.min_x && a.min_y <= b.max_y && a.max_y >= b.min_y;
}

bool Polygon_ContainsPoint(const std::vector<float>& p, float x, float y) {
    size_t n = p.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float xi = p[i * 2], yi = p[i * 2 + 1], xj = p[j * 2], yj = p[j * 2 + 1];
        // One end is strict and the other is not, so a corner shared by two edges is counted once.
        // Level edges fail both halves, which also keeps yj - yi from being zero below.
        if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
        }
    }
    return inside;
}

// Tests the outline only: a segment lying wholly inside the polygon crosses no edge and gives
// false.
bool Polygon_IntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2) {
    size_t n = p.size() / 2;
    if (n < 2) return false;
    float dx = x2 - x1, dy = y2 - y1;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float x3 = p[j * 2], y3 = p[j * 2 + 1], x4 = p[i * 2], y4 = p[i * 2 + 1];
        float ex = x4 - x3, ey = y4 - y3;
        float den = dx * ey - dy * ex;
        // Parallel edges are skipped, even those lying on the segment's own line.
        if (den == 0) continue;
        // t is the place along the segment and u along the edge. For (-5, 5) to (5, 5) against an
        // edge from (0, 0) to (0, 10), both are 0.5.
        float t = ((x3 - x1) * ey - (y3 - y1) * ex) / den;
        float u = ((x3 - x1) * dy - (y3 - y1) * dx) / den;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1) return true;
    }
    return false;
}

// Tries boxes in slot order, not draw order, so with overlapping boxes the lowest slot wins.
const Attachment* SkeletonBounds_ContainsPoint(const SkeletonBounds& b, float x, float y) {
    for (int i = 0; i < b.count; ++i)
        if (Polygon_ContainsPoint(b.polygons[size_t(i)], x, y)) return b.boxes[size_t(i)];
    return nullptr;
}

const Attachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds& b, float x1, float y1, float x2, float y2) {
    for (int i = 0; i < b.count; ++i)
        if (Polygon_IntersectsSegment(b.polygons[size_t(i)], x1, y1, x2, y2)) return b.boxes[size_t(i)];
    return nullptr;
}

}  // namespace skel
