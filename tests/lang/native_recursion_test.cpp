// Recursion that script data drives through native code: arrays holding
// themselves join as engines join them, nesting too deep for the machine
// stack is a RangeError the script can catch, and walks over long chains
// (prototypes, the collector's marking) take no native recursion at all.
#include <chrono>
#include <cstdio>
#include <functional>

#include "array_support.h"
#include "gc_support.h"
#include "lang/objects/property_iterator.h"

namespace {

class NativeRecursionTest : public ArrayTest {
protected:
    static std::string join(KXObjectBase* array) { return text_of(call(JS_Array_join, array)); }
    static KXObjectBase* push(KXObjectBase* array, KXObjectBase* element)
    {
        RValue length = call(JS_Array_push, array, {object_value(element)});
        RValue_Free(&length);
        return array;
    }
    // The text JS_ToString gives, as String(value) does.
    static std::string string_of(KXObjectBase* object)
    {
        RValue value = object_value(object), out = RValue_MakeUndefined();
        JS_ToString(&out, &value);
        return text_of(out);
    }
};

int g_calls = 0;

// A native function that calls itself through its function object.
void call_self(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    ++g_calls;
    JS_CallFunction(nullptr, result, args[0].pObj, 1, args);
}

// A getter that reads its own property.
void read_own(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    ++g_calls;
    JS_Get(JS_SelfObject(self), result, "looped");
}

}  // namespace

TEST_F(NativeRecursionTest, ArraysHoldingThemselvesWriteTheRepeatAsTheEmptyText)
{
    // a = [1, 2]; a.push(a)
    KXObjectBase* a = numbers({1, 2});
    push(a, a);
    // b = [3, c], c = [4, b]: a cycle through two arrays.
    KXObjectBase* b = numbers({3});
    KXObjectBase* c = numbers({4});
    push(b, c);
    push(c, b);
    // d = [d, d]: toLocaleString asks each element for its own method.
    KXObjectBase* d = literal({});
    push(push(d, d), d);
    struct Case {
        const char* what;
        std::function<std::string()> text;
        const char* expected;
    };
    const Case cases[] = {
        {"join", [&] { return join(a); }, "'1,2,'"},
        {"toString", [&] { return text_of(call(JS_Array_toString, a)); }, "'1,2,'"},
        {"String()", [&] { return string_of(a); }, "'1,2,'"},
        {"toLocaleString", [&] { return text_of(call(JS_Array_toLocaleString, d)); }, "','"},
        {"through another array", [&] { return join(b); }, "'3,4,'"},
        {"from the other side", [&] { return join(c); }, "'4,3,'"},
    };
    // Twice each: a join leaves no mark behind that would empty the next.
    for (int round = 0; round < 2; ++round) {
        for (const Case& k : cases) {
            EXPECT_EQ(k.text(), k.expected) << k.what;
            EXPECT_EQ(take_error(), "") << k.what;
        }
    }
    for (KXObjectBase* array : {a, b, c, d}) EXPECT_EQ(array->flags & OBJECT_BEING_JOINED, 0u);
}

TEST_F(NativeRecursionTest, NestingTooDeepForTheStackIsARangeErrorThatLeavesNothingMarked)
{
    // [[[...[1]...]]] 100,000 deep: every level joins through toString.
    std::vector<KXObjectBase*> levels{numbers({1})};
    for (int i = 1; i < 100000; ++i) levels.push_back(push(literal({}), levels.back()));
    EXPECT_EQ(join(levels.back()), "u") << "no text once the error is thrown";
    EXPECT_EQ(take_error(), "RangeError: Maximum call stack size exceeded");
    for (KXObjectBase* level : levels) ASSERT_EQ(level->flags & OBJECT_BEING_JOINED, 0u);
    EXPECT_EQ(join(levels[3]), "'1'");
    EXPECT_EQ(take_error(), "");
}

TEST_F(NativeRecursionTest, FunctionsAndGettersCallingThemselvesNativelyEndInARangeError)
{
    g_calls = 0;
    RValue self_caller = function_value(call_self, 1);
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(JS_CallFunction(nullptr, &result, self_caller.pObj, 1, &self_caller), CALL_UNWINDING);
    EXPECT_EQ(take_error(), "RangeError: Maximum call stack size exceeded");
    EXPECT_GT(g_calls, 100);
    RValue_Free(&result);

    g_calls = 0;
    KXObjectBase* object = new_object();
    object->AddObject("looped", JS_NewAccessorPair(read_own, nullptr), FLAG_CONFIGURABLE);
    RValue value = RValue_MakeUndefined();
    JS_Get(object, &value, "looped");
    EXPECT_EQ(take_error(), "RangeError: Maximum call stack size exceeded");
    EXPECT_GT(g_calls, 100);
    RValue_Free(&value);
}

TEST_F(NativeRecursionTest, AForInWalkOverAMillionPrototypesTakesNoRecursion)
{
    KXObjectBase* root = new_object();
    define(root, "deep", RValue_MakeReal(1), ATTRIBUTE_MASK);
    KXObjectBase* object = root;
    for (int i = 0; i < 1000000; ++i) object = new_object(object);
    define(object, "near", RValue_MakeReal(2), ATTRIBUTE_MASK);
    PropertyIterator walk;
    walk.InitEnumerable(object);
    walk.walkPrototypes = 1;
    std::vector<std::string> names;
    RValue name = RValue_MakeUndefined();
    while (walk.Next(&name)) {
        names.push_back(RValue_GetStringText(&name));
        RValue_Free(&name);
    }
    // Every level's own enumerable names, the start object's first; the
    // library prototype's own are not enumerable.
    EXPECT_EQ(names, (std::vector<std::string>{"near", "deep"}));
}

using LongChainCollectorTest = CollectorTest;

TEST_F(LongChainCollectorTest, AMillionLinksAreMarkedWithoutRecursingAndSweptWhenDropped)
{
    constexpr int kLinks = 1000000;
    KXObjectBase* head = new_object();
    KXObjectBase* tail = head;
    for (int i = 1; i < kLinks; ++i) {
        KXObjectBase* link = new_object();
        set_member(tail, "next", link);
        tail = link;
    }
    set_member(global(), "chain", head);
    const int32_t before = live_count();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GC_Collect(nullptr));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("collection of a %d-link chain: %.1f ms\n", kLinks, ms);
    EXPECT_EQ(live_count(), before);
    EXPECT_TRUE(alive(tail));

    set_member(global(), "chain", nullptr);
    GC_Collect(nullptr);
    EXPECT_FALSE(alive(head));
    EXPECT_FALSE(alive(tail));
    EXPECT_LE(live_count(), before - kLinks);
}
