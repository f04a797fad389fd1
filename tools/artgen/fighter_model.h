// Inside the fighter module: the skeleton of one frame and the two halves
// that meet on it, the pose tables (fighter_poses.cpp) and the painter
// (fighter.cpp). Model space: x forward from the origin column, y up from
// the floor line negative, in pixels.
#pragma once

#include <cstdint>
#include <string>

#include "fighter.h"

struct FighterPose {
    float hx = 0, hy = -12;       // hip
    float lean = 0;               // torso from upright, degrees; + leans forward
    float ax = 2, ay = -12;       // front (sword) hand
    float sword = -30;            // blade direction on screen, degrees (0 forward, -90 up)
    float fx = 4, fy = 0;         // front foot
    float gx = -4, gy = 0;        // back foot
    float bx = 0, by = -12;       // back hand when it is off the hilt
    float twohand = 1;            // 1: back hand on the hilt, 0: at (bx, by)
    float drawn = 1;              // blade out: 0 sheathed or gone, 1 in hand
    float sx = 1;                 // horizontal squeeze while turning (negative: mirrored)
    float knee = 1;               // knees bend: 1 forward, -1 back, 0 upwards (lying)
};

// Parts a frame leaves out.
enum : uint32_t {
    kPartNoHead = 1,
    kPartNoFrontArm = 2,
    kPartNoBackArm = 4,
    kPartNoBackLeg = 8,
    kPartUpperOnly = 16,  // cut at the waist: torso, arms, head
    kPartLowerOnly = 32,  // cut at the waist: legs and hips
    kPartHeadOnly = 64,   // (hx, hy) is the head's centre, lean its roll
    kPartSwordGone = 128,  // dropped at death: an empty scabbard
};

struct FighterFrame {
    FighterPose pose;
    uint32_t parts = 0;
};

// The pose of frame `frame` of `frame_count` of a pose base ("mid", "walkm1",
// "die3", ... or a body part "torso", "oneleg", ...); false for unknown names.
bool FighterPose_Of(const std::string& base, int32_t frame, int32_t frame_count, FighterFrame& out);

// Paints a frame with the floor line on row `floor_row` and the origin
// column at `origin_x` of the canvas.
void FighterPaint(const FighterFrame& frame, const FighterCostume& costume, Canvas& canvas, int origin_x, int floor_row,
                  int clip_x0, int clip_y0, int clip_x1, int clip_y1);
