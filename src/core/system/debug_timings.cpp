/*
 * Measures a frame as a stack of timings laid over a flat list of records. Begin appends a record
 * and pushes its index; End pops the index and stamps the end time, so the records stay in start
 * order. Closing the frame turns record 0 into frame rates, and the records stay readable until
 * the next frame begins.
 */
#include "core/system/debug_timings.h"

#include "core/system/timing.h"

namespace {

struct TimingsState {
    FrameTiming records[kMaxFrameTimings];
    int open[kMaxFrameTimings];  // indices of the open records, innermost last
    int count = 0;
    int depth = 0;
    bool started = false;
    int64_t frame_start = 0;
    double real_fps = 0.0;
    int32_t fps = 0;
    FrameRateStats stats;
};

TimingsState g_timings;

}  // namespace

void DebugOverlay_BeginFrame()
{
    TimingsState& t = g_timings;
    t.depth = 0;
    t.count = 0;
    t.started = true;
    t.frame_start = Timing_GetMicroseconds();
    // The started flag is already set, so BeginTiming does not call back into BeginFrame. With the
    // count at 0 this timing becomes record 0, which EndFrame reads as the whole frame.
    DebugOverlay_BeginTiming(0xFF000080u, "Total");
}

void DebugOverlay_BeginTiming(uint32_t colour, const char* name)
{
    TimingsState& t = g_timings;
    if (!t.started) DebugOverlay_BeginFrame();
    if (t.count >= kMaxFrameTimings) return;
    const int64_t now = Timing_GetMicroseconds();
    t.records[t.count] = FrameTiming{now, now, colour, name != nullptr ? name : ""};
    // Depth rises only together with count and so never passes it: the one limit check above
    // guards both arrays.
    t.open[t.depth++] = t.count++;
}

void DebugOverlay_EndTiming()
{
    TimingsState& t = g_timings;
    if (t.depth <= 0) return;
    t.records[t.open[--t.depth]].end = Timing_GetMicroseconds();
}

int32_t DebugTimings_EndFrame(int64_t previous_present_time)
{
    TimingsState& t = g_timings;
    if (!t.started) DebugOverlay_BeginFrame();
    if (t.depth > 0) DebugOverlay_EndTiming();
    const FrameTiming& total = t.records[0];
    const int64_t total_us = total.end - total.start;
    // For example, a total of 16000 and a present time of 4000 make 20000 microseconds: fps is 50,
    // while real_fps leaves the present time out and gives 62.5.
    const int64_t frame_us = total_us + previous_present_time;
    // A frame measured as 0 keeps the previous rate rather than dividing by it.
    if (frame_us > 0) t.fps = int32_t(1000000 / frame_us);
    if (total_us > 0) t.real_fps = 1000000.0 / double(total_us);

    FrameRateStats& s = t.stats;
    if (s.frames > 100) {
        if (t.fps < s.min_fps) s.min_fps = t.fps;
        if (t.fps > s.max_fps) s.max_fps = t.fps;
        // The newest frame weighs half: from 30, two frames at 60 give 45, then 52.
        s.avg_fps = int32_t((int64_t(t.fps) + s.avg_fps) / 2);
    }
    ++s.frames;
    t.started = false;
    return t.fps;
}

bool DebugTimings_FrameStarted() { return g_timings.started; }
int64_t DebugTimings_FrameStart() { return g_timings.frame_start; }
int DebugTimings_Count() { return g_timings.count; }
int DebugTimings_Depth() { return g_timings.depth; }
const FrameTiming& DebugTimings_Get(int index) { return g_timings.records[index]; }
double DebugTimings_RealFps() { return g_timings.real_fps; }
const FrameRateStats& DebugTimings_Stats() { return g_timings.stats; }

void DebugTimings_Reset()
{
    TimingsState& t = g_timings;
    t.count = t.depth = 0;
    t.started = false;
    t.frame_start = 0;
    t.real_fps = 0.0;
    t.fps = 0;
    t.stats = FrameRateStats{};
}
