// Fatal signals of a run nobody watches (headless): SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT reach a reporter on an alternate stack (so a stack
// overflow is reported too), then the process ends with status 1. The
// reporter runs inside the signal handler: it may only call async-signal-safe
// code, such as the writers below.
#pragma once

#include <cstdint>

// signal: the signal number; address: the faulting address (si_addr).
using CrashReporter = void (*)(int signal, const void* address);

// Installs the handlers once per process; a second call only swaps the reporter.
void OS_InstallCrashHandlers(CrashReporter reporter);
bool OS_CrashHandlersInstalled();  // [for tests]

// Async-signal-safe writers to standard output: no allocation, no locks.
void OS_CrashWrite(const char* text);
void OS_CrashWriteDecimal(int64_t value);
// The text "code=%08x address=%p" would give, written by hand.
void OS_CrashWriteHex(uint64_t value, int min_digits);
[[noreturn]] void OS_CrashExit(int status);
