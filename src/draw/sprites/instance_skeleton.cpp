#include "draw/sprites/instance_skeleton.h"

#include <cmath>

#include "core/system/console.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"
#include "runner/instances/instance.h"
#include "gfx/pipeline/batch.h"
#include "gfx/pipeline/transform.h"
#include "gfx/textures/texture.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

std::unique_ptr<CInstanceSkeleton> InstanceSkeleton_Create(const CSpriteSkeleton& sprite)
{
    if (!sprite.IsValid()) return nullptr;
    auto s = std::make_unique<CInstanceSkeleton>();
    s->data = sprite.data.get();
    s->sprite = &sprite;
    s->skeleton = skel::Skeleton_Create(*s->data);
    if (s->skeleton == nullptr) return nullptr;
    if (!s->skeleton->bones.empty()) {
        s->base_scale_x = s->skeleton->bones[0].scale_x;
        s->base_scale_y = s->skeleton->bones[0].scale_y;
    }
    s->state_data = std::make_unique<skel::AnimationStateData>();
    s->state_data->skeleton = s->data;
    s->state = skel::AnimationState_Create(*s->state_data);
    if (s->state == nullptr) return nullptr;
    if (!s->data->animations.empty()) {
        s->current_animation = 0;
        skel::AnimationState_SetAnimation(*s->state, 0, 0, true);
    }
    if (s->data->default_skin != nullptr) skel::Skeleton_SetSkin(*s->skeleton, s->data->default_skin);
    skel::Skeleton_SetSlotsToSetupPose(*s->skeleton);
    return s;
}

float InstanceSkeleton_Fps()
{
    const RunRoom* room = Run_State().room;
    return room != nullptr && room->speed > 0 ? float(room->speed) : 30.0f;
}

int InstanceSkeleton_AnimationFrames(const CInstanceSkeleton& s, int track)
{
    if (s.state == nullptr) return 0;
    const skel::TrackEntry* entry = skel::AnimationState_GetCurrent(*s.state, track);
    if (entry == nullptr || entry->animation < 0) return 0;
    return int(s.data->animations[size_t(entry->animation)].duration * InstanceSkeleton_Fps() + 0.5f);
}

void InstanceSkeleton_Pose(CInstanceSkeleton& s, int frame, float x, float y, float xscale, float yscale,
                           float angle)
{
    if (s.skeleton == nullptr) return;
    skel::Skeleton& k = *s.skeleton;
    const float gx = std::fabs(xscale * s.base_scale_x), gy = std::fabs(yscale * s.base_scale_y);
    skel::Bone* root = k.bones.empty() ? nullptr : &k.bones[0];
    const bool moved = root != nullptr && (gx != root->scale_x || gy != root->scale_y || angle != root->rotation);
    if (s.dirty || frame != s.frame || x != k.x || y != k.y || moved) {
        const int n = InstanceSkeleton_AnimationFrames(s, 0);
        if (n > 0) {
            const int old_frame = ((s.frame % n) + n) % n, new_frame = ((frame % n) + n) % n;
            int d = new_frame - old_frame;
            if (old_frame - new_frame >= n - 1) d += n;  // the last frame to the first
            const float duration = s.data->animations[size_t(s.current_animation)].duration;
            skel::AnimationState_Update(*s.state, float(d) / float(n) * duration);
            skel::AnimationState_Apply(*s.state, k);
        }
        s.frame = frame;
        k.x = x;
        k.y = y;
        k.scale_x = xscale * s.base_scale_x < 0 ? -1.0f : 1.0f;
        k.scale_y = yscale * s.base_scale_y < 0 ? -1.0f : 1.0f;
        if (root != nullptr) {
            root->scale_x = gx;
            root->scale_y = gy;
            root->rotation = angle;
        }
        s.dirty = false;
    }
    skel::SetYDown(true);
    skel::Skeleton_UpdateWorldTransform(k);
    skel::SkeletonBounds_Update(s.bounds, k, true);
}

namespace {

uint8_t Byte(float v) { return !(v > 0) ? 0 : v >= 255 ? 255 : uint8_t(v); }

DeviceTexture* PageTexture(int texture)
{
    CTexture* t = texture > 0 ? GR_Texture_Get(texture - 1) : nullptr;
    return t != nullptr ? Texture_ForSampling(t) : nullptr;
}

}  // namespace

