// Emitters and the listener, buffer sounds, play queues, recorders, and the
// audio built-ins as scripts call them.
#include "audio/audio_data_services.h"
#include "audio/buffer_sound.h"
#include "audio/builtins_audio.h"
#include "audio/emitter.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "data/buffer_table.h"
#include "data/ds/ds_tables.h"
#include "core/values/rvalue.h"
#include "../support/builtin_call.h"
#include "script/builtins/builtin_registry.h"
#include "sound_fixture.h"
#include "../support/error_sink.h"

namespace {

// Every frame has the same non-zero value, so the tests that use these sounds depend on their
// lengths and not on their shape.
int16_t level(int, int) { return 4000; }

class EmitterTest : public SoundEngineTest {
public:
    // Sound 0 lasts 1600 frames, a thirtieth of a second at 48000 Hz, and sound 1 lasts 96000
    // frames, two seconds. Tests name them by these indices: the short one is there to run out,
    // the long one to be still playing.
    void LoadTwo()
    {
        Load(build_sound_file({sound_spec("snd_short", 101, 0), sound_spec("snd_long", 101, 1)}, {},
                              {make_wav(1600, 48000, 1, level), make_wav(96000, 48000, 1, level)}));
    }
    // The handle is the index into two parallel vectors, so both must grow together. The use count
    // starts at 0 and goes up while a sound or queue holds the buffer.
    int AddBuffer(std::vector<uint8_t> bytes)
    {
        g_world.buffers.push_back(std::move(bytes));
        g_world.buffer_uses.push_back(0);
        return int(g_world.buffers.size()) - 1;
    }
};

TEST_F(EmitterTest, EmittersAreReusedAndGrowByEight)
{
    LoadTwo();
    const int32_t e = Audio_CreateEmitter();
    EXPECT_EQ(e, 0);
    Audio_SetEmitterPosition(e, 10, 20, 30);
    Audio_SetEmitterGain(e, 0.5);
    Audio_SetEmitterFalloff(e, 50, 500, 2);
    Audio_FreeEmitter(e);
    EXPECT_FALSE(Audio_EmitterExists(e));
    EXPECT_EQ(Audio_CreateEmitter(), e);  // the same slot, values kept
    EXPECT_EQ(Audio_GetEmitterValue(e, 0), 10.0);
    EXPECT_EQ(Audio_GetEmitterValue(e, 6), 0.5);
    EXPECT_EQ(Audio_GetEmitter(e)->max_distance, 500.0f);
    // An id without an emitter yields a default that depends on the value asked for: 1 for value
    // 7, 0 for value 0.
    EXPECT_EQ(Audio_GetEmitterValue(99, 7), 1.0);
    EXPECT_EQ(Audio_GetEmitterValue(99, 0), 0.0);

    // Slot 0 is taken again, so seven more emitters fill the first eight slots. The ninth, index
    // 8, makes the table grow to 16, and slot 9 stays null until an emitter is created there.
    for (int i = 1; i < 8; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
    EXPECT_EQ(Audio_State().emitters.size(), 8u);
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(Audio_State().emitters.size(), 16u);
    EXPECT_EQ(Audio_State().emitters[9], nullptr);
}

TEST_F(EmitterTest, VoicesFollowTheirEmitter)
{
    LoadTwo();
    const int32_t e = Audio_CreateEmitter();
    Audio_SetEmitterPosition(e, 100, 0, 0);
    // Set before anything plays, so the voices must pick the pitch up when they start.
    Audio_SetEmitterPitch(e, 2.0);
    const int32_t short_voice = Audio_PlaySound(e, 0, 0, 1.0f);
    const int32_t long_voice = Audio_PlaySound(e, 1, 1, 1.0f);
    AudioVoice* v = Voice(long_voice);
    EXPECT_FLOAT_EQ(SourceFloat(v, AL_PITCH), 2.0f);
    // Not relative to the listener: the source's position is a place in the world, taken from the
    // emitter.
    EXPECT_EQ(SourceInt(v, AL_SOURCE_RELATIVE), 0);
    Audio_SetEmitterPosition(e, -40, 5, 0);
    Tick();
    const ALsource* source = ALu_FindSource(context, Voice_Source(v));
    EXPECT_EQ(source->position[0], -40.0f);
    EXPECT_EQ(source->position[1], 5.0f);

    // The short sound runs out: the next tick drops it from the emitter.
    Mix(4800);
    // At pitch 2 the 1600 frames of the short sound last only 800 mixed frames, so 4800 is well
    // past its end, while the long one has used 9600 of its 96000.
    Tick();
    EXPECT_FALSE(Voice(short_voice)->active);
    // The list is not closed up: the ended voice leaves a null at index 0 and the long voice keeps
    // index 1.
    EXPECT_EQ(Audio_GetEmitter(e)->voices[0], nullptr);
    EXPECT_EQ(Audio_GetEmitter(e)->voices[1], v);

    // Freeing the emitter stops its voices the deferred way.
    Audio_FreeEmitter(e);
    // The voice no longer counts as playing as soon as its emitter is freed, but its active flag
    // is checked only after the ticks that finish the stop.
    EXPECT_FALSE(Audio_IsPlaying(long_voice));
    Tick(2);
    EXPECT_FALSE(v->active);
    EXPECT_EQ(Audio_PlaySound(e, 1, 0, 1.0f), -1);
    EXPECT_TRUE(Logged("Audio_PlaySound Attempting to play sound on inactive emitter 0\n"));
    // Emitter 7 was never created; it is refused with -1 just like the freed one.
    EXPECT_EQ(Audio_PlaySound(7, 1, 0, 1.0f), -1);
}

TEST_F(EmitterTest, ListenerAndFalloffModel)
{
    LoadTwo();
    Audio_SetListenerPosition(1, 5, 5, 5);  // only listener 0
    EXPECT_EQ(Audio_State().listener->x, 0.0f);
    Audio_SetListenerPosition(0, 1, 2, 3);
    EXPECT_EQ(Audio_State().listener->z, 3.0f);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    const int info = Audio_GetListenerInfo(0);
    ASSERT_GE(info, 0);
    // The call returns an index into the recorded maps, whose fields are kept as text, so numbers
    // are compared as strings.
    EXPECT_EQ(g_world.maps[size_t(info)].fields["name"], "default");
    EXPECT_EQ(g_world.maps[size_t(info)].fields["mask"], "1");
    const int data = Audio_GetListenerData(0);
    // No orientation was set in this test, so this is the direction the listener starts with. The
    // x below is the one set above.
    EXPECT_EQ(g_world.maps[size_t(data)].fields["lookat_z"], "1");
    EXPECT_EQ(g_world.maps[size_t(data)].fields["x"], "1");
    EXPECT_EQ(Audio_GetListenerData(3), -1);

    Audio_SetFalloffModel(4);
    EXPECT_EQ(Audio_State().distance_model, AL_LINEAR_DISTANCE_CLAMPED);
    // An unknown model is logged and leaves the one chosen before in force.
    Audio_SetFalloffModel(7);
    EXPECT_TRUE(Logged("Attempting to set audio falloff to unknown model\n"));
    EXPECT_EQ(Audio_State().distance_model, AL_LINEAR_DISTANCE_CLAMPED);
}

TEST_F(EmitterTest, BufferSounds)
{
    LoadTwo();
    // With format 4 and the stereo layout a frame takes 4 bytes, so 44100 bytes are 11025 frames:
    // exactly one second at 11025 Hz.
    const int stereo = AddBuffer(std::vector<uint8_t>(44100, 0));
    const int32_t one_second = Audio_CreateBufferSound(stereo, 4, 11025, 0, 0, 1);
    ASSERT_EQ(one_second, AUDIO_BUFFER_SOUND_BASE);
    EXPECT_FLOAT_EQ(Audio_GetLength(one_second), 1.0f);
    EXPECT_EQ(g_world.buffer_uses[size_t(stereo)], 1);

    // Rates are clamped to the range 1000 to 48000: 500 is raised, 96000 is lowered and 22050
    // passes unchanged.
    const struct {
        int32_t rate, kept;
    } rates[] = {{500, 1000}, {96000, 48000}, {22050, 22050}};
    for (const auto& r : rates) {
        const int32_t id = Audio_CreateBufferSound(stereo, 1, r.rate, -10, 0, 0);
        ASSERT_GE(id, AUDIO_BUFFER_SOUND_BASE);
        ALint frequency = 0;
        alGetBufferi(ALuint(Audio_GetSound(id)->mixer_buffer), AL_FREQUENCY, &frequency);
        EXPECT_EQ(frequency, r.kept);
        ALint size = 0;
        alGetBufferi(ALuint(Audio_GetSound(id)->mixer_buffer), AL_SIZE, &size);
        EXPECT_EQ(size, 44100);  // offset -10 taken as 0, length 0 as everything
        EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    }
    // Each sound made in the loop was freed there, so this id names nothing and the call returns
    // 0.
    EXPECT_EQ(Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + 1), 0);

    // Format 2 is not accepted, although the buffer has data enough.
    EXPECT_EQ(Audio_CreateBufferSound(stereo, 2, 11025, 0, 0, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(77, 4, 11025, 0, 0, 0), -1);
    EXPECT_TRUE(Logged("audio_create_buffer_sound: Invalid buffer id: 77\n"));
    // 44000 + 200 runs 100 bytes past the end of the 44100. Such a range is refused, not
    // shortened.
    EXPECT_EQ(Audio_CreateBufferSound(stereo, 4, 11025, 44000, 200, 0), -1);
    // A negative length is an error, unlike the negative offset above, which is taken as 0.
    EXPECT_EQ(Audio_CreateBufferSound(stereo, 4, 11025, 0, -2, 0), -1);
    EXPECT_TRUE(Logged("not enough data in buffer to create sound with offset 0 length -2"));
    const int empty = AddBuffer({});
    EXPECT_EQ(Audio_CreateBufferSound(empty, 4, 11025, 0, 0, 0), -1);
    EXPECT_TRUE(Logged("audio_create_buffer_sound: not queueing data, buffer 1 is empty\n"));

    // It plays like any sound; freeing it stops its voice and the buffer's use.
    const int32_t voice = Audio_PlaySimpleSound(one_second, 1.0f, 0);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    EXPECT_EQ(Audio_FreeBufferSound(one_second), 1);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    // The loop's sounds gave back their uses as they were freed, so this sound's hold was the last
    // one.
    EXPECT_EQ(g_world.buffer_uses[size_t(stereo)], 0);
}

TEST_F(EmitterTest, PlayQueuesHandBackTheirBuffers)
{
    LoadTwo();
    const int buffer = AddBuffer(std::vector<uint8_t>(9600, 0x40));
    // Format 1 in mono is one byte a frame, so each 3200-byte piece queued below lasts 3200 frames
    // and the three use up the buffer.
    const int32_t queue = Audio_CreatePlayQueue(1, 48000, 0);
    ASSERT_EQ(queue, AUDIO_QUEUE_BASE);
    EXPECT_TRUE(Logged("create queue 200000\n"));
    // The first piece gives the queue its voice; later pieces return the same id, as they join
    // that voice and do not start another.
    const int32_t voice = Audio_QueueBufferSound(queue, buffer, 0, 3200);
    ASSERT_GE(voice, AUDIO_VOICE_BASE);
    EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 3200, 3200), voice);
    EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 6400, 3200), voice);
    EXPECT_EQ(Audio_QueueBufferSound(queue + 5, buffer, 0, 0), -1);

    const int32_t playing = Audio_PlaySimpleSound(queue, 1.0f, 0);
    ASSERT_GE(playing, AUDIO_VOICE_BASE);
    EXPECT_EQ(Audio_PlaySimpleSound(queue, 1.0f, 0), -1);  // already playing
    Tick();
    Mix(6400);  // two of the three buffers
    // Finished pieces are reported from the tick, not while mixing. 6400 frames end the first two
    // pieces, so there are two events, each with queue_shutdown 0 because the queue lives on.
    Tick();
    ASSERT_EQ(g_world.events.size(), 2u);
    for (const RecordedEvent& e : g_world.events) {
        EXPECT_EQ(e.event, 74);
        EXPECT_EQ(e.fields.at("queue_id"), "200000");
        EXPECT_EQ(e.fields.at("buffer_id"), std::to_string(buffer));
        EXPECT_EQ(e.fields.at("queue_shutdown"), "0");
    }

    // Cleared so that the only event counted next is the one for the third piece, which the freed
    // queue hands back with queue_shutdown 1.
    g_world.events.clear();
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    ASSERT_EQ(g_world.events.size(), 1u);
    EXPECT_EQ(g_world.events[0].fields["queue_shutdown"], "1");
    EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
    // Each queued piece counted as a use of the buffer, and all three have been given back.
    EXPECT_EQ(g_world.buffer_uses[size_t(buffer)], 0);
    // The queue is already gone, yet the refusal is still logged: it does not need a live queue
    // behind the id.
    Audio_SetTrackPos(AUDIO_QUEUE_BASE, 1.0f);
    EXPECT_TRUE(Logged("Error: audio_sound_set_track_position not supported on sound queues.\n"));
}

