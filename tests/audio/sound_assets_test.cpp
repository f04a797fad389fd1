// Sound assets: the SOND/AGRP/AUDO chunks the datafile tool writes, the
// preparation of each kind, checked entries, and the id space.
#include <cstdio>
#include <filesystem>

#include "audio/buffer_sound.h"
#include "manifest.h"
#include "sound_fixture.h"

namespace {

// Builds data files in memory, loads them through the fixture and checks what the engine made of
// each sound: a mixer buffer, kept Ogg bytes, nothing, or a message in the log. The first test
// goes through a JSON manifest and real files, the others through sound specs. Two tests overwrite
// an offset or a length in the finished bytes before loading them, to reach the loader's bounds
// checks. The ramp climbs by 100 a frame from -10000 to 9900 and repeats after 200 frames, so the
// expected output can be computed from the frame number alone.
int16_t sound_assets_ramp(int i, int) { return int16_t((i % 200) * 100 - 10000); }

TEST_F(SoundEngineTest, ManifestWithWavAndOggSoundsLoadsAndPlays)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("sound_manifest_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> wav = make_wav(4800, 48000, 1, sound_assets_ramp);
    {
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before BuildDataFile reads it.
        std::ofstream(dir / "hit.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), wav.size());
        const std::vector<uint8_t> ogg = read_ogg_fixture("blip");
        std::ofstream(dir / "blip.ogg", std::ios::binary).write(reinterpret_cast<const char*>(ogg.data()), ogg.size());
    }
    const std::string manifest = R"({
        "options": {"flags": ["new_audio", "show_cursor"]},
        "sounds": [
            {"name": "snd_hit", "kind": 101, "file": "hit.wav", "volume": 0.5},
            {"name": "snd_blip_memory", "kind": 102, "file": "blip.ogg"},
            {"name": "snd_blip_decoded", "kind": 103, "file": "blip.ogg"},
            {"name": "snd_music", "kind": 100, "file_name": "music.ogg"}
        ]})";
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string());
    // The directory goes before the load, so whatever plays below has to come from the data file's
    // own bytes.
    fs::remove_all(dir);
    Load(bytes);

    ASSERT_EQ(Audio_AssetCount(), 4);
    const CSound* hit = Audio_GetSound(0);
    const CSound* memory = Audio_GetSound(1);
    const CSound* decoded = Audio_GetSound(2);
    const CSound* music = Audio_GetSound(3);
    EXPECT_STREQ(Audio_GetName(0), "snd_hit");
    EXPECT_EQ(Audio_FindByName("snd_music"), 3);
    EXPECT_FLOAT_EQ(hit->Gain(), 0.5f);
    EXPECT_EQ(hit->file_name, "hit.wav");

    // 101: a mixer buffer from the WAV image; 102: Ogg bytes kept for the
    // stream channel, no buffer; 103: decoded whole; 100: nothing until played.
    EXPECT_GT(hit->mixer_buffer, 0);
    EXPECT_FALSE(hit->OggPlayed());
    EXPECT_EQ(memory->mixer_buffer, 0);
    EXPECT_TRUE(memory->compressed && !memory->streamed);
    EXPECT_NE(memory->compressed_data, nullptr);
    EXPECT_GT(decoded->mixer_buffer, 0);
    EXPECT_FALSE(decoded->OggPlayed());
    EXPECT_TRUE(music->streamed && music->compressed);
    EXPECT_EQ(music->audio_entry, nullptr);
    EXPECT_EQ(Audio_GetType(3), 1);
    EXPECT_EQ(Audio_GetType(0), 0);
    // 4800 frames at 48000 Hz are 0.1 s; the decoded blip below has 4000 frames.
    EXPECT_FLOAT_EQ(Audio_GetLength(0), 0.1f);
    EXPECT_FLOAT_EQ(Audio_GetLength(2), 4000.0f / 48000.0f);

    // The WAV plays source-relative at the listener: sample x gain x centre pan.
    const int32_t voice = Audio_PlaySimpleSound(0, 1.0f, 0);
    ASSERT_GE(voice, AUDIO_VOICE_BASE + 1);
    Tick();
    Mix(1600);
    // A step of 97 shares no factor with the ramp's 200 frames, so the probes land on different
    // ramp values: frame 0 gives -10000, frame 97 gives -300, frame 194 gives 9400.
    for (int i = 0; i < 1600; i += 97) {
        const int16_t want = expected_output(float(sound_assets_ramp(i, 0)) / 32768.0f, 0.5f * CENTRE_GAIN);
        ASSERT_NEAR(Left(i), want, 1) << "frame " << i;
        ASSERT_NEAR(Right(i), want, 1) << "frame " << i;
    }

    // A streamed sound without its file beside the game starts nothing.
    EXPECT_GE(Audio_PlaySimpleSound(3, 1.0f, 0), AUDIO_VOICE_BASE);
    EXPECT_TRUE(Logged("could not find audio file for sound music.ogg"));
}

