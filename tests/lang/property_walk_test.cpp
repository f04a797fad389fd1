// Property walks and the object operators compiled code calls: for-in over
// own and inherited properties, @@new@@ and @@instanceof@@.
#include <algorithm>
#include <set>

#include "../support/builtin_call.h"
#include "lang/runtime/object_operators.h"
#include "lang/objects/property_iterator.h"
#include "lang/objects/wrapper_objects.h"
#include "object_model_support.h"

namespace {

using error_sink::ExpectFatal;

// Checks which names a for-in walk reports and in what order, and how the construct and instanceof
// operators answer or fail. Tests run a builtin by name through call_entry, as compiled code
// would, or drive PropertyIterator and PropertyPairList directly. for_in chains the create,
// get-next and delete entries into one list of names; as_set then compares such lists where order
// does not matter but repeats do. Calls that must fail run under an ExpectFatal set up beforehand,
// and their text is read from thrown_error or lang_errors.
class PropertyWalkTest : public ObjectModelTest {
protected:
    static RValue call_entry(const char* name, std::vector<RValue> args)
    {
        return CallBuiltinByCode(name, args);
    }
    // Every name a for-in loop over the value visits, in order.
    static std::vector<std::string> for_in(RValue value)
    {
        std::vector<std::string> names;
        RValue iterator = call_entry("@@ForInIterator@@", {value});
        if (iterator.Kind() != VALUE_ITERATOR) return names;
        // A result that is not a string marks the end of the walk. The guard stops a walk that
        // never ends, so values passed to this helper must have at most 100 names.
        for (int guard = 0; guard < 100; ++guard) {
            RValue name = call_entry("@@ForInIteratorGetNext@@", {iterator});
            if (name.Kind() != VALUE_STRING) break;
            names.emplace_back(RValue_GetStringText(&name));
            RValue_Free(&name);
        }
        call_entry("@@ForInIteratorDelete@@", {iterator});
        return names;
    }
    static std::multiset<std::string> as_set(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }
};

void noop(RValue*, CInstance*, CInstance*, int, RValue*) {}

TEST_F(PropertyWalkTest, ForInVisitsEnumerableOwnAndInheritedNamesOnce)
{
    KXObjectBase* base = new_object();
    define(base, "inherited", RValue_MakeReal(1), 7);
    // Attributes 6 and 7 differ in the lowest bit alone, and names defined with 6 are expected to
    // be left out on the prototype as well as on the object itself.
    define(base, "hiddenBase", RValue_MakeReal(1), 6);
    define(base, "shadowed", RValue_MakeReal(1), 7);
    define(base, "same", RValue_MakeReal(2), 7);
    KXObjectBase* derived = new_object(base);
    define(derived, "own", RValue_MakeReal(1), 7);
    define(derived, "hidden", RValue_MakeReal(1), 6);
    define(derived, "shadowed", RValue_MakeReal(9), 7);
    define(derived, "same", RValue_MakeReal(2), 7);
    // Its attributes are those of the visited names, yet the expected list lacks it: the bracketed
    // name itself keeps it out.
    define(derived, "[[Internal]]", RValue_MakeReal(1), 7);

    // A name redefined with a different value is reported once (by its own
    // level); one redefined with an identical value is reported again.
    const std::vector<std::string> names = for_in(object_value(derived));
    EXPECT_EQ(as_set(names), (std::multiset<std::string>{"own", "shadowed", "same", "inherited", "same"}));
    // Own names come before the prototype's.
    EXPECT_LT(std::find(names.begin(), names.end(), "own") - names.begin(),
              std::find(names.begin(), names.end(), "inherited") - names.begin());
}

TEST_F(PropertyWalkTest, WalksOfEmptyAndPrimitiveValues)
{
    EXPECT_TRUE(for_in(new_object() ? object_value(new_object()) : RValue_MakeUndefined()).empty());
    RValue result = call_entry("@@ForInIterator@@", {null_value()});
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    result = call_entry("@@ForInIterator@@", {RValue_MakeUndefined()});
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(lang_errors().empty());

    // An object with zero slots, walked without the entry points: the very first Next must answer
    // false.
    KXObjectBase* zero = KXObjectBase::Allocate(0, VALUE_UNSET, false);
    PropertyIterator iterator;
    iterator.InitEnumerable(zero);
    RValue name = RValue_MakeUndefined();
    EXPECT_FALSE(iterator.Next(&name));

    // A primitive string is walked by its character indices, given as text. The walk does not take
    // the string over, so the test frees it.
    RValue text = string_value("ab");
    EXPECT_EQ(for_in(text), (std::vector<std::string>{"0", "1"}));
    RValue_Free(&text);
}

TEST_F(PropertyWalkTest, StringWrapperIndicesFollowDeleteAndDefine)
{
    RValue text = string_value("abc");
    RValue wrapper = RValue_MakeUndefined();
    JS_String_Construct(&wrapper, nullptr, nullptr, 1, &text);
    KXObjectBase* object = wrapper.pObj;
    RValue answer = RValue_MakeUndefined();
    // The index is deleted by the default routine and then again through the object's hook. The
    // answer checked is the second one, so a repeated delete must still answer true.
    JS_DefaultDelete(object, &answer, "1", false);
    object->deleteProperty(object, &answer, "1", false);
    EXPECT_EQ(answer.val, 1.0);
    EXPECT_EQ(as_set(for_in(wrapper)), (std::multiset<std::string>{"0", "2"}));
    // The character still reads, as the index hook answers it.
    RValue out = RValue_MakeUndefined();
    JS_GetProperty(object, &out, "1");
    EXPECT_STREQ(RValue_GetStringText(&out), "b");
    RValue_Free(&text);
}

TEST_F(PropertyWalkTest, ArraysWalkTheirElementStoreAfterTheirMembers)
{
    KXObjectBase* array = new_object();
    array->className = "Array";
    KXObjectBase* store = KXObjectBase::Allocate(2, VALUE_UNDEFINED, true);
    for (int i = 0; i < 2; ++i) {
        *store->GetSlot(i) = RValue_MakeReal(i);
        // Set after the value, because the assignment above writes the whole cell, attributes
        // included.
        store->GetSlot(i)->flags = 7;  // elements carry their attributes
    }
    *array->GetSlot(MEMBER_ELEMENT_STORE) = object_value(store);
    define(array, "tag", RValue_MakeReal(1), 7);
    PropertyIterator iterator;
    iterator.InitEnumerable(array);
    std::vector<std::string> names;
    RValue name = RValue_MakeUndefined();
    while (iterator.Next(&name)) {
        names.emplace_back(RValue_GetStringText(&name));
        RValue_Free(&name);
    }
    // The element store's member itself is an object with attributes 0: not reported.
    EXPECT_EQ(names, (std::vector<std::string>{"tag", "0", "1"}));
}

TEST_F(PropertyWalkTest, GetNextOfANonIteratorIsAFatalError)
{
    // Must be in place before the call. The error is fatal and also logged exactly once, and the
    // call still returns, with undefined as its result.
    ExpectFatal expect("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    RValue result = call_entry("@@ForInIteratorGetNext@@", {RValue_MakeReal(1)});
    ASSERT_EQ(lang_errors().size(), 1u);
    EXPECT_EQ(lang_errors()[0], "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
}

TEST_F(PropertyWalkTest, PairListsReleaseAndFreeByMode)
{
    PropertyPairList list;
    RValue name = string_value("n");
    // The same name goes in three times. The list appends without merging duplicates, so it ends
    // with three pairs and the last value, 2, at the tail.
    for (int i = 0; i < 3; ++i) {
        RValue value = RValue_MakeReal(i);
        list.Add(&name, &value);
    }
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.tail->value.val, 2.0);
    // Clearing must leave the caller's own string alive: its text is read again below, and the
    // test releases it.
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_STREQ(RValue_GetStringText(&name), "n");
    RValue_Free(&name);
}

TEST_F(PropertyWalkTest, NewConstructsThroughTheConstructHookOrThrows)
{
    RValue constructor = function_value(noop);
    RValue built = call_entry("@@new@@", {constructor, RValue_MakeReal(1)});
    ASSERT_EQ(built.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(built.pObj->className, "Object");

    // Callees that must be refused: an object that is no function, a function made without a
    // constructor, an unset value and a number. The unset value alone gives a ReferenceError.
    const struct {
        RValue value;
        const char* error;
    } cases[] = {
        {object_value(new_object()), "TypeError: Trying to construct something that isn't a function"},
        {object_value(JS_NewFunction(noop, 0, false)), "TypeError: Trying to construct something that does not have a constructor"},
        {unset_value(), "ReferenceError: Trying to find a constructor which does not exist"},
        {RValue_MakeReal(3), "TypeError: Trying to construct something which isn't an object"},
    };
    for (const auto& c : cases) {
        ExpectFatal thrown(kUnhandledThrow);
        call_entry("@@new@@", {c.value});
        EXPECT_EQ(thrown_error(), c.error);
    }
}

TEST_F(PropertyWalkTest, InstanceofAnswersOrThrowsTheRightError)
{
    RValue constructor = function_value(noop);
    KXObjectBase* proto = new_object();
    *constructor.pObj->GetSlot(MEMBER_PROTOTYPE) = object_value(proto);
    RValue instance = object_value(new_object(proto));
    // The constructor, which a script writes on the right, is the first argument. The answer is
    // true because the instance's prototype is the very object in the constructor's prototype
    // slot.
    RValue answer = call_entry("@@instanceof@@", {constructor, instance});
    EXPECT_EQ(answer.Kind(), VALUE_BOOL);
    EXPECT_EQ(answer.val, 1.0);
    answer = call_entry("@@instanceof@@", {constructor, RValue_MakeUndefined()});
    EXPECT_EQ(answer.val, 0.0);
    // Marked as an object though no object was assigned to it. On the right side it must give a
    // plain false and log no error.
    RValue empty_object = RValue_MakeUndefined();
    empty_object.kind = VALUE_OBJECT;
    answer = call_entry("@@instanceof@@", {empty_object, instance});
    EXPECT_EQ(answer.Kind(), VALUE_BOOL);
    EXPECT_EQ(answer.val, 0.0);
    EXPECT_TRUE(lang_errors().empty());

    // A function stripped of its hasInstance hook fails differently from an object that is no
    // function: the messages end in (1) and (2).
    RValue no_hook = object_value(JS_NewFunction(noop, 0, false));
    static_cast<CScriptRef*>(no_hook.pObj)->hasInstance = nullptr;
    RValue bad_prototype = function_value(noop);
    *bad_prototype.pObj->GetSlot(MEMBER_PROTOTYPE) = RValue_MakeReal(1);
    // Each row spoils one operand and keeps the other good, so the message can be traced to a
    // single cause. In the last row the instance is fine, and the error comes from the number in
    // the constructor's prototype slot.
    const struct {
        RValue constructor, value;
        const char* error;
    } cases[] = {
        {constructor, unset_value(), "ReferenceError: lhs of instanceof does not exist"},
        {unset_value(), instance, "ReferenceError: rhs of instanceof does not exist"},
        {RValue_MakeReal(1), instance, "TypeError: Trying to look for instances of something which isn't an object"},
        {object_value(new_object()), instance, "TypeError: Trying to find instances of something which isn't a function (2)"},
        {no_hook, instance, "TypeError: Trying to find instances of something which isn't a function (1)"},
        {bad_prototype, instance, "TypeError: Left-hand side of instanceof is not an object"},
    };
    for (const auto& c : cases) {
        ExpectFatal thrown(kUnhandledThrow);
        call_entry("@@instanceof@@", {c.constructor, c.value});
        EXPECT_EQ(thrown_error(), c.error);
    }
}

}  // namespace
