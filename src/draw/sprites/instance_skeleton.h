// The posed skeleton of one instance (or of one draw call): its skeleton,
// animation state and bounding-box polygons over a skeleton sprite's data.
// Poses are asked for by frame: the animation advances by the frames between
// the last pose and this one, wrapping from the last frame to the first.
#pragma once

#include <cstdint>
#include <memory>

#include "draw/skeleton/animation_state.h"
#include "draw/skeleton/skeleton.h"
#include "draw/skeleton/skeleton_bounds.h"

struct CInstance;
struct CSpriteSkeleton;

struct CInstanceSkeleton {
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
    const CSpriteSkeleton* sprite = nullptr;  // whose data it poses
};

// Null when the sprite's data did not read.
std::unique_ptr<CInstanceSkeleton> InstanceSkeleton_Create(const CSpriteSkeleton& sprite);
// Frames a second that animation frames count in: the room's speed, 30 without a room.
float InstanceSkeleton_Fps();
// round(duration × fps) of the animation on the track; 0 for none.
int InstanceSkeleton_AnimationFrames(const CInstanceSkeleton& s, int track);
void InstanceSkeleton_Pose(CInstanceSkeleton& s, int frame, float x, float y, float xscale, float yscale,
                           float angle);
// Regions and meshes in draw order into the batch; `colour` is BGR (red in the low byte).
void InstanceSkeleton_Draw(CInstanceSkeleton& s, uint32_t colour, float alpha);
// A skeleton sprite drawn without an instance: a skeleton made for this call,
// its first animation posed at `frame`.
void InstanceSkeleton_DrawSprite(const CSpriteSkeleton& sprite, int frame, float x, float y, float xscale,
                                 float yscale, float angle, uint32_t colour, float alpha);
// The instance's skeleton, made on first use while its sprite is a skeleton
// sprite that read (and made anew when its sprite changed); null otherwise.
CInstanceSkeleton* InstanceSkeleton_Get(CInstance* instance);
// Frees the instance's skeleton (the instance leaves the engine).
void InstanceSkeleton_Free(CInstance* instance);
// The instance's own skeleton posed at its image and placement, then drawn
// (with its bounds when its collision drawing is on).
void InstanceSkeleton_DrawInstance(CInstance* instance);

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
