// The audio output over SDL2's queued audio: no callback, the mixing thread
// pushes blocks and SDL's own thread drains them.
#include "os/desktop/audio_out.h"

#include <SDL.h>

struct AudioOutStream {
    SDL_AudioDeviceID id = 0;
};

bool AudioOut_Start() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

void AudioOut_Stop() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

std::vector<std::string> AudioOut_DeviceNames()
{
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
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
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) return nullptr;
    auto* stream = new AudioOutStream;
    stream->id = id;
    return stream;
}

void AudioOut_Play(AudioOutStream* stream)
{
    if (stream) SDL_PauseAudioDevice(stream->id, 0);
}

uint32_t AudioOut_QueuedBytes(AudioOutStream* stream) { return stream ? SDL_GetQueuedAudioSize(stream->id) : 0; }

bool AudioOut_Queue(AudioOutStream* stream, const void* data, uint32_t bytes)
{
    return stream && SDL_QueueAudio(stream->id, data, bytes) == 0;
}

void AudioOut_Close(AudioOutStream* stream)
{
    if (!stream) return;
    SDL_CloseAudioDevice(stream->id);
    delete stream;
}
