// Clipping attachments: drawn triangles cut to the clip's polygon (convex
// or not), UVs carried by position, and the clip ending after its end slot.
#include <gtest/gtest.h>

#include <cmath>

#include "draw/skeleton/skeleton_clipping.h"
#include "skeleton_fixture.h"

namespace {

using namespace skel;

float ClippedArea(const SkeletonClipping& c) {
    float area = 0;
    for (size_t t = 0; t + 2 < c.triangles.size(); t += 3) {
        const float* a = &c.vertices[size_t(c.triangles[t]) * 2];
        const float* b = &c.vertices[size_t(c.triangles[t + 1]) * 2];
        const float* d = &c.vertices[size_t(c.triangles[t + 2]) * 2];
        area += std::fabs((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])) / 2;
    }
    return area;
}

std::unique_ptr<SkeletonData> ClipData(const char* polygon, int count) {
    std::string json = std::string(R"({"bones":[{"name":"root"}],"slots":[{"name":"clip","bone":"root","attachment":"c"},
      {"name":"a","bone":"root"},{"name":"b","bone":"root"}],
      "skins":{"default":{"clip":{"c":{"type":"clipping","end":"a","vertexCount":)") +
                       std::to_string(count) + R"(,"vertices":[)" + polygon + "]}}}}}";
    return skel_test::Load(json);
}

TEST(SkeletonClipping, ConvexAndConcavePolygonsCutTriangles) {
    struct Case {
        const char* polygon;
        int count;
        float tri[6];
        float area;
    } cases[] = {
        // A 10-square and a triangle whose long side runs through its corner: a 5-square is left.
        {"0,0, 10,0, 10,10, 0,10", 4, {5, 5, 15, 5, 5, 15}, 25},
        // The same square wound the other way.
        {"0,10, 10,10, 10,0, 0,0", 4, {5, 5, 15, 5, 5, 15}, 25},
        // An L of area 75 inside a triangle that covers it all.
        {"0,0, 10,0, 10,5, 5,5, 5,10, 0,10", 6, {-100, -100, 100, -100, 0, 100}, 75},
        // A triangle wholly outside.
        {"0,0, 10,0, 10,10, 0,10", 4, {20, 20, 30, 20, 20, 30}, 0},
    };
    for (const Case& c : cases) {
        auto data = ClipData(c.polygon, c.count);
        ASSERT_TRUE(data);
        auto s = Skeleton_Create(*data);
        Skeleton_UpdateWorldTransform(*s);
        SkeletonClipping clipping;
        SkeletonClipping_Begin(clipping, *s, 0, *s->slots[0].attachment);
        ASSERT_TRUE(clipping.active) << c.polygon;
        const float uvs[6] = {0, 0, 1, 0, 0, 1};
        const uint16_t tris[3] = {0, 1, 2};
        SkeletonClipping_ClipTriangles(clipping, c.tri, uvs, tris, 1);
        EXPECT_NEAR(ClippedArea(clipping), c.area, 1e-3) << c.polygon;
    }
}

TEST(SkeletonClipping, UvsFollowPositionAndTheClipEndsAfterItsEndSlot) {
    auto data = ClipData("0,0, 10,0, 10,10, 0,10", 4);
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    SkeletonClipping clipping;
    SkeletonClipping_Begin(clipping, *s, 0, *s->slots[0].attachment);
    const float tri[6] = {5, 5, 15, 5, 5, 15}, uvs[6] = {0, 0, 1, 0, 0, 1};
    const uint16_t tris[3] = {0, 1, 2};
    SkeletonClipping_ClipTriangles(clipping, tri, uvs, tris, 1);
    bool found = false;
    for (size_t v = 0; v < clipping.vertices.size() / 2; ++v) {
        if (std::fabs(clipping.vertices[v * 2] - 10) < 1e-4 && std::fabs(clipping.vertices[v * 2 + 1] - 5) < 1e-4) {
            EXPECT_NEAR(clipping.uvs[v * 2], 0.5, 1e-4);  // half way along the first edge
            EXPECT_NEAR(clipping.uvs[v * 2 + 1], 0, 1e-4);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    SkeletonClipping_EndAfter(clipping, 0);
    EXPECT_TRUE(clipping.active);
    SkeletonClipping_EndAfter(clipping, 1);  // slot "a", the end slot
    EXPECT_FALSE(clipping.active);
}

}  // namespace
