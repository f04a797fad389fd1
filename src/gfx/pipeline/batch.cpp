/*
 * Collects vertices from successive requests into as few device draws as it can, with all of its
 * state in the single g_batch. GR_Batch_AllocVertices either extends the pending draw or calls
 * GraphicsFlush, which draws what is queued and then applies changed GPU state, so queued vertices
 * are drawn under the state they were requested with. In methods 0 and 1 the current buffer stays
 * locked from the first request of a draw until its flush, and a returned pointer must be written
 * before that flush. GR_Batch_EndFrame then unlocks the buffers and advances the frame counter
 * that method 1 uses to pick buffers for reuse.
 */
#include "gfx/pipeline/batch.h"

#include <cstdlib>
#include <cstring>

#include "core/system/profiler.h"
#include "core/system/console.h"
#include "core/system/error.h"
#include "core/memory/memory.h"
#include "gfx/device/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/shader.h"
#include "gfx/pipeline/vertex_format.h"

namespace {

constexpr uint32_t kInitialBytes = 294912;
// Backdates a new buffer so that it passes the kReuseAge test at once: made in frame 10 it gets
// stamp 3, and 3 < 10 - 4.
constexpr int64_t kNewBufferAge = 7;
// A buffer stamped at the end of frame 10 is picked again from frame 15 on, the first for which 10
// < frame - 4, so it rests for four frames.
constexpr int64_t kReuseAge = 4;

// Matches no texture: after a flush no request joins by texture.
DeviceTexture g_no_texture;

struct BatchState {
    int method = 0;
    int type = -1;
    // A null texture is a request like any other and may join a batch, so the "matches nothing"
    // mark has to be a distinct address.
    DeviceTexture* texture = &g_no_texture;
    uint32_t key = 0;
    uint32_t vertex_size = 0;
    // Set when no later request may join the pending batch: after a flush, a
    // frame end, and for strips and fans.
    bool closed = true;
    bool white = false;  // every vertex of the pending draw is opaque white
    // The buffer being filled; it is owned by the list from head to tail, as is shared, so neither
    // pointer is freed separately in GR_Batch_ReleaseAll.
    DynamicVertexBuffer* current = nullptr;
    uint8_t* base = nullptr;
    DynamicVertexBuffer* head = nullptr;
    DynamicVertexBuffer* tail = nullptr;
    DynamicVertexBuffer* shared = nullptr;
    uint32_t shared_bytes = kInitialBytes;
    uint8_t* user_block = nullptr;
    uint32_t user_bytes = kInitialBytes;
    // Counted in vertices, while user_bytes counts bytes; it goes back to 0 when the flush draws.
    uint32_t user_written = 0;
    // In vertices, the smallest buffer method 1 creates; a larger request gets a buffer of exactly
    // its own size.
    uint32_t min_capacity = 16384;
    int64_t frame = 10;
    int stage = 0;
    BatchStats stats;
    // Answered when a lock fails: written but never drawn.
    uint8_t* scratch = nullptr;
    size_t scratch_bytes = 0;
};

BatchState g_batch;

void link_at_end(DynamicVertexBuffer* b)
{
    b->prev = g_batch.tail;
    b->next = nullptr;
    if (g_batch.tail) g_batch.tail->next = b;
    else g_batch.head = b;
    g_batch.tail = b;
}

// The caller still owns the buffer afterwards and has to release and delete it. Head and tail move
// when the buffer was at either end.
void unlink(DynamicVertexBuffer* b)
{
    if (b->prev) b->prev->next = b->next;
    else g_batch.head = b->next;
    if (b->next) b->next->prev = b->prev;
    else g_batch.tail = b->prev;
    b->prev = b->next = nullptr;
}

// Bytes per vertex for a key, or 0 for an unknown format id. The three layout keys are tested
// before the fallback, which reads any other key as an FVF code.
uint32_t layout_vertex_size(uint32_t key)
{
    if (key & kVertexFormatIdBit) {
        const VertexFormat* format = VertexFormat_Find(key);
        return format ? (uint32_t)format->vertex_size : 0;
    }
    switch (key) {
    case kLayoutColour: return 16;
    case kLayoutColourTex: return 24;
    case kLayoutNormalColourTex: return 36;
    default: return Device_FVFSize(key);
    }
}

uint32_t layout_fvf(uint32_t key)
{
    switch (key) {
    case kLayoutColour: return FVF_XYZ | FVF_DIFFUSE;
    case kLayoutColourTex: return FVF_XYZ | FVF_DIFFUSE | FVF_TEX1;
    case kLayoutNormalColourTex: return FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1;
    default: return key;
    }
}

void select_layout(GfxDevice* device, uint32_t key)
{
    if (key & kVertexFormatIdBit) {
        const VertexFormat* format = VertexFormat_Find(key);
        device->SetVertexDeclaration(format ? format->declaration : nullptr);
    } else {
        device->SetFVF(layout_fvf(key));
    }
}

// Grows without copying, since nothing reads the contents back. A larger request frees the block,
// so an earlier scratch pointer must not be used after it. Returns null when malloc fails.
void* scratch_block(size_t bytes)
{
    if (g_batch.scratch_bytes < bytes) {
        std::free(g_batch.scratch);
        g_batch.scratch = static_cast<uint8_t*>(std::malloc(bytes));
        g_batch.scratch_bytes = g_batch.scratch ? bytes : 0;
    }
    return g_batch.scratch;
}

// Tells whether count more vertices fit behind the pending ones. Capacity and write_pos are bytes
// in a byte-mode buffer and vertices otherwise, so the two cases scale count differently. An
// unlocked buffer has no address to append to and counts as full.
bool fits(uint32_t count)
{
    if (g_batch.method == 2)
        return (uint64_t)(g_batch.user_written + count) * g_batch.vertex_size <= g_batch.user_bytes;
    const DynamicVertexBuffer* b = g_batch.current;
    if (!b || !b->locked) return false;
    if (b->flags & DynamicVertexBuffer::kByteMode)
        return (uint64_t)b->write_pos + (uint64_t)count * g_batch.vertex_size <= b->capacity;
    return (uint64_t)b->write_pos + count <= b->capacity;
}

}  // namespace

