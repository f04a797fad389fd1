// The mixing pass on the hand-stepped device: stepping, late starts, loops,
// queue hand-over, output conversion, panning, Doppler and distance models.
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/mixer/mix.h"
#include "audio/mixer/source_params.h"
#include "mixer_fixture.h"

namespace {

using Mixing = MixerTest;

// Consecutive values make a skipped, repeated or shifted frame show up in the comparisons. The
// count starts again after 30000 frames, so the values fit int16_t as long as first is at most
// 2768 (2768 + 29999 = 32767).
std::vector<int16_t> ramp(size_t frames, int16_t first = 1)
{
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i) samples[i] = int16_t(first + int(i % 30000));
    return samples;
}

// Returns a source that is already playing. No frame is mixed until the test steps the device, so
// settings made on the returned source still apply from its first frame. The samples behind the
// buffer must outlive the mixing.
ALuint play_buffer(Mixing* test, ALuint buffer, bool looping = false)
{
    const ALuint source = test->MakeSource();
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcei(source, AL_LOOPING, looping ? 1 : 0);
    alSourcePlay(source);
    return source;
}

// Expected output for a mono sample of a source at the listener with gain 1. The product is
// truncated, not rounded: 1000 * 0.70710677 = 707.1 gives 707. Neighbouring small values can
// therefore coincide (3 and 4 both give 2).
int16_t centred(int16_t sample) { return expected_output(float(sample) / 32768.0f, CENTRE_GAIN); }

TEST_F(Mixing, SameRateUsesEveryFrameOnce)
{
    const auto samples = ramp(4000);
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples.data(), samples.size() * 2, 48000);
    const ALuint source = play_buffer(this, buffer);
    // Steps are fixed point with 14 fraction bits, so 16384 is exactly one source frame per output
    // frame.
    EXPECT_EQ(ALu_Step(48000, 1.0f, 48000), 16384u);
    device->Step(1600);
    ASSERT_EQ(Frames(), 1600u);
    for (size_t i = 0; i < 1600; ++i) {
        ASSERT_EQ(Left(i), centred(samples[i])) << i;
        ASSERT_EQ(Right(i), centred(samples[i])) << i;
    }
    EXPECT_EQ(GetInt(source, AL_SAMPLE_OFFSET), 1600);
}

TEST_F(Mixing, LowerRateRepeatsFrames)
{
    // 22050 / 48000 * 16384 is 7526.4; the fraction is dropped, and the loop below must use the
    // same whole step to stay aligned with the mixer.
    EXPECT_EQ(ALu_Step(22050, 1.0f, 48000), 7526u);
    const auto samples = ramp(2000);
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples.data(), samples.size() * 2, 22050);
    const ALuint source = play_buffer(this, buffer);
    device->Step(1600);
    // Mirrors the mixer's position: the upper bits pick the frame and the low 14 bits are the
    // fraction. Output frames 0 to 2 read source frame 0 (0, 7526, 15052), and frame 3 reads
    // source frame 1 (22578 >> 14).
    uint64_t acc = 0;
    for (size_t i = 0; i < 1600; ++i) {
        ASSERT_EQ(Left(i), centred(samples[acc >> 14])) << i;
        acc += 7526;
    }
    // After 1600 steps acc is 12041600, which is frame 734 with fraction 15744. Checking the
    // fraction as well matters, because losing it between updates would make the position drift.
    EXPECT_EQ(uint64_t(GetInt(source, AL_SAMPLE_OFFSET)), acc >> 14);
    EXPECT_EQ(Source(source)->position_fraction, acc & 0x3FFF);
}

