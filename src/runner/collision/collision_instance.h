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