TEST_F(EmitterTest, FreeingAQueueReportsEveryQueuedBuffer)
{
    LoadTwo();
    const int buffer = AddBuffer(std::vector<uint8_t>(9600, 0x40));
    const int32_t queue = Audio_CreatePlayQueue(4, 48000, 0);
    // Offsets 0, 3200 and 6400 cover the 9600 bytes. The queue is never played, so nothing is
    // handed back before the free, which must then report all three pieces without waiting for a
    // tick.
    for (int i = 0; i < 3; ++i) Audio_QueueBufferSound(queue, buffer, i * 3200, 3200);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    ASSERT_EQ(g_world.events.size(), 3u);
    for (const RecordedEvent& e : g_world.events) {
        EXPECT_EQ(e.fields.at("queue_id"), "200000");
        EXPECT_EQ(e.fields.at("queue_shutdown"), "1");
    }
    // Refused for its channel layout, 3; the next call is refused for its format, 2, as buffer
    // sounds refuse it.
    EXPECT_EQ(Audio_CreatePlayQueue(4, 48000, 3), -1);
    EXPECT_EQ(Audio_CreatePlayQueue(2, 48000, 0), -1);
}

TEST_F(EmitterTest, NoCaptureDevicesExist)
{
    LoadTwo();
    EXPECT_EQ(Audio_GetRecorderCount(), 0);
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_TRUE(Logged("audio_start_recording: device 0 out of range\n"));
    EXPECT_EQ(Audio_GetRecorderInfo(0), -1);
    EXPECT_TRUE(Logged("audio_get_recorder_info: device 0 not available\n"));
    EXPECT_EQ(Audio_StopRecording(0), -1);
    EXPECT_TRUE(Logged("audio_stop_recording : recorder 0 is not currently recording\n"));
    // A tick must also run through when there is no recorder to serve.
    Tick();
}

