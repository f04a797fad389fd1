// The posed skeleton of one instance (or of one draw call): its skeleton,
// animation state and bounding-box polygons over a skeleton sprite's data.
// Poses are asked for by frame: the animation advances by the frames between
// the last pose and this one, wrapping from the last frame to the first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "draw/skeleton/animation_state.h"
#include "draw/skeleton/atlas.h"
#include "draw/skeleton/skeleton.h"
#include "draw/skeleton/skeleton_bounds.h"
#include "draw/skeleton/skeleton_clipping.h"

struct CInstance;
struct CSpriteSkeleton;

struct CInstanceSkeleton {
    // The sprite's atlas and data, kept while this poses them (declared
    // first: freed after everything that points into them).
    std::shared_ptr<const skel::Atlas> kept_atlas;
    std::shared_ptr<const skel::SkeletonData> kept_data;
    int frame = 0;  // the frame last posed for
    bool draw_collision = false;
    bool dirty = false;  // the next pose re-applies the animation
    float base_scale_x = 1, base_scale_y = 1;  // the root bone's setup scale
    const skel::SkeletonData* data = nullptr;
    std::unique_ptr<skel::Skeleton> skeleton;
    std::unique_ptr<skel::AnimationStateData> state_data;
    std::unique_ptr<skel::AnimationState> state;
    skel::SkeletonBounds bounds;
    int current_animation = -1;  // last set on track 0
    std::vector<float> scratch;  // world vertices while drawing
    skel::SkeletonClipping clipping;  // the clip active while drawing
    const CSpriteSkeleton* sprite = nullptr;  // whose data it poses
    // Attachments made from sprites at run time, each over an atlas of its own
    // (the atlas holds the region the attachment points at), with what made
    // it so that a copy can make its own. The texture is the sprite's, not
    // the attachment's: once it is freed (the sprite deleted or replaced) the
    // attachment draws nothing, even when a later texture takes its id.
    struct Own {
        std::unique_ptr<skel::Atlas> atlas;
        std::unique_ptr<skel::Attachment> attachment;
        std::string page;
        int texture = -1;  // index in the texture table
        uint64_t serial = 0;  // the texture's serial when it was made
        int page_width = 0, page_height = 0;
        float width = 0, height = 0, u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        float x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
    };
    std::vector<Own> own;
    // Script events run while it is posed for its instance; one of them may
    // take the skeleton from the instance, which then frees it afterwards.
    int busy = 0;
    bool orphaned = false;
    // Events keyed on the way while it is posed for a collision box, which
    // runs no game code: they run on its instance at its next pose with
    // one (its draw), at most kHeldEventsBound of them.
    struct HeldEvent {
        std::string name, text;
        int track = 0, integer = 0;
        float real = 0;
    };
    static constexpr size_t kHeldEventsBound = 64;
    std::vector<HeldEvent> held;
    bool holding = false;
};

// Null when the sprite's data did not read.
std::unique_ptr<CInstanceSkeleton> InstanceSkeleton_Create(const CSpriteSkeleton& sprite);
// Frames a second that animation frames count in: the game's frame rate for
// second-generation data, else the room's speed, 30 without a room.
float InstanceSkeleton_Fps();
// round(duration × fps) of the animation on the track; 0 for none.
int InstanceSkeleton_AnimationFrames(const CInstanceSkeleton& s, int track);
// With an instance, its animation-update event runs before the world
// transform, and animation events keyed on the way run its animation-event
// event with a map of the event's values as event_data.
void InstanceSkeleton_Pose(CInstanceSkeleton& s, int frame, float x, float y, float xscale, float yscale,
                           float angle, CInstance* instance = nullptr);
// Regions and meshes in draw order into the batch, each slot under its blend
// mode (the current one for normal slots); `colour` is BGR (red in the low byte).
void InstanceSkeleton_Draw(CInstanceSkeleton& s, uint32_t colour, float alpha);
// A skeleton sprite drawn without an instance: a skeleton made for this call,
// its first animation posed at `frame`.
void InstanceSkeleton_DrawSprite(const CSpriteSkeleton& sprite, int frame, float x, float y, float xscale,
                                 float yscale, float angle, uint32_t colour, float alpha);
