// The same property get and put on an 8-member table or object in Lua 5.4
// and (when built with it) Duktape 2.7, for comparison with lang_objects.cpp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#if LANG_BENCH_DUKTAPE
#include <duktape.h>
#endif

namespace {

// Times property reads and writes, allocation and collection in Lua, and in Duktape when
// LANG_BENCH_DUKTAPE is nonzero, through the stack-based C API of each. The get and put benchmarks
// start from a helper that leaves one container with members m0 to m7 on top of the stack, and
// each pass must leave the stack as it found it. The collector benchmarks build a state of their
// own, fill it with one-member objects and force full collections. Each benchmark closes the state
// or heap it made, which frees what is left in it.
lua_State* lua_with_table()
{
    lua_State* L = luaL_newstate();
    // Room for eight hash entries is reserved here, so filling the table does not rehash it.
    lua_createtable(L, 0, 8);
    char name[8];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "m%d", i);
        lua_pushnumber(L, i);
        lua_setfield(L, -2, name);
    }
    return L;
}

void BM_Lua_GetField(benchmark::State& state)
{
    lua_State* L = lua_with_table();
    for (auto _ : state) {
        lua_getfield(L, -1, "m5");
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        // The read pushed a value; without this pop, index -1 would no longer be the table on the
        // next pass.
        lua_pop(L, 1);
    }
    lua_close(L);
}
BENCHMARK(BM_Lua_GetField);

void BM_Lua_SetField(benchmark::State& state)
{
    lua_State* L = lua_with_table();
    double x = 0;
    for (auto _ : state) {
        lua_pushnumber(L, x);
        // The number on top puts the table at -2, and storing it pops it, so the stack stays
        // level. The key m5 exists already, so the table never grows.
        lua_setfield(L, -2, "m5");
        x += 1;
    }
    lua_close(L);
}
BENCHMARK(BM_Lua_SetField);

constexpr int kCollectObjects = 1000000;

// (a) a million one-field tables made, dropped and collected; (b) a full
// collection with a million tables held from the globals.
void BM_Lua_AllocateDropCollect(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    // Keeps automatic collection out of the allocation span; the explicit LUA_GCCOLLECT still runs
    // while the collector is stopped.
    lua_gc(L, LUA_GCSTOP);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCollectObjects; ++i) {
            lua_createtable(L, 0, 1);
            lua_pushnumber(L, 1);
            lua_setfield(L, -2, "v");
            lua_pop(L, 1);
        }
        const auto made = std::chrono::steady_clock::now();
        lua_gc(L, LUA_GCCOLLECT);
        const auto swept = std::chrono::steady_clock::now();
        // A span of 0.2 s is 200,000,000 ns, or 200 ns per object. Each iteration overwrites the
        // counters, so the last of the three is reported.
        state.counters["alloc_ns_per_object"] = std::chrono::duration<double, std::nano>(made - start).count() / kCollectObjects;
        state.counters["collect_ns_per_object"] = std::chrono::duration<double, std::nano>(swept - made).count() / kCollectObjects;
    }
    lua_close(L);
}
BENCHMARK(BM_Lua_AllocateDropCollect)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Lua_CollectLive(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    lua_gc(L, LUA_GCSTOP);
    lua_createtable(L, kCollectObjects, 0);
    for (int i = 1; i <= kCollectObjects; ++i) {
        lua_createtable(L, 0, 1);
        lua_pushnumber(L, 1);
        lua_setfield(L, -2, "v");
        // Pops the small table into the outer one. Indices run from 1 to a million, matching the
        // array slots reserved above.
        lua_rawseti(L, -2, i);
    }
    // Pops the outer table into a global, which keeps all of its tables reachable, so each
    // collection marks them and frees none.
    lua_setglobal(L, "held");
    for (auto _ : state) lua_gc(L, LUA_GCCOLLECT);
    lua_close(L);
}
BENCHMARK(BM_Lua_CollectLive)->Unit(benchmark::kMillisecond)->Iterations(5);

#if LANG_BENCH_DUKTAPE
void BM_Duktape_AllocateDropCollect(benchmark::State& state)
{
    duk_context* ctx = duk_create_heap_default();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCollectObjects; ++i) {
            duk_push_object(ctx);
            duk_push_number(ctx, 1);
            duk_put_prop_string(ctx, -2, "v");
            // With reference counting, which Duktape uses by default, this pop frees the object at
            // once, so that cost falls in the allocation span rather than in duk_gc.
            duk_pop(ctx);
        }
        const auto made = std::chrono::steady_clock::now();
        duk_gc(ctx, 0);
        const auto swept = std::chrono::steady_clock::now();
        state.counters["alloc_ns_per_object"] = std::chrono::duration<double, std::nano>(made - start).count() / kCollectObjects;
        state.counters["collect_ns_per_object"] = std::chrono::duration<double, std::nano>(swept - made).count() / kCollectObjects;
    }
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_Duktape_AllocateDropCollect)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Duktape_CollectLive(benchmark::State& state)
{
    duk_context* ctx = duk_create_heap_default();
    duk_push_global_object(ctx);
    duk_push_array(ctx);
    for (int i = 0; i < kCollectObjects; ++i) {
        duk_push_object(ctx);
        duk_push_number(ctx, 1);
        duk_put_prop_string(ctx, -2, "v");
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
    // The array becomes a property of the global object, so it stays reachable after the pop
    // below.
    duk_put_prop_string(ctx, -2, "held");
    duk_pop(ctx);
    for (auto _ : state) duk_gc(ctx, 0);
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_Duktape_CollectLive)->Unit(benchmark::kMillisecond)->Iterations(5);

// The caller owns the returned heap and must destroy it; the object stays at index -1.
duk_context* duk_with_object()
{
    duk_context* ctx = duk_create_heap_default();
    duk_push_object(ctx);
    char name[8];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "m%d", i);
        duk_push_number(ctx, i);
        duk_put_prop_string(ctx, -2, name);
    }
    return ctx;
}

void BM_Duktape_GetPropString(benchmark::State& state)
{
    duk_context* ctx = duk_with_object();
    for (auto _ : state) {
        duk_get_prop_string(ctx, -1, "m5");
        benchmark::DoNotOptimize(duk_get_number(ctx, -1));
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_Duktape_GetPropString);

void BM_Duktape_PutPropString(benchmark::State& state)
{
    duk_context* ctx = duk_with_object();
    double x = 0;
    for (auto _ : state) {
        duk_push_number(ctx, x);
        duk_put_prop_string(ctx, -2, "m5");
        x += 1;
    }
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_Duktape_PutPropString);
#endif

}  // namespace
