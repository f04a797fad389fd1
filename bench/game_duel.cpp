// 3600 headless steps of the duel room: two fighters walking, guarding and
// charging under scripted keys, against the same room without fighters. The
// "us_per_step" counter is the wall time of one step (the offscreen draw
// included); the ratio of the two runs is the fighters' share.
#include <benchmark/benchmark.h>

#include <chrono>

#include "duel_harness.h"

namespace {

using namespace harness;

constexpr int kSteps = 3600;

Scenario Room(bool fighters)
{
    Scenario s;
    s.steps = kSteps;
    if (!fighters) return s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1, 0);
    s.fighters[1] = FighterSpec::Player("keyboardb", 196, -1, 1);
    s.setup = [] {
        for (CInstance* f : Fighters()) {
            MakeIdle(f);
            Set(f, "cold", 1.0);
        }
    };
    // A 240-step cycle: walk in, guard, charge, walk back.
    s.input = [](int step, Input& in) {
        const int t = step % 240;
        if (t < 80) {
            in.keys.insert('D');
            in.keys.insert(37);
        } else if (t < 100) {
            in.keys.insert('W');
            in.keys.insert(40);
        } else if (t < 160) {
            in.keys.insert('B');
            in.keys.insert(99);
        } else if (t < 230) {
            in.keys.insert('A');
            in.keys.insert(39);
        }
    };
    return s;
}

void RunGameDuel(benchmark::State& state, bool fighters)
{
    const Scenario s = Room(fighters);
    double wall_us = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = RunDuel(s);
        wall_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(r.steps_run);
    }
    state.counters["us_per_step"] = wall_us / (double(state.iterations()) * kSteps);
}

void BM_DuelRoomEmpty(benchmark::State& state) { RunGameDuel(state, false); }
void BM_DuelRoomTwoFighters(benchmark::State& state) { RunGameDuel(state, true); }

BENCHMARK(BM_DuelRoomEmpty)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuelRoomTwoFighters)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
