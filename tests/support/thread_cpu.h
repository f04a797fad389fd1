// The processor time the calling thread has used. A test that something ends
// quickly measures this: a loaded machine stretches the wall clock, not the
// work the code does.
#pragma once

#include <time.h>

inline double ThreadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The processor time of the quickest of `runs` runs of `work`: a run that
// the machine's other work slowed (caches, frequency) does not count. Costs
// compared as ratios within one run of a test take it.
template <typename Work>
double QuickestCpuSeconds(Work work, int runs = 3)
{
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const double start = ThreadCpuSeconds();
        work();
        const double seconds = ThreadCpuSeconds() - start;
        if (seconds < best) best = seconds;
    }
    return best;
}
