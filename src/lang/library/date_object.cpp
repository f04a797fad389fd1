/*
 * Converts calendar fields to milliseconds and back, and builds the script's Date constructor on
 * top of that. JS_MakeDay and JS_MakeTime turn fields into a day number and a time within the day;
 * JS_YearFromTime recovers the year, and month and date follow from the day within it. The
 * constructor stores the clipped time in "[[PrimitiveValue]]", where JS_Date_toISOString reads it
 * back. JS_InitDate must run before a Date is made, since it sets the prototype JS_NewDateObject
 * uses; JS_DateReset drops that prototype again.
 */
#include "lang/library/date_object.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "core/values/fetch.h"
#include "core/values/number_convert.h"
#include "core/text/utf8.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/exceptions.h"
#include "lang/library/library_support.h"
#include "lang/objects/property_define.h"
#include "lang/objects/standard_object.h"

namespace {

// Days before each month in a common year; the code that reads it corrects for the leap day.
constexpr double kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

DateClock g_clock = nullptr;
KXObjectBase* g_date_prototype = nullptr;

double system_seconds() { return static_cast<double>(std::time(nullptr)); }

bool is_finite(double x) { return std::isfinite(x); }

double leap(double time) { return JS_DaysInYear(JS_YearFromTime(time)) == 366 ? 1 : 0; }

double day_in_year(double time)
{
    return std::floor(time / JS_MS_PER_DAY) - JS_DayFromYear(JS_YearFromTime(time));
}

// fmod keeps the sign of x, so a negative remainder is shifted up by m: for a time of -1 the
// millisecond part is -1 + 1000 = 999.
double positive_modulo(double x, double m)
{
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

// Reads the date layout: each field is a separator and a fixed count of
// digits; false once the text stops matching.
struct DateReader {
    const char* cursor;

    // Decodes through a copy because UTF8_DecodeChar moves the pointer it is given; 0 stands for
    // the end of the text.
    uint32_t peek() const
    {
        const char* p = cursor;
        return *p == 0 ? 0 : UTF8_DecodeChar(p);
    }
    bool take(uint32_t separator)
    {
        if (*cursor == 0 || peek() != separator) return false;
        UTF8_DecodeChar(cursor);
        return true;
    }
    // All or nothing: the cursor moves and the value is written only once the full count of digits
    // was read, so a short field leaves the caller's default in place.
    bool digits(int count, double* value)
    {
        const char* p = cursor;
        double number = 0;
        for (int i = 0; i < count; ++i) {
            if (*p == 0) return false;
            const uint32_t c = UTF8_DecodeChar(p);
            if (c < '0' || c > '9') return false;
            number = number * 10 + (c - '0');
        }
        cursor = p;
        *value = number;
        return true;
    }
};

void set_iso_part(int* out, double value) { *out = Number_TruncInt32(value); }

}  // namespace

double JS_DaysInYear(double y)
{
    const bool isLeap = std::fmod(y, 4) == 0 && (std::fmod(y, 100) != 0 || std::fmod(y, 400) == 0);
    return isLeap ? 366 : 365;
}

double JS_DayFromYear(double y)
{
    // 365 days a year plus the leap days passed since 1970. For 1973 that is 1095 + 1 - 0 + 0 =
    // 1096, the extra day being that of 1972.
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double JS_TimeFromYear(double y) { return JS_MS_PER_DAY * JS_DayFromYear(std::floor(y)); }

double JS_YearFromTime(double t)
{
    if (!is_finite(t)) return JS_NaN();
    // Divides by the mean year length, then corrects against the real year starts. The first
    // instant of 1971 is day 365, and 365 / 365.2425 rounds down to 0, so the guess is 1970 and
    // the second loop moves it to 1971.
    double y = std::floor(t / (JS_MS_PER_DAY * 365.2425)) + 1970;
    // The estimate is off by at most one year; far out, doubles no longer
    // tell neighbouring years apart, so the correction is bounded.
    for (int i = 0; i < 4 && JS_TimeFromYear(y) > t; ++i) y -= 1;
    for (int i = 0; i < 4 && JS_TimeFromYear(y + 1) <= t; ++i) y += 1;
    return y;
}

double JS_MonthFromTime(double t)
{
    const double d = day_in_year(t);
    const double l = leap(t);
    if (d < 31) return 0;
    // Where February to December end in a common year, in days counted from 0; a leap day shifts
    // them all by one. 29 February 2024 is day 59, which is below 59 + 1, so it gives month 1.
    const double limits[11] = {59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    for (int m = 0; m < 11; ++m)
        if (d < limits[m] + l) return m + 1;
    return 11;
}

double JS_DateFromTime(double t)
{
    const double d = day_in_year(t);
    const double l = leap(t);
    const int month = static_cast<int>(JS_MonthFromTime(t));
    if (month == 0) return d + 1;
    if (month == 1) return d - 30;
    // Days of the year count from 0, dates from 1. 1 March 2024 is day 60: 60 - (59 - 1) - 1 = 1.
    return d - (kMonthStart[month] - 1) - l;
}

double JS_MakeTime(double h, double m, double s, double ms)
{
    if (!is_finite(h) || !is_finite(m) || !is_finite(s) || !is_finite(ms)) return JS_NaN();
    return std::floor(h) * 3600000 + std::floor(m) * 60000 + std::floor(s) * 1000 + std::floor(ms);
}

double JS_MakeDay(double year, double month, double date)
{
    if (!is_finite(year) || !is_finite(month) || !is_finite(date)) return JS_NaN();
    const double m = std::floor(month);
    // Months outside 0 to 11 carry into the year: month -1 of 2024 gives ym 2023 and mn 11, the
    // December before.
    const double ym = std::floor(year) + std::floor(m / 12);
    const double mn = m - 12 * std::floor(m / 12);
    const int index = static_cast<int>(mn);
    if (index < 0 || index > 11) return JS_NaN();
    double day = JS_DayFromYear(ym) + kMonthStart[index];
    // The table has no leap day, so it is added from March on. 1 March 2024 is 19723 + 59 + 1 + 1
    // - 1 = 19783.
    if (mn >= 2 && JS_DaysInYear(ym) == 366) day += 1;
    return day + std::floor(date) - 1;
}

double JS_MakeDate(double day, double time)
{
    if (!is_finite(day) || !is_finite(time)) return JS_NaN();
    return day * JS_MS_PER_DAY + time;
}

double JS_TimeClip(double t)
{
    if (!is_finite(t) || std::fabs(t) > 8.64e15) return JS_NaN();
    return std::floor(t);
}

double JS_DateParseText(const char* text)
{
    double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
    double sign = 1, offsetHours = 0, offsetMinutes = 0;
    DateReader r{text != nullptr ? text : ""};
    // The chain stops at the first mismatch and later fields keep their defaults, so "2024-03"
    // means 1 March 2024 at midnight. Fields are not range-checked: JS_MakeDay carries month 13
    // into January of the next year. Text that does not start with four digits gives time 0.
    if (r.digits(4, &year) && r.take('-') && r.digits(2, &month) && r.take('-') && r.digits(2, &day) &&
        r.take('T') && r.digits(2, &hours) && r.take(':') && r.digits(2, &minutes) && r.take(':') &&
        r.digits(2, &seconds) && r.take(':') && r.digits(3, &ms)) {
        const bool plus = r.take('+');
        const bool minus = !plus && r.take('-');
        if (minus) sign = -1;
        if ((plus || minus) && r.digits(2, &offsetHours) && r.take(':')) r.digits(2, &offsetMinutes);
    }
    const double dayNumber = JS_MakeDay(year, month - 1, day);
    const double time = JS_MakeTime(hours, minutes, seconds, ms);
    if (!is_finite(dayNumber) || !is_finite(time)) return JS_NaN();
    return dayNumber * JS_MS_PER_DAY + time + sign * JS_MakeTime(offsetHours, offsetMinutes, 0, 0);
}

void JS_SetDateClock(DateClock clock) { g_clock = clock; }
double JS_DateNowSeconds() { return std::floor(g_clock != nullptr ? g_clock() : system_seconds()); }

KXObjectBase* JS_DatePrototype() { return g_date_prototype; }
void JS_DateReset()
{
    g_date_prototype = nullptr;
    g_clock = nullptr;
}

void JS_NewDateObject(RValue* result, double time)
{
    KXObjectBase* date = JS_NewPlainObject(g_date_prototype, "Date");
    date->AddReal("[[PrimitiveValue]]", time, 0);
    JS_SetResultObject(result, date);
}

void JS_Date_construct(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    double time = 0;
    if (argc == 0) {
        time = JS_DateNowSeconds() * 1000;
    } else if (argc == 1) {
        time = args[0].Kind() == VALUE_STRING ? JS_DateParseText(RValue_GetStringText(&args[0])) : KXGetReal(args, 0);
    } else {
        // Arguments left out keep these defaults, the date being 1 because dates count from 1. A
        // year from 0 to 99 is taken as 1900 onwards, so 99 becomes 1999. Arguments past the
        // seventh are not read.
        double parts[7] = {0, 0, 1, 0, 0, 0, 0};
        for (int i = 0; i < argc && i < 7; ++i) parts[i] = KXGetReal(args, i);
        if (!std::isnan(parts[0]) && parts[0] >= 0 && parts[0] <= 99) parts[0] += 1900;
        // Reading an argument may have raised an exception; the time is then 0 instead of being
        // computed from such parts, and an object is still made.
        if (JS_Exception().pending) {
            time = 0;
        } else {
            const double day = JS_MakeDay(parts[0], parts[1], parts[2]);
            time = JS_TimeClip(std::floor(JS_MakeDate(day, JS_MakeTime(parts[3], parts[4], parts[5], parts[6]))));
        }
    }
    JS_NewDateObject(result, JS_TimeClip(time));
}

void JS_Date_call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue date = RValue_MakeUndefined();
    JS_Date_construct(&date, self, other, argc, args);
    RValue text = RValue_MakeUndefined();
    const int code = JS_ToString(&text, &date);
    // On success the text's contents pass to result, which is freed first, so text must not be
    // freed as well. On failure result stays as it was.
    if (code == 0) {
        RValue_Free(result);
        *result = text;
    } else {
        RValue_Free(&text);
    }
}

void JS_Date_now(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    JS_SetResultReal(result, JS_DateNowSeconds() * 1000);
}

void JS_Date_UTC(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The defaults and the year rule are those of JS_Date_construct, but the answer is a plain
    // number, not an object.
    double parts[7] = {0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < argc && i < 7; ++i) parts[i] = KXGetReal(args, i);
    if (!std::isnan(parts[0]) && parts[0] >= 0 && parts[0] <= 99) parts[0] += 1900;
    const double day = JS_MakeDay(parts[0], parts[1], parts[2]);
    const double time = JS_MakeTime(parts[3], parts[4], parts[5], parts[6]);
    JS_SetResultReal(result, !is_finite(day) || !is_finite(time) ? JS_NaN() : JS_TimeClip(day * JS_MS_PER_DAY + time));
}

void JS_Date_parse(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = argc > 0 ? KXGetString(args, 0) : nullptr;
    JS_SetResultReal(result, JS_DateParseText(text));
}

void JS_Date_toISOString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = JS_SelfObject(self);
    RValue value = RValue_MakeUndefined();
    // The unset kind marks that no stored time was found, which ends in the same RangeError as a
    // time that is not finite.
    value.kind = VALUE_UNSET;
    if (object != nullptr) JS_DefaultGetOwnProperty(object, &value, "[[PrimitiveValue]]");
    RValue number = RValue_MakeReal(JS_NaN());
    if (value.Kind() != VALUE_UNSET) JS_ToNumber(&number, &value);
    const double t = number.val;
    if (value.Kind() == VALUE_UNSET || !is_finite(t)) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    int year, month, day, hours, minutes, seconds, ms;
    // Flooring before the modulo keeps times before 1970 right: t = -1 gives 999 ms, 59 s, 59 min
    // and 23 h on 31 December 1969.
    set_iso_part(&ms, positive_modulo(t, 1000));
    set_iso_part(&seconds, positive_modulo(std::floor(t / 1000), 60));
    set_iso_part(&minutes, positive_modulo(std::floor(t / 60000), 60));
    set_iso_part(&hours, positive_modulo(std::floor(t / 3600000), 24));
    set_iso_part(&day, JS_DateFromTime(t));
    set_iso_part(&month, JS_MonthFromTime(t) + 1);
    set_iso_part(&year, JS_YearFromTime(t));
    // Seven ints of at most 11 characters, 7 fixed characters and the terminator come to 85 bytes.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hours, minutes, seconds,
                  ms);
    JS_SetResultText(result, text);
}

