// Property lookup, assignment, definition and deletion on script objects:
// attribute rules, prototype chains, accessors and descriptors.
#include <cmath>

#include "object_model_support.h"

namespace {

using error_sink::ExpectFatal;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class PropertyAccessTest : public ObjectModelTest {};

// Native setters and getters record what they see.
KXObjectBase* g_setter_self = nullptr;
// Both globals keep their contents between calls, so they describe the latest setter call. A value
// of -1.0 means the setter ran without an argument.
double g_setter_value = 0.0;
void recording_setter(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    g_setter_self = JS_SelfObject(self);
    g_setter_value = argc > 0 ? args[0].val : -1.0;
}
void getter_answering_42(RValue* result, CInstance*, CInstance*, int, RValue*) { *result = RValue_MakeReal(42.0); }

// Builds an accessor pair by hand: a two-slot object with the getter in slot 0 and the setter in
// slot 1, wrapped in an object value. No attribute bits are chosen here; callers pass them to
// define or set flags on the result before defining it.
RValue accessor_value(BuiltinRoutine getter, BuiltinRoutine setter)
{
    KXObjectBase* pair = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    pair->kind = OBJECT_KIND_ACCESSOR_PAIR;
    const BuiltinRoutine routines[2] = {getter, setter};
    for (int member = 0; member < 2; ++member) {
        // A null routine leaves its slot as Allocate filled it, which is how the tests make a pair
        // with a missing half.
        if (routines[member] == nullptr) continue;
        RValue* slot = pair->GetSlot(member);
        slot->ptr = JS_NewFunction(routines[member], 0, false);
        slot->kind = VALUE_ACCESSOR;
    }
    RValue value = RValue_MakeUndefined();
    value.pObj = pair;
    value.kind = VALUE_OBJECT;
    return value;
}

// Reads through JS_Get, so prototypes are searched and getters run. A result that is not a real
// becomes NAN, which equals no number, so an EXPECT_EQ against any number then fails.
double real_of(KXObjectBase* object, const char* name)
{
    RValue value = RValue_MakeUndefined();
    JS_Get(object, &value, name);
    // The number is copied out before RValue_Free releases the value it came from.
    const double result = value.Kind() == VALUE_REAL ? value.val : NAN;
    RValue_Free(&value);
    return result;
}

TEST_F(PropertyAccessTest, LookupFollowsThePrototypeChainAndOwnUndefinedShadows)
{
    KXObjectBase* base = new_object();
    KXObjectBase* derived = new_object(base);
    // The last argument holds the attribute bits: 1 enumerable, 2 configurable, 4 writable. So 7
    // grants all three.
    define(base, "a", RValue_MakeReal(1), 7);
    define(base, "b", RValue_MakeReal(2), 7);
    define(derived, "b", RValue_MakeUndefined(), 7);

    RValue found = RValue_MakeUndefined();
    JS_GetProperty(derived, &found, "a");
    EXPECT_EQ(found.Kind(), VALUE_REAL);
    EXPECT_EQ(found.val, 1.0);
    // The lookup stops at the own "b" although its value is undefined; the 2 on the prototype must
    // not show through.
    JS_GetProperty(derived, &found, "b");
    EXPECT_EQ(found.Kind(), VALUE_UNDEFINED);
    // "a" lives on the prototype, so an own lookup misses it. VALUE_UNSET reports that there is no
    // property, while VALUE_UNDEFINED reports a property that holds undefined.
    JS_GetOwnProperty(derived, &found, "a");
    EXPECT_EQ(found.Kind(), VALUE_UNSET);
    JS_GetProperty(derived, &found, "missing");
    EXPECT_EQ(found.Kind(), VALUE_UNSET);
}

TEST_F(PropertyAccessTest, LookupsOfUnknownNamesAddNoNames)
{
    KXObjectBase* object = new_object();
    define(object, "known", RValue_MakeReal(1), 7);
    // Counted after "known" is defined, so a name registered by that definition cannot disturb the
    // comparison below.
    const int32_t before = Variable_InstanceCount();
    RValue found = RValue_MakeUndefined();
    for (const char* name : {"never-seen-1", "never-seen-2", "12345"}) {
        JS_GetProperty(object, &found, name);
        EXPECT_EQ(found.Kind(), VALUE_UNSET);
        JS_Get(object, &found, name);
        // Deleting takes a name too, so it must leave the name table alone just as the two lookups
        // do. "12345" covers a name that looks like an index.
        JS_DefaultDelete(object, &found, name, false);
    }
    EXPECT_EQ(Variable_InstanceCount(), before);
    EXPECT_EQ(Variable_FindInstanceId("never-seen-1"), -1);
}

TEST_F(PropertyAccessTest, PutAndCanPutFollowAttributesPrototypesAndSetters)
{
    KXObjectBase* base = new_object();
    // 1 | 2 leaves out the writable bit 4. The accessors below get the same bits and yet can be
    // put to, so for them the writable bit does not decide.
    define(base, "readOnly", RValue_MakeReal(1), 1 | 2);
    RValue pair = accessor_value(getter_answering_42, recording_setter);
    define(base, "accessor", pair, 1 | 2);
    RValue getterOnly = accessor_value(getter_answering_42, nullptr);
    define(base, "getterOnly", getterOnly, 1 | 2);
    KXObjectBase* derived = new_object(base);

    const struct {
        const char* name;
        bool canPut;
    } cases[] = {{"readOnly", false}, {"accessor", true}, {"getterOnly", true}, {"fresh", true}};
    for (const auto& c : cases) EXPECT_EQ(JS_CanPut(derived, c.name), c.canPut) << c.name;

    // A prototype's read-only data property refuses, silently or with TypeError.
    RValue five = RValue_MakeReal(5);
    // The refusal must also not create an own property on derived: reading the name still gives
    // the prototype's 1.
    JS_Put(derived, &five, "readOnly", false);
    EXPECT_EQ(real_of(derived, "readOnly"), 1.0);
    EXPECT_FALSE(JS_Exception().pending);
    {
        // The guard expects the fatal error raised by the strict put. Its block closes before
        // thrown_error is read.
        ExpectFatal thrown(kUnhandledThrow);
        JS_Put(derived, &five, "readOnly", true);
    }
    EXPECT_EQ(thrown_error(), "TypeError: NoMessage");

    // A prototype's accessor calls its setter with the receiver as self.
    JS_Put(derived, &five, "accessor", true);
    // The accessor is defined on base, but the setter must see derived, the object the assignment
    // was made on.
    EXPECT_EQ(g_setter_self, derived);
    EXPECT_EQ(g_setter_value, 5.0);
    EXPECT_EQ(real_of(derived, "accessor"), 42.0);
    // A prototype's accessor without a setter takes the assignment and ignores it.
    JS_Put(derived, &five, "getterOnly", true);
    EXPECT_EQ(real_of(derived, "getterOnly"), 42.0);

    // A new name gets flags 7; an existing data property keeps its flags.
    JS_Put(derived, &five, "fresh", true);
    RValue own = RValue_MakeUndefined();
    JS_GetOwnProperty(derived, &own, "fresh");
    // The mask keeps just the three attribute bits, so other bits in flags do not affect the
    // comparison.
    EXPECT_EQ(own.flags & 7u, 7u);
    // Starts with bit 4 alone, so the put must change the value from 1 to 5 and leave the flags at
    // 4 instead of raising them to the 7 a new name gets.
    define(derived, "kept", RValue_MakeReal(1), FLAG_WRITABLE);
    JS_Put(derived, &five, "kept", true);
    JS_GetOwnProperty(derived, &own, "kept");
    EXPECT_EQ(own.val, 5.0);
    EXPECT_EQ(own.flags & 7u, static_cast<uint32_t>(FLAG_WRITABLE));
}

TEST_F(PropertyAccessTest, NonExtensibleObjectsRefuseNewNames)
{
    KXObjectBase* object = new_object();
    // Clears the one bit that permits new names; the object's other flags stay as they were.
    object->flags &= ~OBJECT_EXTENSIBLE;
    EXPECT_FALSE(JS_CanPut(object, "x"));
    RValue one = RValue_MakeReal(1);
    {
        ExpectFatal thrown(kUnhandledThrow);
        JS_Put(object, &one, "x", true);
    }
    EXPECT_EQ(thrown_error(), "TypeError: NoMessage");
    RValue found = RValue_MakeUndefined();
    JS_GetOwnProperty(object, &found, "x");
    EXPECT_EQ(found.Kind(), VALUE_UNSET);
    // Asking for all attributes does not help, since the object itself refuses the name. In strict
    // mode JS_DefineOwnProperty reports this by its return code, so no ExpectFatal is needed here,
    // unlike for JS_Put above.
    one.flags = 7;
    EXPECT_EQ(JS_DefineOwnProperty(object, "x", &one, true), DEFINE_REFUSED_STRICT);
}

// Each row defines "p" with its current value and flags, then tries to redefine it with the wanted
// ones and compares the return code. In the first row flags 2 are replaced by 1 | 4, so the stored
// flags must be 5: a configurable property can lose its configurable bit.
TEST_F(PropertyAccessTest, DefineFollowsTheAttributeRules)
{
    const uint32_t E = 1, C = 2, W = 4;
    const struct {
        const char* what;
        RValue current;
        uint32_t currentFlags;
        RValue wanted;
        uint32_t wantedFlags;
        int code;
    } cases[] = {
        {"configurable property takes anything", RValue_MakeReal(1), C, RValue_MakeReal(2), E | W, DEFINE_DONE},
        {"non-configurable refuses configurable", RValue_MakeReal(1), W, RValue_MakeReal(1), C | W, DEFINE_REFUSED},
        {"non-configurable refuses enumerable", RValue_MakeReal(1), W, RValue_MakeReal(1), E | W, DEFINE_REFUSED},
        {"non-configurable writable takes a value", RValue_MakeReal(1), W, RValue_MakeReal(2), W, DEFINE_DONE},
        {"read-only refuses another value", RValue_MakeReal(1), 0, RValue_MakeReal(2), 0, DEFINE_REFUSED},
        {"read-only refuses writable", RValue_MakeReal(1), 0, RValue_MakeReal(1), W, DEFINE_REFUSED},
        {"read-only takes the same value", RValue_MakeReal(1), 0, RValue_MakeReal(1), 0, DEFINE_DONE},
        {"Bools are never the same value", bool_value(true), 0, bool_value(true), E, DEFINE_REFUSED},
        {"undefined counts as absent", RValue_MakeUndefined(), 0, RValue_MakeReal(3), E, DEFINE_DONE},
    };
    for (const auto& c : cases) {
        // A new object for each row keeps an earlier definition from influencing the next one.
        KXObjectBase* object = new_object();
        define(object, "p", c.current, c.currentFlags);
        RValue wanted = c.wanted;
        wanted.flags = c.wantedFlags;
        EXPECT_EQ(JS_DefineOwnProperty(object, "p", &wanted, false), c.code) << c.what;
        if (c.code == DEFINE_REFUSED) {
            // The strict argument changes the code returned for a refusal, not the decision.
            // Repeating the call works because the refused first attempt leaves the property in
            // place.
            EXPECT_EQ(JS_DefineOwnProperty(object, "p", &wanted, true), DEFINE_REFUSED_STRICT) << c.what;
        }
        RValue stored = RValue_MakeUndefined();
        JS_GetOwnProperty(object, &stored, "p");
        // Bools are left out because JS_SameValue answers false for them even when both hold the
        // same value, so the check would fail on a correctly stored one.
        if (c.code == DEFINE_DONE && wanted.Kind() != VALUE_BOOL) {
            EXPECT_TRUE(JS_SameValue(&stored, &wanted)) << c.what;
            EXPECT_EQ(stored.flags & 7u, c.wantedFlags) << c.what;
        }
    }
    // A Bool property that is neither writable nor configurable refuses its own value.
    KXObjectBase* object = new_object();
    define(object, "flag", bool_value(false), 0);
    RValue same = bool_value(false);
    EXPECT_EQ(JS_DefineOwnProperty(object, "flag", &same, false), DEFINE_REFUSED);
    // Even a value compared with itself is not the same if it is a Bool, which explains the
    // refusal just above.
    EXPECT_FALSE(JS_SameValue(&same, &same));
}

// The old property has flags 2 | 4 and the accessor asks for 1 | 2. What survives is the overlap,
// 6 & 3 = 2: configurable stays, enumerable was not there before, and writable was not asked for.
TEST_F(PropertyAccessTest, ChangingBetweenDataAndAccessorKeepsOnlyGrantedAttributes)
{
    KXObjectBase* object = new_object();
    define(object, "p", RValue_MakeReal(1), 2 | 4);
    RValue pair = accessor_value(getter_answering_42, nullptr);
    pair.flags = 1 | 2;
    EXPECT_EQ(JS_DefineOwnProperty(object, "p", &pair, false), DEFINE_DONE);
    RValue stored = RValue_MakeUndefined();
    JS_GetOwnProperty(object, &stored, "p");
    EXPECT_TRUE(JS_IsAccessorPair(&stored));
    EXPECT_EQ(stored.flags & 7u, 2u);  // enumerable was not granted
    EXPECT_EQ(real_of(object, "p"), 42.0);

    // An accessor redefined with another accessor: no fatal error, the new pair stands.
    RValue other = accessor_value(nullptr, recording_setter);
    other.flags = 2;
    EXPECT_EQ(JS_DefineOwnProperty(object, "p", &other, false), DEFINE_DONE);
    EXPECT_TRUE(lang_errors().empty());
    JS_GetOwnProperty(object, &stored, "p");
    // Comparing pointers shows that the property refers to the new pair object itself, not to a
    // merged or copied one.
    EXPECT_EQ(stored.pObj, other.pObj);
}

TEST_F(PropertyAccessTest, GetCallsGettersAndAnEmptyGetterGivesUndefined)
{
    KXObjectBase* object = new_object();
    define(object, "answer", accessor_value(getter_answering_42, nullptr), 1);
    define(object, "empty", accessor_value(nullptr, recording_setter), 1);
    EXPECT_EQ(real_of(object, "answer"), 42.0);
    // Starts as 7 so that undefined can come only from JS_Get writing it. real_of would not do
    // here, as it turns every non-real into NAN.
    RValue value = RValue_MakeReal(7);
    JS_Get(object, &value, "empty");
    EXPECT_EQ(value.Kind(), VALUE_UNDEFINED);
}

TEST_F(PropertyAccessTest, DeleteAnswersByConfigurabilityAndThrowsInStrictMode)
{
    KXObjectBase* object = new_object();
    define(object, "loose", RValue_MakeReal(1), 2);
    define(object, "fixed", RValue_MakeReal(1), 0);
    RValue answer = RValue_MakeUndefined();
    // Strict mode matters only for a refusal: "loose" has the configurable bit 2, so it goes
    // without an error.
    JS_DefaultDelete(object, &answer, "loose", true);
    EXPECT_EQ(answer.Kind(), VALUE_BOOL);
    EXPECT_EQ(answer.val, 1.0);
    RValue found = RValue_MakeUndefined();
    JS_GetOwnProperty(object, &found, "loose");
    EXPECT_EQ(found.Kind(), VALUE_UNSET);
    // A name that does not exist counts as deleted, even in strict mode.
    JS_DefaultDelete(object, &answer, "missing", true);
    EXPECT_EQ(answer.val, 1.0);
    JS_DefaultDelete(object, &answer, "fixed", false);
    EXPECT_EQ(answer.val, 0.0);
    EXPECT_FALSE(JS_Exception().pending);
    {
        ExpectFatal thrown(kUnhandledThrow);
        JS_DefaultDelete(object, &answer, "fixed", true);
    }
    EXPECT_EQ(answer.val, 0.0);
    EXPECT_EQ(thrown_error(), "TypeError: Trying to delete a non-configurable variable in a strict mode script.");
}

TEST_F(PropertyAccessTest, DeletingArrayElementsKeepsTheLength)
{
    KXObjectBase* array = new_object();
    // The array is put together by hand: the class name marks it, and a separate store object
    // holds the elements 10, 11 and 12.
    array->className = "Array";
    KXObjectBase* store = KXObjectBase::Allocate(3, VALUE_UNDEFINED, true);
    for (int i = 0; i < 3; ++i) *store->GetSlot(i) = RValue_MakeReal(i + 10);
    *array->GetSlot(MEMBER_ELEMENT_STORE) = object_value(store);
    RValue answer = RValue_MakeUndefined();
    // Index 3 is one past the last element and answers 0, whereas a missing name on a plain object
    // answers 1.
    JS_DefaultDelete(array, &answer, "3", false);
    EXPECT_EQ(answer.val, 0.0);
    JS_DefaultDelete(array, &answer, "1", false);
    EXPECT_EQ(answer.val, 1.0);
    // Deleting blanks the slot to undefined and moves nothing, so the later elements keep their
    // indices and the slot count stays 3.
    EXPECT_EQ(store->GetSlot(1)->Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(store->slotCount, 3);
}

// Sends descriptors through a full circle: source object to internal value, onto a target
// property, and back to a descriptor object. In the first row writable 4 plus enumerable 1 gives
// 5, and the absent configurable field leaves its bit clear. Mixing value with get, or giving a
// get that cannot be called, returns 1.
TEST_F(PropertyAccessTest, DescriptorsRoundTrip)
{
    RValue getter = function_value(getter_answering_42);
    const struct {
        const char* what;
        std::vector<std::pair<const char*, RValue>> fields;
        int code;
        bool accessor;
        uint32_t attributes;
    } cases[] = {
        {"data", {{"value", RValue_MakeReal(3)}, {"writable", bool_value(true)}, {"enumerable", bool_value(true)}}, 0, false, 5},
        {"value and get", {{"value", RValue_MakeReal(1)}, {"get", getter}}, 1, false, 0},
        {"get undefined", {{"get", RValue_MakeUndefined()}, {"configurable", bool_value(true)}}, 0, true, 2},
        {"get not callable", {{"get", RValue_MakeReal(1)}}, 1, false, 0},
        {"accessor", {{"get", getter}, {"set", getter}}, 0, true, 0},
    };
    for (const auto& c : cases) {
        KXObjectBase* source = new_object();
        for (const auto& field : c.fields) define(source, field.first, field.second, 7);
        RValue descriptor = RValue_MakeUndefined();
        RValue holder = object_value(source);
        ASSERT_EQ(JS_ToPropertyDescriptor(&descriptor, &holder), c.code) << c.what;
        // Rejected rows end here, as they have no descriptor to define.
        if (c.code != 0) continue;
        EXPECT_EQ(JS_IsAccessorPair(&descriptor), c.accessor) << c.what;
        EXPECT_EQ(descriptor.flags & 7u, c.attributes) << c.what;

        // Defined on an object and read back as a descriptor object.
        KXObjectBase* target = new_object();
        // The target is new and has no earlier "p", so no old attributes limit what the descriptor
        // grants.
        ASSERT_EQ(JS_DefineOwnProperty(target, "p", &descriptor, false), DEFINE_DONE) << c.what;
        RValue stored = RValue_MakeUndefined();
        JS_GetOwnProperty(target, &stored, "p");
        RValue back = RValue_MakeUndefined();
        JS_FromPropertyDescriptor(&back, &stored);
        ASSERT_EQ(back.Kind(), VALUE_OBJECT) << c.what;
        RValue flag = RValue_MakeUndefined();
        JS_Get(back.pObj, &flag, "enumerable");
        EXPECT_EQ(JS_ToBoolean(&flag), (c.attributes & 1) != 0) << c.what;
        JS_Get(back.pObj, &flag, "configurable");
        EXPECT_EQ(JS_ToBoolean(&flag), (c.attributes & 2) != 0) << c.what;
        if (!c.accessor) {
            JS_Get(back.pObj, &flag, "writable");
            EXPECT_EQ(JS_ToBoolean(&flag), (c.attributes & 4) != 0) << c.what;
            // The one data row that gets this far has the value 3, hence the fixed number.
            EXPECT_EQ(real_of(back.pObj, "value"), 3.0) << c.what;
        } else {
            RValue get = RValue_MakeUndefined();
            // Read as an own property, without JS_Get. Both accessor rows expect an object here,
            // including the one whose get was undefined.
            JS_GetOwnProperty(back.pObj, &get, "get");
            EXPECT_EQ(get.Kind(), VALUE_OBJECT) << c.what;
        }
    }
    RValue out = RValue_MakeReal(9);
    RValue number = RValue_MakeReal(1);
    // A number is not a descriptor object: the call returns 1 and leaves the 9 in the output
    // untouched.
    EXPECT_EQ(JS_ToPropertyDescriptor(&out, &number), 1);
    EXPECT_EQ(out.val, 9.0);
}

// These rules differ from the SameValue of ECMAScript: 0.0 and -0.0 are the same here and NaN is
// not the same as itself. A real 1 and an int32 1 differ by kind, strings compare by content and
// objects by identity.
TEST_F(PropertyAccessTest, SameValueCases)
{
    RValue a = string_value("ab"), b = string_value("ab"), c = string_value("ac");
    KXObjectBase* object = new_object();
    const struct {
        RValue x, y;
        bool same;
    } cases[] = {
        {RValue_MakeReal(0.0), RValue_MakeReal(-0.0), true},
        {RValue_MakeReal(NAN), RValue_MakeReal(NAN), false},
        {RValue_MakeReal(1), int32_value(1), false},
        {a, b, true},
        {a, c, false},
        {RValue_MakeUndefined(), RValue_MakeUndefined(), true},
        {null_value(), null_value(), true},
        {bool_value(true), bool_value(true), false},
        {object_value(object), object_value(object), true},
        {object_value(object), object_value(new_object()), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(JS_SameValue(&cases[i].x, &cases[i].y), cases[i].same) << i;
    // The table holds copies of these strings, so they are freed only after the loop has compared
    // them.
    RValue_Free(&a);
    RValue_Free(&b);
    RValue_Free(&c);
}

TEST_F(PropertyAccessTest, FunctionHasInstanceWalksOnlyPrototypes)
{
    RValue function = function_value(getter_answering_42);
    KXObjectBase* proto = new_object();
    *function.pObj->GetSlot(MEMBER_PROTOTYPE) = object_value(proto);
    // Two steps below proto, so the walk has to go past the first prototype to find it.
    RValue child = object_value(new_object(new_object(proto)));
    RValue itself = object_value(proto);
    RValue number = RValue_MakeReal(1);
    EXPECT_EQ(JS_FunctionHasInstance(function.pObj, &child), 1);
    // The search starts at the value's prototype, not at the value, so proto is no instance of its
    // own function.
    EXPECT_EQ(JS_FunctionHasInstance(function.pObj, &itself), 0);
    EXPECT_EQ(JS_FunctionHasInstance(function.pObj, &number), 0);
    *function.pObj->GetSlot(MEMBER_PROTOTYPE) = RValue_MakeReal(3);
    // With a prototype member that is not an object the answer is 2, distinct from both yes (1)
    // and no (0).
    EXPECT_EQ(JS_FunctionHasInstance(function.pObj, &child), 2);
}

TEST_F(PropertyAccessTest, DeleteEntryPointReleasesItsArgument)
{
    int id = -1;
    // An assertion rather than an expectation, because the call below needs a valid id.
    ASSERT_TRUE(Builtin_Find("@@delete@@", &id));
    RValue text = string_value("gone");
    RValue* args[] = {&text};
    // Starts as a real so that the undefined checked below must have been written by the call. The
    // test does not free text itself.
    RValue result = RValue_MakeReal(1);
    Code_CallBuiltin(nullptr, nullptr, &result, 1, id, args);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
}

}  // namespace
