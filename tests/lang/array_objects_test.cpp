// Array objects: the constructor and literals, the element store's growth,
// holes and its size limit, "length", defines by index, and the
// Array set-up step.
#include "array_support.h"
#include "lang/objects/arguments_object.h"
#include "lang/gc/gc.h"
#include "lang/runtime/object_operators.h"
#include "lang/objects/standard_object.h"

namespace {

using ArrayObjectsTest = ArrayTest;

}  // namespace

// Each case runs the native constructor on a fresh result and compares one string, which is either
// the dump of the elements or the error text. A single number is taken as a length, so 3 gives
// three holes, while a single string or two or more arguments become the elements themselves.
TEST_F(ArrayObjectsTest, TheConstructorTakesALengthOrItsElements)
{
    // The out column serves both outcomes: the loop below decides by whether an error is pending,
    // not by a separate flag in the row.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* out;  // dump, or the error thrown
    };
    std::vector<Case> cases;
    cases.push_back({"Array()", {}, "[]"});
    cases.push_back({"Array(3)", {real(3)}, "[_,_,_]"});
    cases.push_back({"Array(int32 2)", {int32_value(2)}, "[_,_]"});
    cases.push_back({"Array(0)", {real(0)}, "[]"});
    cases.push_back({"Array(-1)", {real(-1)}, "RangeError: NoMessage"});
    cases.push_back({"Array(1.5)", {real(1.5)}, "RangeError: NoMessage"});
    cases.push_back({"Array(4294967296)", {real(4294967296.0)}, "RangeError: NoMessage"});
    // An int32 argument goes through the same range check as a real, so -1 fails in either form.
    cases.push_back({"Array(int32 -1)", {int32_value(-1)}, "RangeError: NoMessage"});
    // 16777217 would fit a 32-bit length, so this row exercises the array's own, lower limit. The
    // 4294967296 row fails already for being past 32 bits.
    cases.push_back({"Array(2^24 + 1)", {real(16777217.0)}, "RangeError: NoMessage"});
    cases.push_back({"Array('a')", {string_value("a")}, "['a']"});
    cases.push_back({"Array(1, 2)", {real(1), real(2)}, "[1,2]"});
    cases.push_back({"Array('x', 3)", {string_value("x"), real(3)}, "['x',3]"});
    for (Case& c : cases) {
        // Starting from undefined lets the error branch show that a failed construction leaves the
        // result untouched.
        RValue result = RValue_MakeUndefined();
        JS_Array_Construct(&result, nullptr, nullptr, static_cast<int>(c.args.size()), c.args.data());
        // The arguments are released before the result is examined, so a string element such as
        // 'a' can only be read back if the array holds its own reference.
        for (RValue& a : c.args) RValue_Free(&a);
        // The pending error must be taken in each round. Left in place, it would be reported
        // against the next case.
        const std::string error = take_error();
        if (!error.empty()) {
            EXPECT_EQ(error, c.out) << c.name;
            EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << c.name << ": no result";
            continue;
        }
        ASSERT_EQ(result.Kind(), VALUE_OBJECT) << c.name;
        EXPECT_EQ(dump(result.pObj), c.out) << c.name;
        // The length a script sees and the store's slotCount have to agree, holes included:
        // Array(3) has both at 3.
        EXPECT_EQ(length_of(result.pObj), store(result.pObj)->slotCount) << c.name;
        EXPECT_EQ(result.pObj->prototype, JS_Prototypes().array) << c.name;
    }
    // Constructor elements are writable and configurable, not enumerable.
    RValue args[2] = {real(1), real(2)};
    RValue result = RValue_MakeUndefined();
    JS_Array_Construct(&result, nullptr, nullptr, 2, args);
    // The flags are compared whole, without ATTRIBUTE_MASK, so a stray bit outside the attributes
    // fails this as well.
    EXPECT_EQ(store(result.pObj)->slots[1].flags, ELEMENT_ATTRIBUTES);
}