// The instance's skeleton, made on first use while its sprite is a skeleton
// sprite that read (and made anew when its sprite changed); null otherwise.
CInstanceSkeleton* InstanceSkeleton_Get(CInstance* instance);
// Frees the instance's skeleton (the instance leaves the engine); one being
// posed is freed when its pose ends.
void InstanceSkeleton_Free(CInstance* instance);
// `to` takes a copy of `from`'s skeleton in place of its own, or none when
// `from` has none of its current sprite (made anew on first use then).
void InstanceSkeleton_CopyInstance(CInstance* to, const CInstance* from);
// The instance's own skeleton posed at its image and placement, then drawn
// (with its bounds when its collision drawing is on).
void InstanceSkeleton_DrawInstance(CInstance* instance);
// The bounds' box and each bounding-box polygon as lines.
void InstanceSkeleton_DrawBounds(const CInstanceSkeleton& s);

// The animation queries and changes behind the skeleton built-ins. A null
// name on track 0 sets the first animation; names that do not exist do nothing.
void InstanceSkeleton_SetAnimation(CInstanceSkeleton& s, const char* name, int track);
// An empty text when the track plays none.
const char* InstanceSkeleton_AnimationName(const CInstanceSkeleton& s, int track);
// Seconds and frames of the named animation; 0 with a warning when there is none.
float InstanceSkeleton_AnimationDuration(const CInstanceSkeleton& s, const char* name);
int InstanceSkeleton_AnimationFramesByName(const CInstanceSkeleton& s, const char* name);
// The track's time in frames, wrapped by the animation's length.
float InstanceSkeleton_TrackFrame(const CInstanceSkeleton& s, int track);
void InstanceSkeleton_SetTrackFrame(CInstanceSkeleton& s, int track, float frame);
// A null name = the default skin; slots go back to their setup attachments.
void InstanceSkeleton_SetSkin(CInstanceSkeleton& s, const char* name);
const char* InstanceSkeleton_SkinName(const CInstanceSkeleton& s);

// Collisions of a skeleton sprite posed (for this call) at a frame and
// placement, against its bounding-box polygons in world space.
bool InstanceSkeleton_SpriteHitsPoint(const CSpriteSkeleton& sprite, int frame, float x, float y, float xscale,
                                      float yscale, float angle, float px, float py);
bool InstanceSkeleton_SpriteHitsSegment(const CSpriteSkeleton& sprite, int frame, float x, float y, float xscale,
                                        float yscale, float angle, float x1, float y1, float x2, float y2);
// The rectangle's diagonal or one of its edges crosses a polygon.
bool InstanceSkeleton_SpriteHitsRectangle(const CSpriteSkeleton& sprite, int frame, float x, float y,
                                          float xscale, float yscale, float angle, float left, float top,
                                          float right, float bottom);

// Mixes: the seconds from one named animation to another (nothing when
// either does not exist); a track cleared (tracks that do not exist are ignored).
void InstanceSkeleton_SetMix(CInstanceSkeleton& s, const char* from, const char* to, float seconds);
void InstanceSkeleton_ClearTrack(CInstanceSkeleton& s, int track);

// Bones into or from a ds_map; false when the bone or the map does not exist.
// Data is the setup pose shared by every instance of the sprite; state is
// this skeleton's bone (local values, and world values as last posed).
bool InstanceSkeleton_GetBoneData(const CInstanceSkeleton& s, const char* bone, int map);
bool InstanceSkeleton_SetBoneData(CInstanceSkeleton& s, const char* bone, int map);
bool InstanceSkeleton_GetBoneState(const CInstanceSkeleton& s, const char* bone, int map);
bool InstanceSkeleton_SetBoneState(CInstanceSkeleton& s, const char* bone, int map);

