#include "core/system/timing.h"

#include <atomic>

#include "os/system/clock.h"

namespace {

constexpr int DEFAULT_SLEEP_MARGIN_MS = 10;
constexpr int64_t LONGEST_SLEEP_US = 3000000;
// The longest fixed step of a target speed: a day. A speed near 0 (a script
// may set 1e-300) would otherwise step past what 64 bits hold.
constexpr int64_t LONGEST_FIXED_STEP_US = int64_t{86400} * 1000000;

// The clock may be read from any thread; the rest is main-thread state.
std::atomic<TimingClock> g_clock {OS_ClockMicroseconds};
std::atomic<int64_t> g_start {0};
TimingBlockingSleep g_blocking_sleep = OS_SleepMilliseconds;
TimingMessagePump g_pump = nullptr;
int g_sleep_margin_ms = DEFAULT_SLEEP_MARGIN_MS;

int64_t read_clock() { return g_clock.load(std::memory_order_relaxed)(); }

}  // namespace

CTimingSource GameTimingSource;

void Timing_Init() { g_start.store(read_clock(), std::memory_order_relaxed); }

int64_t Timing_GetMicroseconds() { return read_clock() - g_start.load(std::memory_order_relaxed); }

void Timing_Sleep(int64_t microseconds)
{
    if (microseconds <= 0) return;
    if (microseconds > LONGEST_SLEEP_US - 1) microseconds = LONGEST_SLEEP_US;

    const int64_t start = Timing_GetMicroseconds();
    const int64_t due = start + microseconds;

    // A negative margin would block past the due time; treat it as none.
    const int64_t margin_us = g_sleep_margin_ms > 0 ? int64_t(g_sleep_margin_ms) * 1000 : 0;
    const int64_t block_ms = (microseconds - margin_us) / 1000;
    if (block_ms > 0) g_blocking_sleep(block_ms);

    // The kernel's timer is coarse: spend the margin pumping and polling.
    for (;;) {
        if (g_pump) g_pump();
        const int64_t now = Timing_GetMicroseconds();
        if (now >= due || now < start) break;
    }
}

void Timing_SleepMicroseconds(int64_t microseconds) { Timing_Sleep(microseconds); }

int Timing_GetSleepMargin() { return g_sleep_margin_ms; }
void Timing_SetSleepMargin(int milliseconds) { g_sleep_margin_ms = milliseconds; }

void Timing_SetClock(TimingClock clock)
{
    g_clock.store(clock ? clock : OS_ClockMicroseconds, std::memory_order_relaxed);
}

void Timing_SetBlockingSleep(TimingBlockingSleep sleep) { g_blocking_sleep = sleep ? sleep : OS_SleepMilliseconds; }

void Timing_SetMessagePump(TimingMessagePump pump) { g_pump = pump; }
TimingMessagePump Timing_GetMessagePump() { return g_pump; }

void Timing_Reset()
{
    Timing_SetClock(nullptr);
    Timing_SetBlockingSleep(nullptr);
    g_pump = nullptr;
    g_sleep_margin_ms = DEFAULT_SLEEP_MARGIN_MS;
    g_start.store(0, std::memory_order_relaxed);
    GameTimingSource = CTimingSource {};
}

void CTimingSource::SetFPS(double target)
{
    target_fps = target;
    elapsed = 0;
    last_stamp = target > 0.0 ? Timing_GetMicroseconds() : 0;
    last_delta = 0;
    paused = false;
}

void CTimingSource::Reset() { SetFPS(target_fps); }

void CTimingSource::Update()
{
    int64_t stamp;
    if (target_fps > 0.0) {
        const double step = (1.0 / target_fps) * 1000000.0;
        stamp = last_stamp + (step < double(LONGEST_FIXED_STEP_US) ? int64_t(step) : LONGEST_FIXED_STEP_US);
    } else {
        stamp = Timing_GetMicroseconds();
    }
    last_delta = stamp - last_stamp;
    if (!paused) elapsed += last_delta;
    last_stamp = stamp;
}

double CTimingSource::GetFPS() const
{
    if (target_fps > 0.0) return target_fps;
    if (last_delta > 0) return 1000000.0 / double(last_delta);
    return 30.0;
}
