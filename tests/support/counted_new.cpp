// operator new replaced for a whole test program, counting what it is asked.
// The replacement pairs malloc with free, which the compiler cannot see.
#include "counted_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<int64_t> g_calls{0};
thread_local int64_t t_bytes = 0;

void* counted(size_t size)
{
    g_calls.fetch_add(1, std::memory_order_relaxed);
    t_bytes += int64_t(size);
    return std::malloc(size != 0 ? size : 1);
}
}  // namespace

int64_t CountedNew_Calls() { return g_calls.load(std::memory_order_relaxed); }
int64_t CountedNew_ThreadBytes() { return t_bytes; }

void* operator new(size_t size)
{
    if (void* block = counted(size)) return block;
    throw std::bad_alloc();
}
// The library pairs this form with the plain delete (temporary buffers).
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
