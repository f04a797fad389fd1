// Dates as scripts see them: a real number of days since 30 December 1899
// 00:00 UTC (25569 is 1 January 1970), the one process-wide choice between
// local time and UTC for calendar fields, the date_* built-ins and the current
// calendar fields that the current_* built-in variables read. The calendar
// covers 1970 to the year 3000; moments outside it do not break down.
#pragma once

#include <cstdint>
#include <ctime>

constexpr double kDateEpoch = 25569.0;  // 1 January 1970 00:00:00 UTC
constexpr int64_t kDateLastSecond = 32535215999;  // 31 December 3000 23:59:59 UTC

// Seconds since 1970 -> date value, with a half second so truncation finds t again.
double Date_FromSeconds(int64_t t);
// Date value -> whole seconds since 1970 (0 within 0.0001 days of the epoch).
int64_t Date_ToSeconds(double date);

// Breakdown of t by the time-zone setting (or in UTC when `utc`); false
// outside the calendar's range.
bool Date_Breakdown(int64_t t, std::tm* out);
bool Date_BreakdownUtc(int64_t t, std::tm* out);

bool Date_IsLeapYear(int32_t year);
int32_t Date_DaysInMonth(int32_t year, int32_t month);  // month 1..12
// Seconds from 1 January 00:00 of the year; 0 for a negative year.
int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
bool Date_IsValidDate(int32_t day, int32_t month, int32_t year);

// The time-zone setting: local (the start value) or UTC.
void Date_SetUtc(bool utc);
bool Date_IsUtc();  // [for tests]

// The clock: UTC seconds since 1970. Tests replace it; null restores the system clock.
using DateClock = int64_t (*)();
void Date_SetClock(DateClock clock);  // [for tests]
int64_t Date_Now();

// The calendar fields of now by the time-zone setting.
std::tm Date_GetCurrentTime();

// Registers the 49 date_* built-ins in their fixed order.
void Date_RegisterBuiltins();

// Local time and the system clock again.
void Date_Reset();  // [for tests]
