// Object's constructor, statics and prototype methods; Function.prototype.bind;
// Boolean and Error "toString".
#include "standard_library_fixture.h"

#include <algorithm>

namespace {

using error_sink::ExpectFatal;

// Calls the built-in routines of Object, Function, Boolean and Error as a script would and checks
// the values, slots and attributes they leave. SetUp runs the base fixture first, because the
// global Object is looked up in what that prepares. A value's flags carry the attributes of the
// property it is stored as, so the tests set them before defining a member. Cases that throw run
// inside an ExpectFatal scope, and the message is read with thrown() once that scope has closed.
class ObjectLibraryTest : public LibraryTest {
protected:
    KXObjectBase* Object = nullptr;
    void SetUp() override
    {
        LibraryTest::SetUp();
        Object = global_object("Object");
    }
    // Uses the Object constructor without arguments, so the result has Object's prototype and the
    // class name "Object", unlike objects built directly with JS_NewPlainObject, where the test
    // picks both.
    KXObjectBase* plain()
    {
        RValue made = construct("Object");
        return made.pObj;
    }
    // A bool keeps its truth as a real 1.0 or 0.0 in val and differs from a number only by its
    // kind. This is why the tests compare val with 1.0 and check the kind separately.
    static RValue flag(bool on)
    {
        RValue value = RValue_MakeReal(on ? 1.0 : 0.0);
        value.kind = VALUE_BOOL;
        return value;
    }
    // Calls the default define routine directly with the attributes placed in the value's flags. A
    // failed ASSERT_EQ returns only from this helper, so the calling test carries on after it.
    static void define(KXObjectBase* object, const char* name, double value, uint32_t attributes)
    {
        RValue v = RValue_MakeReal(value);
        v.flags = attributes;
        ASSERT_EQ(JS_DefaultDefineOwnProperty(object, name, &v, false), DEFINE_DONE);
    }
    // Sorts the names so that the comparisons do not depend on the order in which the properties
    // are listed.
    std::vector<std::string> names(const RValue& array)
    {
        std::vector<std::string> out;
        for (int i = 0; i < length_of(array); ++i) out.push_back(element_text(array, i));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ObjectLibraryTest, ToStringNamesTheClass)
{
    // The prototype's class name carries its own double brackets, so they nest inside those that
    // toString adds.
    EXPECT_EQ(take_text(call(JS_Prototypes().object, "toString")), "[object [[Object]]]");
    EXPECT_EQ(take_text(call(plain(), "toString")), "[object Object]");
    // call_on finds the method on the second object and runs it with the first as receiver, so
    // Math is described by Object's toString whatever Math itself defines.
    EXPECT_EQ(take_text(call_on(global_object("Math"), JS_Prototypes().object, "toString")), "[object Math]");
}

TEST_F(ObjectLibraryTest, ConstructingObjectWrapsPrimitivesAndKeepsObjects)
{
    KXObjectBase* existing = plain();
    // An object argument comes back as the same pointer, neither copied nor wrapped.
    EXPECT_EQ(construct("Object", {object_value(existing)}).pObj, existing);
    RValue fresh = construct("Object", {undefined()});
    ASSERT_EQ(fresh.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(fresh.pObj->className, "Object");
    EXPECT_EQ(fresh.pObj->prototype, JS_Prototypes().object);
    RValue number = construct("Object", {real(5)});
    ASSERT_EQ(number.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(number.pObj->className, "Number");
    // The wrapper keeps the number it was made from in this internal member, where it is read back
    // as 5.
    EXPECT_EQ(get(number.pObj, "[[PrimitiveValue]]").val, 5.0);
    // Called as a function: the same for objects, a new object for null.
    EXPECT_EQ(call(global, "Object", {object_value(existing)}).pObj, existing);
    RValue fromNull = call(global, "Object", {null_value()});
    EXPECT_EQ(fromNull.Kind(), VALUE_OBJECT);
    EXPECT_NE(fromNull.pObj, existing);
}

TEST_F(ObjectLibraryTest, GetPrototypeOfObjectPrototypeHoldsNoObject)
{
    RValue none = call(Object, "getPrototypeOf", {object_value(JS_Prototypes().object)});
    // The end of the chain is an object value with a null pointer, not VALUE_NULL. Code that
    // checks only the kind would go on to use a null object.
    EXPECT_EQ(none.Kind(), VALUE_OBJECT);
    EXPECT_EQ(none.pObj, nullptr);
    EXPECT_EQ(call(Object, "getPrototypeOf", {object_value(plain())}).pObj, JS_Prototypes().object);
    {
        ExpectFatal expect("TypeError: NoMessage");
        call(Object, "getPrototypeOf", {real(1)});
    }
    EXPECT_EQ(thrown(), "TypeError: NoMessage");
}

TEST_F(ObjectLibraryTest, CreateTakesThePrototypeAndDefinesTheProperties)
{
    RValue bare = call(Object, "create", {null_value()});
    ASSERT_EQ(bare.Kind(), VALUE_OBJECT);
    EXPECT_EQ(bare.pObj->prototype, nullptr);

    // Three objects play separate parts: base becomes the new object's prototype, properties maps
    // each name to a descriptor, and descriptor holds the value 7 for the name "seven".
    KXObjectBase* base = plain();
    KXObjectBase* properties = plain();
    KXObjectBase* descriptor = plain();
    RValue value = real(7);
    value.flags = ATTRIBUTE_MASK;
    JS_DefineOwnProperty(descriptor, "value", &value, false);
    RValue descriptorValue = object_value(descriptor);
    // By the language standard, create reads the enumerable own members of its second argument, so
    // the descriptor has to be stored as enumerable to be picked up.
    descriptorValue.flags = ATTRIBUTE_MASK;
    JS_DefineOwnProperty(properties, "seven", &descriptorValue, false);
    RValue made = call(Object, "create", {object_value(base), object_value(properties)});
    ASSERT_EQ(made.Kind(), VALUE_OBJECT);
    EXPECT_NE(made.pObj, base);
    EXPECT_EQ(made.pObj->prototype, base);
    EXPECT_EQ(get(made.pObj, "seven").val, 7.0);
    // The property must land on the new object itself; finding it on base would mean the prototype
    // had been changed for everything that inherits from it.
    EXPECT_FALSE(base->HasMember("seven"));

    {
        ExpectFatal expect("TypeError: NoMessage");
        call(Object, "create", {real(3)});
    }
    EXPECT_EQ(thrown(), "TypeError: NoMessage");
}

TEST_F(ObjectLibraryTest, KeysListEnumerableOwnNamesAndOwnPropertyNamesListAll)
{
    KXObjectBase* object = plain();
    define(object, "shown", 1, ATTRIBUTE_MASK);
    define(object, "hidden", 2, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    // The child inherits "shown" from object, so the keys check on it proves that inherited
    // enumerable names are left out.
    KXObjectBase* child = JS_NewPlainObject(object, "Object");
    define(child, "own", 3, ATTRIBUTE_MASK);
    EXPECT_EQ(names(call(Object, "keys", {object_value(object)})), (std::vector<std::string>{"shown"}));
    EXPECT_EQ(names(call(Object, "getOwnPropertyNames", {object_value(object)})),
              (std::vector<std::string>{"hidden", "shown"}));
    EXPECT_EQ(names(call(Object, "keys", {object_value(child)})), (std::vector<std::string>{"own"}));
    // The built-in methods are not enumerable.
    EXPECT_TRUE(names(call(Object, "keys", {object_value(JS_Prototypes().object)})).empty());
    const auto all = names(call(Object, "getOwnPropertyNames", {object_value(JS_Prototypes().object)}));
    EXPECT_NE(std::find(all.begin(), all.end(), "hasOwnProperty"), all.end());
}

TEST_F(ObjectLibraryTest, SealFreezeAndTheirTests)
{
    struct Row {
        const char* what;
        uint32_t attributes;
        const char* action;  // null: only made non-extensible
        bool sealed;
        bool frozen;
    };
    // Being sealed needs both a non-extensible object and no configurable property; being frozen
    // also needs no writable one. So the second row stays unsealed although extension is
    // prevented, and the third counts as sealed and frozen without either method being called.
    // Sealing leaves "p" writable, hence true and false in the fourth row.
    const Row rows[] = {
        {"extensible, no action", ATTRIBUTE_MASK, "", false, false},
        {"non-enumerable configurable, prevented", FLAG_CONFIGURABLE | FLAG_WRITABLE, nullptr, false, false},
        {"read-only permanent, prevented", 0, nullptr, true, true},
        {"sealed", ATTRIBUTE_MASK, "seal", true, false},
        {"frozen", ATTRIBUTE_MASK, "freeze", true, true},
    };
    for (const Row& row : rows) {
        KXObjectBase* object = plain();
        define(object, "p", 1, row.attributes);
        if (row.action == nullptr) call(Object, "preventExtensions", {object_value(object)});
        else if (*row.action != 0) {
            // Both methods change the object in place and answer that same object.
            EXPECT_EQ(call(Object, row.action, {object_value(object)}).pObj, object);
        }
        RValue sealed = call(Object, "isSealed", {object_value(object)});
        RValue frozen = call(Object, "isFrozen", {object_value(object)});
        EXPECT_EQ(sealed.Kind(), VALUE_BOOL) << row.what;
        EXPECT_EQ(sealed.val, row.sealed ? 1.0 : 0.0) << row.what;
        EXPECT_EQ(frozen.val, row.frozen ? 1.0 : 0.0) << row.what;
        // Only the row with the empty action stays extensible: seal and freeze prevent extension
        // as well as changing the attributes.
        const bool extensible = row.action != nullptr && *row.action == 0;
        EXPECT_EQ(call(Object, "isExtensible", {object_value(object)}).val, extensible ? 1.0 : 0.0) << row.what;
    }
    // A frozen property keeps its value against assignment.
    KXObjectBase* object = plain();
    define(object, "p", 1, ATTRIBUTE_MASK);
    call(Object, "freeze", {object_value(object)});
    RValue two = real(2);
    // With false as the last argument the refused write raises no error here, so the only evidence
    // is that the value is still 1.
    JS_Put(object, &two, "p", false);
    EXPECT_EQ(get(object, "p").val, 1.0);
}

TEST_F(ObjectLibraryTest, DefinePropertyAndDescriptorRoundTrip)
{
    KXObjectBase* object = plain();
    KXObjectBase* descriptor = plain();
    RValue value = real(4);
    value.flags = ATTRIBUTE_MASK;
    JS_DefineOwnProperty(descriptor, "value", &value, false);
    RValue yes = flag(true);
    yes.flags = ATTRIBUTE_MASK;
    JS_DefineOwnProperty(descriptor, "enumerable", &yes, false);
    EXPECT_EQ(call(Object, "defineProperty", {object_value(object), text_value("four"), object_value(descriptor)}).pObj,
              object);
    RValue own = RValue_MakeUndefined();
    JS_GetOwnProperty(object, &own, "four");
    EXPECT_EQ(own.val, 4.0);
    // The descriptor names only value and enumerable. On a new property the absent writable and
    // configurable count as false, so exactly one attribute bit is left.
    EXPECT_EQ(own.flags & ATTRIBUTE_MASK, FLAG_ENUMERABLE);

    RValue back = call(Object, "getOwnPropertyDescriptor", {object_value(object), text_value("four")});
    ASSERT_EQ(back.Kind(), VALUE_OBJECT);
    EXPECT_EQ(get(back.pObj, "value").val, 4.0);
    EXPECT_EQ(get(back.pObj, "writable").val, 0.0);
    EXPECT_EQ(get(back.pObj, "enumerable").val, 1.0);

    // Redefining a permanent property with another value is refused.
    RValue five = real(5);
    five.flags = ATTRIBUTE_MASK;
    // The descriptor's own "value" member was defined with all attributes, so it can be replaced
    // here. Its enumerable member is still true, so the new value 5 is the only difference from
    // the existing property and must be what causes the refusal.
    JS_DefineOwnProperty(descriptor, "value", &five, false);
    {
        ExpectFatal expect("TypeError: NoMessage");
        call(Object, "defineProperty", {object_value(object), text_value("four"), object_value(descriptor)});
    }
    EXPECT_EQ(thrown(), "TypeError: NoMessage");
    EXPECT_EQ(get(object, "four").val, 4.0);
}

TEST_F(ObjectLibraryTest, PrototypeQueriesAnswerBools)
{
    KXObjectBase* object = plain();
    define(object, "shown", 1, ATTRIBUTE_MASK);
    define(object, "hidden", 1, 0);
    struct Row {
        const char* method;
        RValue argument;
        double expected;
    };
    // "toString" is reachable through the prototype but is not an own property, so it answers 0. A
    // name that does not exist also answers 0 and raises no error.
    const Row rows[] = {
        {"hasOwnProperty", text_value("shown"), 1},      {"hasOwnProperty", text_value("toString"), 0},
        {"propertyIsEnumerable", text_value("shown"), 1}, {"propertyIsEnumerable", text_value("hidden"), 0},
        {"propertyIsEnumerable", text_value("none"), 0},
    };
    for (const Row& row : rows) {
        RValue answer = call(object, row.method, {row.argument});
        EXPECT_EQ(answer.Kind(), VALUE_BOOL) << row.method;
        EXPECT_EQ(answer.val, row.expected) << row.method;
    }
    RValue isProto = call(JS_Prototypes().object, "isPrototypeOf", {object_value(object)});
    EXPECT_EQ(isProto.Kind(), VALUE_BOOL);
    EXPECT_EQ(isProto.val, 1.0);
    // The search starts at the argument's prototype, not at the argument, so an object is not its
    // own prototype. A primitive argument, as in the next check, has no chain and answers false
    // without throwing.
    EXPECT_EQ(call(object, "isPrototypeOf", {object_value(object)}).val, 0.0);
    EXPECT_EQ(call(object, "isPrototypeOf", {real(1)}).val, 0.0);
}

// Calls ask for a function's bound arguments by a member id kept while
// the names stay as they are: one asked before any function was bound
// (the name had no id then) still finds the arguments bound later.
TEST_F(ObjectLibraryTest, BoundArgumentsAreFoundAfterCallsBeforeAnyBind)
{
    auto* target = JS_NewFunction(library_draw_routine, 3, false);
    // This query has to stay ahead of the bind: its empty answer must not be remembered as final
    // for the later lookup.
    EXPECT_EQ(JS_BoundArguments(target), nullptr);
    RValue bound = call_on(target, JS_Prototypes().function, "bind", {object_value(plain()), real(1), real(2)});
    ASSERT_EQ(bound.Kind(), VALUE_OBJECT);
    KXObjectBase* list = JS_BoundArguments(static_cast<CScriptRef*>(bound.pObj));
    ASSERT_NE(list, nullptr);
    // The first argument of bind is the receiver, so only the two reals are counted in the list.
    EXPECT_EQ(list->slotCount, 2);
}

TEST_F(ObjectLibraryTest, BindAdjustsLengthAndBindsSelf)
{
    KXObjectBase* target = JS_NewFunction(library_draw_routine, 3, false);
    KXObjectBase* self = plain();
    struct Row {
        int extra;
        double length;
    };
    // The bound length is the target's 3 less the extra arguments, but not below zero: 3 - 1 gives
    // 2, and 3 - 4 gives 0.
    for (const Row& row : {Row{0, 3}, Row{1, 2}, Row{4, 0}}) {
        std::vector<RValue> args = {object_value(self)};
        for (int i = 0; i < row.extra; ++i) args.push_back(real(i + 1));
        RValue bound = call_on(target, JS_Prototypes().function, "bind", args);
        ASSERT_EQ(bound.Kind(), VALUE_OBJECT);
        auto* function = static_cast<CScriptRef*>(bound.pObj);
        EXPECT_EQ(function->kind, OBJECT_KIND_FUNCTION);
        // The bound function runs the target's own routine, so the binding is held in boundThis
        // and the "[[BoundArgs]]" member instead of in a separate forwarding routine.
        EXPECT_EQ(function->routine, library_draw_routine);
        EXPECT_EQ(get(function, "length").val, row.length) << row.extra;
        EXPECT_EQ(function->boundThis.pObj, self);
        RValue list = get(function, "[[BoundArgs]]");
        ASSERT_EQ(list.Kind(), VALUE_OBJECT);
        // The list exists even when no extra arguments were given; its length is then 0, which is
        // why element 0 is read only under the condition below.
        ASSERT_EQ(length_of(list), row.extra);
        if (row.extra > 0) {
            EXPECT_EQ(element(list, 0), 1.0);
        }
    }
    // Primitives bind their wrapper; undefined and null the global object.
    RValue toFive = call_on(target, JS_Prototypes().function, "bind", {real(5)});
    KXObjectBase* wrapper = static_cast<CScriptRef*>(toFive.pObj)->boundThis.pObj;
    EXPECT_STREQ(wrapper->className, "Number");
    for (RValue none : {undefined(), null_value()}) {
        RValue bound = call_on(target, JS_Prototypes().function, "bind", {none});
        EXPECT_EQ(static_cast<CScriptRef*>(bound.pObj)->boundThis.pObj, global);
    }
    // "caller" throws; binding a non-function throws.
    RValue bound = call_on(target, JS_Prototypes().function, "bind", {object_value(self)});
    JS_ExceptionReset();
    {
        ExpectFatal expect("TypeError: NoMessage");
        get(bound.pObj, "caller");
    }
    EXPECT_EQ(thrown(), "TypeError: NoMessage");
    {
        ExpectFatal expect("TypeError: Using Function.prototype.bind on a non-callable object");
        call_on(plain(), JS_Prototypes().function, "bind", {});
    }
    EXPECT_EQ(thrown(), "TypeError: Using Function.prototype.bind on a non-callable object");
}

TEST_F(ObjectLibraryTest, FunctionConstructorDoesNothingAndItsPrototypeAnswersUndefined)
{
    // The value 42 is a marker: it tells a routine that leaves its result untouched from one that
    // writes undefined. The Function constructor must preserve it both when called and through
    // F_JS_New, whose first argument is the constructor; Function.prototype must overwrite it.
    RValue prepared = real(42);
    KXObjectBase* function = global_object("Function");
    JS_CallFunction(global, &prepared, function, 0, nullptr);
    EXPECT_EQ(prepared.val, 42.0);
    RValue args[1] = {object_value(function)};
    F_JS_New(&prepared, nullptr, nullptr, 1, args);
    EXPECT_EQ(prepared.val, 42.0);
    JS_CallFunction(global, &prepared, JS_Prototypes().function, 0, nullptr);
    EXPECT_EQ(prepared.Kind(), VALUE_UNDEFINED);
}

TEST_F(ObjectLibraryTest, BooleanAndErrorTexts)
{
    // The Boolean prototype can itself be the receiver and holds false.
    EXPECT_EQ(take_text(call(JS_Prototypes().boolean, "toString")), "false");
    RValue yes = construct("Boolean", {real(2)});
    EXPECT_EQ(take_text(call(yes.pObj, "toString")), "true");
    RValue value = call(yes.pObj, "valueOf");
    EXPECT_EQ(value.Kind(), VALUE_BOOL);
    // The argument 2 was converted to a bool on construction, so 1 comes back and not the original
    // number.
    EXPECT_EQ(value.val, 1.0);
    {
        ExpectFatal expect("TypeError: Boolean.toString : object is not a Boolean");
        call_on(plain(), JS_Prototypes().boolean, "toString");
    }
    EXPECT_EQ(thrown(), "TypeError: Boolean.toString : object is not a Boolean");
    {
        ExpectFatal expect("TypeError: Boolean.valueOf : object is not a Boolean");
        call_on(plain(), JS_Prototypes().boolean, "valueOf");
    }
    EXPECT_EQ(thrown(), "TypeError: Boolean.valueOf : object is not a Boolean");

    struct Row {
        const char* name;
        const char* message;
        const char* text;
    };
    // The separator ": " appears only when name and message are both non-empty; with one of them
    // empty the other stands alone.
    for (const Row& row : {Row{"TypeError", "", "TypeError"}, Row{"TypeError", "x", "TypeError: x"}, Row{"", "m", "m"}}) {
        KXObjectBase* error = JS_NewPlainObject(JS_Prototypes().error[JS_ERROR], "Error");
        error->AddString("name", row.name, 0);
        error->AddString("message", row.message, 0);
        EXPECT_EQ(take_text(call(error, "toString")), row.text);
    }
    {
        ExpectFatal expect("TypeError: NoMessage");
        call(JS_Prototypes().error[JS_ERROR], "toString");
    }
    EXPECT_EQ(thrown(), "TypeError: NoMessage");
    RValue range = construct("RangeError", {text_value("r")});
    // The prototype chain runs from the instance to the RangeError prototype and then to the Error
    // prototype.
    EXPECT_EQ(range.pObj->prototype, JS_Prototypes().error[JS_RANGE_ERROR]);
    EXPECT_EQ(JS_Prototypes().error[JS_RANGE_ERROR]->prototype, JS_Prototypes().error[JS_ERROR]);
    EXPECT_EQ(take_text(call(range.pObj, "toString")), "RangeError: r");
}

}  // namespace
