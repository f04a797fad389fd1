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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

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
    std::vector<std::vector<int16_t>> tones(8);
    std::vector<ALuint> buffers(tones.size());
    alGenBuffers(ALsizei(buffers.size()), buffers.data());
    for (size_t t = 0; t < tones.size(); ++t) {
        tones[t].resize(22050 + 3001 * t);
        for (size_t i = 0; i < tones[t].size(); ++i)
            tones[t][i] = int16_t(8000.0 * std::sin(0.01 * double(t + 1) * double(i)));
        alBufferData(buffers[t], AL_FORMAT_MONO16, tones[t].data(), ALsizei(tones[t].size() * 2), 44100);
    }
    std::vector<ALuint> sources(kVoices);
    alGenSources(kVoices, sources.data());
    if (alGetError() != AL_NO_ERROR) {
        std::fprintf(stderr, "could not make %d sources\n", kVoices);
        return 1;
    }
    for (int v = 0; v < kVoices; ++v) {
        const ALuint s = sources[size_t(v)];
        alSourcei(s, AL_BUFFER, ALint(buffers[size_t(v) % buffers.size()]));
        alSourcei(s, AL_LOOPING, 1);
        alSourcef(s, AL_PITCH, 0.5f + float(v % 37) * 0.04f);
        alSourcef(s, AL_GAIN, 0.05f + float(v % 11) * 0.01f);
        alSource3f(s, AL_POSITION, float(v % 7) - 3.0f, 0.0f, -1.0f);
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