// Count means bytes with kByteMode and vertices without it. The result is not on the batch's list:
// the caller links it or keeps ownership.
DynamicVertexBuffer* DynamicVertexBuffer::Create(uint32_t key, uint32_t count, uint32_t flags)
{
    auto* b = new DynamicVertexBuffer;
    b->key = key;
    b->vertex_size = layout_vertex_size(key);
    b->capacity = count;
    b->stamp = 0;
    const bool byte_mode = (flags & kByteMode) != 0;
    const uint32_t bytes = byte_mode ? count : count * b->vertex_size;
    GfxDevice* device = GR_Device();
    const bool dynamic = (flags & kDynamic) != 0;
    b->buffer = device ? device->CreateVertexBuffer(bytes, dynamic) : nullptr;
    if (b->buffer) {
        // Set only when the dynamic request succeeded. After the static fallback the flag stays
        // clear, so Lock does not pass discard or no-overwrite flags for a buffer that is not
        // dynamic.
        if (dynamic) b->flags |= kDynamic;
    } else if (device) {
        b->buffer = device->CreateVertexBuffer(bytes, false);
    }
    if (!b->buffer) {
        Error_Fatal("Fatal Error: Can not create vertex buffer of size %d bytes\n%d vertex buffers allocated with total size of %d KB\n",
                    (int)bytes, g_batch.stats.buffers_created, (int)(g_batch.stats.bytes_created / 1024));
        delete b;
        return nullptr;
    }
    if (byte_mode) b->flags |= kByteMode;
    ++g_batch.stats.buffers_created;
    g_batch.stats.bytes_created += bytes;
    return b;
}

