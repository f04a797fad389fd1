// Conversions of the object runtime: boolean, object, primitive and string
// forms, strict equality, the wrapper objects and String index reads, and
// objects converting in the argument fetchers and the comparisons.
#include <cmath>

#include "core/values/fetch.h"
#include "core/values/number_convert.h"
#include "lang/objects/wrapper_objects.h"
#include "object_model_support.h"

namespace {

using error_sink::ExpectFatal;

// Each test builds values with the fixture's helpers, hands them to a conversion and checks the
// return code, the out value and, where one is due, the recorded or thrown error. The three small
// native functions serve as valueOf and toString members, so a test decides what an object turns
// into. Object and primitive conversions answer 0 on success and 1 on failure, and a failure
// leaves the out value as it was. Texts made by a test are freed by that test, after the last
// value sharing them has been read.
class ConversionsTest : public ObjectModelTest {};

void answer_five(RValue* result, CInstance*, CInstance*, int, RValue*) { *result = RValue_MakeReal(5); }
void answer_text(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(result, "text"); }
// Stands for a valueOf whose answer is no primitive, which makes the conversion go on to toString
// or fail.
void answer_object(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue holder = RValue_MakeUndefined();
    JS_NewStandardObject(&holder, JS_Prototypes().object, "Object");
    *result = holder;
}

// Folds success and failure into one comparable string: a nonzero code comes back as "<code 1>"
// and skips the text altogether. The characters are copied into a std::string before RValue_Free,
// because the pointer belongs to the value.
std::string to_string(const RValue& value)
{
    RValue out;
    const int code = JS_ToString(&out, &value);
    if (code != 0) return "<code " + std::to_string(code) + ">";
    std::string text = RValue_GetStringText(&out) != nullptr ? RValue_GetStringText(&out) : "<null>";
    RValue_Free(&out);
    return text;
}

TEST_F(ConversionsTest, ToBooleanByKind)
{
    // A text is true when it has any characters, so "0" is true although the number 0 is false.
    RValue empty = string_value(""), zero_text = string_value("0");
    const struct {
        RValue value;
        bool expected;
    } cases[] = {
        {RValue_MakeReal(0), false}, {RValue_MakeReal(-0.0), false}, {RValue_MakeReal(NAN), false},
        {RValue_MakeReal(0.5), true}, {int32_value(0), false},      {int32_value(-3), true},
        {empty, false},              {zero_text, true},             {object_value(new_object()), true},
        {bool_value(true), true},    {bool_value(false), false},    {RValue_MakeUndefined(), false},
        {null_value(), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(JS_ToBoolean(&cases[i].value), cases[i].expected) << i;
    // Checked before the unset case, so that the single error counted below can only come from
    // that call.
    EXPECT_TRUE(lang_errors().empty());
    // A kind with no boolean form is reported and still answers false.
    RValue unset = unset_value();
    ExpectFatal expect("unhandled type (16777215) for JS_ToBoolean");
    EXPECT_FALSE(JS_ToBoolean(&unset));
    ASSERT_EQ(lang_errors().size(), 1u);
    EXPECT_EQ(lang_errors()[0], "unhandled type (16777215) for JS_ToBoolean");
    RValue_Free(&empty);
    RValue_Free(&zero_text);
}

TEST_F(ConversionsTest, ToStringByKind)
{
    RValue text = string_value("abc");
    // Negative zero loses its sign, and 1e21 is already written with an exponent. The integer and
    // real forms of a whole number give the same text.
    const struct {
        RValue value;
        const char* expected;
    } cases[] = {
        {RValue_MakeReal(0), "0"},        {RValue_MakeReal(-0.0), "0"},           {int32_value(0), "0"},
        {int32_value(5), "5"},            {RValue_MakeReal(NAN), "NaN"},          {RValue_MakeReal(INFINITY), "Infinity"},
        {RValue_MakeReal(-INFINITY), "-Infinity"}, {RValue_MakeReal(1e21), "1e+21"}, {RValue_MakeReal(-2.5), "-2.5"},
        {text, "abc"},                    {RValue_MakeUndefined(), "undefined"},  {null_value(), "null"},
        {bool_value(true), "true"},       {bool_value(false), "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_string(c.value), c.expected) << c.expected;
    // Unlike the boolean conversion, this one succeeds for an unset value and gives a marker text.
    RValue unset = unset_value();
    EXPECT_EQ(to_string(unset), "[[unknown]]");
    RValue_Free(&text);
}

TEST_F(ConversionsTest, ObjectsConvertThroughValueOfAndToString)
{
    KXObjectBase* both = new_object();
    define(both, "valueOf", function_value(answer_five), 6);
    define(both, "toString", function_value(answer_text), 6);
    RValue value = object_value(both);
    RValue out = RValue_MakeUndefined();
    // The hint picks which method is asked first: valueOf for a number, giving 5, and toString for
    // a string, giving "text". The default hint follows the number order for this object until its
    // class name changes.
    ASSERT_EQ(F_JS_ToPrimitive(&out, &value, HINT_NUMBER), 0);
    EXPECT_EQ(out.val, 5.0);
    ASSERT_EQ(F_JS_ToPrimitive(&out, &value, HINT_STRING), 0);
    EXPECT_STREQ(RValue_GetStringText(&out), "text");
    RValue_Free(&out);
    EXPECT_EQ(to_string(value), "text");
    ASSERT_EQ(F_JS_ToPrimitive(&out, &value, HINT_DEFAULT), 0);
    EXPECT_EQ(out.val, 5.0);
    // Only the class name of the same object changes, so the different answer below can come from
    // nothing else.
    both->className = "Date";  // the default hint asks toString first for dates
    ASSERT_EQ(F_JS_ToPrimitive(&out, &value, HINT_DEFAULT), 0);
    EXPECT_STREQ(RValue_GetStringText(&out), "text");
    RValue_Free(&out);

    // valueOf giving an object falls back to toString; without one the conversion fails.
    KXObjectBase* object_only = new_object();
    define(object_only, "valueOf", function_value(answer_object), 6);
    RValue failing = object_value(object_only);
    // The 11 is a sentinel: it must survive the failed call, which shows that the out value is
    // written on success only.
    RValue kept = RValue_MakeReal(11);
    EXPECT_EQ(F_JS_ToPrimitive(&kept, &failing, HINT_NUMBER), 1);
    EXPECT_EQ(kept.val, 11.0);
    // The string hint finds no usable toString and valueOf gives an object, so no primitive is
    // left. Adding toString to the same object two lines down is enough to make it convert.
    EXPECT_EQ(to_string(failing), "<code 1>");
    define(object_only, "toString", function_value(answer_text), 6);
    EXPECT_EQ(to_string(failing), "text");
}

TEST_F(ConversionsTest, FetchersAndComparisonsConvertObjects)
{
    KXObjectBase* five = new_object();
    define(five, "valueOf", function_value(answer_five), 6);
    RValue value = object_value(five);
    // The fetcher takes an argument array and an index, so one value's address serves as an array
    // of one.
    EXPECT_EQ(KXGetReal(&value, 0), 5.0);
    RValue number = RValue_MakeReal(0);
    EXPECT_EQ(JS_ToNumber(&number, &value), CONVERT_OK);
    EXPECT_EQ(number.val, 5.0);
    RValue six = RValue_MakeReal(6), out = RValue_MakeUndefined();
    // The object becomes 5 through valueOf, so 5 is compared with 6 and the answer is 1.
    ASSERT_EQ(JS_RelationalCompare(&out, &value, &six, true), CONVERT_OK);
    EXPECT_EQ(out.val, 1.0);

    KXObjectBase* opaque = new_object();
    define(opaque, "valueOf", function_value(answer_object), 6);
    RValue failing = object_value(opaque);
    {
        // A failed comparison both throws and returns a failure code. The braces end the
        // expectation before the thrown text is read.
        ExpectFatal thrown(kUnhandledThrow);
        EXPECT_EQ(JS_RelationalCompare(&out, &failing, &six, true), CONVERT_FAILED);
    }
    EXPECT_EQ(thrown_error(), "TypeError: Comparison failed to convert left argument to primitive value.");

    // The value printer asks the object's toString.
    define(five, "toString", function_value(answer_text), 6);
    // The object now has both methods, and the text comes from toString rather than from valueOf
    // as "5".
    EXPECT_STREQ(KXGetString(&value, 0), "text");
}

TEST_F(ConversionsTest, StrictEqualsTreatsNumbersAndBoolsAsOneKind)
{
    // Both objects hold the same member with the same value, so only their identity can make them
    // unequal.
    KXObjectBase* a = new_object();
    KXObjectBase* b = new_object();
    define(a, "x", RValue_MakeReal(1), 7);
    define(b, "x", RValue_MakeReal(1), 7);
    // Two separate texts with the same content must compare equal, unlike the two objects.
    RValue s1 = string_value("q"), s2 = string_value("q");
    // The order of an int32 and a real does not matter, so both orders are listed. NaN differs
    // even from itself, the two zeros are equal, and undefined is not null.
    const struct {
        RValue x, y;
        bool equal;
    } cases[] = {
        {RValue_MakeReal(1), bool_value(true), true},
        {int32_value(5), RValue_MakeReal(5), true},
        {RValue_MakeReal(5), int32_value(5), true},
        {RValue_MakeReal(NAN), RValue_MakeReal(NAN), false},
        {RValue_MakeReal(0.0), RValue_MakeReal(-0.0), true},
        {RValue_MakeUndefined(), null_value(), false},
        {null_value(), null_value(), true},
        {s1, s2, true},
        {s1, RValue_MakeReal(0), false},
        {object_value(a), object_value(b), false},
        {object_value(a), object_value(a), true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(JS_StrictEquals(&cases[i].x, &cases[i].y), cases[i].equal) << i;
    RValue_Free(&s1);
    RValue_Free(&s2);
}

TEST_F(ConversionsTest, ToObjectWrapsPrimitives)
{
    RValue text = string_value("hi");
    const struct {
        RValue value;
        const char* className;
        KXObjectBase* prototype;
    } cases[] = {
        {RValue_MakeReal(2), "Number", JS_Prototypes().number},
        {int32_value(3), "Number", JS_Prototypes().number},
        {text, "String", JS_Prototypes().string},
        {bool_value(true), "Boolean", JS_Prototypes().boolean},
    };
    // The class name and the prototype must both match the primitive's kind; int32 and real share
    // the Number wrapper.
    for (const auto& c : cases) {
        RValue out = RValue_MakeUndefined();
        ASSERT_EQ(F_JS_ToObject(&out, &c.value), 0) << c.className;
        ASSERT_EQ(out.Kind(), VALUE_OBJECT);
        EXPECT_STREQ(out.pObj->className, c.className);
        EXPECT_EQ(out.pObj->prototype, c.prototype);
        RValue primitive = RValue_MakeUndefined();
        JS_GetOwnProperty(out.pObj, &primitive, "[[PrimitiveValue]]");
        // An unset kind would mean that the wrapper has no such member. The primitive is kept with
        // all three attribute bits clear.
        EXPECT_NE(primitive.Kind(), VALUE_UNSET) << c.className;
        EXPECT_EQ(primitive.flags & 7u, 0u);
    }
    RValue kept = RValue_MakeReal(4);
    RValue undefined = RValue_MakeUndefined(), null = null_value();
    // Undefined and null have no wrapper: both calls answer 1 and leave the 4 in place. The object
    // further down then replaces it, and comes back as itself rather than wrapped.
    EXPECT_EQ(F_JS_ToObject(&kept, &undefined), 1);
    EXPECT_EQ(F_JS_ToObject(&kept, &null), 1);
    EXPECT_EQ(kept.val, 4.0);
    KXObjectBase* object = new_object();
    RValue value = object_value(object);
    EXPECT_EQ(F_JS_ToObject(&kept, &value), 0);
    EXPECT_EQ(kept.pObj, object);

    // This variant refuses the text that was wrapped above and passes only a value that is an
    // object already.
    RValue no_wrap = RValue_MakeReal(4);
    EXPECT_EQ(JS_ToObjectNoWrap(&no_wrap, &text), 1);
    EXPECT_EQ(JS_ToObjectNoWrap(&no_wrap, &value), 0);
    EXPECT_EQ(no_wrap.pObj, object);
    RValue_Free(&text);
}

TEST_F(ConversionsTest, BooleanWrapperAndCall)
{
    RValue result = RValue_MakeUndefined();
    RValue empty = string_value("");
    // Called as a function, Boolean gives a plain bool; as a constructor, further down, it gives
    // an object holding one.
    JS_Boolean_call(&result, nullptr, nullptr, 1, &empty);
    EXPECT_EQ(result.Kind(), VALUE_BOOL);
    EXPECT_EQ(result.val, 0.0);
    // With a count of zero the argument pointer is null, so the count has to be looked at first; a
    // missing argument is false.
    JS_Boolean_call(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.val, 0.0);
    RValue one = RValue_MakeReal(1);
    JS_Boolean_construct(&result, nullptr, nullptr, 1, &one);
    ASSERT_EQ(result.Kind(), VALUE_OBJECT);
    RValue primitive = RValue_MakeUndefined();
    JS_GetOwnProperty(result.pObj, &primitive, "[[PrimitiveValue]]");
    EXPECT_EQ(primitive.Kind(), VALUE_BOOL);
    EXPECT_EQ(primitive.val, 1.0);
    RValue* holder = result.pObj->GetSlot(MEMBER_PROTOTYPE);
    ASSERT_EQ(holder->Kind(), VALUE_OBJECT);
    EXPECT_EQ(holder->flags & 7u, 6u);
    RValue_Free(&empty);
}

TEST_F(ConversionsTest, StringWrappersAnswerIndexReadsWithoutAddingNames)
{
    // Seven bytes of UTF-8 but four 16-bit units, 1 + 1 + 2, and length counts the units.
    RValue text = string_value("a\xC3\xA9\xF0\x9F\x98\x80");  // a, e-acute, one character beyond 16 bits
    RValue wrapper = RValue_MakeUndefined();
    JS_String_Construct(&wrapper, nullptr, nullptr, 1, &text);
    ASSERT_EQ(wrapper.Kind(), VALUE_OBJECT);
    KXObjectBase* object = wrapper.pObj;
    RValue length = RValue_MakeUndefined();
    JS_GetOwnProperty(object, &length, "length");
    EXPECT_EQ(length.val, 4.0);
    EXPECT_EQ(length.flags & 7u, 0u);

    // Taken once the wrapper exists and its length has been read, so only the index reads below
    // could change it.
    const int32_t names_before = Variable_InstanceCount();
    // Indices 2 and 3 each give one half of the last character, as three bytes of its own. Index 4
    // is just past the end, and "01", "-1" and "1.0" are not the plain decimal form of an index,
    // so none of them is found.
    const struct {
        const char* name;
        bool found;
        const char* character;
    } cases[] = {
        {"0", true, "a"}, {"1", true, "\xC3\xA9"}, {"2", true, "\xED\xA0\xBD"}, {"3", true, "\xED\xB8\x80"},
        {"4", false, ""}, {"01", false, ""},       {"-1", false, ""},           {"1.0", false, ""},
    };
    for (const auto& c : cases) {
        RValue out = RValue_MakeUndefined();
        JS_GetProperty(object, &out, c.name);
        if (!c.found) {
            EXPECT_EQ(out.Kind(), VALUE_UNSET) << c.name;
            continue;
        }
        ASSERT_EQ(out.Kind(), VALUE_STRING) << c.name;
        EXPECT_STREQ(RValue_GetStringText(&out), c.character) << c.name;
        EXPECT_EQ(out.flags & 7u, static_cast<uint32_t>(FLAG_ENUMERABLE)) << c.name;
    }
    EXPECT_EQ(Variable_InstanceCount(), names_before);
    // Agrees with the attributes checked above: a character can be listed but not written.
    EXPECT_FALSE(JS_CanPut(object, "0"));

    // An own member under an index name is answered first.
    define(object, "7", RValue_MakeReal(70), 7);
    RValue seven = RValue_MakeUndefined();
    JS_GetProperty(object, &seven, "7");
    EXPECT_EQ(seven.val, 70.0);

    RValue none = RValue_MakeUndefined();
    // No argument makes an empty string, with length 0, rather than the text "undefined".
    JS_String_Construct(&none, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(to_string(none), "<code 1>");  // no toString without the String prototype's methods
    JS_GetOwnProperty(none.pObj, &length, "length");
    EXPECT_EQ(length.val, 0.0);
    RValue_Free(&text);
}

}  // namespace
