// The interpreter's dispatch loop on a stack-only counting loop of 10
// million iterations (six instructions each): nanoseconds per instruction,
// and the heap allocations made by a run once its code is prepared and the
// stack pool holds a page (counted by wrapping the C allocator).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "allocation_count.h"
#include "core/memory/memory.h"
#include "script/code/bytecode.h"
#include "script/vm/vm.h"

namespace {

constexpr int32_t kIterations = 10000000;
constexpr int kInstructionsPerIteration = 6;

uint32_t op(uint32_t top, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t low = 0)
{
    return (top << 24) | (t2 << 20) | (t1 << 16) | (low & 0xFFFF);
}

// i = 0; do i += 1 while i < 10000000; return i
std::vector<uint32_t> counting_loop()
{
    return {
        op(0x84, VM_NONE, 0, 0),                                        // push.i 0
        op(0x84, VM_NONE, 0, 1),                                        // top: push.i 1
        op(OP_ADD, VM_INT32, VM_INT32),                                 // add.i.i
        op(0x86, VM_INT32),                                             // dup.i 0
        op(0xC0, VM_INT32), uint32_t(kIterations),                      // push.int32 10000000
        op(0x15, VM_INT32, VM_INT32, VM_CMP_LT << 8),                   // set.lt.i.i
        (0xB7u << 24) | (uint32_t(-6) & 0x7FFFFF),                      // bt top
        op(0x9C, VM_INT32),                                             // ret.i
    };
}

void BM_DispatchCountingLoop(benchmark::State& state)
{
    MemoryManager_Init();
    const std::vector<uint32_t> words = counting_loop();
    VMBuffer* buffer =
        VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
    RValue result = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "counting_loop", nullptr, nullptr, &result);  // prepares, fills the pool
    if (result.val != double(kIterations)) state.SkipWithError("the loop did not count to its end");
    double seconds = 0;
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = Bench_Allocations();
        const auto start = std::chrono::steady_clock::now();
        VM_ExecBuffer(buffer, "counting_loop", nullptr, nullptr, &result);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += Bench_Allocations() - before;
        benchmark::DoNotOptimize(result.val);
    }
    const double instructions = double(state.iterations()) * kIterations * kInstructionsPerIteration;
    state.counters["ns_per_insn"] = seconds * 1e9 / instructions;
    state.counters["heap_allocs_per_run"] = double(allocations) / double(state.iterations());
    VMBuffer_Free(buffer);
    VM_Reset();
}
BENCHMARK(BM_DispatchCountingLoop)->Unit(benchmark::kMillisecond);

}  // namespace
