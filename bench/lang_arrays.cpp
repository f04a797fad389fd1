// Script arrays and texts at size: a million one-item pushes then a million
// indexed reads; sorting 100,000 numbers with a native comparison function;
// splitting and globally replacing in a 1 MB text. bench/lang_array_peers.cpp
// runs the same work in Lua 5.4 when it is installed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lang_bench_support.h"
#include "lang/library/array_methods.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/function_call.h"
#include "lang/gc/gc.h"
#include "lang/library/library_setups.h"
#include "lang/runtime/object_runtime.h"
#include "lang/objects/property_lookup.h"
#include "lang/library/regexp_objects.h"
#include "lang/objects/standard_object.h"
#include "lang/objects/wrapper_objects.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"

namespace {

// The object runtime on, with the prototypes and set-ups the methods need;
// what a case keeps is held by the global object and collected at the end.
struct RuntimeFixture : ObjectRuntimeOn {
    // The object prototype comes first because the function prototype is chained to it, and both
    // are in place before the array, string and regular expression set-ups run. The base class has
    // already turned the runtime on.
    RuntimeFixture()
    {
        JSPrototypes& prototypes = JS_Prototypes();
        RValue holder = RValue_MakeUndefined();
        prototypes.object = JS_NewStandardObject(&holder, nullptr, "[[Object]]");
        prototypes.function = JS_NewStandardObject(&holder, prototypes.object, "[[Function]]");
        JS_InitArrayObjects();
        JS_InitStringObjects();
        JS_InitRegExpObjects();
    }
    // Kept alive from the global object under the name.
    static void keep(const char* name, KXObjectBase* object) { GlobalObject_Get()->AddObject(name, object, ATTRIBUTE_MASK); }
    // Overwrites the property with undefined, which ends the global object's hold, then collects
    // at once. Anything else a case still needs must be kept under another name before this call.
    static void drop(const char* name)
    {
        RValue undefined = RValue_MakeUndefined();
        GlobalObject_Get()->AddValue(name, &undefined, ATTRIBUTE_MASK);
        GC_Collect(nullptr);
    }
};

// The array and string methods take their target as a CInstance pointer; the cases pass the same
// object as self and other.
CInstance* as_self(KXObjectBase* object) { return JS_AsSelf(object); }

// The sign gives the order: 3 against 5 yields -2, so 3 goes first, and equal numbers yield 0.
// Both arguments are read as reals without a check of their kind.
void compare_numbers(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    *result = RValue_MakeReal(args[0].val - args[1].val);
}

// These two counts must match those in lang_array_peers.cpp for the figures to be compared.
constexpr int kPushCount = 1000000;
constexpr int kSortCount = 100000;

void BM_Lang_ArrayPushThenRead(benchmark::State& state)
{
    RuntimeFixture fixture;
    // Elements are read by their names, as a member access reads them.
    std::vector<std::string> names;
    // The names are built ahead of the clock, so the read figure covers the lookup by text but not
    // the making of a million strings.
    for (int i = 0; i < kPushCount; ++i) names.push_back(std::to_string(i));
    for (auto _ : state) {
        RValue holder = RValue_MakeUndefined();
        F_JS_NewArray(&holder, nullptr, nullptr, 0, nullptr);
        KXObjectBase* array = holder.pObj;
        // Held before the pushes start, since a local RValue is not what keeps an object alive
        // through a collection.
        RuntimeFixture::keep("a", array);
        const auto start = std::chrono::steady_clock::now();
        RValue result = RValue_MakeUndefined();
        for (int i = 0; i < kPushCount; ++i) {
            RValue item = RValue_MakeReal(i);
            JS_Array_push(&result, as_self(array), as_self(array), 1, &item);
        }
        const auto pushed = std::chrono::steady_clock::now();
        double sum = 0;
        for (int i = 0; i < kPushCount; ++i) {
            RValue out = RValue_MakeUndefined();
            JS_Get(array, &out, names[size_t(i)].c_str());
            // Adding up the values gives the reads a result that DoNotOptimize can hold on to, so
            // the loop cannot be dropped.
            sum += out.val;
        }
        const auto read = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        // Nanoseconds for one push: a loop of 50 ms over a million items gives 50. Each pass
        // overwrites the counter, so the report shows the last pass.
        state.counters["push_ns"] = std::chrono::duration<double, std::nano>(pushed - start).count() / kPushCount;
        state.counters["read_ns"] = std::chrono::duration<double, std::nano>(read - pushed).count() / kPushCount;
        RuntimeFixture::drop("a");
    }
}
BENCHMARK(BM_Lang_ArrayPushThenRead)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Lang_ArraySortNativeComparator(benchmark::State& state)
{
    RuntimeFixture fixture;
    const std::vector<double> numbers = random_numbers(kSortCount);
    RValue comparator = RValue_MakeUndefined();
    comparator.pObj = JS_NewFunction(compare_numbers, 2, false);
    comparator.kind = VALUE_OBJECT;
    // The comparator serves all passes, and each pass ends in a collection, so it has to be held
    // for the whole case.
    RuntimeFixture::keep("compare", comparator.pObj);
    for (auto _ : state) {
        state.PauseTiming();
        RValue holder = RValue_MakeUndefined();
        KXObjectBase* array = JS_ArrayCreate(&holder, kSortCount);
        RuntimeFixture::keep("a", array);
        // The elements are written straight into the array's store, which avoids a million-style
        // push loop during preparation; the array was created with room for all of them.
        KXObjectBase* store = JS_ArrayElementStore(array);
        for (int i = 0; i < kSortCount; ++i) {
            // The same unsorted numbers go into a new array on each pass, so an earlier sort
            // cannot make a later one easier.
            const RValue n = RValue_MakeReal(numbers[static_cast<size_t>(i)]);
            JS_ArrayStoreElement(store, static_cast<uint32_t>(i), &n);
        }
        state.ResumeTiming();
        RValue result = RValue_MakeUndefined();
        JS_Array_sort(&result, as_self(array), as_self(array), 1, &comparator);
        benchmark::DoNotOptimize(store->slots[0].val);
        // Dropping the array runs a collection, which is kept out of the sorting time.
        state.PauseTiming();
        RuntimeFixture::drop("a");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Lang_ArraySortNativeComparator)->Unit(benchmark::kMillisecond)->Iterations(5);

// A String object over the 1 MB text, and a RegExp of the pattern and flags.
struct TextCase : RuntimeFixture {
    // A plain pointer; the object lives because the constructor puts it under "text" in the global
    // object.
    KXObjectBase* text = nullptr;
    TextCase()
    {
        const std::string body = megabyte_text();
        RValue argument = RValue_MakeUndefined();
        RValue_CreateString(&argument, body.c_str());
        RValue holder = RValue_MakeUndefined();
        JS_String_Construct(&holder, nullptr, nullptr, 1, &argument);
        // The argument was needed just to build the String object and is released here by hand,
        // while the object itself is left to the collector.
        RValue_Free(&argument);
        text = holder.pObj;
        keep("text", text);
    }
    // Builds a RegExp and keeps it under its own pattern as the name. Two expressions with the
    // same pattern would replace each other there, and the pattern "text" would push out the
    // fixture's text. The value returned can be passed directly as a method argument.
    static RValue regexp(const char* pattern, const char* flags)
    {
        RValue args[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
        RValue_CreateString(&args[0], pattern);
        RValue_CreateString(&args[1], flags);
        RValue result = RValue_MakeUndefined();
        JS_RegExp_construct(&result, nullptr, nullptr, 2, args);
        RValue_Free(&args[0]);
        RValue_Free(&args[1]);
        keep(pattern, result.pObj);
        return result;
    }
};

void BM_Lang_SplitMegabyteByText(benchmark::State& state)
{
    TextCase fixture;
    RValue separator = RValue_MakeUndefined();
    RValue_CreateString(&separator, " ");
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        JS_String_split(&result, as_self(fixture.text), as_self(fixture.text), 1, &separator);
        // The number of parts, so that splitting by text and by pattern can be seen to do the same
        // amount of work.
        state.counters["pieces"] = JS_ArrayElementStore(result.pObj)->slotCount;
        state.PauseTiming();
        // The parts are held, let go and collected while the clock is stopped, so they neither
        // pile up from pass to pass nor add to the splitting time.
        RuntimeFixture::keep("pieces", result.pObj);
        RuntimeFixture::drop("pieces");
        state.ResumeTiming();
    }
    RValue_Free(&separator);
}
BENCHMARK(BM_Lang_SplitMegabyteByText)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Lang_SplitMegabyteByPattern(benchmark::State& state)
{
    TextCase fixture;
    // Not released at the end, unlike the text separator of the case above: this value is an
    // object held by the global object.
    RValue pattern = TextCase::regexp(" ", "");
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        JS_String_split(&result, as_self(fixture.text), as_self(fixture.text), 1, &pattern);
        state.counters["pieces"] = JS_ArrayElementStore(result.pObj)->slotCount;
        state.PauseTiming();
        RuntimeFixture::keep("pieces", result.pObj);
        RuntimeFixture::drop("pieces");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Lang_SplitMegabyteByPattern)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Lang_GlobalReplaceMegabyte(benchmark::State& state)
{
    TextCase fixture;
    // The "g" flag makes the replacement cover all matches; without it the method would stop after
    // the first.
    RValue args[2] = {TextCase::regexp("o", "g"), RValue_MakeUndefined()};
    RValue_CreateString(&args[1], "0");
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        JS_String_replace(&result, as_self(fixture.text), as_self(fixture.text), 2, args);
        benchmark::DoNotOptimize(result.pString);
        // The result is a string value, released by hand inside the timed span, so its cost is
        // part of the figure.
        RValue_Free(&result);
    }
    RValue_Free(&args[1]);
}
BENCHMARK(BM_Lang_GlobalReplaceMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
