// Function objects and their calls: native routines, script functions run
// through the interpreter seam, construction, and the function prototype's
// toString, apply and call.
#include <cmath>
#include <cstring>

#include "core/memory/size_limits.h"
#include "fake_interpreter.h"
#include "lang/objects/wrapper_objects.h"
#include "object_model_support.h"

namespace {

using error_sink::ExpectFatal;

// What recording_routine saw in its latest call. An argc of -1 means that it has not run since the
// last reset.
struct Seen {
    KXObjectBase* self = nullptr;
    int argc = -1;
    std::vector<double> reals;
    std::vector<uint32_t> kinds;
};
// Global because a native routine is a plain function with no place for data of the test.
Seen g_seen;

void recording_routine(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    g_seen.self = JS_SelfObject(self);
    g_seen.argc = argc;
    // Cleared on each run, so the lists describe the latest call and do not add up over several.
    g_seen.reals.clear();
    g_seen.kinds.clear();
    for (int i = 0; i < argc; ++i) {
        g_seen.kinds.push_back(args[i].Kind());
        g_seen.reals.push_back(args[i].Kind() == VALUE_REAL ? args[i].val : 0.0);
    }
    *result = RValue_MakeReal(argc);
}

// Provides a script with its code and builds function objects around it. Native calls are observed
// through g_seen, script calls through the runs of a FakeInterpreter.
class FunctionCallTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        g_seen = Seen();
        code = new CCode(-1, 0);
        code->name = "gml_Script_scr_walk";
        code->localsCount = 2;
        // Three declared arguments, so a call that gives one is filled up with two undefined
        // values.
        code->argCount = 3;
        script = new CScript();
        script->name = "scr_walk";
        script->code = code;
    }
    void TearDown() override
    {
        // The base fixture is taken down first, while the script and code that the function
        // objects point to still exist.
        ObjectModelTest::TearDown();
        delete script;  // and its code
    }

    // A script function bound to the fixture's script.
    CScriptRef* script_function(int length)
    {
        RValue value = RValue_MakeUndefined();
        RValue_SetNewScriptRef(&value);
        auto* function = static_cast<CScriptRef*>(value.pObj);
        // Gives the object its prototype and class name; the fields set after it are what turn it
        // into a callable and constructible script function.
        JS_StandardSetup(function, JS_Prototypes().function, "Function");
        function->script = script;
        function->code = code;
        function->construct = JS_ScriptConstruct;
        function->AddReal("length", length, 0);
        return function;
    }

    // Calls a prototype method with this and the arguments.
    static RValue call_method(BuiltinRoutine method, KXObjectBase* self, std::vector<RValue> args)
    {
        RValue result = RValue_MakeUndefined();
        // The same object is passed as self and as other.
        method(&result, JS_AsSelf(self), JS_AsSelf(self), static_cast<int>(args.size()), args.data());
        return result;
    }

    CCode* code = nullptr;
    CScript* script = nullptr;
};

TEST_F(FunctionCallTest, NativeFunctionsRunWithSelfAndBoundThis)
{
    RValue function = function_value(recording_routine, 2);
    KXObjectBase* self = new_object();
    RValue args[2] = {RValue_MakeReal(4), RValue_MakeReal(5)};
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(JS_CallFunction(self, &result, function.pObj, 2, args), CALL_OK);
    EXPECT_EQ(g_seen.self, self);
    EXPECT_EQ(g_seen.reals, (std::vector<double>{4, 5}));
    // recording_routine returns its argument count, which shows that the result comes through.
    EXPECT_EQ(result.val, 2.0);

    KXObjectBase* bound = new_object();
    // A bound this takes precedence over the self given to the call.
    static_cast<CScriptRef*>(function.pObj)->boundThis = object_value(bound);
    JS_CallFunction(self, &result, function.pObj, 0, nullptr);
    EXPECT_EQ(g_seen.self, bound);

    RValue number = RValue_MakeReal(1);
    // A value that is no function is reported through the return code, without a throw.
    EXPECT_EQ(JS_CallMethodValue(self, &result, &number, 0, nullptr), CALL_NOT_A_FUNCTION);
}

