// The mixing pass at load: 256 looping voices from 44.1 kHz mono 16-bit
// buffers, each at its own pitch and gain, mixed into 60 s of 48 kHz stereo
// 16-bit output on the hand-stepped device.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"

namespace {

constexpr int VOICES = 256;
constexpr uint32_t SECONDS = 60;

void BM_Mix256LoopingVoices(benchmark::State& state)
{
    ALu_Reset();
    ALCdevice_manual* device = ALu_OpenManualDevice();
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);

    // A handful of tones of different lengths, shared by the voices.
    std::vector<std::vector<int16_t>> tones(8);
    std::vector<ALuint> buffers(tones.size());
    alGenBuffers(ALsizei(buffers.size()), buffers.data());
    for (size_t t = 0; t < tones.size(); ++t) {
        tones[t].resize(22050 + 3001 * t);
        for (size_t i = 0; i < tones[t].size(); ++i)
            tones[t][i] = int16_t(8000.0 * std::sin(0.01 * double(t + 1) * double(i)));
        alBufferData(buffers[t], AL_FORMAT_MONO16, tones[t].data(), ALsizei(tones[t].size() * 2), 44100);
    }
    std::vector<ALuint> sources(VOICES);
    alGenSources(VOICES, sources.data());
    for (int v = 0; v < VOICES; ++v) {
        alSourcei(sources[size_t(v)], AL_BUFFER, ALint(buffers[size_t(v) % buffers.size()]));
        alSourcei(sources[size_t(v)], AL_LOOPING, 1);
        alSourcef(sources[size_t(v)], AL_PITCH, 0.5f + float(v % 37) * 0.04f);
        alSourcef(sources[size_t(v)], AL_GAIN, 0.05f + float(v % 11) * 0.01f);
        alSource3f(sources[size_t(v)], AL_POSITION, float(v % 7) - 3.0f, 0.0f, -1.0f);
        alSourcePlay(sources[size_t(v)]);
    }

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
