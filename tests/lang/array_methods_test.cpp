// The Array prototype's methods: text forms, the stack and queue methods,
// slice and splice, sort, the callback walks and reductions, searches, and
// the receiver checks of the methods that read the element store.
#include <functional>
#include <random>

#include "array_support.h"
#include "core/memory/memory.h"
#include "lang/gc/gc.h"
#include "lang/library/object_methods.h"

namespace {

std::vector<std::string> g_visits;
std::function<void(RValue*, int, RValue*)> g_callback;

// A script-callable stand-in that forwards to g_callback.
void callback(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { g_callback(result, argc, args); }

class ArrayMethodsTest : public ArrayTest {
protected:
    void SetUp() override
    {
        ArrayTest::SetUp();
        g_visits.clear();
        g_callback = [](RValue*, int, RValue*) {};
    }
    void TearDown() override
    {
        g_callback = nullptr;
        ArrayTest::TearDown();
    }
    static RValue function() { return function_value(callback, 1); }
    static double number(RValue result)
    {
        const double n = result.val;
        RValue_Free(&result);
        return n;
    }
    // Makes the array's length an accessor of the script's.
    static void define_length_accessor(KXObjectBase* array, BuiltinRoutine getter, BuiltinRoutine setter)
    {
        RValue pair = RValue_MakeUndefined();
        pair.pObj = JS_NewAccessorPair(getter, setter);
        pair.kind = VALUE_OBJECT;
        pair.flags = FLAG_CONFIGURABLE;
        ASSERT_EQ(JS_DefineOwnProperty(array, "length", &pair, false), DEFINE_DONE);
    }
};

}  // namespace

TEST_F(ArrayMethodsTest, JoinSkipsHolesWithTheirSeparatorAndWritesNothingForUndefined)
{
    struct Case {
        const char* name;
        KXObjectBase* array;
        std::vector<RValue> args;
        const char* out;
    };
    std::vector<Case> cases;
    cases.push_back({"hole", literal({real(1), hole(), real(3)}), {}, "'1,3'"});
    cases.push_back({"undefined and null", literal({real(1), RValue_MakeUndefined(), null_value(), real(3)}), {}, "'1,,,3'"});
    cases.push_back({"explicit undefined separator", numbers({1, 2}), {RValue_MakeUndefined()}, "'1undefined2'"});
    cases.push_back({"text separator", numbers({1, 2, 3}), {string_value(" - ")}, "'1 - 2 - 3'"});
    cases.push_back({"empty", literal({}), {}, "''"});
    cases.push_back({"strings", literal({string_value("a"), string_value("b")}), {string_value("")}, "'ab'"});
    for (Case& c : cases) EXPECT_EQ(text_of(call(JS_Array_join, c.array, std::move(c.args))), c.out) << c.name;

    // toString goes through join; toLocaleString uses the elements' own method.
    EXPECT_EQ(text_of(call(JS_Array_toString, numbers({4, 5}))), "'4,5'");
    g_callback = [](RValue* result, int, RValue*) { RValue_SetString(result, "L"); };
    KXObjectBase* element = new_object();
    RValue method = function();
    JS_Put(element, &method, "toLocaleString", false);
    EXPECT_EQ(text_of(call(JS_Array_toLocaleString, literal({object_value(element), RValue_MakeUndefined(), object_value(element)}))),
              "'L,,L'");
}

TEST_F(ArrayMethodsTest, PushPopShiftAndUnshiftKeepLengthAndOrder)
{
    KXObjectBase* array = numbers({1, 2});
    EXPECT_EQ(number(call(JS_Array_push, array, {real(3)})), 3.0);
    EXPECT_EQ(number(call(JS_Array_push, array, {real(4), real(5)})), 5.0);
    EXPECT_EQ(dump(array), "[1,2,3,4,5]");
    EXPECT_EQ(text_of(call(JS_Array_pop, array)), "5");
    EXPECT_EQ(text_of(call(JS_Array_shift, array)), "1");
    EXPECT_EQ(dump(array), "[2,3,4]");

    KXObjectBase* empty = literal({});
    EXPECT_EQ(text_of(call(JS_Array_pop, empty)), "u");
    EXPECT_EQ(text_of(call(JS_Array_shift, empty)), "u");
    EXPECT_EQ(length_of(empty), 0.0);

    RValue item = RValue_MakeUndefined();
    RValue_CreateString(&item, "moved");
    KXObjectBase* three = literal({item});
    RValueString* text = store(three)->slots[0].pString;
    EXPECT_EQ(number(call(JS_Array_unshift, three, {real(1), real(2)})), 3.0);
    EXPECT_EQ(dump(three), "[1,2,'moved']");
    EXPECT_EQ(text->refCount, 1) << "the moved element keeps exactly one reference";
    EXPECT_EQ(number(call(JS_Array_unshift, three)), 3.0);

    // The generic forms work on any object with a "length".
    KXObjectBase* object = new_object();
    RValue length = real(0);
    JS_Put(object, &length, "length", false);
    EXPECT_EQ(number(call(JS_Array_push, object, {string_value("a"), string_value("b")})), 2.0);
    EXPECT_EQ(member_text(object, "1"), "b");
    EXPECT_EQ(text_of(call(JS_Array_pop, object)), "'b'");
    EXPECT_EQ(length_of(object), 1.0);
}

TEST_F(ArrayMethodsTest, ReverseSwapsPresentElementsAndMovesHoles)
{
    KXObjectBase* array = literal({real(1), hole(), real(3), real(4)});
    RValue result = call(JS_Array_reverse, array);
    EXPECT_EQ(result.pObj, array);
    EXPECT_EQ(dump(array), "[4,3,u,1]");  // deleting an element leaves undefined
    KXObjectBase* one = numbers({7});
    call(JS_Array_reverse, one);
    EXPECT_EQ(dump(one), "[7]");
}

TEST_F(ArrayMethodsTest, ConcatFlattensArraysAndConvertsOtherItemsToText)
{
    KXObjectBase* tail = literal({real(4), hole(), real(5)});
    EXPECT_EQ(text_of(call(JS_Array_concat, numbers({1, 2}), {real(3), object_value(tail)})), "[1,2,'3',4,5]");
    EXPECT_EQ(text_of(call(JS_Array_concat, literal({}))), "[]");
}

TEST_F(ArrayMethodsTest, SliceAndSpliceTakeRelativePositions)
{
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
        const char* result;
        const char* after;
    };
    std::vector<Case> cases;
    cases.push_back({"slice(-2)", JS_Array_slice, {real(-2)}, "[4,5]", "[1,2,3,4,5]"});
    cases.push_back({"slice(1, 1)", JS_Array_slice, {real(1), real(1)}, "[]", "[1,2,3,4,5]"});
    cases.push_back({"slice(1, -1)", JS_Array_slice, {real(1), real(-1)}, "[2,3,4]", "[1,2,3,4,5]"});
    cases.push_back({"slice()", JS_Array_slice, {}, "[1,2,3,4,5]", "[1,2,3,4,5]"});
    cases.push_back({"slice(9)", JS_Array_slice, {real(9)}, "[]", "[1,2,3,4,5]"});
    cases.push_back({"splice(1, 2)", JS_Array_splice, {real(1), real(2)}, "[2,3]", "[1,4,5]"});
    cases.push_back({"splice(1, 0, 'x')", JS_Array_splice, {real(1), real(0), string_value("x")}, "[]", "[1,'x',2,3,4,5]"});
    cases.push_back({"splice(-2, 9)", JS_Array_splice, {real(-2), real(9)}, "[4,5]", "[1,2,3]"});
    cases.push_back({"splice(0, 1, 'a', 'b')", JS_Array_splice, {real(0), real(1), string_value("a"), string_value("b")},
                     "[1]", "['a','b',2,3,4,5]"});
    cases.push_back({"splice(4, -1)", JS_Array_splice, {real(4), real(-1)}, "[]", "[1,2,3,4,5]"});
    for (Case& c : cases) {
        KXObjectBase* array = numbers({1, 2, 3, 4, 5});
        EXPECT_EQ(text_of(call(c.routine, array, std::move(c.args))), c.result) << c.name;
        EXPECT_EQ(dump(array), c.after) << c.name;
        EXPECT_EQ(length_of(array), store(array)->slotCount) << c.name;
    }
    // Holes in the range stay holes.
    EXPECT_EQ(text_of(call(JS_Array_slice, literal({real(1), hole(), real(3)}), {real(0)})), "[1,_,3]");
    // Positions go through the strict number fetcher: a missing deleteCount is
    // its fatal error, naming the argument by its number.
    KXObjectBase* array = numbers({1, 2});
    error_sink::ExpectFatal expect("argument 2 incorrect type (undefined) expecting a Number (KXGI32)");
    RValue result = call(JS_Array_splice, array, {real(0)});
    RValue_Free(&result);
    EXPECT_FALSE(lang_errors().empty());
    EXPECT_EQ(dump(array), "[1,2]");
}

