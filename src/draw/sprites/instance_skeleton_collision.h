// An instance's skeleton against points, shapes, other skeletons and sprite
// masks: each test first poses the skeleton for the frame and placement
// given, then asks its bounding-box polygons in world space.
#pragma once

#include <cstdint>

#include "draw/sprites/instance_skeleton.h"

class CSprite;

// Where a skeleton is posed: its frame, position, scales and angle.
struct SkeletonPlace {
    int frame = 0;
    float x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
};

// The box of the posed polygons, each edge rounded (halves up); false when
// the skeleton shows no bounding-box attachment.
bool InstanceSkeleton_ComputeBoundingBox(CInstanceSkeleton& s, const SkeletonPlace& at, int32_t* left, int32_t* top,
                                         int32_t* right, int32_t* bottom);
bool InstanceSkeleton_CollisionPoint(CInstanceSkeleton& s, const SkeletonPlace& at, float px, float py);
bool InstanceSkeleton_CollisionLine(CInstanceSkeleton& s, const SkeletonPlace& at, float x1, float y1, float x2,
                                    float y2);
// The diagonal (x1, y1)-(x2, y2) or one of the four edges crosses a polygon:
// a rectangle wholly inside one crosses nothing.
bool InstanceSkeleton_CollisionRectangle(CInstanceSkeleton& s, const SkeletonPlace& at, float x1, float y1, float x2,
                                         float y2);
// The ellipse inscribed in {left, top, right, bottom}: a whole point inside
// it, inside the polygons' box and inside a polygon.
bool InstanceSkeleton_CollisionEllipse(CInstanceSkeleton& s, const SkeletonPlace& at, int32_t left, int32_t top,
                                       int32_t right, int32_t bottom);
// Both posed: an edge of one of the other's polygons crosses this one's.
bool InstanceSkeleton_CollisionSkeleton(CInstanceSkeleton& s, const SkeletonPlace& at, CInstanceSkeleton& other,
                                        const SkeletonPlace& other_at);
// A sprite frame placed with its box: a whole point of both boxes on a
// solid pixel of the frame (any pixel of it without masks) inside a polygon.
bool InstanceSkeleton_CollisionSprite(CInstanceSkeleton& s, const SkeletonPlace& at, CSprite& sprite,
                                      int32_t box_left, int32_t box_top, int32_t box_right, int32_t box_bottom,
                                      const SkeletonPlace& sprite_at);

// A skeleton sprite used as a mask (an instance whose own sprite is another):
// posed for the call at the placement given, its polygons stand for the
// frame's pixels. The ellipse inscribed in {left, top, right, bottom}.
bool InstanceSkeleton_SpriteHitsEllipse(const CSpriteSkeleton& sprite, const SkeletonPlace& at, int32_t left,
                                        int32_t top, int32_t right, int32_t bottom);
// Two placed frames of which at least one is a skeleton sprite's: the
// skeletons' polygons cross, or a skeleton's polygons hold a solid pixel of
// the other frame inside the overlap {left, top, right, bottom} of the boxes.
bool InstanceSkeleton_SpritesMeet(CSprite& a, const SkeletonPlace& at_a, CSprite& b, const SkeletonPlace& at_b,
                                  int32_t left, int32_t top, int32_t right, int32_t bottom);
