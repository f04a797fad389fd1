/*
 * Keeps vertex buffers behind integer handles, fills them, and draws them through the batch or
 * from a device buffer. A buffer is written between VertexBuffer_Begin and VertexBuffer_End,
 * either checked against its format or appended blindly, and only the end makes the new format
 * count for drawing. VertexBuffer_Submit copies the data into the batch each time, until
 * VertexBuffer_Freeze moves it to the device and drops the memory copy. Texture_FromScriptValue,
 * shared with the 3D primitives, resolves script texture values.
 */
#include "gfx/shapes/vertex_buffer.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory/free_slots.h"
#include "core/memory/memory.h"
#include "gfx/pipeline/batch.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/vertex_format.h"

namespace {

// The handle is the index and a null element is a free slot, so elements must never be moved.
std::vector<CVertexBuffer*> g_buffers;
FreeSlots g_free;

struct WriteInfo {
    int usage;  // 0: any usage
    int type;
    int bytes;
};

// Indexed by the value of VertexWrite, so the rows must stay in the order of that enum.
const WriteInfo kWrites[] = {
    {1, 2, 8},   // position
    {1, 3, 12},  // position 3D
    {2, 5, 4},   // colour
    {2, 5, 4},   // ARGB
    {4, 2, 8},   // texture coordinate
    {3, 3, 12},  // normal
    {0, 1, 4},  {0, 2, 8}, {0, 3, 12}, {0, 4, 16},
    {0, 6, 4},  // ubyte4
};

// The growth rule (vertex_size > 0), then enough room for `bytes` past the
// write offset in any case: mixed or surplus writes never reach past the data.
bool Grow(CVertexBuffer* vb, int32_t vertex_size, int64_t bytes)
{
    // Worked in 64 bits so that the INT32_MAX test sees the true size. With capacity 100, offset
    // 90 and vertex size 24, 114 bytes are needed and the capacity becomes 100 + 50 + 24 = 174. On
    // failure the buffer keeps its old data and capacity.
    int64_t capacity = vb->capacity;
    if (vertex_size > 0 && capacity < int64_t(vertex_size) + vb->write_offset)
        capacity = capacity + capacity / 2 + vertex_size;
    while (capacity < int64_t(vb->write_offset) + bytes) capacity = capacity + capacity / 2 + bytes;
    if (capacity == vb->capacity) return true;
    if (capacity > INT32_MAX) return false;
    auto* data = static_cast<uint8_t*>(MM_REALLOC(vb->data, size_t(capacity)));
    if (data == nullptr) return false;
    // Clears the new part, so elements that are skipped read as zero, as in a new buffer.
    std::memset(data + vb->capacity, 0, size_t(capacity - vb->capacity));
    vb->data = data;
    vb->capacity = int32_t(capacity);
    return true;
}

void ReleaseDevice(CVertexBuffer* vb)
{
    // The pointer is cleared after release, so releasing all device buffers and deleting a handle
    // later does not free one twice.
    if (vb->device_buffer == nullptr) return;
    vb->device_buffer->Release();
    delete vb->device_buffer;
    vb->device_buffer = nullptr;
}

}  // namespace

CVertexBuffer* VertexBuffer_Get(int64_t handle)
{
    if (handle < 0 || handle >= int64_t(g_buffers.size())) return nullptr;
    return g_buffers[size_t(handle)];
}

int VertexBuffer_Create(uint32_t capacity)
{
    if (capacity > uint32_t(INT32_MAX)) return -1;
    auto* vb = new CVertexBuffer;
    // An empty buffer still gets one byte, because null data means "not writable" elsewhere; the
    // recorded capacity stays 0. Allocating before a slot is taken means a failure uses up no
    // handle.
    vb->data = static_cast<uint8_t*>(MM_ALLOC(capacity ? capacity : 1));
    if (vb->data == nullptr) {
        delete vb;
        return -1;
    }
    const size_t slot = size_t(g_free.Take([](int64_t i) { return g_buffers[size_t(i)] == nullptr; }));
    if (slot == g_buffers.size()) g_buffers.resize(g_buffers.empty() ? 32 : g_buffers.size() * 2, nullptr);
    std::memset(vb->data, 0, capacity);
    vb->capacity = int32_t(capacity);
    g_buffers[slot] = vb;
    return int(slot);
}

// A deleted handle can be given out again, so a stale copy of it may then reach a different
// buffer. Data is null here if the buffer was frozen.
bool VertexBuffer_Delete(int64_t handle)
{
    CVertexBuffer* vb = VertexBuffer_Get(handle);
    if (vb == nullptr) return false;
    if (vb->data) MM_FREE(vb->data);
    ReleaseDevice(vb);
    delete vb;
    g_buffers[size_t(handle)] = nullptr;
    g_free.Add(handle);
    return true;
}

