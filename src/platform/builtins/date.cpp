// Breakdowns use the C library's reentrant calls with our own range limits,
// so every platform answers alike for moments outside 1970..3000. Field
// arithmetic on script integers is done in 64 bits: a sum that leaves the
// calendar fields' range is a failed conversion, not an overflow.
#include "platform/builtins/date.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Used by Date_BreakdownUtc alone. Local breakdowns and the conversion back to seconds both refuse
// anything below 0.
constexpr int64_t kUtcEarliest = -43200;  // the UTC breakdown still takes the last 12 hours of 1969
constexpr const char* kConversionError = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";

// Chooses UTC or local time for creating dates, for Date_Breakdown and for Date_GetCurrentTime;
// F_DateInc ignores it. It is a plain global without a lock, and Date_Reset puts it back to local.
bool g_utc = false;
// Replacement for the system clock; null means the system clock is read.
DateClock g_clock = nullptr;

int64_t SystemClock() { return static_cast<int64_t>(std::time(nullptr)); }

// Index 0 is January. February holds its ordinary 28 days, and Date_DaysInMonth adds the leap day.
const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Fields in range of the C library's int, else false.
bool FitsInt(int64_t v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

// Fields -> seconds as UTC or local time; -1 when they name no moment of the calendar.
int64_t FieldsToSeconds(std::tm fields, bool utc)
{
    // The C library is left to decide whether daylight saving applies. The fields come by value
    // because both conversions normalise them in place: month index 12 turns into January of the
    // next year.
    fields.tm_isdst = -1;
    const time_t t = utc ? timegm(&fields) : std::mktime(&fields);
    // -1 is the library's failure value and also the last second of 1969, so the two can't be told
    // apart; both count as no date.
    if (t == static_cast<time_t>(-1)) return -1;
    const int64_t seconds = static_cast<int64_t>(t);
    // The limits apply to the UTC second, not to the fields. Midnight of 1 January 1970 local
    // time, two hours ahead of UTC, is -7200 and is refused.
    if (seconds < 0 || seconds > kDateLastSecond) return -1;
    return seconds;
}

void SetText(RValue* result, const char* text) { RValue_SetString(result, text); }

double DateArg(RValue* args, int i) { return KXGetReal(args, i); }

// Script argument to calendar fields in one step, in the zone g_utc selects. On false the fields
// are not to be used, and each caller picks its own answer for that case.
bool BreakArg(RValue* args, int i, std::tm* out) { return Date_Breakdown(Date_ToSeconds(DateArg(args, i)), out); }

// Creation.

double Create(int64_t year_field, int64_t month_field, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    // Expects the C library's field bases: years since 1900 and months from 0.
    int64_t t = -1;
    // Only year and month are tested, because callers have subtracted from them in 64 bits. The
    // other fields come straight from 32-bit values or are 0.
    if (FitsInt(year_field) && FitsInt(month_field)) {
        std::tm fields{};
        fields.tm_year = static_cast<int>(year_field);
        fields.tm_mon = static_cast<int>(month_field);
        fields.tm_mday = static_cast<int>(day);
        fields.tm_hour = static_cast<int>(hour);
        fields.tm_min = static_cast<int>(minute);
        fields.tm_sec = static_cast<int>(second);
        t = FieldsToSeconds(fields, g_utc);
    }
    // Inside a caught context the run goes on with t = -1.
    if (t == -1) Error_ReportRuntime(kConversionError, true);
    // After a failure this is half a second before the epoch, which Date_ToSeconds reads back as
    // second 0.
    return Date_FromSeconds(t);
}

void F_DateCreateDatetime(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // March 2024 arrives as 2024 and 3 and goes on as 124 and 2. Years before 1900 are raised to
    // 1900 here; date_create_date passes them on as they are.
    int64_t year = int64_t(KXGetInt32(args, 0)) - 1900;
    if (year < 0) year = 0;
    RValue_ReplaceReal(result, Create(year, int64_t(KXGetInt32(args, 1)) - 1, KXGetInt32(args, 2), KXGetInt32(args, 3),
                           KXGetInt32(args, 4), KXGetInt32(args, 5)));
}

void F_DateCreateDate(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Create(int64_t(KXGetInt32(args, 0)) - 1900, int64_t(KXGetInt32(args, 1)) - 1, KXGetInt32(args, 2), 0, 0, 0));
}

