// Data-structure hot paths: list add and find, map add and find, with
// a million entries; draining a priority queue.
#include <benchmark/benchmark.h>

#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"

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

// Adds n elements and takes them all out by the smallest priority. Kind 0:
// one priority for all; 1: distinct priorities far apart; 2: the same with one
// pair of priorities within the precision of each other, so that every query
// is the scan until one of the pair is taken out (it is taken last).
void BM_PriorityDrain(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int64_t kind = state.range(1);
    for (auto _ : state) {
        CDS_Priority queue;
        for (int i = 0; i < n; ++i) {
            const RValue v = RValue_MakeReal(i);
            const double p = kind == 0 ? 0.0 : n - i + (kind == 2 && i == 0 ? 1e-9 : 0.0);
            const RValue priority = RValue_MakeReal(p);
            queue.Add(&v, &priority);
        }
        if (kind == 2) {
            const RValue v = RValue_MakeReal(-1), priority = RValue_MakeReal(n);
            queue.Add(&v, &priority);
        }
        RValue out = RValue_MakeReal(0);
        while (!queue.IsEmpty()) queue.DeleteMin(&out);
        benchmark::DoNotOptimize(out.val);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PriorityDrain)->Args({100000, 0})->Args({100000, 1})->Args({10000, 2})->Unit(benchmark::kMillisecond);

}  // namespace