bool VertexBuffer_IsWriting(const CVertexBuffer* vb)
{
    return vb != nullptr && !vb->frozen && vb->data != nullptr && vb->building_format_id != -1;
}

// Rewinds but keeps the memory, so refilling a buffer needs no new allocation. data_format_id
// keeps the previous format until VertexBuffer_End.
void VertexBuffer_Begin(CVertexBuffer* vb, int32_t format_id, int32_t elements, int32_t vertex_size)
{
    vb->written_mask = 0;
    vb->write_offset = 0;
    vb->vertex_count = 0;
    vb->element_index = 0;
    vb->building_format_id = format_id;
    vb->elements_per_vertex = elements;
    vb->building_vertex_size = vertex_size;
}

void VertexBuffer_End(CVertexBuffer* vb)
{
    vb->data_format_id = vb->building_format_id;
    vb->building_format_id = -1;
}

// Returns null on success or the error text. It does not test for writing itself, so the caller
// must have checked VertexBuffer_IsWriting. Elements may come in any order, as each goes to its
// own offset in the format.
const char* VertexBuffer_WriteChecked(CVertexBuffer* vb, VertexWrite kind, const void* bytes)
{
    const WriteInfo& w = kWrites[int(kind)];
    const VertexFormat* format = VertexFormat_Find(uint32_t(vb->building_format_id));
    if (format == nullptr) return "VERTEX BUILDER: vertex format invalid\n\n";
    if (vb->written_mask == 0 && !Grow(vb, format->vertex_size, 0)) return "VERTEX BUILDER: out of memory\n\n";
    const VertexElement* found = nullptr;
    bool any = false;
    // Takes the first matching element not yet written, so a format with two texture coordinates
    // fills them in turn. The flag any tells a type missing from the format from one already used
    // up.
    for (const VertexElement& e : format->elements) {
        if (e.type != w.type || (w.usage != 0 && e.usage != w.usage)) continue;
        any = true;
        if ((vb->written_mask & e.bit) == 0) {
            found = &e;
            break;
        }
    }
    if (!any) return "VERTEX BUILDER: Vertex format does not contain selected type.\n\n";
    if (found == nullptr) return "VERTEX BUILDER: element already written, must write the whole vertex first\n\n";
    if (!Grow(vb, 0, int64_t(found->offset) + w.bytes)) return "VERTEX BUILDER: out of memory\n\n";
    // Must come after Grow, which may move the data, and before write_offset advances to the next
    // vertex.
    uint8_t* place = vb->data + vb->write_offset + found->offset;
    vb->written_mask |= found->bit;
    if (vb->written_mask == format->element_mask) {
        vb->written_mask = 0;
        ++vb->vertex_count;
        vb->write_offset += format->vertex_size;
    }
    std::memcpy(place, bytes, size_t(w.bytes));
    return nullptr;
}

// Appends at the write offset without looking at the format, so the caller must write elements in
// format order. A vertex is counted after elements_per_vertex writes, whatever their sizes; a
// write that finds no room is dropped and not counted.
void VertexBuffer_WriteUnchecked(CVertexBuffer* vb, VertexWrite kind, const void* bytes)
{
    if (!VertexBuffer_IsWriting(vb)) return;
    const int n = kWrites[int(kind)].bytes;
    const int64_t room = int64_t(vb->capacity) - vb->write_offset;
    if ((room < vb->building_vertex_size || room < n) && !Grow(vb, vb->building_vertex_size, n)) return;
    std::memcpy(vb->data + vb->write_offset, bytes, size_t(n));
    vb->write_offset += n;
    if (++vb->element_index >= vb->elements_per_vertex) {
        ++vb->vertex_count;
        vb->element_index = 0;
    }
}

CTexture* Texture_FromScriptValue(int64_t value, TexturePageEntry** entry)
{
    if (entry) *entry = nullptr;
    const TextureRef ref = TextureRef_FromValue(value);
    if (ref.entry != nullptr) {
        // Set before the texture is looked up, so the caller can get an entry together with a null
        // texture.
        if (entry) *entry = ref.entry;
        return GR_Texture_Exists(ref.entry->texture) ? GR_Texture_Get(ref.entry->texture) : nullptr;
    }
    return ref.id >= 0 && GR_Texture_Exists(ref.id) ? GR_Texture_Get(ref.id) : nullptr;
}

