/*
 * Poses, draws and hit-tests skeleton sprites, either through a skeleton an instance keeps between
 * frames or through one made for a single call. Create builds the skeleton and its animation state
 * from the sprite's shared data; Pose turns a frame number into an animation step, places the root
 * and updates the world transform and bounds; Draw and the hit tests read what the last Pose left,
 * so Pose comes first. Events raised in a pose run through g_posing, and their code may free the
 * skeleton being posed: busy and orphaned put deletion off until DrawInstance is done with it.
 */
#include "draw/sprites/instance_skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/console.h"
#include "core/system/mutex.h"
#include "core/values/fetch.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/texture_page.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"
#include "runner/instances/instance.h"
#include "gfx/pipeline/batch.h"
#include "gfx/pipeline/transform.h"
#include "gfx/textures/texture.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "core/values/number_convert.h"
#include "core/system/timing.h"
#include "runner/datafile/game_header.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_list.h"
#include "gfx/device/device.h"
#include "gfx/pipeline/gpu_state.h"
#include "runner/events/events.h"
#include "runner/instances/event_type.h"
#include "runner/variables/variables_runner.h"

namespace {

// The instance whose skeleton is being posed: animation events reach it.
CInstance* g_posing = nullptr;

// Animation events of the instance being posed run its animation-event
// event with the event's values in a map that lives for that event.
// Runs the instance's animation-event event with a map of the event's
// values as event_data, destroyed after it.
void RunAnimationEvent(CInstance* instance, const CInstanceSkeleton::HeldEvent& e)
{
    const DsIndex map = DS_Map_Create();
    DS_Map_AddString(map, "name", e.name.c_str());
    DS_Map_AddReal(map, "track", e.track);
    DS_Map_AddReal(map, "integer", e.integer);
    DS_Map_AddReal(map, "float", e.real);
    DS_Map_AddString(map, "string", e.text.c_str());
    int32_t& event_data = RunnerVariable_EventData();
    event_data = map;
    PerformEventOnInstance(instance, instance, EVENT_OTHER, OTHER_ANIMATION_EVENT);
    g_posing = instance;  // a nested pose of another instance set its own
    event_data = -1;
    // The event's code can destroy the map itself, so it is looked up again before it is destroyed
    // here.
    if (DS_Map_Get(map) != nullptr) DS_Map_Destroy(map);
}

// Listener of every skeleton's animation state, called while Pose updates and applies it. With an
// instance being posed the event runs at once; without one it is held for the next pose that has
// an instance, if the skeleton is holding, and dropped otherwise.
void OnStateEvent(skel::AnimationState&, skel::EventType type, skel::TrackEntry& entry, const skel::Event* event,
                  void* user)
{
    auto* s = static_cast<CInstanceSkeleton*>(user);
    if (type != skel::EventType::Event || event == nullptr) return;
    if (g_posing == nullptr && !s->holding) return;
    // The event and string numbers are indices from the sprite's file, so each is checked against
    // its table before use.
    if (event->data < 0 || size_t(event->data) >= s->data->events.size()) return;
    const skel::EventData& data = s->data->events[size_t(event->data)];
    const char* text = data.string_value.c_str();
    // A string keyed on the animation's timeline wins over the event's default text; an index
    // outside the animation's strings leaves the default.
    if (event->string_value >= 0 && entry.animation >= 0) {
        const std::vector<std::string>& strings = s->data->animations[size_t(entry.animation)].strings;
        if (size_t(event->string_value) < strings.size()) text = strings[size_t(event->string_value)].c_str();
    }
    // Copied: the event's code may change the state that holds it.
    CInstanceSkeleton::HeldEvent e{data.name, text, entry.track, event->int_value, event->float_value};
    if (g_posing == nullptr) {
        // Past the bound new events are dropped, so a skeleton posed again and again without its
        // instance cannot grow the list without limit.
        if (s->held.size() < CInstanceSkeleton::kHeldEventsBound) s->held.push_back(std::move(e));
        return;
    }
    RunAnimationEvent(g_posing, e);
}

}  // namespace

// Builds a skeleton in its setup pose with the first animation looping on track 0, or answers null
// when the sprite's data is not usable. The kept atlas and data hold on to what the skeleton
// points into, while sprite is a bare pointer that must be checked against the instance's current
// sprite before it is trusted.
std::unique_ptr<CInstanceSkeleton> InstanceSkeleton_Create(const CSpriteSkeleton& sprite)
{
    if (!sprite.IsValid()) return nullptr;
    auto s = std::make_unique<CInstanceSkeleton>();
    s->kept_atlas = sprite.atlas_data;
    s->kept_data = sprite.data;
    s->data = sprite.data.get();
    s->sprite = &sprite;
    s->skeleton = skel::Skeleton_Create(*s->data);
    if (s->skeleton == nullptr) return nullptr;
    // Pose overwrites the root's scale each time it places the skeleton, so the scale it has in
    // the file is saved here, before any pose, as the factor for later ones.
    if (!s->skeleton->bones.empty()) {
        s->base_scale_x = s->skeleton->bones[0].scale_x;
        s->base_scale_y = s->skeleton->bones[0].scale_y;
    }
    s->state_data = std::make_unique<skel::AnimationStateData>();
    s->state_data->skeleton = s->data;
    s->state = skel::AnimationState_Create(*s->state_data);
    if (s->state == nullptr) return nullptr;
    // The listener gets this bare address back, which holds because the object stays on the heap
    // in one place while its owner changes.
    s->state->user = s.get();
    s->state->listener = OnStateEvent;
    if (!s->data->animations.empty()) {
        s->current_animation = 0;
        skel::AnimationState_SetAnimation(*s->state, 0, 0, true);
    }
    // The skin goes on before the slots are reset, since resetting looks the slots' attachments up
    // in the skin being worn.
    if (s->data->default_skin != nullptr) skel::Skeleton_SetSkin(*s->skeleton, s->data->default_skin);
    skel::Skeleton_SetSlotsToSetupPose(*s->skeleton);
    return s;
}

// Frames a second used to turn animation times into frame numbers and back. First-generation games
// use the room's speed, or 30 when there is no room or its speed is not above zero, so the same
// animation can have a different frame count in another room.
float InstanceSkeleton_Fps()
{
    if (Header_Settings().second_generation) return float(GameTimingSource.GetFPS());
    const RunRoom* room = Run_State().room;
    return room != nullptr && room->speed > 0 ? float(room->speed) : 30.0f;
}

// A duration in frames at the game's rate, rounded. A file may key an
// animation at any time, so what no frame count can hold is held to a count
// whose sums with itself still fit an int.
static int FramesOf(float seconds)
{
    // At 30 frames a second 0.5 seconds gives 15.5, cut to 15. A NaN or a negative result fails
    // the next test and gives 0. The cap is 1073741824 because Pose adds a remainder to the count:
    // at most 2147483647, the largest int.
    const double frames = double(seconds) * InstanceSkeleton_Fps() + 0.5;
    if (!(frames >= 0)) return 0;
    return frames < double(1 << 30) ? int(frames) : 1 << 30;
}

int InstanceSkeleton_AnimationFrames(const CInstanceSkeleton& s, int track)
{
    // 0 stands for no state, an empty track or a track with no animation, as well as for a length
    // that rounds to nothing; Pose then leaves the animation where it is.
    if (s.state == nullptr) return 0;
    const skel::TrackEntry* entry = skel::AnimationState_GetCurrent(*s.state, track);
    if (entry == nullptr || entry->animation < 0) return 0;
    return FramesOf(s.data->animations[size_t(entry->animation)].duration);
}