void InstanceSkeleton_Draw(CInstanceSkeleton& s, uint32_t colour, float alpha)
{
    if (s.skeleton == nullptr) return;
    const skel::Skeleton& k = *s.skeleton;
    const float cr = float(colour & 0xFF) / 255, cg = float(colour >> 8 & 0xFF) / 255,
                cb = float(colour >> 16 & 0xFF) / 255;
    const float z = GR_Draw_GetDepth();
    for (int index : k.draw_order) {
        const skel::Slot& slot = k.slots[size_t(index)];
        const skel::Attachment* a = slot.attachment;
        if (a == nullptr) continue;
        if (a->type != skel::AttachmentType::Region && a->type != skel::AttachmentType::Mesh) continue;
        const skel::Color& ac = a->color;
        const uint32_t argb = uint32_t(Byte(k.color.a * slot.color.a * ac.a * alpha * 255)) << 24 |
                              uint32_t(Byte(k.color.r * slot.color.r * ac.r * cr * 255)) << 16 |
                              uint32_t(Byte(k.color.g * slot.color.g * ac.g * cg * 255)) << 8 |
                              uint32_t(Byte(k.color.b * slot.color.b * ac.b * cb * 255));
        DeviceTexture* device = PageTexture(a->texture);
        if (a->type == skel::AttachmentType::Region) {
            float w[8];
            skel::RegionAttachment_ComputeWorldVertices(k, slot.bone, *a, w, 0, 2);
            auto* v = static_cast<VertexColourTex*>(
                GR_Batch_AllocVertices(PT_TRIANGLELIST, device, kLayoutColourTex, 6));
            if (v == nullptr) return;
            // Corners BL, TL, TR, BR: upper-left, upper-right, bottom-right twice, bottom-left, upper-left.
            const int order[6] = {1, 2, 3, 3, 0, 1};
            for (int i = 0; i < 6; ++i) {
                const int c = order[i];
                v[i] = {w[2 * c], w[2 * c + 1], z, argb, a->region_uvs8[2 * c], a->region_uvs8[2 * c + 1]};
            }
            continue;
        }
        const int count = a->geometry().world_vertices_length;
        const std::vector<uint16_t>& triangles = a->geometry().triangles;
        if (count <= 0 || triangles.empty()) continue;
        s.scratch.resize(size_t(count) * 2);
        float* world = s.scratch.data();
        float* uvs = world + count;
        skel::VertexAttachment_ComputeWorldVertices(k, index, *a, 0, count, world, 0, 2);
        skel::MeshAttachment_ComputeUvs(*a, uvs);
        auto* v = static_cast<VertexColourTex*>(
            GR_Batch_AllocVertices(PT_TRIANGLELIST, device, kLayoutColourTex, int(triangles.size())));
        if (v == nullptr) return;
        for (size_t i = 0; i < triangles.size(); ++i) {
            const size_t t = triangles[i];
            v[i] = {world[2 * t], world[2 * t + 1], z, argb, uvs[2 * t], uvs[2 * t + 1]};
        }
    }
}

void InstanceSkeleton_DrawSprite(const CSpriteSkeleton& sprite, int frame, float x, float y, float xscale,
                                 float yscale, float angle, uint32_t colour, float alpha)
{
    std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Create(sprite);
    if (s == nullptr) return;
    InstanceSkeleton_Pose(*s, frame, x, y, xscale, yscale, angle);
    InstanceSkeleton_Draw(*s, colour, alpha);
}

CInstanceSkeleton* InstanceSkeleton_Get(CInstance* instance)
{
    if (instance == nullptr) return nullptr;
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    const CSpriteSkeleton* wanted =
        sprite != nullptr && sprite->kind == kSpriteSkeleton && sprite->skeleton != nullptr && sprite->skeleton->IsValid()
            ? sprite->skeleton
            : nullptr;
    if (instance->skeleton != nullptr && instance->skeleton->sprite == wanted) return instance->skeleton;
    InstanceSkeleton_Free(instance);
    if (wanted == nullptr) return nullptr;
    instance->skeleton = InstanceSkeleton_Create(*wanted).release();
    return instance->skeleton;
}

void InstanceSkeleton_Free(CInstance* instance)
{
    delete instance->skeleton;
    instance->skeleton = nullptr;
}

void InstanceSkeleton_DrawInstance(CInstance* instance)
{
    CInstanceSkeleton* s = InstanceSkeleton_Get(instance);
    if (s == nullptr) return;
    InstanceSkeleton_Pose(*s, int(std::floor(instance->image_index)), instance->x, instance->y,
                          instance->image_xscale, instance->image_yscale, instance->image_angle);
    InstanceSkeleton_Draw(*s, instance->image_blend, instance->image_alpha);
}

namespace {

float Wrap(float a, float b) { return b > 0 ? a - std::floor(a / b) * b : a; }

const skel::TrackEntry* Track(const CInstanceSkeleton& s, int track)
{
    if (s.state == nullptr || track < 0) return nullptr;
    return skel::AnimationState_GetCurrent(*s.state, track);
}

}  // namespace

void InstanceSkeleton_SetAnimation(CInstanceSkeleton& s, const char* name, int track)
{
    if (s.state == nullptr || track < 0) return;
    int animation = 0;
    if (name != nullptr) animation = skel::SkeletonData_FindAnimation(*s.data, name);
    else if (track != 0) return;
    if (animation < 0 || size_t(animation) >= s.data->animations.size()) return;
    skel::AnimationState_SetAnimation(*s.state, track, animation, true);
    if (track == 0) {
        s.frame = 0;
        s.current_animation = animation;
        s.dirty = true;
    }
}

