// The date built-ins: calendar fields of known dates, round trips between
// fields and date values, stepping by calendar units, spans and comparisons,
// the range of the calendar, the time-zone setting and formatting. Local
// time is a fixed zone three hours east of UTC, set through TZ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "platform/builtins/date.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

namespace {

// Calls the date built-ins by name and checks their answers against dates worked out by hand. A
// date is a number of days held in a double, and the fixture's At builds one from calendar fields
// while R and S run a built-in for a number or a text. Both building and reading fields depend on
// the UTC or local setting, so a test sets it before making its dates. Fatal errors are gathered
// in the list returned here, which SetUp empties.
std::vector<std::string>& Fatal()
{
    static std::vector<std::string> texts;
    return texts;
}

// Seconds since 1970 that FixedClock hands out; it is read at each call, so a test can set it
// after the clock is installed.
int64_t g_now = 0;
int64_t FixedClock() { return g_now; }

// The tests match this text in full, so a changed wording of the error must be changed here too.
const char kConversionError[] = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";

class SavedEnv {
public:
    // The old value is copied into a string, since the pointer from getenv may not survive the
    // setenv that follows. The name is kept as a bare pointer and must outlive the object; the
    // callers pass literals.
    SavedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) had_ = true, old_ = old;
        setenv(name, value, 1);
    }
    // A variable that was not set before is removed again, not left empty. The tzset makes the C
    // library read TZ anew after the change.
    ~SavedEnv()
    {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
        tzset();
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class Dates : public ::testing::Test {
protected:
    // In a TZ text the sign counts hours west of UTC, so -3 means three hours east. As a member it
    // is set before SetUp runs and restored after TearDown.
    SavedEnv tz{"TZ", "XST-3"};

    void SetUp() override
    {
        tzset();
        Error_Reset();
        Error_Settings().dialogEnabled = false;
        Fatal().clear();
        // Only fatal texts are kept, and a null text is stored as an empty one so that the string
        // can be built.
        error_sink::Install([](const char* text, bool fatal) {
            if (fatal) Fatal().push_back(text ? text : "");
        });
        Fetch_Reset();
        // The registry is emptied before the date rows go in, so their ids start at 0 and
        // Builtin_Count covers them alone.
        Builtin_FreeAll();
        // This puts the time-zone setting back to local, the state every test here starts from.
        Date_Reset();
        Date_RegisterBuiltins();
        g_now = 0;
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Date_Reset();
        Fetch_Reset();
        Error_Reset();
    }
    RValue Call(const char* name, const std::vector<double>& args)
    {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        std::vector<RValue> values;
        for (double a : args) values.push_back(RValue_MakeReal(a));
        std::vector<RValue*> pointers;
        // The pointers are taken in a second loop, once the vector is complete: growing it could
        // move the values and leave earlier pointers dangling.
        for (RValue& v : values) pointers.push_back(&v);
        RValue result = RValue_MakeUndefined();
        Code_CallBuiltin(nullptr, nullptr, &result, int(pointers.size()), id, pointers.data());
        return result;
    }
    double R(const char* name, const std::vector<double>& args = {})
    {
        RValue result = Call(name, args);
        EXPECT_EQ(result.Kind(), VALUE_REAL) << name;
        return result.val;
    }
    std::string S(const char* name, double date)
    {
        RValue result = Call(name, {date});
        EXPECT_EQ(result.Kind(), VALUE_STRING) << name;
        // The text is copied out before the result is freed, because the pointer belongs to that
        // value.
        std::string text = RValue_GetStringText(&result) ? RValue_GetStringText(&result) : "";
        RValue_Free(&result);
        return text;
    }
    // The fields are taken as UTC or local time by the setting at the moment of the call, so the
    // same arguments can give two different dates.
    double At(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
    {
        return R("date_create_datetime", {double(y), double(m), double(d), double(h), double(mi), double(s)});
    }
};

TEST_F(Dates, RegisteredInOrderWithTheirCounts)
{
    const std::vector<std::pair<const char*, int>> want = {
        {"date_current_datetime", 0}, {"date_current_date", 0}, {"date_current_time", 0},
        {"date_create_datetime", 6}, {"date_create_date", 3}, {"date_create_time", 3},
        {"date_valid_datetime", 6}, {"date_valid_date", 3}, {"date_valid_time", 3},
        {"date_inc_year", 2}, {"date_inc_month", 2}, {"date_inc_week", 2}, {"date_inc_day", 2},
        {"date_inc_hour", 2}, {"date_inc_minute", 2}, {"date_inc_second", 2},
        {"date_get_year", 1}, {"date_get_month", 1}, {"date_get_week", 1}, {"date_get_day", 1},
        {"date_get_hour", 1}, {"date_get_minute", 1}, {"date_get_second", 1}, {"date_get_weekday", 1},
        {"date_get_day_of_year", 1}, {"date_get_hour_of_year", 1}, {"date_get_minute_of_year", 1},
        {"date_get_second_of_year", 1}, {"date_year_span", 2}, {"date_month_span", 2}, {"date_week_span", 2},
        {"date_day_span", 2}, {"date_hour_span", 2}, {"date_minute_span", 2}, {"date_second_span", 2},
        {"date_compare_datetime", 2}, {"date_compare_date", 2}, {"date_compare_time", 2}, {"date_date_of", 1},
        {"date_time_of", 1}, {"date_datetime_string", 1}, {"date_date_string", 1}, {"date_time_string", 1},
        {"date_days_in_month", 1}, {"date_days_in_year", 1}, {"date_leap_year", 1}, {"date_is_today", 1},
        {"date_set_timezone", 1}, {"date_get_timezone", 0},
    };
    // Comparing the counts first catches a built-in that was added without a row here, and keeps
    // the loop below within the table.
    ASSERT_EQ(Builtin_Count(), int(want.size()));
    // The place in the list is used as the id, so the order of registration is checked along with
    // the names and counts.
    for (int id = 0; id < int(want.size()); ++id) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int count = -2, flag = -1;
        ASSERT_TRUE(Builtin_Get(id, &name, &routine, &count, &flag));
        EXPECT_STREQ(name, want[id].first);
        EXPECT_EQ(count, want[id].second) << name;
        EXPECT_EQ(flag, 0) << name;
    }
}

TEST_F(Dates, FieldsOfKnownDates)
{
    // In UTC the expected fields do not depend on the zone set by the fixture.
    R("date_set_timezone", {1});
    struct Case {
        int y, m, d, h, mi, s;
        // Weekdays run from 0 for Sunday, so Thursday 1 January 1970 gives 4. The day of the year
        // starts at 1, and the week is that day divided by 7 without remainder: day 60 gives week
        // 8 and day 365 gives 52.
        int weekday, day_of_year, week, days_in_month, days_in_year;
    };
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 4, 1, 0, 31, 365},
        {2000, 2, 29, 12, 34, 56, 2, 60, 8, 29, 366},   // divisible by 400: leap
        {2024, 2, 10, 1, 2, 3, 6, 41, 5, 29, 366},
        {2100, 2, 10, 0, 0, 0, 3, 41, 5, 28, 365},      // divisible by 100 only: not leap
        {2100, 3, 1, 23, 0, 0, 1, 60, 8, 31, 365},
        {2023, 1, 6, 0, 0, 0, 5, 6, 0, 31, 365},        // 1 to 6 January are week 0
        {2023, 1, 7, 0, 0, 0, 6, 7, 1, 31, 365},        // 7 January starts week 1
        {2023, 12, 31, 23, 59, 59, 0, 365, 52, 31, 365},
        {2024, 12, 31, 23, 59, 59, 2, 366, 52, 31, 366},
        {3000, 12, 31, 23, 59, 59, 3, 365, 52, 31, 365},  // the calendar's last second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        const double date = At(c.y, c.m, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(R("date_get_year", {date}), c.y);
        EXPECT_EQ(R("date_get_month", {date}), c.m);
        EXPECT_EQ(R("date_get_day", {date}), c.d);
        EXPECT_EQ(R("date_get_hour", {date}), c.h);
        EXPECT_EQ(R("date_get_minute", {date}), c.mi);
        EXPECT_EQ(R("date_get_second", {date}), c.s);
        EXPECT_EQ(R("date_get_weekday", {date}), c.weekday);
        EXPECT_EQ(R("date_get_day_of_year", {date}), c.day_of_year);
        EXPECT_EQ(R("date_get_week", {date}), c.week);
        // The day of the year starts at 1, so one is taken off. For 29 February 2000 at 12:34:56
        // that is 59 * 24 + 12 = 1428 hours, or 5142896 seconds; the hour and minute answers are
        // this number divided down, 1428 and 85714.
        const int seconds = ((c.day_of_year - 1) * 24 + c.h) * 3600 + c.mi * 60 + c.s;
        EXPECT_EQ(R("date_get_hour_of_year", {date}), seconds / 3600);
        EXPECT_EQ(R("date_get_minute_of_year", {date}), seconds / 60);
        EXPECT_EQ(R("date_get_second_of_year", {date}), seconds);
        EXPECT_EQ(R("date_days_in_month", {date}), c.days_in_month);
        EXPECT_EQ(R("date_days_in_year", {date}), c.days_in_year);
        EXPECT_EQ(R("date_leap_year", {date}), c.days_in_year == 366 ? 1 : 0);
    }
    EXPECT_TRUE(Fatal().empty());
}

