/*
 * Builds a text by appending at data + length, moving to a larger heap block when the room runs
 * out. Append measures first and grows once, while Printf tries, grows and tries again.
 */
#include "core/memory/text_buffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory/memory.h"

namespace {

// Moves the text into a new heap block of `capacity` bytes.
void MoveTo(TextBuffer& text, size_t capacity)
{
    auto* data = static_cast<char*>(std::malloc(capacity));
    if (!data) MemoryManager_OutOfMemory(capacity);
    if (text.data) {
        // Copies the whole old block, so the new capacity must not be below the old one.
        std::memcpy(data, text.data, text.capacity);
        std::free(text.data);
    } else if (capacity > 0) {
        data[0] = '\0';
    }
    text.data = data;
    text.capacity = capacity;
}

}  // namespace

void TextBuffer::Reserve(size_t n)
{
    size_t grown = (capacity ? capacity : n) * 3 / 2;
    // With capacity 24, length 20 and n 17, 36 is short of 37, so the block becomes 55 bytes.
    if (grown < n + length) grown = (n + length) * 3 / 2;
    MoveTo(*this, grown);
}

size_t TextBuffer::Printf(const char* format, ...)
{
    size_t formatLength = std::strlen(format);
    size_t room = std::max<size_t>(formatLength, 16) + 1;
    if (capacity - length < room) Reserve(room);

    va_list args;
    va_start(args, format);
    for (;;) {
        size_t space = capacity - length;
        va_list pass;
        // vsnprintf uses up its argument list, so each try needs its own copy.
        va_copy(pass, args);
        int written = std::vsnprintf(data + length, space, format, pass);
        va_end(pass);
        if (written < 0) {
            // Growing cannot cure an encoding error: drop any partial output.
            data[length] = '\0';
            break;
        }
        if (static_cast<size_t>(written) <= space - 1) {
            length += static_cast<size_t>(written);
            data[length] = '\0';
            break;
        }
        // Growth ignores the size vsnprintf reported and loops until the text fits. From 25 empty
        // bytes and a two-character format, wanted is 73 and the block becomes 109.
        size_t wanted = capacity + std::max<size_t>(formatLength, 32) * 3 / 2;
        size_t grown = (capacity ? capacity : wanted) * 3 / 2;
        if (grown < wanted + length) grown = (wanted + length) * 3 / 2;
        MoveTo(*this, grown);
    }
    va_end(args);
    return length;
}

void TextBuffer::Append(const char* text)
{
    if (!text) return;
    size_t n = std::strlen(text);
    if (capacity - length < n + 1) Reserve(n + 1);
    std::memcpy(data + length, text, n + 1);
    length += n;
}

void TextBuffer::Free()
{
    std::free(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}