// Maps everything from write_pos to the end of the buffer and records the start in lock_start,
// which later marks where the draw begins. Locking a locked buffer succeeds and leaves that start
// as it was.
bool DynamicVertexBuffer::Lock()
{
    if (flags & kLocked) return true;
    GfxDevice* device = GR_Device();
    if (!device || !buffer) return false;
    const bool byte_mode = (flags & kByteMode) != 0;
    const uint32_t unit = byte_mode ? 1 : vertex_size;
    const uint32_t offset = write_pos * unit;
    const uint32_t bytes = (capacity - write_pos) * unit;
    lock_start = write_pos;
    uint32_t lock_flags = 0;
    const bool dynamic = (flags & kDynamic) != 0;
    // The first lock of a vertex-mode buffer since GR_Batch_EndFrame discards its old contents.
    // Byte-mode buffers do not take this branch and so do not get kUsed, which keeps their
    // position running across frames.
    if (!byte_mode && !(flags & kUsed)) {
        flags |= kUsed;
        lock_flags = dynamic ? (uint32_t)LOCK_DISCARD : 0u;
    } else if (dynamic) {
        // Past offset 0 the earlier part may still be waiting to be drawn, so no-overwrite
        // promises to leave it alone. At offset 0 the ring has wrapped, and discard asks for fresh
        // memory.
        lock_flags = offset > 0 ? LOCK_NOOVERWRITE : LOCK_DISCARD;
    }
    locked = static_cast<uint8_t*>(device->Lock(buffer, offset, bytes, lock_flags));
    if (!locked) return false;
    flags |= kLocked;
    return true;
}

// Leaves lock_start and write_pos in place, because GraphicsFlush works out the range to draw
// after unlocking.
void DynamicVertexBuffer::Unlock()
{
    if (!(flags & kLocked)) return;
    if (GfxDevice* device = GR_Device()) device->Unlock(buffer);
    flags &= ~kLocked;
    locked = nullptr;
}

// Replaces the contents from the start, independent of write_pos. A locked buffer or null data is
// ignored, and data longer than the buffer is cut to its size.
void DynamicVertexBuffer::Update(const void* data, uint32_t bytes)
{
    if ((flags & kLocked) || !data) return;
    GfxDevice* device = GR_Device();
    if (!device || !buffer) return;
    const uint32_t size = (flags & kByteMode) ? capacity : capacity * vertex_size;
    if (bytes > size) bytes = size;
    void* p = device->Lock(buffer, 0, bytes, (flags & kDynamic) ? (uint32_t)LOCK_DISCARD : 0u);
    if (!p) {
        ErrorConsole->Output("Error: Could not update vertex buffer\n");
        return;
    }
    std::memcpy(p, data, bytes);
    if (!device->Unlock(buffer)) ErrorConsole->Output("Error: Could not unlock vertex buffer\n");
}

// Frees the device buffer but not this object, which the owner deletes. The pointer is cleared, so
// a second call does nothing.
void DynamicVertexBuffer::Release()
{
    Unlock();
    if (buffer)
        if (GfxDevice* device = GR_Device()) device->ReleaseVertexBuffer(buffer);
    buffer = nullptr;
}

