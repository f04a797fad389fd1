// The system's monotonic clock and a blocking sleep, for core/timing and
// core/thread. Both may be called from any thread.
#pragma once

#include <cstdint>

// Microseconds on the monotonic clock (an arbitrary but fixed origin).
int64_t OS_ClockMicroseconds();

// Blocks the calling thread for that many milliseconds; 0 or less returns at
// once, and so does a sleep that the request to end the process interrupts.
void OS_SleepMilliseconds(int64_t milliseconds);
