// The parent side of a sweep: a family's indices run in batches of forked
// children, a few at a time, each under a deadline. A child that ends early
// is judged, and the rest of its batch runs in a new child, so one fault
// costs one index and the sweep goes on.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sweep_batches {

struct Batch {
    size_t first = 0, last = 0;  // indices first .. last - 1
    pid_t pid = 0;
    std::filesystem::path log = {};
    std::chrono::steady_clock::time_point started = {};
};

struct Plan {
    std::filesystem::path dir;  // the batches' logs
    size_t per_batch = 20;
    int jobs = 1;
    std::chrono::seconds deadline{60};
    // The indices' number when known before; 0: the first child counts them,
    // running alone, and `count` answers the number once a child said it.
    size_t indices = 0;
    std::function<size_t()> count;
};

// `child` runs in each forked child and never returns; `judge` reads a
// finished child's log and answers the index to resume from, or -1 when
// the batch finished.
inline void Run(const Plan& plan, const std::function<void(const Batch&)>& child,
                const std::function<long(const Batch&, int status, bool late)>& judge)
{
    std::deque<Batch> waiting;
    size_t indices = plan.indices;
    const auto queue_from = [&](size_t from) {
        for (size_t first = from; first < indices; first += plan.per_batch)
            waiting.push_back({first, std::min(indices, first + plan.per_batch)});
    };
    if (indices > 0) queue_from(0);
    else waiting.push_back({0, plan.per_batch});
    std::vector<Batch> running;
    int logs = 0;
    while (!waiting.empty() || !running.empty()) {
        while (!waiting.empty() && int(running.size()) < (indices > 0 ? plan.jobs : 1)) {
            Batch b = waiting.front();
            waiting.pop_front();
            b.log = plan.dir / ("batch_" + std::to_string(logs++) + ".log");
            b.started = std::chrono::steady_clock::now();
            b.pid = fork();
            if (b.pid == 0) child(b);
            running.push_back(b);
        }
        for (size_t k = 0; k < running.size();) {
            Batch& b = running[k];
            int status = 0;
            const bool late = std::chrono::steady_clock::now() - b.started > plan.deadline;
            if (late) kill(b.pid, SIGKILL);
            if (waitpid(b.pid, &status, late ? 0 : WNOHANG) == 0) {
                ++k;
                continue;
            }
            const long resume = judge(b, status, late);
            const bool counting = indices == 0 && plan.count;
            if (counting) indices = plan.count();
            if (resume >= 0 && size_t(resume) < std::min(b.last, indices)) waiting.push_back({size_t(resume), b.last});
            if (counting && indices > 0) queue_from(plan.per_batch);
            running.erase(running.begin() + long(k));
        }
        if (!running.empty()) usleep(20000);
    }
}

// How a child that did not finish ended.
inline std::string EndText(int status, bool late)
{
    return late                  ? "no end within the batch's deadline"
           : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
           : WIFEXITED(status)   ? "exit status " + std::to_string(WEXITSTATUS(status))
                                 : "unknown end";
}

// A line of a sanitizer's report in a child's log.
inline bool SanitizerReport(const std::string& line)
{
    return line.find("ERROR: AddressSanitizer") != std::string::npos ||
           line.find("ERROR: LeakSanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos;
}

}  // namespace sweep_batches