TEST_F(Dates, TheEpochAndRoundTrips)
{
    R("date_set_timezone", {1});
    // A created date lies half a second past its whole second, so that rounding in the double
    // cannot drop it into the second before when it is cut back to whole seconds.
    EXPECT_EQ(At(1970, 1, 1), kDateEpoch + 0.5 / 86400);
    EXPECT_EQ(R("date_get_year", {kDateEpoch}), 1970);
    EXPECT_EQ(R("date_get_day_of_year", {kDateEpoch}), 1);
    EXPECT_EQ(R("date_get_hour_of_year", {kDateEpoch}), 0);
    // Within 0.0001 days of the epoch is the epoch itself.
    EXPECT_EQ(Date_ToSeconds(kDateEpoch - 0.00009), 0);
    // 0.00009 days is about 7.8 seconds, inside the 8.64 seconds that count as the epoch.
    EXPECT_EQ(Date_ToSeconds(kDateEpoch + 0.00009), 0);
    // 0.0002 days is 17.28 seconds, past that margin, and the fraction is cut off.
    EXPECT_EQ(Date_ToSeconds(kDateEpoch + 0.0002), 17);

    // Second 1 does not survive the round trip: with the half second added it is 1.5 seconds from
    // the epoch, within the margin, and reads as 0. The same holds for -1, which becomes -0.5.
    EXPECT_EQ(Date_ToSeconds(Date_FromSeconds(1)), 0);
    EXPECT_EQ(Date_ToSeconds(Date_FromSeconds(-1)), 0);
    // The first value, 59, already lies outside the margin around the epoch, and the last one is
    // the upper end of the calendar.
    for (int64_t t : {int64_t(59), int64_t(86399), int64_t(951827696), int64_t(1700000000),
                      kDateLastSecond}) {
        EXPECT_EQ(Date_ToSeconds(Date_FromSeconds(t)), t) << t;
    }
    // Before 1970 the half second truncates toward zero, one second later.
    EXPECT_EQ(Date_ToSeconds(Date_FromSeconds(-43200)), -43199);
    // Creating from a date's own fields gives the same date back.
    for (double date : {At(2001, 9, 9, 1, 46, 40), At(2038, 1, 19, 3, 14, 8), At(2400, 2, 29, 6, 7, 8)}) {
        const double again = At(int(R("date_get_year", {date})), int(R("date_get_month", {date})),
                                int(R("date_get_day", {date})), int(R("date_get_hour", {date})),
                                int(R("date_get_minute", {date})), int(R("date_get_second", {date})));
        // Exact equality is right here, as both dates are built from the same whole second.
        EXPECT_EQ(again, date);
    }
    // Out-of-range fields normalise: a 13th month, a day 0.
    EXPECT_EQ(At(2023, 13, 1), At(2024, 1, 1));
    // Day 0 of March is the last day of February, the 29th in a leap year.
    EXPECT_EQ(At(2024, 3, 0), At(2024, 2, 29));
    EXPECT_TRUE(Fatal().empty());
}

