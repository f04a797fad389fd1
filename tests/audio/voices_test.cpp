// Voices: choice and stealing among 128 voices, deferred and immediate stops,
// the audio tick's countdown, gains, pitches, fades and track positions.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "audio/buffer_sound.h"
#include "audio/emitter.h"
#include "sound_fixture.h"

namespace {

int16_t tone(int i, int) { return int16_t(((i / 24) % 2 ? 1 : -1) * 8000); }

class VoiceTest : public SoundEngineTest {
public:
    // Sound 0: a 0.5 s WAV tone; sound 1: a long one; sound 2: Ogg from memory.
    void LoadStandard()
    {
        std::vector<SoundSpec> sounds = {sound_spec("snd_tone", 101, 0), sound_spec("snd_long", 101, 1),
                                         sound_spec("snd_ogg", 102, 2)};
        Load(build_sound_file(sounds, {},
                              {make_wav(24000, 48000, 1, tone), make_wav(480000, 48000, 1, tone),
                               read_ogg_fixture("short_loop")}));
    }
};

TEST_F(VoiceTest, StartsWith128SourcesAndStealsByPriority)
{
    LoadStandard();
    EXPECT_EQ(Audio_State().source_count, 128);
    EXPECT_EQ(Audio_State().voice_limit, 128);
    std::vector<int32_t> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(Audio_PlaySimpleSound(1, i == 5 || i == 9 ? 2.0f : 3.0f, 1));
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], AUDIO_VOICE_BASE + 1 + int32_t(i));
    EXPECT_EQ(Audio_State().voices.size(), 128u);

    // Equal to the lowest priority: nothing to steal.
    EXPECT_EQ(Audio_PlaySimpleSound(1, 2.0f, 0), -1);
    // Higher: the earliest voice of the lowest priority is stopped and reused.
    const int32_t stolen = Audio_PlaySimpleSound(0, 2.5f, 0);
    EXPECT_EQ(stolen, AUDIO_VOICE_BASE + 129);
    EXPECT_EQ(Voice(stolen)->source_index, 5);
    EXPECT_FALSE(Audio_IsPlaying(ids[5]));
    EXPECT_TRUE(Audio_IsPlaying(ids[9]));
    EXPECT_EQ(Voice(Audio_PlaySimpleSound(0, 2.5f, 0))->source_index, 9);

    // A voice whose source ran out is reused before anything is stolen.
    Audio_StopVoice(Voice(ids[40]), true);
    EXPECT_EQ(Voice(Audio_PlaySimpleSound(0, 0.0f, 0))->source_index, 40);
}

TEST_F(VoiceTest, OggVoicesAreStolenOnlyForOggSounds)
{
    LoadStandard();
    Audio_SetChannelCount(4);
    const int32_t ogg = Audio_PlaySimpleSound(2, 1.0f, 1);
    ASSERT_TRUE(Voice(ogg)->ogg_played);
    for (int i = 0; i < 3; ++i) Audio_PlaySimpleSound(1, 9.0f, 1);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 9.0f, 0), -1);  // only the Ogg voice is below 9
    const int32_t other = Audio_PlaySimpleSound(2, 9.0f, 0);
    ASSERT_GE(other, AUDIO_VOICE_BASE);
    EXPECT_EQ(Voice(other), Audio_State().voices[0]);
    EXPECT_FALSE(Audio_IsPlaying(ogg));
}

