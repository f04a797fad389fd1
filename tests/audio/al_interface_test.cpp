// The call set: parameters and their refusals, play states, the buffer queue,
// reuse of deleted sources and where errors are recorded.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "mixer_fixture.h"

namespace {

using AlInterface = MixerTest;

// 128 bytes, or 64 mono frames. It is static because a buffer keeps the caller's pointer instead
// of copying the samples, as BufferDataChecksAndQueries verifies.
const int16_t kSilence[64] = {};

TEST_F(AlInterface, NewSourceHasTheInitialValues)
{
    const ALuint id = MakeSource();
    // Ids count up from 1 in each test's context, which lets later tests expect exact numbers.
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(GetInt(id, AL_SOURCE_STATE), AL_INITIAL);
    EXPECT_FLOAT_EQ(GetFloat(id, AL_PITCH), 1.0f);
    EXPECT_FLOAT_EQ(GetFloat(id, AL_GAIN), 1.0f);
    EXPECT_FLOAT_EQ(GetFloat(id, AL_MAX_GAIN), 1.0f);
    EXPECT_FLOAT_EQ(GetFloat(id, AL_CONE_INNER_ANGLE), 360.0f);
    EXPECT_EQ(GetFloat(id, AL_MAX_DISTANCE), FLT_MAX);
    EXPECT_EQ(GetInt(id, AL_MAX_DISTANCE), INT32_MAX);  // saturated, not undefined
    EXPECT_EQ(GetInt(id, AL_SOURCE_TYPE), AL_UNDETERMINED);
    EXPECT_EQ(GetInt(id, AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_EQ(GetInt(id, AL_BUFFER), 0);
    EXPECT_EQ(MakeSource(), 2u);
}

// One setter call and its outcome. For a refused value, stored is the initial value, which must
// still be there.
struct FloatCase {
    ALenum param;
    float value;
    bool accepted;
    float stored;  // what AL_GET gives afterwards
};

TEST_F(AlInterface, FloatParametersKeepTheirLimits)
{
    // Limits differ by parameter. Pitch 0 is accepted but raised to 0.001, and gain 4 is stored as
    // given although the maximum gain is 1. NaN has to be refused explicitly, since it compares
    // false with both ends of a range.
    const FloatCase cases[] = {
        {AL_GAIN, 0.5f, true, 0.5f},
        {AL_GAIN, -1.0f, false, 1.0f},
        {AL_GAIN, 4.0f, true, 4.0f},
        {AL_PITCH, 0.0f, true, 0.001f},
        {AL_PITCH, 2.0f, true, 2.0f},
        {AL_MIN_GAIN, 1.5f, false, 0.0f},
        {AL_MAX_GAIN, 0.25f, true, 0.25f},
        {AL_CONE_INNER_ANGLE, 361.0f, false, 360.0f},
        {AL_CONE_OUTER_ANGLE, 90.0f, true, 90.0f},
        {AL_CONE_OUTER_GAIN, 1.01f, false, 0.0f},
        {AL_DOPPLER_FACTOR, 2.0f, false, 1.0f},
        {AL_REFERENCE_DISTANCE, 1e9f, true, 1e9f},
        {AL_ROLLOFF_FACTOR, std::nanf(""), false, 1.0f},
    };
    for (const FloatCase& c : cases) {
        // A new source for each case, so that a value accepted earlier cannot pass for the initial
        // one.
        const ALuint id = MakeSource();
        context->error = 0;
        alSourcef(id, c.param, c.value);
        EXPECT_EQ(context->error, c.accepted ? 0u : uint32_t(AL_INVALID_VALUE)) << std::hex << c.param;
        EXPECT_FLOAT_EQ(GetFloat(id, c.param), c.stored) << std::hex << c.param;
    }
}

TEST_F(AlInterface, UnknownParametersAndNamesAreRefused)
{
    const ALuint id = MakeSource();
    alSourcef(id, AL_SOURCE_STATE, 1.0f);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_ENUM));
    context->error = 0;
    // AL_LOOPING is known to this setter, so a value that is neither true nor false is a value
    // error. A parameter the setter does not take, like AL_GAIN below, is an enum error.
    alSourcei(id, AL_LOOPING, 2);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_VALUE));
    context->error = 0;
    alSourcei(id, AL_GAIN, 1);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_ENUM));
    context->error = 0;
    // AL_GAIN is valid elsewhere, but not as three components.
    alSource3f(id, AL_GAIN, 1, 2, 3);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_ENUM));

    // Setters ignore unknown sources; queries record AL_INVALID_NAME.
    context->error = 0;
    alSourcef(999, AL_GAIN, 0.5f);
    EXPECT_EQ(context->error, 0u);
    ALint value = 0;
    alGetSourcei(999, AL_SOURCE_STATE, &value);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_NAME));
    // The name error from the query above is still recorded here, so this also shows that a newer
    // error replaces an older one.
    alGetSourcei(id, AL_SOURCE_STATE, nullptr);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_VALUE));
    context->error = 0;
    // The cast only supplies an address to write to. Looping can be set as an integer but not read
    // as a float.
    alGetSourcef(id, AL_LOOPING, reinterpret_cast<float*>(&value));
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_ENUM));

    // Refusals stay in the context; alGetError reports only the pending word.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Reading the pending word also clears it, hence the second call that finds no error.
    ALu_SetPendingError(AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AlInterface, ListenerAndDistanceModel)
{
    alListenerf(AL_GAIN, -0.5f);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_VALUE));
    EXPECT_FLOAT_EQ(context->listener_gain, 1.0f);
    alListenerf(AL_GAIN, 0.5f);
    EXPECT_FLOAT_EQ(context->listener_gain, 0.5f);
    // Six floats: the first three are the direction faced, the last three the up vector. Here the
    // listener faces +x with +z up.
    const float orientation[6] = {1, 0, 0, 0, 0, 1};
    alListenerfv(AL_ORIENTATION, orientation);
    EXPECT_FLOAT_EQ(context->listener_at[0], 1.0f);
    EXPECT_FLOAT_EQ(context->listener_up[2], 1.0f);
    context->error = 0;
    // Three floats cannot hold both vectors, so the orientation is refused in this form.
    alListener3f(AL_ORIENTATION, 0, 0, 0);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_ENUM));

    alDistanceModel(AL_LINEAR_DISTANCE);
    EXPECT_EQ(context->distance_model, uint32_t(AL_LINEAR_DISTANCE));
    // A refused model must leave the previous one in force, which is why the linear model is
    // checked again.
    alDistanceModel(0xD007);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_VALUE));
    EXPECT_EQ(context->distance_model, uint32_t(AL_LINEAR_DISTANCE));
    alDistanceModel(AL_NONE);
    EXPECT_EQ(context->distance_model, uint32_t(AL_NONE));
}

