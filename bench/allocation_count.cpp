/*
 * Replaces the C heap functions with versions that update two process-wide atomic counters and
 * then pass the call to glibc's own __libc_ entry points, which keeps the wrappers from calling
 * themselves.
 */
#include "allocation_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {
// Relaxed counts: other threads of the process allocate too.
std::atomic<long long> g_allocations{0};
std::atomic<long long> g_live{0};
}  // namespace

long long Bench_Allocations() { return g_allocations.load(std::memory_order_relaxed); }
long long Bench_LiveBlocks() { return g_live.load(std::memory_order_relaxed); }

bool Bench_CountsAllocations()
{
    const long long before = Bench_Allocations();
    // The volatile pointer keeps the compiler from removing the malloc and free pair, which would
    // leave the count unchanged.
    void* volatile block = std::malloc(1);
    std::free(block);
    return Bench_Allocations() != before;
}

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_live.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_live.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // Resizing an existing block leaves the live count alone; a null block makes realloc act as
    // malloc.
    if (block == nullptr) g_live.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
void free(void* block)
{
    // Freeing null releases nothing, so it must not lower the count.
    if (block != nullptr) g_live.fetch_sub(1, std::memory_order_relaxed);
    __libc_free(block);
}
}
