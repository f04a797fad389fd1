// Memory manager pools against glibc malloc/free, for every pool size: one
// block allocated and freed per iteration, and a batch of 256 live blocks
// (which spreads over pages and makes the page-table search do real work).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/memory/memory.h"

namespace {

constexpr int kBatch = 256;

void PoolSizes(benchmark::internal::Benchmark* b)
{
    for (int size : {8, 16, 32, 64, 128, 256, 16384}) b->Arg(size);
}

void BM_PoolAllocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = MM_ALLOC(size);
        benchmark::DoNotOptimize(p);
        MM_FREE(p);
    }
}
BENCHMARK(BM_PoolAllocFree)->Apply(PoolSizes);

void BM_MallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocFree)->Apply(PoolSizes);

void BM_PoolBatch(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (void*& p : blocks) p = MM_ALLOC(size);
        benchmark::DoNotOptimize(blocks);
        for (void* p : blocks) MM_FREE(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PoolBatch)->Apply(PoolSizes);

void BM_MallocBatch(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (void*& p : blocks) p = std::malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocBatch)->Apply(PoolSizes);

}  // namespace