// Returns room for count vertices, joining the pending draw when type, texture, key and GPU state
// match and the room suffices. Otherwise it flushes, sets up a new draw and locks a buffer for it.
// A negative count is treated as 0.
void* GR_Batch_AllocVertices(int type, DeviceTexture* texture, uint32_t key, int count, bool all_white)
{
    if (count < 0) count = 0;
    const uint32_t n = (uint32_t)count;
    const bool joins = texture == g_batch.texture && type == g_batch.type && key == g_batch.key && !GPUState::IsDirty() &&
                       !g_batch.closed && fits(n);
    if (!joins) {
        // Must come before the fields below change, since the flush still draws with the old type,
        // texture and key. It also applies dirty GPU state, so the next matching request can join.
        GraphicsFlush();
        g_batch.white = true;
        g_batch.type = type;
        g_batch.texture = texture;
        g_batch.key = key;
        g_batch.vertex_size = layout_vertex_size(key);
        const uint32_t needed = n * g_batch.vertex_size;
        if (g_batch.method == 2) {
            if (g_batch.user_bytes < needed) {
                // The flush has already drawn from this block, so it is dropped without copying.
                // The size then doubles until it suffices: 400000 needed bytes turn 294912 into
                // 589824.
                if (g_batch.user_block) MM_FREE(g_batch.user_block);
                g_batch.user_block = nullptr;
                while (g_batch.user_bytes < needed) g_batch.user_bytes *= 2;
            }
            if (!g_batch.user_block) g_batch.user_block = static_cast<uint8_t*>(MM_ALLOC(g_batch.user_bytes));
            g_batch.base = g_batch.user_block;
        } else {
            if (g_batch.method == 0) {
                if (g_batch.shared_bytes < needed) {
                    if (g_batch.shared) {
                        // Taken off the list before it is deleted, or the end-of-frame loop would
                        // follow a dangling pointer.
                        unlink(g_batch.shared);
                        g_batch.shared->Release();
                        delete g_batch.shared;
                        g_batch.shared = nullptr;
                    }
                    while (g_batch.shared_bytes < needed) g_batch.shared_bytes *= 2;
                }
                if (!g_batch.shared) {
                    g_batch.shared = DynamicVertexBuffer::Create(0, g_batch.shared_bytes,
                                                                 DynamicVertexBuffer::kByteMode | DynamicVertexBuffer::kDynamic);
                    if (!g_batch.shared) return scratch_block(needed ? needed : 1);
                    link_at_end(g_batch.shared);
                    g_batch.shared->stamp = g_batch.frame - kNewBufferAge;
                }
                // Wraps the ring when the tail is too short. With capacity 294912 and write_pos
                // 290000, 300 vertices of 24 bytes need 7200 but 4912 are left, so writing
                // restarts at 0 and Lock discards.
                if (g_batch.shared->capacity - g_batch.shared->write_pos < needed) g_batch.shared->write_pos = 0;
                g_batch.current = g_batch.shared;
            } else {
                DynamicVertexBuffer* found = nullptr;
                // First match wins. The stamp changes only at the end of a frame, so a buffer
                // picked in this frame can be picked again for later draws while it has room.
                for (DynamicVertexBuffer* b = g_batch.head; b; b = b->next)
                    if (b->key == key && b->capacity - b->write_pos >= n && b->stamp < g_batch.frame - kReuseAge) {
                        found = b;
                        break;
                    }
                if (!found) {
                    found = DynamicVertexBuffer::Create(key, n > g_batch.min_capacity ? n : g_batch.min_capacity,
                                                        DynamicVertexBuffer::kDynamic);
                    if (!found) return scratch_block(needed ? needed : 1);
                    link_at_end(found);
                    found->stamp = g_batch.frame - kNewBufferAge;
                }
                g_batch.current = found;
            }
            if (!g_batch.current->Lock()) {
                // Nothing to draw into: the caller writes into scratch memory.
                g_batch.type = -1;
                g_batch.closed = true;
                return scratch_block(needed ? needed : 1);
            }
            g_batch.base = g_batch.current->locked;
        }
    }
    // Lists can be appended because each primitive has its own vertices. A second strip or fan
    // would be connected to the first by extra primitives, so those types are drawn alone.
    g_batch.closed = !(type == PT_POINTLIST || type == PT_LINELIST || type == PT_TRIANGLELIST);
    // One request without the promise clears the hint for the whole draw.
    g_batch.white = g_batch.white && all_white;

    if (g_batch.method == 2) {
        uint8_t* p = g_batch.base + (size_t)g_batch.user_written * g_batch.vertex_size;
        g_batch.user_written += n;
        return p;
    }
    DynamicVertexBuffer* b = g_batch.current;
    // The locked pointer is the lock start's address.
    if (b->flags & DynamicVertexBuffer::kByteMode) {
        uint8_t* p = g_batch.base + (b->write_pos - b->lock_start);
        b->write_pos += n * g_batch.vertex_size;
        return p;
    }
    // Offsets count from lock_start, not from the buffer's start: with lock_start 100, write_pos
    // 160 and 24-byte vertices the pointer is base + 1440.
    uint8_t* p = g_batch.base + (size_t)(b->write_pos - b->lock_start) * b->vertex_size;
    b->write_pos += n;
    return p;
}