TEST_F(Mixing, LateStartBeginsInsideTheBlock)
{
    const auto samples = ramp(4000);
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples.data(), samples.size() * 2, 48000);
    // The stamps are in microseconds: 5000 us * 48000 / 1000000 = 240 frames. They are set before
    // the source starts, since the gap between them decides where in the block its first frame
    // lands.
    ALu_SetLastMixTime(1000000);
    ALu_SetPlayStamp(1005000);  // 5 ms after the last mix: 240 frames in
    const ALuint source = play_buffer(this, buffer);
    device->Step(1600);
    for (size_t i = 0; i < 240; ++i) ASSERT_EQ(Left(i), 0) << i;
    for (size_t i = 240; i < 1600; ++i) ASSERT_EQ(Left(i), centred(samples[i - 240])) << i;
    // The field holds the frames mixed after the start, 1600 - 240, not the 240 frames of delay.
    // The sample offset agrees, so the silent lead-in doesn't consume any source data.
    EXPECT_EQ(Source(source)->late_start_frames, 1360);
    EXPECT_EQ(GetInt(source, AL_SAMPLE_OFFSET), 1360);
}

TEST_F(Mixing, EndOfASingleBufferStopsInTheSameUpdate)
{
    const auto samples = ramp(1000);
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples.data(), samples.size() * 2, 48000);
    const ALuint source = play_buffer(this, buffer);
    device->Step(1600);
    // The last source frame must still be heard; the check after it catches a mixer that reads
    // past the end or leaves old data in the rest of the block.
    EXPECT_EQ(Left(999), centred(samples[999]));
    for (size_t i = 1000; i < 1600; ++i) ASSERT_EQ(Left(i), 0) << i;
    EXPECT_EQ(GetInt(source, AL_SOURCE_STATE), AL_STOPPED);
    // Stopping rewinds the source, so the position is 0 here and not 1000.
    EXPECT_EQ(Source(source)->play_position, 0u);
    // The literal 1 is the name of the first buffer generated after the fixture's reset.
    EXPECT_EQ(GetInt(source, AL_BUFFER), 1);  // without a queue it keeps its buffer
}

TEST_F(Mixing, LoopWrapsAtTheEnd)
{
    const auto samples = ramp(1000);
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples.data(), samples.size() * 2, 48000);
    const ALuint source = play_buffer(this, buffer, true);
    // Pausing lets the offset be moved before anything is mixed, and the second play call carries
    // on from frame 990 instead of rewinding to 0.
    alSourcePause(source);
    alSourcef(source, AL_SAMPLE_OFFSET, 990.0f);
    alSourcePlay(source);
    device->Step(20);
    // 990 + 20 = 1010 wraps by the 1000-frame length to 10. The overshoot is kept; resetting to 0
    // at the wrap would lose frames.
    EXPECT_EQ(GetInt(source, AL_SAMPLE_OFFSET), 10);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(Left(i), centred(samples[990 + i]));
    for (size_t i = 10; i < 20; ++i) EXPECT_EQ(Left(i), centred(samples[i - 10]));
}

