// audio_bench's 256 looping voices rendered by the system's OpenAL library
// into a loopback device: the same tones, pitches, gains and positions, 60 s
// of 48 kHz stereo 16-bit output. Built only when the library's development
// package is installed; run it beside BM_Mix256LoopingVoices. Argument 1
// "point" asks for the nearest-sample resampler (the runner's own stepping)
// instead of the library's default.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "looping_voices.h"

namespace {

constexpr int kVoices = 256;
constexpr int kSeconds = 60;
constexpr int kRate = 48000;
constexpr int kBlock = 1024;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool point = argc > 1 && std::strcmp(argv[1], "point") == 0;
    auto open_loopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (open_loopback == nullptr || render == nullptr) {
        std::fprintf(stderr, "no loopback device\n");
        return 1;
    }
    ALCdevice* device = open_loopback(nullptr);
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, kRate, ALC_MONO_SOURCES, kVoices, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr || !alcMakeContextCurrent(context)) {
        std::fprintf(stderr, "no context\n");
        return 1;
    }
    LoopingVoices scene;
    if (!LoopingVoices_Make(scene, kVoices)) {
        std::fprintf(stderr, "could not make %d sources\n", kVoices);
        return 1;
    }
    for (ALuint s : scene.sources) {
        if (point) alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, 0);
        alSourcePlay(s);
    }
    std::vector<int16_t> block(size_t(kBlock) * 2);
    std::vector<double> runs;
    for (int r = 0; r < 3; ++r) {
        const double start = CpuSeconds();
        for (int done = 0; done < kSeconds * kRate; done += kBlock) render(device, block.data(), kBlock);
        runs.push_back(CpuSeconds() - start);
    }
    std::sort(runs.begin(), runs.end());
    std::printf("openal_cpu_s %.4f (runs %.4f %.4f %.4f) resampler %s\n", runs[1], runs[0], runs[1], runs[2],
                point ? "point" : "default");
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}
