// Throwing and the handler search over a fake interpreter frame stack, the
// unhandled-exception report, and error objects.
#include "../support/builtin_call.h"
#include "core/values/number_convert.h"
#include "fake_interpreter.h"
#include "object_model_support.h"

namespace {

using error_sink::ExpectFatal;

// Most tests build frames and try records in a FakeInterpreter, throw, and then read where the
// search ended: the chosen frame gets its program counter set, while a frame that was passed over
// keeps -1.
class ExceptionsTest : public ObjectModelTest {
protected:
    static RValue call_entry(const char* name, std::vector<RValue> args = {})
    {
        return CallBuiltinByCode(name, args);
    }
};

// Returns nothing, so its caller can learn of the throw through the exception state alone.
void throwing_routine(RValue*, CInstance*, CInstance*, int, RValue*) { JS_ThrowTypeError("boom"); }

// Used as a valueOf that answers with another object, which is no primitive and so leaves the
// conversion without a result.
void value_of_object(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue holder = RValue_MakeUndefined();
    JS_NewStandardObject(&holder, JS_Prototypes().object, "Object");
    *result = holder;
}

TEST_F(ExceptionsTest, ThrowInANativeCallFromATryBlockSetsTheCatchPosition)
{
    FakeInterpreter vm;
    vm.Install();
    FakeFrame* frame = vm.PushFrame();
    // The record goes on the single call that a new frame starts with, and offers both a catch at
    // 40 and a finally at 90.
    vm.Try(frame, 40, 90);
    RValue function = function_value(throwing_routine);
    RValue result = RValue_MakeUndefined();
    // The throw comes back as an ordinary return code; control returns here and the interpreter is
    // expected to resume at the position that was set.
    EXPECT_EQ(JS_CallFunction(new_object(), &result, function.pObj, 0, nullptr), CALL_UNWINDING);
    const JSExceptionState& state = JS_Exception();
    EXPECT_TRUE(state.pending);
    EXPECT_TRUE(state.unwinding);
    EXPECT_EQ(state.handlerFrame, frame);
    // The fake uses the address of its FakeCall as the call handle, so the handler's call can be
    // compared by pointer.
    EXPECT_EQ(state.handlerCallSave, reinterpret_cast<VMCallSave*>(&frame->calls.back()));
    // With both blocks present the catch position wins over the finally position.
    EXPECT_EQ(frame->programCounter, 40);
    EXPECT_EQ(frame->calls.size(), 1u);
    EXPECT_EQ(thrown_error(), "TypeError: boom");
    EXPECT_TRUE(lang_errors().empty());
}

TEST_F(ExceptionsTest, TheSearchReturnsFromCallsWithoutTryRecordsAndMovesOutward)
{
    FakeInterpreter vm;
    vm.Install();
    FakeFrame* outer = vm.PushFrame();
    // outer now has two calls and its record is on the upper one, which is the call the search
    // looks at first when it gets there.
    vm.PushCall(outer);
    vm.Try(outer, 24, -1);
    FakeFrame* inner = vm.PushFrame();
    vm.PushCall(inner);
    vm.PushCall(inner);
    vm.Try(inner, -1, -1);  // a record with neither block does not handle
    RValue thrown = string_value("x");
    JS_Throw(&thrown);
    // The base call and the two pushed ones are all still there, and the counter is untouched: the
    // search left inner for outer without resuming anything in it.
    EXPECT_EQ(inner->calls.size(), 3u);
    EXPECT_EQ(inner->programCounter, -1);
    EXPECT_EQ(outer->programCounter, 24);
    EXPECT_EQ(JS_Exception().handlerFrame, outer);
    RValue_Free(&thrown);

    // Calls of a frame without records are returned from down to its base.
    FakeInterpreter flat;
    // Installing makes flat the current interpreter in place of vm.
    flat.Install();
    FakeFrame* base = flat.PushFrame();
    // Try changes the frame it is given, so the record is hooked to the base call of flat. vm
    // merely stores it, and vm outlives flat.
    vm.Try(base, 8, -1);
    flat.PushCall(base);
    flat.PushCall(base);
    RValue again = string_value("y");
    JS_Throw(&again);
    // Three calls went in. The two upper ones have no records and are popped, which leaves the
    // base call with its catch at 8.
    EXPECT_EQ(base->calls.size(), 1u);
    EXPECT_EQ(base->programCounter, 8);
    RValue_Free(&again);
}

TEST_F(ExceptionsTest, FinallyOnlyResumesAtTheFinallyAndFinishFinallySearchesAgain)
{
    FakeInterpreter vm;
    vm.Install();
    FakeFrame* frame = vm.PushFrame();
    vm.Try(frame, 16, -1);
    // Hooked second, so it is in front of the record with the catch at 16 and is tried first.
    vm.Try(frame, -1, 60);
    RValue thrown = string_value("x");
    JS_Throw(&thrown);
    EXPECT_EQ(frame->programCounter, 60);

    // The finally block unhooks its record and ends while still pending.
    frame->calls.back().tries = frame->calls.back().tries->next;
    // The exception is still pending, so this starts a new search, which now finds the remaining
    // record and moves the counter from 60 to 16.
    RValue result = call_entry("@@finish_finally@@");
    EXPECT_EQ(frame->programCounter, 16);
    ASSERT_EQ(result.Kind(), VALUE_STRING);
    EXPECT_STREQ(RValue_GetStringText(&result), "x");
    // The result holds its own reference: releasing it leaves the thrown value intact.
    RValue_Free(&result);
    EXPECT_STREQ(RValue_GetStringText(&JS_Exception().thrown), "x");

    call_entry("@@finish_catch@@");
    EXPECT_FALSE(JS_Exception().pending);
    // After @@finish_catch@@ nothing is pending, so the end of a finally block gives undefined.
    result = call_entry("@@finish_finally@@");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    RValue_Free(&thrown);
}

TEST_F(ExceptionsTest, CodeTwoPassesUpThroughConversionsCallsAndComparisons)
{
    FakeInterpreter vm;
    vm.Install();
    // A handler has to exist, otherwise each throw below would be reported as unhandled instead of
    // staying pending.
    vm.Try(vm.PushFrame(), 4, -1);
    KXObjectBase* object = new_object();
    define(object, "valueOf", function_value(throwing_routine), 6);
    RValue value = object_value(object);

    RValue out = RValue_MakeUndefined();
    // Every call from here on runs the throwing routine again. The code from the innermost call
    // must come back through each layer unchanged or as CONVERT_PENDING, never as a normal result.
    EXPECT_EQ(JS_Object_DefaultValue(object, &out, HINT_NUMBER), 2);
    EXPECT_EQ(F_JS_ToPrimitive(&out, &value, HINT_NUMBER), 2);
    EXPECT_EQ(JS_ToNumber(&out, &value), CONVERT_PENDING);
    RValue one = RValue_MakeReal(1);
    EXPECT_EQ(JS_RelationalCompare(&out, &value, &one, true), CONVERT_PENDING);
    // The object is the right operand here and the left one in the comparison above, so a throw is
    // passed on from either side.
    EXPECT_EQ(JS_AbstractEquals(&out, &one, &value), CONVERT_PENDING);
    RValue function = function_value(throwing_routine);
    EXPECT_EQ(JS_CallFunction(object, &out, function.pObj, 0, nullptr), CALL_UNWINDING);
    EXPECT_TRUE(lang_errors().empty());
}

TEST_F(ExceptionsTest, UnhandledExceptionsAreReportedAndNoLongerPending)
{
    // The three throws below, each with no handler.
    ExpectFatal reported(error_sink::Pattern{"^Unable to find a handler for exception (x|\\[object Object\\]|\\[object Error\\])\n"}, 3);
    // This test installs no interpreter, so there is no frame that could hold a handler.
    RValue thrown = string_value("x");
    call_entry("@@throw@@", {thrown});
    ASSERT_EQ(lang_errors().size(), 1u);
    EXPECT_EQ(lang_errors()[0], "Unable to find a handler for exception x\nNO CALLSTACK\n");
    // A reported exception must not stay pending, or later calls would take it for one still being
    // unwound.
    EXPECT_FALSE(JS_Exception().pending);
    EXPECT_FALSE(JS_Exception().unwinding);
    RValue_Free(&thrown);

    // A value that gives no text (no toString or valueOf answers a primitive)
    // is still reported; an error object's callstack member stands on the second line.
    lang_errors().clear();
    KXObjectBase* opaque = new_object();
    // valueOf returns an object, so the value has no text of its own and the report falls back to
    // "[object Object]".
    define(opaque, "valueOf", function_value(value_of_object), 6);
    RValue value = object_value(opaque);
    JS_Throw(&value);
    ASSERT_EQ(lang_errors().size(), 1u);
    EXPECT_EQ(lang_errors()[0], "Unable to find a handler for exception [object Object]\nNO CALLSTACK\n");

    lang_errors().clear();
    // Percent signs in the message show that it is carried as data and not expanded as a format.
    JS_ThrowRangeError("%s %n");
    ASSERT_EQ(lang_errors().size(), 1u);
    // The callstack member of an error object is an empty string here, which gives an empty second
    // line where other values get "NO CALLSTACK". The message is not in the report; it is read
    // from the thrown object below.
    EXPECT_EQ(lang_errors()[0], "Unable to find a handler for exception [object Error]\n\n");
    EXPECT_EQ(thrown_error(), "RangeError: %s %n");
}

TEST_F(ExceptionsTest, ErrorObjectsCarryMessageNameAndCallstack)
{
    const struct {
        BuiltinRoutine construct;
        JSErrorKind kind;
        const char* name;
    } kinds[] = {
        {JS_Error_construct, JS_ERROR, "Error"},
        {JS_EvalError_construct, JS_EVAL_ERROR, "EvalError"},
        {JS_RangeError_construct, JS_RANGE_ERROR, "RangeError"},
        {JS_ReferenceError_construct, JS_REFERENCE_ERROR, "ReferenceError"},
        {JS_SyntaxError_construct, JS_SYNTAX_ERROR, "SyntaxError"},
        {JS_TypeError_construct, JS_TYPE_ERROR, "TypeError"},
        {JS_URIError_construct, JS_URI_ERROR, "URIError"},
    };
    for (const auto& k : kinds) {
        RValue result = RValue_MakeUndefined();
        k.construct(&result, nullptr, nullptr, 0, nullptr);
        ASSERT_EQ(result.Kind(), VALUE_OBJECT) << k.name;
        // The class name is "Error" for all seven kinds. They are told apart by their prototype
        // and their name member.
        EXPECT_STREQ(result.pObj->className, "Error");
        EXPECT_EQ(result.pObj->prototype, JS_Prototypes().error[k.kind]) << k.name;
        EXPECT_EQ(member_text(result.pObj, "name"), k.name);
        EXPECT_EQ(member_text(result.pObj, "message"), "");
        EXPECT_EQ(member_text(result.pObj, "callstack"), "");
        // The error object also has a prototype member of its own, whose constructor property
        // leads back to that same error object.
        RValue* holder = result.pObj->GetSlot(MEMBER_PROTOTYPE);
        ASSERT_EQ(holder->Kind(), VALUE_OBJECT);
        RValue constructor = RValue_MakeUndefined();
        JS_GetOwnProperty(holder->pObj, &constructor, "constructor");
        EXPECT_EQ(constructor.pObj, result.pObj);
    }
    RValue five = RValue_MakeReal(5);
    RValue result = RValue_MakeUndefined();
    JS_Error_construct(&result, nullptr, nullptr, 1, &five);
    // The first argument is converted to text, so the real 5 becomes "5".
    EXPECT_EQ(member_text(result.pObj, "message"), "5");

    {
        // The block limits the expectation to this one throw.
        ExpectFatal thrown(kUnhandledThrow);
        JS_ThrowTypeErrorRoutine(&result, nullptr, nullptr, 0, nullptr);
    }
    EXPECT_EQ(thrown_error(), "TypeError: NoMessage");
}

}  // namespace
