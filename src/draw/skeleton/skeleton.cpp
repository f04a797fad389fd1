// Bones, slots, skins and the update order.
#include "draw/skeleton/skeleton.h"

#include <algorithm>
#include <cmath>

#include "draw/skeleton/skeleton_internal.h"

namespace skel {

namespace {
// One flag for all skeletons. Changing it recomputes nothing; the next world update picks it up.
bool y_down = false;
}

void SetYDown(bool down) { y_down = down; }

void SkeletonScale(const Skeleton& s, float* sx, float* sy) {
    *sx = s.scale_x;
    *sy = y_down ? -s.scale_y : s.scale_y;
}

// The matrix a bone's local transform is multiplied by: the parent's world
// matrix with what the bone does not inherit taken out.
void EffectiveParent(const Skeleton& s, const Bone& bone, float m[4]) {
    // m holds the rows (m0, m1) and (m2, m3), so the X axis is the column (m0, m2) and the Y axis
    // is (m1, m3). A root bone has only the skeleton's scale above it.
    float sx, sy;
    SkeletonScale(s, &sx, &sy);
    if (bone.parent < 0) {
        m[0] = sx, m[1] = 0, m[2] = 0, m[3] = sy;
        return;
    }
    const Bone& p = s.bones[size_t(bone.parent)];
    Inherit mode = bone.data->inherit;
    if (mode == Inherit::Normal) {
        m[0] = p.a, m[1] = p.b, m[2] = p.c, m[3] = p.d;
        return;
    }
    // Here the bone is turned and scaled as if it were a root; its position still follows the
    // parent in Bone_UpdateWorldTransform.
    if (mode == Inherit::OnlyTranslation) {
        m[0] = sx, m[1] = 0, m[2] = 0, m[3] = sy;
        return;
    }
    // The parent's matrix without the skeleton's scale.
    float ix = sx != 0 ? 1 / sx : 0, iy = sy != 0 ? 1 / sy : 0;
    // The skeleton's scale multiplies the rows, so a and b are divided by the X scale and c and d
    // by the Y scale. A scale of 0 gives zeros instead of a division by zero.
    float qa = p.a * ix, qb = p.b * ix, qc = p.c * iy, qd = p.d * iy;
    float len = std::sqrt(qa * qa + qc * qc);
    float det = qa * qd - qb * qc;
    float e[4];
    if (mode == Inherit::NoRotationOrReflection) {
        // The parent's scale only: the X axis's length and the area's.
        float psy = len > 1e-6f ? std::fabs(det) / len : 0;
        // A parent scaled 2 by 3 has len 2 and det 6, so psy is 3 at whatever angle it stands.
        // Taking the absolute value of det drops the reflection.
        e[0] = len, e[1] = 0, e[2] = 0, e[3] = psy;
    } else {
        // The parent's rotation only (and, for noScale, its reflection).
        float cs = len > 1e-6f ? qa / len : 1, sn = len > 1e-6f ? qc / len : 0;
        // The plain rotation has determinant 1. Negating its Y column gives -1, which carries the
        // parent's reflection over without its size.
        if (mode == Inherit::NoScale && det < 0) e[0] = cs, e[1] = sn, e[2] = sn, e[3] = -cs;
        else e[0] = cs, e[1] = -sn, e[2] = sn, e[3] = cs;
    }
    // The skeleton's scale, taken out above, goes back onto the rows, so it counts once.
    m[0] = sx * e[0], m[1] = sx * e[1], m[2] = sy * e[2], m[3] = sy * e[3];
}

void Bone_UpdateWorldTransform(Skeleton& s, int index, float x, float y, float rotation, float scale_x,
                               float scale_y, float shear_x, float shear_y) {
    // The local values come as arguments and are kept in the a-prefixed fields, so a caller can
    // pass values other than the bone's pose without changing the pose. The parent's world matrix
    // must already be up to date; the order of update_cache sees to that.
    Bone& bone = s.bones[size_t(index)];
    bone.ax = x, bone.ay = y, bone.arotation = rotation, bone.ascale_x = scale_x, bone.ascale_y = scale_y;
    bone.ashear_x = shear_x, bone.ashear_y = shear_y;
    const float rx = (rotation + shear_x) * kDegRad;
    float cx = std::cos(rx), sx = std::sin(rx), cy, sy;
    // Holds for any equal pair of shears, not just zero: cos(r + 90) is -sin(r) and sin(r + 90) is
    // cos(r), which saves two trigonometric calls.
    if (shear_x == shear_y) {
        cy = -sx, sy = cx;  // the Y axis a quarter turn from the X axis
    } else {
        const float ry = (rotation + 90 + shear_y) * kDegRad;
        cy = std::cos(ry), sy = std::sin(ry);
    }
    // The columns are the two scaled axes. With rotation 90 and scale 2 by 1, the X axis (la, lc)
    // is (0, 2) and the Y axis (lb, ld) is (-1, 0).
    const float la = cx * scale_x, lb = cy * scale_y, lc = sx * scale_x, ld = sy * scale_y;
    float m[4];
    if (bone.parent >= 0 && bone.data->inherit == Inherit::Normal) {
        // Most bones: the parent's matrix as it is.
        const Bone& p = s.bones[size_t(bone.parent)];
        m[0] = p.a, m[1] = p.b, m[2] = p.c, m[3] = p.d;
    } else {
        EffectiveParent(s, bone, m);
    }
    // For a root m is diagonal, so x needs only m[0] and y only m[3].
    if (bone.parent < 0) {
        bone.world_x = x * m[0] + s.x;
        bone.world_y = y * m[3] + s.y;
    } else {
        const Bone& p = s.bones[size_t(bone.parent)];
        // The position uses the parent's full matrix whatever the inherit mode, so the bone stays
        // attached to the same point of its parent.
        bone.world_x = p.a * x + p.b * y + p.world_x;
        bone.world_y = p.c * x + p.d * y + p.world_y;
    }
    bone.a = m[0] * la + m[1] * lc;
    bone.b = m[0] * lb + m[1] * ld;
    bone.c = m[2] * la + m[3] * lc;
    bone.d = m[2] * lb + m[3] * ld;
}

// The reverse of Bone_UpdateWorldTransform: starts from the world matrix and position and finds
// local values that would produce them. The parent's world transform must be current.
void Bone_UpdateAppliedTransform(Skeleton& s, int index) {
    Bone& bone = s.bones[size_t(index)];
    float m[4];
    EffectiveParent(s, bone, m);
    float det = m[0] * m[3] - m[1] * m[2];
    // When the matrix cannot be inverted, id is 0 and the whole inverse becomes zero. The
    // decomposition below then ends with scale and rotation 0 instead of infinities.
    float id = std::fabs(det) > 1e-12f ? 1 / det : 0;
    float ia = m[3] * id, ib = -m[1] * id, ic = -m[2] * id, idd = m[0] * id;
    float ox, oy;
    if (bone.parent < 0) {
        ox = s.x, oy = s.y;
    } else {
        const Bone& p = s.bones[size_t(bone.parent)];
        ox = p.world_x, oy = p.world_y;
        // The position always follows the parent's full matrix.
        float pdet = p.a * p.d - p.b * p.c;
        // The parent gets an inverse of its own because m differs from the parent's matrix in the
        // modes other than Normal.
        float pid = std::fabs(pdet) > 1e-12f ? 1 / pdet : 0;
        float dx = bone.world_x - ox, dy = bone.world_y - oy;
        bone.ax = (dx * p.d - dy * p.b) * pid;
        bone.ay = (dy * p.a - dx * p.c) * pid;
    }
    if (bone.parent < 0) {
        float dx = bone.world_x - ox, dy = bone.world_y - oy;
        bone.ax = dx * ia + dy * ib;
        bone.ay = dx * ic + dy * idd;
    }
    // The local matrix, decomposed into rotation, scale and a Y shear.
    float la = ia * bone.a + ib * bone.c, lb = ia * bone.b + ib * bone.d;
    float lc = ic * bone.a + idd * bone.c, ld = ic * bone.b + idd * bone.d;
    float sx = std::sqrt(la * la + lc * lc);
    float ldet = la * ld - lb * lc;
    // Many sets of values give the same matrix, so all shear is put on Y. Rotation 10 with X shear
    // 5 comes back as rotation 15 with Y shear -5: the axes still stand at 15 and 100 degrees.
    bone.ashear_x = 0;
    if (sx > 1e-6f) {
        bone.arotation = std::atan2(lc, la) * kRadDeg;
        // A reflection is always given to the Y scale, and the X scale is never negative. Scale -1
        // by 1 comes back as rotation 180 with scale 1 by -1.
        float sign = ldet < 0 ? -1.0f : 1.0f;
        bone.ascale_x = sx;
        bone.ascale_y = sign * std::sqrt(lb * lb + ld * ld);
        // Multiplying by sign measures the Y axis as it lies before a negative scale flips it.
        // What is left after the rotation and the quarter turn is the shear.
        bone.ashear_y = WrapDegrees(std::atan2(ld * sign, lb * sign) * kRadDeg - bone.arotation - 90);
    } else {
        // The X axis has shrunk to nothing and has no direction, so the rotation is taken from the
        // Y axis less its quarter turn.
        bone.ascale_x = 0;
        bone.ascale_y = std::sqrt(lb * lb + ld * ld);
        bone.ashear_y = 0;
        bone.arotation = bone.ascale_y > 1e-6f ? std::atan2(ld, lb) * kRadDeg - 90 : 0;
    }
}

// These four read the matrix columns: (a, c) is the X axis and (b, d) the Y axis. With a = 0 and c
// = 2 the X rotation is 90 and the X scale 2. The scales are lengths, so a reflection does not
// show in them.
float Bone_WorldRotationX(const Bone& b) { return std::atan2(b.c, b.a) * kRadDeg; }
float Bone_WorldRotationY(const Bone& b) { return std::atan2(b.d, b.b) * kRadDeg; }
float Bone_WorldScaleX(const Bone& b) { return std::sqrt(b.a * b.a + b.c * b.c); }
float Bone_WorldScaleY(const Bone& b) { return std::sqrt(b.b * b.b + b.d * b.d); }

void Bone_LocalToWorld(const Bone& b, float lx, float ly, float* wx, float* wy) {
    *wx = lx * b.a + ly * b.b + b.world_x;
    *wy = lx * b.c + ly * b.d + b.world_y;
}

// The skeleton keeps pointers into data and its vectors, so data must outlive it and those vectors
// must not be resized meanwhile. Its own arrays match the data's index for index.
std::unique_ptr<Skeleton> Skeleton_Create(const SkeletonData& data) {
    auto s = std::make_unique<Skeleton>();
    s->data = &data;
    s->bones.resize(data.bones.size());
    for (size_t i = 0; i < data.bones.size(); ++i) {
        s->bones[i].data = &data.bones[i];
        s->bones[i].parent = data.bones[i].parent;
    }
    s->slots.resize(data.slots.size());
    for (size_t i = 0; i < data.slots.size(); ++i) {
        s->slots[i].data = &data.slots[i];
        s->slots[i].bone = data.slots[i].bone;
    }
    s->ik.resize(data.ik.size());
    for (size_t i = 0; i < data.ik.size(); ++i) s->ik[i].data = &data.ik[i];
    s->transform.resize(data.transform.size());
    for (size_t i = 0; i < data.transform.size(); ++i) s->transform[i].data = &data.transform[i];
    s->path.resize(data.path.size());
    for (size_t i = 0; i < data.path.size(); ++i) s->path[i].data = &data.path[i];
    // Must have its size before the setup pose is set, which writes each entry by index.
    s->draw_order.resize(data.slots.size());
    s->order_scratch.reserve(data.slots.size() * 2);
    Skeleton_UpdateCache(*s);
    Skeleton_SetToSetupPose(*s);
    return s;
}

namespace {

struct CacheBuilder {
    Skeleton& s;
    // 0 means the bone still needs a step, 1 that its step is in the list; 2 is a mark that lives
    // only inside reset_children.
    std::vector<uint8_t> sorted;
    void bone(int b) {
        if (b < 0 || sorted[size_t(b)]) return;
        // Parents first, from the highest unsorted ancestor down to b,
        // without recursion (chains may be long).
        std::vector<int>& chain = stack;
        chain.clear();
        // The walk stops at the first ancestor already in the list. For bone 5 under 3 under a
        // sorted 0, the chain is 5, 3 and the steps come out as 3, 5.
        for (int at = b; at >= 0 && !sorted[size_t(at)]; at = s.bones[size_t(at)].parent) chain.push_back(at);
        for (size_t i = chain.size(); i-- > 0;) {
            // Inactive bones are marked as done but get no step.
            sorted[size_t(chain[i])] = 1;
            if (s.bones[size_t(chain[i])].active) s.update_cache.push_back({UpdateStep::UpdateBone, chain[i]});
        }
    }
    // Descendants of `b` computed before a constraint moved `b` are computed again after it.
    void reset_children(int b) {
        // One forward pass finds all descendants only because a parent's index is lower than its
        // children's. With 2 under 1, 3 under 2 and 4 under 0, resetting 1 marks 2 and 3 and
        // leaves 4 alone. Bone 1 keeps its own mark.
        for (size_t i = size_t(b) + 1; i < s.bones.size(); ++i) {
            int p = s.bones[i].parent;
            if (p >= 0 && (p == b || (sorted[size_t(p)] == 2))) sorted[i] = 2;
        }
        // The marks are cleared in a second pass because the first needs them to recognise
        // grandchildren. A cleared bone can enter the list again, this time after the constraint.
        for (size_t i = size_t(b) + 1; i < s.bones.size(); ++i)
            if (sorted[i] == 2) sorted[i] = 0;
    }
    std::vector<int> stack;
};

}  // namespace

// Settles which bones and constraints are active, then lists the steps so that each constraint
// finds its inputs computed. It must run again whenever the skin changes, as Skeleton_SetSkin
// does.
void Skeleton_UpdateCache(Skeleton& s) {
    const SkeletonData& data = *s.data;
    s.update_cache.clear();
    std::vector<uint8_t> in_skin(s.bones.size(), 0);
    if (s.skin)
        for (int b : s.skin->bones) in_skin[size_t(b)] = 1;
    for (size_t i = 0; i < s.bones.size(); ++i) {
        Bone& bone = s.bones[i];
        // Reads the parent's flag from this same loop, so parents must come before their children.
        // An inactive parent switches off the whole branch, even bones that the skin lists.
        bool parent_active = bone.parent < 0 || s.bones[size_t(bone.parent)].active;
        bone.active = parent_active && (!bone.data->skin_required || in_skin[i]);
    }
    // Constraints by their order; ties: IK, then transform, then path, each in file order.
    struct Item {
        int order;
        ConstraintKind kind;
        int index;
    };
    // The constraints the current skin turns on.
    std::vector<uint8_t> skin_ik(data.ik.size()), skin_transform(data.transform.size()), skin_path(data.path.size());
    if (s.skin) {
        for (const auto& c : s.skin->constraints) {
            std::vector<uint8_t>& marks = c.first == ConstraintKind::Ik ? skin_ik
                                          : c.first == ConstraintKind::Transform ? skin_transform
                                                                                 : skin_path;
            marks[size_t(c.second)] = 1;
        }
    }
    std::vector<Item> items;
    for (size_t i = 0; i < data.ik.size(); ++i) items.push_back({data.ik[i].order, ConstraintKind::Ik, int(i)});
    for (size_t i = 0; i < data.transform.size(); ++i)
        items.push_back({data.transform[i].order, ConstraintKind::Transform, int(i)});
    for (size_t i = 0; i < data.path.size(); ++i)
        items.push_back({data.path[i].order, ConstraintKind::Path, int(i)});
    // The sort must be stable: the order in which the items were pushed is what settles ties.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
    CacheBuilder builder{s, std::vector<uint8_t>(s.bones.size(), 0), {}};
    for (const Item& item : items) {
        const std::vector<int>* bones = nullptr;
        int target = -1;
        bool skin_required = false;
        bool* active = nullptr;
        UpdateStep::Kind kind = UpdateStep::UpdateIk;
        switch (item.kind) {
            case ConstraintKind::Ik:
                bones = &data.ik[size_t(item.index)].bones;
                target = data.ik[size_t(item.index)].target;
                skin_required = data.ik[size_t(item.index)].skin_required;
                active = &s.ik[size_t(item.index)].active;
                break;
            case ConstraintKind::Transform:
                bones = &data.transform[size_t(item.index)].bones;
                target = data.transform[size_t(item.index)].target;
                skin_required = data.transform[size_t(item.index)].skin_required;
                active = &s.transform[size_t(item.index)].active;
                kind = UpdateStep::UpdateTransform;
                break;
            case ConstraintKind::Path:
                bones = &data.path[size_t(item.index)].bones;
                // A path constraint's target is a slot, so the bone is found through that slot.
                target = data.slots[size_t(data.path[size_t(item.index)].target)].bone;
                skin_required = data.path[size_t(item.index)].skin_required;
                active = &s.path[size_t(item.index)].active;
                kind = UpdateStep::UpdatePath;
                break;
        }
        const std::vector<uint8_t>& marks = item.kind == ConstraintKind::Ik ? skin_ik
                                            : item.kind == ConstraintKind::Transform ? skin_transform
                                                                                     : skin_path;
        *active = s.bones[size_t(target)].active && (!skin_required || marks[size_t(item.index)]);
        // One inactive bone is enough to switch the whole constraint off.
        for (int b : *bones) *active = *active && s.bones[size_t(b)].active;
        if (!*active) continue;
        builder.bone(target);
        if (item.kind == ConstraintKind::Path) {
            // A weighted path follows the bones its vertices name.
            const Slot& slot = s.slots[size_t(data.path[size_t(item.index)].target)];
            const SlotData& sd = *slot.data;
            // Looks in every skin, not just the current one, for a path under the slot's setup
            // attachment name. Listing more bones than the current skin needs only moves their
            // steps forward.
            for (const auto& skin : data.skins) {
                const Attachment* a = Skin_GetAttachment(*skin, sd.index, sd.attachment);
                if (!a || a->type != AttachmentType::Path) continue;
                const std::vector<int>& ab = a->geometry().bones;
                // The list holds a count and then that many bone indices for each vertex: 2, 4, 7,
                // 1, 4 means one vertex on bones 4 and 7 and another on bone 4. An empty list adds
                // nothing.
                for (size_t i = 0; i < ab.size();) {
                    int n = ab[i++];
                    for (int k = 0; k < n; ++k) builder.bone(ab[i++]);
                }
            }
        }
        // The constrained bones get their own steps first, so the constraint starts from their
        // current world transforms.
        for (int b : *bones) builder.bone(b);
        s.update_cache.push_back({kind, item.index});
        for (int b : *bones) builder.reset_children(b);
        // One constrained bone may be a child of another and have just been reset. Marking it
        // again keeps a later step from recomputing it from its pose and undoing the constraint.
        // With bones 1 and 2 constrained and 3 under 2, only 3 is computed again.
        for (int b : *bones) builder.sorted[size_t(b)] = 1;
    }
    // Picks up the bones no constraint asked for and those reset after the last one.
    for (size_t i = 0; i < s.bones.size(); ++i) builder.bone(int(i));
}

// Plays the list in order, so a bone may be computed more than once. The pose fields are only read
// in the bone step; the results go to the applied and world fields.
void Skeleton_UpdateWorldTransform(Skeleton& s) {
    for (const UpdateStep& step : s.update_cache) {
        switch (step.kind) {
            case UpdateStep::UpdateBone: {
                Bone& b = s.bones[size_t(step.index)];
                Bone_UpdateWorldTransform(s, step.index, b.x, b.y, b.rotation, b.scale_x, b.scale_y, b.shear_x,
                                          b.shear_y);
                break;
            }
            case UpdateStep::UpdateIk: IkConstraint_Apply(s, step.index); break;
            case UpdateStep::UpdateTransform: TransformConstraint_Apply(s, step.index); break;
            case UpdateStep::UpdatePath: PathConstraint_Apply(s, step.index); break;
        }
    }
}

// Restores the pose and the constraint settings only. World matrices keep their old values until
// Skeleton_UpdateWorldTransform runs.
void Skeleton_SetBonesToSetupPose(Skeleton& s) {
    for (Bone& b : s.bones) {
        const BoneData& d = *b.data;
        b.x = d.x, b.y = d.y, b.rotation = d.rotation, b.scale_x = d.scale_x, b.scale_y = d.scale_y;
        b.shear_x = d.shear_x, b.shear_y = d.shear_y;
    }
    for (IkConstraint& c : s.ik) {
        c.mix = c.data->mix, c.softness = c.data->softness, c.bend_direction = c.data->bend_direction;
        c.compress = c.data->compress, c.stretch = c.data->stretch;
    }
    for (TransformConstraint& c : s.transform) {
        const TransformConstraintData& d = *c.data;
        c.mix_rotate = d.mix_rotate, c.mix_x = d.mix_x, c.mix_y = d.mix_y, c.mix_scale_x = d.mix_scale_x;
        c.mix_scale_y = d.mix_scale_y, c.mix_shear_y = d.mix_shear_y;
    }
    for (PathConstraint& c : s.path) {
        const PathConstraintData& d = *c.data;
        c.position = d.position, c.spacing = d.spacing, c.mix_rotate = d.mix_rotate, c.mix_x = d.mix_x;
        c.mix_y = d.mix_y;
    }
}

void Skeleton_SetSlotsToSetupPose(Skeleton& s) {
    for (size_t i = 0; i < s.slots.size(); ++i) {
        Slot& slot = s.slots[i];
        s.draw_order[i] = int(i);
        slot.color = slot.data->color;
        slot.dark = slot.data->dark;
        const Attachment* a = slot.data->attachment.empty()
                                  ? nullptr
                                  : Skeleton_GetAttachment(s, int(i), slot.data->attachment);
        // Clearing the slot first keeps Slot_SetAttachment from returning early when this
        // attachment is already shown, so its deform is cleared and its time restarts.
        slot.attachment = nullptr;
        Slot_SetAttachment(s, int(i), a);
    }
}

void Skeleton_SetToSetupPose(Skeleton& s) {
    Skeleton_SetBonesToSetupPose(s);
    Skeleton_SetSlotsToSetupPose(s);
}

// An index found in the data also fits the skeleton, since Skeleton_Create builds matching arrays.
int Skeleton_FindBone(const Skeleton& s, std::string_view name) { return SkeletonData_FindBone(*s.data, name); }
int Skeleton_FindSlot(const Skeleton& s, std::string_view name) { return SkeletonData_FindSlot(*s.data, name); }

// The skin is borrowed, not copied. Passing null leaves the shown attachments in place but changes
// later lookups and the active bones and constraints.
void Skeleton_SetSkin(Skeleton& s, const Skin* skin) {
    if (skin == s.skin) return;
    if (skin) {
        if (s.skin) {
            for (size_t i = 0; i < s.slots.size(); ++i) {
                const Attachment* shown = s.slots[i].attachment;
                if (!shown) continue;
                // Only attachments that came from the old skin are swapped.
                const Attachment* old = Skin_GetAttachment(*s.skin, int(i), shown->name);
                // An attachment from the default skin, or one set by hand, stays. So does one for
                // which the new skin has nothing under the same name.
                if (old != shown) continue;
                const Attachment* replacement = Skin_GetAttachment(*skin, int(i), shown->name);
                if (replacement) Slot_SetAttachment(s, int(i), replacement);
            }
        } else {
            // With no skin before, the setup attachment names are looked up in the new skin, and a
            // match replaces whatever the slot shows.
            for (size_t i = 0; i < s.slots.size(); ++i) {
                const std::string& name = s.slots[i].data->attachment;
                if (name.empty()) continue;
                const Attachment* a = Skin_GetAttachment(*skin, int(i), name);
                if (a) Slot_SetAttachment(s, int(i), a);
            }
        }
    }
    // Set after the loops, which still need the old skin, and before the cache is rebuilt, which
    // reads the new one.
    s.skin = skin;
    Skeleton_UpdateCache(s);
}

// An empty name takes the skin off. An unknown name answers false and changes nothing.
bool Skeleton_SetSkinByName(Skeleton& s, std::string_view name) {
    if (name.empty()) {
        Skeleton_SetSkin(s, nullptr);
        return true;
    }
    const Skin* skin = SkeletonData_FindSkin(*s.data, name);
    if (!skin) return false;
    Skeleton_SetSkin(s, skin);
    return true;
}

// The current skin hides the default skin's attachment of the same name; the default skin fills in
// what the current one lacks.
const Attachment* Skeleton_GetAttachment(const Skeleton& s, int slot, std::string_view name) {
    if (slot < 0 || size_t(slot) >= s.slots.size()) return nullptr;
    if (s.skin) {
        if (const Attachment* a = Skin_GetAttachment(*s.skin, slot, name)) return a;
    }
    if (s.data->default_skin) return Skin_GetAttachment(*s.data->default_skin, slot, name);
    return nullptr;
}

// Setting the attachment already shown changes nothing, not even its start time. The index is not
// checked here.
void Slot_SetAttachment(Skeleton& s, int index, const Attachment* attachment) {
    Slot& slot = s.slots[size_t(index)];
    if (slot.attachment == attachment) return;
    // Deform values belong to one set of vertices. They are kept only when both attachments have
    // the same type and share a deform source, so that a running deform carries over the swap.
    bool same_deform = slot.attachment && attachment && slot.attachment->deform_source == attachment->deform_source &&
                       attachment->type == slot.attachment->type;
    if (!same_deform) slot.deform.clear();
    slot.attachment = attachment;
    slot.attachment_time = s.time;
}

}  // namespace skel