TEST_F(FunctionCallTest, ScriptFunctionsPadMissingArgumentsWithUndefined)
{
    FakeInterpreter vm;
    vm.Install();
    CScriptRef* function = script_function(3);
    KXObjectBase* self = new_object();
    RValue one = RValue_MakeReal(1);
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(JS_CallFunction(self, &result, function, 1, &one), CALL_OK);
    ASSERT_EQ(vm.runs.size(), 1u);
    EXPECT_EQ(vm.runs[0].code, code);
    EXPECT_EQ(vm.runs[0].self, self);
    EXPECT_EQ(vm.runs[0].argKinds, (std::vector<uint32_t>{VALUE_REAL, VALUE_UNDEFINED, VALUE_UNDEFINED}));
    EXPECT_EQ(vm.runs[0].argReals[0], 1.0);
    ASSERT_NE(vm.runs[0].locals, nullptr);
    // Given back at once (no captures, no arguments object): the next call's.
    EXPECT_EQ(VM_NewLocalsObject(0), vm.runs[0].locals);
}

TEST_F(FunctionCallTest, LocalsThatMayBeCapturedOutliveTheCall)
{
    FakeInterpreter vm;
    vm.Install();
    // With this flag value the locals object is not given back after the call, so it can still be
    // inspected below, with its scope link leading to the captured scope.
    code->argFlags = 2;
    CScriptRef* function = script_function(0);
    KXObjectBase* scope = new_object();
    function->capturedScope = object_value(scope);
    RValue result = RValue_MakeUndefined();
    JS_CallFunction(new_object(), &result, function, 0, nullptr);
    ASSERT_EQ(vm.runs.size(), 1u);
    EXPECT_STREQ(vm.runs[0].locals->className, "Locals");
    EXPECT_EQ(vm.runs[0].locals->scopeLink, scope);
}

TEST_F(FunctionCallTest, ScriptCallsWithoutAnInterpreterAreAFatalErrorNamingThem)
{
    CScriptRef* function = script_function(0);
    RValue result = RValue_MakeUndefined();
    // The message uses the name of the code, gml_Script_scr_walk, and not the script's name
    // scr_walk.
    ExpectFatal expect("Unable to call script function gml_Script_scr_walk: no interpreter is registered");
    JS_CallFunction(new_object(), &result, function, 0, nullptr);
    ASSERT_EQ(lang_errors().size(), 1u);
    EXPECT_NE(lang_errors()[0].find("gml_Script_scr_walk"), std::string::npos);
}

TEST_F(FunctionCallTest, ConstructingYieldsTheNewObjectWhateverTheFunctionReturns)
{
    FakeInterpreter vm;
    vm.Install();
    // This 99 has to be dropped: construction yields the new object even when the script returns
    // something else.
    vm.body = [](RValue* result) { *result = RValue_MakeReal(99); };
    CScriptRef* function = script_function(0);
    KXObjectBase* proto = new_object();
    *function->GetSlot(MEMBER_PROTOTYPE) = object_value(proto);
    RValue result = RValue_MakeUndefined();
    // The function to construct is passed in the place of self. The script itself runs with the
    // new object as its self, as the recorded run shows.
    JS_ScriptConstruct(&result, function, nullptr, 0, nullptr);
    ASSERT_EQ(result.Kind(), VALUE_OBJECT);
    EXPECT_EQ(result.pObj->prototype, proto);
    EXPECT_EQ(vm.runs.at(0).self, result.pObj);

    *function->GetSlot(MEMBER_PROTOTYPE) = RValue_MakeReal(3);
    JS_ScriptConstruct(&result, function, nullptr, 0, nullptr);
    ASSERT_EQ(result.Kind(), VALUE_OBJECT);
    // The prototype member is the number 3 and no object, so the new object is left without a
    // prototype.
    EXPECT_EQ(result.pObj->prototype, nullptr);

    RValue built = RValue_MakeUndefined();
    // The default constructor returns the prototype it used, which is the standard object
    // prototype and not the function's own prototype member.
    EXPECT_EQ(JS_DefaultConstruct(&built, function, nullptr, 0, nullptr), JS_Prototypes().object);
    EXPECT_STREQ(built.pObj->className, "Object");
}

