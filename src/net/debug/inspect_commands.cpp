/*
 * Answers the debugger's requests to look into the running game, and stores its edits to data
 * structures. The commands that take a list first have read_count check that every item is
 * present, then answer item by item, so a cut-off list gets no partial reply. Items are answered
 * in request order, and what cannot be found gets a short marker or an empty result in its place,
 * which keeps the later answers in step. Debug_InspectionCommands hands the bodies out with their
 * numbers for registration.
 */
#include "net/debug/inspect_commands.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "data/buffer_table.h"
#include "data/ds/ds_debug.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "lang/objects/script_object.h"
#include "net/debug/ds_pages.h"
#include "net/debug/handles.h"
#include "net/debug/state_writer.h"
#include "net/debug/value_writer.h"
#include "runner/instances/instance.h"

namespace {

constexpr uint32_t kMissingId = 0xFFFFFFFFu;
constexpr int32_t kArrayRowsPerPage = 10;
constexpr int32_t kBufferPageBytes = 1024;

// A request's item count (negative counts as 0); -1 when that many items
// of itemBytes each cannot all be in what is left of the request.
int32_t read_count(DebugRequest& request, size_t itemBytes)
{
    const int32_t count = request.S32();
    if (!request.ok()) return -1;
    if (count <= 0) return 0;
    // The product is 64-bit, so a huge count cannot wrap to a small one. Three items of 12 bytes
    // need 36 left; with 35 the answer is -1 and the command appends nothing. Bytes beyond the
    // items are allowed.
    return uint64_t(count) * itemBytes <= request.left() ? count : -1;
}

// Writes up to ten rows from start. A handle that names no live array is answered as an array with
// 0 rows, so the reader needs no separate marker.
void write_array(IBuffer* reply, uint64_t handle, int32_t start)
{
    const RValueArray* array = DebugHandle_Array(handle);
    const int32_t rows = array != nullptr && array->rows != nullptr ? array->rowCount : 0;
    Debug_WriteU64(reply, handle);
    Debug_WriteU32(reply, uint32_t(rows));
    int32_t n;
    if (start < 0) {
        start = 0;
        // A negative start asks for the whole array. With 12 rows nothing is sent, but the row
        // count already written tells the reader to ask page by page.
        n = rows <= kArrayRowsPerPage ? rows : 0;
    } else {
        const int64_t left = int64_t(rows) - start;
        // With 25 rows, a start of 20 leaves 5 and sends 5, a start of 0 sends 10, and a start of
        // 30 leaves -5 and sends none. The loop below therefore stays inside the rows.
        n = int32_t(left < 0 ? 0 : left > kArrayRowsPerPage ? kArrayRowsPerPage : left);
    }
    Debug_WriteU32(reply, uint32_t(start));
    Debug_WriteU32(reply, uint32_t(n));
    for (int32_t r = start; r < start + n; ++r) {
        const RValueArrayRow& row = array->rows[r];
        // A row without storage goes out with length 0, so its elements are not touched.
        const int32_t length = row.elements != nullptr && row.count > 0 ? row.count : 0;
        Debug_WriteU32(reply, uint32_t(length));
        for (int32_t c = 0; c < length; ++c) Debug_WriteRValue(&row.elements[c], reply);
    }
}

void write_buffer_page(IBuffer* reply, int32_t handle, uint32_t page)
{
    Debug_WriteU32(reply, uint32_t(handle));
    const Buffer_Base* buffer = Buffer_Get(handle);
    if (buffer == nullptr) return Debug_WriteU32(reply, kMissingId);
    const int64_t size = buffer->size > 0 ? buffer->size : 0;
    int64_t start = int64_t(page) * kBufferPageBytes;
    // A page past the end becomes the last page: with 2500 bytes, page 7 would start at 7168 and
    // moves back to 2048, leaving 452 bytes. The -1 matters for exact multiples, as 2048 bytes
    // must give a start of 1024 and not 2048.
    if (start >= size) start = size > 0 ? (size - 1) / kBufferPageBytes * kBufferPageBytes : 0;
    const int64_t left = size - start;
    const int32_t n = int32_t(left > kBufferPageBytes ? kBufferPageBytes : left);
    // The list order is the wire order. start is sent because it may differ from the page that was
    // asked for.
    for (int64_t field : {size, int64_t(buffer->kind), int64_t(buffer->alignment), int64_t(buffer->position), start,
                          int64_t(n)})
        Debug_WriteU32(reply, uint32_t(field));
    if (n > 0 && buffer->data != nullptr) Debug_WriteBytes(reply, buffer->data + start, size_t(n));
}

// The texture behind a surface id or a texture id; null when there is none.
CTexture* texture_named(uint32_t id, bool isTexture, int32_t* textureId, int32_t* surfaceId)
{
    if (isTexture) {
        *textureId = int32_t(id);
        *surfaceId = -1;
    } else {
        const CSurface* surface = Surface_Find(int32_t(id));
        if (surface == nullptr) return nullptr;
        *textureId = surface->texture;
        *surfaceId = int32_t(id);
    }
    return GR_Texture_Get(*textureId);
}

void write_pixels(IBuffer* reply, uint32_t id, bool isTexture)
{
    int32_t textureId = -1, surfaceId = -1;
    // Without a graphics device no lookup is made, and the answer is the single -1 below.
    CTexture* texture = GR_Device() != nullptr ? texture_named(id, isTexture, &textureId, &surfaceId) : nullptr;
    // The pixels are read before anything is written, so a failed read can still be answered with
    // -1 alone.
    uint32_t* pixels = texture != nullptr ? GR_Texture_ReadRect(texture, 0, 0, texture->width, texture->height) : nullptr;
    if (pixels == nullptr) return Debug_WriteS32(reply, -1);
    // Four bytes a pixel: 64 by 32 gives 8192.
    const uint32_t bytes = uint32_t(texture->width) * uint32_t(texture->height) * 4;
    Debug_WriteS32(reply, textureId);
    Debug_WriteS32(reply, surfaceId);
    Debug_WriteU32(reply, uint32_t(texture->width));
    Debug_WriteU32(reply, uint32_t(texture->height));
    Debug_WriteU32(reply, bytes);
    Debug_WriteBytes(reply, pixels, bytes);
    // The block from GR_Texture_ReadRect belongs to this function and must be freed once its bytes
    // are written.
    MM_FREE(pixels);
}

// Passes an edit to the setter for its kind. Only a grid uses second; the other kinds have a
// single position, and an unknown kind stores nothing.
bool set_item(int32_t kind, int32_t handle, int32_t first, int32_t second, const RValue* value)
{
    switch (kind) {
    case DS_DEBUG_LIST: return Debug_SetListValue(handle, first, value);
    case DS_DEBUG_MAP: return Debug_SetMapValue(handle, first, value);
    case DS_DEBUG_STACK: return Debug_SetStackValue(handle, first, value);
    case DS_DEBUG_QUEUE: return Debug_SetQueueValue(handle, first, value);
    case DS_DEBUG_PRIORITY: return Debug_SetPriorityValue(handle, first, value);
    case DS_DEBUG_GRID: return Debug_SetGridValue(handle, first, second, value);
    default: return false;
    }
}

}  // namespace