int64_t VertexBuffer_ChunkVertices(int type, int vertex_size)
{
    int64_t group = 0;
    switch (type) {
    case PT_POINTLIST: group = 1; break;
    case PT_LINELIST: group = 2; break;
    case PT_TRIANGLELIST: group = 3; break;
    default: return 0;
    }
    if (vertex_size <= 0) return 0;
    int64_t most = GR_Batch_GetMaxBytes() / vertex_size;
    if (most > GR_Batch_GetMaxVertices()) most = GR_Batch_GetMaxVertices();
    return group * (most / group);
}

void VertexBuffer_Submit(CVertexBuffer* vb, int type, int64_t texture)
{
    if (vb == nullptr || type < 1 || type > 6) return;
    CTexture* t = Texture_FromScriptValue(texture);
    DeviceTexture* device_texture = t ? Texture_ForSampling(t) : nullptr;
    if (vb->frozen) {
        if (type != 6) GR_Batch_DrawVertexBuffer(type, vb->vertex_count, device_texture, vb->device_buffer);
        return;
    }
    const VertexFormat* format = VertexFormat_Find(uint32_t(vb->data_format_id));
    if (format == nullptr || format->vertex_size <= 0 || vb->data == nullptr) return;
    const int64_t s = format->vertex_size;
    // Never read past the data, whatever the unchecked writers counted.
    int64_t n = vb->vertex_count;
    if (n * s > vb->capacity) n = vb->capacity / s;
    if (n <= 0) return;
    const uint8_t* data = vb->data;
    // Data under both limits goes out in one piece, which works for strips and fans too.
    if (n * s < GR_Batch_GetMaxBytes() && n < GR_Batch_GetMaxVertices()) {
        void* out = GR_Batch_AllocVertices(type, device_texture, uint32_t(format->id), int(n));
        std::memcpy(out, data, size_t(n * s));
        return;
    }
    const int64_t chunk = VertexBuffer_ChunkVertices(type, int(s));
    if (chunk <= 0) return;  // a split strip or fan would not join up
    // With 100 vertices and a chunk of 39 the pieces are 39, 39 and 22.
    for (int64_t first = 0; first < n; first += chunk) {
        const int64_t count = n - first < chunk ? n - first : chunk;
        void* out = GR_Batch_AllocVertices(type, device_texture, uint32_t(format->id), int(count));
        std::memcpy(out, data + first * s, size_t(count * s));
    }
}

void VertexBuffer_Freeze(CVertexBuffer* vb)
{
    // Refused while a write is open, since data_format_id does not describe the new data yet.
    if (vb == nullptr || vb->frozen || vb->data == nullptr || vb->building_format_id != -1) return;
    const VertexFormat* format = VertexFormat_Find(uint32_t(vb->data_format_id));
    if (format == nullptr) return;
    if (format->vertex_size > 0 && vb->vertex_count > 0) {
        DynamicVertexBuffer* device = DynamicVertexBuffer::Create(uint32_t(vb->data_format_id),
                                                                 uint32_t(vb->vertex_count), 0);
        // The buffer stays unfrozen with its data intact, so it can still be drawn through the
        // batch.
        if (device == nullptr) return;
        device->Update(vb->data, uint32_t(vb->write_offset));
        vb->device_buffer = device;
    }
    // An empty buffer is frozen too, without a device buffer. With the data gone,
    // VertexBuffer_IsWriting is false from here on.
    vb->frozen = true;
    MM_FREE(vb->data);
    vb->data = nullptr;
}

int VertexBuffer_CreateFromBytes(const uint8_t* bytes, uint32_t size, uint32_t capacity, int32_t format_id,
                                 int32_t elements, int32_t vertex_size)
{
    if (size > capacity) size = capacity;
    const int handle = VertexBuffer_Create(capacity);
    CVertexBuffer* vb = VertexBuffer_Get(handle);
    if (vb == nullptr) return -1;
    if (size > 0 && bytes != nullptr) std::memcpy(vb->data, bytes, size);
    vb->write_offset = int32_t(size);
    // A partial vertex at the end is not counted: 50 bytes at 24 per vertex give 2.
    vb->vertex_count = vertex_size > 0 ? int32_t(size / uint32_t(vertex_size)) : 0;
    vb->data_format_id = format_id;
    vb->elements_per_vertex = elements;
    return handle;
}

void VertexBuffer_ReleaseAllDevice()
{
    for (CVertexBuffer* vb : g_buffers)
        if (vb) ReleaseDevice(vb);
}

void VertexBuffer_Reset()
{
    for (size_t i = 0; i < g_buffers.size(); ++i)
        if (g_buffers[i]) VertexBuffer_Delete(int64_t(i));
    // The free list goes with the table, as its handles would point at slots that no longer exist.
    g_buffers.clear();
    g_free.Clear();
}
