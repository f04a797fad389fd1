// The math epsilon: two reals count as equal when they differ by at most it
// (compiled-code comparisons, the interpreter, array_equals, value searches).
// 1e-10 at start; math_set_epsilon checks its argument before storing it here.
#pragma once

inline constexpr double MATH_EPSILON_DEFAULT = 1e-10;

extern double g_MathEpsilon;

inline double Math_GetEpsilon() { return g_MathEpsilon; }
inline void Math_SetEpsilon(double epsilon) { g_MathEpsilon = epsilon; }
// Back to the start value.
inline void Math_ResetEpsilon() { g_MathEpsilon = MATH_EPSILON_DEFAULT; }  // [for tests]
