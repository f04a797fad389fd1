// Arguments objects: their length and elements against the function's
// declared length, "callee", writes by index, and the object a script call
// that uses "arguments" receives.
#include "array_support.h"
#include "lang/calls/arguments_object.h"
#include "script/code/code.h"
#include "script/code/script.h"

namespace {

class ArgumentsObjectTest : public ArrayTest {
protected:
    // Builds an arguments object for a call of the function with these values. The values are
    // freed before it returns, so later reads also show that the object holds its elements by
    // itself.
    static KXObjectBase* make(KXObjectBase* function, std::vector<RValue> args, bool noCallee = false)
    {
        RValue result = RValue_MakeUndefined();
        JS_CreateArgumentsObject(&result, function, static_cast<int>(args.size()), args.data(), noCallee);
        for (RValue& a : args) RValue_Free(&a);
        return result.pObj;
    }
    // Reads through the normal property lookup and returns the text form: strings in quotes, "u"
    // for undefined and "_" for an absent name.
    static std::string read(KXObjectBase* object, const char* name)
    {
        RValue value = RValue_MakeUndefined();
        JS_Get(object, &value, name);
        return text_of(value);
    }
};

// Its body is never of interest; the tests need a function only for its declared length.
void nothing(RValue*, CInstance*, CInstance*, int, RValue*) {}

}  // namespace

TEST_F(ArgumentsObjectTest, ElementsCoverTheDeclaredLengthButLengthCountsThePassed)
{
    // Three declared and one passed: elements 0 to 2 exist, the last two undefined, while length
    // stays 1.
    KXObjectBase* function = JS_NewFunction(nothing, 3, false);
    KXObjectBase* arguments = make(function, {string_value("first")});
    EXPECT_STREQ(arguments->className, "Arguments");
    EXPECT_EQ(read(arguments, "length"), "1");
    EXPECT_EQ(read(arguments, "0"), "'first'");
    EXPECT_EQ(read(arguments, ""), "'first'");
    EXPECT_EQ(read(arguments, "1"), "u");
    EXPECT_EQ(read(arguments, "2"), "u");
    EXPECT_EQ(read(arguments, "3"), "_") << "past the elements: an ordinary, absent name";

    RValue callee = unset_value();
    JS_GetOwnProperty(arguments, &callee, "callee");
    ASSERT_EQ(callee.Kind(), VALUE_OBJECT);
    EXPECT_EQ(callee.pObj, function);
    // The own-property read is used because it also yields the attributes: callee must be hidden
    // from enumeration, and length must be writable and configurable but not enumerable.
    EXPECT_EQ(callee.flags & FLAG_ENUMERABLE, 0u);
    RValue length = unset_value();
    JS_GetOwnProperty(arguments, &length, "length");
    EXPECT_EQ(length.flags & ATTRIBUTE_MASK, FLAG_CONFIGURABLE | FLAG_WRITABLE);

    // Four passed against three declared: the elements cover the larger of the two, so index 3
    // exists. The final true leaves callee out.
    KXObjectBase* more = make(function, {real(1), real(2), real(3), real(4)}, true);
    EXPECT_EQ(read(more, "length"), "4");
    EXPECT_EQ(read(more, "3"), "4");
    RValue none = unset_value();
    JS_GetOwnProperty(more, &none, "callee");
    EXPECT_EQ(none.Kind(), VALUE_UNSET);
}

TEST_F(ArgumentsObjectTest, WritesByIndexReachTheElements)
{
    // One declared and two passed, so the write to "1" hits an element beyond the declared length.
    KXObjectBase* arguments = make(JS_NewFunction(nothing, 1, false), {real(1), real(2)});
    RValue value = string_value("changed");
    JS_Put(arguments, &value, "1", true);
    EXPECT_EQ(read(arguments, "1"), "'changed'");
    // A name that is not an index becomes an ordinary member and leaves length at 2.
    JS_Put(arguments, &value, "note", true);
    EXPECT_EQ(read(arguments, "note"), "'changed'");
    RValue_Free(&value);
    EXPECT_EQ(read(arguments, "length"), "2");
}

TEST_F(ArgumentsObjectTest, AScriptCallThatUsesArgumentsReceivesTheObject)
{
    auto* code = new CCode(-1, 0);
    code->name = "gml_Script_scr_args";
    code->argFlags = 1;  // uses "arguments"
    auto* script = new CScript();
    script->name = "scr_args";
    script->code = code;
    RValue value = RValue_MakeUndefined();
    // The script function is assembled by hand: a script reference with the function prototype,
    // its script and code, and a declared length of 3.
    RValue_SetNewScriptRef(&value);
    auto* function = static_cast<CScriptRef*>(value.pObj);
    JS_StandardSetup(function, JS_Prototypes().function, "Function");
    function->script = script;
    function->code = code;
    function->AddReal("length", 3, 0);

    RValue args[1] = {real(5)};
    RValue result = RValue_MakeUndefined();
    JS_CallFunction(new_object(), &result, function, 1, args);
    // Stops the test before runs[0] is read if the call never reached the VM.
    ASSERT_EQ(vm_.runs.size(), 1u);
    EXPECT_EQ(vm_.runs[0].argKinds.size(), 3u) << "the declared arguments are padded";
    KXObjectBase* arguments = vm_.runs[0].argumentsObject;
    ASSERT_NE(arguments, nullptr);
    EXPECT_EQ(read(arguments, "length"), "1") << "but the arguments object counts what was passed";
    EXPECT_EQ(read(arguments, "0"), "5");
    // Declared but not passed, so it exists as undefined although length is 1.
    EXPECT_EQ(read(arguments, "2"), "u");
    delete script;
}