TEST_F(AlInterface, PlayStatesAndPositions)
{
    const ALuint id = MakeSource();
    // At 8 Hz the 64 frames last 8 seconds, which keeps the offsets below easy to convert.
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, kSilence, sizeof kSilence, 8);
    alSourcei(id, AL_BUFFER, ALint(buffer));
    EXPECT_EQ(GetInt(id, AL_BUFFER), 1);  // a flag, not the buffer's id

    // The mask and stamp are set apart from any source. alSourcePlay copies the current values
    // into the source it starts.
    alSetPlayMask(6);
    ALu_SetPlayStamp(777);
    // Set before the first play, so the restart has a non-zero offset to discard.
    alSourcef(id, AL_SAMPLE_OFFSET, 10.0f);
    alSourcePlay(id);
    EXPECT_EQ(GetInt(id, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(GetInt(id, AL_SAMPLE_OFFSET), 0);  // play from initial restarts
    EXPECT_EQ(Source(id)->mask, 6u);
    EXPECT_EQ(Source(id)->start_stamp, 777u);

    // 12 / 8 = 1.5 seconds; the integer query drops the fraction.
    alSourcef(id, AL_SAMPLE_OFFSET, 12.0f);
    EXPECT_EQ(GetInt(id, AL_SAMPLE_OFFSET), 12);
    EXPECT_EQ(GetInt(id, AL_SEC_OFFSET), 1);  // 12 frames at 8 Hz
    EXPECT_FLOAT_EQ(GetFloat(id, AL_SEC_OFFSET), 1.5f);
    alSourcePause(id);
    alSourcePlay(id);
    EXPECT_EQ(GetInt(id, AL_SAMPLE_OFFSET), 12);  // a paused source goes on

    // Offsets at or past the end would be read outside the buffer.
    alSourcef(id, AL_SAMPLE_OFFSET, 64.0f);  // the buffer has 64 frames
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_VALUE));
    // 8 seconds x 8 Hz is frame 64 again. The refused offset leaves the position at 12.
    alSourcef(id, AL_SEC_OFFSET, 8.0f);
    EXPECT_EQ(GetInt(id, AL_SAMPLE_OFFSET), 12);

    // AL_BUFFER only while stopped or initial.
    context->error = 0;
    // The source is playing here, so even detaching with 0 is refused.
    alSourcei(id, AL_BUFFER, 0);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_VALUE));
    alSourceStop(id);
    EXPECT_EQ(GetInt(id, AL_SAMPLE_OFFSET), 0);  // not running: reported as 0
    // The 0 read just above could be only how a stopped source is reported. Playing again shows
    // that the position really went back to the start, unlike after a pause.
    alSourcePlay(id);
    EXPECT_EQ(GetInt(id, AL_SAMPLE_OFFSET), 0);
}

