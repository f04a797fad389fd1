// Text consoles. Three process-wide consoles exist from process start (and
// stay usable until the process ends): ErrorConsole (runner diagnostics and
// the runtime notices of the platform, Steam, network, HTTP, physics and
// dialog services; standard output and the -debugoutput file), DebugConsole
// (show_debug_message and runtime error lines; standard output and the
// -output file) and LogConsole (start-up announcements, discarded).
// TErrStreamConsole (core/text/stream_console.h) collects text in memory.
// A console takes a lock only around its file.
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
// opened at its first line and stays open (flushed after every line) until
// its name changes or the settings are reset.
struct TConsole : tagIConsole {
    uint8_t file_selector;  // 0: the -output file, 1: the -debugoutput file

    constexpr explicit TConsole(uint8_t selector) : file_selector(selector) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

struct DummyConsole : tagIConsole {
    constexpr DummyConsole() = default;
    void Output(const char*, ...) override {}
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
void Console_ResetSettings();
void Console_CloseFiles();
