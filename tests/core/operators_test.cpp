// Value operators of compiled code: kind pair x operator -> result kind and
// value, or the exact error text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/memory/size_limits.h"
#include "core/values/operators.h"
#include "core/values/value_text.h"
#include "rvalue_test_support.h"

namespace {

class OperatorTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        ValueText_Reset();
    }
};

RValue R(double d) { return RValue_MakeReal(d); }
RValue B(double d) { return of_kind(VALUE_BOOL, d); }
RValue I(int32_t n) { return int32_value(n); }
RValue L(int64_t n) { return int64_value(n); }
RValue U() { return RValue_MakeUndefined(); }

// Expected outcome: the kind and number (or text for strings), and the report.
struct Outcome {
    RValueKind kind;
    double number;
    const char* text = nullptr;
    const char* error = nullptr;
};

::testing::AssertionResult matches(const RValue& v, const Outcome& want)
{
    if (v.Kind() != want.kind) return ::testing::AssertionFailure() << "kind " << v.Kind() << ", want " << want.kind;
    if (want.kind == VALUE_STRING) {
        const char* text = RValue_GetStringText(&v);
        if (std::string(text ? text : "") != want.text) return ::testing::AssertionFailure() << "text " << text;
        return ::testing::AssertionSuccess();
    }
    double got = 0;
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: got = v.val; break;
    case VALUE_INT32: got = v.v32; break;
    case VALUE_INT64: got = static_cast<double>(v.v64); break;
    default: return ::testing::AssertionSuccess();
    }
    if (!(got == want.number || (std::isnan(got) && std::isnan(want.number))))
        return ::testing::AssertionFailure() << "value " << got << ", want " << want.number;
    return ::testing::AssertionSuccess();
}

using BinaryForm = void (*)(RValue*, const RValue*, const RValue*);

TEST_F(OperatorTest, ValueWithValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        BinaryForm form;
        RValue left;
        RValue right;
        Outcome want;
    };
    const Case cases[] = {
        {"int32 + real", RValue_Add, I(5), R(2.9), {VALUE_INT32, 7}},
        {"int32 + int32 wraps", RValue_Add, I(INT32_MAX), I(1), {VALUE_INT32, INT32_MIN}},
        {"int64 + int32", RValue_Add, L(int64_t{1} << 40), I(-1), {VALUE_INT64, 1099511627775.0}},
        {"bool + real stays bool", RValue_Add, B(1), R(1), {VALUE_BOOL, 2}},
        {"real + numeric text", RValue_Add, R(2), make_string("3.5"), {VALUE_REAL, 5.5}},
        {"string + string", RValue_Add, make_string("ab"), make_string("cd"), {VALUE_STRING, 0, "abcd"}},
        {"string + number", RValue_Add, make_string("ab"), R(1),
         {VALUE_STRING, 0, "ab", "invalid type for += lhs=ab (type=1), rhs=1 (type=0)"}},
        {"undefined + number", RValue_Add, U(), R(1),
         {VALUE_UNDEFINED, 0, nullptr, "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"}},
        {"int32 - real truncates", RValue_Sub, I(5), R(1.5), {VALUE_INT32, 4}},
        {"int64 - int64 wraps", RValue_Sub, L(INT64_MIN), L(1), {VALUE_INT64, 9223372036854775807.0}},
        {"string - number", RValue_Sub, make_string("ab"), R(1),
         {VALUE_STRING, 0, "ab", "invalid type for -= lhs=ab (type=1), rhs=1 (type=0)"}},
        {"int32 * real", RValue_Mul, I(5), R(2.0), {VALUE_REAL, 10}},
        {"int32 * int32 wraps", RValue_Mul, I(65536), I(65536), {VALUE_INT32, 0}},
        {"int32 * int64", RValue_Mul, I(-3), L(4), {VALUE_INT64, -12}},
        {"int64 * int32", RValue_Mul, L(-3), I(4), {VALUE_INT64, -12}},
        {"int64 * real", RValue_Mul, L(3), R(1.5), {VALUE_REAL, 4.5}},
        {"bool * real", RValue_Mul, B(1), R(3), {VALUE_BOOL, 3}},
        {"string * number", RValue_Mul, make_string("x"), R(2),
         {VALUE_STRING, 0, "x", "invalid type for *= lhs=x (type=1), rhs=2 (type=0)"}},
        {"real / zero", RValue_Div, R(1), R(0), {VALUE_REAL, inf}},
        {"real / int32 zero", RValue_Div, R(-1), I(0), {VALUE_REAL, -inf}},
        {"int32 / int32", RValue_Div, I(7), I(2), {VALUE_INT32, 3}},
        {"int32 / int32 negative", RValue_Div, I(-7), I(2), {VALUE_INT32, -3}},
        {"int32 / real", RValue_Div, I(7), R(2), {VALUE_REAL, 3.5}},
        {"int64 / int32", RValue_Div, L(9), I(-2), {VALUE_INT64, -4}},
        {"int32 / int64", RValue_Div, I(9), L(2), {VALUE_INT64, 4}},
        {"int32 min / -1", RValue_Div, I(INT32_MIN), I(-1), {VALUE_INT32, INT32_MIN}},
        {"int64 min / -1", RValue_Div, L(INT64_MIN), L(-1), {VALUE_INT64, static_cast<double>(INT64_MIN)}},
        {"int32 / zero", RValue_Div, I(7), I(0),
         {VALUE_INT32, 7, nullptr, "integer division by zero for /= lhs=7 (type=7), rhs=0 (type=7)"}},
        {"int64 / int32 zero", RValue_Div, L(7), I(0),
         {VALUE_INT64, 7, nullptr, "integer division by zero for /= lhs=7 (type=10), rhs=0 (type=7)"}},
        {"string / number", RValue_Div, make_string("x"), R(2),
         {VALUE_STRING, 0, "x", "invalid type for /= lhs=x (type=1), rhs=2 (type=0)"}},
    };
    for (const Case& c : cases) {
        reported_errors().clear();
        std::optional<error_sink::ExpectFatal> expect;
        if (c.want.error != nullptr) expect.emplace(c.want.error);
        RValue result = make_string("previous");  // released by the form
        c.form(&result, &c.left, &c.right);
        EXPECT_TRUE(matches(result, c.want)) << c.name;
        if (c.want.error == nullptr) {
            EXPECT_TRUE(reported_errors().empty()) << c.name << ": " << reported_errors()[0];
        } else {
            ASSERT_EQ(reported_errors().size(), 1u) << c.name;
            EXPECT_EQ(reported_errors()[0], c.want.error) << c.name;
        }
        RValue_Free(&result);
        RValue_Free(const_cast<RValue*>(&c.left));
        RValue_Free(const_cast<RValue*>(&c.right));
    }
}

