// Starting other programs. Nothing goes through a shell: the program and its
// arguments are handed to the system as separate words, and a document is
// opened by "xdg-open" with its name as its one argument.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH when it has no '/') with the rest of argv
// as its arguments, in folder (the current one when empty). With wait, the
// program is owned (below) and its exit is polled every 50 milliseconds, pump
// (when set) running between the polls; a request to end the process ends
// the program too. False when the program could not be started.
bool OS_RunProgram(const std::vector<std::string>& argv, const std::string& folder, bool wait, void (*pump)());

// A program started with its standard output captured (its standard error
// goes nowhere), watched without blocking; it is owned, and stays owned once
// it has answered: what it left running in its group ends with the runner.
struct OSCapturedProgram;
// Null when the program could not be started (not found on PATH).
OSCapturedProgram* OS_StartCaptured(const std::vector<std::string>& argv);
// True once the program has ended: its exit code (-1 when a signal ended it)
// and everything it printed (at most 1 MB is kept).
bool OS_PollCaptured(OSCapturedProgram* program, int* exit_code, std::string* output);
// Ends the program when it still runs, waits for it and frees the record.
void OS_EndCaptured(OSCapturedProgram* program);

// Children the runner owns, dialogs and programs it waits for, end with it.
// Each leads a process group of its own, and what it started while it was
// owned ends with it: the group is asked to end (SIGTERM) and killed when its
// leader is still there after kOSChildGraceMs, or ended and left the rest
// behind. When the process is killed outright (SIGKILL) the system kills each
// owned child, not what it started; it does so when the thread that started
// the child ends, so owned children are started by the main thread.
// Programs started without waiting, and documents, are the user's and
// outlive it.
constexpr int kOSChildGraceMs = 1000;
// Every owned child still running is ended so and reaped (at the process's
// exit: no record of them is used afterwards).
void OS_EndOwnedChildren(int grace_ms);
// Async-signal-safe: every owned child is killed at once (a process about to
// vanish), and no owned child starts after it, not even one another thread
// was starting meanwhile.
void OS_KillOwnedChildren();

// Standard input, output and error that the process was started without are
// opened on /dev/null. Called first thing: else the next file, socket or
// window-system connection takes the number, and the console's lines are
// written into it.
void OS_OpenStandardStreams();

// Opens a file or address with the desktop's handler, in folder.
bool OS_OpenDocument(const std::string& document, const std::string& folder);

// Collects programs started without waiting that have ended since.
void OS_ReapPrograms();

// Splits an argument text into words: blanks separate them except inside
// double quotes, which are removed.
std::vector<std::string> OS_SplitArguments(const char* text);
