// Sound file images into mixer buffers: WAV, AU and raw, and refusals of
// images whose sizes do not fit what they hold.
#include <cstring>
#include <vector>

#include "audio/mixer/sound_image.h"
#include "mixer_fixture.h"

namespace {

using SoundImage = MixerTest;

// Stores the low byte first, as WAV fields are laid out: 22050 (0x5622) goes in as 0x22, 0x56.
// Bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// AU header fields are big-endian, so the top byte goes first: 24 becomes 0, 0, 0, 24.
void put32be(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
// The terminating zero is left out, so a four-letter tag takes exactly four bytes.
void put_text(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// The declared data size is separate from the data itself, so a caller can make the header claim
// more than the image holds; the bytes in data are appended whole either way.
std::vector<uint8_t> wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                         const std::vector<uint8_t>& data, uint32_t declared_data_size)
{
    std::vector<uint8_t> out;
    put_text(out, "RIFF");
    put32(out, uint32_t(36 + data.size()));
    put_text(out, "WAVE");
    put_text(out, "LIST");  // a chunk to skip, odd-sized with its pad byte
    // The size field leaves out the pad byte. A reader that advanced by 3 instead of 4 would look
    // for the next tag one byte early and miss "fmt ".
    put32(out, 3);
    put_text(out, "abc");
    out.push_back(0);
    put_text(out, "fmt ");
    put32(out, 16);
    put16(out, tag);
    put16(out, channels);
    put32(out, rate);
    // Bytes per second, then bytes per frame: 22050 Hz stereo at 16 bits gives 88200 and 4.
    put32(out, rate * channels * bits / 8);
    put16(out, uint16_t(channels * bits / 8));
    put16(out, bits);
    put_text(out, "data");
    put32(out, declared_data_size);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

struct Decoded {
    ALenum format;
    ALint frequency, size;
    std::vector<uint8_t> bytes;
};

// The id must name a live buffer, because the record found for it is dereferenced unchecked;
// callers assert a nonzero id first. The samples are copied out, so the result does not depend on
// the buffer afterwards.
Decoded buffer_of(ALCcontext* context, ALuint id)
{
    Decoded d {};
    alGetBufferi(id, AL_FREQUENCY, &d.frequency);
    alGetBufferi(id, AL_SIZE, &d.size);
    const ALbuffer* buffer = ALu_FindBuffer(context, id);
    d.format = ALenum(buffer->format);
    const auto* p = static_cast<const uint8_t*>(buffer->data);
    d.bytes.assign(p, p + buffer->size);
    return d;
}

TEST_F(SoundImage, Wav16BitStereo)
{
    // Two stereo frames, little-endian: (1, 32767) and (-32768, 2), so both ends of the range must
    // come through unchanged.
    const std::vector<uint8_t> pcm = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x02, 0x00};
    const auto image = wav(1, 2, 22050, 16, pcm, uint32_t(pcm.size()));
    const ALuint id = SoundImage_CreateBuffer(image.data(), image.size());
    ASSERT_NE(id, 0u);
    const Decoded d = buffer_of(context, id);
    EXPECT_EQ(d.format, AL_FORMAT_STEREO16);
    EXPECT_EQ(d.frequency, 22050);
    EXPECT_EQ(d.size, 8);
    EXPECT_EQ(d.bytes, pcm);
    // The buffer must own its samples, not point into the image, which its caller may free.
    EXPECT_NE(static_cast<const void*>(ALu_FindBuffer(context, id)->data), static_cast<const void*>(image.data()));
    EXPECT_EQ(SoundImage_GetError(), SOUND_IMAGE_NO_ERROR);
}

TEST_F(SoundImage, WavMuLawExpandsTo16Bit)
{
    // Mu-law has two codes for zero, 0xFF and 0x7F; 0x00 and 0x80 are the negative and positive
    // extremes. Each one-byte code becomes a two-byte sample, hence size 8 from 4 bytes.
    const std::vector<uint8_t> codes = {0xFF, 0x7F, 0x00, 0x80};
    const auto image = wav(7, 1, 8000, 8, codes, 4);
    const ALuint id = SoundImage_CreateBuffer(image.data(), image.size());
    ASSERT_NE(id, 0u);
    const Decoded d = buffer_of(context, id);
    EXPECT_EQ(d.format, AL_FORMAT_MONO16);
    ASSERT_EQ(d.size, 8);
    int16_t samples[4];
    std::memcpy(samples, d.bytes.data(), 8);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 0);
    EXPECT_EQ(samples[2], -32124);
    EXPECT_EQ(samples[3], 32124);
}

TEST_F(SoundImage, AuSigned8BitAndBigEndian16Bit)
{
    std::vector<uint8_t> au;
    put_text(au, ".snd");
    put32be(au, 24);
    put32be(au, 4);
    put32be(au, 2);  // linear 8-bit, signed
    put32be(au, 11025);
    put32be(au, 1);
    for (uint8_t b : {0x00, 0x7F, 0x80, 0xFF}) au.push_back(b);
    const ALuint id = SoundImage_CreateBuffer(au.data(), au.size());
    ASSERT_NE(id, 0u);
    Decoded d = buffer_of(context, id);
    EXPECT_EQ(d.format, AL_FORMAT_MONO8);
    EXPECT_EQ(d.frequency, 11025);
    // Signed samples become unsigned by adding 0x80 modulo 256: 0x80 (-128) turns into 0x00 and
    // 0xFF (-1) into 0x7F.
    EXPECT_EQ(d.bytes, (std::vector<uint8_t> {0x80, 0xFF, 0x00, 0x7F}));

    // The encoding field fills bytes 12 to 15, so its low byte is the last one.
    au[15] = 3;  // linear 16-bit big-endian, unknown length up to the end
    // Bytes 8 to 11 are the data length; all ones means unknown. The same four data bytes are now
    // read as two samples, each with its bytes swapped.
    for (int i = 8; i < 12; ++i) au[size_t(i)] = 0xFF;
    const ALuint wide = SoundImage_CreateBuffer(au.data(), au.size());
    ASSERT_NE(wide, 0u);
    d = buffer_of(context, wide);
    EXPECT_EQ(d.format, AL_FORMAT_MONO16);
    EXPECT_EQ(d.bytes, (std::vector<uint8_t> {0x7F, 0x00, 0xFF, 0x80}));
}

TEST_F(SoundImage, AnythingElseIsRaw8BitMonoAt8000)
{
    const uint8_t raw[] = {1, 2, 3, 4, 5};
    const ALuint id = SoundImage_CreateBuffer(raw, sizeof raw);
    ASSERT_NE(id, 0u);
    const Decoded d = buffer_of(context, id);
    EXPECT_EQ(d.format, AL_FORMAT_MONO8);
    EXPECT_EQ(d.frequency, 8000);
    EXPECT_EQ(d.size, 5);
}

TEST_F(SoundImage, BadImagesAreRefused)
{
    // With 8 data bytes the image is 64 bytes long and its samples start at 56. A declared size of
    // 0xFFFFFFF8 added to 56 in 32 bits wraps to 48, which would seem to fit.
    const std::vector<uint8_t> pcm(8, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        int error;
    } cases[] = {
        {"data chunk longer than the file", wav(1, 1, 8000, 16, pcm, 0x7FFFFFF0), SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA},
        {"data size near 4 GiB", wav(1, 1, 8000, 16, pcm, 0xFFFFFFF8), SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA},
        {"empty data", wav(1, 1, 8000, 16, {}, 0), SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA},
        {"six channels", wav(1, 6, 8000, 16, pcm, 8), SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE},
        {"24-bit", wav(1, 1, 8000, 24, pcm, 6), SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE},
        {"rate 0", wav(1, 1, 0, 16, pcm, 8), SOUND_IMAGE_UNSUPPORTED_FILE_SUBTYPE},
        {"RIFF but not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, SOUND_IMAGE_UNSUPPORTED_FILE_TYPE},
        {"AU header cut short", {'.', 's', 'n', 'd', 0, 0, 0, 24}, SOUND_IMAGE_CORRUPT_OR_TRUNCATED_DATA},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SoundImage_CreateBuffer(c.image.data(), c.image.size()), 0u) << c.name;
        // Reading the error also clears it, so it is read once per case, straight after the
        // refused call.
        EXPECT_EQ(SoundImage_GetError(), c.error) << c.name;
    }
    EXPECT_EQ(SoundImage_GetError(), SOUND_IMAGE_NO_ERROR);  // reading cleared it
    ALint size = 0;
    alGetBufferi(1, AL_SIZE, &size);
    EXPECT_EQ(context->buffers_head, nullptr);  // nothing half-made is left behind
}

}  // namespace
