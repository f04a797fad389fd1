// One minute of stereo MP3 music (128 kbit/s, encoded once with the lame
// encoder) played through the media device: open, play and run the decoder
// and the mixer by hand until the track ends. The counter gives the time as
// a fraction of the minute it plays for.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"
#include "audio/mixer/media_device.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kRate = 44100;

// Writes a stereo WAV of two tones and encodes it; "" when the encoder fails.
std::string music_file()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string wav = (dir / "bench_music.wav").string();
    const std::string mp3 = (dir / "bench_music.mp3").string();
    std::vector<int16_t> samples(size_t(kSeconds) * kRate * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = double(i) / kRate;
        samples[2 * i] = int16_t(9000.0 * std::sin(2 * M_PI * 220.0 * t) + 3000.0 * std::sin(2 * M_PI * 1320.0 * t));
        samples[2 * i + 1] = int16_t(9000.0 * std::sin(2 * M_PI * 330.0 * t));
    }
    std::ofstream out(wav, std::ios::binary);
    auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(bytes));
    out.close();
    const std::string command = "lame --quiet -b 128 '" + wav + "' '" + mp3 + "'";
    return std::system(command.c_str()) == 0 ? mp3 : std::string();
}

void BM_MinuteOfMp3ThroughTheMediaDevice(benchmark::State& state)
{
    static const std::string path = music_file();
    if (path.empty()) {
        state.SkipWithError("the lame encoder is needed (scripts/deps.sh)");
        return;
    }
    ALu_Reset();
    ALCdevice_manual* device = ALu_OpenManualDevice();
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    MediaDevice_SetManual(true);
    CommandDevice& media = MediaDevice_Get();
    std::string reply;
    for (auto _ : state) {
        media.Send("open \"" + path + "\" type mpegvideo alias Music", &reply);
        media.Send("play Music", &reply);
        do {
            MediaDevice_Pump();
            device->Step(4800);
            device->output.clear();
            media.Send("status Music mode", &reply);
        } while (reply == "playing");
        media.Send("close Music", &reply);
    }
    state.counters["fraction_of_play_time"] = benchmark::Counter(
        double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    MediaDevice_SetManual(false);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    delete device;
    ALu_Reset();
}
BENCHMARK(BM_MinuteOfMp3ThroughTheMediaDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
