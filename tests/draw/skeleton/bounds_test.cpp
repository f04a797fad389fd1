// Hit tests of a skeleton's bounding-box polygons: the box screen and the
// polygons agree on segments that meet the box only at its corners and
// edges, and two boxes meet when they touch.
#include <gtest/gtest.h>

#include "draw/skeleton/skeleton_bounds.h"
#include "draw/skeleton/skeleton_data.h"

using namespace skel;

namespace {

// The bounds built by Square hold this object's address, so it lives at file scope and outlives
// them.
const Attachment kBox{AttachmentType::BoundingBox};

// One rectangle polygon with its box.
SkeletonBounds Square(float x0, float y0, float x1, float y1)
{
    SkeletonBounds b;
    b.polygons.push_back({x0, y0, x1, y0, x1, y1, x0, y1});
    b.boxes.push_back(&kBox);
    b.count = 1;
    b.min_x = x0, b.min_y = y0, b.max_x = x1, b.max_y = y1;
    return b;
}

TEST(SkeletonBoundsTest, SegmentsThroughCornersAndAlongEdgesMeetTheBox)
{
    const SkeletonBounds b = Square(10, 10, 30, 30);
    struct Case {
        const char* what;
        float x1, y1, x2, y2;
        bool hits;
    };
    // The near miss matters most: (0, 19) to (19, 0) lies on x + y = 19, one short of the corner's
    // 20. Its x and y ranges still overlap the square's, so comparing ranges alone would report a
    // hit.
    const Case cases[] = {
        {"the diagonal, corner to corner", 10, 10, 30, 30, true},
        {"the other diagonal", 10, 30, 30, 10, true},
        {"the diagonal drawn on past both corners", 0, 0, 40, 40, true},
        {"the other diagonal drawn on past both corners", 0, 40, 40, 0, true},
        {"along the top edge", 0, 10, 40, 10, true},
        {"down the left edge", 10, 0, 10, 40, true},
        {"touching only the top-left corner", 0, 20, 20, 0, true},
        {"passing the corner outside", 0, 19, 19, 0, false},
        {"wholly above", 0, 5, 40, 5, false},
        {"wholly left, upright", 5, 0, 5, 40, false},
    };
    // A hit needs both tests to say yes, so a screen that wrongly rejects a corner touch fails the
    // case even if the polygon test finds it.
    auto hits = [&b](float x1, float y1, float x2, float y2) {
        return SkeletonBounds_AabbIntersectsSegment(b, x1, y1, x2, y2) &&
               SkeletonBounds_IntersectsSegment(b, x1, y1, x2, y2) != nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hits(c.x1, c.y1, c.x2, c.y2), c.hits);
        // The same segment with its ends swapped must give the same answer.
        EXPECT_EQ(hits(c.x2, c.y2, c.x1, c.y1), c.hits);
    }
}

TEST(SkeletonBoundsTest, BoxesMeetWhenTheyOverlapOrTouch)
{
    const SkeletonBounds a = Square(10, 10, 30, 30);
    EXPECT_TRUE(SkeletonBounds_AabbIntersectsSkeleton(a, Square(20, 20, 40, 40)));
    EXPECT_TRUE(SkeletonBounds_AabbIntersectsSkeleton(a, Square(30, 0, 50, 10)));  // corner to corner
    EXPECT_TRUE(SkeletonBounds_AabbIntersectsSkeleton(a, Square(12, 12, 14, 14)));  // inside
    // One unit of gap on a single axis is enough to part the boxes: x starts at 31 against 30
    // here, y ends at 9 against 10 below.
    EXPECT_FALSE(SkeletonBounds_AabbIntersectsSkeleton(a, Square(31, 10, 50, 30)));
    EXPECT_FALSE(SkeletonBounds_AabbIntersectsSkeleton(a, Square(10, -20, 30, 9)));
}

}  // namespace
