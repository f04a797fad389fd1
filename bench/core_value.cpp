// Value copy and release: the cost every temporary, argument and variable
// store pays, by kind.
#include <benchmark/benchmark.h>

#include "core/values/rvalue.h"

namespace {

// Copies source into a temporary and releases it again.
void copy_and_free(benchmark::State& state, RValue& source)
{
    for (auto _ : state) {
        RValue copy = RValue_MakeUndefined();
        copy.CopyFrom(source);
        benchmark::DoNotOptimize(copy);
        RValue_Free(&copy);
    }
}

void BM_ValueCopyFreeReal(benchmark::State& state)
{
    RValue source = RValue_MakeReal(3.25);
    copy_and_free(state, source);
}
BENCHMARK(BM_ValueCopyFreeReal);

void BM_ValueCopyFreeStringShared(benchmark::State& state)
{
    RValue source = RValue_MakeUndefined();
    RValue_SetString(&source, "a shared string");
    copy_and_free(state, source);
    RValue_Free(&source);
}
BENCHMARK(BM_ValueCopyFreeStringShared);

void BM_ValueCopyFreeArrayShared(benchmark::State& state)
{
    RValue source = RValue_MakeUndefined();
    RValue r = RValue_MakeReal(1);
    for (int32_t i = 0; i < 16; ++i) RValue_ArraySet(&source, &r, i);
    copy_and_free(state, source);
    RValue_Free(&source);
}
BENCHMARK(BM_ValueCopyFreeArrayShared);

// A copy of an unowned record claims it and clears the claim on release.
void BM_ValueCopyFreeArrayClaimed(benchmark::State& state)
{
    RValue first = RValue_MakeUndefined();
    RValue r = RValue_MakeReal(1);
    RValue_ArraySet(&first, &r, 0);
    RValue source = RValue_MakeUndefined();
    source.CopyFrom(first);
    RValue_Free(&first);
    copy_and_free(state, source);
    RValue_Free(&source);
}
BENCHMARK(BM_ValueCopyFreeArrayClaimed);

// A string made and released: record and text allocation.
void BM_ValueStringMakeRelease(benchmark::State& state)
{
    for (auto _ : state) {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, "a fresh string");
        benchmark::DoNotOptimize(v);
        RValue_Free(&v);
    }
}
BENCHMARK(BM_ValueStringMakeRelease);

// Element read and in-place write through the owner.
void BM_ValueArrayGetSet(benchmark::State& state)
{
    RValue a = RValue_MakeUndefined();
    RValue r = RValue_MakeReal(2);
    for (int32_t i = 0; i < 64; ++i) RValue_ArraySet(&a, &r, i);
    RValue out = RValue_MakeUndefined();
    int32_t i = 0;
    for (auto _ : state) {
        RValue_ArrayGet(&out, &a, i);
        RValue_ArraySet(&a, &out, (i + 1) & 63);
        i = (i + 1) & 63;
    }
    RValue_Free(&out);
    RValue_Free(&a);
}
BENCHMARK(BM_ValueArrayGetSet);

}  // namespace
