// Ogg Vorbis: whole-sound decoding, the memory callbacks, streams on their
// channels and sync groups. Fixtures are encoded at build time; the stream
// threads run by hand, one pass after each mixed block.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/mixer/ogg_audio.h"
#include "audio/mixer/vorbis_library.h"
#include "os/files/dynamic_library.h"
#include "mixer_fixture.h"
#include "../support/line_console.h"

namespace {

std::vector<uint8_t> read_fixture(const char* name)
{
    const std::string path = std::string(AUDIO_FIXTURE_DIR) + "/" + name + ".ogg";
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct MemorySound {
    explicit MemorySound(const char* name) : bytes(read_fixture(name))
    {
        sound.file_name = name;
        sound.compressed_data = bytes.data();
        sound.compressed_length = uint32_t(bytes.size());
    }
    std::vector<uint8_t> bytes;
    OggSound sound;
};

constexpr int VOICES = 8;
std::vector<ALuint> g_sources;
std::vector<int> g_released;
int g_streamed_voice = 0;  // the one voice the fake engine plays as a stream

class OggTest : public MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        OggAudio_Reset();
        g_sources.assign(VOICES, 0);
        alGenSources(VOICES, g_sources.data());
        g_released.clear();
        g_streamed_voice = 0;
        OggEngineHooks hooks;
        hooks.source_count = [] { return VOICES; };
        hooks.voice_source = [](int voice) { return g_sources[size_t(voice)]; };
        hooks.voice_count = [] { return VOICES; };
        hooks.voice_is_streamed = [](int voice) { return voice == g_streamed_voice; };
        hooks.release_voice = [](int voice) { g_released.push_back(voice); };
        OggAudio_SetHooks(hooks);
        g_OggAudio.Init(4, VOICES);
        g_OggAudio.manual = true;
    }

    void TearDown() override
    {
        OggAudio_Reset();
        MixerTest::TearDown();
    }

    // The whole sound decoded in one go: the reference streams must match.
    std::vector<int16_t> Reference(OggSound* sound)
    {
        const ALuint id = DecompressOgg(sound);
        EXPECT_NE(id, 0u);
        const ALbuffer* buffer = ALu_FindBuffer(context, id);
        const auto* p = static_cast<const int16_t*>(buffer->data);
        return std::vector<int16_t>(p, p + buffer->size / 2);
    }

    void Run(int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            device->Step(1600);
            g_OggAudio.RunPasses();
        }
    }
};

int16_t ogg_centred(int sample) { return expected_output(float(sample) / 32768.0f, CENTRE_GAIN); }

TEST_F(OggTest, DecompressWholeSound)
{
    MemorySound tone("stereo_tone");
    const ALuint id = DecompressOgg(&tone.sound);
    ASSERT_NE(id, 0u);
    ALint value = 0;
    alGetBufferi(id, AL_CHANNELS, &value);
    EXPECT_EQ(value, 2);
    alGetBufferi(id, AL_FREQUENCY, &value);
    EXPECT_EQ(value, 44100);
    alGetBufferi(id, AL_SIZE, &value);
    EXPECT_EQ(value, 22050 * 4);
    EXPECT_NE(console.text.find("Decoding ogg stereo_tone ...\n"), std::string::npos);
    EXPECT_EQ(console.text.find("unexpected"), std::string::npos);

    g_OggAudio.ReadInfo(&tone.sound);
    EXPECT_EQ(tone.sound.sample_rate, 44100);
    EXPECT_EQ(tone.sound.channels, 2);
    EXPECT_EQ(tone.sound.total_samples, 22050);
    EXPECT_FLOAT_EQ(tone.sound.length, 0.5f);

    std::vector<uint8_t> junk(4000, 0x4F);
    OggSound bad;
    bad.file_name = "junk";
    bad.compressed_data = junk.data();
    bad.compressed_length = uint32_t(junk.size());
    EXPECT_EQ(DecompressOgg(&bad), 0u);
    EXPECT_NE(console.text.find("opening ogg stream for junk\n"), std::string::npos);
    OggSound empty;
    EXPECT_EQ(DecompressOgg(&empty), 0u);
}

