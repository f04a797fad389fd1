// Ogg Vorbis sounds from memory: decoded whole (DecompressOgg, as sounds
// set to decompress at load), their facts read, and streamed on a voice as
// compressed sounds play, for a few mixed blocks.
#include <cstdlib>
#include <vector>

#include "audio/mixer/ogg_audio.h"
#include "fuzz_support.h"
#include "mixer_support.h"

namespace {

constexpr int kVoices = 2;
std::vector<ALuint> g_sources;

void StartStreaming()
{
    Fuzz_Mixer();
    OggAudio_Reset();
    g_sources.assign(kVoices, 0);
    alGenSources(kVoices, g_sources.data());
    OggEngineHooks hooks;
    hooks.source_count = [] { return kVoices; };
    hooks.voice_source = [](int voice) { return g_sources[size_t(voice)]; };
    hooks.voice_count = [] { return kVoices; };
    hooks.voice_is_streamed = [](int voice) { return voice == 0; };
    hooks.release_voice = [](int) {};
    OggAudio_SetHooks(hooks);
    g_OggAudio.Init(1, kVoices);
    g_OggAudio.manual = true;
    std::atexit(OggAudio_Reset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    static const bool started = (StartStreaming(), true);
    (void)started;
    OggSound sound;
    sound.file_name = "fuzz";
    sound.compressed_data = data;
    sound.compressed_length = uint32_t(size);
    ALuint buffer = DecompressOgg(&sound);
    if (buffer != 0) alDeleteBuffers(1, &buffer);
    g_OggAudio.ReadInfo(&sound);
    if (g_OggAudio.PlaySound(0, &sound, size % 2 == 1, 0.0f, 1, -1) == 0) {
        for (int i = 0; i < 6; ++i) {
            Fuzz_Mix(1);
            g_OggAudio.RunPasses();
        }
    }
    g_OggAudio.StopSound(0);
    g_OggAudio.RunPasses();
    Fuzz_Mix(1);
    return 0;
}