TEST_F(ArrayObjectsTest, LiteralsReserveEightSlotsAndEnumerableElements)
{
    // The eight slots are capacity only. The length stays 0 because no element was stored.
    KXObjectBase* empty = literal({});
    EXPECT_EQ(store(empty)->capacity, 8);
    EXPECT_EQ(length_of(empty), 0.0);
    EXPECT_STREQ(empty->className, "Array");

    // Ten elements do not fit the reserve of eight, and the store is then sized to exactly ten
    // rather than grown by steps.
    KXObjectBase* ten = numbers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(store(ten)->capacity, 10);
    EXPECT_EQ(length_of(ten), 10.0);
    EXPECT_EQ(store(ten)->slots[9].flags, LITERAL_ELEMENT_ATTRIBUTES);

    // A hole in a literal still takes up its index, so 3 lands at index 2 and the length is three.
    KXObjectBase* holes = literal({real(1), hole(), real(3)});
    EXPECT_EQ(dump(holes), "[1,_,3]");

    // The companion member 0 names the array as its constructor.
    RValue companion = RValue_MakeUndefined();
    JS_Get(ten, &companion, "prototype");
    ASSERT_EQ(companion.Kind(), VALUE_OBJECT);
    RValue constructor = RValue_MakeUndefined();
    JS_Get(companion.pObj, &constructor, "constructor");
    EXPECT_EQ(constructor.pObj, ten);
}

TEST_F(ArrayObjectsTest, StoringGrowsByHalfAndLeavesGapsAsHoles)
{
    // The 4 given to JS_ArrayCreate is capacity, not length: the new array has no elements until
    // one is stored. The holder keeps the array while the test works on its store directly.
    RValue holder = RValue_MakeUndefined();
    KXObjectBase* s = store(JS_ArrayCreate(&holder, 4));
    const RValue one = real(1);
    // Index 4 is the first one outside a capacity of 4. Growing by half gives 4 + 2 = 6, which is
    // enough, and slotCount becomes 5, so the spare sixth slot does not show in the dump.
    ASSERT_TRUE(JS_ArrayStoreElement(s, 4, &one));
    EXPECT_EQ(s->capacity, 6);
    EXPECT_EQ(dump(holder.pObj), "[_,_,_,_,1]");
    // Half as much again on 6 is 9, too small for index 100, so the capacity becomes the 101 slots
    // needed. The length is 101 too, with indices 5 to 99 left as holes.
    ASSERT_TRUE(JS_ArrayStoreElement(s, 100, &one));
    EXPECT_EQ(s->capacity, 101);
    EXPECT_EQ(s->slotCount, 101);
    EXPECT_EQ(s->slots[50].Kind(), VALUE_UNSET);

    // At the limit: RangeError, the store unchanged.
    EXPECT_FALSE(JS_ArrayStoreElement(s, ARRAY_LENGTH_LIMIT, &one));
    // A refused store returns false and also leaves a RangeError pending, which has to be taken
    // here so that it does not carry over to later checks.
    EXPECT_EQ(take_error(), "RangeError: NoMessage");
    EXPECT_EQ(s->capacity, 101);
    EXPECT_EQ(s->slotCount, 101);
    // The limit counts elements, so the highest index accepted is one below it, and storing there
    // makes slotCount equal to the limit.
    ASSERT_TRUE(JS_ArrayStoreElement(s, ARRAY_LENGTH_LIMIT - 1, &one));
    EXPECT_EQ(s->slotCount, static_cast<int32_t>(ARRAY_LENGTH_LIMIT));
    EXPECT_TRUE(JS_ArrayResize(s, 0));
}

// A store over an element releases what it held and takes the new
// attributes, whatever kind either holds.
TEST_F(ArrayObjectsTest, StoringOverAnElementReleasesItsValue)
{
    // The two rounds swap the order of the values: round 0 writes a number over a string, round 1
    // a string over a number. Both directions are needed because only the string has a reference
    // count to release or take.
    const RValue two = real(2);
    for (int number_first = 0; number_first < 2; ++number_first) {
        RValue text = string_value("held");
        // The record is watched through a raw pointer. It stays valid until RValue_Free at the end
        // of the round, because text holds a reference of its own.
        RValueString* const record = text.pString;
        RValue holder = RValue_MakeUndefined();
        KXObjectBase* s = store(JS_ArrayCreate(&holder, 4));
        // The first store uses the default attributes and the second passes the literal ones, so
        // the flags check below shows that the later store's attributes win.
        ASSERT_TRUE(JS_ArrayStoreElement(s, 1, number_first != 0 ? &two : &text));
        ASSERT_TRUE(JS_ArrayStoreElement(s, 1, number_first != 0 ? &text : &two, LITERAL_ELEMENT_ATTRIBUTES));
        // In round 0 the count goes from 1 to 2 with the first store and back to 1 when the number
        // replaces the string. In round 1 the string is stored last, so the test and the store
        // each hold one reference.
        EXPECT_EQ(record->refCount, number_first != 0 ? 2 : 1) << number_first;
        EXPECT_EQ(s->slots[1].flags & ATTRIBUTE_MASK, LITERAL_ELEMENT_ATTRIBUTES) << number_first;
        EXPECT_EQ(dump(holder.pObj), number_first != 0 ? "[_,'held']" : "[_,2]");
        RValue_Free(&text);
    }
}

