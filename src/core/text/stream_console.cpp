/*
 * Formats each message into one shared scratch buffer, then appends it to the console's own
 * zero-terminated text, whose end is measured anew on every call.
 */
#include "core/text/stream_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/memory/memory.h"

namespace {

constexpr size_t STREAM_SCRATCH_SIZE = 16384;
constexpr int32_t STREAM_INITIAL_CAPACITY = 102400;
constexpr int32_t STREAM_GROWTH_SLACK = 1024;

char g_stream_scratch[STREAM_SCRATCH_SIZE];

}  // namespace

TErrStreamConsole::TErrStreamConsole()
    : capacity(STREAM_INITIAL_CAPACITY)
    , text(static_cast<char*>(MM_ALLOC(size_t(STREAM_INITIAL_CAPACITY))))
{
    text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { MM_FREE(text); }

void TErrStreamConsole::Output(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_stream_scratch, sizeof g_stream_scratch, format, args);
    va_end(args);

    const size_t scratch_length = std::strlen(g_stream_scratch);
    const size_t text_length = std::strlen(text);
    // Grows by the message plus slack, so one step is enough: at capacity 102400, a text of 102000
    // and a message of 500 give 102502, and the capacity becomes 103924.
    if (scratch_length + text_length + 2 >= size_t(capacity)) {
        capacity += int32_t(scratch_length) + STREAM_GROWTH_SLACK;
        text = static_cast<char*>(MM_REALLOC(text, size_t(capacity)));
    }
    // The extra byte brings the terminator along for the next call's strlen.
    std::memcpy(text + text_length, g_stream_scratch, scratch_length + 1);
}
