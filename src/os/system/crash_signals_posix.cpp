/*
 * Reports a fatal signal, cleans up and ends the process without returning to the code that
 * failed. OS_InstallCrashHandlers sets the reporter and routes the signals to OnSignal, which runs
 * it before the clean-up. The writers build their text in small stack buffers and pass it straight
 * to write, so a reporter can use them inside the handler.
 */
#include "os/system/crash_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "os/system/process.h"
#include "os/system/scratch_files.h"

namespace {

std::atomic<CrashReporter> g_reporter{nullptr};
bool g_installed = false;
// Static: the handler must run when the thread's own stack is exhausted.
alignas(16) char g_alternate_stack[64 * 1024];

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnSignal(int signal, siginfo_t* info, void*)
{
    CrashReporter reporter = g_reporter.load();
    if (reporter != nullptr) reporter(signal, info != nullptr ? info->si_addr : nullptr);
    OS_KillOwnedChildren();  // no dialog of a crashed run stays on the screen
    OS_RemoveScratchFiles();
    // Unlike exit, runs no atexit handlers or static destructors, which could touch broken state.
    _exit(1);
}

}  // namespace

void OS_InstallCrashHandlers(CrashReporter reporter)
{
    // Stored before the handlers go in, so a signal right after finds it.
    g_reporter.store(reporter);
    if (g_installed) return;
    stack_t stack{};
    stack.ss_sp = g_alternate_stack;
    stack.ss_size = sizeof g_alternate_stack;
    // Acts on the calling thread only, so call this from the thread whose stack overflow is to be
    // reported.
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
    g_installed = true;
}

bool OS_CrashHandlersInstalled() { return g_installed; }

void OS_CrashWrite(const char* text)
{
    if (text == nullptr) return;
    size_t left = std::strlen(text);
    while (left > 0) {
        // A write may take only part of the text; the loop goes on with the rest.
        const ssize_t n = write(STDOUT_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

void OS_CrashWriteDecimal(int64_t value)
{
    char digits[24];
    int at = int(sizeof digits) - 1;
    digits[at] = '\0';
    const bool negative = value < 0;
    // Negating as unsigned keeps the lowest int64_t from overflowing: it gives
    // 9223372036854775808. With its sign and the end mark that needs 21 of the 24 bytes.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        digits[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[--at] = '-';
    OS_CrashWrite(digits + at);
}

// Digits are filled in from the right: 0x1f with min_digits 8 gives 0000001f, and 0 gives at least
// one digit. A 64-bit value needs 16 digits at most; min_digits must not exceed 19, the room in
// the buffer.
void OS_CrashWriteHex(uint64_t value, int min_digits)
{
    char digits[20];
    int at = int(sizeof digits) - 1;
    digits[at] = '\0';
    int count = 0;
    do {
        digits[--at] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
        ++count;
    } while (value != 0 || count < min_digits);
    OS_CrashWrite(digits + at);
}

void OS_CrashExit(int status)
{
    OS_RemoveScratchFiles();
    _exit(status);
}
