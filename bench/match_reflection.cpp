// A frame of a match on a water stage, with the reflection pass and with the
// water setting off: the whole duel runs in-process in a window (Xvfb and
// Mesa's software OpenGL in the lab), and the steps between two marks are
// timed.
#include <benchmark/benchmark.h>

#include <chrono>

#include "../tests/game/match/match_run.h"

namespace {

using namespace matchrun;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 60, kTimed = 240;
Clock::time_point g_start;
double g_seconds = 0;

void WaterStageFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_setup = MatchSetup();
        g_setup.headless = false;
        g_setup.stagepick = "grass";
        g_setup.water = double(state.range(0));
        g_before = [](int step) {
            if (step == kWarmUp) g_start = Clock::now();
            if (step == kWarmUp + kTimed)
                g_seconds = std::chrono::duration<double>(Clock::now() - g_start).count();
        };
        g_seconds = 0;
        if (Play(kWarmUp + kTimed + 1) != 0 || g_seconds <= 0) {
            state.SkipWithError("the duel did not run");
            Stop();
            return;
        }
        Stop();
        state.SetIterationTime(g_seconds / kTimed);
    }
    state.SetLabel(state.range(0) ? "reflection" : "water off");
}
BENCHMARK(WaterStageFrame)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
