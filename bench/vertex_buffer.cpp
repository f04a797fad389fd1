// Script vertex buffers: 100,000 vertices (3D position, colour, texture
// coordinate) written through the checked and the release-mode writers, as a
// script calls them, then submitted into the vertex batch on the recording
// fake (which keeps no vertex copies here). The plain copy of the same bytes,
// measured in the same run, is the floor a submit can reach.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/values/rvalue.h"
#include "draw/builtins/builtins_graphics.h"
#include "gfx/pipeline/batch.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/vertex_buffer.h"
#include "gfx/pipeline/vertex_format.h"
#include "script/builtins/builtin_registry.h"

namespace {

constexpr int kVertices = 100000;

BuiltinRoutine Routine(const char* name)
{
    int id = -1;
    Builtin_Find(name, &id);
    BuiltinRoutine r = nullptr;
    Builtin_Get(id, nullptr, &r, nullptr, nullptr);
    return r;
}

struct Setup {
    FakeDevice* fake = nullptr;
    double format = -1, buffer = -1;

    bool Start(benchmark::State& state)
    {
        Graphics_ResetAll();
        Builtin_FreeAll();
        Vertex_RegisterFunctions();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        if (!GR_D3D_Init(nullptr, 640, 480, 0, &error)) {
            state.SkipWithError(error.c_str());
            return false;
        }
        fake = static_cast<FakeDevice*>(GR_Device());
        fake->keep_vertices = false;
        std::string ignored;
        VertexFormat_BuildBegin(&ignored);
        VertexFormat_BuildAdd("", 3, 1, &ignored);
        VertexFormat_BuildAdd("", 5, 2, &ignored);
        VertexFormat_BuildAdd("", 2, 4, &ignored);
        format = VertexFormat_BuildEnd(&ignored);
        buffer = VertexBuffer_Create(kVertices * 24);
        return true;
    }
    ~Setup()
    {
        Builtin_FreeAll();
        GR_Shutdown();
        Graphics_ResetAll();
    }

    // The three writer calls of every vertex, through the registered routines.
    void Write()
    {
        const BuiltinRoutine begin = Routine("vertex_begin"), end = Routine("vertex_end");
        const BuiltinRoutine position = Routine("vertex_position_3d"), colour = Routine("vertex_colour"),
                             texcoord = Routine("vertex_texcoord");
        RValue result = RValue_MakeUndefined();
        RValue args[4] = {RValue_MakeReal(buffer), RValue_MakeReal(format), RValue_MakeReal(0), RValue_MakeReal(0)};
        begin(&result, nullptr, nullptr, 2, args);
        for (int i = 0; i < kVertices; ++i) {
            args[1].val = double(i & 1023);
            args[2].val = double(i >> 10);
            args[3].val = 0;
            position(&result, nullptr, nullptr, 4, args);
            args[1].val = double(0xFFFFFF & (i * 2654435761u));
            args[2].val = 1;
            colour(&result, nullptr, nullptr, 3, args);
            args[1].val = 0.5;
            args[2].val = 0.25;
            texcoord(&result, nullptr, nullptr, 3, args);
        }
        end(&result, nullptr, nullptr, 1, args);
    }
};

void PerVertex(benchmark::State& state)
{
    // Seconds per vertex (shown with an SI prefix: "n" is nanoseconds).
    state.counters["per_vertex"] =
        benchmark::Counter(double(state.iterations()) * kVertices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WriteChecked(benchmark::State& state)
{
    Setup s;
    if (!s.Start(state)) return;
    for (auto _ : state) s.Write();
    PerVertex(state);
}

void BM_WriteUnchecked(benchmark::State& state)
{
    Setup s;
    if (!s.Start(state)) return;
    Vertex_SetChecked(false);
    for (auto _ : state) s.Write();
    PerVertex(state);
}

// Submit and the batch's flush of the copied vertices to the device.
void BM_Submit(benchmark::State& state)
{
    Setup s;
    if (!s.Start(state)) return;
    s.Write();
    const BuiltinRoutine submit = Routine("vertex_submit");
    RValue args[3] = {RValue_MakeReal(s.buffer), RValue_MakeReal(4), RValue_MakeReal(-1)};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        submit(&result, nullptr, nullptr, 3, args);
        GraphicsFlush();
        state.PauseTiming();
        GR_Batch_EndFrame();
        s.fake->ClearLog();
        state.ResumeTiming();
    }
    PerVertex(state);
}

// The same 2,400,000 bytes copied once: the floor of a submit.
void BM_PlainCopy(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t(kVertices) * 24, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    PerVertex(state);
}

BENCHMARK(BM_WriteChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteUnchecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Submit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace
