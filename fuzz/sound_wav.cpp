// Sound images (WAV, AU, else raw bytes) as the sound loaders turn them into
// mixer buffers, played on a source for a few mixed blocks.
#include "audio/mixer/sound_image.h"
#include "core/memory/memory.h"
#include "fuzz_support.h"
#include "mixer_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    Fuzz_Mixer();
    DecodedSound decoded;
    if (SoundImage_Decode(data, size, &decoded) == SOUND_IMAGE_NO_ERROR && decoded.block != nullptr)
        MM_FREE(decoded.block);
    ALuint buffer = SoundImage_CreateBuffer(data, size);
    SoundImage_GetError();
    if (buffer == 0) return 0;
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcePlay(source);
    Fuzz_Mix(3);
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    return 0;
}