TEST_F(Mixing, AnyPitchOnATinyLoopStaysInside)
{
    // Every pass may wrap the three frames thousands of times; nothing may be
    // read outside them and the update may not spin.
    const int16_t samples[3] = {1000, 2000, 3000};
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples, sizeof samples, 48000);
    const ALuint source = play_buffer(this, buffer, true);
    // At 256 each output frame passes the three-frame loop 85 times and lands one frame further
    // on. At 1e9 the plain step would be about 1.6e13, far more than 32 bits hold. At 3.3 the
    // position also has a fraction.
    for (float pitch : {256.0f, 1e9f, 3.3f}) {
        // Output accumulates over steps, so it is cleared to make Left(i) and Frames() refer to
        // this pitch alone. The source itself keeps playing from where the previous pitch left it.
        device->output.clear();
        alSourcef(source, AL_PITCH, pitch);
        device->Step(3200);
        EXPECT_LT(GetInt(source, AL_SAMPLE_OFFSET), 3);
        for (size_t i = 0; i < Frames(); ++i) {
            const int16_t v = Left(i);
            // Which of the three frames is heard is left open, because the result for extreme
            // pitches depends on how the step is limited. A value outside this set would mean a
            // read beyond the buffer.
            ASSERT_TRUE(v == centred(1000) || v == centred(2000) || v == centred(3000)) << i;
        }
    }
    EXPECT_EQ(GetInt(source, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(Mixing, EmptyBufferIsNeverMixedAndStopsTheSource)
{
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);  // no data: length 0
    // Looping is on because it is the harder case: with length 0 no wrap can bring the position
    // inside the buffer, so the source has to stop in spite of the loop flag.
    const ALuint source = play_buffer(this, buffer, true);
    device->Step(1600);
    EXPECT_EQ(GetInt(source, AL_SOURCE_STATE), AL_STOPPED);
}

TEST_F(Mixing, QueueHandsOverToTheNextBuffer)
{
    const auto a = ramp(100, 100);
    const auto b = ramp(100, 5000);
    // 200 bytes are 100 mono frames. The ranges 100 to 199 and 5000 to 5099 don't overlap, so each
    // output sample shows which buffer it came from.
    ALuint buffers[2] = {MakeBuffer(AL_FORMAT_MONO16, a.data(), 200, 48000),
                         MakeBuffer(AL_FORMAT_MONO16, b.data(), 200, 48000)};
    const ALuint source = MakeSource();
    alSourceQueueBuffers(source, 2, buffers);
    alSourcePlay(source);
    // 150 frames cross the boundary in the middle of one update; the second buffer has to follow
    // at output frame 100 without a gap.
    device->Step(150);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(Left(i), centred(a[i]));
    for (size_t i = 100; i < 150; ++i) ASSERT_EQ(Left(i), centred(b[i - 100]));
    EXPECT_EQ(GetInt(source, AL_BUFFERS_PROCESSED), 1);
    EXPECT_EQ(Source(source)->current_buffer->id, buffers[1]);
    // The offset counts from the start of the current buffer, not of the queue: 150 - 100 = 50.
    EXPECT_EQ(GetInt(source, AL_SAMPLE_OFFSET), 50);

    // Only 50 frames are left, so this step runs past the end of the queue and both buffers become
    // processed, which is what lets them be unqueued below.
    device->Step(100);
    EXPECT_EQ(GetInt(source, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(GetInt(source, AL_BUFFERS_PROCESSED), 2);
    EXPECT_EQ(GetInt(source, AL_BUFFER), 0);  // the queue ran out
    ALuint out[2];
    alSourceUnqueueBuffers(source, 2, out);
    EXPECT_EQ(GetInt(source, AL_BUFFERS_QUEUED), 0);
}

// One update mixes a single sample layout. When the queue moves from mono to stereo, the rest of
// the block stays silent, yet the position advances through the new buffer as if it had been
// heard.
TEST_F(Mixing, AFormatChangeInTheQueueEndsTheBlock)
{
    const auto mono = ramp(100, 100);
    const auto stereo = ramp(400, 7000);  // 200 frames
    ALuint buffers[2] = {MakeBuffer(AL_FORMAT_MONO16, mono.data(), 200, 48000),
                         MakeBuffer(AL_FORMAT_STEREO16, stereo.data(), 800, 48000)};
    const ALuint source = MakeSource();
    alSourceQueueBuffers(source, 2, buffers);
    alSourcePlay(source);
    device->Step(150);
    for (size_t i = 100; i < 150; ++i) ASSERT_EQ(Left(i), 0) << i;
    // Frames 0 to 49 of the stereo buffer are passed over in silence, so the next step resumes at
    // frame 50 and not at the buffer's start.
    EXPECT_EQ(GetInt(source, AL_SAMPLE_OFFSET), 50);
    device->Step(1);
    // Stereo frame 50 is the sample pair at 100 and 101. Output frame 150 is the first one of the
    // second step, since the output of both steps is kept in one vector.
    EXPECT_EQ(Left(150), expected_output(float(stereo[100]) / 32768.0f, CENTRE_GAIN));
    EXPECT_EQ(Right(150), expected_output(float(stereo[101]) / 32768.0f, CENTRE_GAIN));
}

TEST_F(Mixing, FloatScratchBecomesClampedTruncatedSamples)
{
    // A stereo buffer at the far left: its left channel at gain 1 exactly.
    const float samples[] = {1.5f, 0, -1.5f, 0, 0.99999f, 0, -0.00002f, 0, std::nanf(""), 0, 0.5f, 0};
    const ALuint buffer = MakeBuffer(AL_FORMAT_STEREO_FLOAT32, samples, sizeof samples, 48000);
    const ALuint source = play_buffer(this, buffer);
    // Moving the source fully left gives gains of 1 and 0, so the left output shows the conversion
    // without any scaling by the pan.
    alSource3f(source, AL_POSITION, -1, 0, 0);
    device->Step(6);
    // 0.99999 * 32768 is 32767.67 and clamps to 32767; -0.00002 * 32768 is -0.66 and truncates
    // towards zero, giving 0, not -1. NaN must come out as 0. These are literals because
    // expected_output can't serve for NaN: its comparisons are false and the cast is undefined.
    const int16_t expected[] = {32767, -32768, 32767, 0, 0, 16384};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Left(i), expected[i]) << i;
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Right(i), 0) << i;
}

TEST_F(Mixing, FloatOutputIsEachSampleScaledThenTimesItsGainAtAnyGain)
{
    // The float device shows the scratch as it is: every bit of a sample
    // times its gain must come out as (sample * scale) * gain, also for
    // gains so small that they lose bits when scaled first.
    const int16_t words[] = {1, -1, 12345, -32768, 32767, 3, -7, 999};
    const uint8_t bytes[] = {0, 1, 127, 129, 200, 255, 77, 128};
    struct Case {
        ALenum format;
        const void* samples;
        size_t size;
        float gain;
    };
    // 1e-36 / 32768 is about 3e-41, below the smallest normal float (about 1.2e-38), so folding
    // the scale into the gain would lose bits. 3e-39 is below that limit even before scaling. The
    // 8-bit cases cover the same with a scale of 1 / 128.
    const Case cases[] = {
        {AL_FORMAT_MONO16, words, sizeof words, 1.0f},    {AL_FORMAT_MONO16, words, sizeof words, 0.37f},
        {AL_FORMAT_MONO16, words, sizeof words, 1e-36f},  {AL_FORMAT_MONO16, words, sizeof words, 3e-39f},
        {AL_FORMAT_MONO8, bytes, sizeof bytes, 0.37f},    {AL_FORMAT_MONO8, bytes, sizeof bytes, 1e-36f},
    };
    device->format = AL_FORMAT_STEREO_FLOAT32;
    for (const Case& c : cases) {
        const ALuint buffer = MakeBuffer(c.format, c.samples, c.size, 48000);
        const ALuint id = play_buffer(this, buffer);
        alSourcef(id, AL_GAIN, c.gain);
        float out[16] = {};
        // Mixes straight into the test's own float array, bypassing the 16-bit output vector that
        // Step fills.
        ALu_MixData(device, out, 8);
        // The gains are read after the mix, which computes them. The test then checks the
        // multiplication alone, whatever the panning made of the gain.
        const ALsource* source = Source(id);
        for (size_t i = 0; i < 8; ++i) {
            // 8-bit samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes 127 /
            // 128.
            const float sample = c.format == AL_FORMAT_MONO16 ? float(words[i]) / 32768.0f
                                                              : float(int(bytes[i]) - 128) / 128.0f;
            for (size_t k = 0; k < 2; ++k) {
                const float expected = sample * source->channel_gains[k];
                // Compares the bits, since == would accept -0.0 for 0.0.
                ASSERT_EQ(std::memcmp(&out[2 * i + k], &expected, sizeof expected), 0)
                    << "gain " << c.gain << " frame " << i << " channel " << k << ": " << out[2 * i + k]
                    << " != " << expected;
            }
        }
        alSourceStop(id);
    }
}

TEST_F(Mixing, FourChannelFloatOutputInterleavesEveryChannel)
{
    device->format = AL_FORMAT_QUAD32;
    const auto samples = ramp(200, 100);
    const ALuint buffer = MakeBuffer(AL_FORMAT_STEREO16, samples.data(), samples.size() * 2, 48000);
    const ALuint id = play_buffer(this, buffer);
    // Filled with -1 so that a channel the mixer never writes can't pass for silence.
    std::vector<float> out(100 * 4, -1.0f);
    ALu_MixData(device, out.data(), 100);
    const float* g = Source(id)->channel_gains;
    for (size_t f = 0; f < 100; ++f) {
        const float left = float(samples[2 * f]) / 32768.0f;
        const float right = float(samples[2 * f + 1]) / 32768.0f;
        // Source channels repeat in pairs: left feeds outputs 0 and 2, right feeds 1 and 3, each
        // with its own gain. The gains are read back from the source, so this checks order and
        // pairing, not the gain values.
        const float expected[4] = {left * g[0], right * g[1], left * g[2], right * g[3]};
        for (size_t c = 0; c < 4; ++c) ASSERT_EQ(out[4 * f + c], expected[c]) << "frame " << f << " channel " << c;
    }
}

TEST_F(Mixing, EightBitAndDoubleSamples)
{
    // The bytes stand for silence, the highest value 127 / 128, the lowest value -1.0 and exactly
    // one half, after subtracting 128 and dividing by 128.
    const uint8_t bytes[] = {128, 255, 0, 192};
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO8, bytes, sizeof bytes, 48000);
    play_buffer(this, buffer);
    device->Step(4);
    EXPECT_EQ(Left(0), 0);
    EXPECT_EQ(Left(1), expected_output(127.0f / 128.0f, CENTRE_GAIN));
    EXPECT_EQ(Left(2), expected_output(-1.0f, CENTRE_GAIN));
    EXPECT_EQ(Left(3), expected_output(0.5f, CENTRE_GAIN));

    // Doubles can be stored in a buffer but not mixed: the mixer reports the 8-byte sample size on
    // the console and outputs silence.
    const double doubles[8] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    const ALuint wide = MakeBuffer(AL_FORMAT_MONO_DOUBLE_EXT, doubles, sizeof doubles, 48000);
    play_buffer(this, wide, true);
    // The first source has used up its four frames, so after the clear the next four output frames
    // depend on the double buffer alone.
    device->output.clear();
    device->Step(4);
    EXPECT_NE(console.text.find("no mixing function for 8 source bytes\n"), std::string::npos);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Left(i), 0);
}

