// Math-family built-ins the duel calls every frame, through the registry as
// compiled code calls them: random, irandom_range, point_direction and
// string_pos.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/maths/random.h"
#include "core/values/rvalue.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/builtins_math.h"

namespace {

// A fresh registry holding the family, and one built-in's id.
int family_id(const char* name)
{
    Builtin_FreeAll();
    Math_RegisterBuiltins();
    int id = -1;
    Builtin_Find(name, &id);
    return id;
}

void run(benchmark::State& state, const char* name, std::vector<RValue> values)
{
    const int id = family_id(name);
    if (id < 0) {
        state.SkipWithError("built-in not registered");
        return;
    }
    std::vector<RValue*> args;
    for (RValue& v : values) args.push_back(&v);
    RValue result = RValue_MakeUndefined();
    Random_Seed(12345);
    for (auto _ : state) {
        Code_CallBuiltin(nullptr, nullptr, &result, static_cast<int>(args.size()), id, args.data());
        benchmark::DoNotOptimize(result.val);
    }
    RValue_Free(&result);
    for (RValue& v : values) RValue_Free(&v);
    Builtin_FreeAll();
}

RValue text(const char* t)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, t);
    return v;
}

void BM_Random(benchmark::State& state) { run(state, "random", {RValue_MakeReal(100)}); }
BENCHMARK(BM_Random);

void BM_IRandomRange(benchmark::State& state) { run(state, "irandom_range", {RValue_MakeReal(1), RValue_MakeReal(100)}); }
BENCHMARK(BM_IRandomRange);

void BM_PointDirection(benchmark::State& state)
{
    run(state, "point_direction", {RValue_MakeReal(12.5), RValue_MakeReal(40), RValue_MakeReal(300.25), RValue_MakeReal(-17)});
}
BENCHMARK(BM_PointDirection);

// A short needle near the end of a 64-character text with a few non-ASCII
// characters, like the duel's command strings.
void BM_StringPos(benchmark::State& state)
{
    run(state, "string_pos",
        {text("strike"), text("guard-left guard-right dash-\xC3\xA9lan feint parry riposte strike")});
}
BENCHMARK(BM_StringPos);

}  // namespace
