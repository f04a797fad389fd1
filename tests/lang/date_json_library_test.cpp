// Date's calendar arithmetic, statics and ISO text; JSON.parse and its
// errors; the resource object.
#include "standard_library_fixture.h"

#include <limits>
#include <string>
#include <utility>

#include "lang/library/json_object.h"

namespace {

using error_sink::ExpectFatal;

// Runs the Date and JSON library functions, some called directly and some as script methods looked
// up on the global object, and compares their numbers, texts and thrown errors. Times are
// milliseconds from the start of 1970, and this constant is one day of them, so expected values
// can be written as day counts and worked out by hand. The fixture fixes the clock, which makes
// the current time repeatable. Where an error is due, an expectation for it is set up before the
// call and the full message is read afterwards.
constexpr double kDay = 86400000.0;

class DateLibraryTest : public LibraryTest {
protected:
    KXObjectBase* Date = nullptr;
    void SetUp() override
    {
        LibraryTest::SetUp();
        Date = global_object("Date");
        // The clock answers in seconds. The half second is there to be dropped: 951782400 seconds
        // is day 11016, midnight on 29 February 2000. The base SetUp has to come first, because
        // the Date object is looked up among the globals.
        JS_SetDateClock([] { return 951782400.5; });
    }
    // Builds the Date straight from a time value, without the constructor's argument handling, so
    // a test can also give it NaN.
    std::string iso(double time)
    {
        RValue date = RValue_MakeUndefined();
        JS_NewDateObject(&date, time);
        return take_text(call(date.pObj, "toISOString"));
    }
};

TEST_F(DateLibraryTest, CalendarArithmetic)
{
    struct Row {
        double year;
        double dayFromYear;
        double daysInYear;
    };
    // Day numbers include the leap days between the years: 1973 is 3 * 365 + 1 for 1972, and 2000
    // is 30 * 365 + 7. The year 1900 has 365 days, as a century year is a leap year only when 400
    // divides it, and 2000 has 366.
    for (const Row& row : {Row{1970, 0, 365}, Row{1971, 365, 365}, Row{1973, 1096, 365}, Row{1969, -365, 365},
                           Row{1900, -25567, 365}, Row{2000, 10957, 366}}) {
        EXPECT_EQ(JS_DayFromYear(row.year), row.dayFromYear) << row.year;
        EXPECT_EQ(JS_DaysInYear(row.year), row.daysInYear) << row.year;
    }
    struct Time {
        double t;
        double year, month, date;
    };
    // Months count from 0 and dates from 1. Day 59 of 2000 is 31 + 28 days in, so it is 29
    // February, and day 60 is 1 March. Time -1 must round down into 1969 instead of towards zero.
    // The last two rows are the ends of the Date range, 100 million days either side of 1970.
    const Time times[] = {
        {-1, 1969, 11, 31},           {0, 1970, 0, 1},       {365 * kDay, 1971, 0, 1},
        {365 * kDay - 1, 1970, 11, 31}, {(10957 + 59) * kDay, 2000, 1, 29}, {(10957 + 60) * kDay, 2000, 2, 1},
        {-8.64e15, -271821, 3, 20},    {8.64e15, 275760, 8, 13},
    };
    for (const Time& row : times) {
        EXPECT_EQ(JS_YearFromTime(row.t), row.year) << row.t;
        EXPECT_EQ(JS_MonthFromTime(row.t), row.month) << row.t;
        EXPECT_EQ(JS_DateFromTime(row.t), row.date) << row.t;
    }
    // Far out or not finite: an answer, never an endless search.
    EXPECT_TRUE(std::isfinite(JS_YearFromTime(1e300)));
    // Infinity has no year, so the answer is NaN, while the large finite time above must still
    // give a finite one.
    EXPECT_TRUE(std::isnan(JS_YearFromTime(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(JS_MakeTime(JS_NaN(), 0, 0, 0)));
    // One millisecond past the range is still exact in a double, so this tests the limit itself
    // and not rounding.
    EXPECT_TRUE(std::isnan(JS_TimeClip(8.64e15 + 1)));
    // A fraction is rounded down, so -1.5 becomes -2 and not -1.
    EXPECT_EQ(JS_TimeClip(-1.5), -2.0);
}

TEST_F(DateLibraryTest, UtcAndParse)
{
    const double feb29 = (10957 + 59) * kDay;
    struct Row {
        std::vector<double> args;
        double expected;
    };
    // Months outside 0 to 11 carry into the year: month 12 of 2000 is January 2001, and month -1
    // is December 1999. The year 99 means 1999, and no arguments at all give the start of 1900. In
    // the last row 10:30:15.250 is 36000000 + 1800000 + 15000 + 250 = 37815250.
    const Row utc[] = {
        {{2000, 1, 29}, feb29},
        {{2000, 12, 1}, (10957 + 366) * kDay},
        {{2001, 0, 1}, (10957 + 366) * kDay},
        {{2000, -1, 1}, (10957 - 31) * kDay},
        {{}, -25567 * kDay},
        {{99, 0}, JS_DayFromYear(1999) * kDay},
        {{2000, 0, 1, 10, 30, 15, 250}, 10957 * kDay + 37815250},
    };
    for (const Row& row : utc) {
        std::vector<RValue> args;
        for (double d : row.args) args.push_back(real(d));
        EXPECT_EQ(call(Date, "UTC", args).val, row.expected) << row.args.size();
    }
    struct Text {
        const char* text;
        double expected;
    };
    const double jan1 = 10957 * kDay;
    // A text that does not start with a four-digit year gives 0, the same number as the start of
    // 1970. A year alone means 1 January, and 10:30 adds 37800000.
    const Text texts[] = {
        {"2000-01-01T00:00:00:000+01:00", jan1 + 3600000},
        {"2000-01-01T00:00:00:000-01:30", jan1 - 5400000},
        {"2000-01-01T10:30", jan1 + 37800000},
        {"2000-01-01T10:30:00.5", jan1 + 37800000},
        {"", 0},
        {"200", 0},
        {"abcd-01", 0},
        {"2000", jan1},
        {"2000-02-29", feb29},
        {"2000-1", jan1},
        {"2000-01-01T00:00:00:000+", jan1},
    };
    for (const Text& row : texts) EXPECT_EQ(call(Date, "parse", {text_value(row.text)}).val, row.expected) << row.text;
    // A null pointer is accepted and answers as an empty text does.
    EXPECT_EQ(JS_DateParseText(nullptr), 0.0);
}

TEST_F(DateLibraryTest, NowConstructAndIsoText)
{
    // Whole seconds, so a multiple of 1000.
    EXPECT_EQ(call(Date, "now").val, 951782400000.0);
    RValue now = construct("Date");
    ASSERT_EQ(now.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(now.pObj->className, "Date");
    EXPECT_EQ(get(now.pObj, "[[PrimitiveValue]]").val, 951782400000.0);
    // Two numbers go through the same year rule as UTC, so 99 is 1999 here too.
    RValue made = construct("Date", {real(99), real(0)});
    EXPECT_EQ(get(made.pObj, "[[PrimitiveValue]]").val, JS_DayFromYear(1999) * kDay);
    RValue parsed = construct("Date", {text_value("2000-01-01")});
    EXPECT_EQ(get(parsed.pObj, "[[PrimitiveValue]]").val, 10957 * kDay);
    // 9e15 lies past the limit of 8.64e15: the object is still made, but it holds NaN.
    RValue far = construct("Date", {real(9e15)});
    EXPECT_TRUE(std::isnan(get(far.pObj, "[[PrimitiveValue]]").val));

    EXPECT_EQ(iso(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(iso(-1), "1969-12-31T23:59:59.999Z");
    // 45296789 is 12 hours (43200000), 34 minutes (2040000), 56 seconds (56000) and 789
    // milliseconds.
    EXPECT_EQ(iso((10957 + 59) * kDay + 45296789), "2000-02-29T12:34:56.789Z");
    {
        ExpectFatal expect("RangeError: NoMessage");
        iso(JS_NaN());
    }
    EXPECT_EQ(thrown(), "RangeError: NoMessage");
    {
        ExpectFatal expect("RangeError: NoMessage");
        // Takes the method from the Date prototype but calls it on a plain object, which holds no
        // time; the error is the same as for a NaN date.
        call_on(JS_NewPlainObject(nullptr, "Object"), JS_DatePrototype(), "toISOString");
    }
    EXPECT_EQ(thrown(), "RangeError: NoMessage");
}

TEST_F(DateLibraryTest, EveryOtherMethodAndTheCallAreUnimplemented)
{
    RValue date = construct("Date", {real(0)});
    for (const char* method : {"toString", "getTime", "valueOf", "setFullYear", "toJSON", "getTimezoneOffset"}) {
        {
            ExpectFatal expect("ReferenceError: unimplemented function");
            call(date.pObj, method);
        }
        EXPECT_EQ(thrown(), "ReferenceError: unimplemented function") << method;
    }
    // Declared in the test's own scope, so it stays in force to the end and covers the call of
    // Date without construction.
    ExpectFatal expect("ReferenceError: unimplemented function");
    RValue text = call(global, "Date");
    EXPECT_EQ(thrown(), "ReferenceError: unimplemented function");
    RValue_Free(&text);
}

using JsonLibraryTest = LibraryTest;

TEST_F(JsonLibraryTest, ParseMakesArraysObjectsAndNumbers)
{
    KXObjectBase* JSON = global_object("JSON");
    RValue array = call(JSON, "parse", {text_value("[1,2,3]")});
    ASSERT_EQ(array.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(array.pObj->className, "Array");
    ASSERT_EQ(length_of(array), 3);
    // Elements are compared as reals, so the parsed integers 1 to 3 must read as 1.0 to 3.0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(element(array, i), i + 1.0);

    struct Row {
        const char* text;
        uint32_t kind;
        double value;
    };
    // Booleans come back as the reals 1 and 0, and null as undefined, so the kind is checked first
    // and the number only for reals. The large integers go past 32 bits and, in the last row, past
    // the signed 64-bit range; that one rounds to the nearest double on both sides.
    for (const Row& row : {Row{"true", VALUE_REAL, 1}, Row{"false", VALUE_REAL, 0}, Row{"null", VALUE_UNDEFINED, 0},
                           Row{"12", VALUE_REAL, 12}, Row{" 1.5 ", VALUE_REAL, 1.5},
                           Row{"4294967296", VALUE_REAL, 4294967296.0}, Row{"-9007199254740992", VALUE_REAL, -9007199254740992.0},
                           Row{"18446744073709551615", VALUE_REAL, 18446744073709551615.0}}) {
        RValue value = call(JSON, "parse", {text_value(row.text)});
        EXPECT_EQ(value.Kind(), row.kind) << row.text;
        if (row.kind == VALUE_REAL) {
            EXPECT_EQ(value.val, row.value) << row.text;
        }
    }
    RValue object = call(JSON, "parse", {text_value("{\"a\":[true],\"s\":\"t\"}")});
    ASSERT_EQ(object.Kind(), VALUE_OBJECT);
    // Read as an own property and not just as a value, because the attributes travel in its flags:
    // a parsed member has all of them set.
    RValue a = RValue_MakeUndefined();
    JS_GetOwnProperty(object.pObj, &a, "a");
    ASSERT_EQ(a.Kind(), VALUE_OBJECT);
    EXPECT_EQ(a.flags & ATTRIBUTE_MASK, ATTRIBUTE_MASK);
    EXPECT_EQ(element(a, 0), 1.0);
    EXPECT_EQ(member_text(object.pObj, "s"), "t");
}

TEST_F(JsonLibraryTest, ParseErrorsNameThePositionOrTheInput)
{
    KXObjectBase* JSON = global_object("JSON");
    struct Row {
        const char* text;
        const char* error;
    };
    // Positions count from 0 and point at the character itself, not at the space before it: in
    // "[1] x" the x is at 4. Input that ends too early, the empty text included, gets the message
    // without a position.
    for (const Row& row : {Row{"1 2", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 2 of input"},
                           Row{"[1] x", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input"},
                           Row{"{\"a\":1", "SyntaxError: JSON.parse - error parsing input data"},
                           Row{"", "SyntaxError: JSON.parse - error parsing input data"}}) {
        ExpectFatal expect(row.error);
        RValue result = call(JSON, "parse", {text_value(row.text)});
        EXPECT_EQ(thrown(), row.error) << row.text;
        RValue_Free(&result);
    }
}

// A text whose parse would hold past the budget (short values cost some 40
// times their text: 25 MB of zeros, 1.2 GB) is a SyntaxError before json-c
// builds anything.
TEST_F(JsonLibraryTest, TextTooCostlyToParseIsASyntaxError)
{
    KXObjectBase* JSON = global_object("JSON");
    // The text is valid JSON from end to end, so nothing but its cost can have it refused. The
    // first zero is in the opening string, which is why the loop starts at 1.
    std::string zeros = "[0";
    for (int i = 1; i < 12500000; ++i) zeros += ",0";
    zeros += "]";
    ExpectFatal expect("SyntaxError: JSON.parse - input too costly to parse");
    RValue result = call(JSON, "parse", {text_value(zeros.c_str())});
    EXPECT_EQ(thrown(), "SyntaxError: JSON.parse - input too costly to parse");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    RValue_Free(&result);
}

// Nesting stops at json-c's own depth limit: text nested deeper, a million
// brackets included, is a SyntaxError naming the depth and the first value
// past it, never a walk deeper than the limit.
TEST_F(JsonLibraryTest, TextNestedPastTheDepthLimitIsASyntaxError)
{
    KXObjectBase* JSON = global_object("JSON");
    // Writes all the openings and then all the closings. An empty string for either side gives
    // only the other half, so that a value can be put in the middle.
    auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    RValue deepest = call(JSON, "parse", {text_value(nested(32, "[", "]").c_str())});
    EXPECT_EQ(thrown(), "");
    int depth = 0;
    // Steps from each array to its first element and stops at an empty one. The 32nd array is
    // empty, so there are 31 steps. The copies in level only look into the parsed tree, which is
    // freed through deepest once the walk is over.
    for (RValue level = deepest; level.Kind() == VALUE_OBJECT && length_of(level) > 0; ++depth)
        level = *level.pObj->GetSlot(MEMBER_ELEMENT_STORE)->pObj->GetSlot(0);
    EXPECT_EQ(depth, 31) << "32 arrays, the innermost empty";
    RValue_Free(&deepest);

    // The value an array or struct holds is a level too: 31 of them may
    // hold a number, 32 may not, as a saved value's leaves are numbers.
    for (const auto& [open, close] : {std::pair<std::string, std::string>{"[", "]"}, {"{\"a\":", "}"}}) {
        // 31 containers and the number inside them make exactly 32 levels. It runs before the
        // expectation below is set up, as no error is due here.
        RValue held = call(JSON, "parse", {text_value((nested(31, open, "") + "7" + nested(31, close, "")).c_str())});
        EXPECT_EQ(thrown(), "") << open;
        RValue_Free(&held);
        // Holds only the fixed start of the message, since the position depends on the opening
        // text; the full message is compared below. The position is that of the 7: 32 for "[" and
        // 32 * 5 = 160 for the struct form.
        ExpectFatal expect("SyntaxError: JSON.parse - input nested deeper than 32 levels at pos ");
        RValue refused = call(JSON, "parse", {text_value((nested(32, open, "") + "7" + nested(32, close, "")).c_str())});
        EXPECT_EQ(thrown(), "SyntaxError: JSON.parse - input nested deeper than 32 levels at pos " +
                                std::to_string(32 * open.size()) + " of input")
            << open;
        EXPECT_EQ(refused.Kind(), VALUE_UNDEFINED);
        RValue_Free(&refused);
    }

    struct Row {
        std::string text;
        int stop;  // the offset of the first value past the limit
    };
    // The 33rd opening is the first one too many, and 32 openings come before it. The position
    // stays the same at a million levels, because it depends on the limit and not on how deep the
    // text goes.
    const Row rows[] = {{nested(33, "[", "]"), 32},
                        {nested(1000000, "[", "]"), 32},
                        {nested(1000000, "{\"a\":", "}"), 32 * 5}};
    for (const Row& row : rows) {
        ExpectFatal expect("SyntaxError: JSON.parse - input nested deeper than 32 levels at pos ");
        RValue result = call(JSON, "parse", {text_value(row.text.c_str())});
        EXPECT_EQ(thrown(), "SyntaxError: JSON.parse - input nested deeper than 32 levels at pos " +
                                std::to_string(row.stop) + " of input")
            << row.text.size();
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
        RValue_Free(&result);
    }
}

TEST_F(JsonLibraryTest, ResourceObjectMapsNamesToIndicesLaterKindsWinning)
{
    // "shared" is index 1 in the first table and 2 in the second, so the value kept tells which
    // kind won. The null before it in the second table still uses up an index. Both tables are
    // static so that the lambdas below can read them without a capture.
    static const char* const objects[] = {"obj_a", "shared", nullptr};
    static const char* const sprites[] = {"spr_a", nullptr, "shared"};
    ResourceKind kinds[2];
    kinds[0].count = [] { return 3; };
    kinds[0].name = [](int32_t i) { return objects[i]; };
    kinds[1].count = [] { return 3; };
    kinds[1].name = [](int32_t i) { return sprites[i]; };
    JS_CreateResourceObject(kinds, 2);
    RValue property = RValue_MakeUndefined();
    JS_GetOwnProperty(global, &property, "resource");
    ASSERT_EQ(property.Kind(), VALUE_OBJECT);
    EXPECT_EQ(property.flags & ATTRIBUTE_MASK, FLAG_ENUMERABLE);
    KXObjectBase* resource = property.pObj;
    EXPECT_EQ(get(resource, "obj_a").val, 0.0);
    // Indices start again for each kind, so obj_a and spr_a are both 0.
    EXPECT_EQ(get(resource, "spr_a").val, 0.0);
    EXPECT_EQ(get(resource, "shared").val, 2.0);
    RValue member = RValue_MakeUndefined();
    JS_GetOwnProperty(resource, &member, "shared");
    EXPECT_EQ(member.flags & ATTRIBUTE_MASK, FLAG_ENUMERABLE);
}

}  // namespace
