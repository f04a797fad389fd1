// The runner started where no game is found (no -game, no data.win beside
// it), headless or with the game chooser cancelled: it says so and ends
// with 1, showing no frame-rate table and leaving the folder it was started
// in as it was: without a save area there is no player file to write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_process.h"

namespace {

namespace fs = std::filesystem;

TEST(NoGame, ShutdownShowsNoFrameRatesAndWritesNoPlayerFile)
{
    const fs::path folder = fs::temp_directory_path() / ("no_game_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "empty");
    // A player's cache file that a run without a game must leave alone.
    const fs::path cache = folder / "playerachievementcache.dat";
    std::ofstream(cache, std::ios::binary) << "kept";
    const struct {
        const char* what;
        std::vector<std::string> argv;
    } cases[] = {
        {"headless", {RUNNER_PROGRAM, "-headless"}},
        // The chooser needs a dialog program: none on PATH answers Cancel.
        {"the chooser cancelled", {RUNNER_PROGRAM}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program_process::Program runner(c.argv, {"PATH=" + (folder / "empty").string(), "SDL_AUDIODRIVER=dummy"},
                                        folder.string());
        const program_process::Ended ended = runner.Await();
        EXPECT_TRUE(ended.exited) << runner.text();
        EXPECT_EQ(ended.status, 1) << runner.text();
        EXPECT_NE(runner.text().find("no game data file"), std::string::npos) << runner.text();
        EXPECT_EQ(runner.text().find("minFPS"), std::string::npos) << runner.text();
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"empty", "playerachievementcache.dat"}));
        std::ifstream in(cache, std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "kept");
    }
    fs::remove_all(folder);
}

}  // namespace
