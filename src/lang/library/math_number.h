// The Math object and the Number constructor with its prototype methods.
// Math reads every argument through ToNumber and then the real fetcher, so
// NaN and the infinities count as 0. Number texts use the C library's
// printf forms in the C locale.
#pragma once

#include "core/values/builtin_function.h"

void JS_InitMath();
void JS_InitNumber();

void JS_Math_abs(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_acos(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_asin(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_atan(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_ceil(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_cos(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_exp(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_floor(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_log(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_sin(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_sqrt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_tan(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_atan2(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_max(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_min(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_pow(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Ties to even into a 32-bit integer; outside it -2147483648.
void JS_Math_round(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

void JS_Number_Call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_toString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_toLocaleString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_valueOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Receivers without "[[PrimitiveValue]]" throw TypeError "NoMessage".
void JS_Number_toFixed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_toExponential(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_toPrecision(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