TEST_F(ArrayObjectsTest, TheLengthSetterGrowsWithUndefinedAndReleasesWhatItCuts)
{
    // The second argument is filled with a new string below. Its count is 1 at first and 2 once
    // the constructor has taken its own reference.
    RValue args[2] = {real(1), RValue_MakeUndefined()};
    RValue_CreateString(&args[1], "kept once");
    RValue holder = RValue_MakeUndefined();
    JS_Array_Construct(&holder, nullptr, nullptr, 2, args);
    KXObjectBase* array = holder.pObj;
    RValueString* text = args[1].pString;
    EXPECT_EQ(text->refCount, 2);

    // Growing by length fills the new places with undefined (u), whereas storing an element past
    // the end leaves holes (_).
    RValue n = real(5);
    JS_Put(array, &n, "length", true);
    EXPECT_EQ(dump(array), "[1,'kept once',u,u,u]");
    // Cutting to 1 drops the string at index 1, so its count falls from 2 to 1 and the test's own
    // reference is the last.
    n = real(1);
    JS_Put(array, &n, "length", true);
    EXPECT_EQ(dump(array), "[1]");
    EXPECT_EQ(text->refCount, 1) << "the cut element is released";
    RValue_Free(&args[1]);

    // Both values above the limit and a negative one are refused before anything is cut or grown,
    // so the length is still 1 after each.
    for (double bad : {16777217.0, 4294967296.0, -1.0}) {
        n = real(bad);
        JS_Put(array, &n, "length", true);
        EXPECT_EQ(take_error(), "RangeError: NoMessage") << bad;
        EXPECT_EQ(length_of(array), 1.0) << bad;
    }
}

TEST_F(ArrayObjectsTest, DigitNamesReadAndDefineElements)
{
    KXObjectBase* array = numbers({10, 11, 12});
    // A name made of digits is read as a number, so a leading zero makes no difference: "01"
    // reaches the same element as "1".
    struct Read {
        const char* name;
        const char* out;
    };
    // Past the length an element is absent ("_"); the indexed read below gives undefined.
    for (const Read& r : {Read{"1", "11"}, Read{"", "10"}, Read{"5", "_"}, Read{"01", "11"}}) {
        // The value starts as undefined, so "_" in the third row shows that the lookup itself
        // marked the element as absent.
        RValue value = RValue_MakeUndefined();
        JS_Get(array, &value, r.name);
        EXPECT_EQ(text_of(value), r.out) << "'" << r.name << "'";
    }
    // Absent past the length and at holes, so prototypes are asked.
    RValue found = unset_value();
    JS_GetProperty(array, &found, "3");
    EXPECT_EQ(found.Kind(), VALUE_UNSET);

    // The test's string is released right after the define, yet the dump still reads 'zero',
    // because the store keeps its own reference.
    RValue value = string_value("zero");
    define(array, "", value, ATTRIBUTE_MASK);
    RValue_Free(&value);
    EXPECT_EQ(dump(array), "['zero',11,12]");
    // The array has three elements, so a put at 4 raises the length to 5 and leaves index 3 as a
    // hole.
    value = real(7);
    JS_Put(array, &value, "4", true);
    EXPECT_EQ(dump(array), "['zero',11,12,_,7]");
    // Other names are ordinary properties of the array, not of its store.
    value = real(9);
    JS_Put(array, &value, "name", true);
    // The count is still 5 from the put at index 4: a named property adds no element.
    EXPECT_EQ(store(array)->slotCount, 5);
    RValue read = RValue_MakeUndefined();
    JS_Get(array, &read, "name");
    EXPECT_EQ(read.val, 9.0);
    // An index beyond the limit is refused.
    JS_Put(array, &value, "16777216", false);
    // The error is thrown although the put passes false as its last argument. Writes refused
    // because of an element's attributes are silent with the same argument.
    EXPECT_EQ(take_error(), "RangeError: NoMessage");
    EXPECT_EQ(store(array)->slotCount, 5);
}

