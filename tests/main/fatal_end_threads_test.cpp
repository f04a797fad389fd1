// A fatal error ends the process from the middle of the game's code, while
// the sound's own threads play on: the MP3 music of the old sound system,
// Ogg streams from the data file and from a file beside it. The runner must
// end with the fatal error's status, whatever those threads are doing, and
// without a report of the sanitizers the build has.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "manifest.h"
#include "program_process.h"
#include "../support/manifest_text.h"
#include "../support/window_required.h"

// Named: the unity build puts this file beside others with helpers of the
// same names.
namespace fatal_end_threads {

namespace fs = std::filesystem;
using program_process::Ended;
using program_process::Program;

std::vector<char> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The sounds play from the create event on; the tenth step reads a variable
// nobody set.
std::string Manifest(const std::string& options, const std::string& sounds, const std::string& play)
{
    const std::string step = "push.v self.n\npush.d 1\nadd.d.v\npop.v.v self.n\npush.v self.n\npush.d 10\n"
                             "set.eq.d.v\nbf go_on\npush.v self.never_set\npopz.v\ngo_on:\nexit.i\n";
    const std::string create = "push.d 0\nconv.d.v\npop.v.v self.n\n" + play;
    return R"({"header": {"name": "fatal_sound", "window": {"width": 64, "height": 64}, "room_order": [0]},)" + options +
           R"("sounds": [)" + sounds + R"(],
  "code": [{"name": "obj_create", "text": ")" + ManifestText(create) + R"("},
           {"name": "obj_step", "text": ")" + ManifestText(step) + R"("}],
  "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}, {"type": "step", "code": "obj_step"}]}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj", "x": 8, "y": 8}]}]})";
}

std::string Play(const char* builtin, int sound, int args)
{
    std::string code;
    if (args == 3) code = "push.d 1\nconv.d.v\npush.d 1\nconv.d.v\n";
    return code + "push.d " + std::to_string(sound) + "\nconv.d.v\ncall.i " + builtin + " " + std::to_string(args) +
           "\npopz.v\n";
}

struct Case {
    const char* what;
    std::string options, sounds, play;
};

// The MP3 music's player (its thread joinable) was destroyed with the
// process's other static objects: the process ended by SIGABRT.
TEST(FatalEndThreads, AFatalErrorWhileTheSoundThreadsPlayEndsWithItsStatus)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: a headless run plays no sound";
    const fs::path dir = fs::temp_directory_path() / ("fatal_end_threads_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<char> mp3 = ReadBytes(MP3_FIXTURE);
    const std::vector<char> ogg = ReadBytes(std::string(AUDIO_FIXTURE_DIR) + "/long_tone.ogg");
    ASSERT_FALSE(mp3.empty());
    ASSERT_FALSE(ogg.empty());
    for (const auto& [name, bytes] : {std::pair{"tone.mp3", &mp3}, std::pair{"tone.ogg", &ogg}, std::pair{"music.ogg", &ogg}})
        std::ofstream(dir / name, std::ios::binary).write(bytes->data(), std::streamsize(bytes->size()));

    const Case cases[] = {
        {"MP3 music, looped", "", R"({"name": "snd_music", "kind": 1, "file": "tone.mp3"})", Play("sound_loop", 0, 1)},
        {"MP3 music, once", "", R"({"name": "snd_music", "kind": 1, "file": "tone.mp3"})", Play("sound_play", 0, 1)},
        {"Ogg streams", R"("options": {"flags": ["new_audio"]},)",
         R"({"name": "snd_memory", "kind": 102, "file": "tone.ogg"}, {"name": "snd_file", "kind": 100, "file_name": "music.ogg"})",
         Play("audio_play_sound", 0, 3) + Play("audio_play_sound", 1, 3)},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> game = BuildDataFile(Manifest(c.options, c.sounds, c.play), dir.string());
        std::ofstream(dir / "game.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(game.data()), std::streamsize(game.size()));
        for (int round = 0; round < 2; ++round) {
            Program runner({RUNNER_PROGRAM, "-game", (dir / "game.win").string(), "-noerrors"},
                           {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()});
            const Ended ended = runner.Await();
            EXPECT_TRUE(ended.exited) << c.what << ": ended by signal " << -ended.status << "\n" << runner.text();
            EXPECT_EQ(ended.status, ERROR_STATUS_RUNTIME) << c.what << "\n" << runner.text();
            EXPECT_NE(runner.text().find("never_set"), std::string::npos) << c.what << "\n" << runner.text();
            EXPECT_EQ(runner.text().find("terminate called"), std::string::npos) << c.what << "\n" << runner.text();
            EXPECT_EQ(runner.text().find("Sanitizer"), std::string::npos) << c.what << "\n" << runner.text();
            EXPECT_EQ(runner.text().find("runtime error"), std::string::npos) << c.what << "\n" << runner.text();
        }
    }
    fs::remove_all(dir);
}

}  // namespace fatal_end_threads
