// The three-way comparison of two values that native code and the data
// structures use for every value-to-value comparison: -1, 0 or 1 by the pair
// of kinds. Reals and bools are equal within the tolerance (the math epsilon
// for game code, the structures' own precision for them); mixed numeric kinds
// compare their numbers; strings by unsigned bytes; arrays only by identity;
// a pair of kinds without a rule is never equal (-1 when the left is a Real).
#pragma once

#include "core/values/rvalue.h"

int RValue_Compare(const RValue* left, const RValue* right, double tolerance);
