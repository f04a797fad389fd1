// One frame (step and draw) of the duel room dressed as a snowy grass stage
// (the grass row in snow, the wind of the snow settings, snow, fog) beside
// the same room with only the grass row, on the recording fake device. The
// duel runs headless from its embedded data with a hand-driven clock; each
// benchmark warms the weather up to its steady state, then times single
// frames between the frame loop's end-of-frame calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/system/timing.h"
#include "game/arena/arena_api.h"
#include "game/duel_assets.h"
#include "game/game_data.h"
#include "gfx/device/graphics_device.h"
#include "main/install.h"
#include "runner/loop/command_line.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_room.h"
#include "runner/loop/run_state.h"
#include "runner/loop/runner_hooks.h"
#include "runner/loop/runner_main.h"

namespace {

constexpr int kWarmUp = 600;   // snow flakes live up to about 300 steps
constexpr int kMeasured = 300;

int64_t g_now = 0;
int64_t Clock() { return g_now; }
void Sleep(int64_t milliseconds) { g_now += milliseconds * 1000; }
void Pump() { g_now += 1; }

bool g_weather = false;
int g_frame = 0;
int g_room_frames = -1;
bool g_fake = false;
int g_instances = 0;
std::chrono::steady_clock::time_point g_last;
std::vector<double> g_seconds;

void DressStage()
{
    using namespace arena;
    for (int i = 1; i < 36; i += 2) {
        CInstance* tuft = Create(8.0 * i, 160, asset::obj_grass);
        if (tuft == nullptr) continue;
        if (g_weather) {
            tuft->SetSpriteIndex(int32_t(Choose({asset::spr_sgrass, asset::spr_sgrass2})));
            SetNum(tuft, var::snow, 1);
        }
    }
    if (!g_weather) return;
    if (CInstance* wind = Create(0, 0, asset::obj_windcontroller)) SetNum(wind, var::force, 0.2);
    Create(0, 0, asset::obj_snowcontroller);
    Create(0, 0, asset::obj_fogcontroller);
}

void EndFrame(bool)
{
    const auto now = std::chrono::steady_clock::now();
    if (g_frame++ == 0) {
        g_fake = GR_Graphics().backend == GraphicsBackend::kRecordingFake;
        Command_GotoRoom(asset::room0);
        return;
    }
    if (Run_State().room_index != asset::room0) return;
    if (++g_room_frames == 0) DressStage();
    if (g_room_frames > kWarmUp) g_seconds.push_back(std::chrono::duration<double>(now - g_last).count());
    g_last = std::chrono::steady_clock::now();
    if (int(g_seconds.size()) >= kMeasured) {
        g_instances = Run_State().room ? Run_State().room->instances.count : 0;
        Run_State().room_command = ROOM_COMMAND_END;
    }
}

// The runner and the duel installed headless on the hand-driven clock,
// ending each frame with endFrame.
void InstallDuel(void (*endFrame)(bool))
{
    g_now = 1000000;
    Game_ResetRefs();
    Run_ResetAll();
    Timing_SetClock(Clock);
    Timing_SetBlockingSleep(Sleep);
    Timing_SetSleepMargin(0);
    Runner_Settings().headless = true;
    Runner_Settings().exe_path = "/nonexistent/duel";
    Runner_InstallAll();
    Timing_SetMessagePump(Pump);
    Game_Install();
    Runner_Hooks().end_frame = endFrame;
}

void UninstallDuel()
{
    Runner_Hooks().end_frame = nullptr;
    Runner_ResetInstalled();
    Game_ResetRefs();
}

// Runs the duel headless until the frames are measured.
void RunDuel(bool weather)
{
    // The offscreen GL driver is kept out so the recording fake stands in.
    setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so", 1);
    g_weather = weather;
    g_frame = 0;
    g_room_frames = -1;
    g_seconds.clear();
    InstallDuel(EndFrame);
    Runner_Main();
    UninstallDuel();
}

void Frame(benchmark::State& state, bool weather)
{
    RunDuel(weather);
    size_t i = 0;
    for (auto _ : state) state.SetIterationTime(g_seconds[i++ % g_seconds.size()]);
    state.SetLabel(g_fake ? "recording fake" : "OpenGL");
    state.counters["instances"] = g_instances;
}

void BM_SnowyGrassStageFrame(benchmark::State& state) { Frame(state, true); }
void BM_GrassOnlyFrame(benchmark::State& state) { Frame(state, false); }

// The duel from start-up to the end of its first frame in the first room
// (the embedded data file read, its chunks loaded, the room built and
// drawn once): process CPU seconds, texture decoding threads included.
double g_start_cpu = 0.0, g_first_frame_cpu = 0.0;

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void EndFirstFrame(bool)
{
    g_first_frame_cpu = ProcessCpuSeconds() - g_start_cpu;
    Run_State().room_command = ROOM_COMMAND_END;
}

void BM_DuelStartToFirstRoom(benchmark::State& state)
{
    setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so", 1);
    for (auto _ : state) {
        InstallDuel(EndFirstFrame);
        g_first_frame_cpu = 0.0;
        g_start_cpu = ProcessCpuSeconds();
        Runner_Main();
        state.SetIterationTime(g_first_frame_cpu);
        UninstallDuel();
    }
}

BENCHMARK(BM_DuelStartToFirstRoom)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrassOnlyFrame)->UseManualTime()->Iterations(kMeasured)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnowyGrassStageFrame)->UseManualTime()->Iterations(kMeasured)->Unit(benchmark::kMillisecond);

}  // namespace
