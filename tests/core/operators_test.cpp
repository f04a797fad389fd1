// Value operators of compiled code: left kind x operator -> result kind and
// value, or the exact error text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/values/operators.h"
#include "core/values/value_text.h"
#include "rvalue_test_support.h"

namespace {

class OperatorTest : public ValueTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before ValueText_Reset, so every test starts from both.
        ValueTest::SetUp();
        ValueText_Reset();
    }
};

RValue R(double d) { return RValue_MakeReal(d); }
// A bool keeps its number in `val` as a double, so it can hold 2: the "bool + 1 stays bool" row
// expects exactly that.
RValue B(double d) { return of_kind(VALUE_BOOL, d); }
RValue I(int32_t n) { return int32_value(n); }
RValue L(int64_t n) { return int64_value(n); }
RValue U() { return RValue_MakeUndefined(); }

// Expected outcome: the kind and number (or text for strings), and the report.
struct Outcome {
    RValueKind kind;
    // Compared only for real, bool, int32 and int64 results; rows for strings and undefined leave
    // it 0.
    double number;
    // Must be set whenever `kind` is VALUE_STRING, because matches() compares it without a null
    // check.
    const char* text = nullptr;
    const char* error = nullptr;
};

::testing::AssertionResult matches(const RValue& v, const Outcome& want)
{
    if (v.Kind() != want.kind) return ::testing::AssertionFailure() << "kind " << v.Kind() << ", want " << want.kind;
    if (want.kind == VALUE_STRING) {
        const char* text = RValue_GetStringText(&v);
        // A null text from the value counts as the empty string here.
        if (std::string(text ? text : "") != want.text) return ::testing::AssertionFailure() << "text " << text;
        return ::testing::AssertionSuccess();
    }
    double got = 0;
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: got = v.val; break;
    case VALUE_INT32: got = v.v32; break;
    // The comparison is made in double, so int64 values beyond 2^53 are only checked to double
    // precision. INT64_MAX becomes 2^63, which is also what the literal 9223372036854775807.0 in
    // the wrap row becomes.
    case VALUE_INT64: got = static_cast<double>(v.v64); break;
    // For the remaining kinds, such as undefined, equal kinds are enough and `number` is ignored.
    default: return ::testing::AssertionSuccess();
    }
    // NaN never equals itself, so two NaNs are accepted explicitly.
    if (!(got == want.number || (std::isnan(got) && std::isnan(want.number))))
        return ::testing::AssertionFailure() << "value " << got << ", want " << want.number;
    return ::testing::AssertionSuccess();
}

