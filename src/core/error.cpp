/*
 * Formats a fatal message into a fixed buffer, cut at 4095 characters, and hands it to the current
 * sink; Error_Fatal returns if that sink does.
 */
#include "core/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void default_sink(const char* text, bool fatal)
{
    std::fprintf(stderr, "%s\n", text);
    if (fatal) std::exit(1);
}

ErrorSink g_sink = default_sink;

}  // namespace

void Error_SetSink(ErrorSink sink) { g_sink = sink ? sink : default_sink; }

void Error_Fatal(const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_sink(text, true);
}
