/*
 * Formats printf-style text straight to standard output and flushes after every call, so the text
 * is already out if the process ends abruptly; the log console drops what it gets.
 */
#include "core/console.h"

#include <cstdarg>
#include <cstdio>

namespace {

struct StdoutConsole final : tagIConsole {
    void Output(const char* format, ...) override
    {
        if (!format) return;
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
        std::fflush(stdout);
    }
};

struct DummyConsole final : tagIConsole {
    void Output(const char*, ...) override {}
};

StdoutConsole g_error_console;
StdoutConsole g_debug_console;
DummyConsole g_log_console;

}  // namespace

tagIConsole* ErrorConsole = &g_error_console;
tagIConsole* DebugConsole = &g_debug_console;
tagIConsole* LogConsole = &g_log_console;
