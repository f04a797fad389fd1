#include "data/buffer_table.h"

#include <vector>

#include "core/system/error.h"

namespace {

std::vector<Buffer_Base*> g_table;

}  // namespace

Buffer_Base* Buffer_Get(int handle)
{
    if (handle < 0 || size_t(handle) >= g_table.size()) return nullptr;
    return g_table[size_t(handle)];
}

int Buffer_FindFreeSlot()
{
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i] == nullptr) return int(i);
    const size_t first = g_table.size();
    g_table.resize(first == 0 ? 32 : first * 2, nullptr);
    return int(first);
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
        return -1;
    }
    g_table[size_t(handle)] = buffer;
    return handle;
}

void Buffer_Free(int handle)
{
    if (handle < 0 || size_t(handle) >= g_table.size()) return;
    delete g_table[size_t(handle)];
    g_table[size_t(handle)] = nullptr;
}

int Buffer_WrapMemory(void* data, int32_t size, bool owns)
{
    const int handle = Buffer_FindFreeSlot();
    auto* buffer = new Buffer_Standard();
    buffer->InitOverMemory(data, size, BUFFER_FIXED, 1, owns);
    g_table[size_t(handle)] = buffer;
    return handle;
}

void Buffer_FreeAll()
{
    for (Buffer_Base*& b : g_table) {
        delete b;
        b = nullptr;
    }
}

int Buffer_TableSize() { return int(g_table.size()); }

void Buffer_ResetTable()
{
    Buffer_FreeAll();
    g_table.clear();
    g_table.shrink_to_fit();
}
