// Date: time values are reals counting milliseconds since 1970-01-01 UTC,
// with the calendar arithmetic of the edition-5 date model and no time
// zones (local time is UTC). Only "toISOString" of the prototype works;
// every other method throws ReferenceError "unimplemented function". The
// current time comes from a calendar-seconds clock tests can set.
#pragma once

#include "core/values/builtin_function.h"
#include "lang/objects/script_object.h"

constexpr double JS_MS_PER_DAY = 86400000.0;

double JS_DaysInYear(double year);
double JS_DayFromYear(double year);
double JS_TimeFromYear(double year);
// Computed, not stepped: any finite time answers at once; NaN for others.
double JS_YearFromTime(double time);
double JS_MonthFromTime(double time);
double JS_DateFromTime(double time);
double JS_MakeTime(double hours, double minutes, double seconds, double milliseconds);
double JS_MakeDay(double year, double month, double date);
double JS_MakeDate(double day, double time);
// NaN beyond 8.64e15 in magnitude or when not finite; otherwise floored.
double JS_TimeClip(double time);
// The layout NNNN-NN-NNTNN:NN:NN:NNN followed by an offset (+ or -)NN:NN;
// a field that does not match ends the text, the rest take their defaults.
// The offset is added. Never reads past the end of the text.
double JS_DateParseText(const char* text);

// Seconds since the epoch; null restores the system clock. The time is
// read in whole seconds.
using DateClock = double (*)();
void JS_SetDateClock(DateClock clock);  // [for tests]
double JS_DateNowSeconds();

// The Date prototype and constructor with its statics (start-up step 10).
void JS_InitDate();
KXObjectBase* JS_DatePrototype();
void JS_DateReset();

void JS_NewDateObject(RValue* result, double time);
void JS_Date_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Date called as a function: the text of a new Date (which throws, its
// "toString" being unimplemented).
void JS_Date_call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_now(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_UTC(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_parse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// RangeError "NoMessage" without "[[PrimitiveValue]]" or for a time that is
// not finite.
void JS_Date_toISOString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Unimplemented(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
