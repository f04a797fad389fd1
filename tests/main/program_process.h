// A product started as a real process for a test: its standard output and
// error read as they come, SIGTERM sent at a chosen moment, and its end
// awaited with a deadline that kills it. It leads a process group of its
// own, so the children it leaves behind can be found after it ended. The
// moment its own end was done is seen too: its exit began (the system's flag
// of a process on its way out), or the address checker's leak check did,
// apart from the time the system or the checker then takes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace program_process {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// A program that does not end is killed this long after the test asked it
// to, or after its own end was done (OwnEndDone) when the rest of its exit,
// the system's or the address checker's time, takes as long again.
constexpr Ms kHangDeadline{30000};

struct Ended {
    bool exited = false;   // by exit, not by a signal
    int status = -1;
    Ms took{0};            // from the request to its end
    Ms own_end{0};         // from the request to the end of its own work (OwnEndDone)
    bool leak_check = false;  // the address checker's leak check was seen: its own end ran whole
};

// A process as /proc shows it.
struct ProcessInfo {
    pid_t pid = 0, parent = 0, group = 0;
    char state = '?';
    unsigned flags = 0;
    bool killed = false;  // a SIGKILL waits for it: it runs none of its own code again
    std::string command;
};

constexpr unsigned kExiting = 0x4;  // the kernel's flag of a process whose exit has begun
constexpr char kTracingStop = 't';  // the state of a thread another process stopped to look into it

// A file of /proc, which may go (its process ended) while it is read.
inline std::string ReadProcFile(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fd);
    return text;
}

// What /proc/PID/stat says of a process: its state, parent, group, flags.
inline bool ReadProcessStat(pid_t pid, ProcessInfo* info)
{
    const std::string line = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    if (line.empty()) return false;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    // state ppid pgrp session tty_nr tpgid flags
    std::istringstream fields(line.substr(close + 2));
    long skip = 0;
    info->pid = pid;
    fields >> info->state >> info->parent >> info->group >> skip >> skip >> skip >> info->flags;
    return true;
}

// The rest: a kill waiting for it, and its command line.
inline void ReadProcessRest(ProcessInfo* info)
{
    // A kill is pending until the process is given a core to act on it,
    // which a loaded machine may take a while to do.
    const std::string status = ReadProcFile("/proc/" + std::to_string(info->pid) + "/status");
    for (const char* field : {"\nShdPnd:", "\nSigPnd:"}) {
        const size_t at = status.find(field);
        if (at != std::string::npos && (std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 16) >> (SIGKILL - 1) & 1) != 0)
            info->killed = true;
    }
    info->command = ReadProcFile("/proc/" + std::to_string(info->pid) + "/cmdline");
    for (char& c : info->command)
        if (c == '\0') c = ' ';
}

inline bool ReadProcess(pid_t pid, ProcessInfo* info)
{
    if (!ReadProcessStat(pid, info)) return false;
    ReadProcessRest(info);
    return true;
}

// Alive: neither gone, nor a zombie, nor on its way out (its exit begun or
// a kill waiting for it).
inline bool Alive(const ProcessInfo& p) { return p.state != 'Z' && p.state != 'X' && (p.flags & kExiting) == 0 && !p.killed; }

// What a test that found it left behind says of it.
inline std::string Describe(const ProcessInfo& p)
{
    return std::to_string(p.pid) + ": " + p.command + " (state " + p.state + ", parent " + std::to_string(p.parent) +
           ", group " + std::to_string(p.group) + ")";
}

// Done with its own work: its exit began, or, in the address checker's
// build, the leak check that is exit()'s last step there began. The check
// holds every thread in the tracing stop while it scans the heap, then
// matches what it found to the suppressions through a symbolizer: seconds on
// a loaded machine, the checker's time and not the program's, which the
// program's watchdog, held with the rest during the scan, cannot bound.
inline bool OwnEndDone(pid_t pid, bool* leak_check)
{
    ProcessInfo info;
    if (!ReadProcess(pid, &info) || !Alive(info)) return true;
    *leak_check = info.state == kTracingStop;
    return *leak_check;
}