TEST_F(Dates, OutsideTheCalendar)
{
    const double before_1970 = kDateEpoch - 0.1;  // 21:36 on 31 December 1969 UTC
    // One second past the last valid one, the closest date that must be refused at the upper end.
    const double after_3000 = Date_FromSeconds(kDateLastSecond + 1);
    for (bool utc : {false, true}) {
        SCOPED_TRACE(utc ? "utc" : "local");
        R("date_set_timezone", {utc ? 1.0 : 0.0});
        // Only the UTC breakdown takes the last 12 hours of 1969.
        EXPECT_EQ(R("date_get_year", {before_1970}), utc ? 1969 : -1);
        // One day before the epoch is already beyond the 12 hours the UTC breakdown allows. The
        // not-a-number, infinite and huge values have no integer counterpart, and converting them
        // in C++ is undefined, so the range has to be checked on the double.
        for (double date : {after_3000, kDateEpoch - 1, std::nan(""), double(INFINITY), 1e300}) {
            EXPECT_EQ(R("date_get_year", {date}), -1);
            EXPECT_EQ(R("date_get_weekday", {date}), -1);
            EXPECT_EQ(R("date_get_week", {date}), -1);
            EXPECT_EQ(R("date_get_day_of_year", {date}), 0);
            EXPECT_EQ(R("date_get_second_of_year", {date}), 0);
            EXPECT_EQ(R("date_days_in_month", {date}), 0);
            // The refused date still gets the length of a common year, in keeping with the 0 from
            // date_leap_year.
            EXPECT_EQ(R("date_days_in_year", {date}), 365);
            EXPECT_EQ(R("date_leap_year", {date}), 0);
            EXPECT_EQ(R("date_is_today", {date}), 0);
            EXPECT_EQ(S("date_datetime_string", date), "invalid time");
            // Stepping from a date that cannot be read gives a plain -1, not the moment before
            // 1970 that a step out of the calendar gives.
            EXPECT_EQ(R("date_inc_day", {date, 1}), -1);
        }
    }
    // None of the refusals above may raise an error; they are told by their answers alone.
    EXPECT_TRUE(Fatal().empty());

    // Fields that name no moment of the calendar raise the fatal error and,
    // when the run goes on, answer the moment one second before 1970.
    R("date_set_timezone", {1});
    struct Case {
        const char* name;
        std::vector<double> args;
    };
    // The row with the smallest int as year and month is there for overflow: taking 1900 or 1 from
    // it in 32 bits would wrap.
    const Case failing[] = {
        {"date_create_date", {1969, 12, 31}},
        {"date_create_datetime", {3001, 1, 1, 0, 0, 0}},
        {"date_create_datetime", {1850, 6, 1, 0, 0, 0}},  // the year is limited to 1900
        {"date_create_date", {-2147483648.0, -2147483648.0, 1}},
        {"date_create_time", {12, 0, 0}},  // always on day 0 of 1900
    };
    for (const Case& c : failing) {
        // The list is emptied for each case, so the comparison below also proves that the error
        // was raised exactly once.
        Fatal().clear();
        error_sink::ExpectFatal expect(kConversionError);
        EXPECT_EQ(R(c.name, c.args), Date_FromSeconds(-1)) << c.name;
        EXPECT_EQ(Fatal(), std::vector<std::string>{kConversionError}) << c.name;
    }
}

