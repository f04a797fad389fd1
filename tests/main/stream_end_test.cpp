// The end of a run ends the sound streams before the data file is freed: an
// Ogg streamed from the file's memory and one streamed from a file beside it,
// started and then ended at every moment from the same frame to several
// frames on. The sanitizer stage would see a stream thread read freed bytes;
// every build sees a stream thread still alive when the file is gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mixer/ogg_audio.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "game_harness.h"
#include "headless_start.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/instances/run_state.h"
#include "runner/loading/game_data.h"
#include "runner/loop/runner_main.h"

namespace {

const char* kStreamsManifest = R"({
  "header": {"name": "streams", "room_order": [0], "window": {"width": 32, "height": 32}},
  "options": {"flags": ["new_audio"]},
  "sounds": [{"name": "snd_memory", "kind": 102, "file": "tone.ogg"},
             {"name": "snd_file", "kind": 100, "file_name": "music.ogg"}],
  "objects": [{"name": "obj_still"}],
  "rooms": [{"name": "room_only", "speed": 60, "instances": [{"object": "obj_still"}]}]
})";

FrameHook g_installed_frame = nullptr;
void (*g_installed_free_subsystems)() = nullptr;
int g_frame = 0, g_end_after = 0;
int g_voices_started = 0;
int g_streams_alive_after_unload = -1;

int StreamThreadsAlive()
{
    int alive = 0;
    for (const COggThread* thread : g_OggAudio.threads) alive += thread->created ? 1 : 0;
    for (const OggSyncThread* group : g_OggAudio.sync_groups) alive += group != nullptr ? 1 : 0;
    return alive;
}

// Plays both sounds at the first frame and ends `g_end_after` frames later.
void PlayThenEnd()
{
    if (g_installed_frame != nullptr) g_installed_frame();
    if (g_frame == 0) {
        for (const char* name : {"snd_memory", "snd_file"})
            g_voices_started += Audio_PlaySimpleSound(Audio_FindByName(name), 1.0f, 1) >= AUDIO_VOICE_BASE ? 1 : 0;
    }
    if (g_frame++ == g_end_after) Run_State().room_command = ROOM_COMMAND_END;
}

// Runs after the data file was freed: no stream may still be reading it.
void SeeStreamsThenFree()
{
    g_streams_alive_after_unload = StreamThreadsAlive();
    if (g_installed_free_subsystems != nullptr) g_installed_free_subsystems();
}

std::vector<uint8_t> ReadFixture(const char* name)
{
    std::ifstream file(std::string(AUDIO_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(StreamEnd, EveryStreamEndsBeforeTheDataFileIsFreedAtEveryMomentOfTheirStart)
{
    namespace fs = std::filesystem;
    harness::ResetAll();
    const fs::path dir = fs::temp_directory_path() / ("stream_end_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> ogg = ReadFixture("long_tone.ogg");
    ASSERT_FALSE(ogg.empty());
    for (const char* name : {"tone.ogg", "music.ogg"})
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    const std::vector<uint8_t> bytes = BuildDataFile(kStreamsManifest, dir.string());
    std::ofstream(dir / "streams.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    for (const int end_after : {0, 1, 2, 4}) {
        g_frame = 0;
        g_end_after = end_after;
        g_voices_started = 0;
        g_streams_alive_after_unload = -1;
        g_installed_frame = StartHeadless(dir / "streams.win", PlayThenEnd);
        g_installed_free_subsystems = Runner_Hooks().free_subsystems;
        Runner_Hooks().free_subsystems = SeeStreamsThenFree;
        EXPECT_EQ(Runner_Main(), 0) << "ended " << end_after << " frames after the start";
        EXPECT_EQ(g_voices_started, 2) << "both streams started, ended " << end_after << " frames on";
        EXPECT_EQ(g_streams_alive_after_unload, 0) << "a stream thread outlived the data file, ended "
                                                   << end_after << " frames after the start";
        Runner_ResetInstalled();
        harness::ResetAll();
    }
    fs::remove_all(dir);
}

}  // namespace
