// A console that keeps every line written to it, for tests that check what
// the runner told its error, debug or log console.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/system/console.h"

struct LineConsole : tagIConsole {
    std::vector<std::string> lines;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        lines.emplace_back(text);
    }
    bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// The log console's lines kept while it lives (a member of a test's fixture);
// the console it stood in for comes back at its end.
struct LogLines : LineConsole {
    tagIConsole* saved = LogConsole;
    LogLines() { LogConsole = this; }
    ~LogLines() { LogConsole = saved; }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
};
