/*
 * Typed helpers over the virtual Read and Write. Each passes its one value through temp, so a call
 * replaces whatever the last one left there.
 */
#include "core/streams/ibuffer.h"

#include <cstring>

#include "core/values/fetch.h"
#include "core/memory/memory.h"

IBuffer::~IBuffer() { RValue_Free(&temp); }

bool IBuffer::WriteString(const char* text)
{
    RValue_SetString(&temp, text != nullptr ? text : "\x04");
    return Write(BUFFER_STRING, &temp);
}

char* IBuffer::ReadString()
{
    if (!Read(BUFFER_STRING, &temp)) return nullptr;
    const char* text = RValue_GetStringText(&temp);
    if (text == nullptr) text = "";
    // The copy includes the terminator and outlives temp, which the next call overwrites.
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MM_ALLOC(size));
    std::memcpy(copy, text, size);
    return copy;
}

bool IBuffer::WriteInt32(int32_t n)
{
    RValue_Free(&temp);
    temp = RValue_MakeReal(n);
    return Write(BUFFER_S32, &temp);
}

int32_t IBuffer::ReadInt32()
{
    if (!Read(BUFFER_S32, &temp)) return 0;
    return KXGetInt32(&temp, 0);
}

bool IBuffer::WriteInt64(uint32_t low, uint32_t high)
{
    RValue_Free(&temp);
    temp = RValue_MakeUndefined();
    // Widened before the shift, as shifting 32 bits by 32 is undefined; low 1 and high 2 give
    // 0x200000001.
    temp.v64 = static_cast<int64_t>((uint64_t{high} << 32) | low);
    temp.kind = VALUE_INT64;
    return Write(BUFFER_U64, &temp);
}