TEST_F(VoiceTest, DeferredStopEndsOnTheSecondTick)
{
    LoadStandard();
    const int32_t voice = Audio_PlaySimpleSound(1, 1.0f, 1);
    AudioVoice* v = Voice(voice);
    Tick();
    Mix(1600);
    Audio_StopSound(voice);
    // Not found by its id at once, but its source plays on, silent.
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_TRUE(Audio_IsPlaying(1));
    EXPECT_EQ(SourceInt(v, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_FLOAT_EQ(SourceFloat(v, AL_GAIN), 0.0f);
    Tick();
    EXPECT_TRUE(v->active);
    EXPECT_EQ(v->stop_countdown, 2);
    Tick();
    EXPECT_FALSE(v->active);
    EXPECT_EQ(v->stop_countdown, 0);
    EXPECT_EQ(SourceInt(v, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_FALSE(Audio_IsPlaying(1));

    // audio_stop_all defers every voice the same way.
    const int32_t a = Audio_PlaySimpleSound(0, 1.0f, 1), b = Audio_PlaySimpleSound(1, 1.0f, 1);
    Audio_StopAll(false);
    Tick(2);
    EXPECT_FALSE(Voice(a)->active);
    EXPECT_FALSE(Voice(b)->active);
}

TEST_F(VoiceTest, OggVoicesEndThroughTheStreamPass)
{
    LoadStandard();
    // Played to its end: the stream pass releases the voice.
    const int32_t once = Audio_PlaySimpleSound(2, 1.0f, 0);
    AudioVoice* v = Voice(once);
    ASSERT_TRUE(v->ogg_played);
    g_OggAudio.RunPasses();
    Tick();
    EXPECT_TRUE(Audio_IsPlaying(once));
    Mix(14400 + 3200);
    Tick();
    EXPECT_FALSE(v->active);
    EXPECT_FALSE(Audio_IsPlaying(once));

    // A deferred stop: stopped at once on the second tick, then released by
    // the stream pass once its channel has stopped.
    const int32_t looping = Audio_PlaySimpleSound(2, 1.0f, 1);
    v = Voice(looping);
    g_OggAudio.RunPasses();
    Audio_StopSound(looping);
    Tick(2);
    EXPECT_TRUE(v->active);
    EXPECT_TRUE(v->done);
    EXPECT_EQ(v->stop_countdown, 3);
    g_OggAudio.RunPasses();  // the channel carries out the stop
    Tick();
    EXPECT_FALSE(v->active);
    EXPECT_EQ(v->stop_countdown, 0);
}

TEST_F(VoiceTest, FadeOfOneSecondRuns62FramesAt60)
{
    LoadStandard();
    Header_Settings().frame_rate = 60.0f;
    GameTimingSource.SetFPS(60.0);
    EXPECT_EQ(Audio_FadeSteps(1000), 62);
    const int32_t voice = Audio_PlaySimpleSound(0, 1.0f, 1);
    Audio_SetGain(0, 0.0f, 1000);
    EXPECT_EQ(Audio_GetSound(0)->fade_steps, 62);
    Tick(61);
    EXPECT_GT(Audio_GetGain(0), 0.0f);
    EXPECT_GT(SourceFloat(Voice(voice), AL_GAIN), 0.0f);
    Tick();
    // Single-precision steps of -1/62 end a rounding step short of 0.
    EXPECT_NEAR(Audio_GetGain(0), 0.0f, 1e-6);
    EXPECT_NEAR(SourceFloat(Voice(voice), AL_GAIN), 0.0f, 1e-6);
    EXPECT_EQ(Audio_GetSound(0)->fade_steps, 0);
    Tick();
    EXPECT_NEAR(Audio_GetGain(0), 0.0f, 1e-6);
    // A fade down past 0 stops at 0.
    Audio_SetGain(1, 0.0f, 100);
    Audio_GetSound(1)->fade_delta = -0.3f;
    Tick(6);
    EXPECT_EQ(Audio_GetGain(1), 0.0f);

    // No header rate: the room's speed, else 30.
    Header_Settings().frame_rate = 0.0f;
    EXPECT_EQ(Audio_FadeSteps(1000), 30);
    g_world.room_speed = 60.0;
    EXPECT_EQ(Audio_FadeSteps(1000), 62);
    EXPECT_EQ(Audio_FadeSteps(5), 1);
    // A game speed near 0: a frame outlasts any fade.
    Header_Settings().frame_rate = 60.0f;
    GameTimingSource.SetFPS(1e-300);
    EXPECT_EQ(Audio_FadeSteps(1000), 1);
    GameTimingSource.SetFPS(60.0);
    Header_Settings().frame_rate = 0.0f;

    // A voice fade up stops at 1.
    Audio_SetGain(voice, 2.0f, 100);
    Tick(10);
    EXPECT_EQ(Audio_GetGain(voice), 1.0f);
}

TEST_F(VoiceTest, GainIsTheProductOfVoiceSoundAndEmitter)
{
    LoadStandard();
    const int32_t emitter = Audio_CreateEmitter();
    Audio_SetEmitterGain(emitter, 0.5);
    const int32_t on_emitter = Audio_PlaySound(emitter, 1, 1, 1.0f);
    const int32_t plain = Audio_PlaySimpleSound(1, 1.0f, 1);
    const int32_t other = Audio_PlaySimpleSound(0, 1.0f, 1);
    Audio_SetGain(1, 0.5f, 0);  // the sound: reaches both its voices
    EXPECT_FLOAT_EQ(SourceFloat(Voice(on_emitter), AL_GAIN), 0.25f);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(plain), AL_GAIN), 0.5f);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(other), AL_GAIN), 1.0f);

    Audio_SetGain(plain, 0.8f, 0);  // the voice only
    EXPECT_FLOAT_EQ(SourceFloat(Voice(plain), AL_GAIN), 0.4f);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(on_emitter), AL_GAIN), 0.25f);
    EXPECT_FLOAT_EQ(Audio_GetGain(plain), 0.8f);
    EXPECT_FLOAT_EQ(Audio_GetGain(1), 0.5f);

    // Without a fade the gain is not clamped above 1.
    Audio_SetGain(plain, 2.0f, 0);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(plain), AL_GAIN), 1.0f);

    // The same gain again sends nothing to the mixer.
    alSourcef(Voice_Source(Voice(on_emitter)), AL_GAIN, 0.125f);
    Audio_SetGain(1, 0.5f, 0);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(on_emitter), AL_GAIN), 0.125f);
    // The tick re-sends the whole product, emitter gain 0 silencing its voices.
    Audio_SetEmitterGain(emitter, 0.0);
    Audio_SetEmitterGain(emitter, -1.0);  // refused
    Tick();
    EXPECT_FLOAT_EQ(SourceFloat(Voice(on_emitter), AL_GAIN), 0.0f);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(plain), AL_GAIN), 1.0f);

    // The master gain goes to the listener.
    Audio_SetMasterGain(0, -3.0f);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    Audio_SetMasterGain(0, 0.7f);
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.7f);
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
}