// Draws the pending vertices, if any, then forgets the request and applies GPU state. With nothing
// pending it still applies the state, so it can be called at any point for that purpose.
void GraphicsFlush()
{
    ProfileScope marker(STAGE_GRAPHICS_FLUSH);
    GfxDevice* device = GR_Device();
    if (g_batch.type != -1 && device) {
        if (Shader_MatricesDirty()) Shader_UploadMatrices();
        device->SetTexture(g_batch.stage, g_batch.texture == &g_no_texture ? nullptr : g_batch.texture);
        const DevicePrimitive type = (DevicePrimitive)g_batch.type;
        if (g_batch.method == 2) {
            const int prims = Device_PrimitiveCount(type, (int)g_batch.user_written);
            if (prims > 0) {
                select_layout(device, g_batch.key);
                if (g_batch.white) device->HintWhiteVertices();
                device->DrawPrimitiveUP(type, (uint32_t)prims, g_batch.user_block, g_batch.vertex_size);
                ++g_batch.stats.draw_calls;
            }
            g_batch.user_written = 0;
        } else if (DynamicVertexBuffer* b = g_batch.current) {
            // The device must not draw from a mapped buffer, so this comes before the draw.
            b->Unlock();
            const bool byte_mode = (b->flags & DynamicVertexBuffer::kByteMode) != 0;
            const uint32_t offset = byte_mode ? b->lock_start : b->lock_start * b->vertex_size;
            // Turns bytes into vertices: lock_start 960 and write_pos 1920 with 24-byte vertices
            // give 40. A vertex size of 0, from an unknown format, gives none and avoids a
            // division by zero.
            const uint32_t vertices = byte_mode ? (g_batch.vertex_size ? (b->write_pos - b->lock_start) / g_batch.vertex_size : 0)
                                                : b->write_pos - b->lock_start;
            const int prims = Device_PrimitiveCount(type, (int)vertices);
            // Too few vertices for one primitive are dropped without a draw call.
            if (prims > 0) {
                select_layout(device, g_batch.key);
                device->SetStreamSource(b->buffer, offset, g_batch.vertex_size);
                if (g_batch.white) device->HintWhiteVertices();
                device->DrawPrimitive(type, 0, (uint32_t)prims);
                ++g_batch.stats.draw_calls;
            }
            // Marks the buffer as full, so under the workaround no later draw is appended to it
            // until GR_Batch_EndFrame rewinds it.
            if (GR_Graphics().batch_workaround && !byte_mode) b->write_pos = b->capacity;
        }
    }
    // Type -1 means nothing is pending, which keeps a second flush from drawing the same range
    // again.
    g_batch.type = -1;
    g_batch.closed = true;
    g_batch.white = false;
    g_batch.texture = &g_no_texture;
    g_batch.key = 0;
    GPUState::Apply();
}

// Gives back the unused end of the latest request, for callers that asked for more than they
// wrote: 100 requested and 60 written means returning 40. It has to be called before the flush;
// afterwards the type is -1 and the call is ignored.
void GR_Batch_ReturnVertices(int count)
{
    if (count <= 0 || g_batch.type == -1) return;
    if (g_batch.method == 2) {
        g_batch.user_written -= (uint32_t)count > g_batch.user_written ? g_batch.user_written : (uint32_t)count;
        return;
    }
    DynamicVertexBuffer* b = g_batch.current;
    if (!b) return;
    const uint32_t back = (b->flags & DynamicVertexBuffer::kByteMode) ? (uint32_t)count * g_batch.vertex_size : (uint32_t)count;
    const uint32_t room = b->write_pos - b->lock_start;
    // Stops at lock_start, so the position cannot move back into vertices that an earlier flush
    // has drawn.
    b->write_pos -= back > room ? room : back;
}

