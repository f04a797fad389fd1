#include "os/system/process.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "os/system/clock.h"
#include "os/system/termination.h"

extern char** environ;

namespace {

// Programs started without waiting; reaped later so they leave no zombies.
std::mutex g_children_lock;
std::vector<pid_t> g_children;

// The owned children not yet reaped (0: a free slot). A pid stays here until
// it is reaped, so a signal sent to one never reaches a stranger that took
// its number. Plain atomics: a signal handler reads them.
constexpr int kOwnedMax = 64;
std::atomic<pid_t> g_owned[kOwnedMax];

// Set once the owned children are killed for the process's end: no child
// starts after it. A fatal signal handled on another thread while the main
// thread starts a child either finds the child owned or is seen here before
// the child is let go (both sides sequentially consistent): the child never
// runs on past the process.
std::atomic<bool> g_killed_for_end{false};

bool Ended(pid_t pid);
void SignalGroup(pid_t pid, int signal);
int Reap(pid_t pid);

void Own(pid_t pid)
{
    for (int round = 0; round < 2; ++round) {
        for (std::atomic<pid_t>& slot : g_owned) {
            pid_t free = 0;
            if (slot.compare_exchange_strong(free, pid)) return;
        }
        // Full: the groups of children that ended, kept for what they left
        // behind, end now to make room.
        for (std::atomic<pid_t>& slot : g_owned) {
            const pid_t kept = slot.load();
            if (kept == 0 || !Ended(kept)) continue;
            SignalGroup(kept, SIGKILL);
            Reap(kept);
        }
    }
}

void Disown(pid_t pid)
{
    for (std::atomic<pid_t>& slot : g_owned) {
        pid_t mine = pid;
        if (slot.compare_exchange_strong(mine, 0)) return;
    }
}

bool Owned(pid_t pid)
{
    for (const std::atomic<pid_t>& slot : g_owned)
        if (slot.load() == pid) return true;
    return false;
}

// True once the owned child has ended; it is not reaped, so its number, and
// with it its process group's, cannot go to another process meanwhile.
bool Ended(pid_t pid)
{
    siginfo_t info {};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;  // not a child of ours (any more)
    }
    return info.si_pid == pid;
}

// The owned child is forgotten, then reaped (its wait status answered): a
// slot never holds a number that is free again.
int Reap(pid_t pid)
{
    Disown(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// An owned child leads a process group of its own: what it started goes
// with it.
void SignalGroup(pid_t pid, int signal) { kill(-pid, signal); }

// The request to end to each group, then a kill to each whose leader is
// still there after grace_ms, or whose leader ended and left the rest of its
// group behind; every leader reaped.
void EndGroups(const pid_t* pids, int count, int grace_ms)
{
    for (int i = 0; i < count; ++i) SignalGroup(pids[i], SIGTERM);
    for (int waited = 0; waited < grace_ms; waited += 10) {
        bool left = false;
        for (int i = 0; i < count && !left; ++i) left = !Ended(pids[i]);
        if (!left) break;
        OS_SleepMilliseconds(10);
    }
    for (int i = 0; i < count; ++i) {
        SignalGroup(pids[i], SIGKILL);
        Reap(pids[i]);
    }
}

void EndChild(pid_t pid, int grace_ms) { EndGroups(&pid, 1, grace_ms); }

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// A program started without waiting is the user's: it starts with no signal
// blocked and the default answer to the requests to end, whatever this
// process did with them.
bool SpawnUsers(const std::vector<std::string>& argv, const std::string& folder, pid_t* pid)
{
    std::vector<char*> words;
    for (const std::string& a : argv) words.push_back(const_cast<char*>(a.c_str()));
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ends;
    sigemptyset(&none);
    sigemptyset(&ends);
    for (const int signal : kEndSignals) sigaddset(&ends, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ends);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawnp(pid, words[0], &actions, &attributes, words.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

// An owned child starts as the user's does, leads a process group of its
// own, and is killed by the system when this process ends however it ends,
// SIGKILL too (what it started then stays: only its group's end takes that).
// out: its standard output (its standard error goes nowhere), or -1 for
// this process's. Forked by hand: a spawn cannot ask for the kill.
bool SpawnOwned(const std::vector<std::string>& argv, const std::string& folder, int out, pid_t* pid)
{
    std::vector<char*> words;
    for (const std::string& a : argv) words.push_back(const_cast<char*>(a.c_str()));
    words.push_back(nullptr);
    int report[2];  // the exec's error, if it fails; closed by a successful one
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    // The child waits for a byte here before its exec: only once it is owned
    // may it start programs of its own (a fatal signal handled on another
    // thread while this one waited for a core found nothing owned, and what
    // the program had started lived on).
    int owned[2];
    if (pipe2(owned, O_CLOEXEC) != 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    const pid_t parent = getpid();
    // No handler of this process runs in the child before its exec.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // this process ended meanwhile
        close(owned[1]);
        char go = 0;
        ssize_t got = 0;
        while ((got = read(owned[0], &go, 1)) < 0 && errno == EINTR) {
        }
        if (got != 1) _exit(127);  // this process ended before owning it
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (const int signal : kEndSignals) sigaction(signal, &fallback, nullptr);
        int error = 0;
        if (out >= 0) {
            const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (dup2(out, STDOUT_FILENO) < 0 || none < 0 || dup2(none, STDERR_FILENO) < 0) error = errno;
            if (out == STDOUT_FILENO) fcntl(out, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
        }
        if (error == 0 && !folder.empty() && chdir(folder.c_str()) != 0) error = errno;
        if (error == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execvp(words[0], words.data());
            error = errno;
        }
        while (write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
        }
        _exit(127);
    }
    bool started = child > 0;
    close(owned[0]);
    if (started) {
        setpgid(child, child);  // before any signal to its group
        Own(child);
        // Not let go once the process ends: its read ends without the byte.
        if (g_killed_for_end.load()) started = false;
        const char go = 1;
        while (started && write(owned[1], &go, 1) < 0 && errno == EINTR) {
        }
    }
    close(owned[1]);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    close(report[1]);
    if (started) {
        int error = 0;
        ssize_t n = 0;
        while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n > 0) started = false;  // the exec failed
    }
    if (child > 0 && !started) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        Disown(child);
    }
    close(report[0]);
    if (started) *pid = child;
    return started;
}

}  // namespace

bool OS_RunProgram(const std::vector<std::string>& argv, const std::string& folder, bool wait, void (*pump)())
{
    OS_ReapPrograms();
    if (argv.empty() || argv[0].empty()) return false;
    pid_t pid = 0;
    if (!(wait ? SpawnOwned(argv, folder, -1, &pid) : SpawnUsers(argv, folder, &pid))) return false;
    if (!wait) {
        std::lock_guard<std::mutex> hold(g_children_lock);
        g_children.push_back(pid);
        return true;
    }
    while (!Ended(pid)) {
        if (OS_TerminationRequested()) {
            EndChild(pid, kOSChildGraceMs);
            return true;
        }
        if (pump != nullptr) pump();
        OS_SleepMilliseconds(50);
    }
    Reap(pid);
    return true;
}

struct OSCapturedProgram {
    pid_t pid = 0;
    int out = -1;  // read end, non-blocking
    std::string output;
    bool ended = false;
    int exit_code = -1;
};

namespace {

constexpr size_t kCapturedMax = 1 << 20;

// Takes what the pipe holds now.
void Drain(OSCapturedProgram* p)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(p->out, buffer, sizeof buffer);
        if (n > 0) {
            const size_t room = kCapturedMax - std::min(kCapturedMax, p->output.size());
            p->output.append(buffer, std::min(size_t(n), room));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // empty for now, or closed
    }
}

}  // namespace

OSCapturedProgram* OS_StartCaptured(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty()) return nullptr;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    pid_t pid = 0;
    const bool started = SpawnOwned(argv, "", fds[1], &pid);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return nullptr;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    auto* p = new OSCapturedProgram;
    p->pid = pid;
    p->out = fds[0];
    return p;
}

