// The typed writes every debugger reply is made of, and the records of
// single values, page headers and the draw state. Numbers go through the
// buffer's typed write: u16, u32 (a negative number as its unsigned form), s32,
// f32, f64 and u64, little endian.
#pragma once

#include <cstddef>
#include <cstdint>

struct IBuffer;
struct RValue;

void Debug_WriteU16(IBuffer* buffer, uint16_t n);
void Debug_WriteU32(IBuffer* buffer, uint32_t n);
void Debug_WriteS32(IBuffer* buffer, int32_t n);
void Debug_WriteF32(IBuffer* buffer, float f);
void Debug_WriteF64(IBuffer* buffer, double d);
void Debug_WriteU64(IBuffer* buffer, uint64_t n);
// Raw bytes, in order.
void Debug_WriteBytes(IBuffer* buffer, const void* bytes, size_t count);

// u32 the whole kind word, then by kind: Real and Bool an f64; String its
// text (a missing record as "<null>"); Array, Ptr and Object a u64 handle
// (net/debug/handles.h); Int32 an s32; Int64 a u64; any other kind nothing.
void Debug_WriteRValue(const RValue* value, IBuffer* buffer);

// The most elements one page sends.
constexpr int32_t DEBUG_PAGE_LIMIT = 50;

// A page header: u32 total, u32 count. A negative start asks for everything
// (becomes 0; the count is the total when it fits one page, else 0);
// otherwise the count is total - start capped at a page, negative when the
// start is past the end. Answers the count.
int32_t Debug_WriteRange(IBuffer* buffer, int32_t total, int32_t* start);

// Without include, u32 0; with it, u32 38, the 35 render states, the draw
// colour (alpha in the top byte), the draw alpha (0 to 255), the 3D flag.
void Debug_WriteDrawState(IBuffer* buffer, bool include);
