// WAV and AU readers with checked chunk sizes, G.711 expansion, and the raw
// fallback.
#include "audio/mixer/sound_image.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "audio/mixer/al_records.h"
#include "core/memory/memory.h"

namespace {

std::atomic<int> g_error {SOUND_IMAGE_NO_ERROR};

// Buffers hold at most a 32-bit signed count of bytes.
constexpr uint64_t LARGEST_SIZE = INT32_MAX;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }

int16_t mulaw_sample(uint8_t code)
{
    code = uint8_t(~code);
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 0x0F;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return int16_t(code & 0x80 ? -magnitude : magnitude);
}

int16_t alaw_sample(uint8_t code)
{
    code ^= 0x55;
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 0x0F;
    int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return int16_t(code & 0x80 ? magnitude : -magnitude);
}

enum class Encoding { Unsigned8, Signed8, Little16, Big16, MuLaw, ALaw };

// Converts `count` samples into a new block in the mixer's form (unsigned
// 8-bit or little-endian 16-bit).
int convert(const uint8_t* samples, uint64_t count, Encoding encoding, uint32_t channels, uint32_t frequency,
            DecodedSound* out)
{
    const bool wide = encoding != Encoding::Unsigned8 && encoding != Encoding::Signed8;
    const uint64_t frames = count / channels;
    const uint64_t size = frames * channels * (wide ? 2 : 1);
    if (size == 0 || size > LARGEST_SIZE) return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
    uint8_t* block = static_cast<uint8_t*>(MM_ALLOC(size_t(size)));
    if (!block) return SOUND_IMAGE_OUT_OF_MEMORY;
    const uint64_t n = frames * channels;
    int16_t* wide_out = reinterpret_cast<int16_t*>(block);
    switch (encoding) {
    case Encoding::Unsigned8: std::memcpy(block, samples, size_t(n)); break;
    case Encoding::Signed8:
        for (uint64_t i = 0; i < n; ++i) block[i] = uint8_t(samples[i] ^ 0x80);
        break;
    case Encoding::Little16:
        // The mixer's form already: a plain copy on little-endian hosts.
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(block, samples, size_t(n) * 2);
        else
            for (uint64_t i = 0; i < n; ++i) wide_out[i] = int16_t(le16(samples + 2 * i));
        break;
    case Encoding::Big16:
        for (uint64_t i = 0; i < n; ++i) wide_out[i] = int16_t(uint16_t(samples[2 * i] << 8 | samples[2 * i + 1]));
        break;
    case Encoding::MuLaw:
        for (uint64_t i = 0; i < n; ++i) wide_out[i] = mulaw_sample(samples[i]);
        break;
    case Encoding::ALaw:
        for (uint64_t i = 0; i < n; ++i) wide_out[i] = alaw_sample(samples[i]);
        break;
    }
    out->format = channels == 1 ? (wide ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8)
                                : (wide ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8);
    out->frequency = frequency;
    out->block = block;
    out->size = uint32_t(size);
    return SOUND_IMAGE_NO_ERROR;
}

int decode_wav(const uint8_t* image, size_t size, DecodedSound* out)
{
    if (size < 12 || std::memcmp(image + 8, "WAVE", 4) != 0) return SOUND_IMAGE_UNSUPPORTED_FILE_TYPE;
    bool have_format = false;
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t frequency = 0;
    size_t at = 12;
    while (at + 8 <= size) {
        const uint8_t* chunk = image + at;
        const uint64_t length = le32(chunk + 4);
        if (length > size - at - 8) return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
            tag = le16(body);
            channels = le16(body + 2);
            frequency = le32(body + 4);
            bits = le16(body + 14);
            if (tag == 0xFFFE && length >= 26) tag = le16(body + 24);  // extensible: the sub-format
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
            if ((channels != 1 && channels != 2) || frequency == 0 || frequency > INT32_MAX)
                return SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE;
            if (tag == 1 && bits == 8) return convert(body, length, Encoding::Unsigned8, channels, frequency, out);
            if (tag == 1 && bits == 16)
                return convert(body, length / 2, Encoding::Little16, channels, frequency, out);
            if (tag == 7 && bits == 8) return convert(body, length, Encoding::MuLaw, channels, frequency, out);
            if (tag == 6 && bits == 8) return convert(body, length, Encoding::ALaw, channels, frequency, out);
            return SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE;
        }
        at += 8 + size_t(length) + (length & 1);
    }
    return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
}

