// The world polygons of the bounding-box attachments a skeleton shows, with
// their box, for hit tests. Polygons may be concave: even-odd rule.
#pragma once

#include <vector>

#include "draw/skeleton/skeleton.h"

namespace skel {

struct SkeletonBounds {
    std::vector<const Attachment*> boxes;
    std::vector<std::vector<float>> polygons;  // x,y pairs per box
    int count = 0;  // polygons in use (the vectors keep their storage)
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

void SkeletonBounds_Update(SkeletonBounds& bounds, const Skeleton& skeleton, bool update_aabb);
bool SkeletonBounds_AabbContainsPoint(const SkeletonBounds& bounds, float x, float y);
bool SkeletonBounds_AabbIntersectsSegment(const SkeletonBounds& bounds, float x1, float y1, float x2, float y2);
// The two boxes meet (touching edges count).
bool SkeletonBounds_AabbIntersectsSkeleton(const SkeletonBounds& bounds, const SkeletonBounds& other);
// The first box whose polygon holds the point / the segment crosses, or null.
const Attachment* SkeletonBounds_ContainsPoint(const SkeletonBounds& bounds, float x, float y);
const Attachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds& bounds, float x1, float y1, float x2,
                                                   float y2);
bool Polygon_ContainsPoint(const std::vector<float>& polygon, float x, float y);
bool Polygon_IntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);

}  // namespace skel