TEST_F(OggTest, MemorySeekCallback)
{
    const uint8_t data[10] = {};
    OggMemoryStream stream {data, sizeof data, 3};
    EXPECT_EQ(OggMemory_Seek(&stream, 0, 2), 0);
    EXPECT_EQ(stream.position, 10u);
    EXPECT_EQ(OggMemory_Seek(&stream, -4, 1), 0);
    EXPECT_EQ(OggMemory_Tell(&stream), 6);
    EXPECT_EQ(OggMemory_Seek(&stream, 20, 0), -1);
    EXPECT_EQ(stream.position, 10u);
    EXPECT_EQ(OggMemory_Seek(&stream, -20, 1), -1);
    EXPECT_EQ(stream.position, 0u);
    EXPECT_EQ(OggMemory_Seek(&stream, 0, 7), -1);
    uint8_t out[16];
    EXPECT_EQ(OggMemory_Seek(&stream, 4, 2), 0);
    EXPECT_EQ(OggMemory_Read(out, 1, sizeof out, &stream), 4u);
    EXPECT_EQ(OggMemory_Read(out, 1, sizeof out, &stream), 0u);
}

TEST_F(OggTest, LoopingStreamWrapsInsideABuffer)
{
    MemorySound loop("short_loop");  // 14400 frames: the second buffer holds the wrap
    const std::vector<int16_t> reference = Reference(&loop.sound);
    ASSERT_EQ(reference.size(), 14400u);
    EXPECT_EQ(g_OggAudio.PlaySound(0, &loop.sound, true, 0.0f, 1, -1), 0);
    g_OggAudio.RunPasses();
    EXPECT_EQ(GetInt(g_sources[0], AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(GetInt(g_sources[0], AL_SOURCE_STATE), AL_PLAYING);
    Run(24);  // 38400 frames: two and a half loops
    for (size_t i = 0; i < Frames(); ++i) ASSERT_EQ(Left(i), ogg_centred(reference[i % 14400])) << "frame " << i;
    SOggChannel* channel = g_OggAudio.GetChannel(0, -1);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->stream_state, 2);
    EXPECT_EQ(channel->busy, 1);

    g_OggAudio.StopSound(0);
    g_OggAudio.RunPasses();
    EXPECT_EQ(channel->stream_state, 0);
    EXPECT_EQ(channel->busy, 0);
    EXPECT_EQ(GetInt(g_sources[0], AL_BUFFERS_QUEUED), 0);
}

TEST_F(OggTest, ShortStreamDrainsAndItsVoiceIsReleased)
{
    MemorySound blip("blip");  // 4000 frames: less than one half
    const std::vector<int16_t> reference = Reference(&blip.sound);
    // Voice 5 with four threads: thread 1, its channel 1.
    g_streamed_voice = 5;
    g_OggAudio.PlaySound(5, &blip.sound, false, 0.0f, 1, -1);
    EXPECT_TRUE(g_OggAudio.threads[1]->created);
    EXPECT_FALSE(g_OggAudio.threads[0]->created);
    EXPECT_EQ(g_OggAudio.threads[1]->channels[1]->voice_index, 5);
    EXPECT_EQ(g_OggAudio.GetChannel(5, -1), g_OggAudio.threads[1]->channels[1]);
    g_OggAudio.RunPasses();
    const ALuint source = g_sources[5];
    EXPECT_EQ(GetInt(source, AL_BUFFERS_QUEUED), 1);

    for (int block = 0; block < 3; ++block) {
        device->Step(1600);
        g_OggAudio.Tick();
        EXPECT_TRUE(g_released.empty()) << block;
        g_OggAudio.RunPasses();
    }
    EXPECT_EQ(GetInt(source, AL_SOURCE_STATE), AL_STOPPED);
    g_OggAudio.Tick();
    EXPECT_EQ(g_released, std::vector<int> {5});
    for (size_t i = 0; i < 4000; ++i) ASSERT_EQ(Left(i), ogg_centred(reference[i])) << i;
    for (size_t i = 4000; i < Frames(); ++i) ASSERT_EQ(Left(i), 0) << i;
}

// A stream that does not open says so from its thread, and the line is told
// when the threads end (the game's last frame, or a headless run that has
// none), not only at the next frame's tick.
TEST_F(OggTest, AStreamThreadsLinesAreToldWhenItsThreadsEnd)
{
    LineConsole lines;
    tagIConsole* const saved = ErrorConsole;
    ErrorConsole = &lines;
    OggSound noise;
    std::vector<uint8_t> bytes(4096, 0x5a);
    noise.file_name = "noise";
    noise.compressed_data = bytes.data();
    noise.compressed_length = uint32_t(bytes.size());
    g_streamed_voice = 5;
    g_OggAudio.PlaySound(5, &noise, false, 0.0f, 1, -1);
    g_OggAudio.RunPasses();
    const size_t before = lines.lines.size();
    g_OggAudio.Quit();
    ErrorConsole = saved;
    ASSERT_EQ(lines.lines.size(), before + 1) << (lines.lines.empty() ? "" : lines.lines.back());
    EXPECT_EQ(lines.lines.back().rfind("(1): ov_open_callbacks error ", 0), 0u) << lines.lines.back();
}

// Tremor is opened by the first Ogg sound: without it (or an entry of it) a
// whole decode, a stream and an image check each fail as for a file that does
// not decode, saying why with the library's name; decoding with it maps it.
TEST_F(OggTest, WithoutTheDecoderLibraryOggSoundsFailAndSayWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened Tremor yet
    EXPECT_EXIT(
        {
            if (OS_FindLoadedLibrary("libvorbisidec.so.1") != nullptr) std::exit(2);
            VorbisLibrary_SetName("libvorbisidec-absent.so.1");
            const std::string why = "cannot load libvorbisidec-absent.so.1 (";
            auto said = [&](const LineConsole& console, const std::string& start) {
                for (const std::string& line : console.lines)
                    if (line.rfind(start + why, 0) == 0) return true;
                return false;
            };
            LineConsole lines;
            tagIConsole* const saved = ErrorConsole;
            ErrorConsole = &lines;
            MemorySound blip("blip");
            if (DecompressOgg(&blip.sound) != 0) std::exit(3);
            if (!said(lines, "Error opening ogg stream for blip: ")) std::exit(4);
            if (OggAudio_CheckImage(blip.bytes.data(), blip.bytes.size(), true).rfind("it cannot be decoded: " + why, 0) != 0)
                std::exit(5);
            if (OggAudio_DecodedBytes(blip.bytes.data(), blip.bytes.size()) != 0) std::exit(6);
            g_streamed_voice = 5;
            g_OggAudio.PlaySound(5, &blip.sound, false, 0.0f, 1, -1);
            g_OggAudio.RunPasses();
            g_OggAudio.Quit();
            ErrorConsole = saved;
            std::exit(said(lines, "(1): Could not decode Ogg blip: ") ? 0 : 7);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            MemorySound blip("blip");
            if (DecompressOgg(&blip.sound) == 0) std::exit(2);
            std::exit(OS_FindLoadedLibrary("libvorbisidec.so.1") != nullptr ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(OggTest, VoicePastTheRoundedChannelCountIsNotStarted)
{
    MemorySound blip("blip");
    // Four threads round 6 sources down to 4 channels and 10 down to 8: the
    // voices left over have no channel and must not report a started stream.
    const struct {
        int sources;
        std::vector<int> without_channel;
        int last_with_channel;
    } cases[] = {{6, {4, 5}, 3}, {10, {8, 9}, 7}};
    for (const auto& c : cases) {
        g_OggAudio.Init(4, c.sources);
        g_OggAudio.manual = true;
        for (int voice : c.without_channel) {
            EXPECT_EQ(g_OggAudio.PlaySound(voice, &blip.sound, false, 0.0f, 1, -1), -1)
                << c.sources << " sources, voice " << voice;
            EXPECT_EQ(g_OggAudio.GetChannel(voice, -1), nullptr) << voice;
        }
        EXPECT_EQ(g_OggAudio.PlaySound(c.last_with_channel, &blip.sound, false, 0.0f, 1, -1), 0) << c.sources;
        SOggChannel* channel = g_OggAudio.GetChannel(c.last_with_channel, -1);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->busy, 1);
    }
}

TEST_F(OggTest, SeekWhilePausedStaysPausedAtTheNewPosition)
{
    MemorySound tone("long_tone");
    const std::vector<int16_t> reference = Reference(&tone.sound);
    g_OggAudio.PlaySound(0, &tone.sound, false, 0.0f, 1, -1);
    g_OggAudio.PauseSound(0);  // before the play was carried out: it still starts
    g_OggAudio.RunPasses();
    const ALuint source = g_sources[0];
    EXPECT_EQ(GetInt(source, AL_SOURCE_STATE), AL_PLAYING);
    Run(2);

    g_OggAudio.PauseSound(0);
    EXPECT_EQ(GetInt(source, AL_SOURCE_STATE), AL_PAUSED);
    g_OggAudio.SetSoundPosition(0, 0.5f);
    g_OggAudio.RunPasses();
    EXPECT_EQ(GetInt(source, AL_SOURCE_STATE), AL_PAUSED);
    EXPECT_EQ(GetInt(source, AL_SAMPLE_OFFSET), 0);
    SOggChannel* channel = g_OggAudio.GetChannel(0, -1);
    EXPECT_EQ(channel->buffers_played, 0);
    EXPECT_FLOAT_EQ(channel->start_position, 0.5f);

    device->output.clear();
    Run(1);
    for (size_t i = 0; i < Frames(); ++i) ASSERT_EQ(Left(i), 0);

    g_OggAudio.ResumeSound(0);
    device->output.clear();
    Run(3);
    for (size_t i = 0; i < Frames(); ++i) ASSERT_EQ(Left(i), ogg_centred(reference[24000 + i])) << i;
}

TEST_F(OggTest, SyncGroupLayersOfDifferentLengthsStayAligned)
{
    MemorySound a("layer_a");  // 24000 frames
    MemorySound b("layer_b");  // 38400 frames
    MemorySound extra("blip");
    const std::vector<int16_t> ref_a = Reference(&a.sound);
    const std::vector<int16_t> ref_b = Reference(&b.sound);
    ASSERT_EQ(ref_a.size(), 24000u);
    ASSERT_EQ(ref_b.size(), 38400u);

    const int group = g_OggAudio.CreateSyncGroup(true);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(g_OggAudio.PlaySound(-1, &a.sound, true, 0.0f, 1, group), 0);
    EXPECT_EQ(g_OggAudio.PlaySound(-1, &b.sound, true, 0.0f, 1, group), 1);
    g_OggAudio.PlaySound(-1, &extra.sound, true, 0.0f, 1, group);  // capacity is 8 / 4
    EXPECT_NE(console.text.find("Too many sounds added to sync group, not adding this one.\n"), std::string::npos);

    g_OggAudio.PlaySyncGroup(group);
    EXPECT_TRUE(g_OggAudio.IsSyncGroupPlaying(group));
    g_OggAudio.RunPasses();
    Run(60);  // two seconds: the layers wrap at 0.5 s and 0.8 s
    for (size_t i = 0; i < Frames(); ++i) {
        const int sum = ref_a[i % 24000] + ref_b[i % 38400];
        ASSERT_EQ(Left(i), ogg_centred(sum)) << "frame " << i;
    }
    EXPECT_EQ(g_OggAudio.sync_groups[0]->underruns.load(), 0);
    const double position = g_OggAudio.GetSyncGroupPosition(group);
    EXPECT_GE(position, 2.0);
    EXPECT_LT(position, 2.0 + 3 * 8192 / 48000.0);

    g_OggAudio.PlaySyncGroup(group);  // already playing
    g_OggAudio.RunPasses();
    g_OggAudio.Tick();
    EXPECT_NE(console.text.find("OggSyncThread already playing, ignoring new play request\n"), std::string::npos);

    g_OggAudio.StopSyncGroup(group);
    g_OggAudio.RunPasses();
    EXPECT_FALSE(g_OggAudio.IsSyncGroupPlaying(group));
    device->output.clear();
    Run(2);
    for (size_t i = 0; i < Frames(); ++i) ASSERT_EQ(Left(i), 0);
    g_OggAudio.DestroySyncGroup(group);
    EXPECT_EQ(g_OggAudio.GetSyncGroupPosition(group), -1.0);
}

TEST_F(OggTest, QuietLayerIsRealignedWhenItRises)
{
    MemorySound a("layer_a");
    MemorySound b("layer_b");
    const std::vector<int16_t> ref_a = Reference(&a.sound);
    const std::vector<int16_t> ref_b = Reference(&b.sound);
    b.sound.gain = 0.0f;
    const int group = g_OggAudio.CreateSyncGroup(true);
    g_OggAudio.PlaySound(-1, &a.sound, true, 0.0f, 1, group);
    g_OggAudio.PlaySound(-1, &b.sound, true, 0.0f, 1, group);
    g_OggAudio.PlaySyncGroup(group);
    g_OggAudio.RunPasses();
    Run(20);  // 32000 frames; blocks of 8192 frames are queued ahead
    b.sound.gain = 1.0f;
    Run(40);
    // At the rise blocks up to 40960 were queued; the next one ramps layer b
    // in, and from 49152 on it is heard aligned to the group position
    // modulo its length.
    const size_t settled = 49152;
    ASSERT_LT(settled, Frames());
    for (size_t i = settled; i < Frames(); ++i)
        ASSERT_EQ(Left(i), ogg_centred(ref_a[i % 24000] + ref_b[i % 38400])) << "frame " << i;
    for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(Left(i), ogg_centred(ref_a[i])) << "frame " << i;
}

}  // namespace

namespace {

TEST_F(OggTest, RealThreadsStartAndAreJoinedOnQuit)
{
    // Only start and end are checked: what the threads did meanwhile depends
    // on timing. The sanitizer builds watch the hand-over.
    g_OggAudio.manual = false;
    MemorySound tone("long_tone");
    g_OggAudio.PlaySound(2, &tone.sound, true, 0.0f, 1, -1);
    EXPECT_TRUE(g_OggAudio.threads[2]->thread.joinable());
    const int group = g_OggAudio.CreateSyncGroup(false);
    g_OggAudio.PlaySound(-1, &tone.sound, false, 0.0f, 1, group);
    g_OggAudio.PlaySyncGroup(group);
    device->Step(3200);
    g_OggAudio.Quit();
    EXPECT_TRUE(g_OggAudio.threads.empty());
    EXPECT_TRUE(g_OggAudio.sync_groups.empty());
    EXPECT_EQ(GetInt(g_sources[2], AL_BUFFERS_QUEUED), 0);
}

}  // namespace

namespace {

// Sync groups are bounded: past the bound creation answers -1 with a notice,
// and a destroyed group's slot is taken again.
TEST_F(OggTest, SyncGroupsPastTheBoundAreRefused)
{
    for (int g = 0; g < OGG_MAX_SYNC_GROUPS; ++g) ASSERT_EQ(g_OggAudio.CreateSyncGroup(true), g);
    EXPECT_EQ(g_OggAudio.CreateSyncGroup(true), -1);
    EXPECT_NE(console.text.find("audio_create_sync_group: no more than 32 sync groups at a time\n"), std::string::npos);
    g_OggAudio.DestroySyncGroup(5);
    EXPECT_EQ(g_OggAudio.CreateSyncGroup(false), 5);
    EXPECT_EQ(g_OggAudio.CreateSyncGroup(false), -1);
}

// One thread serves every group, and each group it serves plays.
TEST_F(OggTest, OneThreadServesEverySyncGroup)
{
    g_OggAudio.manual = false;
    MemorySound tone("long_tone");
    const int before = ProcessThreadCount();
    constexpr int kGroups = 8;
    for (int g = 0; g < kGroups; ++g) {
        ASSERT_EQ(g_OggAudio.CreateSyncGroup(true), g);
        g_OggAudio.PlaySound(-1, &tone.sound, true, 0.0f, 1, g);
        g_OggAudio.PlaySyncGroup(g);
    }
    EXPECT_LE(ProcessThreadCount(), before + 1);
    // Each group's thread pass queues two blocks and starts its source; the
    // wait ends as soon as all have (its limit only catches a thread that
    // never runs).
    auto all_playing = [] {
        for (int g = 0; g < kGroups; ++g) {
            ALint queued = 0;
            alGetSourcei(g_OggAudio.sync_groups[size_t(g)]->source, AL_BUFFERS_QUEUED, &queued);
            if (queued < 2) return false;
        }
        return true;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!all_playing() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(all_playing());
    for (int g = 0; g < kGroups; ++g) g_OggAudio.DestroySyncGroup(g);
    g_OggAudio.Quit();
    EXPECT_EQ(ProcessThreadCount(), before);
}

}  // namespace