void F_DateCreateTime(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Create(0, 0, 0, KXGetInt32(args, 0), KXGetInt32(args, 1), KXGetInt32(args, 2)));
}

// Checks.

bool ValidTime(int32_t hour, int32_t minute, int32_t second)
{
    // The unsigned cast folds both bounds into one comparison: -1 becomes 4294967295 and fails.
    // Second 60 is refused, so leap seconds do not pass.
    return uint32_t(hour) <= 23 && uint32_t(minute) <= 59 && uint32_t(second) <= 59;
}

void F_DateValidDatetime(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Scripts give year, month, day while Date_IsValidDate takes day, month, year, hence the
    // indices 2, 1, 0. If the date is invalid, the time arguments are not converted at all.
    const bool ok = Date_IsValidDate(KXGetInt32(args, 2), KXGetInt32(args, 1), KXGetInt32(args, 0)) &&
                    ValidTime(KXGetInt32(args, 3), KXGetInt32(args, 4), KXGetInt32(args, 5));
    RValue_ReplaceReal(result, ok ? 1 : 0);
}

void F_DateValidDate(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Date_IsValidDate(KXGetInt32(args, 2), KXGetInt32(args, 1), KXGetInt32(args, 0)) ? 1 : 0);
}

void F_DateValidTime(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, ValidTime(KXGetInt32(args, 0), KXGetInt32(args, 1), KXGetInt32(args, 2)) ? 1 : 0);
}

// Stepping: always in UTC, so a step never lands in a daylight-saving gap.

enum class Unit { kYear, kMonth, kWeek, kDay, kHour, kMinute, kSecond };

// Breaks the date into UTC fields, moves one field and lets the conversion back carry the excess.
// One month after 31 January 2023 is 31 February, which comes out as 3 March. A day is exactly
// 86400 seconds, so the local clock time can shift by an hour across a daylight-saving change.
template <Unit U>
void F_DateInc(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm fields{};
    if (!Date_BreakdownUtc(Date_ToSeconds(DateArg(args, 0)), &fields)) {
        // An unreadable date gives the plain number -1, unlike a step that leaves the range, which
        // ends in Date_FromSeconds(-1).
        RValue_ReplaceReal(result, -1);
        return;
    }
    // Held in 64 bits so that the largest 32-bit amount times 7 cannot overflow; FitsInt then
    // turns such a sum away.
    const int64_t amount = KXGetInt32(args, 1);
    int* field = nullptr;
    int64_t step = amount;
    switch (U) {
    case Unit::kYear: field = &fields.tm_year; break;
    case Unit::kMonth: field = &fields.tm_mon; break;
    case Unit::kWeek: field = &fields.tm_mday, step = amount * 7; break;
    case Unit::kDay: field = &fields.tm_mday; break;
    case Unit::kHour: field = &fields.tm_hour; break;
    case Unit::kMinute: field = &fields.tm_min; break;
    case Unit::kSecond: field = &fields.tm_sec; break;
    }
    const int64_t moved = int64_t(*field) + step;
    int64_t t = -1;
    if (FitsInt(moved)) {
        *field = static_cast<int>(moved);
        t = FieldsToSeconds(fields, true);
    }
    // Still -1 when the sum did not fit or the moved date lies outside the accepted range; no
    // error is reported for either.
    RValue_ReplaceReal(result, Date_FromSeconds(t));
}

// Getters.

enum class Field { kYear, kMonth, kDay, kHour, kMinute, kSecond, kWeekday };

// Reads one field in the zone selected by g_utc, so the same date can give another hour, or even
// another day, after date_set_timezone.
template <Field F>
void F_DateGet(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t{};
    if (!BreakArg(args, 0, &t)) {
        RValue_ReplaceReal(result, -1);
        return;
    }
    int value = 0;
    switch (F) {
    // Years and months are shifted back from the C library's bases; the weekday is passed through,
    // with 0 for Sunday.
    case Field::kYear: value = t.tm_year + 1900; break;
    case Field::kMonth: value = t.tm_mon + 1; break;
    case Field::kDay: value = t.tm_mday; break;
    case Field::kHour: value = t.tm_hour; break;
    case Field::kMinute: value = t.tm_min; break;
    case Field::kSecond: value = t.tm_sec; break;
    case Field::kWeekday: value = t.tm_wday; break;
    }
    RValue_ReplaceReal(result, value);
}

enum class OfYear { kWeek, kDay, kHour, kMinute, kSecond };