// A "length" whose read throws (a getter that fails, or one past the
// stack's room): the generic methods pass the exception up and stop, with no
// second report about the value that never came.
// pop takes an array's last element without going by names only while
// that is what the steps by name would do: a hole at the end is read
// through the prototypes, and a length of the array's own making answers
// and takes the new length.
TEST_F(ArrayMethodsTest, PopAnswersAsTheStepsByNameDo)
{
    RValue item = string_value("last");
    RValueString* text = item.pString;
    ++text->refCount;
    KXObjectBase* array = literal({real(1), item});
    RValue popped = call(JS_Array_pop, array);
    EXPECT_EQ(value_text(popped), "'last'");
    EXPECT_EQ(text->refCount, 2) << "the test's and the result's";
    RValue_Free(&popped);
    EXPECT_EQ(dump(array), "[1]");
    EXPECT_EQ(store(array)->capacity, 1) << "the store fits the new length, as the length setter leaves it";
    RValue_Free(&item);

    RValue from_prototype = string_value("inherited");
    JS_Put(JS_Prototypes().array, &from_prototype, "1", false);
    RValue_Free(&from_prototype);
    KXObjectBase* holed = literal({real(1), hole()});
    EXPECT_EQ(text_of(call(JS_Array_pop, holed)), "'inherited'");
    EXPECT_EQ(length_of(holed), 1.0);

    static int length_reads, length_writes;
    static double written;
    length_reads = length_writes = 0;
    KXObjectBase* own_length = numbers({1, 2, 3});
    own_length->AddObject("length",
                          JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) {
                              ++length_reads;
                              *out = RValue_MakeReal(2);
                          },
                                             [](RValue*, CInstance*, CInstance*, int, RValue* args) {
                                                 ++length_writes;
                                                 written = args[0].val;
                                             }),
                          FLAG_CONFIGURABLE);
    EXPECT_EQ(text_of(call(JS_Array_pop, own_length)), "2");
    EXPECT_EQ(length_reads, 1);
    EXPECT_EQ(length_writes, 1);
    EXPECT_EQ(written, 1);

    // A getter as the last element runs once, and the element goes.
    static int getter_calls;
    getter_calls = 0;
    KXObjectBase* with_getter = numbers({1, 2});
    RValue pair = RValue_MakeUndefined();
    pair.pObj = JS_NewAccessorPair([](RValue* out, CInstance*, CInstance*, int, RValue*) {
        ++getter_calls;
        *out = RValue_MakeReal(7);
    }, nullptr);
    pair.kind = VALUE_OBJECT;
    pair.flags = FLAG_CONFIGURABLE;
    ASSERT_EQ(JS_DefineOwnProperty(with_getter, "1", &pair, false), DEFINE_DONE);
    EXPECT_EQ(text_of(call(JS_Array_pop, with_getter)), "7");
    EXPECT_EQ(getter_calls, 1);
    EXPECT_EQ(dump(with_getter), "[1]");
    EXPECT_EQ(take_error(), "");
}

