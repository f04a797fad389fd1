// The value conventions of the built-in variable accessors: a setter takes
// its value as a real (leniently converted), narrows it to single precision,
// rounds halves to even or truncates; a getter yields a Real.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/values/fetch.h"
#include "core/values/rvalue.h"

inline double Var_Real(RValue* value) { return value->Kind() == VALUE_REAL ? value->val : RValue_AsReal(value); }
inline float Var_Float(RValue* value) { return float(Var_Real(value)); }

// Out-of-range and NaN results saturate instead of being undefined casts.
inline int32_t Var_ClampInt32(double d)
{
    if (std::isnan(d)) return 0;
    if (d <= -2147483648.0) return INT32_MIN;
    if (d >= 2147483647.0) return INT32_MAX;
    return int32_t(d);
}
// Nearest integer, halves to the even neighbour.
inline int32_t Var_Round(double d) { return Var_ClampInt32(std::nearbyint(d)); }
inline int32_t Var_Rounded(RValue* value) { return Var_Round(Var_Real(value)); }
inline int32_t Var_FloatRounded(RValue* value) { return Var_Round(double(Var_Float(value))); }
inline int32_t Var_Truncated(RValue* value) { return Var_ClampInt32(std::trunc(Var_Real(value))); }

inline bool Var_Yield(RValue* out, double d)
{
    *out = RValue_MakeReal(d);
    return true;
}

// The slot of the eight room backgrounds and views: out-of-range and no
// index select slot 0.
inline int32_t Var_Slot(int32_t arrayIndex) { return arrayIndex < 0 || arrayIndex > 7 ? 0 : arrayIndex; }
