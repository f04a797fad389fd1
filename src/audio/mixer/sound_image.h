// Sound file images (WAV, AU, anything else taken as raw 8-bit mono at
// 8000 Hz) turned into mixer buffers. Every size read from the image is
// checked against what the image holds; the decoded samples are a block the
// buffer owns for its lifetime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/mixer/al.h"

enum SoundImageError : int {
    SOUND_IMAGE_NO_ERROR = 0,
    SOUND_IMAGE_OUT_OF_MEMORY = 0x200,
    SOUND_IMAGE_INVALID_OPERATION = 0x202,
    SOUND_IMAGE_NO_CURRENT_CONTEXT = 0x204,
    SOUND_IMAGE_OPEN_DEVICE = 0x206,
    SOUND_IMAGE_CREATE_CONTEXT = 0x207,
    SOUND_IMAGE_GEN_BUFFERS = 0x209,
    SOUND_IMAGE_BUFFER_DATA = 0x20A,
    SOUND_IMAGE_UNSUPPORTED_FILE_TYPE = 0x20C,
    SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE = 0x20D,
    SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA = 0x20E,
};

// Decoded samples: a memory-manager block in a format alBufferData accepts.
struct DecodedSound {
    ALenum format = 0;
    uint32_t frequency = 0;
    void* block = nullptr;
    uint32_t size = 0;
};

// Decodes an image; on failure answers the error and leaves `out` empty.
int SoundImage_Decode(const void* image, size_t size, DecodedSound* out);

// What an image is by its first bytes; kRaw when no header is known (the
// bytes are then played as 8-bit mono samples at 8000 Hz).
enum class SoundImageForm { kWave, kAu, kRaw };
// What SoundImage_Decode would answer, from the headers alone: nothing is
// decoded or allocated. `form` is set whatever the answer; `why` (when
// given) says in words why an image is refused.
int SoundImage_Check(const void* image, size_t size, SoundImageForm* form, std::string* why);

// A new mixer buffer holding the decoded image; 0 on failure, with the error
// kept for SoundImage_GetError.
ALuint SoundImage_CreateBuffer(const void* image, size_t size);

// The latest error of this layer (also of opening the mixer), cleared by reading.
int SoundImage_GetError();
void SoundImage_SetError(int code);
const char* SoundImage_ErrorText(int code);