// Draws a caller's buffer at once instead of queueing it. The flush comes first so that earlier
// batched vertices keep their place in the drawing order and the new draw sees the current GPU
// state.
void GR_Batch_DrawVertexBuffer(int type, int count, DeviceTexture* texture, DynamicVertexBuffer* buffer)
{
    if (!buffer || count < 1) return;
    GraphicsFlush();
    GfxDevice* device = GR_Device();
    if (!device) return;
    device->SetTexture(g_batch.stage, texture);
    const int prims = Device_PrimitiveCount(type, count);
    if (prims <= 0) return;
    buffer->Unlock();
    select_layout(device, buffer->key);
    const bool byte_mode = (buffer->flags & DynamicVertexBuffer::kByteMode) != 0;
    device->SetStreamSource(buffer->buffer, byte_mode ? buffer->lock_start : buffer->lock_start * buffer->vertex_size,
                            buffer->vertex_size);
    device->DrawPrimitive((DevicePrimitive)type, 0, (uint32_t)prims);
    ++g_batch.stats.draw_calls;
}

// Does not draw: pending vertices are forgotten, so GraphicsFlush has to come first.
void GR_Batch_EndFrame()
{
    for (DynamicVertexBuffer* b = g_batch.head; b; b = b->next) {
        b->Unlock();
        // Rewinds and stamps the buffers locked in this frame. Unused ones keep their old stamp
        // and stay available.
        if (b->flags & DynamicVertexBuffer::kUsed) {
            if (!(b->flags & DynamicVertexBuffer::kByteMode)) b->write_pos = 0;
            b->stamp = g_batch.frame;
            b->flags &= ~DynamicVertexBuffer::kUsed;
        }
    }
    ++g_batch.frame;
    g_batch.current = nullptr;
    g_batch.type = -1;
    g_batch.closed = true;
    // Under the workaround a buffer serves one draw per frame, so buffers created from now on may
    // be smaller.
    if (GR_Graphics().batch_workaround) g_batch.min_capacity = 4096;
}

// Deletes each buffer on the list, the shared one included. The grown sizes in shared_bytes and
// user_bytes stay, so the next allocation starts at the size reached before.
void GR_Batch_ReleaseAll()
{
    DynamicVertexBuffer* b = g_batch.head;
    while (b) {
        DynamicVertexBuffer* next = b->next;
        b->Release();
        delete b;
        b = next;
    }
    g_batch.head = g_batch.tail = g_batch.current = g_batch.shared = nullptr;
    g_batch.type = -1;
    g_batch.closed = true;
    if (g_batch.user_block) MM_FREE(g_batch.user_block);
    g_batch.user_block = nullptr;
}

int GR_Batch_GetMethod() { return g_batch.method; }

// Flushes under the old method, because the pending vertices lie in that method's memory and
// GraphicsFlush chooses its source by the method. Values outside 0 to 2 are ignored.
void GR_Batch_SetMethod(int method)
{
    if (method < 0 || method > 2 || method == g_batch.method) return;
    GraphicsFlush();
    g_batch.method = method;
}

// Read when the batch is drawn, so vertices already pending go to the new stage too.
void GR_Batch_SetTextureStage(int stage) { g_batch.stage = stage; }
int GR_Batch_GetTextureStage() { return g_batch.stage; }
const BatchStats& GR_Batch_Stats() { return g_batch.stats; }
int64_t GR_Batch_FrameCounter() { return g_batch.frame; }
const DynamicVertexBuffer* GR_Batch_SharedBuffer() { return g_batch.shared; }

// The buffers have to be released first, since overwriting g_batch loses the only pointers to
// them. Method, frame counter and statistics return to their initial values.
void GR_Batch_Reset()
{
    GR_Batch_ReleaseAll();
    std::free(g_batch.scratch);
    g_batch = BatchState{};
}
