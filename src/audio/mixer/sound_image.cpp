// WAV and AU readers with checked chunk sizes, G.711 expansion, and the raw
// fallback.
#include "audio/mixer/sound_image.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <string>

#include "audio/mixer/al_records.h"
#include "core/memory/memory.h"

namespace {

// Turns a sound file held in memory into a block of plain PCM and that block into an OpenAL
// buffer. read_image chooses a reader by the first bytes, the reader fills a Samples record that
// points into the caller's image, and convert writes the new block from it. SoundImage_Check takes
// the same path but stops before the conversion, so it refuses the same images without allocating
// the block. The readers return their error codes, while SoundImage_CreateBuffer stores its own in
// this variable until SoundImage_GetError takes it.
std::atomic<int> g_error {SOUND_IMAGE_NO_ERROR};

// Buffers hold at most a 32-bit signed count of bytes.
constexpr uint64_t LARGEST_SIZE = INT32_MAX;

// These helpers build the value byte by byte, so neither the alignment of the pointer nor the byte
// order of the host matters.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }

// Expands one G.711 mu-law byte to 16 bits. Codes are stored inverted: 0xFF turns into 0 and gives
// 0, while 0x00 turns into 0xFF, with exponent 7 and mantissa 15, so ((120 + 132) << 7) - 132 =
// 32124, negative because the sign bit is set.
int16_t mulaw_sample(uint8_t code)
{
    code = uint8_t(~code);
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 0x0F;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return int16_t(code & 0x80 ? -magnitude : magnitude);
}

// Expands one G.711 A-law byte to 16 bits. Here a set sign bit means positive, the reverse of
// mu-law. 0xD5 turns into 0x80 and gives 8, the smallest magnitude; 0xAA turns into 0xFF and gives
// (240 + 264) << 6 = 32256.
int16_t alaw_sample(uint8_t code)
{
    code ^= 0x55;
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 0x0F;
    // Exponent 0 is the linear segment, without the leading bit that the other segments add;
    // treating it apart also avoids a shift by -1.
    int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return int16_t(code & 0x80 ? magnitude : -magnitude);
}

enum class Encoding { Unsigned8, Signed8, Little16, Big16, MuLaw, ALaw };

// Where an image's samples lie and how they are stored, read from its header.
struct Samples {
    // Borrowed from the caller's image, which must stay alive until the conversion is done.
    const uint8_t* bytes = nullptr;
    // Counts single samples over all channels, not bytes and not frames.
    uint64_t count = 0;
    Encoding encoding = Encoding::Unsigned8;
    uint32_t channels = 1;
    uint32_t frequency = 8000;
};

// Tells the width after conversion, not in the file: mu-law and A-law take one byte per sample
// there but expand to 16 bits.
bool wide(Encoding encoding) { return encoding != Encoding::Unsigned8 && encoding != Encoding::Signed8; }

// The size of the block the samples become in the mixer's form; 0 when
// there is nothing to play or more than a buffer holds.
uint64_t converted_size(const Samples& s)
{
    // Dividing and multiplying by the channels drops an incomplete last frame: 7 stereo samples of
    // 16 bits become 6, or 12 bytes.
    const uint64_t size = s.count / s.channels * s.channels * (wide(s.encoding) ? 2 : 1);
    return size > LARGEST_SIZE ? 0 : size;
}

// Converts the samples into a new block in the mixer's form (unsigned 8-bit
// or little-endian 16-bit).
int convert(const Samples& s, DecodedSound* out)
{
    const uint64_t size = converted_size(s);
    if (size == 0) return SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA;
    // On success the block passes to the caller through out, and whoever receives it must free it
    // or hand it on.
    uint8_t* block = static_cast<uint8_t*>(MM_ALLOC(size_t(size)));
    if (!block) return SOUND_IMAGE_OUT_OF_MEMORY;
    const uint8_t* samples = s.bytes;
    // Rounded in the same way as in converted_size, so the loops fill the block exactly.
    const uint64_t n = s.count / s.channels * s.channels;
    int16_t* wide_out = reinterpret_cast<int16_t*>(block);
    switch (s.encoding) {
    case Encoding::Unsigned8: std::memcpy(block, samples, size_t(n)); break;
    case Encoding::Signed8:
        // Flipping the top bit moves the signed range to the unsigned one: silence goes from 0x00
        // to 0x80, and -128 goes to 0.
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
        // The high byte comes first in the file: 0x12 0x34 becomes 0x1234, stored in the host's
        // own order.
        for (uint64_t i = 0; i < n; ++i) wide_out[i] = int16_t(uint16_t(samples[2 * i] << 8 | samples[2 * i + 1]));
        break;
    case Encoding::MuLaw:
        for (uint64_t i = 0; i < n; ++i) wide_out[i] = mulaw_sample(samples[i]);
        break;
    case Encoding::ALaw:
        for (uint64_t i = 0; i < n; ++i) wide_out[i] = alaw_sample(samples[i]);
        break;
    }
    const bool w = wide(s.encoding);
    // Anything but mono is taken as stereo, which holds because the readers let only one or two
    // channels through.
    out->format = s.channels == 1 ? (w ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8) : (w ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8);
    out->frequency = s.frequency;
    out->block = block;
    out->size = uint32_t(size);
    return SOUND_IMAGE_NO_ERROR;
}

// `why` (when given) receives the reason of a refusal in words.
int refuse(int error, std::string* why, const std::string& text)
{
    if (why) *why = text;
    return error;
}

std::string rate_text(uint32_t channels, uint32_t frequency)
{
    return std::to_string(channels) + " channels at " + std::to_string(frequency) +
           " Hz (one or two channels at a positive rate are played)";
}

// Walks the chunks until the first data chunk, which settles the result; unknown chunks are
// skipped. The RIFF tag was matched by the caller, and the file length that follows it is not
// consulted.
int read_wav(const uint8_t* image, size_t size, Samples* out, std::string* why)
{
    if (size < 12 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return refuse(SOUND_IMAGE_UNSUPPORTED_FILE_TYPE, why, "a RIFF file that holds no WAVE");
    bool have_format = false;
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t frequency = 0;
    size_t at = 12;
    // A chunk header takes 8 bytes, so fewer bytes left over end the walk quietly. The condition
    // also keeps size - at - 8 below from wrapping around.
    while (at + 8 <= size) {
        const uint8_t* chunk = image + at;
        const uint64_t length = le32(chunk + 4);
        if (length > size - at - 8)
            return refuse(SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA, why,
                          "its chunk \"" + std::string(reinterpret_cast<const char*>(chunk), 4) + "\" of " +
                              std::to_string(length) + " bytes runs past the end of the file");
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below end at byte 16 of the chunk.
            if (length < 16) return refuse(SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA, why, "its format chunk is too short");
            tag = le16(body);
            channels = le16(body + 2);
            frequency = le32(body + 4);
            bits = le16(body + 14);
            // The sub-format lies at bytes 24 and 25, hence the length of at least 26; in a
            // shorter chunk the tag stays as it is and is refused later.
            if (tag == 0xFFFE && length >= 26) tag = le16(body + 24);  // extensible: the sub-format
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The samples cannot be described without the format, and the walk does not go back
            // for one that follows.
            if (!have_format) return refuse(SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA, why, "its data come before its format");
            // The upper limit on the rate keeps it within the signed type that the buffer call
            // takes.
            if ((channels != 1 && channels != 2) || frequency == 0 || frequency > INT32_MAX)
                return refuse(SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE, why, rate_text(channels, frequency));
            *out = Samples {body, length, Encoding::Unsigned8, channels, frequency};
            if (tag == 1 && bits == 8) return SOUND_IMAGE_NO_ERROR;
            // Two bytes make one sample, so the count is half the length and an odd last byte is
            // dropped.
            if (tag == 1 && bits == 16) {
                *out = Samples {body, length / 2, Encoding::Little16, channels, frequency};
                return SOUND_IMAGE_NO_ERROR;
            }
            if (tag == 7 && bits == 8) {
                out->encoding = Encoding::MuLaw;
                return SOUND_IMAGE_NO_ERROR;
            }
            if (tag == 6 && bits == 8) {
                out->encoding = Encoding::ALaw;
                return SOUND_IMAGE_NO_ERROR;
            }
            return refuse(SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE, why,
                          "format " + std::to_string(tag) + " of " + std::to_string(bits) +
                              " bits (PCM of 8 or 16 bits, mu-law and A-law of 8 are played)");
        }
        // Chunks start at even offsets, so an odd length is followed by a padding byte: a length
        // of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size_t(length) + (length & 1);
    }
    return refuse(SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA, why, have_format ? "it has no data chunk" : "it has no format chunk");
}

// Reads the fixed header of big-endian 32-bit fields; the samples begin at the offset it names,
// which may leave room for a note after the header.
int read_au(const uint8_t* image, size_t size, Samples* out, std::string* why)
{
    if (size < 24) return refuse(SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA, why, "its header is cut short");
    const uint32_t offset = be32(image + 4);
    uint64_t length = be32(image + 8);
    const uint32_t encoding = be32(image + 12);
    const uint32_t frequency = be32(image + 16);
    const uint32_t channels = be32(image + 20);
    // The data may not overlap the 24-byte header, and an offset within the file keeps size -
    // offset from wrapping around below.
    if (offset < 24 || offset > size)
        return refuse(SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA, why, "its data offset " + std::to_string(offset) + " lies outside the file");
    if (length == 0xFFFFFFFFu) length = size - offset;  // unknown: up to the end
    if (length > size - offset)
        return refuse(SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA, why,
                      "its data of " + std::to_string(length) + " bytes run past the end of the file");
    if ((channels != 1 && channels != 2) || frequency == 0 || frequency > INT32_MAX)
        return refuse(SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE, why, rate_text(channels, frequency));
    const uint8_t* body = image + offset;
    switch (encoding) {
    case 1: *out = Samples {body, length, Encoding::MuLaw, channels, frequency}; break;
    case 2: *out = Samples {body, length, Encoding::Signed8, channels, frequency}; break;
    // The length is in bytes, so the count of 16-bit samples is half of it.
    case 3: *out = Samples {body, length / 2, Encoding::Big16, channels, frequency}; break;
    case 27: *out = Samples {body, length, Encoding::ALaw, channels, frequency}; break;
    default:
        return refuse(SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE, why, "encoding " + std::to_string(encoding) + " is not played");
    }
    return SOUND_IMAGE_NO_ERROR;
}

// The samples of an image by its first bytes: a WAV, an AU, or (no header
// known) raw 8-bit mono at 8000 Hz.
int read_image(const uint8_t* bytes, size_t size, Samples* out, SoundImageForm* form, std::string* why)
{
    *form = SoundImageForm::kRaw;
    if (!bytes || size == 0) return refuse(SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA, why, "it is empty");
    if (size >= 4 && std::memcmp(bytes, "RIFF", 4) == 0) {
        *form = SoundImageForm::kWave;
        // Once the tag matches, a faulty file is refused rather than played as raw bytes. The same
        // holds for AU below.
        return read_wav(bytes, size, out, why);
    }
    if (size >= 4 && std::memcmp(bytes, ".snd", 4) == 0) {
        *form = SoundImageForm::kAu;
        return read_au(bytes, size, out, why);
    }
    *out = Samples {bytes, size, Encoding::Unsigned8, 1, 8000};
    return SOUND_IMAGE_NO_ERROR;
}

}  // namespace