// The number forms on every kind of left operand: (form, left, number).
TEST_F(OperatorTest, NumberForms)
{
    const double inf = std::numeric_limits<double>::infinity();
    using NumberForm = void (*)(RValue*, const RValue*, double);
    struct Case {
        const char* name;
        NumberForm form;
        RValue left;
        double right;
        Outcome want;
    };
    // The subtraction rows pin down what gets truncated: 5 - 1.5 gives 5 - 1 = 4, whereas
    // truncating the difference 3.5 would give 3. Likewise 10 - 2.5 is 10 - 2 = 8, not 7. The rows
    // with an error text also expect the left operand back as the result.
    const Case cases[] = {
        {"int32 + 2.9 truncates", RValue_AddReal, I(5), 2.9, {VALUE_INT32, 7}},
        {"int32 + 1 wraps", RValue_AddReal, I(INT32_MAX), 1, {VALUE_INT32, INT32_MIN}},
        {"int64 + -1", RValue_AddReal, L(int64_t{1} << 40), -1, {VALUE_INT64, 1099511627775.0}},
        {"bool + 1 stays bool", RValue_AddReal, B(1), 1, {VALUE_BOOL, 2}},
        {"real + inf", RValue_AddReal, R(1), inf, {VALUE_REAL, inf}},
        {"undefined + 1 passes", RValue_AddReal, U(), 1, {VALUE_UNDEFINED, 0}},
        {"string + 1", RValue_AddReal, make_string("ab"), 1, {VALUE_STRING, 0, "ab", "unable to add a number to string"}},
        {"int32 - 1.5 truncates", RValue_SubReal, I(5), 1.5, {VALUE_INT32, 4}},
        {"int32 - 2.5", RValue_SubReal, I(10), 2.5, {VALUE_INT32, 8}},
        {"int64 - 1 wraps", RValue_SubReal, L(INT64_MIN), 1, {VALUE_INT64, 9223372036854775807.0}},
        {"real - 0.5", RValue_SubReal, R(2), 0.5, {VALUE_REAL, 1.5}},
        {"string - 1", RValue_SubReal, make_string("ab"), 1,
         {VALUE_STRING, 0, "ab", "invalid type for -= lhs=ab (type=1), rhs=1 (type=0)"}},
        {"undefined - 1", RValue_SubReal, U(), 1,
         {VALUE_UNDEFINED, 0, nullptr, "invalid type for -= lhs=undefined (type=5), rhs=1 (type=0)"}},
    };
    for (const Case& c : cases) {
        // Reports accumulate, and the checks below count only those of the current row.
        reported_errors().clear();
        // Engaged only for rows that want an error; it lives until the end of the iteration and so
        // spans the call.
        std::optional<error_sink::ExpectFatal> expect;
        if (c.want.error != nullptr) expect.emplace(c.want.error);
        RValue result = make_string("previous");  // released by the form
        c.form(&result, &c.left, c.right);
        EXPECT_TRUE(matches(result, c.want)) << c.name;
        if (c.want.error == nullptr) {
            // The streamed message is evaluated only when the check fails, that is when the list
            // has an element 0.
            EXPECT_TRUE(reported_errors().empty()) << c.name << ": " << reported_errors()[0];
        } else {
            // ASSERT rather than EXPECT, since the next line indexes element 0.
            ASSERT_EQ(reported_errors().size(), 1u) << c.name;
            EXPECT_EQ(reported_errors()[0], c.want.error) << c.name;
        }
        RValue_Free(&result);
        RValue_Free(const_cast<RValue*>(&c.left));
    }
}

// The result may be the left operand itself.
TEST_F(OperatorTest, TheResultMayBeTheLeftOperand)
{
    // 6 + 2 = 8, then 8 - 5 = 3, each step reading its left operand from the slot it writes.
    RValue n = I(6);
    RValue_AddReal(&n, &n, 2);
    RValue_SubReal(&n, &n, 5);
    EXPECT_TRUE(matches(n, {VALUE_INT32, 3}));
    RValue s = make_string("ab");
    error_sink::ExpectFatal expect("invalid type for -= lhs=ab (type=1), rhs=1 (type=0)");
    RValue_SubReal(&s, &s, 1);
    // A refused operator must leave the text intact even when result and operand are one value.
    EXPECT_TRUE(matches(s, {VALUE_STRING, 0, "ab"}));
    RValue_Free(&s);
}

TEST_F(OperatorTest, AnArrayOperandPrintsInTheError)
{
    RValue array = U();
    set_real(array, 0, 7);
    RValue result = U();
    // The outer braces are the array and the inner pair is its only row; type=2 is the array kind.
    error_sink::ExpectFatal expect("invalid type for -= lhs={ { 7 },  } (type=2), rhs=1 (type=0)");
    RValue_SubReal(&result, &array, 1);
    ASSERT_EQ(reported_errors().size(), 1u);
    EXPECT_EQ(reported_errors()[0], "invalid type for -= lhs={ { 7 },  } (type=2), rhs=1 (type=0)");
    // The result is freed too, since a refused operator can leave a copy of the left operand in
    // it.
    for (RValue* v : {&result, &array}) RValue_Free(v);
}

TEST_F(OperatorTest, TypeErrorNamesBothOperands)
{
    RValue left = I(3);
    RValue right = make_string("q");
    error_sink::ExpectFatal expect("invalid type for *= lhs=3 (type=7), rhs=q (type=1)");
    // Called directly, without an operator form, so only the message layout is tested: operator,
    // then text and kind number of each side.
    RValue_TypeError("*=", &left, &right);
    ASSERT_EQ(reported_errors().size(), 1u);
    EXPECT_EQ(reported_errors()[0], "invalid type for *= lhs=3 (type=7), rhs=q (type=1)");
    RValue_Free(&right);
}

}  // namespace
