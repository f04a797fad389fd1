#include "core/system/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/system/debug_capture.h"
#include "core/memory/memory.h"

namespace {

constexpr size_t LINE_SIZE = 4096;          // a file line holds up to 4095 characters
constexpr size_t STREAM_SCRATCH_SIZE = 16384;
constexpr int32_t STREAM_INITIAL_CAPACITY = 102400;
constexpr int32_t STREAM_GROWTH_SLACK = 1024;

// Keeps a console built before any initialisation runs and never destroys it,
// so code running during static destruction can still print.
template <typename T>
union Immortal {
    T value;
    template <typename... Args>
    constexpr explicit Immortal(Args... args) : value(args...) {}
    ~Immortal() {}
};

Immortal<TConsole> g_error_console {uint8_t(1)};
Immortal<TConsole> g_debug_console {uint8_t(0)};
Immortal<DummyConsole> g_log_console {};

char g_stream_scratch[STREAM_SCRATCH_SIZE];

// Each CR LF and each LF CR pair becomes one LF.
size_t collapse_line_breaks(const char* in, char* out)
{
    size_t n = 0;
    for (size_t i = 0; in[i] != '\0'; ++i) {
        const char c = in[i];
        if ((c == '\r' && in[i + 1] == '\n') || (c == '\n' && in[i + 1] == '\r')) {
            out[n++] = '\n';
            ++i;
        } else {
            out[n++] = c;
        }
    }
    out[n] = '\0';
    return n;
}

}  // namespace

tagIConsole* ErrorConsole = &g_error_console.value;
tagIConsole* DebugConsole = &g_debug_console.value;
tagIConsole* LogConsole = &g_log_console.value;

ConsoleSettings& Console_Settings()
{
    // Never destroyed, for the same reason as the consoles.
    static ConsoleSettings* settings = new ConsoleSettings();
    return *settings;
}

void Console_ResetSettings() { Console_Settings() = ConsoleSettings {}; }

void TConsole::Output(const char* format, ...)
{
    if (!format) return;
    const ConsoleSettings& settings = Console_Settings();

    va_list args;
    va_start(args, format);
    if (!settings.second_generation && !settings.headless) {
        va_list whole;
        va_copy(whole, args);
        std::vprintf(format, whole);
        va_end(whole);
    }
    char line[LINE_SIZE];
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);

    const bool file_on = file_selector ? settings.debug_output_on : settings.output_on;
    const std::string& file_name = file_selector ? settings.debug_output_file : settings.output_file;
    if (file_on) {
        if (std::FILE* file = std::fopen(file_name.c_str(), "a+")) {
            std::fputs(line, file);
            std::fclose(file);
        }
    }
    if (Debug_Gathering()) Debug_GatherOutput(line);

    if (!settings.headless && settings.second_generation) {
        char collapsed[LINE_SIZE];
        const size_t length = collapse_line_breaks(line, collapsed);
        std::fwrite(collapsed, 1, length, stdout);
    }
    std::fflush(stdout);
}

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
    if (scratch_length + text_length + 2 >= size_t(capacity)) {
        capacity += int32_t(scratch_length) + STREAM_GROWTH_SLACK;
        text = static_cast<char*>(MM_REALLOC(text, size_t(capacity)));
    }
    std::memcpy(text + text_length, g_stream_scratch, scratch_length + 1);
}