// push and pop of an array read and write its length as the steps by name
// do, whichever way the length was changed or redefined since the array
// was made: its own length answers from the store; any other "length" (an
// accessor of the script's, a data member, none) is read and written by
// name, and a read-only one refuses the write.
TEST_F(ArrayMethodsTest, PushAndPopFollowEveryChangeOfTheLength)
{
    static int reads, writes;
    auto counted_length = [](KXObjectBase* array) {
        define_length_accessor(
            array,
            [](RValue* out, CInstance*, CInstance*, int, RValue*) {
                ++reads;
                *out = RValue_MakeReal(2);
            },
            [](RValue*, CInstance*, CInstance*, int, RValue*) { ++writes; });
    };
    struct Row {
        const char* what;
        std::function<void(KXObjectBase*)> change;  // on [1,2,3]
        // push(9), then pop() of a fresh one changed the same way: the
        // answer, the elements, the length read by name and any error.
        const char* pushed;
        const char* popped;
        int accessor_calls;  // the script's accessor's calls, the reads by name too
    };
    const Row rows[] = {
        {"as made", [](KXObjectBase*) {}, "4 [1,2,3,9] 4 ", "3 [1,2] 2 ", 0},
        {"cut by name", [](KXObjectBase* a) {
             RValue one = RValue_MakeReal(1);
             JS_Put(a, &one, "length", false);
         }, "2 [1,9] 2 ", "1 [] 0 ", 0},
        {"grown by name", [](KXObjectBase* a) {
             RValue five = RValue_MakeReal(5);
             JS_Put(a, &five, "length", false);
         }, "6 [1,2,3,_,_,9] 6 ", "_ [1,2,3,_] 4 ", 0},
        {"defined with a value", [](KXObjectBase* a) {
             RValue two = RValue_MakeReal(2);
             two.flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
             JS_DefineOwnProperty(a, "length", &two, false);
         }, "3 [1,2,9] 3 ", "2 [1] 1 ", 0},
        {"defined read-only", [](KXObjectBase* a) {
             RValue three = RValue_MakeReal(3);
             three.flags = FLAG_CONFIGURABLE;
             JS_DefineOwnProperty(a, "length", &three, false);
         }, "4 [1,2,3] 3 ", "3 [1,2,u] 3 ", 0},
        {"redefined as an accessor", counted_length, "3 [1,2,9] 2 ", "2 [1,u,3] 2 ", 6},
        {"redefined as data", [](KXObjectBase* a) {
             RValue answer = RValue_MakeUndefined();
             JS_DefaultDelete(a, &answer, "length", false);
             define(a, "length", RValue_MakeReal(2), FLAG_CONFIGURABLE | FLAG_WRITABLE);
         }, "3 [1,2,9] 3 ", "2 [1,u,3] 1 ", 0},
    };
    auto outcome = [&](KXObjectBase* array, RValue answer) {
        const std::string error = take_error();
        char length[32];
        std::snprintf(length, sizeof length, "%g", length_of(array));
        return text_of(answer) + " " + dump(array) + " " + length + " " + error.substr(0, error.find(':'));
    };
    for (const Row& row : rows) {
        reads = writes = 0;
        KXObjectBase* array = numbers({1, 2, 3});
        row.change(array);
        EXPECT_EQ(outcome(array, call(JS_Array_push, array, {real(9)})), row.pushed) << row.what;
        array = numbers({1, 2, 3});
        row.change(array);
        EXPECT_EQ(outcome(array, call(JS_Array_pop, array)), row.popped) << row.what;
        EXPECT_EQ(reads + writes, row.accessor_calls) << row.what;
    }
}