// NaN and +infinity are refused by every gain setter, with or without a fade:
// nothing changes and no fade starts; negative gains, -infinity too, give 0.
TEST_F(VoiceTest, NanAndInfiniteGainsNeverReachTheMixer)
{
    LoadStandard();
    const int32_t voice = Audio_PlaySimpleSound(1, 1.0f, 1);
    Audio_SetGain(1, 0.5f, 0);
    Audio_SetGain(voice, 0.8f, 0);
    Audio_SetMasterGain(0, 0.7f);
    const float refused[] = {std::nanf(""), INFINITY};
    for (float gain : refused) {
        for (int32_t ms : {0, 500}) {
            Audio_SetGain(1, gain, ms);
            Audio_SetGain(voice, gain, ms);
            Audio_SetMasterGain(0, gain);
            EXPECT_FLOAT_EQ(Audio_GetGain(1), 0.5f) << gain << " over " << ms;
            EXPECT_EQ(Audio_GetSound(1)->fade_steps, 0) << gain << " over " << ms;
            EXPECT_FLOAT_EQ(Audio_GetGain(voice), 0.8f) << gain << " over " << ms;
            EXPECT_EQ(Voice(voice)->fade_steps, 0) << gain << " over " << ms;
            EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.7f) << gain << " over " << ms;
        }
    }
    Tick(3);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(voice), AL_GAIN), 0.4f);
    Mix(4800);
    // A NaN reaching the float scratch comes out as the most negative sample.
    bool heard = false, saturated = false;
    for (size_t i = 0; i < device->output.size() / 2; ++i) {
        heard = heard || Left(i) != 0;
        saturated = saturated || Left(i) == INT16_MIN || Right(i) == INT16_MIN;
    }
    EXPECT_TRUE(heard) << "the voice still plays at its old gain";
    EXPECT_FALSE(saturated);

    struct Case {
        float gain;
        int32_t ms;
    };
    for (const Case& c : {Case{-1.0f, 0}, Case{-INFINITY, 0}, Case{-INFINITY, 100}}) {
        Audio_SetGain(1, 0.5f, 0);
        Audio_SetGain(voice, 0.8f, 0);
        Audio_SetGain(1, c.gain, c.ms);
        Audio_SetGain(voice, c.gain, c.ms);
        Audio_SetMasterGain(0, c.gain);
        Tick(10);
        EXPECT_EQ(Audio_GetGain(1), 0.0f) << c.gain << " over " << c.ms;
        EXPECT_EQ(Audio_GetGain(voice), 0.0f) << c.gain << " over " << c.ms;
        EXPECT_EQ(Audio_GetMasterGain(0), 0.0f) << c.gain;
        EXPECT_EQ(SourceFloat(Voice(voice), AL_GAIN), 0.0f) << c.gain << " over " << c.ms;
    }
}