// Brings the skeleton to a frame and a placement, then recomputes the world transform and bounds.
// With an instance given its events run in here, and they may free the skeleton, so the caller
// must hold busy above zero as DrawInstance does. With null no instance event is run.
void InstanceSkeleton_Pose(CInstanceSkeleton& s, int frame, float x, float y, float xscale, float yscale,
                           float angle, CInstance* instance)
{
    if (s.skeleton == nullptr) return;
    if (instance != nullptr && !s.held.empty()) {
        // What a pose for a collision box raised came first, so runs first.
        std::vector<CInstanceSkeleton::HeldEvent> held;
        // Swapped out before any of them runs, so an event that poses this skeleton again can hold
        // new events without changing the list being walked.
        held.swap(s.held);
        CInstance* const outer = g_posing;
        for (const CInstanceSkeleton::HeldEvent& e : held) {
            RunAnimationEvent(instance, e);
            if (s.orphaned) break;  // an event took it from its instance
        }
        g_posing = outer;
        // The instance no longer owns this skeleton, so there is nothing left to pose; whoever
        // holds busy deletes it.
        if (s.orphaned) return;
    }
    skel::Skeleton& k = *s.skeleton;
    // The root takes the size of the scale and the skeleton its sign. With a base scale of 2 and
    // an xscale of -0.5 the product is -1: gx is 1 and mx is -1.
    const float gx = std::fabs(xscale * s.base_scale_x), gy = std::fabs(yscale * s.base_scale_y);
    // A scale's sign mirrors the whole skeleton: turning round moves it too.
    const float mx = xscale * s.base_scale_x < 0 ? -1.0f : 1.0f, my = yscale * s.base_scale_y < 0 ? -1.0f : 1.0f;
    skel::Bone* root = k.bones.empty() ? nullptr : &k.bones[0];
    // The root's scale and rotation are compared with the wanted ones, not with those of the last
    // call, so a change made to them from outside also counts as a move and is put back.
    const bool moved = mx != k.scale_x || my != k.scale_y ||
                       (root != nullptr && (gx != root->scale_x || gy != root->scale_y || angle != root->rotation));
    // When nothing changed the bones keep their local values, including any that
    // InstanceSkeleton_SetBoneState wrote; otherwise the animation is applied over them again.
    if (s.dirty || frame != s.frame || x != k.x || y != k.y || moved) {
        const int n = InstanceSkeleton_AnimationFrames(s, 0);
        if (n > 0 && s.current_animation >= 0) {
            // Both frames are brought into 0 to n - 1, negative ones too: with n at 10, frame -1
            // gives -1 + 10, and so 9.
            const int old_frame = ((s.frame % n) + n) % n, new_frame = ((frame % n) + n) % n;
            int d = new_frame - old_frame;
            // With n at 10, going from 9 to 0 gives d = -9, and adding 10 makes it one step
            // forward. From 5 to 2 stays at -3 and runs the animation back.
            if (old_frame - new_frame >= n - 1) d += n;  // the last frame to the first
            const float duration = s.data->animations[size_t(s.current_animation)].duration;
            CInstance* const outer = g_posing;
            // Set even when instance is null, so that a pose made inside another instance's event
            // does not send its own events to that outer instance.
            g_posing = instance;
            // A pose made while this skeleton's events are delivered (a draw
            // from one of them) raises none: they would be delivered by the
            // same loop and could pose it again without end.
            const bool delivering = s.state->draining;
            const size_t delivered = s.state->queue.size();
            // The step is the share of the animation the frames cover: 3 frames of 10 in a 2
            // second animation advance 0.6 seconds. A step of 0 is still applied, which is how a
            // dirty skeleton gets its pose back.
            skel::AnimationState_Update(*s.state, float(d) / float(n) * duration);
            skel::AnimationState_Apply(*s.state, k);
            if (delivering) {
                std::vector<skel::AnimationState::QueuedEvent>& q = s.state->queue;
                q.erase(std::remove_if(q.begin() + std::ptrdiff_t(delivered), q.end(),
                                       [](const skel::AnimationState::QueuedEvent& e) {
                                           return e.type == skel::EventType::Event;
                                       }),
                        q.end());
            }
            // Restored before the orphaned test, so that the early return does not leave g_posing
            // at this instance.
            g_posing = outer;
            if (s.orphaned) return;  // an animation event took it from its instance
        }
        s.frame = frame;
        k.x = x;
        k.y = y;
        k.scale_x = mx;
        k.scale_y = my;
        // Written after the animation was applied, so the caller's scale and angle win over what
        // the animation keyed on the root bone.
        if (root != nullptr) {
            root->scale_x = gx;
            root->scale_y = gy;
            root->rotation = angle;
        }
        s.dirty = false;
    }
    // Runs on each pose made for an instance, changed or not, and before the world transform, so
    // bone values its code sets are part of what is drawn in this same call.
    if (instance != nullptr) PerformEventOnInstance(instance, instance, EVENT_OTHER, OTHER_ANIMATION_UPDATE);
    skel::SetYDown(true);
    skel::Skeleton_UpdateWorldTransform(k);
    // The bounds are taken from the world transform just made; the hit tests, DrawBounds and the
    // bounds getters read them.
    skel::SkeletonBounds_Update(s.bounds, k, true);
}

namespace {

// Written as not above zero so that NaN gives 0 as well. The fraction is cut: 127.5 gives 127.
uint8_t Byte(float v) { return !(v > 0) ? 0 : v >= 255 ? 255 : uint8_t(v); }

// Attachments count textures from 1, with 0 for none, while the texture table counts from 0; hence
// the step down by one.
DeviceTexture* PageTexture(int texture)
{
    CTexture* t = texture > 0 ? GR_Texture_Get(texture - 1) : nullptr;
    return t != nullptr ? Texture_ForSampling(t) : nullptr;
}

// An own attachment whose texture was freed since it was made.
bool OwnTextureGone(const CInstanceSkeleton& s, const skel::Attachment* a)
{
    // The index alone does not tell, because a freed index can be given to a later texture; the
    // serial stored when the attachment was made shows whether it is still the same one.
    // Attachments from the sprite's own data are not in the list and answer false.
    for (const CInstanceSkeleton::Own& o : s.own)
        if (o.attachment.get() == a) return GR_Texture_Serial(o.texture) != o.serial;
    return false;
}

}  // namespace

namespace {

// Triangles of indexed vertices (positions and UVs, two floats each) into the batch.
bool Emit(DeviceTexture* device, const float* world, const float* uvs, const uint16_t* triangles, size_t count,
          float z, uint32_t argb)
{
    // No triangles is a success, as when clipping removes everything; false means the batch gave
    // no vertices, and Draw stops on it.
    if (count == 0) return true;
    auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, device, kLayoutColourTex, int(count)));
    if (v == nullptr) return false;
    for (size_t i = 0; i < count; ++i) {
        // Vertices shared between triangles are written out once for each use, so a quad of 4
        // corners and 6 indices fills 6 vertices.
        const size_t t = triangles[i];
        v[i] = {world[2 * t], world[2 * t + 1], z, argb, uvs[2 * t], uvs[2 * t + 1]};
    }
    return true;
}