TEST_F(Dates, SteppingByCalendarUnits)
{
    // This has to come before the table, whose dates are built by At while the table is filled.
    R("date_set_timezone", {1});
    struct Case {
        const char* name;
        double from;
        int amount;
        double want;
    };
    // A step changes one field and lets the date normalise. 31 January 2023 plus a month is 31
    // February, three days past the 28th, so 3 March; in 2024 February has 29 days and it becomes
    // 2 March. The largest int as a number of days or weeks must end as out of range, which needs
    // more than 32 bits once turned into seconds.
    const Case cases[] = {
        {"date_inc_month", At(2023, 1, 31), 1, At(2023, 3, 3)},  // 31 February normalises
        {"date_inc_month", At(2024, 1, 31), 1, At(2024, 3, 2)},
        {"date_inc_month", At(2024, 11, 15), 3, At(2025, 2, 15)},
        {"date_inc_year", At(2024, 2, 29, 5), 1, At(2025, 3, 1, 5)},
        {"date_inc_year", At(2024, 2, 29), 4, At(2028, 2, 29)},
        {"date_inc_week", At(2023, 12, 28), 1, At(2024, 1, 4)},
        {"date_inc_week", At(2024, 1, 4), -2, At(2023, 12, 21)},
        {"date_inc_day", At(2024, 1, 1), -1, At(2023, 12, 31)},
        {"date_inc_hour", At(2024, 3, 31, 23), 2, At(2024, 4, 1, 1)},
        {"date_inc_minute", At(2024, 1, 1, 0, 0), -1, At(2023, 12, 31, 23, 59)},
        {"date_inc_second", At(2024, 1, 1, 0, 0, 59), 1, At(2024, 1, 1, 0, 1, 0)},
        // Stepping out of the calendar gives the moment before 1970, without an error.
        {"date_inc_year", At(1971, 1, 1), -2, Date_FromSeconds(-1)},
        {"date_inc_day", At(2024, 1, 1), 2147483647, Date_FromSeconds(-1)},
        {"date_inc_week", At(2024, 1, 1), 2147483647, Date_FromSeconds(-1)},
    };
    for (const Case& c : cases) EXPECT_EQ(R(c.name, {c.from, double(c.amount)}), c.want) << c.name << " " << c.amount;

    // Stepping works in UTC whatever the setting.
    const double noon = At(2024, 6, 1, 12), next_noon = At(2024, 6, 2, 12);
    R("date_set_timezone", {0});
    EXPECT_EQ(R("date_inc_day", {noon, 1}), next_noon);
    EXPECT_TRUE(Fatal().empty());
}

