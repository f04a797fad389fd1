// Two planners that move an instance towards a goal around other
// instances: the linear one steps straight at the goal and stops when
// blocked; the potential one turns away from obstacles, trying directions
// ever farther from the goal's. The step forms move the instance once; the
// path forms run the steps in advance, record the positions into a path and
// put the instance back. Obstacles: Command_PlaceFreeOrMeeting with the
// given target and all flag. Angles in degrees, counter-clockwise on screen.
#pragma once

#include <cstdint>

#include "core/memory/size_limits.h"

struct CInstance;
class CPath;

// Direction from the first point to the second, 0 <= d < 360.
float Motion_PointDirection(float x1, float y1, float x2, float y2);

// True when the goal was within this step (also when it was blocked).
bool Motion_LinearStep(CInstance* instance, float goal_x, float goal_y, float step, int32_t target, int32_t all);
bool Motion_PotentialStep(CInstance* instance, float goal_x, float goal_y, float step, int32_t target, int32_t all);
// One try of the potential planner: true when the instance moved one step.
bool Motion_TryDirection(float direction, CInstance* instance, float step, int32_t target, int32_t all);

// Global for the whole run; each value at least 1.
void Motion_PotentialSettings(float max_rotation, float rotation_step, float look_ahead, bool turn_on_spot);
struct PotentialSettings {
    float max_rotation = 30.0f;
    float rotation_step = 10.0f;
    float look_ahead = 3.0f;
    bool turn_on_spot = true;
};
const PotentialSettings& Motion_GetPotentialSettings();  // [for tests]
void Motion_ResetPotentialSettings();

// The most points a route of the path forms holds: one that has not reached
// its goal within them fails as an unreachable one does, with a notice.
constexpr int64_t MOTION_ROUTE_POINTS = SIZE_MAX_COUNT;

// True when a route to the goal was found; the path then runs from the
// instance's position to the goal (straight, open, speeds 100).
bool Motion_LinearPath(CInstance* instance, CPath* path, float goal_x, float goal_y, float step, int32_t target,
                       int32_t all);
bool Motion_PotentialPath(CInstance* instance, CPath* path, float goal_x, float goal_y, float step, float factor,
                          int32_t target, int32_t all);
