// StringBuilder: a growable zero-terminated text on the memory manager that
// grows to 1.5 times the need. Freed by Free or when it goes out of scope.
#pragma once

#include <cstdint>

struct RValue;

struct StringBuilder {
    char* data = nullptr;  // null until the first growth
    int32_t capacity = 0;
    int32_t length = 0;

    StringBuilder() = default;
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;
    ~StringBuilder() { Free(); }

    // Room for n more bytes; answers the end of the text (data + length).
    char* Reserve(int32_t n);
    void Append(const char* text);  // null appends nothing
    // Decimal text of n; answers the builder.
    StringBuilder& AppendInt(int32_t n);
    // Text form of the value (core/value_text.h); answers the builder.
    StringBuilder& AppendValue(const RValue* value);
    void Free();
    // The text so far ("" before anything was appended).
    const char* Text() const { return data != nullptr ? data : ""; }
};
