// Engine routines of the numeric built-ins: random numbers over the engine
// generator (core/random.h), rounding, logarithms, trigonometry that works in
// single precision and snaps results near zero to 0, aggregates over value
// lists, and the direct Math_* forms compiled game code calls with raw
// numbers. Routines that take value lists read them with the argument
// fetchers, so their errors name the running built-in.
#pragma once

#include <cstdint>

#include "core/maths/geometry.h"
#include "core/values/rvalue.h"

// Random numbers.
double Math_Random(double x);                             // [0, x)
double Math_RandomRange(double a, double b);              // [smaller, larger)
int64_t Math_IRandom(int64_t n);                          // [0, n] or [n, 0]
int64_t Math_IRandomRangeInt64(int64_t a, int64_t b);     // [smaller, larger]

// Rounding and powers.
double Math_Round(double x);    // halves to even; outside 32 bits -2147483648
double Math_Frac(double x);     // x minus its truncation
double Math_SignOf(double x);   // -1, 0 or 1; NaN 0
double Math_Abs(double x);
double Math_Sqrt(double x);     // negative: reported, 0
double Math_Log2(double x);
double Math_LogN(double base, double x);
double Math_Clamp(double x, double low, double high);
double Math_Lerp(double a, double b, double t);
double Math_DegToRad(double x);
double Math_RadToDeg(double x);
// math_set_epsilon: takes x when 0 <= x < 1 (0 stands for 1e-11); other
// values are ignored.
void Math_SetEpsilonChecked(double x);
// Signed difference of two directions in degrees, in [-180, 180).
double Math_AngleDifference(float a, float b);

// Trigonometry of the built-ins: single-precision arguments, results rounded
// to float and snapped to 0 below 1e-5. Inverse sine and cosine report an
// argument outside [-1, 1] and answer 0.
double Math_Snap(float r);
double Math_SnapSin(float x);
double Math_SnapCos(float x);
double Math_SnapTan(float x);
double Math_SnapDSin(float degrees);
double Math_SnapDCos(float degrees);
double Math_SnapDTan(float degrees);
double Math_SnapArcSin(float x);
double Math_SnapArcCos(float x);
double Math_SnapDArcSin(float x);
double Math_SnapDArcCos(float x);
double Math_SnapArcTan(float x);
double Math_SnapDArcTan(float x);
double Math_SnapArcTan2(float y, float x);
double Math_SnapDArcTan2(float y, float x);

// Aggregates over count contiguous values (reals read with KXGetReal). The
// value-answering ones release the result before storing.
double Math_Mean(int count, const RValue* values);
double Math_Median(int count, const RValue* values);
// The result becomes a copy of the value whose real is smallest (largest);
// ties keep the earliest; no values give the Real 0.
void Math_MinOf(RValue* result, int count, const RValue* values);
void Math_MaxOf(RValue* result, int count, const RValue* values);
// The result becomes a copy of a randomly chosen value; none give the Real 0.
void Math_ChooseOf(RValue* result, int count, const RValue* values);