class AudioBuiltinTest : public EmitterTest {
public:
    void SetUp() override
    {
        EmitterTest::SetUp();
        // Emptied first, so the registry holds just what Audio_RegisterBuiltins adds and the total
        // can be checked exactly.
        Builtin_FreeAll();
        Audio_RegisterBuiltins();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        EmitterTest::TearDown();
    }
    // Calls a built-in whose registered count is the arguments' (released
    // after the call).
    RValue Call(const char* name, std::vector<RValue> args)
    {
        int id = -1, count = 0;
        // These are expectations because an assertion cannot be used in a function that returns a
        // value. A mismatch is recorded and the call still goes ahead.
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        Builtin_Get(id, nullptr, nullptr, &count, nullptr);
        EXPECT_EQ(size_t(count), args.size()) << name;
        return CallBuiltinWith(name, nullptr, std::move(args));
    }
    static RValue N(double x) { return RValue_MakeReal(x); }
};

TEST_F(AudioBuiltinTest, RegistersEveryNameWithItsArgumentCount)
{
    // An exact total, 135: adding or dropping a registration means changing this sum.
    EXPECT_EQ(Builtin_Count(), 42 + 93);  // the legacy sound, CD and MCI rows come first
    const struct {
        const char* name;
        int count;
    } rows[] = {{"audio_play_sound", 3},   {"audio_sound_gain", 3}, {"audio_sound_pitch", 2},
                {"audio_is_playing", 1},   {"audio_stop_sound", 1}, {"audio_stop_all", 0},
                {"audio_master_gain", 1},  {"audio_play_sound_at", 9}, {"audio_listener_set_orientation", 7},
                {"audio_debug", 1}};
    for (const auto& row : rows) {
        // The count starts at -2, which no row expects, so a count left unset cannot pass.
        int id = -1, count = -2, flag = 0;
        ASSERT_TRUE(Builtin_Find(row.name, &id)) << row.name;
        Builtin_Get(id, nullptr, nullptr, &count, &flag);
        EXPECT_EQ(count, row.count) << row.name;
    }
}