TEST_F(FunctionCallTest, ToStringNamesTheScriptOrTheRoutine)
{
    RValue text = call_method(JS_Function_toString, script_function(0), {});
    // The text has the script's name, without the gml_Script_ prefix that its code carries.
    EXPECT_STREQ(RValue_GetStringText(&text), "function scr_walk() {}");
    RValue_Free(&text);
    RValue native = function_value(recording_routine);
    text = call_method(JS_Function_toString, native.pObj, {});
    const std::string written = RValue_GetStringText(&text);
    // What stands for a native routine's name is not fixed, so the test checks the start, the last
    // five characters and that something lies in between.
    EXPECT_EQ(written.rfind("function ", 0), 0u);
    EXPECT_EQ(written.substr(written.size() - 5), "() {}");
    EXPECT_GT(written.size(), std::strlen("function () {}"));
    RValue_Free(&text);
    {
        ExpectFatal thrown(kUnhandledThrow);
        call_method(JS_Function_toString, new_object(), {});
    }
    EXPECT_EQ(thrown_error(), "TypeError: NoMessage");
}

TEST_F(FunctionCallTest, ApplySpreadsAnArrayLikeObject)
{
    RValue function = function_value(recording_routine);
    KXObjectBase* list = new_object();
    // The length says 3 but index 1 is never defined. It is passed as undefined instead of being
    // skipped, which keeps 30 at position 2.
    define(list, "length", RValue_MakeReal(3), 7);
    define(list, "0", RValue_MakeReal(10), 7);
    define(list, "2", RValue_MakeReal(30), 7);
    KXObjectBase* self = new_object();
    RValue result = call_method(JS_Function_apply, function.pObj, {object_value(self), object_value(list)});
    EXPECT_EQ(g_seen.self, self);
    EXPECT_EQ(g_seen.kinds, (std::vector<uint32_t>{VALUE_REAL, VALUE_UNDEFINED, VALUE_REAL}));
    EXPECT_EQ(g_seen.reals[2], 30.0);
    EXPECT_EQ(result.val, 3.0);

    // A list longer than 65,535 is spread whole (it was a RangeError): only
    // the element bound holds it.
    KXObjectBase* long_list = new_object();
    define(long_list, "length", RValue_MakeReal(100000), 7);
    // Just the last element exists, so reading 7 at the back shows that the list was spread to its
    // full length.
    define(long_list, "99999", RValue_MakeReal(7), 7);
    result = call_method(JS_Function_apply, function.pObj, {RValue_MakeUndefined(), object_value(long_list)});
    // The text that thrown_error gives when no error object was thrown.
    EXPECT_EQ(thrown_error(), "<not an object>");
    EXPECT_EQ(g_seen.argc, 100000);
    EXPECT_EQ(g_seen.reals.back(), 7.0);

    // null: no arguments; a primitive this is wrapped.
    call_method(JS_Function_apply, function.pObj, {RValue_MakeReal(7), null_value()});
    EXPECT_EQ(g_seen.argc, 0);
    ASSERT_NE(g_seen.self, nullptr);
    // The real 7 passed as this arrives as a Number object.
    EXPECT_STREQ(g_seen.self->className, "Number");
}