TEST_F(VoiceTest, PitchIsClampedAndReachesVoices)
{
    LoadStandard();
    const int32_t a = Audio_PlaySimpleSound(1, 1.0f, 1), b = Audio_PlaySimpleSound(1, 1.0f, 1);
    const struct {
        float given, kept;
    } cases[] = {{0.0f, 0.0039f}, {-5.0f, 0.0039f}, {1000.0f, 256.0f}, {1.5f, 1.5f}};
    for (const auto& c : cases) {
        Audio_SetPitch(1, c.given);
        EXPECT_FLOAT_EQ(Audio_GetPitch(1), c.kept) << c.given;
        EXPECT_FLOAT_EQ(SourceFloat(Voice(a), AL_PITCH), c.kept) << c.given;
        EXPECT_FLOAT_EQ(SourceFloat(Voice(b), AL_PITCH), c.kept) << c.given;
    }
    Audio_SetPitch(b, 2.0f);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(b), AL_PITCH), 2.0f);
    EXPECT_FLOAT_EQ(SourceFloat(Voice(a), AL_PITCH), 1.5f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(b), 2.0f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(1), 1.5f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(AUDIO_VOICE_BASE + 999), 1.0f);
}

TEST_F(VoiceTest, TrackPositionOfSoundsAndLoopingOgg)
{
    LoadStandard();
    // On a sound id: the start offset of later plays.
    const float length = Audio_GetLength(0);
    ASSERT_FLOAT_EQ(length, 0.5f);
    Audio_SetTrackPos(0, length);
    EXPECT_EQ(Audio_GetTrackPos(0), 0.0);
    Audio_SetTrackPos(0, length - 0.01f);
    EXPECT_FLOAT_EQ(float(Audio_GetTrackPos(0)), length - 0.01f);
    Audio_SetTrackPos(0, 0.0f);

    // A looping Ogg voice that has played 2.5 lengths is half-way through.
    const int32_t voice = Audio_PlaySimpleSound(2, 1.0f, 1);
    ASSERT_GE(voice, AUDIO_VOICE_BASE);
    const float ogg_length = Audio_GetLength(2);
    ASSERT_NEAR(ogg_length, 0.3f, 1e-6);
    g_OggAudio.RunPasses();  // the thread starts the stream
    Tick();
    Mix(36000);  // 2.5 x 14400 frames
    EXPECT_NEAR(Audio_GetTrackPos(voice), 0.5 * ogg_length, 0.005);
    EXPECT_TRUE(Audio_IsPlaying(voice));

    // A WAV voice answers its source's offset.
    const int32_t wav = Audio_PlaySimpleSound(1, 1.0f, 0);
    Tick();
    Mix(48000);
    EXPECT_NEAR(Audio_GetTrackPos(wav), 1.0, 0.01);
}

TEST_F(VoiceTest, ChannelCountRoundsAndIsCapped)
{
    LoadStandard();
    const struct {
        int asked, sources;
    } cases[] = {{5, 6}, {1, 4}, {3, 6}, {7, 10}, {8, 8}, {5000, 1024}};
    for (const auto& c : cases) {
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(Audio_State().source_count, c.sources) << c.asked;
        EXPECT_EQ(Audio_State().voice_limit, c.sources) << c.asked;
    }
    EXPECT_TRUE(Logged("Audio channel count 5000 is above the most allowed, using 1024\n"));
    // Voices on emitters are forgotten with the old table.
    const int32_t emitter = Audio_CreateEmitter();
    Audio_PlaySound(emitter, 1, 1, 1.0f);
    Audio_SetChannelCount(8);
    EXPECT_EQ(Audio_GetEmitter(emitter)->voices[0], nullptr);
    Tick();
}

}  // namespace

