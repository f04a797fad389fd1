// Entry points of compiled code: their registration order, the routines
// called through the registry, and the global object they reach.
#include <cmath>
#include <cstring>

#include "core/system/console.h"
#include "core/text/stream_console.h"
#include "core/maths/random.h"
#include "lang/runtime/entry_points.h"
#include "lang/library/function_objects.h"
#include "lang/library/math_number.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/property_define.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/property_iterator.h"
#include "lang_test_support.h"

namespace {

using error_sink::ExpectFatal;

// Registers the entry points afresh before each test and calls most of them by name, so that
// lookup, argument passing and the routine itself are exercised together. A few routines are
// called directly where the test needs the address of the result.
class EntryPointsTest : public LangTest {
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        Variable_InitNameTables(2, 2, 0);
        JS_RegisterEntryPoints();
    }

    // Calls a registered entry point by name through the registry.
    static RValue call(const char* name, std::vector<RValue> args = {}, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        int id = -1;
        // EXPECT rather than ASSERT: the ASSERT macros return without a value, which a function
        // returning an RValue does not allow. A name that is not found is therefore reported and
        // the helper carries on.
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        // The registry takes pointers to the arguments. They point into args, which must not grow
        // or shrink between here and the end of the call.
        std::vector<RValue*> pointers;
        for (RValue& a : args) pointers.push_back(&a);
        RValue result = RValue_MakeUndefined();
        Code_CallBuiltin(self, other, &result, static_cast<int>(args.size()), id, pointers.data());
        // The value goes out with whatever reference the routine gave it, so a caller that gets a
        // string or an array back has to release it with RValue_Free.
        return result;
    }
};

TEST_F(EntryPointsTest, RegisteredInOrderWithFlagOne)
{
    // The position in this table is the id in the registry, so a routine inserted in the middle
    // moves the ids of all that follow. A count of 0 does not mean that a routine takes nothing:
    // @@NewArray@@ and @@NewProperty@@ are listed with 0 and are called with two values further
    // down.
    const struct {
        const char* name;
        int argCount;
    } expected[] = {
        {"$PRINT", 1}, {"$FAIL", 1}, {"$ERROR", 1}, {"ERROR", 1}, {"testFailed", 1}, {"@@typeof@@", 1},
        {"@@new@@", 1}, {"@@delete@@", 1}, {"@@try_hook@@", 2}, {"@@try_unhook@@", 0}, {"@@throw@@", 1},
        {"@@finish_catch@@", 0}, {"@@finish_finally@@", 0}, {"@@script_ref@@", 0}, {"@@instanceof@@", 2},
        {"@@This@@", 0}, {"@@Null@@", 0}, {"@@Other@@", 0}, {"@@GlobalScope@@", 0}, {"@@NewZKLArray@@", 0},
        {"@@NewArray@@", 0}, {"@@NewObject@@", 0}, {"@@NewProperty@@", 0}, {"@@ForInIterator@@", 0},
        {"@@ForInIteratorGetNext@@", 0}, {"@@ForInIteratorDelete@@", 0},
    };
    // Fatal on a mismatch, because the loop below uses the same index for the registry and for the
    // 26 rows of the table.
    ASSERT_EQ(Builtin_Count(), 26);
    for (int i = 0; i < 26; ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        // No row expects -5, so an output that Builtin_Get leaves unwritten fails the comparison.
        int argCount = -5, flag = -5;
        ASSERT_TRUE(Builtin_Get(i, &name, &routine, &argCount, &flag));
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_EQ(argCount, expected[i].argCount) << name;
        EXPECT_EQ(flag, 1) << name;
        EXPECT_NE(routine, nullptr) << name;
    }
    // Id 1 is $FAIL; ids 2 to 4 are $ERROR, ERROR and testFailed. Builtin_Get takes null for the
    // outputs that are not wanted.
    const BuiltinRoutine error = [] {
        BuiltinRoutine r = nullptr;
        Builtin_Get(1, nullptr, &r, nullptr, nullptr);
        return r;
    }();
    for (int i = 2; i <= 4; ++i) {
        BuiltinRoutine r = nullptr;
        Builtin_Get(i, nullptr, &r, nullptr, nullptr);
        EXPECT_EQ(r, error);  // one routine for the four names
    }
}

