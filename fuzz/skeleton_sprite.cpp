// Skeleton sprites: the payload of a sprite record (read with every length
// checked, texts unscrambled) or, for inputs that are not one, plain text
// (the skeleton JSON, a NUL, the atlas), so mutations work on the texts
// themselves. What reads is posed: every animation played on two mixing
// tracks, world transforms, attachment vertices, bounds and hit tests.
#include <algorithm>
#include <cstring>
#include <vector>

#include "draw/skeleton/animation_state.h"
#include "draw/skeleton/skeleton_bounds.h"
#include "draw/skeleton/skeleton_clipping.h"
#include "draw/sprites/sprite_skeleton.h"
#include "fuzz_support.h"
#include "runner/datafile/data_layout.h"

namespace {

void Pose(const skel::SkeletonData& data, uint32_t seed)
{
    auto skeleton = skel::Skeleton_Create(data);
    skel::AnimationStateData mixes;
    mixes.skeleton = &data;
    mixes.default_mix = 0.1f * float(seed & 3);
    auto state = skel::AnimationState_Create(mixes);
    int events = 0;
    state->user = &events;
    state->listener = [](skel::AnimationState&, skel::EventType, skel::TrackEntry&, const skel::Event*, void* user) {
        ++*static_cast<int*>(user);
    };
    skel::SkeletonBounds bounds;
    skel::SkeletonClipping clipping;
    const uint16_t quad[6] = {0, 1, 2, 2, 3, 0};
    std::vector<float> vertices, uvs;
    const size_t animations = std::min<size_t>(data.animations.size(), 6);
    for (size_t skin = 0; skin <= std::min<size_t>(data.skins.size(), 3); ++skin) {
        skel::Skeleton_SetSkin(*skeleton, skin < data.skins.size() ? data.skins[skin].get() : nullptr);
        skel::Skeleton_SetSlotsToSetupPose(*skeleton);
        for (size_t a = 0; a < std::max<size_t>(animations, 1); ++a) {
            if (a < animations) {
                skel::AnimationState_SetAnimation(*state, 0, int(a), (seed >> a) & 1);
                skel::AnimationState_AddAnimation(*state, 1, int((a + 1) % animations), true, 0);
            }
            skel::SetYDown((seed >> 3) & 1);
            for (int frame = 0; frame < 6; ++frame) {
                skel::AnimationState_Update(*state, 0.13f * float(frame));
                skel::AnimationState_Apply(*state, *skeleton);
                skel::Skeleton_UpdateWorldTransform(*skeleton);
                for (int i : skeleton->draw_order) {
                    const skel::Attachment* at = skeleton->slots[size_t(i)].attachment;
                    if (!at) {
                        skel::SkeletonClipping_EndAfter(clipping, i);
                        continue;
                    }
                    if (at->type == skel::AttachmentType::Clipping) {
                        skel::SkeletonClipping_Begin(clipping, *skeleton, i, *at);
                    } else if (at->type == skel::AttachmentType::Region) {
                        vertices.resize(8);
                        skel::RegionAttachment_ComputeWorldVertices(*skeleton, skeleton->slots[size_t(i)].bone, *at,
                                                                    vertices.data(), 0, 2);
                        if (clipping.active)
                            skel::SkeletonClipping_ClipTriangles(clipping, vertices.data(), at->region_uvs8, quad, 2);
                    } else if (at->type != skel::AttachmentType::Point) {
                        vertices.resize(size_t(at->world_vertices_length));
                        skel::VertexAttachment_ComputeWorldVertices(*skeleton, i, *at, 0,
                                                                    at->world_vertices_length, vertices.data(), 0, 2);
                        if (at->type == skel::AttachmentType::Mesh) {
                            uvs.resize(at->geometry().region_uvs.size());
                            skel::MeshAttachment_ComputeUvs(*at, uvs.data());
                            const auto& triangles = at->geometry().triangles;
                            if (clipping.active)
                                skel::SkeletonClipping_ClipTriangles(clipping, vertices.data(), uvs.data(),
                                                                     triangles.data(), int(triangles.size() / 3));
                        }
                    } else {
                        float x, y, r;
                        skel::PointAttachment_ComputeWorld(*skeleton, skeleton->slots[size_t(i)].bone, *at, &x, &y, &r);
                    }
                    skel::SkeletonClipping_EndAfter(clipping, i);
                }
                skel::SkeletonClipping_End(clipping);
                skel::SkeletonBounds_Update(bounds, *skeleton, true);
                skel::SkeletonBounds_ContainsPoint(bounds, 1, 2);
                skel::SkeletonBounds_IntersectsSegment(bounds, -50, -50, 50, 60);
                float x0, y0, x1, y1;
                skel::Skeleton_GetBounds(*skeleton, &x0, &y0, &x1, &y1, vertices);
            }
        }
        skel::AnimationState_ClearTracks(*state);
    }
    skel::SetYDown(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    FuzzChunk chunk(data, size, tags::SPRT, false);
    CSpriteSkeleton payload;
    std::string json, atlas_text;
    if (SpriteSkeleton_Read(chunk.reader, 0, &payload)) {
        json = payload.json;
        atlas_text = payload.atlas;
    } else {
        const char* text = reinterpret_cast<const char*>(data);
        const char* nul = static_cast<const char*>(std::memchr(text, 0, size));
        json.assign(text, nul ? size_t(nul - text) : size);
        if (nul) atlas_text.assign(nul + 1, size - json.size() - 1);
    }
    std::string error;
    auto atlas = skel::Atlas_Read(atlas_text.data(), atlas_text.size(), {}, &error);
    auto skeleton = skel::SkeletonJson_Read(json.data(), json.size(), atlas.get(), &error);
    if (!skeleton && atlas) skeleton = skel::SkeletonJson_Read(json.data(), json.size(), nullptr, &error);
    if (skeleton) Pose(*skeleton, size > 0 ? data[0] : 0);
    return 0;
}