// Attachments by slot name: an empty text when the slot or its attachment is none.
const char* InstanceSkeleton_AttachmentName(const CInstanceSkeleton& s, const char* slot);
// The name when an attachment of it exists for the slot in any skin or
// among the own attachments whose texture is still there, else null.
const char* InstanceSkeleton_FindAttachment(const CInstanceSkeleton& s, const char* slot, const char* name);
// A null name empties the slot; a name nothing has changes nothing. Unless own_only, the current skin, then the
// other skins, are searched before the own attachments.
void InstanceSkeleton_SetAttachment(CInstanceSkeleton& s, const char* slot, const char* name, bool own_only);
// An own region attachment from a rectangle of a texture (index in the
// texture table, UVs of its edges, the region's size, its placement on the
// bone); false when the texture does not exist.
bool InstanceSkeleton_CreateAttachmentFromTexture(CInstanceSkeleton& s, const char* name, const char* page,
                                                  int texture, float width, float height, float u0, float v0,
                                                  float u1, float v1, float x, float y, float xscale, float yscale,
                                                  float angle);
// An own region attachment from a sprite's sub-image; false (reported) when
// the sprite has no texture entries.
bool InstanceSkeleton_CreateAttachmentFromSprite(CInstanceSkeleton& s, const char* name, int sprite, int subimg,
                                                 float x_origin, float y_origin, float xscale, float yscale,
                                                 float angle);

// A skeleton of the other's data playing its track-0 animation in its skin,
// with its own attachments, slot attachments, mixes and collision drawing,
// posed as the other was last posed.
std::unique_ptr<CInstanceSkeleton> InstanceSkeleton_Copy(const CInstanceSkeleton& other);

// The drawers behind the drawing built-ins. A null name means the first
// animation or the default skin, an empty one what the skeleton plays or
// wears; a name different from what it plays or wears is set first.
// The instance's own skeleton when it is of this sprite, else one made for the call.
void InstanceSkeleton_DrawWithNames(const CSpriteSkeleton& sprite, const char* animation, const char* skin,
                                    int frame, float x, float y, float xscale, float yscale, float angle,
                                    uint32_t colour, float alpha, CInstance* instance);
// `time` in seconds into the animation.
void InstanceSkeleton_DrawAtTime(const CSpriteSkeleton& sprite, const char* animation, const char* skin,
                                 float time, float x, float y, float xscale, float yscale, float angle,
                                 uint32_t colour, float alpha);
// A copy of another instance's skeleton, its slots showing what the other's show.
void InstanceSkeleton_DrawInstanceCopy(const CInstanceSkeleton& other, const char* animation, const char* skin,
                                       int frame, float x, float y, float xscale, float yscale, float angle,
                                       uint32_t colour, float alpha);
// The bounds of the sprite posed for the call, as lines.
void InstanceSkeleton_DrawCollision(const CSpriteSkeleton& sprite, const char* animation, int frame, float x,
                                    float y, float xscale, float yscale, float angle);

// Lists into a ds_list: animation names, skin names, and per slot a new
// ds_map {"name", "bone", "attachment" (its setup one or "(none)")}.
void InstanceSkeleton_ListAnimations(const CSpriteSkeleton& sprite, int list);
void InstanceSkeleton_ListSkins(const CSpriteSkeleton& sprite, int list);
void InstanceSkeleton_ListSlots(const CSpriteSkeleton& sprite, int list);

// Bounds as last posed: the box of the bounding-box polygons (false without
// any), their count, and one polygon (null when the index is out of range).
bool InstanceSkeleton_GetBounds(CInstanceSkeleton& s, float* min_x, float* min_y, float* max_x, float* max_y);
int InstanceSkeleton_BoundsCount(const CInstanceSkeleton& s);
const std::vector<float>* InstanceSkeleton_BoundsPolygon(const CInstanceSkeleton& s, int index,
                                                         const char** name);
