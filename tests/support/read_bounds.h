// A reader of a file held to a bound, run in a child process of its own and
// measured there: what it answered, the resident memory it kept and its
// peak, whether a fatal report came, and whether the process ended. The
// files are sparse (a head, then a hole), so a file at a bound of gigabytes
// takes no disk; reading it still costs its size.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "child_process.h"
#include "core/errors/error.h"
#include "resident_memory.h"
#include "sanitizer_scale.h"

namespace read_bounds {

// Bytes a reader may hold at its peak beyond twice what it keeps: its
// working pieces, and a file of a reader bounded at 64 MiB read whole.
constexpr int64_t kAllowance = int64_t(96) << 20;
// The address space of a child where the address checker does not run: a
// machine of 4 GiB, as a reader at a 2 GiB bound must fit.
constexpr uint64_t kAddressSpace = uint64_t(4) << 30;

// A file of `size` bytes: `head` at its start, a hole after it.
inline void SparseFile(const std::string& path, uint64_t size, const std::string& head = std::string())
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, head.data(), head.size()), ssize_t(head.size())) << path;
    EXPECT_EQ(ftruncate(fd, off_t(size)), 0) << path;
    close(fd);
}

// Bytes written at places of a sparse file (a separator every so many bytes).
inline void Poke(const std::string& path, uint64_t at, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size())) << path;
    close(fd);
}

struct Outcome {
    bool ended = false;  // the child exited by itself (not killed, no signal)
    int status = -1;     // its exit status: 0 the call answered, 1 it refused, 2 the test's check failed
    bool fatal = false;  // a fatal report came
    int64_t kept = 0;    // resident bytes more after the call than before it
    int64_t peak = 0;    // the most resident bytes more during the call than before it
};

// The child's reports so far, and whether one was fatal.
inline int& ReportsSeen()
{
    static int seen = 0;
    return seen;
}
inline bool& FatalSeen()
{
    static bool seen = false;
    return seen;
}

// Runs call (answering 0 for an answer, 1 for a refusal, 2 for a wrong one)
// in a child under the address space above (where the address checker does
// not run), measures it, and ends the child within `seconds` (scaled for
// the checkers' builds).
template <typename Call>
Outcome Measure(Call call, double seconds)
{
    int results[2];
    if (pipe(results) != 0) {
        ADD_FAILURE() << "no pipe";
        return Outcome();
    }
    const pid_t child = child_process::Fork([&] {
        close(results[0]);
#if !RUNNER_SANITIZED
        const rlimit space {kAddressSpace, kAddressSpace};
        if (setrlimit(RLIMIT_AS, &space) != 0) return 3;
#endif
        Error_SetSink([](const char*, bool fatal) {
            ++ReportsSeen();
            FatalSeen() = FatalSeen() || fatal;
        });
        malloc_trim(0);
        const int64_t before = resident_memory::Held();
        resident_memory::Rise rise;
        const int answer = call();
        Outcome out;
        out.peak = rise.Bytes();
        malloc_trim(0);
        out.kept = resident_memory::Held() - before;
        out.fatal = FatalSeen();
        out.status = answer;
        const bool written = write(results[1], &out, sizeof out) == ssize_t(sizeof out);
        return written ? answer : 4;
    });
    close(results[1]);
    Outcome out;
    if (child < 0) {
        close(results[0]);
        ADD_FAILURE() << "no child";
        return out;
    }
    const int status = child_process::Wait(child, seconds * kSanitizerSlowdown, "a read of a file at its bound");
    const bool read_all = read(results[0], &out, sizeof out) == ssize_t(sizeof out);
    close(results[0]);
    out.ended = WIFEXITED(status) && read_all;
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace read_bounds