// The cells an array keeps for its store and its length stay right however
// its members change: a map grown by many members, a length descriptor
// copied from another array, objects the collector recycled, a freeze, and
// numbers stored over objects the collector must then find gone.
TEST_F(ArrayMethodsTest, KeptCellsFollowMemberGrowthCopiesRecyclingAndFreezing)
{
    auto outcome = [&](KXObjectBase* array, RValue answer) {
        const std::string error = take_error();
        char length[32];
        std::snprintf(length, sizeof length, "%g", length_of(array));
        return text_of(answer) + " " + dump(array) + " " + length + " " + error.substr(0, error.find(':'));
    };

    KXObjectBase* grown = numbers({1, 2, 3});
    for (int i = 0; i < 300; ++i) {
        RValue v = string_value(std::to_string(i).c_str());
        JS_Put(grown, &v, ("member" + std::to_string(i)).c_str(), false);
        RValue_Free(&v);
    }
    EXPECT_EQ(outcome(grown, call(JS_Array_push, grown, {real(9)})), "4 [1,2,3,9] 4 ");
    EXPECT_EQ(outcome(grown, call(JS_Array_pop, grown)), "9 [1,2,3] 3 ");
    EXPECT_EQ(member_text(grown, "member299"), "299");

    // Another array's length, as a descriptor: its functions, a new pair.
    KXObjectBase* copied = numbers({1, 2, 3});
    RValue descriptor = call(JS_Object_getOwnPropertyDescriptor, nullptr, {object_value(numbers({5})), string_value("length")});
    call(JS_Object_defineProperty, nullptr, {object_value(copied), string_value("length"), descriptor});
    EXPECT_EQ(outcome(copied, call(JS_Array_push, copied, {real(9)})), "4 [1,2,3,9] 4 ");

    KXObjectBase* frozen = numbers({1, 2, 3});
    call(JS_Object_freeze, nullptr, {object_value(frozen)});
    // A frozen array's push writes nothing (puts that do not throw).
    EXPECT_EQ(outcome(frozen, call(JS_Array_push, frozen, {real(9)})), "4 [1,2,3] 3 ");

    // Arrays and pairs the collector took come back as new objects: an
    // accessor of the script's on a fresh array is called, not skipped.
    ObjectRuntime_SetOn(true);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 50; ++i) numbers({1, 2});
        GC_Collect(nullptr);
        static int calls;
        int skipped = 0;
        for (int i = 0; i < 60; ++i) {
            calls = 0;
            KXObjectBase* fresh = numbers({1, 2, 3});
            define_length_accessor(
                fresh,
                [](RValue* out, CInstance*, CInstance*, int, RValue*) {
                    ++calls;
                    *out = RValue_MakeReal(2);
                },
                [](RValue*, CInstance*, CInstance*, int, RValue*) { ++calls; });
            if (outcome(fresh, call(JS_Array_push, fresh, {real(9)})) != "3 [1,2,9] 2 " || calls != 3) ++skipped;
        }
        EXPECT_EQ(skipped, 0) << round;
        KXObjectBase* plain = numbers({4});
        GlobalObject_Get()->AddObject("plain", plain, ATTRIBUTE_MASK);
        EXPECT_EQ(outcome(plain, call(JS_Array_push, plain, {real(9)})), "2 [4,9] 2 ") << round;

        // A number over an object element leaves the object unreachable;
        // an object over a number keeps it.
        KXObjectBase* held = new_object();
        KXObjectBase* other = new_object();
        RValue holder = object_value(plain);
        RValue zero = real(0), one = real(1), over = object_value(other);
        JS_ArraySetByKey(&holder, &zero, &over, ELEMENT_ATTRIBUTES);
        RValue first = object_value(held);
        JS_ArraySetByKey(&holder, &one, &first, ELEMENT_ATTRIBUTES);
        JS_ArraySetByKey(&holder, &zero, &one, ELEMENT_ATTRIBUTES);
        EXPECT_TRUE(GC_Collect(other)) << round;
        EXPECT_FALSE(GC_Collect(held)) << round;
        EXPECT_EQ(dump(plain), "[1,{}]") << round;
    }
    RValue undefined = RValue_MakeUndefined();
    GlobalObject_Get()->AddValue("plain", &undefined, ATTRIBUTE_MASK);
    GC_Collect(nullptr);
    ObjectRuntime_SetOn(false);
}

TEST_F(ArrayMethodsTest, AThrowingLengthEndsTheGenericMethodsWithItsException)
{
    KXObjectBase* object = new_object();
    object->AddObject("length", JS_NewAccessorPair([](RValue*, CInstance*, CInstance*, int, RValue*) {
        JS_ThrowTypeError("length refused");
    }, nullptr), FLAG_CONFIGURABLE);
    const struct {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
    } cases[] = {
        {"join", JS_Array_join, {}},          {"toLocaleString", JS_Array_toLocaleString, {}},
        {"pop", JS_Array_pop, {}},            {"push", JS_Array_push, {real(1), real(2)}},
        {"reverse", JS_Array_reverse, {}},    {"shift", JS_Array_shift, {}},
        {"slice", JS_Array_slice, {real(0)}}, {"splice", JS_Array_splice, {real(0), real(1)}},
    };
    for (const auto& c : cases) {
        RValue result = call(c.routine, object, c.args);
        EXPECT_EQ(take_error(), "TypeError: length refused") << c.name;
        RValue_Free(&result);
    }
    EXPECT_TRUE(lang_errors().empty()) << lang_errors().front();
}

// An array's "length" is configurable, so a script may delete it: then, as
// on an object that never had one or holds undefined or null there, the
// generic methods take the length as 0 instead of stopping on its kind.
TEST_F(ArrayMethodsTest, AMissingLengthCountsAsZero)
{
    struct Receiver {
        const char* what;
        std::function<KXObjectBase*()> make;
    };
    const Receiver receivers[] = {
        {"array without its length", [] {
             KXObjectBase* array = numbers({1, 2, 3});
             RValue answer = RValue_MakeUndefined();
             JS_DefaultDelete(array, &answer, "length", true);
             EXPECT_EQ(text_of(answer), "true");
             return array;
         }},
        {"object without one", [] { return new_object(JS_Prototypes().object); }},
        {"undefined length", [] {
             KXObjectBase* object = new_object(JS_Prototypes().object);
             define(object, "length", RValue_MakeUndefined(), FLAG_CONFIGURABLE | FLAG_WRITABLE);
             return object;
         }},
        {"null length", [] {
             KXObjectBase* object = new_object(JS_Prototypes().object);
             define(object, "length", null_value(), FLAG_CONFIGURABLE | FLAG_WRITABLE);
             return object;
         }},
    };
    struct Method {
        const char* name;
        BuiltinRoutine routine;
        std::function<std::vector<RValue>()> args;
        const char* answer;
        const char* length;  // afterwards; "-" when the method leaves it as it was
    };
    const Method methods[] = {
        {"join", JS_Array_join, [] { return std::vector<RValue>{}; }, "''", "-"},
        {"toLocaleString", JS_Array_toLocaleString, [] { return std::vector<RValue>{}; }, "''", "-"},
        {"pop", JS_Array_pop, [] { return std::vector<RValue>{}; }, "u", "-"},
        {"push", JS_Array_push, [] { return std::vector<RValue>{real(9)}; }, "1", "1"},
        {"shift", JS_Array_shift, [] { return std::vector<RValue>{}; }, "u", "0"},
        {"slice", JS_Array_slice, [] { return std::vector<RValue>{real(0)}; }, "[]", "-"},
        {"splice", JS_Array_splice, [] { return std::vector<RValue>{real(0), real(1)}; }, "[]", "0"},
    };
    auto length_text = [](KXObjectBase* object) {
        RValue length = RValue_MakeUndefined();
        JS_Get(object, &length, "length");
        return text_of(length);
    };
    for (const Receiver& receiver : receivers) {
        for (const Method& method : methods) {
            KXObjectBase* object = receiver.make();
            const std::string before = length_text(object);
            const std::string answer = text_of(call(method.routine, object, method.args()));
            const std::string after = length_text(object);
            EXPECT_EQ(answer + " " + take_error(), std::string(method.answer) + " ") << receiver.what << ", " << method.name;
            EXPECT_EQ(after, std::string(method.length) == "-" ? before : method.length) << receiver.what << ", " << method.name;
        }
        KXObjectBase* object = receiver.make();
        EXPECT_EQ(call(JS_Array_reverse, object).pObj, object) << receiver.what;
    }
    // push wrote element 0 by name: an array keeps the rest of its store.
    KXObjectBase* array = receivers[0].make();
    call(JS_Array_push, array, {real(9)});
    EXPECT_EQ(dump(array), "[9,2,3]");
    EXPECT_TRUE(lang_errors().empty()) << lang_errors().front();
}