namespace {

TEST_F(VoiceTest, SyncGroupsTakeOnlyOggSounds)
{
    LoadStandard();
    const int32_t group = Audio_CreateSyncGroup(false);
    ASSERT_GE(group, 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), -1);
    EXPECT_TRUE(Logged("Error: cannot play uncompressed sounds in a sync group\n"));
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 9), -1);
    EXPECT_TRUE(Logged("Error: no sound exists for soundid 9\n"));
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 2), 0);
    g_OggAudio.DestroySyncGroup(group);
}


// A stream destroyed while a sync group holds it as a layer is freed only
// once the group is gone: the group reads its record and file until then.
TEST_F(VoiceTest, ADestroyedStreamStaysWhileASyncGroupHoldsIt)
{
    LoadStandard();
    const std::string path = testing::TempDir() + "voices_stream_" + std::to_string(getpid()) + ".ogg";
    {
        const std::vector<uint8_t> bytes = read_ogg_fixture("short_loop");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    g_world.bundle[path] = {};
    const int32_t stream = Audio_CreateStream(path.c_str());
    ASSERT_EQ(stream, AUDIO_STREAM_BASE);
    const int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, stream), 0);
    g_OggAudio.PlaySyncGroup(group);
    Mix(3200);
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    EXPECT_EQ(Audio_GetSound(stream), nullptr);
    Tick(2);
    Mix(16000);
    ASSERT_EQ(Audio_State().streams.size(), 1u);
    EXPECT_NE(Audio_State().streams[0], nullptr);
    EXPECT_TRUE(g_OggAudio.IsSyncGroupPlaying(group));
    g_OggAudio.DestroySyncGroup(group);
    Tick();
    EXPECT_EQ(Audio_State().streams[0], nullptr);
    std::remove(path.c_str());
}

// Streams played, positioned and stopped by the game thread while their
// threads run them and a mixing thread plays them: what both sides touch of
// a channel (its played count, its mask) is shared safely. The thread
// checker watches; here the positions are checked.
TEST_F(VoiceTest, StreamsRunOnTheirThreadsWhileTheGameThreadPlaysAndPositionsThem)
{
    LoadStandard();
    g_OggAudio.manual = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < 12; ++round) {
        const int32_t voice = Audio_PlaySimpleSound(2, 1.0f, 1);
        ASSERT_GE(voice, AUDIO_VOICE_BASE);
        // Until the stream has played past a buffer or two (the limit only
        // catches a thread that never runs).
        double position = 0.0;
        while (position < 0.25 && std::chrono::steady_clock::now() < limit) {
            device->Step(1600);
            Tick();
            position = Audio_GetTrackPos(voice);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GE(position, 0.25) << "round " << round;
        EXPECT_LE(position, Audio_GetLength(2)) << "round " << round;
        if (round % 2 == 0) Audio_SetTrackPos(voice, 0.05f);
        device->Step(1600);
        Audio_StopSound(voice);
        Tick(2);
    }
}

// The end of the sound system frees every emitter (used, freed or never
// played on) and the listener.
TEST_F(VoiceTest, TheEndFreesEveryEmitterAndTheListener)
{
    LoadStandard();
    for (int i = 0; i < 20; ++i) {
        const int32_t emitter = Audio_CreateEmitter();
        if (i % 3 == 0) Audio_PlaySound(emitter, 1, 1, 1.0f);
        if (i % 2 == 0) Audio_FreeEmitter(emitter);
    }
    ASSERT_NE(Audio_State().listener, nullptr);
    Audio_Quit();
    EXPECT_TRUE(Audio_State().emitters.empty());
    EXPECT_EQ(Audio_State().listener, nullptr);
    EXPECT_EQ(Audio_CreateEmitter(), 0);  // a new start begins again
}

}  // namespace