int decode_au(const uint8_t* image, size_t size, DecodedSound* out)
{
    if (size < 24) return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
    const uint32_t offset = be32(image + 4);
    uint64_t length = be32(image + 8);
    const uint32_t encoding = be32(image + 12);
    const uint32_t frequency = be32(image + 16);
    const uint32_t channels = be32(image + 20);
    if (offset < 24 || offset > size) return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
    if (length == 0xFFFFFFFFu) length = size - offset;  // unknown: up to the end
    if (length > size - offset) return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
    if ((channels != 1 && channels != 2) || frequency == 0 || frequency > INT32_MAX)
        return SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE;
    const uint8_t* body = image + offset;
    switch (encoding) {
    case 1: return convert(body, length, Encoding::MuLaw, channels, frequency, out);
    case 2: return convert(body, length, Encoding::Signed8, channels, frequency, out);
    case 3: return convert(body, length / 2, Encoding::Big16, channels, frequency, out);
    case 27: return convert(body, length, Encoding::ALaw, channels, frequency, out);
    default: return SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE;
    }
}

}  // namespace

int SoundImage_Decode(const void* image, size_t size, DecodedSound* out)
{
    *out = DecodedSound {};
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (!bytes || size == 0) return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
    if (size >= 4 && std::memcmp(bytes, "RIFF", 4) == 0) return decode_wav(bytes, size, out);
    if (size >= 4 && std::memcmp(bytes, ".snd", 4) == 0) return decode_au(bytes, size, out);
    return convert(bytes, size, Encoding::Unsigned8, 1, 8000, out);
}

ALuint SoundImage_CreateBuffer(const void* image, size_t size)
{
    if (!alcGetCurrentContext()) {
        SoundImage_SetError(SOUND_IMAGE_NO_CURRENT_CONTEXT);
        return 0;
    }
    DecodedSound sound;
    const int error = SoundImage_Decode(image, size, &sound);
    if (error != SOUND_IMAGE_NO_ERROR) {
        SoundImage_SetError(error);
        return 0;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (buffer == 0) {
        MM_FREE(sound.block);
        SoundImage_SetError(SOUND_IMAGE_GEN_BUFFERS);
        return 0;
    }
    ALu_BufferDataOwned(buffer, sound.format, sound.block, ALsizei(sound.size), ALsizei(sound.frequency));
    ALint stored = 0;
    alGetBufferi(buffer, AL_SIZE, &stored);
    if (uint32_t(stored) != sound.size) {
        alDeleteBuffers(1, &buffer);
        SoundImage_SetError(SOUND_IMAGE_BUFFER_DATA);
        return 0;
    }
    return buffer;
}

int SoundImage_GetError() { return g_error.exchange(SOUND_IMAGE_NO_ERROR); }
void SoundImage_SetError(int code) { g_error.store(code); }

const char* SoundImage_ErrorText(int code)
{
    switch (code) {
    case SOUND_IMAGE_NO_ERROR: return "no error";
    case SOUND_IMAGE_OUT_OF_MEMORY: return "out of memory";
    case SOUND_IMAGE_INVALID_OPERATION: return "the mixer is already open";
    case SOUND_IMAGE_NO_CURRENT_CONTEXT: return "no current mixer context";
    case SOUND_IMAGE_OPEN_DEVICE: return "the output device could not be opened";
    case SOUND_IMAGE_CREATE_CONTEXT: return "the mixer context could not be made";
    case SOUND_IMAGE_GEN_BUFFERS: return "no mixer buffer could be made";
    case SOUND_IMAGE_BUFFER_DATA: return "the mixer buffer refused the samples";
    case SOUND_IMAGE_UNSUPPORTED_FILE_TYPE: return "unsupported sound file type";
    case SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE: return "unsupported sample format in the sound file";
    case SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA: return "corrupt or truncated sound data";
    default: return "unknown error";
    }
}