TEST_F(FunctionCallTest, ApplyRefusesBadArgumentListsAndNonFunctions)
{
    RValue function = function_value(recording_routine);
    // Lengths that must be refused before the function runs. A length of -1 is included because it
    // wraps to a huge unsigned value instead of counting as empty.
    const struct {
        const char* what;
        RValue length;
        std::string error;
    } lengths[] = {
        {"huge", RValue_MakeReal(1e12), "RangeError: NoMessage"},
        {"above the element bound", RValue_MakeReal(double(SIZE_MAX_ELEMENTS) + 1), "RangeError: NoMessage"},
        {"negative wraps above the limit", RValue_MakeReal(-1), "RangeError: NoMessage"},
    };
    for (const auto& c : lengths) {
        KXObjectBase* list = new_object();
        define(list, "length", c.length, 7);
        // Reset for each case, so that an argc still at -1 proves that the function was not
        // called.
        g_seen = Seen();
        ExpectFatal thrown(kUnhandledThrow);
        call_method(JS_Function_apply, function.pObj, {RValue_MakeUndefined(), object_value(list)});
        EXPECT_EQ(thrown_error(), c.error) << c.what;
        EXPECT_EQ(g_seen.argc, -1) << c.what;
    }
    KXObjectBase* nan_list = new_object();
    // A length that is not a number counts as 0, so the call goes ahead without arguments.
    define(nan_list, "length", RValue_MakeReal(NAN), 7);
    call_method(JS_Function_apply, function.pObj, {RValue_MakeUndefined(), object_value(nan_list)});
    EXPECT_EQ(g_seen.argc, 0);

    {
        ExpectFatal thrown(kUnhandledThrow);
        // The second argument must be an object; null is the accepted way to pass none, as the
        // test above shows.
        call_method(JS_Function_apply, function.pObj, {RValue_MakeUndefined(), RValue_MakeReal(1)});
    }
    EXPECT_EQ(thrown_error(), "TypeError: Second argument to Function.prototype.apply is not an object");
    {
        ExpectFatal thrown(kUnhandledThrow);
        call_method(JS_Function_apply, new_object(), {});
    }
    EXPECT_EQ(thrown_error(), "TypeError: Using Function.prototype.apply on a non-callable object");
    {
        ExpectFatal thrown(kUnhandledThrow);
        call_method(JS_Function_call, new_object(), {});
    }
    EXPECT_EQ(thrown_error(), "TypeError: Using Function.prototype.call on a non-callable object");
}

TEST_F(FunctionCallTest, CallPassesTheArgumentsAfterThis)
{
    RValue function = function_value(recording_routine);
    call_method(JS_Function_call, function.pObj, {});
    EXPECT_EQ(g_seen.argc, 0);
    // Without a this argument the function runs on the global object.
    EXPECT_EQ(g_seen.self, static_cast<KXObjectBase*>(Variable_GlobalObject()));
    KXObjectBase* self = new_object();
    // The first argument becomes this and the others move down by one, so 8 and 9 arrive as
    // arguments 0 and 1.
    call_method(JS_Function_call, function.pObj, {object_value(self), RValue_MakeReal(8), RValue_MakeReal(9)});
    EXPECT_EQ(g_seen.self, self);
    EXPECT_EQ(g_seen.reals, (std::vector<double>{8, 9}));
}