const char* InstanceSkeleton_AnimationName(const CInstanceSkeleton& s, int track)
{
    const skel::TrackEntry* entry = Track(s, track);
    if (entry == nullptr || entry->animation < 0) return "";
    return s.data->animations[size_t(entry->animation)].name.c_str();
}

float InstanceSkeleton_AnimationDuration(const CInstanceSkeleton& s, const char* name)
{
    const int animation = name != nullptr ? skel::SkeletonData_FindAnimation(*s.data, name) : -1;
    if (animation < 0) {
        ErrorConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    return s.data->animations[size_t(animation)].duration;
}

int InstanceSkeleton_AnimationFramesByName(const CInstanceSkeleton& s, const char* name)
{
    return int(InstanceSkeleton_AnimationDuration(s, name) * InstanceSkeleton_Fps() + 0.5f);
}

float InstanceSkeleton_TrackFrame(const CInstanceSkeleton& s, int track)
{
    const skel::TrackEntry* entry = Track(s, track);
    if (entry == nullptr || entry->animation < 0) return 0;
    const float fps = InstanceSkeleton_Fps();
    return Wrap(entry->track_time * fps, s.data->animations[size_t(entry->animation)].duration * fps);
}

void InstanceSkeleton_SetTrackFrame(CInstanceSkeleton& s, int track, float frame)
{
    const float fps = InstanceSkeleton_Fps();
    skel::TrackEntry* entry = s.state != nullptr && track >= 0 ? skel::AnimationState_GetCurrent(*s.state, track) : nullptr;
    if (entry == nullptr || entry->animation < 0 || fps < 1) return;
    entry->track_time = Wrap(frame, s.data->animations[size_t(entry->animation)].duration * fps) / fps;
    s.dirty = true;
}

void InstanceSkeleton_SetSkin(CInstanceSkeleton& s, const char* name)
{
    if (s.skeleton == nullptr) return;
    if (name == nullptr) skel::Skeleton_SetSkin(*s.skeleton, s.data->default_skin);
    else skel::Skeleton_SetSkinByName(*s.skeleton, name);
    skel::Skeleton_SetSlotsToSetupPose(*s.skeleton);
    s.dirty = true;
}

const char* InstanceSkeleton_SkinName(const CInstanceSkeleton& s)
{
    return s.skeleton != nullptr && s.skeleton->skin != nullptr ? s.skeleton->skin->name.c_str() : "";
}

namespace {

// A skeleton posed for one call; null when the sprite's data did not read.
std::unique_ptr<CInstanceSkeleton> Posed(const CSpriteSkeleton& sprite, int frame, float x, float y, float xscale,
                                         float yscale, float angle)
{
    std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Create(sprite);
    if (s != nullptr) InstanceSkeleton_Pose(*s, frame, x, y, xscale, yscale, angle);
    return s;
}

bool HitsSegment(const skel::SkeletonBounds& b, float x1, float y1, float x2, float y2)
{
    return skel::SkeletonBounds_AabbIntersectsSegment(b, x1, y1, x2, y2) &&
           skel::SkeletonBounds_IntersectsSegment(b, x1, y1, x2, y2) != nullptr;
}

}  // namespace

bool InstanceSkeleton_SpriteHitsPoint(const CSpriteSkeleton& sprite, int frame, float x, float y, float xscale,
                                      float yscale, float angle, float px, float py)
{
    std::unique_ptr<CInstanceSkeleton> s = Posed(sprite, frame, x, y, xscale, yscale, angle);
    return s != nullptr && skel::SkeletonBounds_AabbContainsPoint(s->bounds, px, py) &&
           skel::SkeletonBounds_ContainsPoint(s->bounds, px, py) != nullptr;
}

bool InstanceSkeleton_SpriteHitsSegment(const CSpriteSkeleton& sprite, int frame, float x, float y, float xscale,
                                        float yscale, float angle, float x1, float y1, float x2, float y2)
{
    std::unique_ptr<CInstanceSkeleton> s = Posed(sprite, frame, x, y, xscale, yscale, angle);
    return s != nullptr && HitsSegment(s->bounds, x1, y1, x2, y2);
}

bool InstanceSkeleton_SpriteHitsRectangle(const CSpriteSkeleton& sprite, int frame, float x, float y,
                                          float xscale, float yscale, float angle, float left, float top,
                                          float right, float bottom)
{
    std::unique_ptr<CInstanceSkeleton> s = Posed(sprite, frame, x, y, xscale, yscale, angle);
    if (s == nullptr) return false;
    const skel::SkeletonBounds& b = s->bounds;
    return HitsSegment(b, left, top, right, bottom) || HitsSegment(b, left, top, right, top) ||
           HitsSegment(b, right, top, right, bottom) || HitsSegment(b, right, bottom, left, bottom) ||
           HitsSegment(b, left, bottom, left, top);
}
