// Cost of external_call2 on a (real, real) -> real library export, called
// from compiled code through Code_CallBuiltin, against calling the export
// straight through its pointer; the call path must not touch the heap.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "allocation_count.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "os/files/dynamic_library.h"
#include "platform/extensions/builtins_external.h"
#include "platform/extensions/external_functions.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Setup stays outside the timed loop: the builtin's id is found by name once, and each iteration
// then calls by that id.
void BM_ExternalCall2(benchmark::State& state)
{
    Builtin_FreeAll();
    DLL_ResizeTable(0);
    External_RegisterBuiltins();
    int id = -1;
    Builtin_Find("external_call2", &id);
    const int kinds[17] = {};
    const int index = DLL_Define(EXTERNAL_BENCH_LIBRARY, "bench_add", 0, 2, kinds, false);
    if (index < 0) {
        state.SkipWithError("the bench library does not load");
        return;
    }
    // The first argument is the index DLL_Define gave and the export's two operands follow, so the
    // builtin is called with 3 arguments for a two-argument function.
    RValue at = RValue_MakeReal(index), a = RValue_MakeReal(1.5), b = RValue_MakeReal(2.25);
    RValue* args[3] = {&at, &a, &b};
    RValue result = RValue_MakeUndefined();
    // Both baselines are read after registration and library loading, so what those allocate is
    // not charged to the calls.
    const long long before = Bench_Allocations();
    const long long managed_before = MemoryManager_TotalUsed();
    for (auto _ : state) {
        Code_CallBuiltin(nullptr, nullptr, &result, 3, id, args);
        benchmark::DoNotOptimize(result);
    }
    const long long allocations = Bench_Allocations() - before;
    const long long managed = MemoryManager_TotalUsed() - managed_before;
    state.counters["heap_allocs"] = static_cast<double>(allocations);
    // With an inactive counter, zero allocations would prove nothing, so the run is reported as an
    // error.
    if (!Bench_CountsAllocations()) state.SkipWithError("the allocation counter is not active");
    // 1.5 + 2.25 is exactly 3.75 in binary floating point, so an exact comparison works; it checks
    // the last iteration's result.
    if (result.Kind() != VALUE_REAL || result.val != 3.75) {
        std::fprintf(stderr, "kind %d val %g\n", int(result.Kind()), result.val);
        state.SkipWithError("the export answered wrongly");
    }
    if (allocations != 0 || managed != 0) state.SkipWithError("external_call2 allocated on the heap");
    Builtin_FreeAll();
    DLL_ResizeTable(0);
}
BENCHMARK(BM_ExternalCall2);

// The export called straight through its pointer, for comparison.
void BM_DirectExportCall(benchmark::State& state)
{
    OSLibrary* library = OS_LoadLibrary(EXTERNAL_BENCH_LIBRARY);
    auto add = reinterpret_cast<double (*)(double, double)>(OS_FindSymbol(library, "bench_add"));
    if (add == nullptr) {
        state.SkipWithError("the bench library does not load");
        return;
    }
    benchmark::DoNotOptimize(add);
    double a = 1.5, b = 2.25;
    for (auto _ : state) {
        // Makes the compiler treat the operand as unknown on each pass, so the call cannot be
        // moved out of the loop.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(add(a, b));
    }
    // Unloaded only after the loop, since add points into the library's code.
    OS_FreeLibrary(library);
}
BENCHMARK(BM_DirectExportCall);

}  // namespace