TEST_F(ArrayMethodsTest, SortOrdersByTextOrComparatorAndReportsFailures)
{
    KXObjectBase* array = literal({real(10), RValue_MakeUndefined(), real(9), hole(), real(1)});
    EXPECT_EQ(call(JS_Array_sort, array).pObj, array);
    EXPECT_EQ(dump(array), "[1,10,9,u,_]");

    g_callback = [](RValue* result, int, RValue* args) { *result = RValue_MakeReal(args[1].val - args[0].val); };
    KXObjectBase* descending = numbers({3, 1, 2, 5, 4});
    call(JS_Array_sort, descending, {function()});
    EXPECT_EQ(dump(descending), "[5,4,3,2,1]");

    // 0.5 counts as equal: nothing moves but the partitioning's own swaps.
    g_callback = [](RValue* result, int, RValue*) { *result = RValue_MakeReal(0.5); };
    KXObjectBase* equal = numbers({1, 2});
    call(JS_Array_sort, equal, {function()});
    EXPECT_EQ(store(equal)->slotCount, 2);

    call(JS_Array_sort, numbers({2, 1}), {real(3)});
    EXPECT_EQ(take_error(), "TypeError: Could not call comparison function from Array.prototype.sort");

    g_callback = [](RValue*, int, RValue*) { JS_ThrowRangeError("from the comparator"); };
    RValue result = call(JS_Array_sort, numbers({2, 1}), {function()});
    EXPECT_EQ(take_error(), "RangeError: from the comparator");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);

    // A comparator that grows and empties the array cannot pull the slots away.
    KXObjectBase* changing = numbers({5, 3, 8, 1, 9, 2});
    g_callback = [changing](RValue* result, int, RValue* args) {
        for (int i = 0; i < 20; ++i) call(JS_Array_push, changing, {real(i)});
        RValue zero = real(0);
        JS_Put(changing, &zero, "length", false);
        *result = RValue_MakeReal(args[0].val - args[1].val);
    };
    call(JS_Array_sort, changing, {function()});
    EXPECT_FALSE(JS_Exception().pending);
}

TEST_F(ArrayMethodsTest, EverySomeAndForEachVisitPresentElementsInOrder)
{
    g_callback = [](RValue* result, int argc, RValue* args) {
        g_visits.push_back(value_text(args[0]) + "@" + value_text(args[1]) + (argc == 3 && args[2].Kind() == VALUE_OBJECT ? "" : "!"));
        *result = RValue_MakeReal(args[0].val < 3 ? 1 : 0);
        result->kind = VALUE_BOOL;
    };
    KXObjectBase* array = literal({real(1), hole(), real(2), real(3), real(4)});
    EXPECT_EQ(text_of(call(JS_Array_every, array, {function()})), "false");
    EXPECT_EQ(g_visits, (std::vector<std::string>{"1@0", "2@2", "3@3"}));
    g_visits.clear();
    EXPECT_EQ(text_of(call(JS_Array_some, array, {function()})), "true");
    EXPECT_EQ(g_visits.size(), 1u);
    g_visits.clear();
    EXPECT_EQ(text_of(call(JS_Array_forEach, array, {function()})), "u");
    EXPECT_EQ(g_visits.size(), 4u);

    KXObjectBase* empty = literal({});
    EXPECT_EQ(text_of(call(JS_Array_every, empty, {function()})), "true");
    EXPECT_EQ(text_of(call(JS_Array_some, empty, {function()})), "false");

    struct Missing {
        BuiltinRoutine routine;
        const char* name;
    };
    for (const Missing& m : {Missing{JS_Array_every, "every"}, Missing{JS_Array_some, "some"}, Missing{JS_Array_forEach, "forEach"},
                             Missing{JS_Array_map, "map"}, Missing{JS_Array_filter, "filter"},
                             Missing{JS_Array_reduce, "reduce"}, Missing{JS_Array_reduceRight, "reduceRight"}}) {
        call(m.routine, array);
        EXPECT_EQ(take_error(), std::string("TypeError: Could not call comparison function from Array.prototype.") + m.name);
        call(m.routine, array, {real(1)});
        EXPECT_EQ(take_error(), std::string("TypeError: Could not call comparison function from Array.prototype.") + m.name);
    }

    // A throw ends the walk at once; a callback that shrinks the array ends its visits.
    g_callback = [](RValue*, int, RValue* args) {
        g_visits.push_back(value_text(args[0]));
        JS_ThrowTypeError("stop");
    };
    g_visits.clear();
    call(JS_Array_forEach, array, {function()});
    EXPECT_EQ(take_error(), "TypeError: stop");
    EXPECT_EQ(g_visits.size(), 1u);
    KXObjectBase* shrinking = numbers({1, 2, 3, 4});
    g_callback = [shrinking](RValue*, int, RValue* args) {
        g_visits.push_back(value_text(args[0]));
        RValue one = real(1);
        JS_Put(shrinking, &one, "length", false);
    };
    g_visits.clear();
    call(JS_Array_forEach, shrinking, {function()});
    EXPECT_EQ(g_visits, std::vector<std::string>{"1"});
}

