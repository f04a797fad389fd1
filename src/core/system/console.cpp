#include "core/system/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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

// The two log files, opened at the start (Console_OpenFiles) and kept open:
// never opened by name again, so a name that leads elsewhere later (a link
// put in its place) is never written through, and a process out of
// descriptors still logs (the "too many open files" notice included).
// Lines come from the audio and transfer threads too.
struct OpenLog {
    int fd = -1;
    std::string name;
    bool opened = false;         // the start tried it: lines from then on are written or lost
    bool write_failed = false;   // said once a file
    uint64_t lost = 0;           // lines not written whole
};
std::mutex g_logs_lock;
// Kept for lines written while the process ends.
OpenLog* const g_logs = new OpenLog[2];

void CloseLog(OpenLog& log)
{
    if (log.fd >= 0) close(log.fd);
    log = OpenLog();
}

void SayLost(const OpenLog& log)
{
    if (log.lost == 0) return;
    std::fprintf(stderr, "%llu line%s not written to the output file %s\n", static_cast<unsigned long long>(log.lost),
                 log.lost == 1 ? " was" : "s were", log.name.c_str());
}

void AppendToLog(uint8_t selector, const char* line)
{
    std::lock_guard<std::mutex> hold(g_logs_lock);
    OpenLog& log = g_logs[selector != 0 ? 1 : 0];
    if (!log.opened) return;  // before the start opened it
    if (log.fd >= 0 && OS_WriteAllHeld(log.fd, line, std::strlen(line))) return;
    ++log.lost;
    if (log.fd < 0 || log.write_failed) return;
    const int error = errno;
    log.write_failed = true;
    const OpenLog& other = g_logs[selector != 0 ? 0 : 1];
    if (other.write_failed && other.name == log.name) return;  // both options name it: said
    std::fprintf(stderr, "Cannot write the output file %s: %s; its lines are lost until a write succeeds\n",
                 log.name.c_str(), std::strerror(error));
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
    for (int i = 0; i < 2; ++i) CloseLog(g_logs[i]);
}

void Console_OpenFiles()
{
    const ConsoleSettings& settings = Console_Settings();
    const struct {
        bool on;
        const std::string& name;
    } wanted[2] = {{settings.output_on, settings.output_file}, {settings.debug_output_on, settings.debug_output_file}};
    bool any = false;
    {
        std::lock_guard<std::mutex> hold(g_logs_lock);
        for (int i = 0; i < 2; ++i) {
            OpenLog& log = g_logs[i];
            if (!wanted[i].on) {
                CloseLog(log);
                continue;
            }
            any = true;
            // A later pass (the next game) writes on in the file it has.
            if (log.opened && log.name == wanted[i].name) continue;
            CloseLog(log);
            log.name = wanted[i].name;
            log.opened = true;
            // A FIFO or device is refused rather than waited on.
            log.fd = OS_OpenRegular(log.name.c_str(), O_WRONLY | O_CREAT | O_APPEND);
            if (log.fd >= 0) continue;
            const int error = errno;
            // Both options name it: said for the first.
            if (i == 1 && g_logs[0].opened && g_logs[0].fd < 0 && g_logs[0].name == log.name) continue;
            std::fprintf(stderr, "Cannot open the output file %s: %s\n", log.name.c_str(),
                         error == EINVAL ? "not a regular file" : std::strerror(error));
        }
    }
    static bool said_at_exit = false;
    if (any && !said_at_exit) said_at_exit = std::atexit(Console_SayLostLines) == 0;
}

bool Console_FileIs(uint8_t selector, const char* path)
{
    std::lock_guard<std::mutex> hold(g_logs_lock);
    const OpenLog& log = g_logs[selector != 0 ? 1 : 0];
    struct stat opened {}, named {};
    return log.fd >= 0 && path != nullptr && fstat(log.fd, &opened) == 0 && stat(path, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void Console_SayLostLines()
{
    std::lock_guard<std::mutex> hold(g_logs_lock);
    // Both options may name one file: its lines are told once.
    if (g_logs[1].name == g_logs[0].name) {
        g_logs[0].lost += g_logs[1].lost;
        g_logs[1].lost = 0;
    }
    for (int i = 0; i < 2; ++i) {
        SayLost(g_logs[i]);
        g_logs[i].lost = 0;
    }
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
    if (file_on) AppendToLog(file_selector, line);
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
