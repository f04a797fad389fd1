// Posting many asynchronous events in one go, as a library's thread does:
// a map of two pairs and a text made, then posted, n times; and the pending
// list alone. Each post is appended at the tail of the list, which the
// game's next pass empties: the time per post must not grow with n.
#include <benchmark/benchmark.h>

#include "data/async_results.h"
#include "data/ds/ds_engine.h"
#include "runner/base/async_requests.h"

namespace {

void BM_PostEvents(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Async_InstallDataServices();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const DsMapPair pairs[] = {{"kind", 0.0, "poster"}, {"n", double(i), nullptr}};
            const DsIndex map = DS_Map_CreateFromPairs(2, pairs);
            DS_Map_AddStringLocked(map, "text", "posted");
            benchmark::DoNotOptimize(Async_PostEvent(map, 75));
        }
        state.PauseTiming();
        AsyncRequest_FreeAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PostEvents)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The list alone: posts of no map, without the records' header maps.
void BM_PostEventsListOnly(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Async_SetMapServices(AsyncMapServices());
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(Async_PostEvent(-1, 75));
        state.PauseTiming();
        AsyncRequest_FreeAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PostEventsListOnly)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