TEST_F(ArrayMethodsTest, MapKeepsHolesFilterSkipsThemAndThisArgIsTheSelf)
{
    static KXObjectBase* seen_self = nullptr;
    g_callback = [](RValue* result, int, RValue* args) { *result = RValue_MakeReal(args[0].val * 10); };
    KXObjectBase* array = literal({real(1), hole(), real(3), hole()});
    EXPECT_EQ(text_of(call(JS_Array_map, array, {function()})), "[10,_,30,_]");
    g_callback = [](RValue* result, int, RValue* args) {
        *result = RValue_MakeReal(args[0].val != 3 ? 1 : 0);
        result->kind = VALUE_BOOL;
    };
    EXPECT_EQ(text_of(call(JS_Array_filter, array, {function()})), "[1]");

    KXObjectBase* receiver = new_object();
    RValue probe = function_value([](RValue*, CInstance* self, CInstance*, int, RValue*) { seen_self = JS_SelfObject(self); });
    call(JS_Array_forEach, numbers({1}), {probe, object_value(receiver)});
    EXPECT_EQ(seen_self, receiver);
}

TEST_F(ArrayMethodsTest, ReduceFoldsFromEitherEnd)
{
    g_callback = [](RValue* result, int argc, RValue* args) {
        g_visits.push_back(value_text(args[1]) + "@" + value_text(args[2]));
        EXPECT_EQ(argc, 4);
        *result = RValue_MakeReal(args[0].val + args[1].val);
    };
    KXObjectBase* array = numbers({1, 2, 3});
    EXPECT_EQ(text_of(call(JS_Array_reduce, array, {function()})), "6");
    EXPECT_EQ(g_visits, (std::vector<std::string>{"2@1", "3@2"}));
    g_visits.clear();
    EXPECT_EQ(text_of(call(JS_Array_reduceRight, array, {function()})), "6");
    EXPECT_EQ(g_visits, (std::vector<std::string>{"2@1", "1@0"})) << "3 is the first accumulator";
    g_visits.clear();
    EXPECT_EQ(text_of(call(JS_Array_reduce, array, {function(), real(10)})), "16");
    EXPECT_EQ(g_visits.size(), 3u);
    EXPECT_EQ(text_of(call(JS_Array_reduceRight, literal({real(1), hole(), real(2)}), {function(), real(0)})), "3");

    EXPECT_EQ(text_of(call(JS_Array_reduce, literal({}), {function()})), "_");
    EXPECT_EQ(text_of(call(JS_Array_reduceRight, literal({}), {function()})), "_");
}

TEST_F(ArrayMethodsTest, IndexOfAndLastIndexOfCompareStrictly)
{
    KXObjectBase* array = literal({real(1), string_value("1"), real(1), RValue_MakeUndefined()});
    struct Case {
        BuiltinRoutine routine;
        std::vector<RValue> args;
        double out;
    };
    std::vector<Case> cases;
    cases.push_back({JS_Array_indexOf, {real(1)}, 0});
    cases.push_back({JS_Array_indexOf, {string_value("1")}, 1});
    cases.push_back({JS_Array_indexOf, {real(1), real(1)}, 2});
    cases.push_back({JS_Array_indexOf, {real(1), real(-1)}, -1});
    cases.push_back({JS_Array_indexOf, {real(7)}, -1});
    cases.push_back({JS_Array_indexOf, {}, 3});
    cases.push_back({JS_Array_lastIndexOf, {real(1)}, 2});
    cases.push_back({JS_Array_lastIndexOf, {real(1), real(1)}, 0});
    cases.push_back({JS_Array_lastIndexOf, {real(1), real(99)}, 2});
    cases.push_back({JS_Array_lastIndexOf, {real(1), real(-1)}, -1});
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(number(call(cases[i].routine, array, std::move(cases[i].args))), cases[i].out) << "case " << i;
    EXPECT_EQ(number(call(JS_Array_indexOf, literal({}), {real(1)})), -1.0);
}

TEST_F(ArrayMethodsTest, MethodsThatReadTheStoreRefuseOtherReceivers)
{
    const BuiltinRoutine routines[] = {JS_Array_sort,    JS_Array_unshift, JS_Array_indexOf, JS_Array_lastIndexOf,
                                       JS_Array_every,   JS_Array_some,    JS_Array_forEach, JS_Array_map,
                                       JS_Array_filter,  JS_Array_reduce,  JS_Array_reduceRight};
    KXObjectBase* plain = new_object();
    RValue length = real(2);
    JS_Put(plain, &length, "length", false);
    for (BuiltinRoutine routine : routines) {
        RValue result = call(routine, plain, {function(), real(1)});
        EXPECT_EQ(take_error(), "TypeError: NoMessage");
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    }
    // An unshift past the size limit changes nothing.
    RValue holder = RValue_MakeUndefined();
    KXObjectBase* big = JS_ArrayCreate(&holder, 0);
    const RValue one = real(1);
    JS_ArrayStoreElement(store(big), ARRAY_LENGTH_LIMIT - 1, &one);
    call(JS_Array_unshift, big, {real(2)});
    EXPECT_EQ(take_error(), "RangeError: NoMessage");
    EXPECT_EQ(length_of(big), ARRAY_LENGTH_LIMIT);
    JS_ArrayResize(store(big), 0);
}

