// The standard library's start-up: the global object's properties in step
// order with their attributes, the zk object behind it in the scope chain,
// the shared values that resist change, and instance accessors.
#include "standard_library_fixture.h"

#include <limits>

#include "lang/runtime/object_runtime.h"
#include "script/variables/global_variables.h"

namespace {

using error_sink::ExpectFatal;

using BuiltinObjectsTest = LibraryTest;

// The order of the rows is part of what is tested: each name's id must be higher than the one
// before, so a name added to the start-up belongs at the matching place in this table.
TEST_F(BuiltinObjectsTest, GlobalPropertiesComeInStepOrderWithTheirAttributes)
{
    struct Row {
        const char* name;
        uint32_t attributes;
    };
    const Row rows[] = {
        {"Function", 0},  {"undefined", 0}, {"NaN", 0},  {"Infinity", 0},
        {"isNaN", 6},     {"isFinite", 6},  {"parseInt", 6}, {"parseFloat", 6}, {"decodeURI", 6},
        {"decodeURIComponent", 6}, {"encodeURI", 6}, {"encodeURIComponent", 6}, {"zk", 1}, {"global", 1},
        {"Object", 0},    {"Array", 0},     {"String", 0}, {"Math", 0},     {"Boolean", 0}, {"Error", 0},
        {"EvalError", 0}, {"RangeError", 0}, {"ReferenceError", 0}, {"SyntaxError", 0}, {"TypeError", 0},
        {"URIError", 0},  {"Number", 0},    {"Date", 0},   {"RegExp", 0},   {"JSON", 0},
    };
    // A name's member id is handed out when it is first added, so ids
    // follow the order the start-up added the names in.
    int32_t previous = -1;
    for (const Row& row : rows) {
        RValue property = RValue_MakeUndefined();
        // The property is marked unset before the lookup, so a name that is missing fails the
        // assertion below instead of passing as a property that holds undefined.
        property.kind = VALUE_UNSET;
        JS_GetOwnProperty(global, &property, row.name);
        ASSERT_NE(property.Kind(), VALUE_UNSET) << row.name;
        EXPECT_EQ(property.flags & ATTRIBUTE_MASK, row.attributes) << row.name;
        // With previous starting at -1, an id of 0 is acceptable for the first row. From then on
        // the ids must rise strictly, though gaps between them are allowed.
        const int32_t id = Variable_FindSlot(global, row.name);
        EXPECT_GT(id, previous) << row.name;
        previous = id;
    }
}

TEST_F(BuiltinObjectsTest, GlobalIsTheGlobalObjectAndZkStandsBehindIt)
{
    // The global object holds itself under the name "global", so a script can reach it like any
    // other member.
    EXPECT_EQ(global_object("global"), global);
    KXObjectBase* zk = global_object("zk");
    ASSERT_NE(zk, nullptr);
    EXPECT_EQ(zk, JS_ZkObject());
    // A name not found on the global object is looked for in zk next, and the null link on zk ends
    // the chain. This is separate from the prototype links checked below.
    EXPECT_EQ(global->scopeLink, zk);
    EXPECT_EQ(zk->scopeLink, nullptr);
    EXPECT_EQ(global->prototype, JS_Prototypes().object);
    EXPECT_EQ(zk->prototype, JS_Prototypes().object);
    EXPECT_EQ(JS_Prototypes().function->prototype, JS_Prototypes().object);
    // The object prototype is the root, so its null link is what ends a walk along the prototypes.
    EXPECT_EQ(JS_Prototypes().object->prototype, nullptr);
}

TEST_F(BuiltinObjectsTest, ZkHoldsEveryBuiltInAsAFunctionWithItsRegisteredLength)
{
    KXObjectBase* zk = JS_ZkObject();
    struct Row {
        const char* name;
        double length;
    };
    // The -1 is expected to come through unchanged as the function's "length", so the registered
    // number is not clamped to zero.
    for (const Row& row : {Row{"draw_sprite", 4}, Row{"show_message_any", -1}, Row{"@@This@@", 0}, Row{"$PRINT", 1}}) {
        RValue property = RValue_MakeUndefined();
        JS_GetOwnProperty(zk, &property, row.name);
        ASSERT_EQ(property.Kind(), VALUE_OBJECT) << row.name;
        EXPECT_EQ(property.flags & ATTRIBUTE_MASK, FLAG_ENUMERABLE) << row.name;
        KXObjectBase* function = property.pObj;
        EXPECT_EQ(function->kind, OBJECT_KIND_FUNCTION) << row.name;
        EXPECT_STREQ(function->className, "Function");
        EXPECT_EQ(function->prototype, JS_Prototypes().function);
        EXPECT_EQ(get(function, "length").val, row.length) << row.name;
        // The cast relies on the object being of the function kind, as checked above. With no
        // construct routine, these functions differ from constructors such as Array.
        EXPECT_EQ(static_cast<CScriptRef*>(function)->construct, nullptr);
    }
}

TEST_F(BuiltinObjectsTest, ZkHoldsTheConstantsButGlobalAndTheGlobalVariablesButNoInstanceOnes)
{
    KXObjectBase* zk = JS_ZkObject();
    // The constant is first shown to exist, so its absence from zk means that it was left out and
    // not that it was never registered.
    ASSERT_NE(Code_Constant_Find("global"), nullptr);
    EXPECT_FALSE(zk->HasMember("global"));
    RValue red = RValue_MakeUndefined();
    JS_GetOwnProperty(zk, &red, "c_red");
    EXPECT_EQ(red.Kind(), VALUE_REAL);
    EXPECT_EQ(red.val, Code_Constant_Find("c_red")->val);
    EXPECT_EQ(red.flags & ATTRIBUTE_MASK, FLAG_ENUMERABLE);

    RValue room = RValue_MakeUndefined();
    JS_GetOwnProperty(zk, &room, "room_speed");
    // A global variable is held as an accessor pair and not as a plain value like c_red.
    EXPECT_TRUE(JS_IsAccessorPair(&room));
    EXPECT_FALSE(zk->HasMember("x"));
    EXPECT_FALSE(zk->HasMember("image_index"));
}

TEST_F(BuiltinObjectsTest, AGlobalNameOnlyZkHoldsResolvesThroughTheScopeChain)
{
    // Adding a slot gives the global object an id for the name but no value. The scoped read
    // therefore finds nothing there and follows scopeLink to zk, where the constant is held.
    const int32_t slot = Variable_AddSlot(global, "c_red");
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetGlobalScoped(VARIABLE_SLOT_BASE + slot, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, Code_Constant_Find("c_red")->val);
}

TEST_F(BuiltinObjectsTest, EveryConstructorButNumberIsAnInstanceOfFunction)
{
    const char* constructors[] = {"Function", "Object",     "Array",         "String",
                                  "Boolean",  "Error",      "TypeError",     "Date",
                                  "RegExp",   "RangeError", "ReferenceError"};
    // F_JS_InstanceOf takes the constructor first and the value to test second, the reverse of how
    // a script writes instanceof.
    RValue function = object_value(global_object("Function"));
    for (const char* name : constructors) {
        RValue args[2] = {function, object_value(global_object(name))};
        RValue result = RValue_MakeUndefined();
        F_JS_InstanceOf(&result, nullptr, nullptr, 2, args);
        EXPECT_EQ(result.Kind(), VALUE_BOOL);
        EXPECT_EQ(result.val, 1.0) << name;
    }
    // Number is the exception: the same call answers 0 for it, so its prototype chain does not
    // include Function's prototype.
    RValue args[2] = {function, object_value(global_object("Number"))};
    RValue result = RValue_MakeUndefined();
    F_JS_InstanceOf(&result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.val, 0.0);
}

TEST_F(BuiltinObjectsTest, SharedValuesResistDeleteAndTheNumbersResistAssignment)
{
    EXPECT_EQ(get(global, "undefined").Kind(), VALUE_UNDEFINED);
    // The bits are compared because NaN is unequal to itself, so an ordinary comparison would fail
    // even for the right value.
    EXPECT_TRUE(same_bits(get(global, "NaN").val, JS_NaN()));
    EXPECT_TRUE(same_bits(get(global, "Infinity").val, std::numeric_limits<double>::infinity()));
    for (const char* name : {"NaN", "undefined", "Infinity"}) {
        RValue deleted = RValue_MakeUndefined();
        // A refused delete answers 0, and the member must still be there afterwards.
        JS_DefaultDelete(global, &deleted, name, false);
        EXPECT_EQ(deleted.val, 0.0) << name;
        EXPECT_TRUE(global->HasMember(name)) << name;
    }
    // A member holding undefined counts as absent to assignment (the
    // property model's rule), so only the two numbers resist it.
    for (const char* name : {"NaN", "Infinity"}) {
        RValue five = real(5);
        JS_Put(global, &five, name, false);
        EXPECT_NE(get(global, name).val, 5.0) << name;
    }
    RValue five = real(5);
    // The constants on zk resist assignment too. The put is refused and c_red keeps the registered
    // value.
    JS_Put(JS_ZkObject(), &five, "c_red", false);
    EXPECT_EQ(get(JS_ZkObject(), "c_red").val, Code_Constant_Find("c_red")->val);
}

TEST_F(BuiltinObjectsTest, UriFunctionsThrowUnimplemented)
{
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"}) {
        {
            // The inner block confines the expectation to this one call, so it is gone before the
            // thrown error is read and is made afresh for the next name.
            ExpectFatal expect("ReferenceError: unimplemented function");
            call(global, name, {text_value("a")});
        }
        EXPECT_EQ(thrown(), "ReferenceError: unimplemented function") << name;
    }
}

