// A time on the monotonic clock some milliseconds from now, for sleeps that
// wait to an absolute time so a signal's interruption does not lengthen them.
#pragma once

#include <time.h>

#include <cstdint>

inline timespec OS_MonotonicDueIn(int64_t milliseconds)
{
    timespec due {};
    clock_gettime(CLOCK_MONOTONIC, &due);
    due.tv_sec += time_t(milliseconds / 1000);
    due.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (due.tv_nsec >= 1000000000L) {
        due.tv_sec += 1;
        due.tv_nsec -= 1000000000L;
    }
    return due;
}
