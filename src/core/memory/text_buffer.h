// TextBuffer: a growable zero-terminated text on the C heap (data, capacity
// and length in bytes) that grows to one and a half times what it needs.
// Used to build reports and dumps; takes no lock. Plain data: the owner
// calls Free (or takes `data` and frees it with free()).
#pragma once

#include <cstddef>

struct TextBuffer {
    char* data = nullptr;
    size_t capacity = 0;
    size_t length = 0;

    // Moves the text to a larger block: (capacity, or n when empty) * 3 / 2,
    // at least (n + length) * 3 / 2.
    void Reserve(size_t n);
    // Appends formatted text; answers the new length. A format the C library
    // cannot render appends nothing.
    size_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends a zero-terminated text; null appends nothing.
    void Append(const char* text);
    void Free();
};
