// Programs a test starts, each with a deadline: one that outlives it is asked
// to end, killed a few seconds later with everything it started, and the
// test fails naming it, so a hanging child never holds the test run.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace child_process {

// Waits for `child` and answers its wait status. Past `seconds` it is sent
// SIGTERM (its whole process group when it leads one), then SIGKILL after
// `grace` more, and the test fails naming `what`. `usage` takes its rusage.
inline int Wait(pid_t child, double seconds, const std::string& what, rusage* usage = nullptr, double grace = 5)
{
    using Clock = std::chrono::steady_clock;
    const bool leads_group = getpgid(child) == child;
    auto signal_child = [&](int sig) { kill(leads_group ? -child : child, sig); };
    auto reaped = [&](int* status) {
        rusage ignored {};
        const pid_t done = wait4(child, status, WNOHANG, usage != nullptr ? usage : &ignored);
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << what << " could not be waited for: " << std::strerror(errno);
            *status = -1;
            return true;
        }
        return done == child;
    };
    int status = 0;
    auto sleep = std::chrono::microseconds(200);
    const auto term_at = Clock::now() + std::chrono::duration<double>(seconds);
    while (!reaped(&status)) {
        if (Clock::now() >= term_at) {
            ADD_FAILURE() << what << " still ran after " << seconds << " s: ended";
            signal_child(SIGTERM);
            const auto kill_at = Clock::now() + std::chrono::duration<double>(grace);
            while (!reaped(&status)) {
                if (Clock::now() >= kill_at) {
                    signal_child(SIGKILL);
                    rusage ignored {};
                    while (wait4(child, &status, 0, usage != nullptr ? usage : &ignored) < 0 && errno == EINTR) {
                    }
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            break;
        }
        std::this_thread::sleep_for(sleep);
        if (sleep < std::chrono::milliseconds(10)) sleep *= 2;  // quick children answer quickly
    }
    // A group leader's descendants (a shell's program, its dialogs) end with it.
    if (leads_group) kill(-child, SIGKILL);
    return status;
}

// Forks a child in a process group of its own that dies with this process;
// the child runs `body` and exits with its answer. Answers the pid, -1 on failure.
template <typename Body>
pid_t Fork(Body body)
{
    const pid_t parent = getpid();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the test already ended
        _exit(body());
    }
    if (child > 0) setpgid(child, child);  // either side may get there first
    return child;
}

// std::system with a deadline: the command runs under /bin/sh in its own
// process group, so a deadline ends the shell and everything it started.
// Answers the wait status as std::system does.
inline int Run(const std::string& command, double seconds)
{
    const pid_t child = Fork([&] {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    if (child < 0) {
        ADD_FAILURE() << "could not start: " << command;
        return -1;
    }
    return Wait(child, seconds, command);
}

}  // namespace child_process
