// The work of lang_arrays.cpp in Lua 5.4: a million rawseti appends then
// rawgeti reads, table.sort of the same 100,000 numbers with a C comparison
// function, and string.gsub over the same 1 MB text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lang_bench_support.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

// Times Lua's C API on three jobs: filling and reading a table, sorting with a C function, and
// replacing in a long text. Each case owns a Lua state from start to close and must leave the
// stack level after a pass, since the state is reused for the next. The counts equal those in
// lang_arrays.cpp, which keeps the per-item figures comparable.
constexpr int kPushCount = 1000000;
constexpr int kSortCount = 100000;

// Strictly less, so equal numbers answer false, as table.sort requires of its order function.
int less_than(lua_State* L)
{
    lua_pushboolean(L, lua_tonumber(L, 1) < lua_tonumber(L, 2));
    return 1;
}

void BM_Lua_TableInsertThenRawGet(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    for (auto _ : state) {
        lua_createtable(L, 0, 0);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPushCount; ++i) {
            lua_pushnumber(L, i);
            // With the number on top the table is at -2. The length is read before the store, so
            // the first number goes to index 1; lua_rawseti then pops the number.
            lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
        }
        const auto pushed = std::chrono::steady_clock::now();
        double sum = 0;
        for (int i = 1; i <= kPushCount; ++i) {
            lua_rawgeti(L, -1, i);
            sum += lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        const auto read = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        state.counters["push_ns"] = std::chrono::duration<double, std::nano>(pushed - start).count() / kPushCount;
        state.counters["read_ns"] = std::chrono::duration<double, std::nano>(read - pushed).count() / kPushCount;
        lua_pop(L, 1);
        // Clears the dropped table before the next pass. This falls inside the benchmark's own
        // time but outside the two counters.
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    lua_close(L);
}
BENCHMARK(BM_Lua_TableInsertThenRawGet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Lua_TableSortCComparator(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::vector<double> numbers = random_numbers(kSortCount);
    for (auto _ : state) {
        state.PauseTiming();
        lua_getglobal(L, "table");
        lua_getfield(L, -1, "sort");
        lua_createtable(L, kSortCount, 0);
        for (int i = 0; i < kSortCount; ++i) {
            lua_pushnumber(L, numbers[static_cast<size_t>(i)]);
            // Refilled on each pass because the sort works in place and would otherwise meet
            // sorted input.
            lua_rawseti(L, -2, i + 1);
        }
        lua_pushcfunction(L, less_than);
        state.ResumeTiming();
        lua_call(L, 2, 0);
        state.PauseTiming();
        // The call took the function and both arguments, so what remains is the "table" library.
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
        state.ResumeTiming();
    }
    lua_close(L);
}
BENCHMARK(BM_Lua_TableSortCComparator)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Lua_GsubMegabyte(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string text = megabyte_text();
    for (auto _ : state) {
        lua_getglobal(L, "string");
        lua_getfield(L, -1, "gsub");
        lua_pushlstring(L, text.data(), text.size());
        lua_pushstring(L, "o");
        lua_pushstring(L, "0");
        lua_call(L, 3, 2);
        benchmark::DoNotOptimize(lua_tostring(L, -2));
        // Removes the replacement count, the new text and the "string" library.
        lua_pop(L, 3);
    }
    lua_close(L);
}
BENCHMARK(BM_Lua_GsubMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