TEST_F(AudioBuiltinTest, TheDuelsSevenCalls)
{
    LoadTwo();
    const RValue voice = Call("audio_play_sound", {N(1), N(10), N(0.9)});
    ASSERT_EQ(voice.kind, VALUE_REAL);
    EXPECT_GE(voice.val, AUDIO_VOICE_BASE);
    EXPECT_FALSE(Voice(int32_t(voice.val))->loop);  // 0.9 is taken as 0
    // Gain is addressed by sound index and pitch by voice id; the source read below must show
    // both. audio_is_playing likewise takes either kind of id.
    Call("audio_sound_gain", {N(1), N(0.5), N(0)});
    Call("audio_sound_pitch", {voice, N(1.25)});
    EXPECT_FLOAT_EQ(SourceFloat(Voice(int32_t(voice.val)), AL_GAIN), 0.5f);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(int32_t(voice.val)), AL_PITCH), 1.25f);
    EXPECT_EQ(Call("audio_is_playing", {voice}).val, 1.0);
    EXPECT_EQ(Call("audio_is_playing", {N(1)}).val, 1.0);
    Call("audio_master_gain", {N(0.6)});
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.6f);
    Call("audio_stop_sound", {voice});
    EXPECT_EQ(Call("audio_is_playing", {voice}).val, 0.0);
    const RValue other = Call("audio_play_sound", {N(0), N(1), N(1)});
    Call("audio_stop_all", {});
    // Stopping is deferred, so the voice is given ticks to become inactive.
    Tick(2);
    EXPECT_FALSE(Voice(int32_t(other.val))->active);

    const RValue name = Call("audio_get_name", {N(1)});
    EXPECT_STREQ(RValue_GetStringText(&name), "snd_long");
    // The result is const, so its string is released through a copy; name is not read after this.
    RValue copy = name;
    RValue_Free(&copy);
    EXPECT_EQ(Call("audio_music_is_playing", {}).val, 0.0);
    EXPECT_TRUE(Logged("audio_music_is_playing :: deprecated function\n"));
    // Both debug calls drive the same overlay value: this one sets it and -1 for the sync group
    // clears it.
    Call("audio_debug", {N(1)});
    EXPECT_EQ(g_world.overlay, 16);
    Call("audio_sync_group_debug", {N(-1)});
    EXPECT_EQ(g_world.overlay, 0);
}

