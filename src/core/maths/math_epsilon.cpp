/*
 * Defines the single process-wide tolerance behind the header's inline accessors.
 */
#include "core/maths/math_epsilon.h"

double g_MathEpsilon = MATH_EPSILON_DEFAULT;
