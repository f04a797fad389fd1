// Audio groups: loading "audiogroup<n>.dat" on the loader thread with its
// progress and event 72, refusing plays until loaded, unloading, and bad files.
#include <mutex>

#include "audio/buffer_sound.h"
#include "sound_fixture.h"

namespace {

std::mutex g_progress_mutex;
std::vector<int32_t> g_progress;

int16_t square(int i, int) { return int16_t((i / 10) % 2 ? 6000 : -6000); }

class AudioGroupTest : public SoundEngineTest {
public:
    // Group 0 holds snd_menu (AUDO); group 1 ("music") holds four WAV sounds.
    void LoadGrouped()
    {
        std::vector<SoundSpec> sounds = {sound_spec("snd_menu", 101, 0)};
        std::vector<std::vector<uint8_t>> group_images;
        for (int i = 0; i < 4; ++i) {
            const std::string name = "snd_music" + std::to_string(i);
            sounds.push_back(sound_spec(name.c_str(), 101, i, 1));
            group_images.push_back(make_wav(4800 * (i + 1), 48000, 1, square));
        }
        g_world.bundle["audiogroup1.dat"] = BuildAudioGroupFile(group_images);
        Load(build_sound_file(sounds, {"audiogroup_default", "music"}, {make_wav(480, 48000, 1, square)}));
        {
            std::lock_guard<std::mutex> hold(g_progress_mutex);
            g_progress.clear();
        }
        AudioGroup_SetProgressObserver([](int32_t, int32_t percent) {
            std::lock_guard<std::mutex> hold(g_progress_mutex);
            g_progress.push_back(percent);
        });
    }

    void WaitForLoader(int32_t id) { Audio_State().groups[size_t(id)]->loader->WaitForExit(); }
};

TEST_F(AudioGroupTest, LoadsOnItsThreadWithProgressAndOneEvent)
{
    LoadGrouped();
    EXPECT_STREQ(AudioGroup_GetName(1), "music");
    EXPECT_STREQ(AudioGroup_GetName(2), "<undefined>");
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    EXPECT_EQ(AudioGroup_GetProgress(0), 100);
    EXPECT_EQ(AudioGroup_GetProgress(1), 0);
    EXPECT_FALSE(AudioGroup_LoadGroup(0));
    EXPECT_EQ(Audio_State().groups[1]->sound_count, 4);
    EXPECT_EQ(Audio_GetSound(1)->audio_entry, nullptr);

    // Refused until the group is loaded.
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1.0f, 0), -1);
    EXPECT_TRUE(Logged("snd_music0: Audio Group 1 is not loaded\n"));

    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    EXPECT_FALSE(AudioGroup_LoadGroup(1));  // already loading
    EXPECT_TRUE(Logged("Audio group 1 -> Loading...\n"));
    WaitForLoader(1);
    {
        std::lock_guard<std::mutex> hold(g_progress_mutex);
        EXPECT_EQ(g_progress, (std::vector<int32_t> {25, 50, 75, 100}));
    }
    EXPECT_EQ(AudioGroup_GetProgress(1), 100);
    EXPECT_FALSE(AudioGroup_IsLoaded(1));  // until the tick has seen the thread end
    EXPECT_TRUE(g_world.events.empty());
    Tick();
    ASSERT_EQ(g_world.events.size(), 1u);
    EXPECT_EQ(g_world.events[0].event, 72);
    EXPECT_EQ(g_world.events[0].fields["type"], "audiogroup_load");
    EXPECT_EQ(g_world.events[0].fields["group_id"], "1");
    Tick(3);
    EXPECT_EQ(g_world.events.size(), 1u);
    EXPECT_TRUE(AudioGroup_IsLoaded(1));
    EXPECT_TRUE(Logged("Audio group 1 -> Loaded\n"));
    EXPECT_FLOAT_EQ(Audio_GetLength(4), 0.4f);

    // Now it plays; unloading fades it out and frees the samples later.
    const int32_t voice = Audio_PlaySimpleSound(4, 1.0f, 1);
    ASSERT_GE(voice, AUDIO_VOICE_BASE);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    Audio_SetGroupGain(1, 0.25f, 0);
    EXPECT_FLOAT_EQ(Audio_GetGain(4), 0.25f);
    EXPECT_FLOAT_EQ(Audio_GetGain(0), 1.0f);
    ASSERT_TRUE(AudioGroup_Unload(1));
    EXPECT_FALSE(Audio_IsPlaying(voice));
    Tick();
    EXPECT_GT(Audio_GetSound(4)->mixer_buffer, 0);  // still playing out its stop
    Tick(2);
    EXPECT_EQ(Audio_GetSound(4)->mixer_buffer, -1);
    EXPECT_EQ(Audio_GetSound(4)->audio_entry, nullptr);
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    EXPECT_TRUE(Logged("Audio group 1 -> Unloaded\n"));

    // And loads again.
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    WaitForLoader(1);
    Tick();
    EXPECT_TRUE(AudioGroup_IsLoaded(1));
    EXPECT_GE(Audio_PlaySimpleSound(2, 1.0f, 0), AUDIO_VOICE_BASE);
}