// Decodes without needing a mixer context. The result is reset first, so a failure leaves none of
// the caller's old values in it; on success the caller owns the block.
int SoundImage_Decode(const void* image, size_t size, DecodedSound* out)
{
    *out = DecodedSound {};
    Samples samples;
    SoundImageForm form;
    const int error = read_image(static_cast<const uint8_t*>(image), size, &samples, &form, nullptr);
    return error != SOUND_IMAGE_NO_ERROR ? error : convert(samples, out);
}

// Sets the form even when the image is refused, so the caller can say what kind of file failed.
int SoundImage_Check(const void* image, size_t size, SoundImageForm* form, std::string* why)
{
    Samples samples;
    const int error = read_image(static_cast<const uint8_t*>(image), size, &samples, form, why);
    if (error != SOUND_IMAGE_NO_ERROR) return error;
    // A size of 0 has two causes, told apart below: a single stereo sample makes no whole frame,
    // while a long recording can exceed the limit.
    if (converted_size(samples) == 0)
        return refuse(SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA, why,
                      samples.count < samples.channels ? "it holds no samples (not one of each channel)"
                                                       : "its samples come to more than a buffer holds");
    return SOUND_IMAGE_NO_ERROR;
}

ALuint SoundImage_CreateBuffer(const void* image, size_t size)
{
    // Tested before decoding, so no block is made that could not be stored.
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
    // Stays 0 when no name could be made, which is how the failure is noticed below.
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (buffer == 0) {
        // The block has not been handed over yet, so it must be freed here.
        MM_FREE(sound.block);
        SoundImage_SetError(SOUND_IMAGE_GEN_BUFFERS);
        return 0;
    }
    // Hands the block over to the buffer, so nothing below frees it. Both casts fit: the size is
    // limited by LARGEST_SIZE and the rate by the readers.
    ALu_BufferDataOwned(buffer, sound.format, sound.block, ALsizei(sound.size), ALsizei(sound.frequency));
    ALint stored = 0;
    alGetBufferi(buffer, AL_SIZE, &stored);
    // The stored size shows whether the data were accepted. The expected size is never 0 here,
    // since convert refuses that, so a buffer left empty cannot pass.
    if (uint32_t(stored) != sound.size) {
        alDeleteBuffers(1, &buffer);
        SoundImage_SetError(SOUND_IMAGE_BUFFER_DATA);
        return 0;
    }
    return buffer;
}

// Reads and clears in one atomic step, so a code is delivered once. Only the latest code is kept:
// a second error set before the read replaces the first.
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
    // Keeps the result printable for any code, so callers can pass it to a format string without a
    // test.
    default: return "unknown error";
    }
}
