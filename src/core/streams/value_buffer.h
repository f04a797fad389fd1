// The buffer form of a value: how instance and global variables travel in
// saved games and binary buffers. The kind word as s32, then by kind: Real
// and Bool an f64; String a buffer string; Array its row count, then per row
// the element count and each element in this same form; Ptr a u64; Int32 an
// s32; Int64 a u64. Other kinds (objects included) are the kind word alone
// and read back with a zero payload.
#pragma once

#include "core/streams/ibuffer.h"
#include "core/values/rvalue.h"

// False when a value could not be written whole: an array nested deeper than
// VALUE_BUFFER_DEPTH_MAX, or one inside itself, goes out as undefined; the
// walk ends at the first write the buffer refuses, and once it has written
// what the largest buffer holds (SIZE_MAX_BUFFER_BYTES): an array shared many
// times over is 2^40 values.
bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer);

// Reads one value into value, which must hold no heavy payload; its flags stay
// (an array read back is owned by it). Input comes from outside (saved games,
// files): every count is checked against the bytes left before anything is
// allocated, negative counts and nesting deeper than VALUE_BUFFER_DEPTH_MAX
// are refused. On short or corrupt input the answer is false, an error line
// goes to the error console and value is left as it was.
bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer);

constexpr int VALUE_BUFFER_DEPTH_MAX = 128;
