// Scheduling priority of the calling thread. Linux has no priority classes:
// the class and the thread level are folded into one nice value. Raising the
// priority needs privileges the game seldom has; failures are ignored.
#pragma once

enum class OSProcessPriority { kIdle, kNormal, kHigh, kRealTime };

// Thread levels: -15 idle, -2 .. 2, 15 time-critical.
int OS_PriorityNice(OSProcessPriority priority_class, int thread_level);
void OS_SetSchedulingPriority(OSProcessPriority priority_class, int thread_level);
