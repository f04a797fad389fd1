// A posed skeleton: bones, slots and constraints over shared setup data.
// Animations set local values; Skeleton_UpdateWorldTransform computes the
// world transforms in update order (parents first, constraints where their
// bones need them). Nothing here allocates once the skeleton is made.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "draw/skeleton/skeleton_data.h"

namespace skel {

// The y-down switch: when on, world y grows downward (the root's y axis is
// flipped), for screens whose origin is top-left. Off by default.
void SetYDown(bool down);

struct Bone {
    const BoneData* data = nullptr;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scale_x = 1, scale_y = 1, shear_x = 0, shear_y = 0;  // local
    // The local values the world transform was last computed from.
    float ax = 0, ay = 0, arotation = 0, ascale_x = 1, ascale_y = 1, ashear_x = 0, ashear_y = 0;
    float a = 1, b = 0, c = 0, d = 1, world_x = 0, world_y = 0;
    bool active = true;
};

struct Slot {
    const SlotData* data = nullptr;
    int bone = 0;
    Color color, dark;
    const Attachment* attachment = nullptr;
    float attachment_time = 0;  // skeleton time the attachment was set at
    // Empty = the attachment's own vertices. Else, for plain vertices their
    // local positions; for weighted ones an x,y offset per bone influence.
    std::vector<float> deform;
};

struct IkConstraint {
    const IkConstraintData* data = nullptr;
    float mix = 1, softness = 0;
    int bend_direction = 1;
    bool compress = false, stretch = false, active = true;
};

struct TransformConstraint {
    const TransformConstraintData* data = nullptr;
    float mix_rotate = 1, mix_x = 1, mix_y = 1, mix_scale_x = 1, mix_scale_y = 1, mix_shear_y = 1;
    bool active = true;
};

struct PathConstraint {
    const PathConstraintData* data = nullptr;
    float position = 0, spacing = 0, mix_rotate = 1, mix_x = 1, mix_y = 1;
    bool active = true;
    std::vector<float> scratch;  // path geometry, kept between frames
};

struct UpdateStep {
    enum Kind : uint8_t { UpdateBone, UpdateIk, UpdateTransform, UpdatePath } kind;
    int index;
};

struct Skeleton {
    const SkeletonData* data = nullptr;
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<int> draw_order;  // slot indexes, back to front
    std::vector<IkConstraint> ik;
    std::vector<TransformConstraint> transform;
    std::vector<PathConstraint> path;
    std::vector<UpdateStep> update_cache;
    const Skin* skin = nullptr;
    Color color;
    float x = 0, y = 0, scale_x = 1, scale_y = 1;
    float time = 0;
    std::vector<int> order_scratch;  // draw-order timelines work here
    // The last Bézier key solved while applying timelines, and its answer:
    // a pose keyed on many bones at once gives them the same key times and
    // curve, so the curve is solved once for all of them.
    struct CurveMemo {
        float curve[4] = {};
        float x = -1;  // never a fraction the solver is asked for
        float y = 0;
    } curve_memo;
};

std::unique_ptr<Skeleton> Skeleton_Create(const SkeletonData& data);
// Rebuilds the update order (after a skin change activates bones).
void Skeleton_UpdateCache(Skeleton& skeleton);
void Skeleton_UpdateWorldTransform(Skeleton& skeleton);
void Skeleton_SetToSetupPose(Skeleton& skeleton);
void Skeleton_SetBonesToSetupPose(Skeleton& skeleton);
void Skeleton_SetSlotsToSetupPose(Skeleton& skeleton);
int Skeleton_FindBone(const Skeleton& skeleton, std::string_view name);
int Skeleton_FindSlot(const Skeleton& skeleton, std::string_view name);
// Sets the skin (null = none). With a skin set before, slots showing one
// of its attachments take the new skin's attachment of that name; without,
// each slot takes its setup attachment from the new skin.
void Skeleton_SetSkin(Skeleton& skeleton, const Skin* skin);
// False when no skin has that name (the empty name = none).
bool Skeleton_SetSkinByName(Skeleton& skeleton, std::string_view name);
// The current skin's attachment, else the default skin's.
const Attachment* Skeleton_GetAttachment(const Skeleton& skeleton, int slot, std::string_view name);
// Shows `attachment` on the slot, clearing its deform unless the new one
// shares the old one's deform keys.
void Slot_SetAttachment(Skeleton& skeleton, int slot, const Attachment* attachment);
// Axis-aligned box of every region and mesh vertex drawn; false when none.
// [for tests] observes the drawn vertices' box; the engine boxes by the
// bounding-box attachments.
bool Skeleton_GetBounds(const Skeleton& skeleton, float* min_x, float* min_y, float* max_x, float* max_y,
                        std::vector<float>& scratch);

// Bone world values (degrees, world scale lengths).
float Bone_WorldRotationX(const Bone& bone);
float Bone_WorldRotationY(const Bone& bone);
float Bone_WorldScaleX(const Bone& bone);
float Bone_WorldScaleY(const Bone& bone);
void Bone_LocalToWorld(const Bone& bone, float lx, float ly, float* wx, float* wy);
// Computes the world transform from the given local values and the parent.
void Bone_UpdateWorldTransform(Skeleton& skeleton, int bone, float x, float y, float rotation,
                               float scale_x, float scale_y, float shear_x, float shear_y);
// Recovers the applied local values from the world transform (after a
// constraint changed it).
void Bone_UpdateAppliedTransform(Skeleton& skeleton, int bone);

// World vertices of a vertex attachment shown on `slot`: `count` floats
// (x,y pairs) starting at float `start` of the attachment's vertex list,
// written at `out` with `stride` floats between pairs.
void VertexAttachment_ComputeWorldVertices(const Skeleton& skeleton, int slot, const Attachment& attachment,
                                           int start, int count, float* out, int offset, int stride);
// The four corners of a region attachment on `bone`: BL, TL, TR, BR.
void RegionAttachment_ComputeWorldVertices(const Skeleton& skeleton, int bone, const Attachment& region,
                                           float* out, int offset, int stride);
// A point attachment's world position and rotation.
// [for tests] observes a point attachment; no built-in reads one yet.
void PointAttachment_ComputeWorld(const Skeleton& skeleton, int bone, const Attachment& point, float* x,
                                  float* y, float* rotation);

}  // namespace skel
