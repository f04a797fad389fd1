// The console that keeps its messages as one text on the memory manager's
// heap, for code that reads back what was printed.
#pragma once

#include <cstdint>

#include "core/system/console.h"

// Collects messages (each cut to 16383 characters) in a growing text from the
// memory manager. Main thread only: all of them share one scratch buffer.
struct TErrStreamConsole : tagIConsole {
    int32_t capacity;
    char* text;

    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};
