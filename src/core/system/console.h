// Text consoles. Three process-wide consoles exist from process start (and
// stay usable until the process ends):
//   ErrorConsole  standard output and the -debugoutput file: the runner's own
//                 diagnostics and the runtime notices of sprites, fonts,
//                 particles, drawing, input, audio, files and buffers,
//                 physics, networking, HTTP and the platform services;
//   DebugConsole  standard output and the -output file: show_debug_message,
//                 runtime error lines, and the notices of instances, objects,
//                 rooms, layers, tilemaps and the display;
//   LogConsole    the start-up announcements ("Do The Work" and the other
//                 steps): discarded unless -debugoutput is given, then
//                 written as ErrorConsole writes.
// README "Logs: what goes where" lists what each holds. TErrStreamConsole
// (core/text/stream_console.h) collects text in memory. A console takes a
// lock only around its file, so any thread may write.
#pragma once

#include <cstdint>
#include <string>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Init() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Prints each message to standard output (unless headless) and appends it,
// cut to 4095 characters, to its file when that is switched on. The file is
// the one Console_OpenFiles opened at the start; a line before that goes to
// standard output only.
struct TConsole : tagIConsole {
    uint8_t file_selector;  // 0: the -output file, 1: the -debugoutput file

    constexpr explicit TConsole(uint8_t selector) : file_selector(selector) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

struct DummyConsole : tagIConsole {
    constexpr DummyConsole() = default;
    void Output(const char*, ...) override {}
};

// Discards every line unless -debugoutput is given; then a TConsole of the
// -debugoutput file.
struct StartupConsole : tagIConsole {
    constexpr StartupConsole() = default;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

extern tagIConsole* ErrorConsole;
extern tagIConsole* DebugConsole;
extern tagIConsole* LogConsole;

// What TConsole::Output reads; the command line sets it.
struct ConsoleSettings {
    std::string output_file;        // -output
    bool output_on = false;
    std::string debug_output_file;  // -debugoutput
    bool debug_output_on = false;
    bool headless = false;          // -headless: nothing on standard output
    bool second_generation = false; // game data of major version 2 or more
};
ConsoleSettings& Console_Settings();
// The settings back to their start; closes both files.
void Console_ResetSettings();  // [for tests]
void Console_CloseFiles();
// Opens (creating) the files the settings switch on, once the start has
// checked their names; a file already open under its name stays open. No
// line opens a file by name: a name that leads elsewhere later is never
// written through. One that will not open is said on standard error, and its
// lines are counted as lost. A write that fails is said there once a file.
void Console_OpenFiles();
// Whether the open file of the selector (0 -output, 1 -debugoutput) is the
// file at path.
bool Console_FileIs(uint8_t selector, const char* path);
// The count of lines not written to each file, on standard error; said at
// the process's end once a file was opened.
void Console_SayLostLines();
