// Property get and put on an 8-member script object, by name (the name
// resolved to its member id on every operation) and by a member id resolved
// once. bench/lang_peers.cpp runs the same operations in Lua and Duktape
// when they are installed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "lang_bench_support.h"
#include "lang/gc/gc.h"
#include "lang/runtime/object_runtime.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"

namespace {

struct EightMembers {
    KXObjectBase* object = nullptr;

    EightMembers()
    {
        ScriptObjects_Reset();
        Variable_ResetNames();
        Variable_InitNameTables(0, 0, 0);
        Variable_AddSlot(nullptr, "prototype");
        Variable_AddSlot(nullptr, "[[ElementStore]]");
        ScriptObjects_Install();
        RValue holder = RValue_MakeUndefined();
        object = JS_NewStandardObject(&holder, nullptr, "Object");
        char name[8];
        for (int i = 0; i < 8; ++i) {
            std::snprintf(name, sizeof name, "m%d", i);
            RValue value = RValue_MakeReal(i);
            value.flags = ATTRIBUTE_MASK;
            JS_DefineOwnProperty(object, name, &value, false);
        }
    }
    ~EightMembers()
    {
        ScriptObjects_Reset();
        Variable_ResetNames();
    }
};

void BM_Lang_GetByName(benchmark::State& state)
{
    EightMembers fixture;
    RValue out = RValue_MakeUndefined();
    for (auto _ : state) {
        JS_Get(fixture.object, &out, "m5");
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_Lang_GetByName);

void BM_Lang_PutByName(benchmark::State& state)
{
    EightMembers fixture;
    double x = 0;
    for (auto _ : state) {
        RValue value = RValue_MakeReal(x);
        JS_Put(fixture.object, &value, "m5", false);
        x += 1;
    }
    benchmark::DoNotOptimize(fixture.object);
}
BENCHMARK(BM_Lang_PutByName);

void BM_Lang_GetByMemberId(benchmark::State& state)
{
    EightMembers fixture;
    const int32_t id = Variable_FindSlot(fixture.object, "m5");
    for (auto _ : state) {
        RValue* cell = fixture.object->GetSlot(id);
        benchmark::DoNotOptimize(cell->val);
    }
}
BENCHMARK(BM_Lang_GetByMemberId);

void BM_Lang_PutByMemberId(benchmark::State& state)
{
    EightMembers fixture;
    const int32_t id = Variable_FindSlot(fixture.object, "m5");
    double x = 0;
    for (auto _ : state) {
        RValue* cell = fixture.object->GetSlot(id);
        RValue_Free(cell);
        cell->val = x;
        cell->kind = VALUE_REAL;
        x += 1;
    }
    benchmark::DoNotOptimize(fixture.object);
}
BENCHMARK(BM_Lang_PutByMemberId);

}  // namespace

namespace {

// The collector with the object runtime on: (a) a million one-member objects
// made, dropped and collected at once; (b) a pass over a million objects the
// global object holds, which frees nothing.
using CollectorFixture = ObjectRuntimeOn;

constexpr int kCollectObjects = 1000000;

KXObjectBase* new_one_member_object()
{
    RValue holder = RValue_MakeUndefined();
    KXObjectBase* object = JS_NewStandardObject(&holder, nullptr, "Object");
    object->AddReal("v", 1, ATTRIBUTE_MASK);
    return object;
}

void BM_Lang_AllocateDropCollect(benchmark::State& state)
{
    CollectorFixture fixture;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCollectObjects; ++i) benchmark::DoNotOptimize(new_one_member_object());
        const auto made = std::chrono::steady_clock::now();
        GC_Collect(nullptr);
        const auto swept = std::chrono::steady_clock::now();
        state.counters["alloc_ns_per_object"] = std::chrono::duration<double, std::nano>(made - start).count() / kCollectObjects;
        state.counters["collect_ns_per_object"] = std::chrono::duration<double, std::nano>(swept - made).count() / kCollectObjects;
        state.counters["table_capacity"] = GC_ObjectTable().capacity;
    }
}
BENCHMARK(BM_Lang_AllocateDropCollect)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Lang_CollectLive(benchmark::State& state)
{
    CollectorFixture fixture;
    char name[16];
    for (int i = 0; i < kCollectObjects; ++i) {
        std::snprintf(name, sizeof name, "g%d", i);
        GlobalObject_Get()->AddObject(name, new_one_member_object(), ATTRIBUTE_MASK);
    }
    for (auto _ : state) GC_Collect(nullptr);
    state.counters["table_capacity"] = GC_ObjectTable().capacity;
}
BENCHMARK(BM_Lang_CollectLive)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

// New member names: 100 structs of 2,000 members each, under 200,000
// distinct names (distinct:1) against 2,000 names used again (distinct:0).
// Every iteration starts from fresh name tables, so each distinct name is
// new to them; the ratio of the two is the cost of a name's first use.
void BM_Lang_MemberNames(benchmark::State& state)
{
    const bool distinct = state.range(0) != 0;
    constexpr int kStructs = 100, kMembers = 2000;
    char name[16];
    for (auto _ : state) {
        state.PauseTiming();
        {
            ObjectRuntimeOn runtime;
            state.ResumeTiming();
            for (int s = 0; s < kStructs; ++s) {
                RValue holder = RValue_MakeUndefined();
                KXObjectBase* object = JS_NewStandardObject(&holder, nullptr, "Object");
                for (int j = 0; j < kMembers; ++j) {
                    std::snprintf(name, sizeof name, "k%d", distinct ? s * kMembers + j : j);
                    object->AddReal(name, j, ATTRIBUTE_MASK);
                }
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["names"] = distinct ? kStructs * kMembers : kMembers;
}
BENCHMARK(BM_Lang_MemberNames)->ArgName("distinct")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The name of a member id, for messages and member reads by id: one of
// 2,000 names (named:1) against an id no name has (named:0).
void BM_Lang_NameOfMemberId(benchmark::State& state)
{
    ObjectRuntimeOn runtime;
    char name[16];
    int32_t id = 0;
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(name, sizeof name, "m%d", i);
        id = Variable_AddSlot(nullptr, name);
    }
    if (state.range(0) == 0) id += 1000000;
    for (auto _ : state) benchmark::DoNotOptimize(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, VARIABLE_SLOT_BASE + id));
}
BENCHMARK(BM_Lang_NameOfMemberId)->ArgName("named")->Arg(1)->Arg(0);

}  // namespace