// A slot's blend mode as source and destination factors. A premultiplied
// texel already carries its alpha in its colour, so where straight alpha
// scales the source by its alpha a premultiplied page takes it as it is.
void BlendFactors(skel::BlendMode mode, bool pma, uint32_t* source, uint32_t* destination)
{
    // Normal leaves both outputs as they were: Draw handles that mode itself from the game's saved
    // blend and does not call here for it.
    switch (mode) {
    case skel::BlendMode::Additive: *source = pma ? BLEND_ONE : BLEND_SRCALPHA, *destination = BLEND_ONE; break;
    case skel::BlendMode::Multiply: *source = BLEND_DESTCOLOR, *destination = BLEND_INVSRCALPHA; break;
    case skel::BlendMode::Screen: *source = BLEND_ONE, *destination = BLEND_INVSRCCOLOR; break;
    case skel::BlendMode::Normal: break;
    }
}

// The game's source factor for a premultiplied page's normal slots.
uint32_t PremultipliedSource(uint32_t source) { return source == BLEND_SRCALPHA ? BLEND_ONE : source; }

// The blend the batch draws with; a change ends the batch's run.
void SetBlend(uint32_t source, uint32_t destination, uint32_t source_alpha, uint32_t destination_alpha)
{
    GPUState::SetRenderState(GPU_SRCBLEND, source);
    GPUState::SetRenderState(GPU_DESTBLEND, destination);
    GPUState::SetRenderState(GPU_SRCBLENDALPHA, source_alpha);
    GPUState::SetRenderState(GPU_DESTBLENDALPHA, destination_alpha);
}

}  // namespace

// Draws the slots in draw order from the state the last Pose left and changes no bone. The blend
// in force is tracked between slots so that it is set only when it differs, and the game's own
// blend is back in place on return.
void InstanceSkeleton_Draw(CInstanceSkeleton& s, uint32_t colour, float alpha)
{
    if (s.skeleton == nullptr) return;
    const skel::Skeleton& k = *s.skeleton;
    // Normal slots draw under the blend the game set; the others under their own.
    const uint32_t kept[4] = {GPUState::GetRenderState(GPU_SRCBLEND), GPUState::GetRenderState(GPU_DESTBLEND),
                              GPUState::GetRenderState(GPU_SRCBLENDALPHA),
                              GPUState::GetRenderState(GPU_DESTBLENDALPHA)};
    skel::BlendMode blend = skel::BlendMode::Normal;
    bool blend_pma = false;  // the blend set is for a premultiplied page
    // The game's colour has red in its low byte, while the vertex colour built below has blue
    // there. Colour 0x0000FF over white tints at full alpha becomes 0xFFFF0000.
    const float cr = float(colour & 0xFF) / 255, cg = float(colour >> 8 & 0xFF) / 255,
                cb = float(colour >> 16 & 0xFF) / 255;
    const float z = GR_Draw_GetDepth();
    skel::SkeletonClipping& clip = s.clipping;
    for (int index : k.draw_order) {
        const skel::Slot& slot = k.slots[size_t(index)];
        const skel::Attachment* a = slot.attachment;
        // A clipping attachment draws nothing: it starts a region that cuts the slots after it,
        // until the slot it names as its end.
        if (a != nullptr && a->type == skel::AttachmentType::Clipping) {
            skel::SkeletonClipping_Begin(clip, k, index, *a);
            continue;
        }
        if (a == nullptr || (a->type != skel::AttachmentType::Region && a->type != skel::AttachmentType::Mesh) ||
            (!s.own.empty() && OwnTextureGone(s, a))) {
            // A slot that draws nothing may still be the one the clipping ends at, so each path
            // that skips a slot tells the clipping it was passed.
            skel::SkeletonClipping_EndAfter(clip, index);
            continue;
        }
        const skel::Color& ac = a->color;
        const float tint_a = k.color.a * slot.color.a * ac.a * alpha;
        // A premultiplied texel is tinted by a premultiplied colour.
        const float scale = a->pma ? (tint_a > 0 ? std::min(tint_a, 1.0f) : 0.0f) : 1.0f;
        const uint32_t argb = uint32_t(Byte(tint_a * 255)) << 24 |
                              uint32_t(Byte(k.color.r * slot.color.r * ac.r * cr * scale * 255)) << 16 |
                              uint32_t(Byte(k.color.g * slot.color.g * ac.g * cg * scale * 255)) << 8 |
                              uint32_t(Byte(k.color.b * slot.color.b * ac.b * cb * scale * 255));
        DeviceTexture* device = PageTexture(a->texture);
        const float* world;
        const float* uvs;
        const uint16_t* triangles;
        size_t count;
        float corners[8];
        // Corners BL, TL, TR, BR: upper-left, upper-right, bottom-right twice, bottom-left, upper-left.
        static const uint16_t kQuad[6] = {1, 2, 3, 3, 0, 1};
        if (a->type == skel::AttachmentType::Region) {
            skel::RegionAttachment_ComputeWorldVertices(k, slot.bone, *a, corners, 0, 2);
            world = corners, uvs = a->region_uvs8, triangles = kQuad, count = 6;
        } else {
            // This length counts floats, two for each vertex, not vertices.
            const int n = a->geometry().world_vertices_length;
            const std::vector<uint16_t>& tris = a->geometry().triangles;
            if (n <= 0 || tris.empty()) {
                skel::SkeletonClipping_EndAfter(clip, index);
                continue;
            }
            // One buffer for both arrays: positions in the first n floats, UVs in the next n. A
            // mesh of 4 vertices has n at 8 and takes 16 floats. The pointer is read after the
            // resize, which may move the buffer.
            s.scratch.resize(size_t(n) * 2);
            float* w = s.scratch.data();
            skel::VertexAttachment_ComputeWorldVertices(k, index, *a, 0, n, w, 0, 2);
            skel::MeshAttachment_ComputeUvs(*a, w + n);
            world = w, uvs = w + n, triangles = tris.data(), count = tris.size();
        }
        const skel::BlendMode wanted = s.data->slots[size_t(index)].blend;
        if (wanted != blend || a->pma != blend_pma) {
            blend = wanted;
            blend_pma = a->pma;
            if (blend == skel::BlendMode::Normal && !blend_pma) {
                SetBlend(kept[0], kept[1], kept[2], kept[3]);
            } else if (blend == skel::BlendMode::Normal) {
                // Only the source factors change for a premultiplied page, and only where the game
                // asked for source alpha; another blend the game set is kept.
                SetBlend(PremultipliedSource(kept[0]), kept[1], PremultipliedSource(kept[2]), kept[3]);
            } else {
                uint32_t source = 0, destination = 0;
                BlendFactors(blend, blend_pma, &source, &destination);
                // The slot's own modes use the same pair for colour and alpha, so separate alpha
                // factors set by the game do not apply to these slots.
                SetBlend(source, destination, source, destination);
            }
        }
        bool room = true;
        if (clip.active) {
            // Clipping wants a triangle count, not an index count, and leaves its result in its
            // own arrays, where the cut shapes can have more or fewer triangles than went in.
            skel::SkeletonClipping_ClipTriangles(clip, world, uvs, triangles, int(count / 3));
            room = Emit(device, clip.vertices.data(), clip.uvs.data(), clip.triangles.data(), clip.triangles.size(),
                        z, argb);
        } else {
            room = Emit(device, world, uvs, triangles, count, z, argb);
        }
        // Leaves the loop and not the function, so that the clipping is ended and the game's blend
        // restored below.
        if (!room) break;
        skel::SkeletonClipping_EndAfter(clip, index);
    }
    skel::SkeletonClipping_End(clip);
    if (blend != skel::BlendMode::Normal || blend_pma) SetBlend(kept[0], kept[1], kept[2], kept[3]);
}

