// Starting other programs. Nothing goes through a shell: the program and its
// arguments are handed to the system as separate words, and a document is
// opened by "xdg-open" with its name as its one argument.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH when it has no '/') with the rest of argv
// as its arguments, in folder (the current one when empty). With wait, the
// exit is polled every 50 milliseconds and pump (when set) runs between the
// polls. False when the program could not be started.
bool OS_RunProgram(const std::vector<std::string>& argv, const std::string& folder, bool wait, void (*pump)());

// Opens a file or address with the desktop's handler, in folder.
bool OS_OpenDocument(const std::string& document, const std::string& folder);

// Collects programs started without waiting that have ended since.
void OS_ReapPrograms();

// Splits an argument text into words: blanks separate them except inside
// double quotes, which are removed.
std::vector<std::string> OS_SplitArguments(const char* text);
