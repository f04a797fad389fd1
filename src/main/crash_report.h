// Crash reports of headless runs: a fatal signal or an uncaught exception
// prints the script call stack on standard output and ends the process with
// status 1, instead of dying silently with nobody to see a dialog.
#pragma once

// Installs the signal handlers and the terminate handler (once per process).
void CrashReport_Install();
// The report of a signal (signal number and faulting address) without the
// exit: the same text the handler writes.
void CrashReport_Write(int signal, const void* address);
