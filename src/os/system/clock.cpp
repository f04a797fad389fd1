#include "os/system/clock.h"

#include <cerrno>
#include <ctime>

#include "os/system/due_time_posix.h"
#include "os/system/termination.h"

int64_t OS_ClockMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void OS_SleepMilliseconds(int64_t milliseconds)
{
    if (milliseconds <= 0) return;
    // An absolute due time, so a signal that interrupts the sleep does not
    // lengthen it when the wait is resumed.
    const timespec due = OS_MonotonicDueIn(milliseconds);
    // The signal that asks the process to end cuts the sleep short.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        if (OS_TerminationRequested()) return;
    }
}