// Every process of the machine that descends from root (root left out).
inline std::vector<ProcessInfo> Descendants(pid_t root)
{
    std::vector<ProcessInfo> all;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = pid_t(std::atoi(entry->d_name));
            ProcessInfo info;
            if (pid > 0 && ReadProcessStat(pid, &info)) all.push_back(info);
        }
        closedir(proc);
    }
    std::vector<ProcessInfo> found;
    std::vector<pid_t> parents{root};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const ProcessInfo& p : all)
            if (p.parent == parent) {
                found.push_back(p);
                parents.push_back(p.pid);
            }
    }
    // The rest only of those found: every process of the machine is read.
    for (ProcessInfo& p : found) ReadProcessRest(&p);
    return found;
}

class Program {
public:
    // argv[0] is a path; env holds "NAME=value" entries added to the test's
    // own (an entry "NAME=" alone removes NAME); folder: where it starts;
    // closed: descriptors it starts without (its standard output's closed,
    // only its standard error is read).
    Program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, const std::string& folder = "",
            const std::vector<int>& closed = {})
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> environment;
        for (const std::string& v : env)
            if (v.back() != '=') environment.push_back(v);
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string v = *e;
            bool given = false;
            for (const std::string& mine : env) given |= v.compare(0, v.find('=') + 1, mine.substr(0, mine.find('=') + 1)) == 0;
            if (!given) environment.push_back(v);
        }
        std::vector<char*> words, vars;
        for (const std::string& a : argv) words.push_back(const_cast<char*>(a.c_str()));
        words.push_back(nullptr);
        for (const std::string& v : environment) vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, fds[1], 1);
        posix_spawn_file_actions_adddup2(&files, fds[1], 2);
        for (const int fd : closed) posix_spawn_file_actions_addclose(&files, fd);
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        if (posix_spawn(&pid_, words[0], &files, &attributes, words.data(), vars.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Program()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (pid_ > 0) kill(-pid_, SIGKILL);  // whatever it left
        if (out_ >= 0) close(out_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& text() const { return text_; }

    // A file the program writes its console to (a headless run's -output).
    void WatchLog(const std::string& path) { log_ = path; }

    // Reads until the output (or the watched log) holds marker; false when
    // the time ran out.
    bool WaitFor(const std::string& marker, Ms limit)
    {
        const Clock::time_point until = Clock::now() + limit;
        while (text_.find(marker) == std::string::npos && Log().find(marker) == std::string::npos) {
            if (Clock::now() >= until) return false;
            ReadSome(std::min(until, Clock::now() + Ms(20)));
        }
        return true;
    }
    std::string Log() const
    {
        if (log_.empty()) return "";
        std::ifstream in(log_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Reads what comes for span: the moment of the request is that long later.
    void ReadFor(Ms span)
    {
        const Clock::time_point until = Clock::now() + span;
        while (ReadSome(until)) {
        }
    }

    // The request to end, then the end: killed when it has not come by
    // kHangDeadline.
    Ended Terminate(int signal = SIGTERM)
    {
        const Clock::time_point from = Clock::now();
        kill(pid_, signal);
        return Await(from);
    }
    // The end the program comes to by itself.
    Ended Await(Clock::time_point from = Clock::now())
    {
        Ended ended;
        Clock::time_point until = from + kHangDeadline;
        int raw = 0;
        bool own_done = false;
        for (;;) {
            if (!own_done && OwnEndDone(pid_, &ended.leak_check)) {
                own_done = true;
                const Clock::time_point now = Clock::now();
                ended.own_end = std::chrono::duration_cast<Ms>(now - from);
                // A loaded machine stretches the exit's rest: a program that
                // ended its own work in time is not killed for it.
                until = now + kHangDeadline;
            }
            const pid_t done = waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) break;
            if (Clock::now() > until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &raw, 0);
                break;
            }
            ReadSome(Clock::now() + Ms(own_done ? 10 : 2));
        }
        reaped_ = true;
        ended.took = std::chrono::duration_cast<Ms>(Clock::now() - from);
        if (!own_done) ended.own_end = ended.took;
        ReadSome(Clock::now());
        ended.exited = WIFEXITED(raw);
        ended.status = ended.exited ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        return ended;
    }

private:
    // One read, or none by until; false at the end of the output or the time.
    bool ReadSome(Clock::time_point until)
    {
        if (out_ < 0) {
            if (Clock::now() < until) usleep(10000);
            return false;
        }
        const auto left = std::chrono::duration_cast<Ms>(until - Clock::now()).count();
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, int(left > 0 ? left : 0)) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            close(out_);
            out_ = -1;
            return false;
        }
        text_.append(buffer, size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string text_;
    std::string log_;
};

}  // namespace program_process
