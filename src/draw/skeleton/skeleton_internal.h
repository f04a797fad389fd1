// Shared by the runtime's own files; not part of its interface.
#pragma once

#include <cmath>

#include "draw/skeleton/animation.h"
#include "draw/skeleton/skeleton.h"

namespace skel {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kRadDeg = 180.0f / kPi;

// Degrees into (-180, 180].
inline float WrapDegrees(float degrees) {
    if (!std::isfinite(degrees)) return 0;
    if (degrees > 180 || degrees <= -180) degrees -= 360 * std::ceil(degrees / 360 - 0.5f);
    return degrees;
}
// The skeleton's scale with the y-down switch applied.
void SkeletonScale(const Skeleton& skeleton, float* sx, float* sy);
// The 2×2 matrix a bone's local matrix is multiplied by (its inheritance).
void EffectiveParent(const Skeleton& skeleton, const Bone& bone, float m[4]);

// Timeline_Apply of a rotate, translate, scale or shear timeline.
void BoneTimeline_Apply(const Timeline& timeline, Skeleton& skeleton, float time, float alpha, MixBlend blend);

void IkConstraint_Apply(Skeleton& skeleton, int index);
void TransformConstraint_Apply(Skeleton& skeleton, int index);
void PathConstraint_Apply(Skeleton& skeleton, int index);

}  // namespace skel