void InstanceSkeleton_DrawSprite(const CSpriteSkeleton& sprite, int frame, float x, float y, float xscale,
                                 float yscale, float angle, uint32_t colour, float alpha)
{
    // Built and thrown away in one call: each draw starts from the first animation and the default
    // skin, and events raised on the way to the frame reach no instance.
    std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Create(sprite);
    if (s == nullptr) return;
    InstanceSkeleton_Pose(*s, frame, x, y, xscale, yscale, angle);
    InstanceSkeleton_Draw(*s, colour, alpha);
}

// The instance's skeleton, made on first use and made again when the instance shows another
// skeleton sprite or the sprite got new data. Null for no instance and for a sprite that is not a
// usable skeleton; a skeleton left from an earlier sprite is freed then. The pointer may go stale
// after any event code runs.
CInstanceSkeleton* InstanceSkeleton_Get(CInstance* instance)
{
    if (instance == nullptr) return nullptr;
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    const CSpriteSkeleton* wanted =
        sprite != nullptr && sprite->kind == kSpriteSkeleton && sprite->skeleton != nullptr && sprite->skeleton->IsValid()
            ? sprite->skeleton
            : nullptr;
    // Its kept data cannot share an address with a sprite's new data, unlike
    // a deleted sprite's skeleton with one made after it.
    if (instance->skeleton != nullptr && instance->skeleton->sprite == wanted &&
        instance->skeleton->data == wanted->data.get())
        return instance->skeleton;
    InstanceSkeleton_Free(instance);
    if (wanted == nullptr) return nullptr;
    instance->skeleton = InstanceSkeleton_Create(*wanted).release();
    return instance->skeleton;
}

// Takes the skeleton from its instance at once, but deletes it only if no draw is using it. A busy
// one is marked orphaned, and the DrawInstance call that brings busy back to 0 deletes it.
void InstanceSkeleton_Free(CInstance* instance)
{
    CInstanceSkeleton* s = instance->skeleton;
    instance->skeleton = nullptr;
    if (s != nullptr && s->busy > 0) s->orphaned = true;
    else delete s;
}

void InstanceSkeleton_CopyInstance(CInstance* to, const CInstance* from)
{
    // Copying onto itself would otherwise replace the skeleton with a partial copy, as tracks
    // above 0 are not carried over.
    if (to == from) return;
    // Only a skeleton of the sprite `from` shows now: one whose sprite was
    // deleted or replaced points at what may be gone.
    const CInstanceSkeleton* source = from->skeleton;
    const CSprite* sprite = Sprite_Get(from->sprite_index);
    const bool current = source != nullptr && sprite != nullptr && sprite->kind == kSpriteSkeleton &&
                         sprite->skeleton == source->sprite && sprite->skeleton->data.get() == source->data;
    // Made before the destination's skeleton is freed; when the source is out of date the
    // destination ends up with none, and InstanceSkeleton_Get builds one when it is next needed.
    std::unique_ptr<CInstanceSkeleton> copy = current ? InstanceSkeleton_Copy(*source) : nullptr;
    InstanceSkeleton_Free(to);
    to->skeleton = copy.release();
}

void InstanceSkeleton_DrawInstance(CInstance* instance)
{
    CInstanceSkeleton* s = InstanceSkeleton_Get(instance);
    if (s == nullptr) {
        // A skeleton sprite whose data did not read draws nothing either way.
        return;
    }
    // Drawn again from one of its own events: posed without running them again.
    CInstance* const events_to = s->busy > 0 ? nullptr : instance;
    // While this is above zero InstanceSkeleton_Free will not delete the skeleton under the pose.
    ++s->busy;
    // Floor and not plain truncation: an image index of -0.5 is frame -1, which Pose wraps to the
    // last frame, where truncation would give frame 0.
    InstanceSkeleton_Pose(*s, Number_TruncInt32(std::floor(double(instance->image_index))), instance->x,
                          instance->y, instance->image_xscale, instance->image_yscale, instance->image_angle,
                          events_to);
    // Only the outermost draw deletes. A nested one brings the count from 2 to 1 and leaves the
    // skeleton to the call around it.
    if (--s->busy == 0 && s->orphaned) {
        delete s;  // an event changed the sprite or destroyed the instance
        return;
    }
    InstanceSkeleton_Draw(*s, instance->image_blend, instance->image_alpha);
    if (s->draw_collision) InstanceSkeleton_DrawBounds(*s);
}

void InstanceSkeleton_DrawBounds(const CInstanceSkeleton& s)
{
    const skel::SkeletonBounds& b = s.bounds;
    // With no bounding box attachments there is no box either, so nothing is drawn.
    if (b.count == 0) return;
    GR_Draw_Line(b.min_x, b.min_y, b.max_x, b.min_y);
    GR_Draw_Line(b.max_x, b.min_y, b.max_x, b.max_y);
    GR_Draw_Line(b.max_x, b.max_y, b.min_x, b.max_y);
    GR_Draw_Line(b.min_x, b.max_y, b.min_x, b.min_y);
    for (int i = 0; i < b.count; ++i) {
        const std::vector<float>& p = b.polygons[size_t(i)];
        const size_t n = p.size() / 2;
        for (size_t j = 0; j < n; ++j) {
            // The last corner joins the first: with 4 corners, j at 3 gives k at 0.
            const size_t k = (j + 1) % n;
            GR_Draw_Line(p[2 * j], p[2 * j + 1], p[2 * k], p[2 * k + 1]);
        }
    }
}

namespace {

// No wrap for a length that is not a positive finite number (a file's key
// times may be anything).
float Wrap(float a, float b) { return b > 0 && std::isfinite(b) ? a - std::floor(a / b) * b : a; }

// The lookup for script-given track numbers: a negative track or a missing state answers null, so
// callers test only the entry.
const skel::TrackEntry* Track(const CInstanceSkeleton& s, int track)
{
    if (s.state == nullptr || track < 0) return nullptr;
    return skel::AnimationState_GetCurrent(*s.state, track);
}

}  // namespace

// Starts a looping animation on a track. A null name means the sprite's first animation, on track
// 0 only; a name that finds nothing leaves the track as it is.
void InstanceSkeleton_SetAnimation(CInstanceSkeleton& s, const char* name, int track)
{
    if (s.state == nullptr || track < 0) return;
    const skel::TrackEntry* entry = nullptr;
    if (name != nullptr) entry = skel::AnimationState_SetAnimationByName(*s.state, track, name, true);
    else if (track == 0 && !s.data->animations.empty()) entry = skel::AnimationState_SetAnimation(*s.state, 0, 0, true);
    if (entry == nullptr) return;
    const int animation = entry->animation;
    // Only track 0 follows the image index. Its frame returns to 0 with the new animation, so the
    // next pose measures its step from the start: a pose at frame 4 then advances 4 frames, not
    // the distance from the old animation's frame.
    if (track == 0) {
        s.frame = 0;
        s.current_animation = animation;
        s.dirty = true;
    }
}