// One way to spoil the single audio entry: audo_index goes into the sound's record when the file
// is built, patch changes the finished bytes afterwards.
struct BadEntry {
    const char* what;
    int32_t audo_index;
    int patch;  // 0 none, 1 entry offset past the file, 2 entry length past the file
};

TEST_F(SoundEngineTest, BadAudioEntriesGiveSilentSoundsWithAMessage)
{
    const BadEntry cases[] = {
        {"index past the list", 3, 0},
        {"negative index", -7, 0},
        {"entry offset past the file", 0, 1},
        {"entry length past the file", 0, 2},
    };
    for (const BadEntry& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest has already run SetUp before the first case and runs TearDown after the last, so
        // this pair restarts the engine for each case and keeps the calls balanced.
        TearDown();
        SetUp();
        const std::vector<uint8_t> wav = make_wav(100, 48000, 1, sound_assets_ramp);
        std::vector<uint8_t> bytes = build_sound_file({sound_spec("snd_a", 101, c.audo_index)}, {}, {wav});
        uint64_t audo = 0;
        // Walks the chunks: a four-byte tag, a four-byte length, then that many bytes. The loop
        // condition keeps the header read inside the vector.
        for (uint64_t at = kFormHeaderSize; at + 8 <= bytes.size();) {
            uint32_t tag, length;
            std::memcpy(&tag, &bytes[at], 4);
            std::memcpy(&length, &bytes[at + 4], 4);
            if (tag == tags::AUDO) audo = at + 8;
            at += 8 + length;
        }
        ASSERT_NE(audo, 0u);
        // The word four bytes into the chunk is the first entry's offset. It counts from the start
        // of the file, which is why it can index bytes directly.
        uint32_t entry = 0;
        std::memcpy(&entry, &bytes[audo + 4], 4);
        if (c.patch == 1) {
            // The offset itself is still inside the file, but only two bytes follow it, too few
            // for the entry's four-byte length.
            const uint32_t past = uint32_t(bytes.size()) - 2;
            std::memcpy(&bytes[audo + 4], &past, 4);
        } else if (c.patch == 2) {
            // Near the 32-bit limit a sum wraps: an entry at 1000 plus this length gives 984,
            // which would look in range to a check done in 32 bits.
            const uint32_t huge = 0xFFFFFFF0u;
            std::memcpy(&bytes[entry], &huge, 4);
        }
        Load(bytes);
        // The record is good and only its audio is bad, so the sound exists without an entry or a
        // buffer.
        const CSound* sound = Audio_GetSound(0);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->audio_entry, nullptr);
        EXPECT_EQ(sound->mixer_buffer, 0);
        EXPECT_TRUE(Logged("Audio_WAVs: sound snd_a")) << log.text;
        // Playing it answers a voice that never starts.
        const int32_t voice = Audio_PlaySimpleSound(0, 1.0f, 0);
        EXPECT_GE(voice, AUDIO_VOICE_BASE);
        EXPECT_FALSE(Audio_IsPlaying(voice));
    }
}