TEST_F(OperatorTest, NumberForms)
{
    const double inf = std::numeric_limits<double>::infinity();
    RValue result = U();
    struct Case {
        const char* name;
        void (*apply)(RValue* result);
        Outcome want;
    };
    const Case cases[] = {
        {"int32 + 2.9", [](RValue* r) { RValue v = I(5); RValue_AddReal(r, &v, 2.9); }, {VALUE_INT32, 7}},
        {"int64 + int -7", [](RValue* r) { RValue v = L(5); RValue_AddInt32(r, &v, -7); }, {VALUE_INT64, -2}},
        {"int32 + int wraps", [](RValue* r) { RValue v = I(INT32_MAX); RValue_AddInt32(r, &v, 1); },
         {VALUE_INT32, INT32_MIN}},
        {"bool + 1", [](RValue* r) { RValue v = B(1); RValue_AddReal(r, &v, 1); }, {VALUE_BOOL, 2}},
        {"real + float", [](RValue* r) { RValue v = R(1); RValue_AddFloat(r, &v, 0.5f); }, {VALUE_REAL, 1.5}},
        {"undefined + 1 passes", [](RValue* r) { RValue v = U(); RValue_AddReal(r, &v, 1); }, {VALUE_UNDEFINED, 0}},
        {"2.0 * int32", [](RValue* r) { RValue v = I(5); RValue_RealMul(r, 2.0, &v); }, {VALUE_REAL, 10}},
        {"int * int32", [](RValue* r) { RValue v = I(5); RValue_Int32Mul(r, 3, &v); }, {VALUE_REAL, 15}},
        {"int32 * int", [](RValue* r) { RValue v = I(5); RValue_MulInt32(r, &v, 2); }, {VALUE_REAL, 10}},
        {"int32 * real", [](RValue* r) { RValue v = I(5); RValue_MulReal(r, &v, 0.5); }, {VALUE_REAL, 2.5}},
        {"1 + int32", [](RValue* r) { RValue v = I(2); RValue_Int32Add(r, 1, &v); }, {VALUE_REAL, 3}},
        {"1.5 + int32", [](RValue* r) { RValue v = I(2); RValue_RealAdd(r, 1.5, &v); }, {VALUE_REAL, 3.5}},
        {"10 - int32", [](RValue* r) { RValue v = I(3); RValue_RealSub(r, 10, &v); }, {VALUE_REAL, 7}},
        {"10 - int64", [](RValue* r) { RValue v = L(3); RValue_Int32Sub(r, 10, &v); }, {VALUE_REAL, 7}},
        {"int32 - 3", [](RValue* r) { RValue v = I(10); RValue_SubInt32(r, &v, 3); }, {VALUE_INT32, 7}},
        {"int32 - 2.5", [](RValue* r) { RValue v = I(10); RValue_SubReal(r, &v, 2.5); }, {VALUE_INT32, 8}},
        {"int32 / 2.0", [](RValue* r) { RValue v = I(7); RValue_DivReal(r, &v, 2); }, {VALUE_REAL, 3.5}},
        {"1 / int32 zero", [](RValue* r) { RValue v = I(0); RValue_RealDiv(r, 1, &v); }, {VALUE_REAL, inf}},
    };
    for (const Case& c : cases) {
        reported_errors().clear();
        c.apply(&result);
        EXPECT_TRUE(matches(result, c.want)) << c.name;
        EXPECT_TRUE(reported_errors().empty()) << c.name;
    }
    RValue_Free(&result);
}

