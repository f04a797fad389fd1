// The debug overlay's frame bookkeeping: named, coloured timings of the
// stages of a frame (nested, at most 1024 a frame) and the frame-rate
// statistics they give. It runs every frame whether or not the overlay is
// shown; the overlay's drawing (gfx/debug_overlay.h) reads it. Nothing here
// allocates once the frame is running.
#pragma once

#include <cstdint>

constexpr int kMaxFrameTimings = 1024;

struct FrameTiming {
    int64_t start = 0, end = 0;  // microseconds (Timing_GetMicroseconds)
    uint32_t colour = 0;         // device ARGB, drawn with red and blue swapped
    const char* name = "";       // static text
};

struct FrameRateStats {
    int32_t min_fps = 2147483647;
    int32_t max_fps = -2147483647 - 1;
    int32_t avg_fps = 30;
    int64_t frames = 0;
};

// Starts a frame: no records, then the "Total" timing.
void DebugOverlay_BeginFrame();
// Pushes a new innermost timing (ignored beyond 1024 a frame); begins a frame
// when none was started.
void DebugOverlay_BeginTiming(uint32_t colour, const char* name);
// Ends the innermost open timing; nothing when none is open.
void DebugOverlay_EndTiming();

// Closes the frame: ends the innermost open timing, measures the frame (the
// "Total" timing plus the previous present time) and counts it in the
// statistics after the first 100 frames. Answers the frame's whole fps; the
// frame is no longer started.
int32_t DebugTimings_EndFrame(int64_t previous_present_time);

bool DebugTimings_FrameStarted();  // [for tests]
int64_t DebugTimings_FrameStart();
int DebugTimings_Count();
int DebugTimings_Depth();  // [for tests]
const FrameTiming& DebugTimings_Get(int index);
// 1,000,000 / the last closed frame's "Total" microseconds; a frame of 0
// microseconds keeps the previous rate.
double DebugTimings_RealFps();
const FrameRateStats& DebugTimings_Stats();
void DebugTimings_Reset();

// Ends the timing it began when it goes out of scope, whatever path leaves.
struct ScopedDebugTiming {
    ScopedDebugTiming(uint32_t colour, const char* name) { DebugOverlay_BeginTiming(colour, name); }
    ~ScopedDebugTiming() { DebugOverlay_EndTiming(); }
    ScopedDebugTiming(const ScopedDebugTiming&) = delete;
    ScopedDebugTiming& operator=(const ScopedDebugTiming&) = delete;
};