TEST_F(Dates, ChecksOfFields)
{
    struct Case {
        // Holds year, month and day for the first table, and hour, minute and second for the
        // times.
        std::vector<double> ymd;
        double valid;
    };
    // The year -4 is divisible by four but still fails, as years before 1970 are not valid
    // whatever the day.
    const Case dates[] = {
        {{2024, 2, 29}, 1}, {{2023, 2, 29}, 0}, {{2000, 2, 29}, 1}, {{2100, 2, 29}, 0},
        {{1969, 12, 31}, 0}, {{1970, 1, 1}, 1}, {{2024, 0, 1}, 0}, {{2024, 13, 1}, 0},
        {{2024, 4, 31}, 0}, {{2024, 4, 30}, 1}, {{2024, 1, 0}, 0}, {{-4, 2, 29}, 0},
    };
    for (const Case& c : dates) {
        EXPECT_EQ(R("date_valid_date", c.ymd), c.valid) << c.ymd[0] << "-" << c.ymd[1] << "-" << c.ymd[2];
        std::vector<double> full = c.ymd;
        // The time added is the last valid one of a day, so the answer still turns on the date
        // alone.
        full.insert(full.end(), {23, 59, 59});
        EXPECT_EQ(R("date_valid_datetime", full), c.valid);
    }
    // A fraction does not make a field invalid: 12.9, 30.5 and 0.2 pass as a time.
    const Case times[] = {
        {{0, 0, 0}, 1}, {{23, 59, 59}, 1}, {{24, 0, 0}, 0}, {{0, 60, 0}, 0}, {{0, 0, 60}, 0}, {{-1, 0, 0}, 0},
        {{0, -1, 0}, 0}, {{12.9, 30.5, 0.2}, 1},
    };
    for (const Case& c : times) EXPECT_EQ(R("date_valid_time", c.ymd), c.valid) << c.ymd[0] << ":" << c.ymd[1];
    // Both halves must hold: 29 February 2024 is a valid date, but hour 24 is not a valid time.
    EXPECT_EQ(R("date_valid_datetime", {2024, 2, 29, 24, 0, 0}), 0);
}