TEST_F(OperatorTest, AStringTakesNoNumber)
{
    RValue s = make_string("ab");
    RValue result = U();
    error_sink::ExpectFatal expect("unable to add a number to string");
    RValue_AddReal(&result, &s, 1);
    ASSERT_EQ(reported_errors().size(), 1u);
    EXPECT_EQ(reported_errors()[0], "unable to add a number to string");
    EXPECT_TRUE(matches(result, {VALUE_STRING, 0, "ab"}));
    RValue_Free(&result);
    RValue_Free(&s);
}

// Joining two texts past the text bound is refused before anything is
// made; the left operand stays as it was.
TEST_F(OperatorTest, JoinedTextsStayWithinTheBound)
{
    const std::string half(size_t(SIZE_MAX_TEXT_BYTES / 2 + 1), 'a');
    RValue s = make_string(half.c_str());
    error_sink::ExpectFatal expect("unable to add strings");
    s.AddAssign(s);
    ASSERT_EQ(reported_errors().size(), 1u);
    EXPECT_EQ(reported_errors()[0].rfind("unable to add strings", 0), 0u) << reported_errors()[0];
    EXPECT_EQ(s.pString->length, int32_t(half.size()));
    RValue_Free(&s);
}

TEST_F(OperatorTest, CompoundAssignmentsWorkInPlace)
{
    RValue s = make_string("ab");
    s.AddAssign(s);  // the right operand is this value itself
    EXPECT_TRUE(matches(s, {VALUE_STRING, 0, "abab"}));
    RValue none = make_string(nullptr);
    s.AddAssign(none);
    EXPECT_TRUE(matches(s, {VALUE_STRING, 0, "abab"}));
    RValue_Free(&none);
    RValue_Free(&s);

    RValue n = I(6);
    RValue two = L(2);
    n.MulAssign(two).DivAssign(I(3));
    EXPECT_TRUE(matches(n, {VALUE_INT64, 4}));
    EXPECT_TRUE(reported_errors().empty());
}

TEST_F(OperatorTest, AnArrayOperandPrintsInTheErrorAndReadsThroughItsFirstElement)
{
    RValue array = U();
    set_real(array, 0, 7);
    RValue result = U();
    RValue one = R(1);
    error_sink::ExpectFatal expect("invalid type for -= lhs={ { 7 },  } (type=2), rhs=1 (type=0)");
    RValue_Sub(&result, &array, &one);
    ASSERT_EQ(reported_errors().size(), 1u);
    EXPECT_EQ(reported_errors()[0], "invalid type for -= lhs={ { 7 },  } (type=2), rhs=1 (type=0)");

    RValue_Add(&result, &one, &array);
    EXPECT_TRUE(matches(result, {VALUE_REAL, 8}));

    // An empty right operand reads as 0 and is itself left as it was.
    RValue empty = U();
    empty.kind = VALUE_ARRAY;
    empty.pArray = RValueArray_Create(&empty);
    RValue_Add(&result, &one, &empty);
    EXPECT_TRUE(matches(result, {VALUE_REAL, 1}));
    EXPECT_EQ(empty.pArray->rowCount, 0);

    for (RValue* v : {&result, &array, &empty}) RValue_Free(v);
}

TEST_F(OperatorTest, TypeErrorNamesBothOperands)
{
    RValue left = I(3);
    RValue right = make_string("q");
    error_sink::ExpectFatal expect("invalid type for *= lhs=3 (type=7), rhs=q (type=1)");
    RValue_TypeError("*=", &left, &right);
    ASSERT_EQ(reported_errors().size(), 1u);
    EXPECT_EQ(reported_errors()[0], "invalid type for *= lhs=3 (type=7), rhs=q (type=1)");
    RValue_Free(&right);
}

}  // namespace