TEST_F(EntryPointsTest, TypeofNames)
{
    RValue object = RValue_MakeUndefined();
    RValue_SetNewObject(&object);
    RValue function = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&function);
    // Has the object kind but no object was created for it, so typeof must answer "object" without
    // relying on one.
    RValue empty_object = RValue_MakeUndefined();
    empty_object.kind = VALUE_OBJECT;
    RValue array = RValue_MakeUndefined();
    RValue one = RValue_MakeReal(1);
    RValue_ArraySet(&array, &one, 0);
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "a");
    // Changes the kind and leaves the payload of an undefined value, so these rows show that the
    // kind alone is enough for the answer.
    auto with_kind = [](uint32_t kind) {
        RValue v = RValue_MakeUndefined();
        v.kind = kind;
        return v;
    };
    // Functions and plain objects get different names although both are objects, and null answers
    // "object" as in JavaScript. Kinds without a script-level name, arrays among them, give
    // "[[unknown]]".
    const struct {
        RValue value;
        const char* name;
    } cases[] = {
        {RValue_MakeReal(1), "number"}, {with_kind(VALUE_INT32), "number"}, {with_kind(VALUE_INT64), "number"},
        {text, "string"}, {RValue_MakeUndefined(), "undefined"}, {with_kind(VALUE_UNSET), "undefined"},
        {function, "function"}, {object, "object"}, {empty_object, "object"}, {with_kind(VALUE_NULL), "object"},
        {with_kind(VALUE_BOOL), "boolean"}, {array, "[[unknown]]"}, {with_kind(VALUE_PTR), "[[unknown]]"},
        {with_kind(VALUE_VEC3), "[[unknown]]"}, {with_kind(VALUE_ACCESSOR), "[[unknown]]"},
        {with_kind(VALUE_ITERATOR), "[[unknown]]"},
    };
    for (const auto& c : cases) {
        RValue result = call("@@typeof@@", {c.value});
        EXPECT_STREQ(RValue_GetStringText(&result), c.name) << c.name;
        RValue_Free(&result);
    }
    // The rows of the table are plain copies that hold no reference of their own, so the array and
    // the string are released once, through the original variables.
    RValue_Free(&array);
    RValue_Free(&text);
}

TEST_F(EntryPointsTest, ThisOtherNullAndTheGlobalScope)
{
    // Two distinct objects, so that a routine returning the wrong one of the pair is noticed.
    KXObjectBase* self = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    KXObjectBase* other = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    RValue r = call("@@This@@", {}, Object_AsInstance(self), Object_AsInstance(other));
    EXPECT_EQ(r.Kind(), VALUE_OBJECT);
    EXPECT_EQ(r.pObj, self);
    r = call("@@Other@@", {}, Object_AsInstance(self), Object_AsInstance(other));
    EXPECT_EQ(r.pObj, other);
    r = call("@@Null@@");
    EXPECT_EQ(r.Kind(), VALUE_NULL);
    // The payload is cleared as well as the kind being set.
    EXPECT_EQ(r.v64, 0);

    // The new global object records its slot count of 4 while its slots are still null, and from
    // then on it is what Variable_GlobalObject and @@GlobalScope@@ return.
    KXObjectBase* global = GlobalObject_Create(4);
    EXPECT_EQ(global->age, 3);
    EXPECT_EQ(global->slots, nullptr);
    EXPECT_EQ(global->slotCount, 4);
    EXPECT_EQ(Variable_GlobalObject(), global);
    r = call("@@GlobalScope@@");
    EXPECT_EQ(r.pObj, global);
}

