#include <benchmark/benchmark.h>

#include "core/memory.h"

static void BM_AllocFree16(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = MM_ALLOC(16);
        benchmark::DoNotOptimize(p);
        MM_FREE(p);
    }
}
BENCHMARK(BM_AllocFree16);
