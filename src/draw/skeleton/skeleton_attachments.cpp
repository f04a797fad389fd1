// Attachment geometry: region corners, mesh UVs and the world vertices of
// every vertex attachment.
#include <algorithm>
#include <cmath>

#include "draw/skeleton/skeleton_internal.h"

namespace skel {

// Builds a region attachment at the atlas region's original, untrimmed size, in setup order: sizes
// first, then RegionAttachment_UpdateOffset, which bakes them into corners. A null region skips
// the sizing and the page. The region is kept by pointer, so it must outlive the attachment.
std::unique_ptr<Attachment> RegionAttachment_Create(const std::string& name, const AtlasRegion* region,
                                                    const Atlas* atlas) {
    auto a = std::make_unique<Attachment>();
    a->type = AttachmentType::Region;
    a->name = a->path = name;
    a->region = region;
    // A region is its own deform source. The address holds when the unique_ptr is moved, but a
    // by-value copy of the Attachment would still point at the first one.
    a->deform_source = a.get();
    if (region) {
        a->width = float(region->original_width);
        a->height = float(region->original_height);
        // The cast to size_t makes a negative page index huge, so one comparison rejects both ends
        // of the range.
        if (atlas && size_t(region->page) < atlas->pages.size()) SetPage(*a, atlas->pages[size_t(region->page)]);
    }
    RegionAttachment_UpdateOffset(*a);
    return a;
}

// Bakes size, scale, trim, rotation and position into four bone-space corners, plus their UVs.
// Drawing reads only the baked values, so run this again after changing any of those fields or the
// region.
void RegionAttachment_UpdateOffset(Attachment& a) {
    float orig_w = a.width, orig_h = a.height, packed_w = a.width, packed_h = a.height, off_x = 0, off_y = 0;
    const AtlasRegion* r = a.region;
    // Without a usable region the packed size equals the attachment's own size and the trim offset
    // is zero, so the corners span the full width and height.
    if (r && r->original_width > 0 && r->original_height > 0) {
        orig_w = float(r->original_width), orig_h = float(r->original_height);
        packed_w = float(r->width), packed_h = float(r->height);
        off_x = float(r->offset_x), off_y = float(r->offset_y);
    }
    // Attachment units per original pixel, scale included; a zero size gives 0 instead of a
    // division by zero.
    float rsx = orig_w != 0 ? a.width / orig_w * a.scale_x : 0;
    float rsy = orig_h != 0 ? a.height / orig_h * a.scale_y : 0;
    // Trimmed borders shift the quad off centre. For a 100 wide original packed to 80 with offset
    // 10, at width 100 and scale 1, x0 is -50 + 10 = -40 and x1 is 40.
    float x0 = -a.width / 2 * a.scale_x + off_x * rsx, y0 = -a.height / 2 * a.scale_y + off_y * rsy;
    float x1 = x0 + packed_w * rsx, y1 = y0 + packed_h * rsy;
    float rad = a.rotation * kDegRad, cs = std::cos(rad), sn = std::sin(rad);
    const float corners[8] = {x0, y0, x0, y1, x1, y1, x1, y0};  // BL, TL, TR, BR
    for (int i = 0; i < 4; ++i) {
        // Scale is already in the corners, so rotation comes next and the translation last;
        // another order would rotate the position or skew the quad.
        float x = corners[i * 2], y = corners[i * 2 + 1];
        a.offset[i * 2] = x * cs - y * sn + a.x;
        a.offset[i * 2 + 1] = x * sn + y * cs + a.y;
    }
    float u = 0, v = 0, u2 = 1, v2 = 1;
    bool rotated = false;
    if (r) u = r->u, v = r->v, u2 = r->u2, v2 = r->v2, rotated = r->degrees == 90;
    // Page v grows downward; a rotated region was packed turned 90° counter-clockwise.
    const float straight[8] = {u, v2, u, v, u2, v, u2, v2};
    // Same corner order as above: BL reads (u2, v2) and TL reads (u, v2), which agrees with the
    // rotated branch of MeshAttachment_ComputeUvs.
    const float turned[8] = {u2, v2, u, v2, u, v, u2, v};
    std::copy(rotated ? turned : straight, (rotated ? turned : straight) + 8, a.region_uvs8);
}

// Maps the mesh's 0..1 UVs into its atlas rectangle, or leaves them as they are without a region.
// `out` must hold as many floats as region_uvs.
void MeshAttachment_ComputeUvs(const Attachment& mesh, float* out) {
    const std::vector<float>& uvs = mesh.geometry().region_uvs;
    const AtlasRegion* r = mesh.region;
    float u = 0, v = 0, w = 1, h = 1;
    bool rotated = false;
    if (r) u = r->u, v = r->v, w = r->u2 - r->u, h = r->v2 - r->v, rotated = r->degrees == 90;
    for (size_t i = 0; i + 1 < uvs.size(); i += 2) {
        if (rotated) {
            // The axes trade places and the new v runs backwards: mesh UV (0, 1) lands on (u + w,
            // v + h), and (1, 0) on (u, v).
            out[i] = u + uvs[i + 1] * w;
            out[i + 1] = v + h - uvs[i] * h;
        } else {
            out[i] = u + uvs[i] * w;
            out[i + 1] = v + uvs[i + 1] * h;
        }
    }
}

// Reads the bones' current world transforms, so those must be up to date. An attachment without a
// bone list follows the slot's bone; a weighted one blends the bones it lists and ignores the
// slot's.
void VertexAttachment_ComputeWorldVertices(const Skeleton& s, int slot_index, const Attachment& attachment,
                                           int start, int count, float* out, int offset, int stride) {
    const Slot& slot = s.slots[size_t(slot_index)];
    const Attachment& g = attachment.geometry();
    const std::vector<float>& deform = slot.deform;
    // `count` is in floats, so half of it is the number of pairs: count 8 with stride 5 ends 20
    // floats past `offset`, after four pairs.
    const int end = offset + (count >> 1) * stride;
    if (g.bones.empty()) {
        const Bone& bone = s.bones[size_t(slot.bone)];
        // Here a deform replaces the vertices outright. One of another size, the empty one
        // included, is passed over for the attachment's own.
        const float* v = deform.size() == g.vertices.size() ? deform.data() : g.vertices.data();
        for (int i = start, w = offset; w < end; i += 2, w += stride) {
            float x = v[i], y = v[i + 1];
            out[w] = x * bone.a + y * bone.b + bone.world_x;
            out[w + 1] = x * bone.c + y * bone.d + bone.world_y;
        }
        return;
    }
    const std::vector<int>& bones = g.bones;
    const float* v = g.vertices.data();
    // Weighted vertices are x, y, weight triples while the deform has only x, y per influence: 36
    // vertex floats pair with 24 deform floats.
    const bool deformed = deform.size() == g.vertices.size() / 3 * 2;
    size_t bi = 0, influence = 0;
    // The bone list is a run per vertex, a count and then that many bone indexes, so reaching
    // `start` means walking it. With {2, 4, 7, 1, 4} and start 2, bi becomes 3 and influence 2.
    for (int i = 0; i < start; i += 2) {
        int n = bones[bi];
        bi += size_t(n) + 1;
        influence += size_t(n);
    }
    for (int w = offset; w < end; w += stride) {
        int n = bones[bi++];
        float wx = 0, wy = 0;
        for (int k = 0; k < n; ++k, ++influence) {
            const Bone& bone = s.bones[size_t(bones[bi++])];
            float x = v[influence * 3], y = v[influence * 3 + 1], weight = v[influence * 3 + 2];
            // The offset is added in the influencing bone's local space, before its transform, so
            // it turns and scales with that bone.
            if (deformed) x += deform[influence * 2], y += deform[influence * 2 + 1];
            // Translation is weighted too, so a vertex's weights must add up to 1 or it is pulled
            // toward or away from the world origin.
            wx += (x * bone.a + y * bone.b + bone.world_x) * weight;
            wy += (x * bone.c + y * bone.d + bone.world_y) * weight;
        }
        out[w] = wx;
        out[w + 1] = wy;
    }
}

// Takes a bone index, not a slot, and applies no deform; the corners are those baked by
// RegionAttachment_UpdateOffset.
void RegionAttachment_ComputeWorldVertices(const Skeleton& s, int bone_index, const Attachment& region, float* out,
                                           int offset, int stride) {
    const Bone& bone = s.bones[size_t(bone_index)];
    for (int i = 0; i < 4; ++i) {
        float x = region.offset[i * 2], y = region.offset[i * 2 + 1];
        out[offset + i * stride] = x * bone.a + y * bone.b + bone.world_x;
        out[offset + i * stride + 1] = x * bone.c + y * bone.d + bone.world_y;
    }
}

void PointAttachment_ComputeWorld(const Skeleton& s, int bone_index, const Attachment& point, float* x, float* y,
                                  float* rotation) {
    const Bone& bone = s.bones[size_t(bone_index)];
    Bone_LocalToWorld(bone, point.x, point.y, x, y);
    // The angle is turned into a direction and sent through the bone's matrix, so scale, shear and
    // mirroring count. At 30 degrees on a bone with a = -1, d = 1 and b = c = 0, the result is
    // 150.
    float rad = point.rotation * kDegRad;
    float cs = std::cos(rad), sn = std::sin(rad);
    *rotation = std::atan2(cs * bone.c + sn * bone.d, cs * bone.a + sn * bone.b) * kRadDeg;
}

bool Skeleton_GetBounds(const Skeleton& s, float* min_x, float* min_y, float* max_x, float* max_y,
                        std::vector<float>& scratch) {
    // The limits start inside out, so the first vertex replaces all four.
    float lo_x = 3.4e38f, lo_y = 3.4e38f, hi_x = -3.4e38f, hi_y = -3.4e38f;
    bool any = false;
    for (int slot : s.draw_order) {
        const Attachment* a = s.slots[size_t(slot)].attachment;
        if (!a || !s.bones[size_t(s.slots[size_t(slot)].bone)].active) continue;
        // Stays 0 for other attachment types, which keeps the loop below from reading the previous
        // slot's vertices in scratch.
        int n = 0;
        if (a->type == AttachmentType::Region) {
            scratch.resize(8);
            RegionAttachment_ComputeWorldVertices(s, s.slots[size_t(slot)].bone, *a, scratch.data(), 0, 2);
            n = 8;
        } else if (a->type == AttachmentType::Mesh) {
            n = a->world_vertices_length;
            scratch.resize(size_t(n));
            VertexAttachment_ComputeWorldVertices(s, slot, *a, 0, n, scratch.data(), 0, 2);
        }
        for (int i = 0; i + 1 < n; i += 2) {
            lo_x = std::min(lo_x, scratch[size_t(i)]), hi_x = std::max(hi_x, scratch[size_t(i)]);
            lo_y = std::min(lo_y, scratch[size_t(i) + 1]), hi_y = std::max(hi_y, scratch[size_t(i) + 1]);
            any = true;
        }
    }
    if (!any) lo_x = lo_y = hi_x = hi_y = 0;
    *min_x = lo_x, *min_y = lo_y, *max_x = hi_x, *max_y = hi_y;
    return any;
}

}  // namespace skel