TEST_F(Mixing, DeviceMaskDecidesWhatIsHeardNotWhatAdvances)
{
    const auto samples = ramp(4000);
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples.data(), samples.size() * 2, 48000);
    // This mask leaves the test's device out. The source must still move on by 800 frames, so that
    // it keeps its place in time while unheard.
    alSetPlayMask(2);
    const ALuint source = play_buffer(this, buffer);
    device->Step(800);
    for (size_t i = 0; i < 800; ++i) ASSERT_EQ(Left(i), 0);
    EXPECT_EQ(GetInt(source, AL_SAMPLE_OFFSET), 800);
}

TEST_F(Mixing, SixChannelDeviceCarriesSoundOnTheFirstTwoOnly)
{
    device->format = AL_FORMAT_51CHN16;
    const auto samples = ramp(100, 1000);
    const ALuint buffer = MakeBuffer(AL_FORMAT_STEREO16, samples.data(), samples.size() * 2, 48000);
    play_buffer(this, buffer);
    device->Step(50);
    // 50 frames of six interleaved channels. Left() and Right() assume two channels per frame, so
    // the checks below index the output directly with 6 * f + c.
    ASSERT_EQ(device->output.size(), 300u);
    for (size_t f = 0; f < 50; ++f) {
        EXPECT_EQ(device->output[6 * f], expected_output(float(samples[2 * f]) / 32768.0f, CENTRE_GAIN));
        for (size_t c = 2; c < 6; ++c) ASSERT_EQ(device->output[6 * f + c], 0);
    }

    device->format = AL_FORMAT_61CHN16;  // 7 channels: no loops
    device->Step(10);
    EXPECT_NE(console.text.find("No mixing functions for 7 destination channels\n"), std::string::npos);
}

