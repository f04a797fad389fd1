// The memory manager: every engine allocation goes through here, with the
// caller's source position and an optional zero fill. Small requests (up to
// 256 bytes, and exactly 16384) come from size-class pools; the rest from the
// C heap behind a 16-byte header with two guard words. One re-entrant lock
// ("MemoryManagerMutex") serialises the whole manager.
#pragma once

#include <cstddef>

void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
void* MemoryManager_ReAlloc(void* block, size_t size, const char* file, int line);
void* MemoryManager_SetLength(void** block, size_t size, const char* file, int line);
void MemoryManager_Free(void* block);
inline void VM_Free(void* block) { MemoryManager_Free(block); }
bool MemoryManager_IsAllocated(const void* block);

// Start-up: installs the out-of-memory handler, enables the pools, creates the
// lock. Later calls do nothing. Runs before any static object is built.
void MemoryManager_Init();
// Running total of bytes in live large blocks (sizes as requested).
long long MemoryManager_TotalUsed();
void MemoryManager_DumpTotal();

inline void MemoryManager_Tag(const char*) {}
inline void MemoryManager_Untag() {}
void MemoryManager_LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text (C heap, owned by the caller, freed with free()) describing the native
// call stack of the calling thread, one line per frame.
char* MemoryManager_DumpCallStack();

#define MM_ALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, false)
#define MM_ALLOC_CLEAR(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)
#define MM_REALLOC(block, size) MemoryManager_ReAlloc((block), (size), __FILE__, __LINE__)
#define MM_FREE(block) MemoryManager_Free(block)