TEST_F(AudioGroupTest, MissingOrMalformedFilesLeaveTheGroupUnloaded)
{
    LoadGrouped();
    std::vector<uint8_t> file = g_world.bundle["audiogroup1.dat"];

    g_world.bundle.erase("audiogroup1.dat");
    EXPECT_FALSE(AudioGroup_LoadGroup(1));
    EXPECT_TRUE(Logged("Failed to load audiogroup1.dat\n"));

    std::vector<uint8_t> empty_body = file;
    std::memset(&empty_body[12], 0, 4);
    g_world.bundle["audiogroup1.dat"] = empty_body;
    EXPECT_FALSE(AudioGroup_LoadGroup(1));
    EXPECT_TRUE(Logged("Format error loading audiogroup1.dat\n"));
    EXPECT_EQ(Audio_State().groups[1]->state, AUDIO_GROUP_UNLOADED);

    // An entry offset past the end: that sound stays silent, the rest load.
    std::vector<uint8_t> bad_entry = file;
    const uint32_t past = uint32_t(bad_entry.size()) + 100;
    std::memcpy(&bad_entry[20 + 4 * 2], &past, 4);
    g_world.bundle["audiogroup1.dat"] = bad_entry;
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    WaitForLoader(1);
    Tick();
    EXPECT_TRUE(AudioGroup_IsLoaded(1));
    EXPECT_TRUE(Logged("Audio_WAVs: sound snd_music2: AUDO entry at"));
    EXPECT_EQ(Audio_GetSound(3)->mixer_buffer, 0);
    EXPECT_GT(Audio_GetSound(4)->mixer_buffer, 0);
}

TEST_F(AudioGroupTest, ShutdownJoinsTheLoaderBeforeFreeingTheTables)
{
    LoadGrouped();
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    Audio_Quit();  // at once, while the thread may still prepare sounds
    EXPECT_TRUE(Audio_State().groups.empty());
    EXPECT_TRUE(Audio_State().assets.empty());
}


// A sync group decodes its layers from the group's file: unloading waits
// until no group holds one of its sounds (a stopped group plays them again
// at its next start), then frees the file.
TEST_F(AudioGroupTest, AnUnloadWaitsForTheSyncGroupsHoldingItsSounds)
{
    g_world.bundle["audiogroup1.dat"] = BuildAudioGroupFile({read_ogg_fixture("short_loop")});
    Load(build_sound_file({sound_spec("snd_menu", 101, 0), sound_spec("snd_layer", 102, 0, 1)},
                          {"audiogroup_default", "music"}, {make_wav(480, 48000, 1, square)}));
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    WaitForLoader(1);
    Tick();
    ASSERT_TRUE(AudioGroup_IsLoaded(1));
    const int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 1), 0);
    g_OggAudio.PlaySyncGroup(group);
    Mix(4800);
    const uint8_t* file = Audio_State().groups[1]->file_data;
    ASSERT_NE(file, nullptr);

    ASSERT_TRUE(AudioGroup_Unload(1));
    Tick(3);
    Mix(16000);  // the layer is decoded from the file all the while
    EXPECT_EQ(Audio_State().groups[1]->file_data, file);
    EXPECT_NE(Audio_GetSound(1)->compressed_data, nullptr);
    EXPECT_FALSE(Logged("Audio group 1 -> Unloaded\n"));
    g_OggAudio.StopSyncGroup(group);
    Mix(1600);
    Tick();
    EXPECT_EQ(Audio_State().groups[1]->file_data, file) << "a stopped group starts its layers again";

    g_OggAudio.DestroySyncGroup(group);
    Tick();
    EXPECT_TRUE(Logged("Audio group 1 -> Unloaded\n"));
    EXPECT_EQ(Audio_State().groups[1]->file_data, nullptr);
    EXPECT_EQ(Audio_GetSound(1)->compressed_data, nullptr);
}


// The loader thread writes the samples of its group's sounds: until the tick
// has seen it end, a length is answered from what is known, never read from
// the samples being written.
TEST_F(AudioGroupTest, ALengthAskedWhileItsGroupLoadsIsNotReadFromTheSamples)
{
    g_world.bundle["audiogroup1.dat"] = BuildAudioGroupFile({read_ogg_fixture("short_loop")});
    Load(build_sound_file({sound_spec("snd_menu", 101, 0), sound_spec("snd_layer", 102, 0, 1)},
                          {"audiogroup_default", "music"}, {make_wav(480, 48000, 1, square)}));
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    EXPECT_EQ(Audio_GetLength(1), -1.0f);
    WaitForLoader(1);
    EXPECT_EQ(Audio_GetLength(1), -1.0f) << "loading until the tick";
    Tick();
    ASSERT_TRUE(AudioGroup_IsLoaded(1));
    EXPECT_NEAR(Audio_GetLength(1), 0.3f, 1e-6);
}

}  // namespace
