// The frame loop measured in the game's own time: what the main thread
// worked (its processor time) and what the frame loop chose to sleep (not
// slept), so a machine busy with other work neither stretches nor shrinks
// the frames being measured, while a main thread that spins on a lock or
// copies a large block is seen at once. Steps a second and the longest gap
// between two steps are read from the frames' ends.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/system/timing.h"

namespace frame_meter {

inline int64_t g_cpu_start = 0;
inline int64_t g_slept = 0;

inline int64_t ThreadCpuMicroseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}
inline int64_t GameClock() { return ThreadCpuMicroseconds() - g_cpu_start + g_slept; }
inline void GameSleep(int64_t milliseconds) { g_slept += milliseconds * 1000; }

// The frame loop's clock and sleep become the game's own time (main thread).
inline void UseGameClock()
{
    g_cpu_start = ThreadCpuMicroseconds();
    g_slept = 0;
    Timing_SetClock(GameClock);
    Timing_SetBlockingSleep(GameSleep);
    Timing_SetSleepMargin(1);
}

// The ends of the frames of one measured span.
struct Meter {
    int64_t start = Timing_GetMicroseconds();
    std::vector<int64_t> ends;

    void FrameEnded() { ends.push_back(Timing_GetMicroseconds()); }
    double Seconds() const { return double((ends.empty() ? start : ends.back()) - start) / 1e6; }
    double StepsPerSecond() const { return Seconds() > 0 ? double(ends.size()) / Seconds() : 0.0; }
    // Microseconds, the first frame's wait from the start included.
    int64_t LongestGap() const
    {
        int64_t longest = ends.empty() ? 0 : ends.front() - start;
        for (size_t k = 1; k < ends.size(); ++k) longest = std::max(longest, ends[k] - ends[k - 1]);
        return longest;
    }
};

}  // namespace frame_meter
