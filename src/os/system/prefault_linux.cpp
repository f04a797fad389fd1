/*
 * Asks the kernel to back large blocks early with writable pages, or with huge pages. Both are
 * best effort: madvise's result is ignored, and nothing happens where the headers lack the
 * constant.
 */
#include "os/system/prefault.h"

#include <sys/mman.h>

#include <cstdint>

void OS_PrefaultForWrite(void* block, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    constexpr uintptr_t kSmallest = 2 * 1024 * 1024;
    if (block == nullptr || size < kSmallest) return;
    // Whole pages inside the block only: the pages at its ends may be shared with other blocks.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)size;
#endif
}

void OS_AdviseLargePages(void* block, size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kLargePage = 2 * 1024 * 1024;
    // A 3 MiB block starting 1 MiB past a 2 MiB boundary holds one whole large page; a 2 MiB block
    // there gives end == begin and no call.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kLargePage - 1);
    if (block != nullptr && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}