TEST_F(FunctionCallTest, ScriptRefMakesAFunctionCapturingTheRunningLocals)
{
    // A script table with one script at index 0.
    std::vector<uint8_t> bytes = {0, 0, 0, 0};
    // Appends the four bytes lowest first, so 7 is stored as 07 00 00 00.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Offsets count from the start of the buffer. The four leading zero bytes put the name at 4,
    // and its eight letters with the terminator put the entry at 13.
    const uint32_t name = static_cast<uint32_t>(bytes.size());
    for (const char* p = "scr_pick"; *p; ++p) bytes.push_back(static_cast<uint8_t>(*p));
    bytes.push_back(0);
    const uint32_t entry = static_cast<uint32_t>(bytes.size());
    u32(name);
    u32(7);
    // The entry takes eight bytes, so the chunk starts at 21. It holds the script count, 1, and
    // the offset of the one entry, 13.
    const size_t chunk = bytes.size();
    u32(1);
    u32(entry);
    // The loader gets the chunk and also the whole buffer, because the offsets inside the chunk
    // refer to the latter.
    ASSERT_TRUE(Script_Load(bytes.data() + chunk, bytes.size() - chunk, bytes.data(), bytes.size()));

    FakeInterpreter vm;
    vm.Install();
    FakeFrame* frame = vm.PushFrame();
    frame->locals = new_object();

    int id = -1;
    ASSERT_TRUE(Builtin_Find("@@script_ref@@", &id));
    // Script references start at 100000, so this one asks for index 5 in a table that has one
    // script.
    RValue missing = RValue_MakeReal(100005);
    RValue* args[] = {&missing};
    // Starts as a real so that a result left untouched would show.
    RValue result = RValue_MakeReal(-3);
    Code_CallBuiltin(nullptr, nullptr, &result, 1, id, args);
    // Code_CallBuiltin makes the result undefined first; the routine left it so.
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);

    RValue index = RValue_MakeReal(100000);
    args[0] = &index;
    Code_CallBuiltin(nullptr, nullptr, &result, 1, id, args);
    ASSERT_EQ(result.Kind(), VALUE_OBJECT);
    auto* function = static_cast<CScriptRef*>(result.pObj);
    EXPECT_EQ(function->kind, OBJECT_KIND_FUNCTION);
    EXPECT_STREQ(function->className, "Function");
    EXPECT_EQ(function->script, Script_Get(0));
    EXPECT_EQ(function->construct, JS_ScriptConstruct);
    EXPECT_EQ(function->capturedScope.pObj, frame->locals);
    // One capture in all: the call with the missing script did not take the locals.
    EXPECT_EQ(frame->localsGiven, 1);
    // The new function gets a prototype object of its own, whose constructor property leads back
    // to the function.
    RValue* proto = function->GetSlot(MEMBER_PROTOTYPE);
    ASSERT_EQ(proto->Kind(), VALUE_OBJECT);
    EXPECT_STREQ(proto->pObj->className, "FunctionPrototype");
    RValue constructor = RValue_MakeUndefined();
    JS_GetOwnProperty(proto->pObj, &constructor, "constructor");
    EXPECT_EQ(constructor.pObj, function);
    // The low three bits are compared. Here the lowest is off, giving 6, while members made by
    // @@NewObject@@ have all three set, giving 7.
    EXPECT_EQ(constructor.flags & 7u, 6u);
}

TEST_F(FunctionCallTest, NewObjectTakesNameValuePairsAndIgnoresAnUnpairedName)
{
    int id = -1;
    ASSERT_TRUE(Builtin_Find("@@NewObject@@", &id));
    // Read as name and value in turn: "x" gets 3, and "dangling" has no value after it.
    RValue values[3] = {string_value("x"), RValue_MakeReal(3), string_value("dangling")};
    RValue* args[] = {&values[0], &values[1], &values[2]};
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(nullptr, nullptr, &result, 3, id, args);
    ASSERT_EQ(result.Kind(), VALUE_OBJECT);
    RValue x = RValue_MakeUndefined();
    JS_GetOwnProperty(result.pObj, &x, "x");
    EXPECT_EQ(x.val, 3.0);
    EXPECT_EQ(x.flags & 7u, 7u);
    JS_GetOwnProperty(result.pObj, &x, "dangling");
    // An unset result means that the property does not exist, which differs from a property
    // holding undefined.
    EXPECT_EQ(x.Kind(), VALUE_UNSET);
    // The strings belong to the test and are released here.
    for (RValue& v : values) RValue_Free(&v);
}

}  // namespace