TEST_F(Mixing, SineComesOutAtThePitchedFrequency)
{
    // 441 Hz at 44100 Hz, played at pitch 1.5 on the 48000 Hz device.
    std::vector<int16_t> sine(44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 441.0 * double(i) / 44100.0)));
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, sine.data(), sine.size() * 2, 44100);
    const ALuint source = play_buffer(this, buffer, true);
    alSourcef(source, AL_PITCH, 1.5f);
    // Exactly one second of output, which makes cycles counted equal to hertz. It uses 44100 * 1.5
    // = 66150 source frames, so the loop wraps once on the way.
    device->Step(48000);
    int crossings = 0;
    for (size_t i = 1; i < Frames(); ++i)
        if ((Left(i - 1) < 0) != (Left(i) < 0)) ++crossings;
    // Each cycle changes sign twice, so 661.5 Hz gives about 1323 crossings. One crossing more or
    // less at the ends shifts the result by 0.5 Hz, well within the tolerance.
    const double hertz = crossings / 2.0;
    EXPECT_NEAR(hertz, 661.5, 1.5);
}

TEST_F(Mixing, PositionAdvancesByTheStepThatWasHeard)
{
    // A Doppler shift doubles the pitch; the advance must follow it.
    const auto samples = ramp(20000);
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples.data(), samples.size() * 2, 48000);
    const ALuint source = play_buffer(this, buffer);
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0, 0, -10);
    // Half the speed of sound towards the listener: 343.3 / (343.3 - 171.65) = 2.
    alSource3f(source, AL_VELOCITY, 0, 0, 171.65f);
    device->Step(1600);
    const uint32_t step = ALu_Step(48000, Source(source)->effective_pitch, 48000);
    // Without the shift the step would be 16384, so this bound proves that Doppler took effect
    // before the position is compared.
    EXPECT_GT(step, 30000u);
    // The position must use the shifted step: at a pitch of 2 the offset is about 3200, not 1600.
    EXPECT_EQ(uint64_t(GetInt(source, AL_SAMPLE_OFFSET)), (uint64_t(step) * 1600) >> 14);
    // The last output frame is read before the final advance, hence 1599 and not 1600. The gain is
    // taken from the source because distance may attenuate it.
    EXPECT_EQ(Left(1599), expected_output(float(samples[(uint64_t(step) * 1599) >> 14]) / 32768.0f,
                                          Source(source)->channel_gains[0]));
}

