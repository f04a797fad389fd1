// Placeholder until the pooled manager lands: every block from the C heap.
#include "core/memory.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

void* MemoryManager_Alloc(size_t size, const char*, int, bool clear)
{
    // A zero size gives null every time, where malloc(0) may return a unique pointer.
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}
// Contents are kept up to the smaller size, and added bytes are not zeroed even if the block was
// allocated clear. A null block acts as a plain allocation.
void* MemoryManager_ReAlloc(void* block, size_t size, const char*, int) { return std::realloc(block, size); }
void* MemoryManager_SetLength(void** block, size_t size, const char* f, int l)
{
    *block = MemoryManager_ReAlloc(*block, size, f, l);
    return *block;
}
void MemoryManager_Free(void* block) { std::free(block); }
bool MemoryManager_IsAllocated(const void*) { return false; }
void MemoryManager_Init() {}
long long MemoryManager_TotalUsed() { return 0; }
void MemoryManager_DumpTotal() {}
void MemoryManager_LogEvent(const char*, ...) {}
// One zeroed byte is an empty string on the C heap, so callers can free it as the header says.
char* MemoryManager_DumpCallStack() { return static_cast<char*>(std::calloc(1, 1)); }
