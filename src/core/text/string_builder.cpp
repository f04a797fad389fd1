/*
 * Grows one text block on demand: each append asks Reserve for room and writes over the old
 * terminator, bringing its own.
 */
#include "core/text/string_builder.h"

#include <cstdio>
#include <cstring>

#include "core/memory/memory.h"

char* StringBuilder::Reserve(int32_t n)
{
    if (capacity - length - 1 < n) {
        // Appending "hello" to an empty builder asks for 6 bytes and gets 9; five more letters
        // find only 3 free and grow it to 13.
        int64_t grown = capacity == 0 ? int64_t{n} * 3 / 2 : int64_t{capacity} * 3 / 2;
        if (grown < int64_t{n} + length) grown = (int64_t{n} + length) * 3 / 2;
        auto* storage = static_cast<char*>(MM_ALLOC(static_cast<size_t>(grown)));
        if (data != nullptr) {
            std::memcpy(storage, data, static_cast<size_t>(capacity));
            MM_FREE(data);
        }
        // Growth moves the text, so pointers taken earlier no longer hold.
        data = storage;
        capacity = static_cast<int32_t>(grown);
    }
    return data + length;
}

void StringBuilder::Append(const char* text)
{
    if (text == nullptr) return;
    const auto size = static_cast<int32_t>(std::strlen(text));
    char* end = Reserve(size + 1);
    std::memcpy(end, text, static_cast<size_t>(size) + 1);
    length += size;
}

StringBuilder& StringBuilder::AppendInt(int32_t n)
{
    char scratch[256];
    std::snprintf(scratch, sizeof scratch, "%d", n);
    Append(scratch);
    return *this;
}

// Zeroing the fields lets the builder be used again and makes the destructor's later call
// harmless.
void StringBuilder::Free()
{
    if (data != nullptr) MM_FREE(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}