void Debug_Command_GetInstances(IBuffer* reply, DebugRequest& request)
{
    const int32_t count = read_count(request, 4);
    if (count < 0) return;
    Debug_WriteU32(reply, uint32_t(count));
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t id = request.U32();
        Debug_WriteU32(reply, id);
        // Ids travel unsigned but are looked up as signed numbers, so 0xFFFFFFFF is searched for
        // as -1.
        CInstance* instance = Instance_Find(int32_t(id));
        if (instance == nullptr) {
            Debug_WriteU32(reply, 0);
            continue;
        }
        Debug_WriteU32(reply, 1);
        Debug_WriteInstance(reply, instance);
    }
}

void Debug_Command_GetScriptObjects(IBuffer* reply, DebugRequest& request)
{
    // Eight bytes an item, the size of one handle.
    const int32_t count = read_count(request, 8);
    if (count < 0) return;
    Debug_WriteU32(reply, uint32_t(count));
    for (int32_t n = 0; n < count; ++n) {
        const uint64_t handle = request.U64();
        Debug_WriteU64(reply, handle);
        KXObjectBase* object = DebugHandle_Object(handle);
        if (object == nullptr) {
            Debug_WriteU32(reply, 0);
            continue;
        }
        Debug_WriteU32(reply, 1);
        Debug_WriteObjectMembers(reply, object, true);
    }
}

void Debug_Command_GetHeldState(IBuffer* reply, DebugRequest& request)
{
    const int32_t flags = request.S32();
    if (!request.ok()) return;
    const DebugLinkServices& link = Debug_LinkServices();
    // A link that supplies no paused service counts as running and so gets the brief packet.
    const bool paused = link.paused != nullptr && link.paused();
    Debug_WriteU32(reply, paused ? 1 : 0);
    if (!paused) return Debug_WriteVMStateBrief(reply, flags);
    // This and the zero after it go out only when paused. The leading paused flag tells the reader
    // which of the two layouts follows.
    Debug_WriteU32(reply, link.memoryInUse != nullptr ? link.memoryInUse() : 0);
    Debug_WriteU64(reply, 0);
    Debug_WriteVMState(reply, flags);
}