// Counts from the start of the date's year, for values the broken-down fields do not use directly.
template <OfYear Y>
void F_DateOfYear(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t{};
    if (!BreakArg(args, 0, &t)) {
        // An unreadable date answers -1 for the week but 0 for the other four.
        RValue_ReplaceReal(result, Y == OfYear::kWeek ? -1 : 0);
        return;
    }
    const int32_t year = t.tm_year + 1900, month = t.tm_mon + 1;
    // Passing the day plus one makes the count start at 1: on 1 January the sum is one full day,
    // giving 1, and on 1 February it is 31 + 1, giving 32.
    const int32_t day_of_year = Date_SecondsIntoYear(year, month, t.tm_mday + 1, t.tm_hour, t.tm_min, t.tm_sec) / 86400;
    const int32_t seconds = Date_SecondsIntoYear(year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    double value = 0;
    switch (Y) {
    // The quotient is rounded down from the 1-based day, so 1 to 6 January are week 0 and 7
    // January starts week 1.
    case OfYear::kWeek: value = std::floor(day_of_year / 7.0); break;
    case OfYear::kDay: value = day_of_year; break;
    // Integer division drops the started hour: 1 January 01:59 gives 1. Minutes work the same way.
    case OfYear::kHour: value = seconds / 3600; break;
    case OfYear::kMinute: value = seconds / 60; break;
    case OfYear::kSecond: value = seconds; break;
    }
    RValue_ReplaceReal(result, value);
}

// Spans and comparisons.

enum class Span { kYear, kMonth, kWeek, kDay, kHour, kMinute, kSecond };

template <Span S>
void F_DateSpan(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const double a = DateArg(args, 0), b = DateArg(args, 1);
    const double diff = std::fabs(a - b);
    double value = 0;
    switch (S) {
    case Span::kYear: value = diff * 0.0027378507871321013; break;  // / 365.25
    case Span::kMonth: value = diff * 0.03285420944558522; break;   // * 12 / 365.25
    case Span::kWeek: value = diff / 7.0; break;
    case Span::kDay: value = a > b ? a - b : b - a; break;
    case Span::kHour: value = diff * 24.0; break;
    case Span::kMinute: value = diff * 1440.0; break;
    case Span::kSecond: value = diff * 86400.0; break;
    }
    RValue_ReplaceReal(result, value);
}

// 1 when the first is later, -1 when it is earlier, else 0; a NaN on either side also ends at 0,
// as both tests fail.
double Compare(double a, double b) { return a > b ? 1 : (a < b ? -1 : 0); }

void F_DateCompareDatetime(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Compare(DateArg(args, 0), DateArg(args, 1)));
}

void F_DateCompareDate(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Compares the integer conversions of the two numbers and no calendar fields, so g_utc plays
    // no part.
    RValue_ReplaceReal(result, Compare(KXGetInt32(args, 0), KXGetInt32(args, 1)));
}

// Truncation goes towards zero, so the sign is kept: 45000.75 gives 0.75, and -1.25 gives -0.25.
double FractionOf(double d) { return d - std::trunc(d); }

void F_DateCompareTime(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, Compare(FractionOf(DateArg(args, 0)), FractionOf(DateArg(args, 1))));
}

void F_DateDateOf(RValue* result, CInstance*, CInstance*, int, RValue* args) { RValue_ReplaceReal(result, std::trunc(DateArg(args, 0))); }

void F_DateTimeOf(RValue* result, CInstance*, CInstance*, int, RValue* args) { RValue_ReplaceReal(result, FractionOf(DateArg(args, 0))); }

