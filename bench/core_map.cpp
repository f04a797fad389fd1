// Map benchmarks: insert, find hit, find miss and delete at 1k and 1M keys,
// the robin-hood map against std::unordered_map with std::hash. Integer keys
// are distinct scrambled 32-bit values, visited in a shuffled order; text keys
// are looked up through a second copy of each text, as names from code are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/memory/hash_map.h"
#include "core/memory/robin_hood_map.h"

namespace {

// A bijection on 32-bit words: distinct indices give distinct keys.
uint32_t Scramble(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    x ^= x >> 16;
    return x;
}

void* ValueFor(size_t i) { return reinterpret_cast<void*>(uintptr_t(i) * 16 + 0x7f0000000000ull); }

std::vector<uint32_t> Shuffled(size_t n, uint32_t seed)
{
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

// Stored keys are Scramble(i) for i < n, absent ones Scramble(n + i);
// present is the stored set in another order.
struct IntKeys {
    std::vector<uint32_t> stored, present, absent;
    explicit IntKeys(size_t n)
    {
        for (uint32_t i : Shuffled(n, 1)) stored.push_back(Scramble(i));
        present = stored;
        std::shuffle(present.begin(), present.end(), std::mt19937(3));
        for (uint32_t i : Shuffled(n, 2)) absent.push_back(Scramble(uint32_t(n) + i));
    }
};

struct TextKeys {
    std::vector<std::string> stored, present, absent;  // present: copies of stored
    explicit TextKeys(size_t n)
    {
        char buf[32];
        for (uint32_t i : Shuffled(n, 1)) {
            std::snprintf(buf, sizeof buf, "name_%08x", Scramble(i));
            stored.emplace_back(buf);
        }
        present = stored;
        std::shuffle(present.begin(), present.end(), std::mt19937(3));
        for (uint32_t i : Shuffled(n, 2)) {
            std::snprintf(buf, sizeof buf, "name_%08x", Scramble(uint32_t(n) + i));
            absent.emplace_back(buf);
        }
    }
};

struct RobinHoodInt {
    CRobinHoodMap<uint32_t, void*> map{8};
    void Insert(uint32_t k, void* v) { map.Insert(k, v); }
    void* Find(uint32_t k)
    {
        void** v = map.Find(k);
        return v ? *v : nullptr;
    }
    bool Erase(uint32_t k) { return map.Remove(k); }
};

struct StdInt {
    std::unordered_map<uint32_t, void*> map;
    void Insert(uint32_t k, void* v) { map[k] = v; }
    void* Find(uint32_t k)
    {
        auto it = map.find(k);
        return it != map.end() ? it->second : nullptr;
    }
    bool Erase(uint32_t k) { return map.erase(k) != 0; }
};

// The chained map at its largest bucket count.
struct ChainedInt {
    CHashMap<int32_t, void*> map{1024};
    void Insert(uint32_t k, void* v) { map.Insert(int32_t(k), v); }
    void* Find(uint32_t k) { return map.Find(int32_t(k)); }
    bool Erase(uint32_t k) { return map.Remove(int32_t(k)); }
};

struct RobinHoodText {
    CRobinHoodMap<const char*, void*> map{128};
    void Insert(const std::string& k, void* v) { map.Insert(k.c_str(), v); }
    void* Find(const std::string& k)
    {
        void** v = map.Find(k.c_str());
        return v ? *v : nullptr;
    }
    bool Erase(const std::string& k) { return map.Remove(k.c_str()); }
};

struct StdText {
    std::unordered_map<std::string_view, void*> map;
    void Insert(const std::string& k, void* v) { map[k] = v; }
    void* Find(const std::string& k)
    {
        auto it = map.find(k);
        return it != map.end() ? it->second : nullptr;
    }
    bool Erase(const std::string& k) { return map.erase(k) != 0; }
};

template <typename Keys>
const Keys& KeysOf(size_t n)
{
    // Built once per size; the 1M sets take a moment.
    static std::unordered_map<size_t, Keys> cache;
    auto it = cache.find(n);
    if (it == cache.end()) it = cache.emplace(n, Keys(n)).first;
    return it->second;
}

template <typename Map, typename Keys>
void Fill(Map& map, const Keys& keys)
{
    for (size_t i = 0; i < keys.stored.size(); ++i) map.Insert(keys.stored[i], ValueFor(i));
}

template <typename Map, typename Keys>
void BM_Insert(benchmark::State& state)
{
    const Keys& keys = KeysOf<Keys>(size_t(state.range(0)));
    for (auto _ : state) {
        auto* map = new Map;
        Fill(*map, keys);
        benchmark::DoNotOptimize(map);
        state.PauseTiming();  // keep the teardown out of the figure
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Map, typename Keys, bool Hit>
void BM_Find(benchmark::State& state)
{
    const Keys& keys = KeysOf<Keys>(size_t(state.range(0)));
    Map map;
    Fill(map, keys);
    const auto& probes = Hit ? keys.present : keys.absent;
    size_t i = 0;
    uintptr_t sum = 0;
    for (auto _ : state) {
        sum += reinterpret_cast<uintptr_t>(map.Find(probes[i]));
        if (++i == probes.size()) i = 0;
    }
    benchmark::DoNotOptimize(sum);
    if (Hit != (sum != 0)) state.SkipWithError("lookups answered the wrong thing");
    state.SetItemsProcessed(state.iterations());
}

template <typename Map, typename Keys>
void BM_Delete(benchmark::State& state)
{
    const Keys& keys = KeysOf<Keys>(size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* map = new Map;
        Fill(*map, keys);
        state.ResumeTiming();
        size_t removed = 0;
        for (const auto& k : keys.present) removed += map->Erase(k);
        benchmark::DoNotOptimize(removed);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

#define MAP_BENCH(Map, Keys)                                                                  \
    BENCHMARK_TEMPLATE(BM_Insert, Map, Keys)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond); \
    BENCHMARK_TEMPLATE(BM_Find, Map, Keys, true)->Arg(1000)->Arg(1000000);                    \
    BENCHMARK_TEMPLATE(BM_Find, Map, Keys, false)->Arg(1000)->Arg(1000000);                   \
    BENCHMARK_TEMPLATE(BM_Delete, Map, Keys)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)

MAP_BENCH(RobinHoodInt, IntKeys);
MAP_BENCH(StdInt, IntKeys);
MAP_BENCH(RobinHoodText, TextKeys);
MAP_BENCH(StdText, TextKeys);

// The chained map never grows: at 1M keys its 1024 chains are ~1000 long, so
// only the 1k size says anything about it.
BENCHMARK_TEMPLATE(BM_Insert, ChainedInt, IntKeys)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Find, ChainedInt, IntKeys, true)->Arg(1000);
BENCHMARK_TEMPLATE(BM_Find, ChainedInt, IntKeys, false)->Arg(1000);
BENCHMARK_TEMPLATE(BM_Delete, ChainedInt, IntKeys)->Arg(1000)->Unit(benchmark::kMicrosecond);
