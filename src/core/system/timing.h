// The microsecond clock, the frame loop's precise wait and game time.
// Timing_GetMicroseconds counts from Timing_Init; Timing_Sleep blocks in the
// kernel for the whole milliseconds before the sleep margin and spends the
// margin pumping OS events and polling the clock. The clock source, the
// blocking sleep and the event pump can be replaced (tests drive them by hand);
// Timing_Reset restores the defaults.
#pragma once

#include <cstdint>

void Timing_Init();
int64_t Timing_GetMicroseconds();

// Waits that many microseconds (at most 3 s); 0 or less returns at once.
void Timing_Sleep(int64_t microseconds);
void Timing_SleepMicroseconds(int64_t microseconds);

// Whole milliseconds at the end of each wait spent polling; 10 by default.
int Timing_GetSleepMargin();
void Timing_SetSleepMargin(int milliseconds);

// Raw clock in microseconds (default: the monotonic clock). Null restores it.
using TimingClock = int64_t (*)();
void Timing_SetClock(TimingClock clock);  // [for tests]
// Blocking sleep of whole milliseconds (default: the OS sleep). Null restores it.
using TimingBlockingSleep = void (*)(int64_t milliseconds);
void Timing_SetBlockingSleep(TimingBlockingSleep sleep);  // [for tests]
// Drains the OS event queue while a wait polls; supplied by the window layer,
// which runs it on the main thread only. Null: nothing is pumped.
using TimingMessagePump = void (*)();
void Timing_SetMessagePump(TimingMessagePump pump);
TimingMessagePump Timing_GetMessagePump();  // [for tests]

// Defaults for clock, sleeper, pump and margin; start value 0; the game's
// timing source back to real time.
void Timing_Reset();  // [for tests]

// Game time: real time, or one fixed step per update when a target speed is set.
struct CTimingSource {
    int64_t elapsed = 0;      // microseconds added by Update while not paused
    int64_t last_stamp = 0;   // microseconds of the previous update
    bool paused = false;
    double target_fps = 0.0;  // 0 or less: measure real time
    int64_t last_delta = 0;   // microseconds between the two latest updates

    void SetFPS(double target);
    void Reset();
    void Update();
    double GetFPS() const;
};

// The process-wide timing source the frame loop updates.
extern CTimingSource GameTimingSource;
