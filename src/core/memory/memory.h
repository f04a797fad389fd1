// The memory manager: every engine allocation goes through here, with the
// caller's source position and an optional zero fill. Small requests (up to
// 256 bytes, and exactly 16384) come from size-class pools; the rest from the
// C heap behind a 16-byte header with two guard words. One re-entrant lock
// ("MemoryManagerMutex") guards the pools and their page table, and only for
// short work: large blocks, their fills and copies, and the making of a new
// pool page run outside it, so a thread growing a large block never holds up
// another's allocation. A growth (MemoryManager_ReAlloc) never shrinks a
// block nor moves it for a smaller size; a resize makes it the size asked.
// Running out of memory ends the process.
//
// Pools and pages live until the process ends, so the manager has no reset:
// tests check behaviour on fresh allocations.
#pragma once

#include <cstddef>

// A block of at least `size` bytes, or null for size 0 and for sizes the
// 32-bit header cannot describe (size + 16 beyond 4 GiB).
void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
// The largest size a block can have (past it an allocation answers null):
// a reader may refuse a larger input before it reads any of it.
size_t MemoryManager_LargestBlock();
// A large block of `size` bytes followed by `spare` more the caller may use
// as working room; only `size` is counted and kept as the block's size.
// Null for size 0 and for sizes the header cannot describe.
void* MemoryManager_AllocWithSpare(size_t size, size_t spare, const char* file, int line);
// Grows `block` (null: allocates, zeroed). Answers the same block when it
// already holds `size` bytes, else a new zero-filled block holding the old
// contents (the old one is freed). A block grown by less than a half gets
// room for a half more (at most 64 MB), so growing one element at a time
// copies a logarithmic number of times; bytes past the size asked for are
// reported by the address sanitizer until a later call asks for them. Null for an impossible size, leaving the
// old block untouched. A pointer the manager never gave out stops the process.
void* MemoryManager_ReAlloc(void* block, size_t size, const char* file, int line);
// Makes `block` (null: allocates) exactly `size` bytes, its contents kept up
// to the smaller size and the rest not cleared. A large block becoming large
// stays in place where the C heap can extend it (no copy, and its pages are
// not touched again); else it moves. Null for an impossible size, leaving
// the block untouched. A pointer the manager never gave out stops the process.
void* MemoryManager_Resize(void* block, size_t size, const char* file, int line);
// Null does nothing; a pointer that is neither a pool nor a large block goes
// to the C heap's free.
void MemoryManager_Free(void* block);
// True only for a live large block (false for null and pool blocks).
bool MemoryManager_IsAllocated(const void* block);

// Start-up: installs the out-of-memory handler (also for failed `new`),
// enables the pools, creates the lock. Runs by itself before any static
// object of the program is built; later calls do nothing.
void MemoryManager_Init();
// Enables the pools (never with RUNNER_PLAIN_MALLOC, where every block is a
// large block the sanitizers can see).
void MemoryManager_EnablePools();

// Prints "Out of Memory allocating <size> bytes" and ends the process with
// status -1, after the notice (message box) when one is installed.
[[noreturn]] void MemoryManager_OutOfMemory(size_t size);
// The window layer installs the message box here; null (default) shows none.
void MemoryManager_SetOutOfMemoryNotice(void (*notice)(const char* text, const char* caption));
bool MemoryManager_HasOutOfMemoryNotice();  // [for tests]

// Running total of bytes in live large blocks (sizes as requested).
long long MemoryManager_TotalUsed();
// Writes the running total to the error console.
void MemoryManager_DumpTotal();

// The memory event log is never opened: no effect.
void MemoryManager_LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text (C heap, owned by the caller, freed with free()) describing the native
// call stack of the calling thread, one line per frame.
char* MemoryManager_DumpCallStack();

#define MM_ALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, false)
#define MM_ALLOC_CLEAR(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)
#define MM_REALLOC(block, size) MemoryManager_ReAlloc((block), (size), __FILE__, __LINE__)
#define MM_RESIZE(block, size) MemoryManager_Resize((block), (size), __FILE__, __LINE__)
#define MM_FREE(block) MemoryManager_Free(block)
