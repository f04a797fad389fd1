// Bounds on processor time that hold on any machine and in any build: a
// test measures its work against a reference measured in the same run, work
// of the same kind where the fault it is after cannot show (the same walk
// over a sixteenth of the elements, a text of fewer bytes). A slow, loaded
// or sanitized run stretches both alike; what the fault adds (a square, a
// walk that never ends) does not scale with them.
#pragma once

#include "thread_cpu.h"

// The least of `tries` answers of `measure`, which times its own work in
// processor seconds (the first run of a process pays for pages and caches
// that later ones find ready).
template <typename Measure>
double LeastCpuSeconds(int tries, Measure&& measure)
{
    double least = measure();
    for (int k = 1; k < tries; ++k) {
        const double seconds = measure();
        if (seconds < least) least = seconds;
    }
    return least;
}

// The least of at most `tries` answers of `measure`, asked again only while
// the least so far is not under `bound`: a run stretched by the machine
// (a descheduling, a burst of page faults) is measured again, a fault is
// over the bound in every run.
template <typename Measure>
double LeastCpuSecondsUnder(double bound, int tries, Measure&& measure)
{
    double least = measure();
    for (int k = 1; k < tries && !(least < bound); ++k) {
        const double seconds = measure();
        if (seconds < least) least = seconds;
    }
    return least;
}

// The processor seconds of one run of `work`.
template <typename Work>
double CpuSecondsOf(Work&& work)
{
    const double start = ThreadCpuSeconds();
    work();
    return ThreadCpuSeconds() - start;
}

// Added to a bound made of a reference of a few milliseconds, which a clock
// tick or a page fault shifts by as much.
constexpr double kCpuNoiseSeconds = 0.05;
