// Data-structure hot paths: list add and find, map add and find, with
// a million entries.
#include <benchmark/benchmark.h>

#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"

namespace {

constexpr int MILLION = 1 << 20;

void BM_ListAdd(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CDS_List list;
        for (int i = 0; i < n; ++i) {
            const RValue v = RValue_MakeReal(i);
            list.Add(&v);
        }
        benchmark::DoNotOptimize(list.Size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListAdd)->Arg(MILLION)->Unit(benchmark::kMillisecond);

// Linear search for the last element: the worst case of ds_list_find_index.
void BM_ListFindLast(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CDS_List list;
    for (int i = 0; i < n; ++i) {
        const RValue v = RValue_MakeReal(i);
        list.Add(&v);
    }
    const RValue last = RValue_MakeReal(n - 1);
    for (auto _ : state) benchmark::DoNotOptimize(list.FindIndex(&last));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListFindLast)->Arg(MILLION)->Unit(benchmark::kMillisecond);

// Maps never rehash: the bucket count decides the chain length.
void BM_MapAdd(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int buckets = static_cast<int>(state.range(1));
    for (auto _ : state) {
        CDS_Map map(buckets);
        for (int i = 0; i < n; ++i) {
            const RValue k = RValue_MakeReal(i);
            map.Add(&k, &k);
        }
        benchmark::DoNotOptimize(map.Size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapAdd)->Args({MILLION, MILLION})->Args({100000, 256})->Unit(benchmark::kMillisecond);

void BM_MapFind(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int buckets = static_cast<int>(state.range(1));
    CDS_Map map(buckets);
    for (int i = 0; i < n; ++i) {
        const RValue k = RValue_MakeReal(i);
        map.Add(&k, &k);
    }
    int i = 0;
    for (auto _ : state) {
        const RValue k = RValue_MakeReal(i);
        benchmark::DoNotOptimize(map.Find(&k));
        i = (i + 7919) % n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapFind)->Args({MILLION, MILLION})->Args({100000, 256});

}  // namespace
