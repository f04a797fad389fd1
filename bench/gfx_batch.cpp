// 100,000 coloured quads a frame through the vertex batch into an offscreen
// target: on OpenGL (SDL's offscreen driver, Mesa's software renderer unless a
// GPU driver is there) and on the recording fake (the batch's own cost).
#include <benchmark/benchmark.h>

#include <string>

#include "gfx/pipeline/batch.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/startup.h"

namespace {

// Draws the same 100,000 small quads into one offscreen target each frame and reports draw calls
// per frame and quads per second. run starts a device on one of two backends; each pass then binds
// and clears the target, lets draw_quads write vertices straight into the batch, flushes, and
// reads one pixel back before the back buffer is bound again and the frame ends. The target is
// made once and released before Graphics_Stop.
constexpr int kQuads = 100000;
constexpr int kWidth = 1024, kHeight = 768;

void draw_quads()
{
    for (int i = 0; i < kQuads; ++i) {
        // Taking 4 off the size keeps a quad's far edge inside the target: for i = 200, x is 1400
        // % 1020 = 380 and y is 2600 % 764 = 308.
        const float x = (float)(i * 7 % (kWidth - 4)), y = (float)(i * 13 % (kHeight - 4));
        // The product wraps at 32 bits and the shift leaves 24 bits of colour under a full alpha:
        // i = 1 gives 0xFF9E3779.
        const uint32_t c = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
        auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, nullptr, kLayoutColour, 6));
        v[0] = {x, y, 0, c};
        v[1] = {x + 4, y, 0, c};
        v[2] = {x, y + 4, 0, c};
        v[3] = {x + 4, y, 0, c};
        v[4] = {x + 4, y + 4, 0, c};
        v[5] = {x, y + 4, 0, c};
    }
}

void run(benchmark::State& state, bool opengl)
{
    GraphicsStartOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.headless = true;
    std::string error;
    if (!opengl) {
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        if (!GR_D3D_Init(nullptr, kWidth, kHeight, 0, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    } else if (!Graphics_Start(options, &error) || !Graphics_IsRendering()) {
        state.SkipWithError(("no OpenGL device: " + error).c_str());
        Graphics_Stop();
        return;
    }
    GfxDevice* device = GR_Device();
    DeviceRenderTarget* target = device->CreateRenderTarget(kWidth, kHeight);
    int64_t calls = 0, frames = 0;
    for (auto _ : state) {
        Start_Frame();
        device->SetRenderTarget(0, target);
        GR_Viewport_Set(0, 0, kWidth, kHeight);
        GR_View_SetProjection(0, 0, kWidth, kHeight, 0);
        GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
        const int64_t before = GR_Batch_Stats().draw_calls;
        draw_quads();
        // Flushed before the counter is read again, so that quads still waiting in the batch count
        // towards this frame.
        GraphicsFlush();
        calls += GR_Batch_Stats().draw_calls - before;
        uint32_t pixel;
        device->ReadPixels(target, 0, 0, 1, 1, &pixel);  // waits for the frame's drawing
        DeviceRenderTarget* bb = device->GetBackBuffer();
        device->SetRenderTarget(0, bb);
        device->Release(bb);
        End_Frame(false);
        ++frames;
    }
    state.counters["draw_calls_per_frame"] = frames ? (double)calls / (double)frames : 0;
    state.counters["quads_per_second"] = benchmark::Counter((double)kQuads * (double)frames, benchmark::Counter::kIsRate);
    device->Release(target);
    Graphics_Stop();
}

void BM_QuadsOpenGL(benchmark::State& state) { run(state, true); }
void BM_QuadsBatchOnly(benchmark::State& state) { run(state, false); }

// Measured in wall time, since waiting for the drawing in ReadPixels need not use this thread's
// CPU time.
BENCHMARK(BM_QuadsOpenGL)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_QuadsBatchOnly)->Unit(benchmark::kMillisecond);

}  // namespace