TEST_F(EntryPointsTest, NewPropertyAndNewArray)
{
    RValue getter = RValue_MakeUndefined();
    RValue setter = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&getter);
    RValue_SetNewScriptRef(&setter);
    // The setter is passed first and the getter second, but the pair stores them the other way
    // round: getter in slot 0, setter in slot 1.
    RValue pair = call("@@NewProperty@@", {setter, getter});
    ASSERT_EQ(pair.Kind(), VALUE_OBJECT);
    EXPECT_EQ(pair.pObj->kind, OBJECT_KIND_ACCESSOR_PAIR);
    EXPECT_EQ(pair.pObj->GetSlot(0)->Kind(), VALUE_ACCESSOR);
    EXPECT_EQ(pair.pObj->GetSlot(0)->pObj, getter.pObj);
    EXPECT_EQ(pair.pObj->GetSlot(1)->pObj, setter.pObj);

    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "b");
    RValue args[2] = {RValue_MakeReal(1), text};
    RValue array = RValue_MakeUndefined();
    // Called directly with &array because the owner check below compares against the address of
    // the value, and a result returned by value from call() need not keep its address.
    F_JS_NewZKLArray(&array, nullptr, nullptr, 2, args);
    ASSERT_EQ(array.Kind(), VALUE_ARRAY);
    EXPECT_TRUE(RValueArray_IsOwner(array.pArray, &array));
    // The arguments become the elements of a single row, in the order given.
    ASSERT_EQ(array.pArray->rowCount, 1);
    ASSERT_EQ(array.pArray->rows[0].count, 2);
    EXPECT_EQ(array.pArray->rows[0].elements[0].val, 1.0);
    EXPECT_STREQ(RValue_GetStringText(&array.pArray->rows[0].elements[1]), "b");
    // One reference is held by text and one by the array element. The copy in args adds none, so
    // both the array and text have to be freed.
    EXPECT_EQ(text.pString->refCount, 2);
    RValue_Free(&array);
    RValue_Free(&text);

    RValue none = call("@@NewZKLArray@@");
    EXPECT_EQ(none.Kind(), VALUE_ARRAY);
    // Without arguments there are no rows at all, not one empty row.
    EXPECT_EQ(none.pArray->rowCount, 0);
    RValue_Free(&none);
}

