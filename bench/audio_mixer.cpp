// The mixing pass at load: 256 looping voices from 44.1 kHz mono 16-bit
// buffers, each at its own pitch and gain, mixed into 60 s of 48 kHz stereo
// 16-bit output on the hand-stepped device.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "looping_voices.h"

namespace {

constexpr int VOICES = 256;
constexpr uint32_t SECONDS = 60;

void BM_Mix256LoopingVoices(benchmark::State& state)
{
    ALu_Reset();
    ALCdevice_manual* device = ALu_OpenManualDevice();
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);

    LoopingVoices scene;
    if (!LoopingVoices_Make(scene, VOICES)) {
        state.SkipWithError("the voices could not be made");
        return;
    }
    for (ALuint s : scene.sources) alSourcePlay(s);

    const uint32_t frames = SECONDS * device->frequency;
    std::vector<int16_t> block(size_t(device->update_size) * 2);
    for (auto _ : state) {
        for (uint32_t done = 0; done < frames; done += device->update_size) {
            ALu_MixBlock(device, block.data(), device->update_size);
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.counters["voices"] = VOICES;
    state.counters["audio_seconds"] = SECONDS;
    state.counters["realtime_x"] = benchmark::Counter(double(SECONDS) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);

    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    delete device;
    ALu_Reset();
}

}  // namespace

BENCHMARK(BM_Mix256LoopingVoices)->Unit(benchmark::kMillisecond)->MinTime(2.0);