TEST_F(AlInterface, BufferDataChecksAndQueries)
{
    ALuint id = 0;
    alGenBuffers(1, &id);
    // Starts at -1 so that a query that writes nothing would not pass for the expected 0.
    ALint size = -1;
    alGetBufferi(id, AL_SIZE, &size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(context->device, device);

    // A 16-bit stereo frame takes 4 bytes, so 10 bytes leave half a frame over while 16 make 4
    // frames. The accepted case must stay last, because the queries after the loop read what it
    // stored.
    struct Case {
        ALenum format;
        ALsizei bytes;
        ALenum error;
    } cases[] = {
        {AL_FORMAT_STEREO16, 10, AL_INVALID_VALUE},  // not whole frames
        {AL_FORMAT_MONO16, 0, AL_INVALID_VALUE},
        {AL_FORMAT_QUAD16, 16, AL_INVALID_ENUM},
        {0x4242, 16, AL_INVALID_ENUM},
        {AL_FORMAT_STEREO16, 16, AL_NO_ERROR},
    };
    for (const Case& c : cases) {
        context->error = 0;
        alBufferData(id, c.format, kSilence, c.bytes, 22050);
        EXPECT_EQ(context->error, uint32_t(c.error)) << std::hex << c.format << " " << c.bytes;
    }
    ALint value = 0;
    alGetBufferi(id, AL_FREQUENCY, &value);
    EXPECT_EQ(value, 22050);
    alGetBufferi(id, AL_BITS, &value);
    EXPECT_EQ(value, 16);
    alGetBufferi(id, AL_CHANNELS, &value);
    EXPECT_EQ(value, 2);
    alGetBufferi(id, AL_SIZE, &value);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(ALu_FindBuffer(context, id)->length, 4u);
    // The buffer points at the caller's memory, so samples must stay alive and in place for as
    // long as the buffer is used.
    EXPECT_EQ(ALu_FindBuffer(context, id)->data, static_cast<const void*>(kSilence));  // referenced

    alGetBufferi(id + 100, AL_SIZE, &value);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_NAME));
    context->error = 0;
    // Unlike the source setters, which ignore an unknown source, filling an unknown buffer records
    // an error.
    alBufferData(id + 100, AL_FORMAT_MONO16, kSilence, 2, 1);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_NAME));
    EXPECT_TRUE(alIsBuffer(id));
    EXPECT_FALSE(alIsBuffer(0));
    EXPECT_EQ(ALu_FindBuffer(context, id)->label, "test");
    // The buffer already has a label before this call, which replaces it.
    alBufferSetName(id, "hit.wav");
    EXPECT_EQ(ALu_FindBuffer(context, id)->label, "hit.wav");
    alDeleteBuffers(1, &id);
    EXPECT_FALSE(alIsBuffer(id));
}