void JS_Unimplemented(RValue*, CInstance*, CInstance*, int, RValue*)
{
    JS_ThrowReferenceError("unimplemented function");
}

void JS_InitDate()
{
    KXObjectBase* prototype = JS_NewPlainObject(JS_Prototypes().object, "Date");
    g_date_prototype = prototype;
    static const char* const kMethods[] = {
        "toString",         "toDateString",      "toTimeString",       "toLocaleString",   "toLocaleDateString",
        "toLocaleTimeString", "valueOf",         "getTime",            "getFullYear",      "getUTCFullYear",
        "getMonth",         "getUTCMonth",       "getDate",            "getUTCDate",       "getDay",
        "getUTCDay",        "getHours",          "getUTCHours",        "getMinutes",       "getUTCMinutes",
        "getSeconds",       "getUTCSeconds",     "getMilliseconds",    "getUTCMilliseconds", "getTimezoneOffset",
        "setTime",          "setMilliseconds",   "setUTCMilliseconds", "setSeconds",       "setUTCSeconds",
        "setMinutes",       "setUTCMinutes",     "setHours",           "setUTCHours",      "setDate",
        "setUTCDate",       "setMonth",          "setUTCMonth",        "setFullYear",      "setUTCFullYear",
        "toUTCString",      "toISOString",       "toJSON",
    };
    // Each listed name gets a method, so calling one that has no implementation raises the
    // ReferenceError of JS_Unimplemented.
    for (const char* name : kMethods) {
        const bool works = std::string_view(name) == "toISOString";
        JS_BindMethod(prototype, name, works ? JS_Date_toISOString : JS_Unimplemented, 0, kMethodAttributes);
    }
    CScriptRef* constructor = JS_NewFunction(JS_Date_call, 7, false);
    // A plain call runs JS_Date_call; construct is the separate entry that makes an object.
    constructor->construct = JS_ConstructWith<JS_Date_construct>;
    JS_BindMethod(constructor, "now", JS_Date_now, 0, 0);
    JS_BindMethod(constructor, "UTC", JS_Date_UTC, 7, 0);
    JS_BindMethod(constructor, "parse", JS_Date_parse, 0, 0);
    JS_LinkConstructor(constructor, prototype, 0, kMethodAttributes, "Date");
}