// One source position with the gains expected on the first two channels. They combine panning and
// any distance attenuation.
struct PanCase {
    const char* name;
    ALenum format;
    bool relative;
    float x, y, z;
    float left, right;
};

TEST_F(Mixing, PanningCases)
{
    // The content is irrelevant because nothing is mixed here; the buffer gives the source its
    // format.
    const int16_t samples[4] = {};
    const PanCase cases[] = {
        {"mono at the listener", AL_FORMAT_MONO16, true, 0, 0, 0, 0.70710677f, 0.70710677f},
        {"mono 10 to the right", AL_FORMAT_MONO16, true, 10, 0, 0, 0.0f, 0.1f},
        {"mono straight ahead", AL_FORMAT_MONO16, true, 0, 0, -1, 0.70710677f, 0.70710677f},
        {"mono far left", AL_FORMAT_MONO16, true, -2, 0, 0, 0.5f, 0.0f},
        {"stereo at the origin", AL_FORMAT_STEREO16, false, 0, 0, 0, 0.70710677f, 0.70710677f},
        {"stereo far right", AL_FORMAT_STEREO16, false, 30, 0, 0, 0.0f, 1.0f},
    };
    // With this model a mono source 10 units away gets 0.1 and one 2 units away gets 0.5. The
    // stereo case at 30 units still expects 1.0: stereo sources are panned but not attenuated by
    // distance.
    alDistanceModel(AL_INVERSE_DISTANCE);
    for (const PanCase& c : cases) {
        const ALuint buffer = MakeBuffer(c.format, samples, sizeof samples, 48000);
        const ALuint id = MakeSource();
        alSourcei(id, AL_BUFFER, ALint(buffer));
        alSourcei(id, AL_SOURCE_RELATIVE, c.relative ? 1 : 0);
        alSource3f(id, AL_POSITION, c.x, c.y, c.z);
        ALsource* source = Source(id);
        // Mono and stereo sources take different parameter functions, so the test has to choose by
        // format as it calls them directly.
        if (c.format == AL_FORMAT_MONO16) ALu_CalcSourceParams(source, context, device);
        else ALu_CalcPannedParams(source, context, device);
        EXPECT_NEAR(source->channel_gains[0], c.left, 1e-6) << c.name;
        EXPECT_NEAR(source->channel_gains[1], c.right, 1e-6) << c.name;
        EXPECT_EQ(source->channel_gains[2], 0.0f) << c.name;
    }
    // The index divides a full turn into 512 steps, counted from the first argument's axis towards
    // the second's: 90 degrees is 128 and 225 degrees is 320. Two infinities have no usable ratio,
    // and index 0 keeps a table lookup in range.
    EXPECT_EQ(ALu_DirectionIndex(0.0f, 1.0f), 128);
    EXPECT_EQ(ALu_DirectionIndex(1.0f, 0.0f), 0);
    EXPECT_EQ(ALu_DirectionIndex(-1.0f, -1.0f), 320);
    EXPECT_EQ(ALu_DirectionIndex(INFINITY, INFINITY), 0);
}