TEST_F(ArrayObjectsTest, SetByKeyStoresIndicesAndNamesOtherKeys)
{
    // The three keys take different routes: a string names a property, a whole number picks an
    // element, and a number with a fraction is turned into text and used as a name.
    KXObjectBase* array = literal({});
    const RValue target = object_value(array);
    RValue value = string_value("v");
    RValue name = string_value("label");
    JS_ArraySetByKey(&target, &name, &value);
    RValue_Free(&name);
    EXPECT_EQ(member_text(array, "label"), "v");
    // Key 2 on an array without elements sets the length to 3 and leaves 0 and 1 as holes.
    RValue key = real(2);
    JS_ArraySetByKey(&target, &key, &value, LITERAL_ELEMENT_ATTRIBUTES);
    EXPECT_EQ(dump(array), "[_,_,'v']");
    EXPECT_EQ(store(array)->slots[2].flags, LITERAL_ELEMENT_ATTRIBUTES);
    key = real(1.5);
    JS_ArraySetByKey(&target, &key, &value);
    EXPECT_EQ(member_text(array, "1.5"), "v");
    // The key 1.5 was neither rounded nor truncated to an index, so the store still has its three
    // slots.
    EXPECT_EQ(store(array)->slotCount, 3);
    const RValue number = real(1);
    JS_ArraySetByKey(&number, &key, &value);  // no object: ignored
    RValue_Free(&value);
}

TEST_F(ArrayObjectsTest, IsArrayAnswersForArraysOnly)
{
    std::vector<std::pair<RValue, bool>> cases = {
        {object_value(literal({})), true}, {object_value(new_object()), false}, {real(1), false}, {null_value(), false}};
    for (auto& [value, expected] : cases) {
        // The result starts as undefined, so finding a boolean shows that an answer was written
        // even for arguments that are not objects.
        RValue result = RValue_MakeUndefined();
        JS_Array_isArray(&result, nullptr, nullptr, 1, &value);
        EXPECT_EQ(result.Kind(), VALUE_BOOL);
        EXPECT_EQ(result.val != 0, expected) << value_text(value);
    }
}

