#include "os/system/termination.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "os/system/due_time_posix.h"
#include "os/system/process.h"
#include "os/system/scratch_files.h"

namespace {

std::atomic<bool> g_requested{false};
std::atomic<bool> g_installed{false};
pid_t g_process = 0;
int64_t g_watchdog_ms = 0;
sem_t g_wake;  // posted by the first request; never destroyed, a handler may post it at any time

void Write(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0') ++length;
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

// Async-signal-safe: a step that hangs cannot hold the end.
[[noreturn]] void EndNow(const char* why)
{
    Write(why);
    OS_KillOwnedChildren();
    OS_RemoveScratchFiles();
    _exit(kOSTerminationStatus);
}

void OnSignal(int)
{
    const int saved = errno;
    if (g_requested.exchange(true)) EndNow("A second request to end: the program ends now.\n");
    sem_post(&g_wake);
    errno = saved;
}

// Signals whose default answer ends the process at once (a crash, the
// terminal's quit, a write to a closed pipe, a resource limit, a signal
// nobody handles): the owned children and the scratch files go, then the
// default answer ends the process as it would have. A headless run's crash
// report takes the crashes over later and does the same.
constexpr int kFatalSignals[] = {SIGQUIT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGTRAP, SIGSYS,  SIGPIPE,
                                 SIGXCPU, SIGXFSZ, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGSTKFLT, SIGPOLL};
// Static: a stack overflow's handler needs a stack of its own.
alignas(16) char g_fatal_stack[64 * 1024];

void SetDefault(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void OnFatal(int signal)
{
    OS_KillOwnedChildren();
    OS_RemoveScratchFiles();
    SetDefault(signal);
    raise(signal);  // blocked until the handler returns; a fault's instruction faults again
}

// A copy of this process made by fork (the window system shows its boxes in
// one) must neither take the requests to end as this process does, which
// leaves it deaf to them, nor outlive this process.
void InForkedCopy()
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) SetDefault(signal);
    }
    // Not this process's children to kill.
    for (const int signal : kFatalSignals) {
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == OnFatal) SetDefault(signal);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != g_process) _exit(kOSTerminationStatus);  // this process already ended
}

// Only a signal that has its default answer: one ignored from the start
// (Ctrl+C for a job in the background) stays ignored, and one a tool in the
// process handles (a sanitizer's report of a crash, a profiler) stays its.
void Catch(int signal, void (*handler)(int), int flags)
{
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) != 0 || (before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void* Watch(void*)
{
    while (sem_wait(&g_wake) != 0) {
    }
    const timespec due = OS_MonotonicDueIn(g_watchdog_ms);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
    EndNow("The program had not ended a while after the request to end: it ends now.\n");
}

// A fatal report ends the process through exit(): its dialogs and its
// unfinished files go with it.
void EndChildrenAtExit()
{
    OS_EndOwnedChildren(kOSChildGraceMs);
    OS_RemoveScratchFiles();
}

}  // namespace

void OS_TerminationInstall(int64_t watchdog_ms)
{
    if (g_installed.load()) return;
    g_watchdog_ms = watchdog_ms > 0 ? watchdog_ms : 0;
    sem_init(&g_wake, 0, 0);
    // The watchdog takes no signal: the handlers run on the threads that work.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Watch, nullptr) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    g_installed.store(true);
    g_process = getpid();
    std::atexit(EndChildrenAtExit);
    pthread_atfork(nullptr, nullptr, InForkedCopy);
    // A handler in place before the window system starts keeps it from
    // installing its own, which only queues a quit event for the frame loop.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) Catch(signal, OnSignal, SA_RESTART);
    stack_t stack {};
    stack.ss_sp = g_fatal_stack;
    stack.ss_size = sizeof g_fatal_stack;
    sigaltstack(&stack, nullptr);
    for (const int signal : kFatalSignals) Catch(signal, OnFatal, SA_ONSTACK);
}

bool OS_TerminationRequested() { return g_requested.load(std::memory_order_relaxed); }

void OS_RequestTermination()
{
    if (!g_requested.exchange(true) && g_installed.load()) sem_post(&g_wake);
}

void OS_TerminationReset() { g_requested.store(false); }