void Debug_Command_GetArrays(IBuffer* reply, DebugRequest& request)
{
    // Twelve bytes an item: a 64-bit handle and a 32-bit start row. This must match the reads in
    // the loop, or the check no longer covers them.
    const int32_t count = read_count(request, 12);
    if (count < 0) return;
    Debug_WriteU32(reply, uint32_t(count));
    for (int32_t n = 0; n < count; ++n) {
        const uint64_t handle = request.U64();
        const int32_t start = request.S32();
        write_array(reply, handle, start);
    }
}

void Debug_Command_GetDataStructures(IBuffer* reply, DebugRequest& request)
{
    const int32_t count = read_count(request, 12);
    if (count < 0) return;
    Debug_WriteU32(reply, uint32_t(count));
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t kind = request.U32();
        const uint32_t handle = request.U32();
        const int32_t start = request.S32();
        Debug_WriteU32(reply, kind);
        Debug_WriteU32(reply, handle);
        // The echoed start is raised to 0, but the page writer below gets the original, because a
        // negative start asks for a whole grid.
        Debug_WriteU32(reply, uint32_t(start < 0 ? 0 : start));
        // The unsigned comparison also turns away negative kinds. An unknown kind gets the three
        // echoed numbers and no page.
        if (kind <= uint32_t(DS_DEBUG_GRID)) Debug_WriteDSContents(reply, int32_t(kind), int32_t(handle), start);
    }
}

void Debug_Command_GetBuffers(IBuffer* reply, DebugRequest& request)
{
    // Eight bytes an item: the handle and the page number.
    const int32_t count = read_count(request, 8);
    if (count < 0) return;
    Debug_WriteU32(reply, uint32_t(count));
    for (int32_t n = 0; n < count; ++n) {
        const int32_t handle = request.S32();
        const uint32_t page = request.U32();
        write_buffer_page(reply, handle, page);
    }
}

void Debug_Command_SetDataStructureItem(IBuffer* reply, DebugRequest& request)
{
    const int32_t kind = request.S32();
    const int32_t handle = request.S32();
    const int32_t first = request.S32();
    const int32_t second = request.S32();
    const uint32_t valueKind = request.U32();
    RValue value = RValue_MakeUndefined();
    // The value's kind decides how the rest of the request is read: 1 takes text, anything else an
    // f64.
    if (valueKind == 1) {
        const std::string text = request.Text();
        RValue_CreateString(&value, text.c_str());
    } else {
        value = RValue_MakeReal(request.F64());
    }
    // The reads above are checked together here, before the store. A short request therefore
    // changes nothing and gets no reply, while a refused edit is answered with 0.
    if (request.ok()) Debug_WriteU32(reply, set_item(kind, handle, first, second, &value) ? 1 : 0);
    // Reached on both paths, so a string made above is released even when nothing was stored.
    RValue_Free(&value);
}

void Debug_Command_GetTexturePixels(IBuffer* reply, DebugRequest& request)
{
    // Eight bytes an item: the id and the flag that says whether it names a texture; any non-zero
    // flag does.
    const int32_t count = read_count(request, 8);
    if (count < 0) return;
    Debug_WriteU32(reply, uint32_t(count));
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t id = request.U32();
        const uint32_t isTexture = request.U32();
        write_pixels(reply, id, isTexture != 0);
    }
}

// Adds to the end of the caller's list and keeps what is already there, so calling it twice on one
// list leaves every pair in it twice.
void Debug_InspectionCommands(std::vector<std::pair<int, DebugCommandBody>>* out)
{
    static constexpr std::pair<int, DebugCommandBody> kCommands[] = {
        {DEBUG_COMMAND_INSTANCES, Debug_Command_GetInstances},
        {DEBUG_COMMAND_SCRIPT_OBJECTS, Debug_Command_GetScriptObjects},
        {DEBUG_COMMAND_HELD_STATE, Debug_Command_GetHeldState},
        {DEBUG_COMMAND_ARRAYS, Debug_Command_GetArrays},
        {DEBUG_COMMAND_DATA_STRUCTURES, Debug_Command_GetDataStructures},
        {DEBUG_COMMAND_BUFFERS, Debug_Command_GetBuffers},
        {DEBUG_COMMAND_SET_DATA_STRUCTURE_ITEM, Debug_Command_SetDataStructureItem},
        {DEBUG_COMMAND_TEXTURE_PIXELS, Debug_Command_GetTexturePixels},
    };
    out->insert(out->end(), std::begin(kCommands), std::end(kCommands));
}