// The text belongs to the skeleton data, so it must not be used after the skeleton is freed. A
// track that plays nothing gives an empty string, not null.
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
        // The frame count by name comes through here too, so an unknown name logs the same warning
        // there and gives 0 frames.
        return 0;
    }
    return s.data->animations[size_t(animation)].duration;
}

int InstanceSkeleton_AnimationFramesByName(const CInstanceSkeleton& s, const char* name)
{
    return FramesOf(InstanceSkeleton_AnimationDuration(s, name));
}

float InstanceSkeleton_TrackFrame(const CInstanceSkeleton& s, int track)
{
    const skel::TrackEntry* entry = Track(s, track);
    if (entry == nullptr || entry->animation < 0) return 0;
    const float fps = InstanceSkeleton_Fps();
    // The track's time keeps growing over the loops, so it is wrapped to one run: 2.5 seconds of a
    // 2 second animation at 30 frames a second is frame 75, wrapped by 60 to 15.
    return Wrap(entry->track_time * fps, s.data->animations[size_t(entry->animation)].duration * fps);
}

void InstanceSkeleton_SetTrackFrame(CInstanceSkeleton& s, int track, float frame)
{
    const float fps = InstanceSkeleton_Fps();
    skel::TrackEntry* entry = s.state != nullptr && track >= 0 ? skel::AnimationState_GetCurrent(*s.state, track) : nullptr;
    // A rate below 1 is refused because the frame is divided by it next.
    if (entry == nullptr || entry->animation < 0 || fps < 1) return;
    // A frame no time can be (NaN, infinite, past a float) would leave the
    // track at a time that poses every bone nowhere, for good.
    const float time = Wrap(frame, s.data->animations[size_t(entry->animation)].duration * fps) / fps;
    if (!std::isfinite(time)) return;
    // Only the time moves; the stored frame does not. The next pose at the same frame adds a step
    // of 0 and, being dirty, shows this time exactly.
    entry->track_time = time;
    s.dirty = true;
}

// Puts on a skin by name, or the default for null. The slots go back to their setup attachments,
// so those set by InstanceSkeleton_SetAttachment are taken off, while the own attachments stay in
// the list and can be set again.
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
    // Each hit test builds and poses a whole skeleton, so it shows the sprite's first animation
    // and default skin, not what some instance is playing.
    std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Create(sprite);
    if (s != nullptr) InstanceSkeleton_Pose(*s, frame, x, y, xscale, yscale, angle);
    return s;
}

bool HitsSegment(const skel::SkeletonBounds& b, float x1, float y1, float x2, float y2)
{
    // The box around all the polygons is tried first, so most of the work is skipped when the
    // segment is nowhere near.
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
    // The four sides find polygons that cross the rectangle's edge. The diagonal adds those that
    // lie inside it across that line without touching a side.
    return HitsSegment(b, left, top, right, bottom) || HitsSegment(b, left, top, right, top) ||
           HitsSegment(b, right, top, right, bottom) || HitsSegment(b, right, bottom, left, bottom) ||
           HitsSegment(b, left, bottom, left, top);
}

void InstanceSkeleton_SetMix(CInstanceSkeleton& s, const char* from, const char* to, float seconds)
{
    // The mix time is kept in this skeleton's own state data, so other instances of the sprite do
    // not get it; InstanceSkeleton_Copy carries it over.
    if (s.state_data == nullptr || from == nullptr || to == nullptr) return;
    skel::AnimationStateData_SetMixByName(*s.state_data, from, to, seconds);
}

void InstanceSkeleton_ClearTrack(CInstanceSkeleton& s, int track)
{
    // The track number comes from a script and is used as an index, so one past the tracks made so
    // far is ignored.
    if (s.state == nullptr || track < 0 || size_t(track) >= s.state->tracks.size()) return;
    skel::AnimationState_ClearTrack(*s.state, track);
    s.dirty = true;
}

namespace {

// Also answers -1 when there is no skeleton, so callers that got 0 or more may use the skeleton
// without another test.
int FindBone(const CInstanceSkeleton& s, const char* name)
{
    return s.skeleton != nullptr && name != nullptr ? skel::Skeleton_FindBone(*s.skeleton, name) : -1;
}

void Put(CDS_Map* map, const char* key, double real)
{
    RValue k{}, v = RValue_MakeReal(real);
    RValue_SetString(&k, key);
    map->Replace(&k, &v);
    // Only the key is freed: the value is a plain number with no string behind it.
    RValue_Free(&k);
}

void PutText(CDS_Map* map, const char* key, const char* text)
{
    RValue k{}, v{};
    RValue_SetString(&k, key);
    RValue_SetString(&v, text);
    map->Replace(&k, &v);
    RValue_Free(&k);
    RValue_Free(&v);
}

// Sets `out` from the map's value under `key` when it has one.
void Take(const CDS_Map* map, const char* key, float* out)
{
    RValue k{};
    RValue_SetString(&k, key);
    if (MapEntry* e = map->Find(&k)) *out = float(RValue_AsReal(&e->value));
    RValue_Free(&k);
}

}  // namespace

// Writes the bone's setup pose into a map, while GetBoneState gives the current one. False when
// the bone or the map does not exist, and the map is then unchanged.
bool InstanceSkeleton_GetBoneData(const CInstanceSkeleton& s, const char* bone, int map)
{
    // Held for the whole call, because the map pointer is used until the end and another thread
    // could destroy or move the map meanwhile.
    MutexHold hold(DsMutex());
    const int b = FindBone(s, bone);
    CDS_Map* m = DS_Map_Get(map);
    if (b < 0 || m == nullptr) return false;
    const skel::BoneData& d = s.data->bones[size_t(b)];
    Put(m, "length", d.length);
    Put(m, "x", d.x);
    Put(m, "y", d.y);
    Put(m, "angle", d.rotation);
    Put(m, "xscale", d.scale_x);
    Put(m, "yscale", d.scale_y);
    // The root has no parent, so a map reused from another bone keeps its old "parent" entry.
    if (d.parent >= 0) PutText(m, "parent", s.data->bones[size_t(d.parent)].name.c_str());
    return true;
}

// Changes the bone's setup pose from the keys the map has; a missing key keeps the old value. The
// name and parent are not read, so bones cannot be moved within the tree.
bool InstanceSkeleton_SetBoneData(CInstanceSkeleton& s, const char* bone, int map)
{
    MutexHold hold(DsMutex());
    const int b = FindBone(s, bone);
    const CDS_Map* m = DS_Map_Get(map);
    if (b < 0 || m == nullptr || s.sprite == nullptr || s.sprite->data == nullptr) return false;
    // The setup pose is the sprite's: every instance of it sees the change.
    skel::BoneData& d = s.sprite->data->bones[size_t(b)];
    Take(m, "length", &d.length);
    Take(m, "x", &d.x);
    Take(m, "y", &d.y);
    Take(m, "angle", &d.rotation);
    Take(m, "xscale", &d.scale_x);
    Take(m, "yscale", &d.scale_y);
    // Only this skeleton is marked; others of the sprite take up the change when something else
    // makes them pose again. The root's scale was copied into base_scale at creation, so a new one
    // counts for skeletons made later.
    s.dirty = true;
    return true;
}

