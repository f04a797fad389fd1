// Applying an animation's timelines to a skeleton at a time. A timeline
// changes only what it keys; `alpha` mixes from the current (or setup)
// value toward the keyed one as the blend says.
#pragma once

#include <vector>

#include "draw/skeleton/skeleton.h"

namespace skel {

enum class MixBlend : uint8_t {
    Setup,    // from the setup value; before the first key, the setup value
    First,    // from the current value; before the first key, toward setup
    Replace,  // from the current value; before the first key, unchanged
    Add,      // current plus the keyed change
};
enum class MixDirection : uint8_t { In, Out };

// Applies `animation` at `time` (wrapped when `loop`). Events keyed in
// (last_time, time] are appended to `events` when it is not null (across
// the loop boundary when the time wrapped).
// [for tests] poses one animation without a state, to observe its timelines;
// the engine applies through the animation state.
void Animation_Apply(const Animation& animation, Skeleton& skeleton, float last_time, float time, bool loop,
                     std::vector<Event>* events, float alpha, MixBlend blend, MixDirection direction);
// One timeline of it (time already wrapped).
void Timeline_Apply(const Timeline& timeline, const Animation& animation, Skeleton& skeleton, float last_time,
                    float time, std::vector<Event>* events, float alpha, MixBlend blend,
                    MixDirection direction);
// The eased fraction between key `frame` and the next at `percent` (0..1)
// of the time between them, by that key's curve.
float Timeline_CurvePercent(const Timeline& timeline, int frame, float percent);
// The Bézier from (0,0) to (1,1) with controls (cx1,cy1), (cx2,cy2), at x.
float Bezier_Solve(float cx1, float cy1, float cx2, float cy2, float x);

}  // namespace skel