TEST_F(AudioBuiltinTest, WithAudioOffNothingRuns)
{
    LoadTwo();
    // With this set the built-ins return without playing anything. The result differs by call:
    // undefined for play, -1 for stopping a recording. The setting is shared, so it is put back
    // before the test ends.
    Runner_Settings().no_audio = true;
    const RValue voice = Call("audio_play_sound", {N(1), N(10), N(0)});
    EXPECT_EQ(voice.kind, VALUE_UNDEFINED);
    EXPECT_EQ(Call("audio_stop_recording", {N(0)}).val, -1.0);
    Runner_Settings().no_audio = false;
}

}  // namespace

namespace {

// The same through the data subsystem's buffers and maps.
TEST_F(EmitterTest, DataSubsystemServices)
{
    LoadTwo();
    // From here buffer and map handles belong to the data subsystem, not to the vectors of
    // g_world.
    Audio_InstallDataServices();
    const int handle = Buffer_Create(4410, BUFFER_FIXED, 1);
    Buffer_Base* buffer = Buffer_Get(handle);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer->data, 0x30, 4410);
    // The bytes were filled in directly, past the buffer's own write calls, so the used size is
    // set by hand. 4410 one-byte frames at 44100 Hz give the 0.1 s expected below.
    buffer->used_size = 4410;
    const int32_t id = Audio_CreateBufferSound(handle, 1, 44100, 0, 0, 0);
    ASSERT_EQ(id, AUDIO_BUFFER_SOUND_BASE);
    EXPECT_FLOAT_EQ(Audio_GetLength(id), 0.1f);
    // The sound holds the buffer through its lock count, and freeing the sound gives the lock
    // back.
    EXPECT_EQ(buffer->lock_count, 1);
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_EQ(buffer->lock_count, 0);
    EXPECT_EQ(Audio_CreateBufferSound(handle + 7, 1, 44100, 0, 0, 0), -1);
    const int map = Audio_GetListenerInfo(0);
    EXPECT_TRUE(DS_Exists(map, DS_TYPE_MAP));
    // The map belongs to whoever asked for it, so the test destroys it.
    DS_Map_DestroyIndex(map);
    Buffer_FreeAll();
    Buffer_ResetTable();
}

}  // namespace