// At exactly the speed of sound the Doppler divisor would be 343.3 - 343.3 = 0. Holding the source
// speed 1 below that limit keeps the pitch finite. A Doppler factor of 0 must switch the effect
// off entirely, leaving exactly 1.
TEST_F(Mixing, DopplerClampsASourceAtTheSpeedOfSound)
{
    const int16_t samples[4] = {};
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples, sizeof samples, 48000);
    const ALuint id = MakeSource();
    alSourcei(id, AL_BUFFER, ALint(buffer));
    alSourcei(id, AL_SOURCE_RELATIVE, 1);
    alSource3f(id, AL_POSITION, 0, 0, -10);
    alSource3f(id, AL_VELOCITY, 0, 0, 343.3f);  // straight at the listener
    ALsource* source = Source(id);
    ALu_CalcSourceParams(source, context, device);
    // vs is clamped to 342.3: pitch x 343.3 / (343.3 - 342.3).
    EXPECT_NEAR(source->effective_pitch, 343.3f, 0.01f);

    alSourcef(id, AL_DOPPLER_FACTOR, 0.0f);
    ALu_CalcSourceParams(source, context, device);
    EXPECT_EQ(source->effective_pitch, 1.0f);
}

// One distance model with its inputs; attenuation is the expected gain before panning.
struct DistanceCase {
    ALenum model;
    float distance, reference, maximum, rolloff;
    float attenuation;
};

TEST_F(Mixing, DistanceModels)
{
    // Inverse: 1 / (1 + 9) = 0.1, and a reference of 0 means no attenuation. Clamped to 5: 2 / (2
    // + 3) = 0.4. Linear: 1 - 5 / 10 = 0.5, and beyond the maximum it stops at 0 instead of going
    // negative. Exponent: 4 to the power -2 = 0.0625; clamping limits the distance to the range
    // from reference to maximum first, so 4 becomes 2 and 0.5 becomes 1.
    const DistanceCase cases[] = {
        {AL_NONE, 10, 1, 100, 1, 1.0f},
        {AL_INVERSE_DISTANCE, 10, 1, 100, 1, 0.1f},
        {AL_INVERSE_DISTANCE, 10, 0, 100, 1, 1.0f},
        {AL_INVERSE_DISTANCE_CLAMPED, 10, 2, 5, 1, 0.4f},
        {AL_INVERSE_DISTANCE_CLAMPED, 10, 5, 2, 1, 1.0f},  // max below reference: never attenuated
        {AL_LINEAR_DISTANCE, 6, 1, 11, 1, 0.5f},
        {AL_LINEAR_DISTANCE, 20, 1, 11, 1, 0.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 1, 2, 10, 1, 1.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 6, 2, 10, 1, 0.5f},
        {AL_EXPONENT_DISTANCE, 4, 1, 100, 2, 0.0625f},
        {AL_EXPONENT_DISTANCE_CLAMPED, 4, 1, 2, 1, 0.5f},
        {AL_EXPONENT_DISTANCE_CLAMPED, 0.5f, 1, 2, 1, 1.0f},
    };
    const int16_t samples[4] = {};
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples, sizeof samples, 48000);
    for (const DistanceCase& c : cases) {
        alDistanceModel(c.model);
        // A new source for each case, so that no setting carries over from the one before.
        const ALuint id = MakeSource();
        alSourcei(id, AL_BUFFER, ALint(buffer));
        alSourcei(id, AL_SOURCE_RELATIVE, 1);
        alSource3f(id, AL_POSITION, 0, 0, -c.distance);
        alSourcef(id, AL_REFERENCE_DISTANCE, c.reference);
        alSourcef(id, AL_MAX_DISTANCE, c.maximum);
        alSourcef(id, AL_ROLLOFF_FACTOR, c.rolloff);
        ALsource* source = Source(id);
        ALu_CalcSourceParams(source, context, device);
        // Straight ahead both channels carry cos(pi/4) of the gain.
        EXPECT_NEAR(source->channel_gains[0] / 0.70710677f, c.attenuation, 1e-5)
            << std::hex << c.model << std::dec << " at " << c.distance;
    }
}