TEST_F(AlInterface, QueueAndUnqueue)
{
    const ALuint id = MakeSource();
    ALuint buffers[3];
    for (ALuint& b : buffers) b = MakeBuffer(AL_FORMAT_MONO16, kSilence, sizeof kSilence, 48000);
    // 0 and 999 name no buffer. They are skipped without dropping the valid ids around them, so
    // two are queued and the first becomes current.
    const ALuint with_gaps[4] = {buffers[0], 0, 999, buffers[1]};
    alSourceQueueBuffers(id, 4, with_gaps);
    EXPECT_EQ(GetInt(id, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(Source(id)->current_buffer->id, buffers[0]);

    // A buffer has one pair of queue links: queueing it twice is refused.
    context->error = 0;
    alSourceQueueBuffers(id, 1, &buffers[1]);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_VALUE));
    // The call is refused as a whole: if the first of the pair had been taken, the count checked
    // below would be 3 instead of 2.
    const ALuint same_twice[2] = {buffers[2], buffers[2]};
    context->error = 0;
    alSourceQueueBuffers(id, 2, same_twice);
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_VALUE));
    // The links belong to the buffer and not to the source, so a buffer in one queue cannot join
    // another either.
    const ALuint other = MakeSource();
    alSourceQueueBuffers(other, 1, &buffers[0]);
    EXPECT_EQ(GetInt(other, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(GetInt(id, AL_BUFFERS_QUEUED), 2);

    ALuint out[2] = {0, 0};
    context->error = 0;
    alSourceUnqueueBuffers(id, 1, out);  // nothing processed yet
    EXPECT_EQ(context->error, uint32_t(AL_INVALID_VALUE));
    EXPECT_EQ(GetInt(id, AL_BUFFERS_QUEUED), 2);

    // Stopping marks the whole queue as processed, even though this source was never played. That
    // is the way to empty a queue early.
    alSourceStop(id);  // every queued buffer counts processed
    EXPECT_EQ(GetInt(id, AL_BUFFERS_PROCESSED), 2);
    // Buffers come out in the order they were queued.
    alSourceUnqueueBuffers(id, 2, out);
    EXPECT_EQ(out[0], buffers[0]);
    EXPECT_EQ(out[1], buffers[1]);
    EXPECT_EQ(GetInt(id, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(GetInt(id, AL_BUFFERS_PROCESSED), 0);
    EXPECT_EQ(GetInt(id, AL_BUFFER), 0);  // the current one went with them
    // Unqueueing released the links, so the queue that refused this buffer before now takes it.
    alSourceQueueBuffers(other, 1, &buffers[0]);  // free again
    EXPECT_EQ(GetInt(other, AL_BUFFERS_QUEUED), 1);
}

TEST_F(AlInterface, DeletedSourceIsReusedWithItsOldState)
{
    const ALuint first = MakeSource();
    const ALuint second = MakeSource();
    const ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, kSilence, sizeof kSilence, 48000);
    alSourceQueueBuffers(first, 1, &buffer);
    alSourcef(first, AL_GAIN, 0.25f);
    alSource3f(first, AL_POSITION, 1, 2, 3);
    alSourcePlay(first);
    // Deleted while playing and with a buffer queued, so there is state to survive and a link to
    // release.
    alDeleteSources(1, &first);
    alDeleteSources(1, &first);  // no longer a source: ignored
    EXPECT_EQ(Source(first), nullptr);

    // A deleted record is handed out again before a new id is made. Gain, position and even the
    // playing state carry over, so code that generates a source must set whatever it relies on.
    const ALuint again = MakeSource();
    EXPECT_EQ(again, first);
    EXPECT_FLOAT_EQ(GetFloat(again, AL_GAIN), 0.25f);
    EXPECT_EQ(GetInt(again, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_FLOAT_EQ(Source(again)->position[2], 3.0f);
    // Its buffer links went with the delete: the buffer can be queued again.
    EXPECT_EQ(GetInt(again, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(GetInt(again, AL_BUFFER), 0);
    alSourceQueueBuffers(second, 1, &buffer);
    EXPECT_EQ(GetInt(second, AL_BUFFERS_QUEUED), 1);
    // The list order is generation order of the records in it.
    EXPECT_EQ(context->sources_head->id, second);
    EXPECT_EQ(context->sources_tail->id, first);
    // No deleted record is left to reuse, so the numbering goes on from 2.
    EXPECT_EQ(MakeSource(), 3u);
}

TEST_F(AlInterface, DeletingABufferDetachesAndStopsItsSources)
{
    const ALuint queued = MakeSource();
    const ALuint direct = MakeSource();
    ALuint buffers[2];
    for (ALuint& b : buffers) b = MakeBuffer(AL_FORMAT_MONO16, kSilence, sizeof kSilence, 48000);
    alSourceQueueBuffers(queued, 2, buffers);
    // The same buffer is attached here while queued on the other source. Only queueing needs the
    // links, so the delete has two kinds of reference to clear.
    alSourcei(direct, AL_BUFFER, ALint(buffers[0]));
    alSourcePlay(queued);
    alSourcePlay(direct);
    alDeleteBuffers(1, &buffers[0]);
    // Only the deleted buffer leaves the queue. The source stops all the same, and the remaining
    // buffer becomes the head.
    EXPECT_EQ(GetInt(queued, AL_BUFFERS_QUEUED), 1);
    EXPECT_EQ(GetInt(queued, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(GetInt(direct, AL_BUFFER), 0);
    EXPECT_EQ(GetInt(direct, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(Source(queued)->queue_head->id, buffers[1]);
    device->Step(1600);  // nothing left that points at the freed record
}

TEST_F(AlInterface, ContextAndDeviceQueries)
{
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_EQ(alcGetContextsDevice(context), device);
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "KXOpenAL Device");
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    // With no device this gives the list of capture devices. Such lists are strings set end to end
    // and closed by an extra zero, so two zeros mean an empty list.
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 0);
    // With a device, asking for the capture name gives null and writes the console message checked
    // next.
    EXPECT_EQ(alcGetString(device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    EXPECT_NE(console.text.find("KXOpenAl alcGetString currently does not support getting the name of a device\n"),
              std::string::npos);
    ALCint samples = -1;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &samples);
    EXPECT_EQ(samples, 0);
    // The message prints the parameter in decimal: 0x1234 is 4660.
    alcGetIntegerv(device, 0x1234, 1, &samples);
    EXPECT_NE(console.text.find("KXOpenAl alcGetIntegerv currently does not support parameter 4660\n"),
              std::string::npos);
    // Capture is not offered, so opening a device gives null and callers must be ready for that.
    EXPECT_EQ(alcCaptureOpenDevice("mic", 16000, AL_FORMAT_MONO16, 32000), nullptr);

    // Without a current context sources are not generated.
    alcMakeContextCurrent(nullptr);
    // Starts at 0, the id that names no source, and must still be 0 after the refused call.
    ALuint id = 0;
    alGenSources(1, &id);
    EXPECT_EQ(id, 0u);
    // Puts the fixture's context back, so that tear-down finds it current as it was at the start.
    alcMakeContextCurrent(context);
}

}  // namespace