// The bone as it stands now. The world values are those of the last world transform, so they are
// current after a pose or after InstanceSkeleton_SetBoneState.
bool InstanceSkeleton_GetBoneState(const CInstanceSkeleton& s, const char* bone, int map)
{
    MutexHold hold(DsMutex());
    const int b = FindBone(s, bone);
    CDS_Map* m = DS_Map_Get(map);
    if (b < 0 || m == nullptr) return false;
    const skel::Bone& k = s.skeleton->bones[size_t(b)];
    Put(m, "x", k.x);
    Put(m, "y", k.y);
    Put(m, "angle", k.rotation);
    Put(m, "xscale", k.scale_x);
    Put(m, "yscale", k.scale_y);
    Put(m, "worldX", k.world_x);
    Put(m, "worldY", k.world_y);
    Put(m, "worldAngleX", skel::Bone_WorldRotationX(k));
    Put(m, "worldAngleY", skel::Bone_WorldRotationY(k));
    Put(m, "worldScaleX", skel::Bone_WorldScaleX(k));
    Put(m, "worldScaleY", skel::Bone_WorldScaleY(k));
    Put(m, "appliedAngle", k.arotation);
    // Mirroring is kept on the skeleton and not on the bones, so the signs are the same for each
    // bone.
    Put(m, "worldSignX", s.skeleton->scale_x < 0 ? -1 : 1);
    Put(m, "worldSignY", s.skeleton->scale_y < 0 ? -1 : 1);
    if (k.parent >= 0) PutText(m, "parent", s.data->bones[size_t(k.parent)].name.c_str());
    return true;
}

// Writes the five local values the map has; the world ones from GetBoneState are ignored, being
// results.
bool InstanceSkeleton_SetBoneState(CInstanceSkeleton& s, const char* bone, int map)
{
    MutexHold hold(DsMutex());
    const int b = FindBone(s, bone);
    const CDS_Map* m = DS_Map_Get(map);
    if (b < 0 || m == nullptr) return false;
    skel::Bone& k = s.skeleton->bones[size_t(b)];
    Take(m, "x", &k.x);
    Take(m, "y", &k.y);
    Take(m, "angle", &k.rotation);
    Take(m, "xscale", &k.scale_x);
    Take(m, "yscale", &k.scale_y);
    // Recomputed at once so children follow and the world values read back right. The skeleton is
    // not marked dirty, since a dirty pose would apply the animation over these values; they last
    // until a pose finds a change.
    skel::Skeleton_UpdateWorldTransform(*s.skeleton);
    return true;
}

namespace {

// As with FindBone, 0 or more also means there is a skeleton.
int FindSlot(const CInstanceSkeleton& s, const char* name)
{
    return s.skeleton != nullptr && name != nullptr ? skel::Skeleton_FindSlot(*s.skeleton, name) : -1;
}

// The first own attachment of the name whose texture is still there, else
// (unless live_only) the first whose texture went.
const skel::Attachment* FindOwn(const CInstanceSkeleton& s, const char* name, bool live_only)
{
    const skel::Attachment* gone = nullptr;
    for (const CInstanceSkeleton::Own& o : s.own) {
        if (o.attachment->name != name) continue;
        // Names may repeat, so the search goes on past those whose texture was freed until one is
        // found that can still be drawn.
        if (GR_Texture_Serial(o.texture) == o.serial) return o.attachment.get();
        if (gone == nullptr) gone = o.attachment.get();
    }
    return live_only ? nullptr : gone;
}

// The skin being worn comes first, then each skin of the sprite in file order, so an attachment
// can be shown from a skin the skeleton does not wear. The caller must have checked the slot, as
// FindSlot does.
const skel::Attachment* FindInSkins(const CInstanceSkeleton& s, int slot, const char* name)
{
    if (const skel::Attachment* a = skel::Skeleton_GetAttachment(*s.skeleton, slot, name)) return a;
    for (const std::unique_ptr<skel::Skin>& skin : s.data->skins) {
        auto it = skin->attachments.find(std::pair<int, std::string_view>(slot, name));
        if (it != skin->attachments.end()) return it->second;
    }
    return nullptr;
}

}  // namespace

const char* InstanceSkeleton_AttachmentName(const CInstanceSkeleton& s, const char* slot)
{
    const int i = FindSlot(s, slot);
    if (i < 0) return "";
    const skel::Attachment* a = s.skeleton->slots[size_t(i)].attachment;
    return a != nullptr ? a->name.c_str() : "";
}

// Answers the caller's own name pointer when a skin has such an attachment for the slot or a live
// own one exists, so the result lasts only as long as that argument.
const char* InstanceSkeleton_FindAttachment(const CInstanceSkeleton& s, const char* slot, const char* name)
{
    const int i = FindSlot(s, slot);
    if (i < 0 || name == nullptr) return nullptr;
    return FindInSkins(s, i, name) != nullptr || FindOwn(s, name, true) != nullptr ? name : nullptr;
}

// Puts a named attachment in a slot; a null name empties it. Skins are searched before own
// attachments, or passed over with own_only. An own attachment whose texture went can still be
// set, and Draw then shows nothing for the slot.
void InstanceSkeleton_SetAttachment(CInstanceSkeleton& s, const char* slot, const char* name, bool own_only)
{
    const int i = FindSlot(s, slot);
    if (i < 0) return;
    const skel::Attachment* a = nullptr;
    if (name != nullptr) {
        if (!own_only) a = FindInSkins(s, i, name);
        if (a == nullptr) a = FindOwn(s, name, false);
        if (a == nullptr) return;  // a name nothing has keeps the slot as it is
    }
    skel::Slot_SetAttachment(*s.skeleton, i, a);
}

namespace {

// Adds an own attachment from its parameters (name, page, texture, sizes,
// UVs and placement already in `own`).
void AddOwn(CInstanceSkeleton& s, CInstanceSkeleton::Own own, const char* name)
{
    // One atlas for each attachment, with a single region. The attachment points into it, so the
    // two live in the same record, and both are held by pointer so their addresses stay good when
    // the list grows and moves its records.
    own.atlas = std::make_unique<skel::Atlas>();
    // Page textures count from 1 (0 = none).
    const int region = skel::Atlas_AddRegion(*own.atlas, own.page, own.texture + 1, own.page_width,
                                             own.page_height, name, own.u0, own.v0, own.u1, own.v1,
                                             int(own.width), int(own.height));
    own.attachment = skel::RegionAttachment_Create(name, &own.atlas->regions[size_t(region)], own.atlas.get());
    skel::Attachment& a = *own.attachment;
    a.x = own.x;
    a.y = own.y;
    a.scale_x = own.xscale;
    a.scale_y = own.yscale;
    a.rotation = own.angle;
    a.width = own.width;
    a.height = own.height;
    // The corner offsets are worked out from the size, scale and angle, so this must come after
    // the fields above are set.
    skel::RegionAttachment_UpdateOffset(a);
    s.own.push_back(std::move(own));
}

}  // namespace

bool InstanceSkeleton_CreateAttachmentFromTexture(CInstanceSkeleton& s, const char* name, const char* page,
                                                  int texture, float width, float height, float u0, float v0,
                                                  float u1, float v1, float x, float y, float xscale, float yscale,
                                                  float angle)
{
    // The texture here is a table index from 0; AddOwn turns it into the count from 1 that
    // attachments use.
    CTexture* t = texture >= 0 ? GR_Texture_Get(texture) : nullptr;
    if (s.skeleton == nullptr || name == nullptr || t == nullptr) return false;
    CInstanceSkeleton::Own own;
    own.page = page != nullptr ? page : "";
    own.texture = texture;
    // Taken now, while the texture is known to exist, to tell later whether the index still means
    // the same texture.
    own.serial = GR_Texture_Serial(texture);
    own.page_width = t->width, own.page_height = t->height;
    own.width = width, own.height = height;
    own.u0 = u0, own.v0 = v0, own.u1 = u1, own.v1 = v1;
    own.x = x, own.y = y, own.xscale = xscale, own.yscale = yscale, own.angle = angle;
    // This only adds to the list; nothing shows until the attachment is set on a slot. An earlier
    // one of the same name is found first while its texture lives.
    AddOwn(s, std::move(own), name);
    return true;
}

