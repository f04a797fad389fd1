// 100,000 live particles in one system of one type: a disk at size 0.0625
// (4 x 4 pixels), life 600 steps, direction 0-360, speed 0.5-2, gravity 0.02
// toward 270, two colours over the life, alpha 1 to 0, kept at about 100,000
// by a stream of 167 a step after a 600-step warm-up. Measured: the step
// alone, and step + draw + present in a 1024 x 768 window with vsync off
// (run under Xvfb; the median of 300 frames after 120).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/maths/random.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "draw/sprites/runner_images.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/embedded_image.h"
#include "gfx/frame/frame.h"
#include "gfx/device/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/startup.h"
#include "gfx/pipeline/transform.h"

namespace {

// Holds a particle system at a steady load and times it, once as a bare update and once as a whole
// frame drawn to a window. Both benchmarks get the same seeded workload from one helper, which
// frees existing particles and warms the system up before timing starts. The frame benchmark has
// to start graphics, register the images and create the textures first, and it tears them down in
// reverse order.
constexpr int kWidth = 1024, kHeight = 768;

int32_t MakeWorkload()
{
    Particle_FreeAll();
    Random_Seed(1);
    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    Particle_TypeShape(t, kShapeDisk);
    Particle_TypeSize(t, 0.0625f, 0.0625f, 0, 0);
    // Equal bounds give each particle the same life, which keeps the population level once births
    // and deaths balance.
    Particle_TypeLife(t, 600, 600);
    Particle_TypeDirection(t, 0, 360, 0, 0);
    Particle_TypeSpeed(t, 0.5f, 2, 0, 0);
    Particle_TypeGravity(t, 0.02f, 270);
    Particle_TypeColour2(t, 0x20A0FF, 0xFF4020);
    Particle_TypeAlpha2(t, 1, 0);
    const int32_t em = Particle_EmitterCreate(ps);
    Particle_EmitterRegion(ps, em, 312, 712, 184, 384, kRegionRectangle, kDistrLinear);
    Particle_EmitterStream(ps, em, t, 167);
    // One full life of steps: 167 births a step over 600 steps gives 100,200 particles, and from
    // then on deaths offset births.
    for (int i = 0; i < 600; ++i) ParticleSystem_Update(ps);
    return ps;
}

void BM_ParticleStep(benchmark::State& state)
{
    const int32_t ps = MakeWorkload();
    for (auto _ : state) ParticleSystem_Update(ps);
    state.counters["particles"] = Particle_ParticlesCount(ps);
    Particle_FreeAll();
}
BENCHMARK(BM_ParticleStep)->Unit(benchmark::kMillisecond);

void BM_ParticleFrame(benchmark::State& state)
{
    GraphicsStartOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.headless = std::getenv("DISPLAY") == nullptr;
    std::string error;
    if (!Graphics_Start(options, &error) || !Graphics_IsRendering()) {
        state.SkipWithError(("no OpenGL window: " + error).c_str());
        // Also reached when the start succeeded but nothing renders, so graphics must still be
        // stopped.
        Graphics_Stop();
        return;
    }
    // With vsync on, presenting would wait for the display, and the median would show its refresh
    // interval instead of the work.
    Display_SetVSync(false);
    // This vector outlives the EmbeddedImage_Reset below, so the registered data stays valid
    // throughout.
    const std::vector<uint8_t> images = RunnerImage_BuildTable();
    EmbeddedImage_Register(images.data(), images.size());
    Particle_CreateTextures();
    const int32_t ps = MakeWorkload();
    const int64_t draw_calls_before = GR_Batch_Stats().draw_calls;
    int64_t frames = 0;
    auto frame = [&] {
        ParticleSystem_Update(ps);
        Start_Frame();
        GR_Viewport_Set(0, 0, kWidth, kHeight);
        GR_View_SetProjection(0, 0, kWidth, kHeight, 0);
        GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
        ParticleSystem_Draw(ps);
        GraphicsFlush();
        End_Frame(true);
        ++frames;
    };
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        // These frames are left out of the median, though the library's own time for the pass
        // includes them.
        for (int i = 0; i < 120; ++i) frame();
        for (int i = 0; i < 300; ++i) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(times.begin(), times.end());
    // Of 300 sorted times this takes index 150, the upper of the middle two, so a few slow frames
    // hardly move it.
    state.counters["median_ms_per_frame"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["particles"] = Particle_ParticlesCount(ps);
    // Divides by all 420 frames, untimed ones included, because the starting count was taken
    // before them: 840 calls would give 2.
    state.counters["draw_calls_per_frame"] =
        double(GR_Batch_Stats().draw_calls - draw_calls_before) / double(frames > 0 ? frames : 1);
    Particle_FreeAll();
    Particle_FreeTextures();
    EmbeddedImage_Reset();
    Graphics_Stop();
}
BENCHMARK(BM_ParticleFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