// The methods on arrays whose elements may not all change: a frozen array
// keeps every element and its length, a sealed one lets elements be written
// but none removed, a non-extensible one gains none. Deletes are thrown
// (the methods delete with the throw flag), refused writes are silent.
TEST_F(ArrayMethodsTest, MethodsKeepWhatFrozenSealedAndNonExtensibleArraysRefuse)
{
    const char* kDelete = "TypeError: Trying to delete a non-configurable variable in a strict mode script.";
    struct Op {
        const char* name;
        std::function<void(KXObjectBase*)> run;
        // The array afterwards and the error thrown ("" none): frozen, sealed, non-extensible.
        const char* out[3];
        const char* error[3];
    };
    auto length = [](double n) {
        return [n](KXObjectBase* a) {
            RValue value = RValue_MakeReal(n);
            JS_Put(a, &value, "length", false);
        };
    };
    const Op ops[] = {
        {"pop", [](KXObjectBase* a) { RValue r = call(JS_Array_pop, a); RValue_Free(&r); },
         {"[1,2,3]", "[1,2,3]", "[1,2]"}, {kDelete, kDelete, ""}},
        {"shift", [](KXObjectBase* a) { RValue r = call(JS_Array_shift, a); RValue_Free(&r); },
         {"[1,2,3]", "[2,3,3]", "[2,3]"}, {kDelete, kDelete, ""}},
        {"splice(0, 1)", [](KXObjectBase* a) { call(JS_Array_splice, a, {real(0), real(1)}); },
         {"[1,2,3]", "[2,3,3]", "[2,3]"}, {kDelete, kDelete, ""}},
        {"length = 1", length(1), {"[1,2,3]", "[1,2,3]", "[1]"}, {"", "", ""}},
        {"length = 5", length(5), {"[1,2,3]", "[1,2,3,_,_]", "[1,2,3,_,_]"}, {"", "", ""}},
        {"push(9)", [](KXObjectBase* a) { call(JS_Array_push, a, {real(9)}); },
         {"[1,2,3]", "[1,2,3,_]", "[1,2,3,_]"}, {"", "", ""}},
        {"unshift(9)", [](KXObjectBase* a) { call(JS_Array_unshift, a, {real(9)}); },
         {"[1,2,3]", "[1,2,3]", "[1,2,3]"}, {"TypeError: NoMessage", "TypeError: NoMessage", "TypeError: NoMessage"}},
        {"sort", [](KXObjectBase* a) { call(JS_Array_sort, a); },
         {"[1,2,3]", "[1,2,3]", "[1,2,3]"}, {"TypeError: NoMessage", "", ""}},
        {"reverse", [](KXObjectBase* a) { call(JS_Array_reverse, a); }, {"[1,2,3]", "[3,2,1]", "[3,2,1]"}, {"", "", ""}},
        {"delete 1", [](KXObjectBase* a) {
             RValue answer = RValue_MakeUndefined();
             JS_DefaultDelete(a, &answer, "1", false);
         },
         {"[1,2,3]", "[1,2,3]", "[1,u,3]"}, {"", "", ""}},
        {"put 0", [](KXObjectBase* a) { RValue v = RValue_MakeReal(9); JS_Put(a, &v, "0", false); },
         {"[1,2,3]", "[9,2,3]", "[9,2,3]"}, {"", "", ""}},
        {"put 3", [](KXObjectBase* a) { RValue v = RValue_MakeReal(9); JS_Put(a, &v, "3", false); },
         {"[1,2,3]", "[1,2,3]", "[1,2,3]"}, {"", "", ""}},
    };
    const BuiltinRoutine states[] = {JS_Object_freeze, JS_Object_seal, JS_Object_preventExtensions};
    const char* state_names[] = {"frozen", "sealed", "non-extensible"};
    for (const Op& op : ops) {
        for (int s = 0; s < 3; ++s) {
            KXObjectBase* array = numbers({1, 2, 3});
            RValue arg = object_value(array);
            RValue result = RValue_MakeUndefined();
            states[s](&result, nullptr, nullptr, 1, &arg);
            ASSERT_EQ(take_error(), "");
            // The elements themselves took the attributes, as the tests read them.
            const BuiltinRoutine test = s == 0 ? JS_Object_isFrozen : JS_Object_isSealed;
            test(&result, nullptr, nullptr, 1, &arg);
            EXPECT_EQ(result.val, s < 2 ? 1.0 : 0.0) << state_names[s];
            op.run(array);
            EXPECT_EQ(take_error(), op.error[s]) << op.name << " on a " << state_names[s] << " array";
            EXPECT_EQ(dump(array), op.out[s]) << op.name << " on a " << state_names[s] << " array";
        }
        // The same on an array nothing restricts changes it as usual.
        KXObjectBase* plain = numbers({1, 2, 3});
        op.run(plain);
        EXPECT_EQ(take_error(), "") << op.name;
    }
}

// A stack's pop and push move no memory: the store keeps its block while
// the length keeps a quarter of it, and what a pop cut reads as before.
TEST_F(ArrayMethodsTest, PopKeepsTheStoresBlockAndItsSlotsReadAsCut)
{
    KXObjectBase* array = numbers({0, 1, 2, 3, 4, 5, 6, 7, 8});
    KXObjectBase* s = store(array);
    call(JS_Array_pop, array);
    call(JS_Array_push, array, {real(8)});
    const RValue* block = s->slots;
    const long long used = MemoryManager_TotalUsed();
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(text_of(call(JS_Array_pop, array)), "8") << round;
        EXPECT_EQ(s->capacity, 8) << "the length setter's capacity, as a pop always left it";
        EXPECT_EQ(number(call(JS_Array_push, array, {real(8)})), 9.0) << round;
    }
    EXPECT_EQ(s->slots, block);
    EXPECT_EQ(MemoryManager_TotalUsed(), used);
    EXPECT_EQ(dump(array), "[0,1,2,3,4,5,6,7,8]");

    // Slots a pop cut: the length setter fills them with undefined, a store
    // past the length leaves holes, as when the block was cut with them.
    call(JS_Array_pop, array);
    call(JS_Array_pop, array);
    RValue n = real(8);
    JS_Put(array, &n, "length", true);
    EXPECT_EQ(dump(array), "[0,1,2,3,4,5,6,u]");
    call(JS_Array_pop, array);
    call(JS_Array_pop, array);
    const RValue one = real(1);
    ASSERT_TRUE(JS_ArrayStoreElement(s, 8, &one));
    EXPECT_EQ(dump(array), "[0,1,2,3,4,5,_,_,1]");

    // A length well under the block gives the block back.
    n = real(1);
    JS_Put(array, &n, "length", true);
    EXPECT_EQ(s->slotRoom, 0) << "the block cut to the length";
    EXPECT_EQ(dump(array), "[0]");
    EXPECT_EQ(number(call(JS_Array_push, array, {real(5)})), 2.0);
    EXPECT_EQ(dump(array), "[0,5]");
}