// Text in the user's locale; the locale goes back to what it was.
template <char Conversion>
void F_DateString(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t{};
    if (!BreakArg(args, 0, &t)) {
        SetText(result, "invalid time");
        return;
    }
    const char* current = std::setlocale(LC_TIME, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    const std::string saved = current != nullptr ? current : "C";
    // The locale belongs to the whole process, so other threads see the change until it is
    // restored below.
    std::setlocale(LC_TIME, "");
    char text[1024];
    const char format[3] = {'%', Conversion, '\0'};
    const size_t length = std::strftime(text, sizeof text, format, &t);
    // strftime answers 0 when the text does not fit and leaves the buffer undefined; ending it at
    // index 0 then yields an empty text.
    text[length < sizeof text ? length : 0] = '\0';
    std::setlocale(LC_TIME, saved.c_str());
    SetText(result, text);
}

// Calendar facts of the date's year and month.

void F_DateDaysInMonth(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t{};
    // An unreadable date answers 0, a length no month has.
    RValue_ReplaceReal(result, BreakArg(args, 0, &t) ? Date_DaysInMonth(t.tm_year + 1900, t.tm_mon + 1) : 0);
}

void F_DateDaysInYear(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t{};
    // The condition is the whole "readable and leap" test, so an unreadable date answers 365.
    RValue_ReplaceReal(result, BreakArg(args, 0, &t) && Date_IsLeapYear(t.tm_year + 1900) ? 366 : 365);
}

void F_DateLeapYear(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t{};
    RValue_ReplaceReal(result, BreakArg(args, 0, &t) && Date_IsLeapYear(t.tm_year + 1900) ? 1 : 0);
}

void F_DateIsToday(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm date{}, now{};
    // Both moments are broken down in the same zone, and "today" therefore changes at midnight of
    // the zone that g_utc selects.
    const bool same = BreakArg(args, 0, &date) && Date_Breakdown(Date_Now(), &now) && date.tm_year == now.tm_year &&
                      date.tm_mon == now.tm_mon && date.tm_mday == now.tm_mday;
    RValue_ReplaceReal(result, same ? 1 : 0);
}

// The current moment and the setting.

void F_DateCurrent(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_ReplaceReal(result, Date_FromSeconds(Date_Now())); }

void F_DateSetTimezone(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Only later conversions change; date numbers already made keep their moment. Noon created in
    // a local zone two hours ahead of UTC reads as hour 10 once UTC is set.
    Date_SetUtc(KXGetInt32(args, 0) != 0);
    RValue_ReplaceReal(result, 0);
}

void F_DateGetTimezone(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_ReplaceReal(result, g_utc ? 1 : 0); }

struct DateRow {
    const char* name;
    BuiltinRoutine routine;
    int arg_count;
};

// One template instance per unit, field or span keeps each name tied to its case at compile time.
// The three date_current_ names share a routine and all give the full date with its time.
const DateRow kDateRows[] = {
    {"date_current_datetime", F_DateCurrent, 0},
    {"date_current_date", F_DateCurrent, 0},
    {"date_current_time", F_DateCurrent, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6},
    {"date_create_date", F_DateCreateDate, 3},
    {"date_create_time", F_DateCreateTime, 3},
    {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_valid_date", F_DateValidDate, 3},
    {"date_valid_time", F_DateValidTime, 3},
    {"date_inc_year", F_DateInc<Unit::kYear>, 2},
    {"date_inc_month", F_DateInc<Unit::kMonth>, 2},
    {"date_inc_week", F_DateInc<Unit::kWeek>, 2},
    {"date_inc_day", F_DateInc<Unit::kDay>, 2},
    {"date_inc_hour", F_DateInc<Unit::kHour>, 2},
    {"date_inc_minute", F_DateInc<Unit::kMinute>, 2},
    {"date_inc_second", F_DateInc<Unit::kSecond>, 2},
    {"date_get_year", F_DateGet<Field::kYear>, 1},
    {"date_get_month", F_DateGet<Field::kMonth>, 1},
    {"date_get_week", F_DateOfYear<OfYear::kWeek>, 1},
    {"date_get_day", F_DateGet<Field::kDay>, 1},
    {"date_get_hour", F_DateGet<Field::kHour>, 1},
    {"date_get_minute", F_DateGet<Field::kMinute>, 1},
    {"date_get_second", F_DateGet<Field::kSecond>, 1},
    {"date_get_weekday", F_DateGet<Field::kWeekday>, 1},
    {"date_get_day_of_year", F_DateOfYear<OfYear::kDay>, 1},
    {"date_get_hour_of_year", F_DateOfYear<OfYear::kHour>, 1},
    {"date_get_minute_of_year", F_DateOfYear<OfYear::kMinute>, 1},
    {"date_get_second_of_year", F_DateOfYear<OfYear::kSecond>, 1},
    {"date_year_span", F_DateSpan<Span::kYear>, 2},
    {"date_month_span", F_DateSpan<Span::kMonth>, 2},
    {"date_week_span", F_DateSpan<Span::kWeek>, 2},
    {"date_day_span", F_DateSpan<Span::kDay>, 2},
    {"date_hour_span", F_DateSpan<Span::kHour>, 2},
    {"date_minute_span", F_DateSpan<Span::kMinute>, 2},
    {"date_second_span", F_DateSpan<Span::kSecond>, 2},
    {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},
    {"date_datetime_string", F_DateString<'c'>, 1},
    {"date_date_string", F_DateString<'x'>, 1},
    {"date_time_string", F_DateString<'X'>, 1},
    {"date_days_in_month", F_DateDaysInMonth, 1},
    {"date_days_in_year", F_DateDaysInYear, 1},
    {"date_leap_year", F_DateLeapYear, 1},
    {"date_is_today", F_DateIsToday, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};
// Catches a row lost or doubled while editing; change the number along with the table.
static_assert(sizeof kDateRows / sizeof kDateRows[0] == 49);

}  // namespace

// The half second keeps rounding in the division from losing a second when Date_ToSeconds
// truncates: second 86400 is stored as 86400.5 and comes back as 86400.
double Date_FromSeconds(int64_t t) { return (static_cast<double>(t) + 0.5) / 86400.0 + kDateEpoch; }

int64_t Date_ToSeconds(double date)
{
    // 0.0001 days is 8.64 seconds, so any date that close to the epoch, on either side, reads as
    // second 0.
    if (std::fabs(date - kDateEpoch) < 0.0001) return 0;
    const double seconds = (date - kDateEpoch) * 86400.0;
    // A value no 64-bit count can hold (or NaN) names no moment at all.
    if (!(std::fabs(seconds) < 9.0e18)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(seconds);
}

bool Date_BreakdownUtc(int64_t t, std::tm* out)
{
    // Out-of-range seconds, including the smallest 64-bit value Date_ToSeconds gives for NaN,
    // leave *out untouched.
    if (t < kUtcEarliest || t > kDateLastSecond) return false;
    const time_t when = static_cast<time_t>(t);
    return gmtime_r(&when, out) != nullptr;
}

bool Date_Breakdown(int64_t t, std::tm* out)
{
    if (g_utc) return Date_BreakdownUtc(t, out);
    // Stricter than the UTC path: local time accepts nothing before second 0.
    if (t < 0 || t > kDateLastSecond) return false;
    const time_t when = static_cast<time_t>(t);
    return localtime_r(&when, out) != nullptr;
}

bool Date_IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t Date_DaysInMonth(int32_t year, int32_t month)
{
    // The 0 also guards the table index, and makes Date_IsValidDate's range of days empty.
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

// Adds the full months before this one, then the days before today. For 1 March 2024 at midnight
// that is 31 + 29 = 60 days, or 5184000 seconds. The day counts from 1, and month values past 12
// add no further months.
int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 0) return 0;
    int64_t days = 0;
    for (int32_t m = 1; m < month && m <= 12; ++m) days += Date_DaysInMonth(year, m);
    // 32-bit results as the field arithmetic has always given (wrapping, not undefined).
    return static_cast<int32_t>(static_cast<uint32_t>((((days + day - 1) * 24 + hour) * 60 + minute) * 60 + second));
}

bool Date_IsValidDate(int32_t day, int32_t month, int32_t year)
{
    // There is no upper limit on the year here, so a date can pass this check and still be refused
    // when it is created.
    if (year < 1970 || month < 1 || month > 12) return false;
    return day >= 1 && day <= Date_DaysInMonth(year, month);
}

void Date_SetUtc(bool utc) { g_utc = utc; }
bool Date_IsUtc() { return g_utc; }

// Passing null returns to the system clock. The replacement feeds the current date, date_is_today
// and Date_GetCurrentTime through Date_Now.
void Date_SetClock(DateClock clock) { g_clock = clock; }
int64_t Date_Now() { return g_clock != nullptr ? g_clock() : SystemClock(); }

// Calls the C library directly, without the range limits of Date_Breakdown; the structure starts
// zeroed.
std::tm Date_GetCurrentTime()
{
    std::tm now{};
    const time_t t = static_cast<time_t>(Date_Now());
    if (g_utc) gmtime_r(&t, &now);
    else localtime_r(&t, &now);
    return now;
}

void Date_RegisterBuiltins()
{
    for (const DateRow& row : kDateRows) Builtin_Register(row.name, row.routine, row.arg_count, 0);
}

// Restores local time and the system clock, the only two changeable values here; registered
// built-ins stay registered.
void Date_Reset()
{
    g_utc = false;
    g_clock = nullptr;
}
