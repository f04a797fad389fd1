// The process-wide table that maps script handles to buffers. A handle is an
// index; freed slots are reused first, lowest first; the table doubles when
// full (32 slots at first). The network, saved games, audio, vertex copies,
// the debugger link and the file handles use it too.
#pragma once

#include <cstdint>

#include "data/buffer.h"

// Null for a handle outside the table or an empty slot.
Buffer_Base* Buffer_Get(int handle);
// The lowest empty slot (found without a scan), growing the table when none
// is; it stays empty (Buffer_Create and Buffer_WrapMemory fill it).
int Buffer_FindFreeSlot();
// A new buffer in a new slot; a kind outside 0 to 4 is a fatal error (-1
// when the error returns).
int Buffer_Create(int32_t size, int kind, int32_t alignment);
// Destroys the buffer in the slot (if any) and empties the slot; a buffer in
// use (lock count 1 or more) over its own block stays, as buffer_delete
// leaves it, for the game to delete once the sound is freed (or the game's
// end).
void Buffer_Free(int handle);
// A fixed buffer of alignment 1 over the caller's memory, freed with the
// buffer only when owns is set.
int Buffer_WrapMemory(void* data, int32_t size, bool owns);
// Destroys every buffer; the table stays as large as it was.
void Buffer_FreeAll();
// Slots in the table (used or not).
int Buffer_TableSize();  // [for tests]
// Frees the table itself (after Buffer_FreeAll), for a clean restart.
void Buffer_ResetTable();

// Registers the buffer_* built-ins.
void Buffer_RegisterBuiltins();
