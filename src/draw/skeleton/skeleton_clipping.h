// Clipping attachments cut the triangles of the slots drawn after them (to
// their end slot, inclusive) to their polygon, on the CPU. The polygon may
// be concave: it is cut into triangles once per clip and every drawn
// triangle is clipped against each of them.
#pragma once

#include <cstdint>
#include <vector>

#include "draw/skeleton/skeleton.h"

namespace skel {

struct SkeletonClipping {
    int end_slot = -1;  // the slot after which clipping stops
    bool active = false;
    std::vector<float> polygon;  // world x,y pairs
    std::vector<float> pieces;   // the polygon as triangles, six floats each
    // The clipped geometry: positions and UVs (two floats a vertex), triangles.
    std::vector<float> vertices, uvs;
    std::vector<uint16_t> triangles;
    std::vector<float> scratch_a, scratch_b;
    std::vector<int> scratch_index;
};

// Starts clipping with the clipping attachment shown on `slot`.
void SkeletonClipping_Begin(SkeletonClipping& clipping, const Skeleton& skeleton, int slot, const Attachment& clip);
// Ends clipping after `slot` when it is the clip's end slot.
void SkeletonClipping_EndAfter(SkeletonClipping& clipping, int slot);
void SkeletonClipping_End(SkeletonClipping& clipping);
// Clips triangles (vertex positions and UVs, two floats a vertex) into the
// clipping's vertices, uvs and triangles.
void SkeletonClipping_ClipTriangles(SkeletonClipping& clipping, const float* vertices, const float* uvs,
                                    const uint16_t* triangles, int triangle_count);

}  // namespace skel