TEST_F(Mixing, ConeAndGainLimits)
{
    const int16_t samples[4] = {};
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, samples, sizeof samples, 48000);
    const ALuint id = MakeSource();
    alSourcei(id, AL_BUFFER, ALint(buffer));
    alSourcei(id, AL_SOURCE_RELATIVE, 1);
    alSource3f(id, AL_POSITION, 0, 0, -1);
    alSource3f(id, AL_DIRECTION, 0, 0, -1);  // facing away: 180 degrees
    // Equal angles leave no zone to blend across, where the width of 0 would otherwise be a
    // divisor. At 180 degrees the outer gain applies in full.
    alSourcef(id, AL_CONE_INNER_ANGLE, 90);
    alSourcef(id, AL_CONE_OUTER_ANGLE, 90);
    alSourcef(id, AL_CONE_OUTER_GAIN, 0.5f);
    ALsource* source = Source(id);
    ALu_CalcSourceParams(source, context, device);
    EXPECT_NEAR(source->channel_gains[0], 0.5f * 0.70710677f, 1e-6);

    // The edge itself counts as inside the cone, so the gain returns to 1 before panning.
    alSource3f(id, AL_DIRECTION, 1, 0, 0);  // 90 degrees: on the edge of equal angles
    ALu_CalcSourceParams(source, context, device);
    EXPECT_NEAR(source->channel_gains[0], 0.70710677f, 1e-6);

    // The order matters: the source gain 4.0 is limited to 0.8 first and the listener gain applied
    // after, giving 0.4. Limiting last would give min(4.0 * 0.5, 0.8) = 0.8.
    alSourcef(id, AL_GAIN, 4.0f);
    alSourcef(id, AL_MAX_GAIN, 0.8f);
    alListenerf(AL_GAIN, 0.5f);
    ALu_CalcSourceParams(source, context, device);
    EXPECT_NEAR(source->channel_gains[0], 0.4f * 0.70710677f, 1e-6);
}

TEST_F(Mixing, SpeakerLayoutText)
{
    // Angles are in radians and start in ascending order; map tells which output channel sits at
    // each angle.
    float angles[2] = {-1.5707964f, 1.5707964f};
    uint32_t map[2] = {0, 1};
    // The text swaps the two speakers. Spaces and the empty entry between commas are accepted, the
    // unknown name is reported, and the second fl is reported without replacing the earlier 90.
    ALu_ParseSpeakerLayout(angles, map, "layout", "fl=90, fr = -90,,xx=3, fl=400", 2);
    // The entries are sorted by angle again afterwards: channel 1 (fr) now comes first at -90
    // degrees and channel 0 (fl) second. So angles[0] keeps its value and the swap shows in map.
    EXPECT_EQ(map[0], 1u);
    EXPECT_EQ(map[1], 0u);
    EXPECT_NEAR(angles[0], -1.5707964f, 1e-6);
    EXPECT_NE(console.text.find("Unknown speaker for layout: \"xx\"\n"), std::string::npos);
    EXPECT_NE(console.text.find("Invalid angle for speaker \"fl\": 400\n"), std::string::npos);
}

}  // namespace