TEST_F(ArrayObjectsTest, TheSetUpBuildsThePrototypeAndTheConstructor)
{
    KXObjectBase* prototype = JS_Prototypes().array;
    ASSERT_NE(prototype, nullptr);
    // The prototype's class name is bracketed, which tells it apart from real arrays, whose
    // className is "Array".
    EXPECT_STREQ(prototype->className, "[[Array]]");
    EXPECT_EQ(prototype->prototype, JS_Prototypes().object);
    struct Method {
        const char* name;
        double length;
    };
    // The number beside each name is the value that the method's own "length" must report.
    const Method methods[] = {{"toString", 0}, {"toLocaleString", 0}, {"concat", 1}, {"join", 0}, {"pop", 0}, {"push", 1},
                              {"reverse", 0},  {"shift", 0},          {"slice", 2},  {"sort", 1}, {"splice", 2},
                              {"unshift", 1},  {"indexOf", 1},        {"lastIndexOf", 1}, {"every", 1}, {"some", 1},
                              {"forEach", 1},  {"map", 1},            {"filter", 1}, {"reduce", 1}, {"reduceRight", 1}};
    for (const Method& m : methods) {
        RValue own = unset_value();
        // The lookup is limited to own properties, so a method of the same name further up the
        // chain cannot stand in for a missing one.
        JS_GetOwnProperty(prototype, &own, m.name);
        ASSERT_EQ(own.Kind(), VALUE_OBJECT) << m.name;
        EXPECT_EQ(own.flags & ATTRIBUTE_MASK, FLAG_CONFIGURABLE | FLAG_WRITABLE) << m.name;
        EXPECT_EQ(own.pObj->kind, OBJECT_KIND_FUNCTION) << m.name;
        RValue length = RValue_MakeUndefined();
        JS_Get(own.pObj, &length, "length");
        EXPECT_EQ(length.val, m.length) << m.name;
    }
    // FindSlot is dereferenced at once, which relies on the fixture's SetUp having run the Array
    // set-up and so added the name.
    const RValue global = *GlobalObject_Get()->FindSlot("Array");
    ASSERT_EQ(global.Kind(), VALUE_OBJECT);
    EXPECT_EQ(global.flags & ATTRIBUTE_MASK, 0u);
    KXObjectBase* constructor = global.pObj;
    // Constructor and prototype refer to each other: this member leads to the prototype, and the
    // prototype's "constructor" is checked below to lead back.
    EXPECT_EQ(constructor->GetSlot(MEMBER_PROTOTYPE)->pObj, prototype);
    RValue is_array = unset_value();
    JS_GetOwnProperty(constructor, &is_array, "isArray");
    // isArray has no attributes at all, so unlike the prototype's methods it is neither writable
    // nor configurable.
    EXPECT_EQ(is_array.flags & ATTRIBUTE_MASK, 0u);
    RValue back = unset_value();
    JS_GetOwnProperty(prototype, &back, "constructor");
    EXPECT_EQ(back.pObj, constructor);
    EXPECT_EQ(back.flags & ATTRIBUTE_MASK, 0u);

    // Constructing runs the same routine as calling.
    RValue args[2] = {object_value(constructor), real(2)};
    RValue made = RValue_MakeUndefined();
    // The first argument is the constructor and the rest are passed on to it, so the single 2 is
    // taken as a length and gives two holes.
    F_JS_New(&made, nullptr, nullptr, 2, args);
    ASSERT_EQ(made.Kind(), VALUE_OBJECT);
    EXPECT_EQ(dump(made.pObj), "[_,_]");
    // Arrays find their methods on the prototype.
    KXObjectBase* array = numbers({1, 2});
    RValue join = RValue_MakeUndefined();
    JS_Get(array, &join, "join");
    EXPECT_EQ(join.Kind(), VALUE_OBJECT);
}

TEST_F(ArrayObjectsTest, TheCollectorReachesElementsThroughTheStores)
{
    // The runtime is switched on for this test and off again at its end, so the setting does not
    // reach the tests that follow.
    ObjectRuntime_SetOn(true);
    KXObjectBase* element = new_object();
    // The element is referred to by the array's store alone, and the argument below by the
    // arguments object's store, so each can be reached only if the collector walks the slots.
    KXObjectBase* array = literal({real(1), object_value(element)});
    KXObjectBase* argument = new_object();
    RValue value = object_value(argument);
    RValue holder = RValue_MakeUndefined();
    JS_CreateArgumentsObject(&holder, nullptr, 1, &value, true);
    KXObjectBase* arguments = holder.pObj;
    // Being members of the global object is what makes both containers reachable.
    GlobalObject_Get()->AddObject("kept", array, ATTRIBUTE_MASK);
    GlobalObject_Get()->AddObject("args", arguments, ATTRIBUTE_MASK);
    // GC_Collect given an object answers whether that object can be collected, so false here means
    // it is still reachable.
    EXPECT_FALSE(GC_Collect(element));
    EXPECT_FALSE(GC_Collect(store(array)));
    EXPECT_FALSE(GC_Collect(argument));

    // Overwriting the two global members with undefined removes the path to the containers, and
    // with it the path to the stores and their contents.
    RValue undefined = RValue_MakeUndefined();
    GlobalObject_Get()->AddValue("kept", &undefined, ATTRIBUTE_MASK);
    GlobalObject_Get()->AddValue("args", &undefined, ATTRIBUTE_MASK);
    // The braced list is evaluated before the loop begins, so the store's address is fetched
    // before the first query.
    for (KXObjectBase* gone : {array, store(array), element, arguments, argument}) EXPECT_TRUE(GC_Collect(gone));
    // The call with nullptr asks about no single object. After it, the array no longer has a place
    // in the object table, which a negative tableIndex shows.
    GC_Collect(nullptr);
    EXPECT_LT(array->tableIndex, 0) << "disposed with its store";
    ObjectRuntime_SetOn(false);
}