// Makes an attachment from one image of a sprite by turning its rectangle on the texture page into
// UVs. False, with an error logged, when the image has no usable texture.
bool InstanceSkeleton_CreateAttachmentFromSprite(CInstanceSkeleton& s, const char* name, int sprite, int subimg,
                                                 float x_origin, float y_origin, float xscale, float yscale,
                                                 float angle)
{
    const CSprite* from = Sprite_Get(sprite);
    if (from == nullptr || s.skeleton == nullptr || name == nullptr) return false;
    const char* sprite_name = from->name != nullptr ? from->name : "";
    // The image number wraps: image 5 of a sprite with 4 gives image 1. A negative one gives no
    // entry and so fails below.
    const TexturePageEntry* e =
        from->entries.empty() || subimg < 0 ? nullptr : from->entries[size_t(subimg) % from->entries.size()];
    CTexture* t = e != nullptr ? GR_Texture_Get(e->texture) : nullptr;
    if (t == nullptr || t->width <= 0 || t->height <= 0) {
        DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", sprite_name);
        return false;
    }
    // Floats, so the divisions below keep their fractions: a 32 wide image at 64 on a 256 wide
    // page runs from 0.25 to 0.375.
    const float tw = float(t->width), th = float(t->height);
    return InstanceSkeleton_CreateAttachmentFromTexture(
        s, name, sprite_name, e->texture, e->source_width, e->source_height, e->source_x / tw, e->source_y / th,
        (e->source_x + e->source_width) / tw, (e->source_y + e->source_height) / th, x_origin - e->target_x,
        y_origin - e->target_y, xscale, yscale, angle);
}

// Works out the transform and bounds afresh, so changes to bones and slots since the last pose are
// counted. With no bounding boxes it answers false and leaves the outputs alone.
bool InstanceSkeleton_GetBounds(CInstanceSkeleton& s, float* min_x, float* min_y, float* max_x, float* max_y)
{
    if (s.skeleton == nullptr) return false;
    skel::Skeleton_UpdateWorldTransform(*s.skeleton);
    skel::SkeletonBounds_Update(s.bounds, *s.skeleton, true);
    if (s.bounds.count == 0) return false;
    *min_x = s.bounds.min_x, *min_y = s.bounds.min_y, *max_x = s.bounds.max_x, *max_y = s.bounds.max_y;
    return true;
}

int InstanceSkeleton_BoundsCount(const CInstanceSkeleton& s) { return s.bounds.count; }

const std::vector<float>* InstanceSkeleton_BoundsPolygon(const CInstanceSkeleton& s, int index, const char** name)
{
    if (index < 0 || index >= s.bounds.count) return nullptr;
    *name = s.bounds.boxes[size_t(index)]->name.c_str();
    // Points into the skeleton's bounds and is good only until the next pose or bounds update. The
    // name is written only when the index is in range.
    return &s.bounds.polygons[size_t(index)];
}

namespace {

// Track 0 takes the named animation (null: the first) unless it plays it
// already; an empty name keeps what it plays.
void UseAnimation(CInstanceSkeleton& s, const char* name)
{
    if (name == nullptr) {
        if (s.data->animations.empty()) return;
        name = s.data->animations[0].name.c_str();
    }
    // Setting an animation that already plays would send it back to frame 0, so one of the same
    // name is left running.
    if (name[0] != '\0' && std::strcmp(InstanceSkeleton_AnimationName(s, 0), name) != 0)
        InstanceSkeleton_SetAnimation(s, name, 0);
}

// The named skin (null: the default) unless it is worn already; an empty
// name keeps the one worn, and the slots as they are.
void UseSkin(CInstanceSkeleton& s, const char* name)
{
    const skel::Skin* now = s.skeleton->skin;
    if (name == nullptr) {
        // Compared first because SetSkin resets the slots, which would take off attachments set
        // since the skin was put on.
        if (now != s.data->default_skin) InstanceSkeleton_SetSkin(s, nullptr);
    } else if (name[0] != '\0' && (now == nullptr || now->name != name)) {
        InstanceSkeleton_SetSkin(s, name);
    }
}

}  // namespace

// A new skeleton that looks like the other: same track 0 animation, skin, slots, own attachments,
// mixes and placement. Tracks above 0 and held events are not copied. It is built from the other's
// sprite, so that sprite must still exist with the same data; CopyInstance checks this first.
std::unique_ptr<CInstanceSkeleton> InstanceSkeleton_Copy(const CInstanceSkeleton& other)
{
    if (other.sprite == nullptr) return nullptr;
    std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Create(*other.sprite);
    if (s == nullptr || other.skeleton == nullptr) return s;
    if (const skel::TrackEntry* entry = Track(other, 0); entry != nullptr && entry->animation >= 0) {
        skel::AnimationState_SetAnimation(*s->state, 0, entry->animation, true);
        s->current_animation = entry->animation;
    }
    const skel::Skin* skin = other.skeleton->skin;
    // Skins are shared data, so the copy can wear the very same one. A skin with an empty name is
    // replaced by the default.
    skel::Skeleton_SetSkin(*s->skeleton, skin == nullptr ? nullptr
                                         : skin->name.empty() ? s->data->default_skin
                                                              : skin);
    // Done before the slot loop below, which then puts in what the other really shows.
    skel::Skeleton_SetSlotsToSetupPose(*s->skeleton);
    // Made from the stored parameters, keeping the texture's serial: one whose
    // texture went stays gone in the copy rather than taking a later texture.
    for (const CInstanceSkeleton::Own& o : other.own) {
        CInstanceSkeleton::Own own;
        own.page = o.page;
        own.texture = o.texture, own.serial = o.serial;
        own.page_width = o.page_width, own.page_height = o.page_height;
        own.width = o.width, own.height = o.height;
        own.u0 = o.u0, own.v0 = o.v0, own.u1 = o.u1, own.v1 = o.v1;
        own.x = o.x, own.y = o.y, own.xscale = o.xscale, own.yscale = o.yscale, own.angle = o.angle;
        AddOwn(*s, std::move(own), o.attachment->name.c_str());
    }
    for (size_t i = 0; i < other.skeleton->slots.size() && i < s->skeleton->slots.size(); ++i) {
        const skel::Attachment* a = other.skeleton->slots[i].attachment;
        // An own attachment is the copy's one made from it (names may repeat).
        size_t j = 0;
        while (j < other.own.size() && other.own[j].attachment.get() != a) ++j;
        // AddOwn was called in the other's order on an empty list, so number j is the same
        // attachment in both. Going by name could pick an earlier one that shares it.
        if (a != nullptr && j < other.own.size())
            skel::Slot_SetAttachment(*s->skeleton, int(i), s->own[j].attachment.get());
        else
            InstanceSkeleton_SetAttachment(*s, s->data->slots[i].name.c_str(),
                                           a != nullptr ? a->name.c_str() : nullptr, false);
    }
    s->state_data->default_mix = other.state_data->default_mix;
    s->state_data->mixes = other.state_data->mixes;
    s->draw_collision = other.draw_collision;
    // Posed where the other was last posed: its root carries the scale and angle.
    const skel::Skeleton& k = *other.skeleton;
    // Undoes the split made in Pose. With a base of -2 and a drawn xscale of 0.5, the root had 1
    // and the skeleton -1: 1 / 2 * -1 is -0.5, and the negative base turns it back to 0.5.
    float xscale = 1, yscale = 1, angle = 0;
    if (!k.bones.empty()) {
        const skel::Bone& root = k.bones[0];
        xscale = (other.base_scale_x != 0 ? root.scale_x / std::fabs(other.base_scale_x) : root.scale_x) * k.scale_x;
        yscale = (other.base_scale_y != 0 ? root.scale_y / std::fabs(other.base_scale_y) : root.scale_y) * k.scale_y;
        if (other.base_scale_x < 0) xscale = -xscale;
        if (other.base_scale_y < 0) yscale = -yscale;
        angle = root.rotation;
    }
    // Forces the pose even when the frame and position equal those of the new skeleton.
    s->dirty = true;
    // The copy starts at frame 0 and is stepped to the other's frame, with no instance given, so
    // copying runs no instance events.
    InstanceSkeleton_Pose(*s, other.frame, k.x, k.y, xscale, yscale, angle);
    return s;
}