bool OS_PollCaptured(OSCapturedProgram* p, int* exit_code, std::string* output)
{
    if (p == nullptr) return false;
    if (!p->ended) {
        Drain(p);
        // Not owned any more: ended with all the others (the process's exit).
        const bool gone = !Owned(p->pid);
        if (!gone && !Ended(p->pid)) return false;
        // The answer is read without reaping: the leader stays owned, so
        // whatever it left in its group ends with the runner, and the
        // group's number cannot go to a stranger meanwhile.
        siginfo_t info {};
        const bool read = !gone && waitid(P_PID, id_t(p->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
        Drain(p);
        p->ended = true;
        p->exit_code = read && info.si_code == CLD_EXITED ? info.si_status : -1;
    }
    if (exit_code != nullptr) *exit_code = p->exit_code;
    if (output != nullptr) *output = p->output;
    return true;
}

void OS_EndCaptured(OSCapturedProgram* p)
{
    if (p == nullptr) return;
    // A program that ignores the request to end (a box that turns it into
    // an event of its own) must not hold the caller.
    if (!p->ended && Owned(p->pid)) EndChild(p->pid, kOSChildGraceMs);
    close(p->out);
    delete p;
}

void OS_OpenStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: fd itself, the ones below it being open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool OS_OpenDocument(const std::string& document, const std::string& folder)
{
    return OS_RunProgram({"xdg-open", document}, folder, false, nullptr);
}

void OS_ReapPrograms()
{
    std::lock_guard<std::mutex> hold(g_children_lock);
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        if (waitpid(g_children[i], &status, WNOHANG) != 0) {
            g_children[i] = g_children.back();
            g_children.pop_back();
        } else {
            ++i;
        }
    }
}

void OS_EndOwnedChildren(int grace_ms)
{
    pid_t pids[kOwnedMax];
    int count = 0;
    for (std::atomic<pid_t>& slot : g_owned)
        if (const pid_t pid = slot.load(); pid != 0) pids[count++] = pid;
    EndGroups(pids, count, grace_ms);
}

void OS_KillOwnedChildren()
{
    g_killed_for_end.store(true);
    for (std::atomic<pid_t>& slot : g_owned) {
        const pid_t pid = slot.load();
        if (pid != 0) SignalGroup(pid, SIGKILL);
    }
}

std::vector<std::string> OS_SplitArguments(const char* text)
{
    std::vector<std::string> words;
    if (text == nullptr) return words;
    const char* p = text;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (*p == '\0') break;
        std::string word;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n'))) {
            if (*p == '"') quoted = !quoted;
            else word += *p;
            ++p;
        }
        words.push_back(std::move(word));
    }
    return words;
}
