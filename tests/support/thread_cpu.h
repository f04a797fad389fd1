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