// Draws a sprite with a chosen animation and skin. If the instance shows this very sprite its own
// skeleton is used, and the animation, skin and placement stay on it afterwards; otherwise a
// temporary one is made and dropped.
void InstanceSkeleton_DrawWithNames(const CSpriteSkeleton& sprite, const char* animation, const char* skin,
                                    int frame, float x, float y, float xscale, float yscale, float angle,
                                    uint32_t colour, float alpha, CInstance* instance)
{
    std::unique_ptr<CInstanceSkeleton> made;
    CInstanceSkeleton* s = instance != nullptr ? InstanceSkeleton_Get(instance) : nullptr;
    if (s == nullptr || s->sprite != &sprite) {
        made = InstanceSkeleton_Create(sprite);
        s = made.get();
    }
    if (s == nullptr) return;
    UseAnimation(*s, animation);
    UseSkin(*s, skin);
    // Posed without the instance even when its skeleton is used, so this draw does not run its
    // animation events.
    InstanceSkeleton_Pose(*s, frame, x, y, xscale, yscale, angle);
    InstanceSkeleton_Draw(*s, colour, alpha);
}

void InstanceSkeleton_DrawAtTime(const CSpriteSkeleton& sprite, const char* animation, const char* skin,
                                 float time, float x, float y, float xscale, float yscale, float angle,
                                 uint32_t colour, float alpha)
{
    std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Create(sprite);
    if (s == nullptr) return;
    UseAnimation(*s, animation);
    UseSkin(*s, skin);
    int frame = 0;
    // The time becomes a frame number, since Pose works in frames: 0.5 seconds into a 2 second
    // animation of 60 frames is 15.5, cut to 15. A time past the end is wrapped by Pose. Without a
    // positive duration frame 0 is used.
    if (s->current_animation >= 0) {
        const float duration = s->data->animations[size_t(s->current_animation)].duration;
        if (duration > 0)
            frame = Number_TruncInt32(double(time) / duration * InstanceSkeleton_AnimationFrames(*s, 0) + 0.5);
    }
    InstanceSkeleton_Pose(*s, frame, x, y, xscale, yscale, angle);
    InstanceSkeleton_Draw(*s, colour, alpha);
}

void InstanceSkeleton_DrawInstanceCopy(const CInstanceSkeleton& other, const char* animation, const char* skin,
                                       int frame, float x, float y, float xscale, float yscale, float angle,
                                       uint32_t colour, float alpha)
{
    // All changes below are made to a copy, so the other keeps its animation, skin and pose.
    std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Copy(other);
    if (s == nullptr) return;
    UseAnimation(*s, animation);
    UseSkin(*s, skin);
    InstanceSkeleton_Pose(*s, frame, x, y, xscale, yscale, angle);
    // A new skin put the slots to its setup; what the other shows from its
    // own attachments comes back.
    for (size_t i = 0; i < other.skeleton->slots.size() && i < s->skeleton->slots.size(); ++i) {
        const skel::Attachment* a = other.skeleton->slots[i].attachment;
        // Own attachments only: a name that belongs to a skin finds nothing here, unless an own
        // one shares it, and the slot keeps what the new skin gave. A slot empty in the other is
        // emptied here as well.
        InstanceSkeleton_SetAttachment(*s, s->data->slots[i].name.c_str(), a != nullptr ? a->name.c_str() : nullptr,
                                       true);
    }
    InstanceSkeleton_Draw(*s, colour, alpha);
}

void InstanceSkeleton_DrawCollision(const CSpriteSkeleton& sprite, const char* animation, int frame, float x,
                                    float y, float xscale, float yscale, float angle)
{
    std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Create(sprite);
    if (s == nullptr) return;
    UseAnimation(*s, animation);
    InstanceSkeleton_Pose(*s, frame, x, y, xscale, yscale, angle);
    // Draws the bounds alone, in the current draw settings; the sprite's images are not drawn.
    InstanceSkeleton_DrawBounds(*s);
}

namespace {

void AddText(CDS_List* list, const char* text)
{
    RValue v{};
    RValue_SetString(&v, text);
    list->Add(&v);
    RValue_Free(&v);
}

}  // namespace

// Appends the names in file order to whatever the list already has. An unknown list, or a sprite
// without data, changes nothing.
void InstanceSkeleton_ListAnimations(const CSpriteSkeleton& sprite, int list)
{
    CDS_List* l = DS_List_Get(list);
    if (l == nullptr || sprite.data == nullptr) return;
    for (const skel::Animation& a : sprite.data->animations) AddText(l, a.name.c_str());
}

void InstanceSkeleton_ListSkins(const CSpriteSkeleton& sprite, int list)
{
    CDS_List* l = DS_List_Get(list);
    if (l == nullptr || sprite.data == nullptr) return;
    for (const std::unique_ptr<skel::Skin>& skin : sprite.data->skins) AddText(l, skin->name.c_str());
}

// Appends one map for each slot, with its name, bone and setup attachment, "(none)" when it has
// none. This is the sprite's data, not what an instance shows now.
void InstanceSkeleton_ListSlots(const CSpriteSkeleton& sprite, int list)
{
    if (DS_List_Get(list) == nullptr || sprite.data == nullptr) return;
    const skel::SkeletonData& d = *sprite.data;
    for (const skel::SlotData& slot : d.slots) {
        const DsIndex map = DS_Map_Create();
        DS_Map_AddString(map, "name", slot.name.c_str());
        DS_Map_AddString(map, "bone", d.bones[size_t(slot.bone)].name.c_str());
        DS_Map_AddString(map, "attachment", slot.attachment.empty() ? "(none)" : slot.attachment.c_str());
        // The map may have grown the table the list lives in.
        if (CDS_List* l = DS_List_Get(list)) {
            // The list holds the map's index as a plain number.
            const RValue v = RValue_MakeReal(map);
            l->Add(&v);
        }
    }
}