namespace {

// A global because the sink that fills it is a lambda without captures. It is cleared before each
// test.
std::vector<std::string> g_buffer_errors;

// Buffer sounds over the data subsystem's buffers, driven through the
// buffer_* built-ins while the mixer plays them.
class DataBufferSoundTest : public EmitterTest {
public:
    void SetUp() override
    {
        EmitterTest::SetUp();
        // Installed after the base set-up so that these services are the ones in force for the
        // test.
        Audio_InstallDataServices();
        Builtin_FreeAll();
        Buffer_RegisterBuiltins();
        g_buffer_errors.clear();
        error_sink::Install([](const char* text, bool) { g_buffer_errors.push_back(text); });
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        // The engine is torn down before the buffers are freed, so no sound is left reading or
        // holding one.
        EmitterTest::TearDown();
        Buffer_FreeAll();
        Buffer_ResetTable();
    }
    // A ramp of u8 samples, one loop of the sound.
    static uint8_t Sample(int i) { return uint8_t(128 + 40 + i % 40); }
    // The ramp repeats every 40 samples and 4800 is 120 ramps, so loops join without a break. The
    // samples run from 168 to 207, always above 128, the middle of the unsigned range, so none is
    // silent.
    static constexpr int kFrames = 4800;
    // The address the mixer reads from; comparing it with the source's address tells a copy from
    // bytes played in place.
    const void* PlayedBytes(int32_t sound)
    {
        return ALu_FindBuffer(context, ALuint(Audio_GetSound(sound)->mixer_buffer))->data;
    }
    // Every frame mixed so far repeats the first loop: the bytes played
    // are the samples written, not whatever took their memory.
    void ExpectLoopsRepeat(const char* what)
    {
        // With one loop or less the comparison below would have nothing to check.
        ASSERT_GT(Frames(), size_t(kFrames));
        // Rules out silence, which would also repeat perfectly.
        ASSERT_NE(Left(kFrames / 2), 0) << what << ": heard at all";
        // Frame 4805, for example, must equal frame 5.
        for (size_t i = kFrames; i < Frames(); ++i)
            ASSERT_EQ(Left(i), Left(i % kFrames)) << what << ", frame " << i;
    }
    // The output interleaves left and right, so two samples make a frame.
    size_t Frames() const { return device->output.size() / 2; }
};

// The reader of a buffer: a buffer sound played on its own or queued.
struct Reader {
    const char* name;
    // True sends the buffer through a play queue, false through a looping buffer sound.
    bool queued;
};

// Runs two readers against six operations. One loop is mixed as a reference, the operation is
// tried while the buffer is held, and two more loops must sound the same. The buffer must keep its
// handle, address and size until the reader lets go, and then obey again.
TEST_F(DataBufferSoundTest, ABufferASoundPlaysIsNeitherResizedNorGrownNorFreedUnderIt)
{
    LoadTwo();
    const Reader readers[] = {{"a buffer sound", false}, {"a play queue", true}};
    struct Operation {
        const char* name;
        void (*run)(double buffer);
    };
    // Plain function pointers, so the lambdas capture nothing; the handle is a double because that
    // is how the built-ins take it.
    const Operation operations[] = {
        {"buffer_resize larger", [](double b) { CallBuiltin("buffer_resize", {b, 4 * kFrames}); }},
        {"buffer_resize smaller", [](double b) { CallBuiltin("buffer_resize", {b, 16}); }},
        {"buffer_write past the end of a grow buffer",
         [](double b) {
             // The position is put at the very end, 4800, so the 4-byte write would need 4804
             // bytes and make the buffer grow.
             CallBuiltin("buffer_seek", {b, 0, kFrames});
             CallBuiltin("buffer_write", {b, BUFFER_U32, 7});
         }},
        {"buffer_copy into it past the end",
         [](double b) {
             // The source is twice as long, so copying all of it to offset 0 would need 9600 bytes
             // in a buffer of 4800.
             const double from = Real("buffer_create", {2 * kFrames, BUFFER_FIXED, 1});
             CallBuiltin("buffer_copy", {from, 0, 2 * kFrames, b, 0});
         }},
        {"buffer_delete", [](double b) { CallBuiltin("buffer_delete", {b}); }},
        {"a free from inside (an event's buffer)", [](double b) { Buffer_Free(int(b)); }},
    };
    for (const Reader& reader : readers) {
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(reader.name) + ", " + op.name);
            // Each pass starts from an empty output, so frame 0 belongs to its own first loop.
            device->output.clear();
            const double b = Real("buffer_create", {kFrames, BUFFER_GROW, 1});
            Buffer_Base* buffer = Buffer_Get(int(b));
            for (int i = 0; i < kFrames; ++i) buffer->data[i] = Sample(i);
            int32_t sound = -1;
            int32_t queue = -1;
            if (reader.queued) {
                queue = Audio_CreatePlayQueue(1, 48000, 0);
                // The same bytes are queued four times, which makes four loops. The test mixes
                // three, so the queue does not run dry.
                for (int k = 0; k < 4; ++k) ASSERT_GE(Audio_QueueBufferSound(queue, int(b), 0, kFrames), AUDIO_VOICE_BASE);
                ASSERT_GE(Audio_PlaySimpleSound(queue, 1.0f, 0), AUDIO_VOICE_BASE);
            } else {
                sound = Audio_CreateBufferSound(int(b), 1, 48000, 0, 0, 0);
                ASSERT_GE(sound, AUDIO_BUFFER_SOUND_BASE);
                ASSERT_GE(Audio_PlaySimpleSound(sound, 1.0f, 1), AUDIO_VOICE_BASE);
            }
            Mix(kFrames);
            // Kept to notice a reallocation, which could move the bytes even if their values
            // stayed the same.
            const uint8_t* block = buffer->data;
            op.run(b);
            EXPECT_EQ(Buffer_Get(int(b)), buffer);
            EXPECT_EQ(buffer->data, block);
            EXPECT_EQ(buffer->size, kFrames);
            Mix(2 * kFrames);
            ExpectLoopsRepeat(op.name);

            // Let go, the buffer is the game's again.
            if (reader.queued) EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
            else EXPECT_EQ(Audio_FreeBufferSound(sound), 1);
            EXPECT_EQ(buffer->lock_count, 0);
            // The same kind of request was refused while the buffer was held; now the resize and
            // the delete both take effect.
            CallBuiltin("buffer_resize", {b, 2 * kFrames});
            EXPECT_EQ(buffer->size, 2 * kFrames);
            CallBuiltin("buffer_delete", {b});
            EXPECT_EQ(Buffer_Get(int(b)), nullptr);
        }
    }
}

