#include "core/system/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/system/debug_capture.h"
#include "os/files/files.h"

namespace {

constexpr size_t LINE_SIZE = 4096;          // a file line holds up to 4095 characters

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
Immortal<StartupConsole> g_log_console {};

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

// The two log files, opened at their first line and kept open: a process
// out of descriptors still logs (the "too many open files" notice
// included). Lines come from the audio and transfer threads too.
struct OpenLog {
    std::FILE* file = nullptr;
    std::string name;
    std::string failed;  // the last name that would not open, reported once
};
std::mutex g_logs_lock;
OpenLog g_logs[2];

void CloseLog(OpenLog& log)
{
    if (log.file != nullptr) std::fclose(log.file);
    std::string failed = std::move(log.failed);
    log = OpenLog();
    log.failed = std::move(failed);
}

void AppendToLog(uint8_t selector, const std::string& name, const char* line)
{
    std::lock_guard<std::mutex> hold(g_logs_lock);
    OpenLog& log = g_logs[selector != 0 ? 1 : 0];
    if (log.file != nullptr && log.name != name) CloseLog(log);
    if (log.file == nullptr) {
        // A FIFO or device is refused rather than waited on.
        log.file = OS_FOpenRegular(name.c_str(), "a");
        if (log.file == nullptr && log.failed != name) {
            const int error = errno;
            std::fprintf(stderr, "Cannot open the output file %s: %s\n", name.c_str(),
                         error == EINVAL ? "not a regular file" : std::strerror(error));
            log.failed = name;  // said once per name
        }
        log.name = name;
    }
    if (log.file == nullptr) return;  // tried again at the next line
    std::fputs(line, log.file);
    std::fflush(log.file);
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

void Console_ResetSettings()
{
    Console_Settings() = ConsoleSettings {};
    Console_CloseFiles();
}

void Console_CloseFiles()
{
    std::lock_guard<std::mutex> hold(g_logs_lock);
    for (OpenLog& log : g_logs) CloseLog(log);
}

namespace {

void WriteLine(uint8_t file_selector, const char* format, va_list args)
{
    const ConsoleSettings& settings = Console_Settings();
    if (!settings.second_generation && !settings.headless) {
        va_list whole;
        va_copy(whole, args);
        std::vprintf(format, whole);
        va_end(whole);
    }
    char line[LINE_SIZE];
    std::vsnprintf(line, sizeof line, format, args);

    const bool file_on = file_selector ? settings.debug_output_on : settings.output_on;
    const std::string& file_name = file_selector ? settings.debug_output_file : settings.output_file;
    if (file_on) AppendToLog(file_selector, file_name, line);
    if (Debug_Gathering()) Debug_GatherOutput(line);

    if (!settings.headless && settings.second_generation) {
        char collapsed[LINE_SIZE];
        const size_t length = collapse_line_breaks(line, collapsed);
        std::fwrite(collapsed, 1, length, stdout);
    }
    std::fflush(stdout);
}

}  // namespace

void TConsole::Output(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    WriteLine(file_selector, format, args);
    va_end(args);
}

void StartupConsole::Output(const char* format, ...)
{
    if (!format || !Console_Settings().debug_output_on) return;
    va_list args;
    va_start(args, format);
    WriteLine(1, format, args);
    va_end(args);
}