// An element defined read-only refuses writes, one defined permanent refuses
// deletes and holds the length above it, by the rules any property's
// attributes follow (a redefinition included). The array's other elements
// stay writable and deletable whatever flags their producer gave them.
TEST_F(ArrayObjectsTest, ElementsDefinedReadOnlyOrPermanentKeepTheirPlace)
{
    struct Row {
        const char* what;
        uint32_t attributes;  // of element 1
        const char* put;      // after putting 9 at 0 and at 1
        const char* removed;  // after deleting 1
        const char* cut;      // after setting the length to 1
    };
    const Row rows[] = {
        {"read-only", FLAG_ENUMERABLE | FLAG_CONFIGURABLE, "[9,2,3]", "[1,u,3]", "[1]"},
        {"permanent", FLAG_ENUMERABLE | FLAG_WRITABLE, "[9,9,3]", "[1,2,3]", "[1,2]"},
        {"read-only and permanent", FLAG_ENUMERABLE, "[9,2,3]", "[1,2,3]", "[1,2]"},
        {"ordinary", LITERAL_ELEMENT_ATTRIBUTES, "[9,9,3]", "[1,u,3]", "[1]"},
    };
    // Each of the three operations gets a newly built array, so the effect of a put cannot hide or
    // cause the effect of a delete or a cut.
    auto restricted = [](const Row& row) {
        KXObjectBase* array = numbers({1, 2, 3});
        define(array, "1", real(2), row.attributes);
        return array;
    };
    for (const Row& row : rows) {
        KXObjectBase* array = restricted(row);
        const RValue nine = real(9);
        // Element 0 is written as well, to show that restricting element 1 leaves its neighbour
        // open.
        JS_Put(array, &nine, "0", false);
        JS_Put(array, &nine, "1", false);
        EXPECT_EQ(dump(array), row.put) << row.what;
        EXPECT_EQ(take_error(), "") << row.what << ": refused writes are silent";

        array = restricted(row);
        RValue answer = RValue_MakeUndefined();
        // A successful delete leaves undefined in place and keeps the length, hence "[1,u,3]" and
        // not a shorter array.
        JS_DefaultDelete(array, &answer, "1", false);
        EXPECT_EQ(dump(array), row.removed) << row.what;
        // The expected answer follows from the row's own text: unchanged elements mean the delete
        // was refused and answers 0, otherwise 1.
        EXPECT_EQ(answer.val, std::string(row.removed) == "[1,2,3]" ? 0.0 : 1.0) << row.what;

        array = restricted(row);
        RValue one = real(1);
        // The cut runs from the top down and stops at a permanent element. Asked for length 1, a
        // permanent element 1 leaves length 2: element 2 is gone, elements 0 and 1 stay.
        JS_Put(array, &one, "length", false);
        EXPECT_EQ(dump(array), row.cut) << row.what;
    }

    // Redefining a read-only permanent element: only its own value and attributes.
    KXObjectBase* fixed = restricted(rows[2]);
    // Repeating the value and flags the element already has changes nothing, so it is accepted
    // even though the element is read-only and permanent.
    RValue same = real(2);
    same.flags = FLAG_ENUMERABLE;
    EXPECT_EQ(JS_DefineOwnProperty(fixed, "1", &same, true), DEFINE_DONE);
    RValue other = real(5);
    other.flags = FLAG_ENUMERABLE;
    EXPECT_EQ(JS_DefineOwnProperty(fixed, "1", &other, true), DEFINE_REFUSED_STRICT);
    same.flags = LITERAL_ELEMENT_ATTRIBUTES;
    // The value matches but the flags would make the element writable and deletable again, which
    // is refused. With false as the last argument the code is DEFINE_REFUSED instead of
    // DEFINE_REFUSED_STRICT.
    EXPECT_EQ(JS_DefineOwnProperty(fixed, "1", &same, false), DEFINE_REFUSED);
    EXPECT_EQ(dump(fixed), "[1,2,3]");
    EXPECT_EQ(store(fixed)->slots[1].flags & ATTRIBUTE_MASK, FLAG_ENUMERABLE);

    // Array("a") keeps the argument's flags (none here) and growing the
    // length fills with undefined: both stay writable and deletable once
    // another element is restricted.
    RValue text = string_value("a");
    RValue made = RValue_MakeUndefined();
    JS_Array_Construct(&made, nullptr, nullptr, 1, &text);
    RValue_Free(&text);
    KXObjectBase* array = made.pObj;
    // The length goes from 1 to 20, so indices 1 to 19 are filled with undefined before element 1
    // is redefined as read-only and permanent.
    RValue length = real(20);
    JS_Put(array, &length, "length", false);
    define(array, "1", real(2), FLAG_ENUMERABLE);
    const RValue seven = real(7);
    JS_Put(array, &seven, "0", false);
    RValue answer = RValue_MakeUndefined();
    JS_DefaultDelete(array, &answer, "19", false);
    EXPECT_EQ(answer.val, 1.0);
    EXPECT_EQ(value_text(store(array)->slots[0]), "7");
    // Length 2 is just above the permanent element 1, so the cut is carried out in full and
    // removes indices 2 to 19.
    length = real(2);
    JS_Put(array, &length, "length", false);
    EXPECT_EQ(dump(array), "[7,2]");
}

