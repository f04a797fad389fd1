// The log files are made at the start, right after the check of their names,
// and never opened by name again: a link to a file the run reads, put in
// place of a log's name once the start has checked it and before the first
// line, is never written through. The installed program runs the game; the
// link is made as the subsystems start, between the check and any line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/system/console.h"
#include "installed_game.h"
#include "runner/base/runner_hooks.h"

namespace {

namespace fs = std::filesystem;

std::string LinkedFileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path g_link_dir;
void (*g_link_installed_init)() = nullptr;

// Both logs' names become links to the game's stand-in file.
void LinkTheLogsThenStart()
{
    for (const char* log : {"out.txt", "debug.txt"}) {
        fs::remove(g_link_dir / log);
        fs::create_symlink(g_link_dir / "game.win", g_link_dir / log);
    }
    if (g_link_installed_init) g_link_installed_init();
}

struct LogFilesAtTheStart : InstalledGameTest {};

TEST_F(LogFilesAtTheStart, ALinkMadeBeforeTheFirstLineIsNeverWrittenThrough)
{
    g_link_dir = fs::temp_directory_path() / ("log_files_start_" + std::to_string(getpid()));
    fs::remove_all(g_link_dir);
    fs::create_directories(g_link_dir);
    std::ofstream(g_link_dir / "game.win", std::ios::binary) << "FORM the game's bytes";
    int obj = 0;
    harness::Game game = InstalledGame(&obj, 64, 64);
    game.Place(game.AddRoom("room_only"), obj);
    const auto installed = game.configure;
    game.configure = [installed] {
        installed();
        ConsoleSettings& console = Console_Settings();
        console.output_file = (g_link_dir / "out.txt").string();
        console.output_on = true;
        console.debug_output_file = (g_link_dir / "debug.txt").string();
        console.debug_output_on = true;
        g_link_installed_init = Runner_Hooks().init_subsystems;
        Runner_Hooks().init_subsystems = LinkTheLogsThenStart;
    };
    ASSERT_EQ(game.Run(), 0) << (harness::g_errors.empty() ? "" : harness::g_errors.front());
    Console_ResetSettings();
    EXPECT_TRUE(fs::is_symlink(g_link_dir / "out.txt")) << "the link was made";
    EXPECT_EQ(LinkedFileText(g_link_dir / "game.win"), "FORM the game's bytes");
    fs::remove_all(g_link_dir);
}

}  // namespace