// Bytes only lent to a buffer (a network packet's, gone when its event ends)
// are copied by the sound; its hold names that buffer only, not the next one
// given the same handle.
TEST_F(DataBufferSoundTest, LentBytesAreCopiedAndTheHoldNamesItsBuffer)
{
    LoadTwo();
    auto* packet = static_cast<uint8_t*>(MM_ALLOC(kFrames));
    for (int i = 0; i < kFrames; ++i) packet[i] = Sample(i);
    // The false leaves the packet's memory with the test, which frees it itself further down.
    const int lent = Buffer_WrapMemory(packet, kFrames, false);
    const int32_t sound = Audio_CreateBufferSound(lent, 1, 48000, 0, 0, 0);
    ASSERT_GE(sound, AUDIO_BUFFER_SOUND_BASE);
    EXPECT_NE(PlayedBytes(sound), packet);
    ASSERT_GE(Audio_PlaySimpleSound(sound, 1.0f, 1), AUDIO_VOICE_BASE);
    Mix(kFrames);
    // The event ends: its buffer goes, and so do the packet's bytes.
    Buffer_Free(lent);
    // The playing sound does not keep this buffer alive, since it plays its own copy.
    EXPECT_EQ(Buffer_Get(lent), nullptr);
    // Wiped before it is freed, so a sound still reading here would break the ramp whatever the
    // allocator does with the memory.
    std::memset(packet, 0, kFrames);
    MM_FREE(packet);
    Mix(2 * kFrames);
    ExpectLoopsRepeat("after the packet went");

    const int next = Buffer_Create(16, BUFFER_FIXED, 1);
    // The check below means something only if the new buffer got the old handle.
    ASSERT_EQ(next, lent);
    EXPECT_EQ(Audio_FreeBufferSound(sound), 1);
    // The sound's hold was on the buffer that has gone, so releasing it must leave the new one's
    // count at 0 and not take it to -1.
    EXPECT_EQ(Buffer_Get(next)->lock_count, 0);
}

}  // namespace
