// The audio output over SDL2's queued audio: no callback, the mixing thread
// pushes blocks and SDL's own thread drains them.
#include "os/desktop/audio_out.h"

#include <cstdlib>

#include "os/desktop/headless.h"
#include "os/desktop/sdl_library.h"

struct AudioOutStream {
    SDL_AudioDeviceID id = 0;
};

bool AudioOut_Start()
{
    // Headless: the silent device, unless SDL_AUDIODRIVER names an output of SDL's.
    if (OS_Headless() && std::getenv("SDL_AUDIODRIVER") == nullptr) return false;
    return Sdl_Load() && sdl::InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void AudioOut_Stop()
{
    if (Sdl_Loaded()) sdl::QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<std::string> AudioOut_DeviceNames()
{
    std::vector<std::string> names;
    const int count = sdl::GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = sdl::GetAudioDeviceName(i, 0);
        if (name) names.emplace_back(name);
    }
    return names;
}

AudioOutStream* AudioOut_Open(const char* name, int frequency, int channels)
{
    SDL_AudioSpec want {};
    want.freq = frequency;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(channels);
    want.samples = 1024;
    want.callback = nullptr;
    SDL_AudioSpec have {};
    // No changes allowed: SDL converts to what the hardware takes.
    const SDL_AudioDeviceID id = sdl::OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) return nullptr;
    auto* stream = new AudioOutStream;
    stream->id = id;
    return stream;
}

void AudioOut_Play(AudioOutStream* stream)
{
    if (stream) sdl::PauseAudioDevice(stream->id, 0);
}

uint32_t AudioOut_QueuedBytes(AudioOutStream* stream) { return stream ? sdl::GetQueuedAudioSize(stream->id) : 0; }

bool AudioOut_Queue(AudioOutStream* stream, const void* data, uint32_t bytes)
{
    return stream && sdl::QueueAudio(stream->id, data, bytes) == 0;
}

void AudioOut_Close(AudioOutStream* stream)
{
    if (!stream) return;
    sdl::CloseAudioDevice(stream->id);
    delete stream;
}
