/*
 * Keeps buffers in a vector of pointers and hands out the index as the handle, with a free list
 * that finds the lowest empty slot. Making a buffer first finds a slot, then stores the pointer
 * and marks the slot used; freeing deletes the buffer, empties the slot and gives it back. The
 * vector and the free list must change together.
 */
#include "data/buffer_table.h"

#include <vector>

#include "core/errors/error.h"
#include "core/memory/free_slots.h"

namespace {

std::vector<Buffer_Base*> g_table;
FreeSlots g_free;

}  // namespace

Buffer_Base* Buffer_Get(int handle)
{
    if (handle < 0 || size_t(handle) >= g_table.size()) return nullptr;
    return g_table[size_t(handle)];
}

int Buffer_FindFreeSlot()
{
    const size_t slot = size_t(g_free.Lowest([](int64_t i) { return g_table[size_t(i)] == nullptr; }));
    // A slot equal to the table size means none is free. The first call on an empty table makes 32
    // slots and gives 0; with all 32 used, the table becomes 64 and 32 is given.
    if (slot == g_table.size()) g_table.resize(g_table.empty() ? 32 : g_table.size() * 2, nullptr);
    return int(slot);
}

int Buffer_Create(int32_t size, int kind, int32_t alignment)
{
    const int handle = Buffer_FindFreeSlot();
    Buffer_Base* buffer = nullptr;
    switch (kind) {
    case BUFFER_FAST: buffer = new Buffer_Fast(size, kind, alignment); break;
    case BUFFER_FIXED:
    case BUFFER_GROW:
    case BUFFER_WRAP:
    case BUFFER_VBUFFER: buffer = new Buffer_Standard(size, kind, alignment); break;
    default:
        Error_Fatal("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
        // The slot found above was not marked used, so it stays available.
        return -1;
    }
    g_table[size_t(handle)] = buffer;
    g_free.Use(handle);
    return handle;
}

void Buffer_Free(int handle)
{
    if (handle < 0 || size_t(handle) >= g_table.size()) return;
    Buffer_Base* buffer = g_table[size_t(handle)];
    if (buffer == nullptr) return;
    // A sound plays its block in place: it stays until the sound lets go.
    // (Over lent memory a sound took its own copy.)
    if (buffer->lock_count >= 1 && buffer->owns_data) return;
    delete buffer;
    g_table[size_t(handle)] = nullptr;
    g_free.Add(handle);
}

int Buffer_WrapMemory(void* data, int32_t size, bool owns)
{
    const int handle = Buffer_FindFreeSlot();
    auto* buffer = new Buffer_Standard();
    buffer->InitOverMemory(data, size, BUFFER_FIXED, 1, owns);
    g_table[size_t(handle)] = buffer;
    g_free.Use(handle);
    return handle;
}

// Deletes buffers in use too, unlike Buffer_Free.
void Buffer_FreeAll()
{
    for (Buffer_Base*& b : g_table) {
        delete b;
        b = nullptr;
    }
    g_free.Clear();
}

int Buffer_TableSize() { return int(g_table.size()); }

void Buffer_ResetTable()
{
    // Clearing the vector first would lose the pointers without deleting the buffers.
    Buffer_FreeAll();
    g_table.clear();
    g_table.shrink_to_fit();
}