TEST_F(EntryPointsTest, ForInIteratorDelete)
{
    // An undefined value is accepted as nothing to delete and raises no error.
    call("@@ForInIteratorDelete@@", {RValue_MakeUndefined()});
    EXPECT_TRUE(lang_errors().empty());

    RValue iterator = RValue_MakeUndefined();
    auto* walk = new PropertyIterator();
    walk->prototypeIterator = new PropertyIterator();
    // From here the table entry stands for walk. The test never deletes it or the nested prototype
    // iterator; the entry point has to free both.
    IteratorTable_Add(&iterator, walk);
    call("@@ForInIteratorDelete@@", {iterator});  // deleted (the sanitizers see a leak otherwise)
    EXPECT_TRUE(lang_errors().empty());
    EXPECT_EQ(IteratorTable_LiveCount(), 0);

    // The expectation must exist before the call that raises the error. A real is neither
    // undefined nor an iterator, so it counts as a stack imbalance.
    ExpectFatal expect("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    call("@@ForInIteratorDelete@@", {RValue_MakeReal(3)});
    ASSERT_EQ(lang_errors().size(), 1u);
    EXPECT_EQ(lang_errors()[0], "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
}

// Head of the list of try records, newest first. It sits at namespace scope so that the
// captureless lambda given to JS_SetTryStackSource can return its address.
TryRecord* g_try_head = nullptr;

TEST_F(EntryPointsTest, TryHooksNeedAnInterpreterContext)
{
    // Before a source for the try stack is set, hooking and unhooking do nothing and report
    // nothing.
    call("@@try_hook@@", {RValue_MakeReal(10), RValue_MakeReal(-1)});
    call("@@try_unhook@@");
    EXPECT_TRUE(lang_errors().empty());

    g_try_head = nullptr;
    JS_SetTryStackSource([] { return &g_try_head; });
    call("@@try_hook@@", {RValue_MakeReal(10), RValue_MakeReal(-1)});
    call("@@try_hook@@", {RValue_MakeReal(20), RValue_MakeReal(30)});
    // The second hook went in front of the first: the head is (20, 30) and its next is (10, -1),
    // where -1 stands for no finally block.
    ASSERT_NE(g_try_head, nullptr);
    EXPECT_EQ(g_try_head->catchPosition, 20);
    EXPECT_EQ(g_try_head->finallyPosition, 30);
    ASSERT_NE(g_try_head->next, nullptr);
    EXPECT_EQ(g_try_head->next->catchPosition, 10);
    EXPECT_EQ(g_try_head->next->finallyPosition, -1);
    call("@@try_unhook@@");
    call("@@try_unhook@@");
    EXPECT_EQ(g_try_head, nullptr);
    call("@@try_unhook@@");  // empty: nothing

    JS_Exception().pending = true;
    // Any non-null address will do here; the test looks at nothing but its being reset to null.
    JS_Exception().handlerFrame = &g_try_head;
    call("@@finish_catch@@");
    EXPECT_FALSE(JS_Exception().pending);
    EXPECT_EQ(JS_Exception().handlerFrame, nullptr);
}

TEST_F(EntryPointsTest, PrintAndErrorTakeTheTextAsData)
{
    TErrStreamConsole capture;
    tagIConsole* saved = ErrorConsole;
    // $PRINT writes to ErrorConsole. Nothing between the swap and the restore can leave the test
    // early, so the pointer never outlives the local console.
    ErrorConsole = &capture;
    RValue text = RValue_MakeUndefined();
    // The percent signs would be taken as conversions if the text were used as a format string.
    RValue_SetString(&text, "100% %s done");
    call("$PRINT", {text});
    call("$PRINT", {RValue_MakeReal(2.5)});
    ErrorConsole = saved;
    // The two prints follow each other without a separator. The real 2.5 is written as "2.50",
    // while the whole number 7 below becomes "7".
    EXPECT_STREQ(capture.text, "100% %s done2.50");

    ExpectFatal failed("100% %s done"), fail("7");
    call("testFailed", {text});
    call("$FAIL", {RValue_MakeReal(7)});
    ASSERT_EQ(lang_errors().size(), 2u);
    EXPECT_EQ(lang_errors()[0], "100% %s done");
    EXPECT_EQ(lang_errors()[1], "7");
    RValue_Free(&text);
}

TEST_F(EntryPointsTest, ArrayLiteralsMakeArraysThroughTheRegistry)
{
    // Member ids 0 and 1 are the runtime's, as the loader keeps them.
    Variable_ReserveMembers();
    RValue result = call("@@NewArray@@", {RValue_MakeReal(4), RValue_MakeReal(5)});
    EXPECT_TRUE(lang_errors().empty());
    // The result is an object of class "Array", unlike @@NewZKLArray@@, which gives a value of the
    // array kind.
    ASSERT_EQ(result.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(result.pObj->className, "Array");
    RValue length = RValue_MakeUndefined();
    JS_Get(result.pObj, &length, "length");
    EXPECT_EQ(length.val, 2.0);
    RValue_Free(&result);
}

TEST_F(EntryPointsTest, MathRandomUsesTheLibraryGenerator)
{
    CRandom_Seed(2101988);
    int expected[8];
    for (int& e : expected) e = CRandom_Next();
    // Seeding again with the same number replays the eight draws, so each call to JS_Math_random
    // must use exactly one draw, in order.
    CRandom_Seed(2101988);
    for (int e : expected) {
        RValue r = RValue_MakeUndefined();
        JS_Math_random(&r, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(r.val, e / 32767.0);
    }
    // The empty routine leaves the result as it was, so the 4 survives; JS_ReturnUndefined
    // overwrites it.
    RValue r = RValue_MakeReal(4);
    JS_EmptyRoutine(&r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 4.0);
    JS_ReturnUndefined(&r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
}

TEST_F(EntryPointsTest, MathRandomCanReachOne)
{
    // The draw 32767 gives exactly 1: find a seed whose first draw is it.
    for (uint32_t seed = 1; seed < 2000000; ++seed) {
        CRandom_Seed(seed);
        if (CRandom_Next() != CRANDOM_MAX) continue;
        // The check above used up the first draw, so the seed is set again to let JS_Math_random
        // get 32767. 32767 / 32767.0 is 1, a value that standard JavaScript excludes from
        // Math.random.
        CRandom_Seed(seed);
        RValue r = RValue_MakeUndefined();
        JS_Math_random(&r, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(r.val, 1.0);
        return;
    }
    // Whether such a seed exists depends on the generator, so not finding one skips the test
    // instead of failing it.
    GTEST_SKIP() << "no seed below 2000000 draws 32767 first";
}

}  // namespace