// Pushes after pops grow into the block the longer length kept, whatever
// they store: numbers, a text over a slot a pop cut, an element past the
// length that leaves holes; the block stays and nothing else changes.
TEST_F(ArrayMethodsTest, PushesAfterPopsGrowIntoTheKeptBlock)
{
    KXObjectBase* array = numbers({0, 1, 2, 3, 4, 5, 6, 7});
    KXObjectBase* s = store(array);
    const RValue* block = s->slots;
    for (int i = 0; i < 4; ++i) call(JS_Array_pop, array);
    EXPECT_EQ(number(call(JS_Array_push, array, {real(9)})), 5.0);
    EXPECT_EQ(number(call(JS_Array_push, array, {string_value("t")})), 6.0);
    const RValue eight = real(8);
    ASSERT_TRUE(JS_ArrayStoreElement(s, 7, &eight));
    EXPECT_EQ(dump(array), "[0,1,2,3,9,'t',_,8]");
    EXPECT_EQ(s->slots, block);
    EXPECT_EQ(length_of(array), 8.0);
    call(JS_Array_pop, array);
    call(JS_Array_pop, array);
    EXPECT_EQ(text_of(call(JS_Array_pop, array)), "'t'");
    EXPECT_EQ(number(call(JS_Array_push, array, {real(4)})), 6.0);
    EXPECT_EQ(dump(array), "[0,1,2,3,9,4]");
}

// push, pop, stores by index and length writes interleaved at random over arrays of every
// starting size walk the store across its capacity and the block it keeps
// after a cut, numbers (stored without a shelter) and texts alike: the
// elements follow a plain list of them, no slot at or past the length
// holds anything, and the one text pushed over and over is held exactly
// as many times as the array holds it.
TEST_F(ArrayMethodsTest, PushPopAndLengthWritesInterleavedKeepTheStoreAsAListOfTheElements)
{
    std::mt19937 random(20261218);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    RValue item = string_value("s");
    RValueString* const text = item.pString;
    for (int start = 0; start <= 12; ++start) {
        std::vector<std::string> model;
        std::vector<double> first;
        for (int i = 0; i < start; ++i) {
            first.push_back(i);
            model.push_back(std::to_string(i));
        }
        KXObjectBase* array = numbers(first);
        for (int step = 0; step < 400; ++step) {
            const int op = pick(10);
            std::string what;
            if (op < 3) {
                const double d = 100 + step;
                what = "push number";
                EXPECT_EQ(number(call(JS_Array_push, array, {real(d)})), double(model.size() + 1));
                char shown[32];
                std::snprintf(shown, sizeof shown, "%g", d);
                model.push_back(shown);
            } else if (op < 5) {
                what = "push text";
                RValue copy = item;
                ++text->refCount;
                EXPECT_EQ(number(call(JS_Array_push, array, {copy})), double(model.size() + 1));
                model.push_back("'s'");
            } else if (op < 6) {
                // A number stored by index at or past the length.
                const size_t at = model.size() + size_t(pick(3));
                what = "store at " + std::to_string(at);
                const RValue target = object_value(array), key = real(double(at)), value = real(-double(step + 1));
                JS_ArraySetByKey(&target, &key, &value, ELEMENT_ATTRIBUTES);
                model.resize(at, "_");
                model.push_back(std::to_string(-(step + 1)));
            } else if (op < 9) {
                what = "pop";
                const std::string expected = model.empty() ? "u" : model.back();
                std::string got = text_of(call(JS_Array_pop, array));
                if (expected == "_" && got == "u") got = "_";
                EXPECT_EQ(got, expected) << "step " << step;
                if (!model.empty()) model.pop_back();
            } else {
                const size_t n = size_t(pick(int(model.size()) + 4));
                what = "length " + std::to_string(n);
                RValue length = real(double(n));
                JS_Put(array, &length, "length", false);
                model.resize(n, "_");
            }
            ASSERT_EQ(take_error(), "") << what;
            // A slot the length grew over reads as a hole or as undefined
            // (the store's growth fills with undefined).
            const KXObjectBase* s = store(array);
            std::string expected = "[", got = "[";
            for (size_t i = 0; i < model.size(); ++i) {
                expected += (i > 0 ? "," : "") + model[i];
                const std::string shown = i < size_t(s->slotCount) ? value_text(s->slots[i]) : "?";
                got += (i > 0 ? "," : "") + (model[i] == "_" && shown == "u" ? "_" : shown);
            }
            ASSERT_EQ(s->slotCount, int32_t(model.size())) << what;
            ASSERT_EQ(got, expected) << "start " << start << ", step " << step << ": " << what;
            ASSERT_LE(s->slotCount, s->capacity) << what;
            const int32_t room = std::max(s->capacity, s->slotRoom);
            for (int32_t i = s->slotCount; i < room; ++i)
                ASSERT_EQ(s->slots[i].Kind(), VALUE_UNSET) << "slot " << i << " past the length, step " << step << ": " << what;
            int held = 1;
            for (const std::string& m : model) held += m == "'s'";
            ASSERT_EQ(text->refCount, held) << "step " << step << ": " << what;
        }
        RValue zero = real(0);
        JS_Put(array, &zero, "length", false);
        EXPECT_EQ(text->refCount, 1) << start;
    }
    RValue_Free(&item);
}
