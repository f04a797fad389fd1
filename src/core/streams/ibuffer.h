// The binary buffer interface the value code writes through; the buffer
// family of the data layer implements it. One typed value passes in or out
// through the buffer's temporary value; numbers are little endian.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

// Buffer data types used by the runtime's own records.
enum BufferType : int {
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_STRING = 11,  // bytes and a terminating zero
    BUFFER_U64 = 12,
};

struct IBuffer {
    RValue temp;  // owned by the buffer; released when it goes

    IBuffer() : temp(RValue_MakeUndefined()) {}
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Writes the value (a Real holding the number, an Int64 for BUFFER_U64,
    // a String for BUFFER_STRING) in the given type at the position and
    // advances. False when nothing could be written.
    virtual bool Write(int type, RValue* value) = 0;
    // Reads the given type at the position into the value and advances: 32-bit
    // types and doubles arrive as a Real, BUFFER_U64 as an Int64, a string as
    // a String (what the value held is released first). False, with nothing
    // consumed, when the buffer holds too little.
    virtual bool Read(int type, RValue* value) = 0;
    // Bytes between the position and the end of the readable data.
    virtual int64_t BytesLeft() const = 0;

    // A type-11 string; a null text goes out as the one-byte text of code 4.
    bool WriteString(const char* text);
    // A new copy (memory manager, owned by the caller) of the next type-11
    // string; null when none could be read.
    char* ReadString();
    // n as a Real written as BUFFER_S32.
    bool WriteInt32(int32_t n);
    // A BUFFER_S32 converted with the Int32 fetcher; 0 when none could be read.
    int32_t ReadInt32();  // [for tests]
    // The 64-bit integer of the two words as BUFFER_U64.
    bool WriteInt64(uint32_t low, uint32_t high);
};
