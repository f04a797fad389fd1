// Whether an instance touches a point, a rectangle, an ellipse, a segment or
// another instance. Each test rejects on the integer bounding box (inclusive
// edges) first and asks the mask sprite's per-pixel test only when precision
// is asked and the mask is precise. The per-pixel tests live with the
// sprites, above the runner: their owner installs them through
// Collision_SetMaskTests; without them a precise test answers false.
#pragma once

#include <cstdint>

struct CInstance;

// A rectangle of integers {left, top, right, bottom}, inclusive.
struct CollisionBox {
    int32_t left, top, right, bottom;
};

// Per-pixel tests of a sprite's frame placed at (x, y) with scales and angle;
// `box` is the instance's bounding box.
struct MaskTests {
    bool (*point)(int32_t sprite, int frame, const CollisionBox& box, int x, int y, float xscale, float yscale,
                  float angle, int px, int py) = nullptr;
    bool (*rectangle)(int32_t sprite, int frame, const CollisionBox& box, int x, int y, float xscale, float yscale,
                      float angle, const CollisionBox& rect) = nullptr;
    bool (*ellipse)(int32_t sprite, int frame, const CollisionBox& box, int x, int y, float xscale, float yscale,
                    float angle, const CollisionBox& rect) = nullptr;
    bool (*line)(int32_t sprite, int frame, const CollisionBox& box, int x, int y, float xscale, float yscale,
                 float angle, int x1, int y1, int x2, int y2) = nullptr;
    bool (*sprites)(int32_t sprite_a, int frame_a, const CollisionBox& box_a, int xa, int ya, float xscale_a,
                    float yscale_a, float angle_a, int32_t sprite_b, int frame_b, const CollisionBox& box_b, int xb,
                    int yb, float xscale_b, float yscale_b, float angle_b) = nullptr;
};
void Collision_SetMaskTests(const MaskTests& tests);

// An instance whose sprite is a skeleton sprite has a skeleton state, which
// answers its box and its tests by its bounding-box polygons as posed at the
// instance's image and placement. The skeleton's owner installs these.
struct SkeletonTests {
    // False without a skeleton state; `boxed` when the state gives the box
    // (it shows a bounding-box attachment).
    bool (*state)(CInstance* self, CollisionBox* box, bool* boxed) = nullptr;
    bool (*point)(CInstance* self, float px, float py) = nullptr;
    bool (*rectangle)(CInstance* self, float x1, float y1, float x2, float y2) = nullptr;
    bool (*ellipse)(CInstance* self, int x, int y, const CollisionBox& rect) = nullptr;
    bool (*line)(CInstance* self, float x1, float y1, float x2, float y2) = nullptr;
    bool (*skeletons)(CInstance* self, CInstance* other) = nullptr;
    // Against the other's mask sprite placed with its box.
    bool (*sprite)(CInstance* self, int32_t sprite, int frame, const CollisionBox& box, float x, float y,
                   float xscale, float yscale, float angle) = nullptr;
};
void Collision_SetSkeletonTests(const SkeletonTests& tests);
// Back to no skeleton tests.
void Collision_ResetSkeletonTests();  // [for tests]
// When the instance has a skeleton state that gives a box: the box taken
// from it (not dirty, precise), and the instance queued for the tree when
// the box moved. True when it has a skeleton state.
bool Collision_SkeletonBox(CInstance* self);
// The box taken as above without queueing; true when it was taken.
// `state`: whether the instance has a skeleton state.
bool Collision_PosedBox(CInstance* self, bool* state);
// Back to no per-pixel tests.
void Collision_ResetMaskTests();  // [for tests]

bool Collision_Point(CInstance* self, float px, float py, bool precise);
// Corners in any order.
bool Collision_Rectangle(CInstance* self, float x1, float y1, float x2, float y2, bool precise);
// The ellipse inscribed in the rectangle.
bool Collision_Ellipse(CInstance* self, float x1, float y1, float x2, float y2, bool precise);
bool Collision_Line(CInstance* self, float x1, float y1, float x2, float y2, bool precise);
bool Collision_Instance(CInstance* a, CInstance* b, bool precise);

bool Ellipse_ContainsPoint(const CollisionBox& rect, int px, int py);