TEST_F(Dates, SpansAndComparisons)
{
    struct Case {
        const char* name;
        double a, b, want;
    };
    // The arguments are plain day numbers, so half a day is 720 minutes. Spans have no sign, and 3
    // to 10 gives 7 just as 10 to 3 does. The year and month factors are 1 / 365.25 and 12 /
    // 365.25. For the time comparison only the fraction counts: 1.75 against 2.25 is 0.75 against
    // 0.25, so the answer is 1.
    const Case cases[] = {
        {"date_day_span", 10, 3, 7},           {"date_day_span", 3, 10, 7},
        {"date_week_span", 0, 14, 2},          {"date_hour_span", 1.5, 1, 12},
        {"date_minute_span", 0, 0.5, 720},     {"date_second_span", 2, 1, 86400},
        {"date_year_span", 365.25, 0, 365.25 * 0.0027378507871321013},
        {"date_month_span", 0, 365.25, 365.25 * 0.03285420944558522},
        {"date_compare_datetime", 2, 1, 1},    {"date_compare_datetime", 1, 2, -1},
        {"date_compare_datetime", 1.5, 1.5, 0},
        {"date_compare_date", 1.75, 1.25, 0},  {"date_compare_date", 2.1, 1.9, 1},
        {"date_compare_date", -0.5, 0.5, 0},   // both truncate to day 0
        {"date_compare_time", 1.75, 2.25, 1},  {"date_compare_time", 5.25, 1.25, 0},
        {"date_compare_time", -1.25, 1.25, -1},  // the fraction keeps the date's sign
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(R(c.name, {c.a, c.b}), c.want) << c.name << "(" << c.a << ", " << c.b << ")";
    // These two checks tie the long factors to their meaning: 365.25 days are one year and twelve
    // months, but for rounding.
    EXPECT_NEAR(R("date_year_span", {0, 365.25}), 1.0, 1e-12);
    EXPECT_NEAR(R("date_month_span", {0, 365.25}), 12.0, 1e-12);

    EXPECT_EQ(R("date_date_of", {45000.75}), 45000);
    EXPECT_EQ(R("date_time_of", {45000.75}), 0.75);
    // The parts are cut toward zero, so -1.25 splits into -1 and -0.25, which add up to the date
    // again; rounding down would give -2 and 0.75.
    EXPECT_EQ(R("date_date_of", {-1.25}), -1);
    EXPECT_EQ(R("date_time_of", {-1.25}), -0.25);
}

TEST_F(Dates, TheTimeZoneSetting)
{
    EXPECT_EQ(R("date_get_timezone"), 0);
    // The built-in answers 0, not the new setting, and the 5 is read back as 1.
    EXPECT_EQ(R("date_set_timezone", {5}), 0);
    EXPECT_EQ(R("date_get_timezone"), 1);
    EXPECT_TRUE(Date_IsUtc());
    R("date_set_timezone", {0});
    EXPECT_EQ(R("date_get_timezone"), 0);

    // Local time here is UTC+3: fields are read and built three hours on.
    const double noon_utc = Date_FromSeconds(12 * 3600);
    EXPECT_EQ(R("date_get_hour", {noon_utc}), 15);
    // Reading and building mirror each other: hour 15 comes out of this date, and hour 15 put in
    // gives the same date.
    EXPECT_EQ(At(1970, 1, 1, 15), noon_utc);
    EXPECT_EQ(At(2024, 3, 1, 2), Date_FromSeconds(1709247600));  // 23:00 UTC the day before
    R("date_set_timezone", {1});
    EXPECT_EQ(R("date_get_hour", {noon_utc}), 12);
    EXPECT_EQ(At(1970, 1, 1, 12), noon_utc);
    // The same moment falls on 29 February in UTC and on 1 March in local time, so the day alone
    // shows which breakdown was used.
    EXPECT_EQ(R("date_get_day", {Date_FromSeconds(1709247600)}), 29);
    R("date_set_timezone", {0});
    EXPECT_EQ(R("date_get_day", {Date_FromSeconds(1709247600)}), 1);
    // The first three local hours of 1970 are before the calendar in UTC.
    Fatal().clear();
    error_sink::ExpectFatal expect(kConversionError);
    EXPECT_EQ(At(1970, 1, 1, 2), Date_FromSeconds(-1));
    // Local 02:00 on the first day is 23:00 UTC on the day before, and building it raises the
    // error once.
    EXPECT_EQ(Fatal().size(), 1u);
}

TEST_F(Dates, TheCurrentMoment)
{
    Date_SetClock(FixedClock);
    g_now = 1709247600;  // 2024-02-29 23:00:00 UTC, 1 March 02:00 here
    const double now = R("date_current_datetime");
    // The current moment gets the same half second as any date made from whole seconds, so the two
    // compare equal.
    EXPECT_EQ(now, Date_FromSeconds(g_now));
    // The date and time variants give the full moment too, with neither part cut off.
    EXPECT_EQ(R("date_current_date"), now);
    EXPECT_EQ(R("date_current_time"), now);

    std::tm fields = Date_GetCurrentTime();
    // Months in std::tm count from 0, so 2 is March, and the 1 expected after the switch to UTC is
    // February.
    EXPECT_EQ(fields.tm_mon, 2);
    EXPECT_EQ(fields.tm_mday, 1);
    EXPECT_EQ(fields.tm_hour, 2);
    EXPECT_EQ(R("date_is_today", {now - 1}), 0);
    EXPECT_EQ(R("date_is_today", {now + 0.9}), 1);  // 23:36 local, still 1 March
    EXPECT_EQ(R("date_is_today", {now + 365}), 0);  // same day of another year

    R("date_set_timezone", {1});
    fields = Date_GetCurrentTime();
    EXPECT_EQ(fields.tm_mon, 1);
    EXPECT_EQ(fields.tm_mday, 29);
    EXPECT_EQ(fields.tm_hour, 23);
    EXPECT_EQ(R("date_is_today", {now + 0.9}), 0);  // already 1 March in UTC
    // 0.9 days back from 23:00 is 01:24 on the same UTC day, so it still counts as today.
    EXPECT_EQ(R("date_is_today", {now - 0.9}), 1);
}

TEST_F(Dates, TextInTheUsersLocale)
{
    // LC_ALL outranks the other locale variables, so this fixes the formats expected below
    // wherever the test runs; the old value returns at the end of the test.
    SavedEnv locale("LC_ALL", "C");
    R("date_set_timezone", {1});
    const double date = At(2024, 2, 29, 13, 5, 9);
    EXPECT_EQ(S("date_datetime_string", date), "Thu Feb 29 13:05:09 2024");
    // The short date of the C locale puts the month first and gives two digits of the year.
    EXPECT_EQ(S("date_date_string", date), "02/29/24");
    EXPECT_EQ(S("date_time_string", date), "13:05:09");
    R("date_set_timezone", {0});
    // The date value is unchanged; only the setting moved, so 13:05:09 UTC is shown three hours
    // later.
    EXPECT_EQ(S("date_time_string", date), "16:05:09");
    // A date that cannot be broken down gives a fixed text in place of a formatted one, for the
    // time alone as for the full form.
    EXPECT_EQ(S("date_time_string", kDateEpoch - 1), "invalid time");
}

}  // namespace