TEST_F(SoundEngineTest, SoundRecordOutsideTheFileIsANullSound)
{
    const std::vector<uint8_t> wav = make_wav(100, 48000, 1, sound_assets_ramp);
    std::vector<uint8_t> bytes =
        build_sound_file({sound_spec("snd_a", 101, 0), sound_spec("snd_b", 101, 0)}, {}, {wav});
    uint64_t sond = 0;
    for (uint64_t at = kFormHeaderSize; at + 8 <= bytes.size();) {
        uint32_t tag, length;
        std::memcpy(&tag, &bytes[at], 4);
        std::memcpy(&length, &bytes[at + 4], 4);
        if (tag == tags::SOND) sond = at + 8;
        at += 8 + length;
    }
    // Starts inside the file with ten bytes left, so the loader has to check the record's extent
    // and not just its start.
    const uint32_t past = uint32_t(bytes.size()) - 10;
    std::memcpy(&bytes[sond + 8], &past, 4);  // the second record
    Load(bytes);
    EXPECT_NE(Audio_GetSound(0), nullptr);
    EXPECT_EQ(Audio_GetSound(1), nullptr);
    EXPECT_STREQ(Audio_GetName(1), "<undefined>");
    EXPECT_TRUE(Logged("Audio_Load: sound 1: record at"));
    // A null sound answers 0, unlike a sound whose audio is bad, which still answers a voice id.
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1.0f, 0), 0);
    EXPECT_TRUE(Logged("Error: no sound exists for soundid 1\n"));
}

TEST_F(SoundEngineTest, IdSpaceAndNames)
{
    const std::vector<uint8_t> wav = make_wav(100, 48000, 1, sound_assets_ramp);
    // Without AGRP groups every sound is group 0, whatever its record says.
    Load(build_sound_file({sound_spec("dup", 101, 0, 3), sound_spec("dup", 101, 0, 5)}, {}, {wav}));
    EXPECT_EQ(Audio_GetSound(0)->audio_group, 0);
    EXPECT_GT(Audio_GetSound(1)->mixer_buffer, 0);
    // Of two sounds with the same name the later one is found, and the case of the letters counts.
    EXPECT_EQ(Audio_FindByName("dup"), 1);
    EXPECT_EQ(Audio_FindByName("Dup"), -1);

    EXPECT_EQ(Audio_GetSound(2), nullptr);  // the asset count
    EXPECT_EQ(Audio_GetSound(-1), nullptr);
    // Ids from the buffer sound and voice ranges lie outside the assets and must not be taken for
    // asset indexes.
    EXPECT_EQ(Audio_GetSound(AUDIO_BUFFER_SOUND_BASE), nullptr);
    EXPECT_EQ(Audio_GetSound(AUDIO_VOICE_BASE + 1), nullptr);
    EXPECT_STREQ(Audio_GetName(AUDIO_BUFFER_SOUND_BASE), "<undefined>");
    EXPECT_EQ(Audio_GetType(7), -1);

    g_world.bundle["music.ogg"] = read_ogg_fixture("blip");
    const int32_t stream = Audio_CreateStream("music.ogg");
    ASSERT_EQ(stream, AUDIO_STREAM_BASE);
    EXPECT_NE(Audio_GetSound(stream), nullptr);
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    // The id stops resolving at once, while the record itself stays until a tick finds it unused.
    EXPECT_EQ(Audio_GetSound(stream), nullptr);
    Tick();  // no channel plays it: the record is freed
    EXPECT_EQ(Audio_State().streams[0], nullptr);
    EXPECT_EQ(Audio_DestroyStream(AUDIO_QUEUE_BASE), -1);
    EXPECT_TRUE(Logged("audio_destroy_stream : Invalid stream id: 200000\n"));

    // A voice id works where a sound id does: its name is that of the sound it plays.
    const int32_t voice = Audio_PlaySimpleSound(1, 1.0f, 0);
    EXPECT_STREQ(Audio_GetName(voice), "dup");
    EXPECT_TRUE(Audio_Exists(voice));
    EXPECT_TRUE(Audio_Exists(0));
    EXPECT_FALSE(Audio_Exists(2));
}

}  // namespace
