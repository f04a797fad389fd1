// Mapping in the pages of a fresh block that is about to be written whole:
// one call for the block instead of one page fault per 4 KB page, which is
// most of the cost of filling megabytes of new memory (decoded texture
// pages, the loaded data file). Only advice: blocks below 2 MB (most often
// heap memory in use before) and kernels without the call are left alone.
#pragma once

#include <cstddef>

void OS_PrefaultForWrite(void* block, size_t size);

// Asks the kernel to back a block with 2 MB pages where it can: a walk over
// many small objects spread across the block then needs a few address
// translations instead of one per 4 KB page. Only advice, for the whole
// large pages inside the block.
void OS_AdviseLargePages(void* block, size_t size);