// "length" defined with a value moves the length as assigning it would and
// stays the length: the elements follow it, and one defined read-only keeps
// the length (and the elements below it) from then on.
TEST_F(ArrayObjectsTest, LengthDefinedWithAValueStaysTheLength)
{
    // In the first row, the define leaves [1], assigning length 4 adds three undefined values, and
    // the put at 5 leaves a hole at 4. In the second, the define itself grows the array and leaves
    // a hole at 3, not undefined.
    struct Row {
        const char* what;
        double value;
        uint32_t attributes;
        const char* defined;  // the elements after the define
        const char* later;    // after assigning length 4, then element 5
    };
    const Row rows[] = {
        {"cut, writable", 1, FLAG_CONFIGURABLE | FLAG_WRITABLE, "[1]", "[1,u,u,u,_,9]"},
        {"grown, writable", 4, FLAG_CONFIGURABLE | FLAG_WRITABLE, "[1,2,3,_]", "[1,2,3,_,_,9]"},
        {"cut, read-only", 1, FLAG_CONFIGURABLE, "[1]", "[1]"},
        {"same, read-only", 3, 0, "[1,2,3]", "[1,2,3]"},
    };
    for (const Row& row : rows) {
        KXObjectBase* array = numbers({1, 2, 3});
        RValue length = real(row.value);
        length.flags = row.attributes;
        EXPECT_EQ(JS_DefineOwnProperty(array, "length", &length, true), DEFINE_DONE) << row.what;
        EXPECT_EQ(dump(array), row.defined) << row.what;
        // Defining "length" must not put an ordinary property in front of the real length, or
        // later stores would no longer move it.
        EXPECT_TRUE(JS_ArrayLengthIsOwn(array)) << row.what;
        EXPECT_EQ(length_of(array), row.value) << row.what;
        RValue four = real(4);
        const RValue nine = real(9);
        JS_Put(array, &four, "length", false);
        // Index 5 lies past the length in every row, so storing there has to raise the length.
        // With a read-only length the put is dropped without an error.
        JS_Put(array, &nine, "5", false);
        EXPECT_EQ(dump(array), row.later) << row.what;
        EXPECT_EQ(take_error(), "") << row.what;
    }

    // A read-only length takes no other value, nor writable back; a bad
    // length is a RangeError and changes nothing.
    KXObjectBase* array = numbers({1, 2});
    // The value equals the current length, so this define only takes the attributes away. The two
    // attempts after it fail separately, one for a new value and one for the writable flag.
    RValue fixed = real(2);
    fixed.flags = 0;
    EXPECT_EQ(JS_DefineOwnProperty(array, "length", &fixed, true), DEFINE_DONE);
    RValue other = real(1);
    other.flags = 0;
    EXPECT_EQ(JS_DefineOwnProperty(array, "length", &other, true), DEFINE_REFUSED_STRICT);
    fixed.flags = FLAG_WRITABLE;
    EXPECT_EQ(JS_DefineOwnProperty(array, "length", &fixed, true), DEFINE_REFUSED_STRICT);
    EXPECT_EQ(dump(array), "[1,2]");
    KXObjectBase* open = numbers({1, 2});
    RValue bad = real(-1);
    bad.flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
    // An invalid length throws even with false as the last argument, unlike a define refused
    // because of attributes.
    EXPECT_NE(JS_DefineOwnProperty(open, "length", &bad, false), DEFINE_DONE);
    EXPECT_NE(take_error(), "");
    EXPECT_EQ(dump(open), "[1,2]");
}
