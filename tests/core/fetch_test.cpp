/*
 * Checks how built-in functions read their arguments and what is reported when a value has the
 * wrong kind. The strict fetchers run through tables: each row's value is placed in an argument
 * list, fetched, and compared together with the exact error text, which names the current built-in
 * and the argument's number. The lenient conversions take a single value, accept more kinds and
 * follow arrays to their first element. Errors are collected in g_errors, and the fatal ones must
 * also be claimed beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/values/builtin_function.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "core/values/value_predicates.h"
#include "rvalue_test_support.h"

namespace {

// The texts of all errors since the last clear, in order. Tests check the number as well as the
// text, so a second report cannot go unnoticed.
std::vector<std::string> g_errors;

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Error_Reset();
        g_errors.clear();
        error_sink::Install([](const char* text, bool) { g_errors.emplace_back(text); });
        std::memset(&record_, 0, sizeof record_);
        // This name opens the fetchers' error messages, so the expected texts in the tables depend
        // on it.
        std::strcpy(record_.name, "draw_text");
        // CurrentBuiltin is global and record_ lives only as long as the fixture, so TearDown has
        // to put the old pointer back or it would dangle.
        saved_ = CurrentBuiltin;
        CurrentBuiltin = &record_;
    }
    void TearDown() override
    {
        CurrentBuiltin = saved_;
        Fetch_Reset();
        Error_Reset();
    }
    BuiltinFunction record_;
    BuiltinFunction* saved_ = nullptr;
};

// One fetcher call: the value, what comes back, and the error text ("" none).
template <typename T>
struct Case {
    RValue value;
    T expected;
    const char* error;
};

// Runs one fetcher over its table. T has to be named by the caller, as it cannot be deduced from a
// braced list.
template <typename T, typename Fetch>
void run_table(const std::vector<Case<T>>& cases, Fetch fetch)
{
    for (size_t i = 0; i < cases.size(); ++i) {
        g_errors.clear();
        std::optional<error_sink::ExpectFatal> expect;
        // A row with an empty error text makes no claim. The optional is destroyed at the end of
        // each pass, so a claim covers exactly one row and fails there if its report never came.
        if (*cases[i].error != 0) expect.emplace(cases[i].error);
        // The value sits at index 1 so the message's argument number is 2.
        RValue args[2] = {RValue_MakeUndefined(), cases[i].value};
        const T got = fetch(args, 1);
        // NaN is not equal to itself, so an expected NaN needs a test of its own. Integer types
        // skip this branch at compile time.
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(cases[i].expected)) EXPECT_TRUE(std::isnan(got)) << "case " << i;
            else EXPECT_EQ(got, cases[i].expected) << "case " << i;
        } else {
            EXPECT_EQ(got, cases[i].expected) << "case " << i;
        }
        if (*cases[i].error == 0) {
            EXPECT_TRUE(g_errors.empty()) << "case " << i << ": " << (g_errors.empty() ? "" : g_errors[0]);
        } else {
            // Has to stop the test here, since the next line reads the first element.
            ASSERT_EQ(g_errors.size(), 1u) << "case " << i;
            EXPECT_EQ(g_errors[0], cases[i].error) << "case " << i;
        }
    }
}

TEST_F(FetchTest, Int32)
{
    RValue twelve = make_string("12"), abc = make_string("abc");
    // Reals are cut toward zero, so -3.99 gives -3. NaN and the infinities give 0, while a finite
    // value out of range, such as 1e10, gives INT32_MIN. A 64-bit integer keeps only its low 32
    // bits, which makes 0x1'0000'0007 a 7. A text without a number is 0 and not an error.
    run_table<int32_t>(
        {
            {RValue_MakeReal(3.99), 3, ""},
            {RValue_MakeReal(-3.99), -3, ""},
            {RValue_MakeReal(1e10), INT32_MIN, ""},
            {RValue_MakeReal(std::nan("")), 0, ""},
            {RValue_MakeReal(-HUGE_VAL), 0, ""},
            {RValue_MakeReal(HUGE_VAL), 0, ""},
            // The ends of the range truncate; one past either end is INT32_MIN.
            {RValue_MakeReal(2147483647.9), 2147483647, ""},
            {RValue_MakeReal(-2147483648.9), INT32_MIN, ""},
            {RValue_MakeReal(2147483648.0), INT32_MIN, ""},
            {RValue_MakeReal(-2147483649.0), INT32_MIN, ""},
            {RValue_MakeReal(-2147483647.5), -2147483647, ""},
            {of_kind(VALUE_BOOL, 1.0), 1, ""},
            {twelve, 12, ""},
            {abc, 0, ""},
            {int32_value(-5), -5, ""},
            {int64_value(0x1'0000'0007), 7, ""},
            {RValue_MakeUndefined(), 0, "draw_text argument 2 incorrect type (undefined) expecting a Number (KXGI32)"},
            {of_kind(VALUE_ARRAY), 0, "draw_text argument 2 incorrect type (array) expecting a Number (KXGI32)"},
            {of_kind(VALUE_PTR), 0, "draw_text argument 2 incorrect type (ptr) expecting a Number (KXGI32)"},
            {of_kind(VALUE_UNSET), 0, "draw_text argument 2 incorrect type (unknown) expecting a Number (KXGI32)"},
            {of_kind(VALUE_NULL), 0, "draw_text argument 2 incorrect type (null) expecting a Number (KXGI32)"},
        },
        KXGetInt32);
    RValue_Free(&twelve);
    RValue_Free(&abc);
}

TEST_F(FetchTest, Uint32AndInt64)
{
    // 2^32, whose low 32 bits are all zero: the unsigned fetch returns 0 and the 64-bit one the
    // whole number.
    RValue big = make_string("4294967296");
    // Negative values wrap around, so -1 becomes 4294967295. 4294967296.5 is first cut to 2^32 and
    // then to its low 32 bits, which leaves 0.
    run_table<uint32_t>(
        {
            {RValue_MakeReal(-1), 4294967295u, ""},
            {RValue_MakeReal(4294967296.5), 0u, ""},
            {RValue_MakeReal(1e30), 0u, ""},
            {RValue_MakeReal(std::nan("")), 0u, ""},
            {int32_value(-2), 4294967294u, ""},
            {big, 0u, ""},
            {of_kind(VALUE_VEC3), 0u, "draw_text argument 2 incorrect type (vec3) expecting a Number (KXGU32)"},
        },
        KXGetUint32);
    // The message of this fetcher has no short code in brackets at its end, unlike that of the
    // 32-bit ones.
    run_table<int64_t>(
        {
            {RValue_MakeReal(-2.5), -2, ""},
            {RValue_MakeReal(HUGE_VAL), 0, ""},
            {int32_value(-9), -9, ""},
            {int64_value(INT64_MIN), INT64_MIN, ""},
            {big, 4294967296, ""},
            {of_kind(VALUE_ITERATOR), 0, "draw_text argument 2 incorrect type (iterator) expecting a Number"},
        },
        KXGetInt64);
    RValue_Free(&big);
}

TEST_F(FetchTest, RealAndFloat)
{
    RValue abc = make_string("abc"), inf = make_string("Infinity"), half = make_string("0.5");
    // NaN and infinity become 0 only when the value itself is a Real. Read from a text they are
    // passed on, so "abc" gives NaN and "Infinity" an infinity, without an error.
    run_table<double>(
        {
            {RValue_MakeReal(HUGE_VAL), 0.0, ""},
            {RValue_MakeReal(std::nan("")), 0.0, ""},
            {RValue_MakeReal(2.5), 2.5, ""},
            {abc, std::nan(""), ""},
            {inf, HUGE_VAL, ""},
            {half, 0.5, ""},
            {int64_value(1LL << 40), 1099511627776.0, ""},
            {int32_value(-7), -7.0, ""},
            {int32_value(INT32_MIN), -2147483648.0, ""},
            {of_kind(VALUE_UNDEFINED), 0.0, "draw_text argument 2 incorrect type (undefined) expecting a Number (KXGR)"},
        },
        KXGetReal);
    // Texts are refused here, although KXGetReal takes the same "0.5". -16777217 needs 25 bits,
    // one more than a float holds, and rounds to -16777216.
    run_table<float>(
        {
            {RValue_MakeReal(0.1), 0.1f, ""},
            {RValue_MakeReal(-HUGE_VAL), 0.0f, ""},
            {int32_value(3), 3.0f, ""},
            {int32_value(-16777217), -16777216.0f, ""},
            {half, 0.0f, "draw_text argument 2 incorrect type (string) expecting a Number (KXGF)"},
        },
        KXGetFloat);
    for (RValue* v : {&abc, &inf, &half}) RValue_Free(v);
}

TEST_F(FetchTest, BoolAndPtrOrInt)
{
    RValue one = make_string("1");
    // A Real is true only above 0.5, so 0.5 itself and NaN are false. A Bool is true for anything
    // but 0, which includes 0.25 and even NaN.
    run_table<bool>(
        {
            {RValue_MakeReal(0.5), false, ""},
            {RValue_MakeReal(0.51), true, ""},
            {RValue_MakeReal(std::nan("")), false, ""},
            {of_kind(VALUE_BOOL, std::nan("")), true, ""},
            {of_kind(VALUE_BOOL, 0.25), true, ""},
            {of_kind(VALUE_BOOL, 0.0), false, ""},
            {int32_value(0), false, ""},
            {int64_value(3), true, ""},
            {one, false, "draw_text argument 2 incorrect type (string) expecting a Number (KXGB)"},
        },
        KXGetBool);
    RValue pointer = of_kind(VALUE_PTR);
    // An address wider than 32 bits, to show that a pointer is not cut the way a number may be.
    pointer.ptr = reinterpret_cast<void*>(0x7f00'1234'5678);
    // The failure value is -1 here, not 0, and a Bool is refused although KXGetInt32 accepts one.
    run_table<intptr_t>(
        {
            {RValue_MakeReal(7.9), 7, ""},
            {RValue_MakeReal(std::nan("")), INT32_MIN, ""},  // no NaN test
            {pointer, 0x7f00'1234'5678, ""},                  // kept whole
            {int32_value(-4), -4, ""},
            {of_kind(VALUE_BOOL, 1.0), -1, "draw_text argument 2 incorrect type (bool) expecting a Number or Pointer"},
            {one, -1, "draw_text argument 2 incorrect type (string) expecting a Number or Pointer"},
        },
        KXGetPtrOrInt);
    RValue_Free(&one);
}

TEST_F(FetchTest, StringTextForms)
{
    struct TextCase {
        RValue value;
        const char* text;
    };
    // Whole numbers print without decimals and others with two, rounded, so 0.126 is "0.13". 1e20
    // is whole but still gets its ".00". Negative zero loses its sign, and a Bool prints as "1" or
    // "0", whatever number it stores.
    const TextCase cases[] = {
        {RValue_MakeReal(2), "2"},        {RValue_MakeReal(2.5), "2.50"},   {RValue_MakeReal(-0.0), "0"},
        {RValue_MakeReal(0.126), "0.13"}, {RValue_MakeReal(1e20), "100000000000000000000.00"},
        {RValue_MakeReal(std::nan("")), "NaN"}, {of_kind(VALUE_BOOL, 2.0), "1"}, {of_kind(VALUE_BOOL, 0.0), "0"},
        {int32_value(-12), "-12"},                {int64_value(INT64_MIN), "-9223372036854775808"},
    };
    for (const TextCase& c : cases) {
        const char* text = KXGetString(&c.value, 0);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_TRUE(g_errors.empty());

    RValue s = make_string("hello");
    // Compares the pointers and not the characters: a String is handed out without a copy.
    EXPECT_EQ(KXGetString(&s, 0), RValue_GetStringText(&s));  // the record's own text
    RValue_Free(&s);
    // The text is never null, so no built-in reads through one: a String
    // without a record is empty, and so is the default every kind without
    // a text form gets once its report returns to the built-in.
    // KXGetStringOrNull answers null in both cases instead, for the
    // built-ins that then do nothing.
    RValue null_record = of_kind(VALUE_STRING);
    null_record.pString = nullptr;
    const char* empty = KXGetString(&null_record, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(KXGetStringOrNull(&null_record, 0), nullptr);
    EXPECT_TRUE(g_errors.empty());

    const struct {
        uint32_t kind;
        const char* name;
    } refused[] = {{VALUE_UNDEFINED, "undefined"}, {VALUE_ARRAY, "array"}, {VALUE_UNSET, "unknown"}, {VALUE_PTR, "ptr"},
                   {VALUE_NULL, "null"}};
    for (const auto& r : refused) {
        g_errors.clear();
        // KXGetString and KXGetStringOrNull each report it.
        error_sink::ExpectFatal expect(std::string("draw_text argument 1 incorrect type (") + r.name + ")", 2);
        // The value is argument 0 this time, so the message counts it as argument 1.
        RValue value = of_kind(r.kind);
        const char* text = KXGetString(&value, 0);
        ASSERT_NE(text, nullptr) << r.name;
        EXPECT_STREQ(text, "") << r.name;
        // Checked between the two calls, so that the first report is known to come from
        // KXGetString.
        ASSERT_EQ(g_errors.size(), 1u) << r.name;
        EXPECT_EQ(g_errors[0], std::string("draw_text argument 1 incorrect type (") + r.name + ") expecting a String (KXGS)");
        EXPECT_EQ(KXGetStringOrNull(&value, 0), nullptr) << r.name;
        EXPECT_EQ(g_errors.size(), 2u) << r.name;
    }
}

TEST_F(FetchTest, ScratchTextsAreReleasedToTheMark)
{
    const RValue number = RValue_MakeReal(5);
    // A mark is the number of scratch texts held so far. The first number fetched as text raises
    // it by one, the two after the inner mark by two more. Releasing to the inner mark drops those
    // two and keeps the first, so nested users can each clean up after themselves.
    const size_t outer = Fetch_ScratchMark();
    KXGetString(&number, 0);
    const size_t inner = Fetch_ScratchMark();
    EXPECT_EQ(inner, outer + 1);
    KXGetString(&number, 0);
    KXGetString(&number, 0);
    Fetch_ReleaseScratch(inner);
    EXPECT_EQ(Fetch_ScratchMark(), inner);
    Fetch_ReleaseScratch(outer);
    EXPECT_EQ(Fetch_ScratchMark(), outer);
}

TEST_F(FetchTest, LenientConversions)
{
    // The leading space is skipped and reading stops at the first letter, which leaves 12.
    RValue text = make_string(" 12abc");
    EXPECT_EQ(RValue_AsReal(&text), 12.0);
    RValue undefined = RValue_MakeUndefined();
    // An undefined value is quietly 0 here, while KXGetReal reports it.
    EXPECT_EQ(RValue_AsReal(&undefined), 0.0);
    EXPECT_TRUE(g_errors.empty());
    // The four conversions below, each of a kind none converts.
    error_sink::ExpectFatal expect(error_sink::Pattern{"^(REAL|I32|bool) argument (incorrect type|is unset)"}, 4);
    RValue null_value = of_kind(VALUE_NULL);
    EXPECT_EQ(RValue_AsReal(&null_value), 0.0);
    RValue unset = of_kind(VALUE_UNSET);
    EXPECT_EQ(RValue_AsInt32(&unset), 0);
    RValue object = of_kind(VALUE_OBJECT);
    EXPECT_FALSE(RValue_AsBool(&object));
    RValue ptr = of_kind(VALUE_PTR);
    EXPECT_EQ(RValue_AsReal(&ptr), 0.0);
    // The number at the end is the value's kind: 12 for null, 6 for an object, 3 for a pointer. An
    // unset value has a message of its own.
    const std::vector<std::string> expected = {"REAL argument incorrect type 12", "I32 argument is unset",
                                               "bool argument incorrect type 6", "REAL argument incorrect type 3"};
    EXPECT_EQ(g_errors, expected);

    RValue ff = make_string("ff"), x = make_string("0x10"), half = make_string("0.5"), more = make_string("0.51");
    // Texts are read as hexadecimal, with or without the "0x" in front.
    EXPECT_EQ(RValue_AsPtr(&ff), 255);
    EXPECT_EQ(RValue_AsPtr(&x), 16);
    // A text is turned into a number first and then has to be above 0.5, like a Real.
    EXPECT_FALSE(RValue_AsBool(&half));
    EXPECT_TRUE(RValue_AsBool(&more));
    RValue nan = RValue_MakeReal(std::nan(""));
    // NaN becomes the smallest integer here, whereas KXGetInt32 and KXGetInt64 give 0 or have
    // their own rule for it.
    EXPECT_EQ(RValue_AsInt32(&nan), INT32_MIN);
    EXPECT_EQ(RValue_AsInt64(&nan), INT64_MIN);
    EXPECT_TRUE(std::isnan(RValue_AsReal(&nan)));
    RValue big = make_string("99999999999");
    // A text beyond the range stops at the largest value, unlike a Real out of range, which
    // KXGetInt32 turns into INT32_MIN.
    EXPECT_EQ(RValue_AsInt32(&big), INT32_MAX);
    EXPECT_EQ(RValue_AsInt64(&big), 99999999999);
    for (RValue* v : {&text, &ff, &x, &half, &more, &big}) RValue_Free(v);
}

TEST_F(FetchTest, LenientConversionsReadArraysThroughTheirFirstElement)
{
    RValue array = RValue_MakeUndefined();
    RValue seven = RValue_MakeReal(7);
    // Storing an element turns the undefined value into an array.
    RValue_ArraySet(&array, &seven, 0);
    EXPECT_EQ(RValue_AsInt32(&array), 7);
    RValue_Free(&array);

    // An empty array gets element 0 as Real 0.
    RValue empty = RValue_MakeUndefined();
    // Built by hand, as storing an element would already create the missing array.
    empty.kind = VALUE_ARRAY;
    empty.pArray = nullptr;
    EXPECT_EQ(RValue_AsInt32(&empty), 0);
    ASSERT_EQ(empty.Kind(), VALUE_ARRAY);
    // The conversion changes the value it reads: the array now exists in the caller's variable,
    // with one row of one element.
    ASSERT_NE(empty.pArray, nullptr);
    EXPECT_EQ(empty.pArray->rowCount, 1);
    EXPECT_EQ(empty.pArray->rows[0].count, 1);
    EXPECT_EQ(empty.pArray->rows[0].elements[0].Kind(), VALUE_REAL);
    EXPECT_EQ(empty.pArray->rows[0].elements[0].val, 0.0);

    // Nested arrays are followed down to a non-array.
    RValue outer = RValue_MakeUndefined(), inner = RValue_MakeUndefined();
    RValue text = make_string("3.5");
    // The inner array is filled before it is stored in the outer one, so the walk goes from outer
    // through inner to the text "3.5".
    RValue_ArraySet(&inner, &text, 0);
    RValue_ArraySet(&outer, &inner, 0);
    EXPECT_EQ(RValue_AsReal(&outer), 3.5);
    for (RValue* v : {&empty, &outer, &inner, &text}) RValue_Free(v);
    EXPECT_TRUE(g_errors.empty());

    // An array holding itself never reaches a non-array: it is reported as
    // an array (the walk made a fresh copy at every level, without end).
    RValue self = RValue_MakeUndefined();
    // Makes self an array first, so that the next line has an element 0 to replace with the array
    // itself.
    RValue_ArraySet(&self, &seven, 0);
    RValue_ArraySetElement(&self, &self, 0);
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(self);  // an argument's copy, as the interpreter passes it
    error_sink::ExpectFatal expect("REAL argument incorrect type 2");
    // The call has to return at all, with 0 and a single report, no matter how deep the cycle
    // seems.
    EXPECT_EQ(RValue_AsReal(&copy), 0.0);
    EXPECT_EQ(g_errors, std::vector<std::string>{"REAL argument incorrect type 2"});
    RValue_Free(&copy);
    RValue_ArraySetElement(&self, &seven, 0);  // no cycle left to leak
    RValue_Free(&self);
}

TEST_F(FetchTest, IsCallableOfAnEngineArrayIsFatal)
{
    RValue array = of_kind(VALUE_ARRAY);
    // The refusal depends on the kind alone, so the value needs no array behind it.
    array.pArray = nullptr;
    error_sink::ExpectFatal expect("unhandled type for JS_IsCallable 2");
    // The sink returns, so the call goes on after the report and answers false.
    EXPECT_FALSE(JS_IsCallable(&array));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "unhandled type for JS_IsCallable 2");
}

}  // namespace
