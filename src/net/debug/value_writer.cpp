/*
 * Turns single values into the buffer's typed writes, on which the other debugger writers build.
 * Numbers of up to 32 bits and floats pass through write_real as doubles, while 64-bit integers
 * take a path of their own. The value, page and draw-state records are composed from these small
 * writes, so their layout is simply the order of the calls.
 */
#include "net/debug/value_writer.h"

#include <cmath>

#include "core/streams/ibuffer.h"
#include "core/values/rvalue.h"
#include "data/buffer.h"
#include "gfx/device/gpu_state.h"
#include "gfx/shapes/primitive.h"
#include "net/debug/handles.h"
#include "net/debug/wire.h"

namespace {

// A double holds every 32-bit integer and every float exactly, so nothing is lost on the way to
// the typed write.
void write_real(IBuffer* buffer, int type, double d)
{
    RValue v = RValue_MakeReal(d);
    buffer->Write(type, &v);
}

}  // namespace

void Debug_WriteU16(IBuffer* buffer, uint16_t n) { write_real(buffer, BUFFER_U16, double(n)); }
void Debug_WriteU32(IBuffer* buffer, uint32_t n) { write_real(buffer, BUFFER_U32, double(n)); }
void Debug_WriteS32(IBuffer* buffer, int32_t n) { write_real(buffer, BUFFER_S32, double(n)); }
void Debug_WriteF32(IBuffer* buffer, float f) { write_real(buffer, BUFFER_F32, double(f)); }
void Debug_WriteF64(IBuffer* buffer, double d) { write_real(buffer, BUFFER_F64, d); }

void Debug_WriteU64(IBuffer* buffer, uint64_t n)
{
    RValue v;
    // Carried as an integer because a double is exact only up to 2^53; the cast to signed keeps
    // all 64 bits.
    v.v64 = int64_t(n);
    v.flags = 0;
    v.kind = VALUE_INT64;
    buffer->Write(BUFFER_U64, &v);
}

void Debug_WriteBytes(IBuffer* buffer, const void* bytes, size_t count)
{
    // Reply buffers are byte buffers of alignment 1: one copy instead of a
    // typed write per byte.
    if (auto* base = dynamic_cast<Buffer_Base*>(buffer); base != nullptr && base->alignment == 1) {
        base->WriteBytes(bytes, 1, int64_t(count));
        return;
    }
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) write_real(buffer, BUFFER_U8, double(b[i]));
}

void Debug_WriteRValue(const RValue* value, IBuffer* buffer)
{
    Debug_WriteU32(buffer, value->kind);
    // The mask drops the top four bits for the choice of payload only; the kind word above went
    // out with them.
    switch (value->kind & 0x0FFFFFFF) {
    case VALUE_REAL:
    case VALUE_BOOL: Debug_WriteF64(buffer, value->val); break;
    case VALUE_STRING: Debug_WriteString(buffer, value->pString != nullptr ? value->pString->text : nullptr); break;
    case VALUE_ARRAY: Debug_WriteU64(buffer, DebugHandle_OfArray(value->pArray)); break;
    case VALUE_OBJECT: Debug_WriteU64(buffer, DebugHandle_OfObject(value->pObj)); break;
    case VALUE_PTR: Debug_WriteU64(buffer, DebugHandle_OfPointer(value->ptr)); break;
    case VALUE_INT32: Debug_WriteS32(buffer, value->v32); break;
    case VALUE_INT64: Debug_WriteU64(buffer, uint64_t(value->v64)); break;
    default: break;
    }
}

int32_t Debug_WriteRange(IBuffer* buffer, int32_t total, int32_t* start)
{
    int32_t count;
    if (*start < 0) {
        *start = 0;
        // Asking for everything with 30 elements answers 30; with 120 it answers 0, and the caller
        // has to page.
        count = total <= DEBUG_PAGE_LIMIT ? total : 0;
    } else {
        // With a total of 120, start 0 gives 50, start 100 gives 20, and start 130 gives -10,
        // which goes out as 0xFFFFFFF6.
        const int64_t left = int64_t(total) - *start;
        count = int32_t(left > DEBUG_PAGE_LIMIT ? DEBUG_PAGE_LIMIT : left);
    }
    Debug_WriteU32(buffer, uint32_t(total));
    Debug_WriteU32(buffer, uint32_t(count));
    return count;
}

void Debug_WriteDrawState(IBuffer* buffer, bool include)
{
    if (!include) {
        Debug_WriteU32(buffer, 0);
        return;
    }
    uint8_t states[kGPURenderStates * 4] = {};
    const int count = GPUState::SerialiseRenderStates(states);
    // The 3 extra words are the colour, alpha and 3D flag written after the states.
    Debug_WriteU32(buffer, uint32_t(count + 3));
    for (int i = 0; i < count; ++i) {
        const uint8_t* b = states + i * 4;
        Debug_WriteU32(buffer, uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    Debug_WriteU32(buffer, GR_Draw_GetColour());
    // Rounded to nearest: an alpha of 0.5 is 127.5 and goes out as 128.
    Debug_WriteU32(buffer, uint32_t(std::lround(GR_Draw_GetAlpha() * 255.0f)));
    Debug_WriteU32(buffer, GR_RenderSettings().mode_3d ? 1 : 0);
}
