// Text consoles. Three process-wide consoles exist from process start:
// ErrorConsole (runner diagnostics, -debugoutput file), DebugConsole
// (show_debug_message and runtime error lines, -output file) and LogConsole
// (start-up announcements, discarded).
#pragma once

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Init() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

extern tagIConsole* ErrorConsole;
extern tagIConsole* DebugConsole;
extern tagIConsole* LogConsole;
