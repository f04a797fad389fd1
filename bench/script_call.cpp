// Cost of one built-in call from compiled code through Code_CallBuiltin with
// two real arguments; the call path must not touch the heap.
#include <benchmark/benchmark.h>


#include "allocation_count.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Times a routine that adds two reals, first by registry id through Code_CallBuiltin and then
// through a plain function pointer, so the gap between the two results is the cost of the call
// path. The first benchmark also reads two memory counters around its loop and reports an error if
// either moved.
void add_two(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    result->kind = VALUE_REAL;
    result->val = KXGetReal(args, 0) + KXGetReal(args, 1);
}

void BM_CallBuiltinTwoReals(benchmark::State& state)
{
    Builtin_FreeAll();
    // Builtin_Register returns one more than the id Code_CallBuiltin takes, hence the subtraction.
    const int id = Builtin_Register("bench_add", add_two, 2, 0) - 1;
    RValue a = RValue_MakeReal(1.5), b = RValue_MakeReal(2.25);
    // The call path takes pointers to separate values, while the routine itself indexes one
    // contiguous RValue array.
    RValue* args[2] = {&a, &b};
    RValue result = RValue_MakeUndefined();
    // Both readings come after registration and argument setup, so those allocations stay out of
    // the differences.
    const long long before = Bench_Allocations();
    const long long managed_before = MemoryManager_TotalUsed();
    for (auto _ : state) {
        Code_CallBuiltin(nullptr, nullptr, &result, 2, id, args);
        benchmark::DoNotOptimize(result.val);
    }
    const long long allocations = Bench_Allocations() - before;
    const long long managed = MemoryManager_TotalUsed() - managed_before;
    state.counters["heap_allocs"] = static_cast<double>(allocations);
    if (!Bench_CountsAllocations()) state.SkipWithError("the allocation counter is not active");
    if (allocations != 0 || managed != 0) state.SkipWithError("Code_CallBuiltin allocated on the heap");
    Builtin_FreeAll();
}
BENCHMARK(BM_CallBuiltinTwoReals);

// The same routine called straight through its pointer, for comparison.
void BM_DirectRoutineTwoReals(benchmark::State& state)
{
    BuiltinRoutine routine = add_two;
    // Hides the pointer's value from the optimizer, which could otherwise inline add_two and leave
    // no call to time.
    benchmark::DoNotOptimize(routine);
    RValue args[2] = {RValue_MakeReal(1.5), RValue_MakeReal(2.25)};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        routine(&result, nullptr, nullptr, 2, args);
        benchmark::DoNotOptimize(result.val);
    }
}
BENCHMARK(BM_DirectRoutineTwoReals);

}  // namespace