TEST_F(BuiltinObjectsTest, GlobalVariableNameTableHoldsTheGlobalNamesOnly)
{
    // The table is checked by asking about every built-in name in turn, since instance variables
    // are built-in names too but must not be counted.
    int globals = 0;
    for (int32_t i = 0; i < Variable_BuiltinCount(); ++i)
        if (JS_IsBuiltinVariableName(Variable_GetBuiltinName(i))) ++globals;
    // A lower bound lets more global variables be added without changing the test.
    EXPECT_GE(globals, 120);
    for (const char* name : {"room", "argument0", "view_yview", "zarnik_version", "undefined", "mouse_x"})
        EXPECT_TRUE(JS_IsBuiltinVariableName(name)) << name;
    // Names are matched by case, so "Room" is rejected although "room" is accepted.
    for (const char* name : {"x", "image_index", "alarm", "", "Room"}) EXPECT_FALSE(JS_IsBuiltinVariableName(name)) << name;
    // A null name is a permitted argument and simply answers false.
    EXPECT_FALSE(JS_IsBuiltinVariableName(nullptr));
}

TEST_F(BuiltinObjectsTest, EachInstanceGetsItsOwnAccessorPairsForInstanceVariables)
{
    KXObjectBase* first = KXObjectBase::Allocate(4, VALUE_UNSET, false);
    KXObjectBase* second = KXObjectBase::Allocate(4, VALUE_UNSET, false);
    // The accessors are added to two separate objects so that their pairs can be compared. Sharing
    // one pair would make the pObj pointers below equal.
    JS_AddInstanceAccessors(first);
    JS_AddInstanceAccessors(second);
    RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
    JS_DefaultGetOwnProperty(first, &a, "x");
    JS_DefaultGetOwnProperty(second, &b, "x");
    ASSERT_TRUE(JS_IsAccessorPair(&a));
    ASSERT_TRUE(JS_IsAccessorPair(&b));
    EXPECT_NE(a.pObj, b.pObj);
    EXPECT_EQ(a.flags & ATTRIBUTE_MASK, FLAG_ENUMERABLE);
    // Variables such as room belong to zk, so they are not repeated on each instance.
    EXPECT_FALSE(first->HasMember("room"));
}

TEST_F(BuiltinObjectsTest, TheCollectorKeepsEverythingTheStartUpMade)
{
    // The count of used table entries is taken before a full collection. If something the start-up
    // made could not be reached, the collection would remove it and the count would drop.
    const int32_t before = GC_ObjectTable().used;
    GC_Collect(nullptr);
    EXPECT_EQ(GC_ObjectTable().used, before);
    // An equal count alone does not show that the objects are intact, so one function on zk and
    // one error prototype are read as well.
    EXPECT_EQ(get(JS_ZkObject(), "draw_sprite").pObj->kind, OBJECT_KIND_FUNCTION);
    EXPECT_EQ(member_text(JS_Prototypes().error[JS_TYPE_ERROR], "name"), "TypeError");
}

}  // namespace
