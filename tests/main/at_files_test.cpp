// The start-up moves of '@' files in a scratch working folder, and which
// starts of the runner make them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "manifest.h"
#include "os/files/at_files.h"
#include "program_process.h"

namespace fs = std::filesystem;

namespace {

// Checks the move of '@' files at two levels: by calling OS_MoveAtFiles on a folder directly, and
// by starting whole runner processes and looking at what their working folders hold afterwards.
// The fixture gives each test a fresh root with a work folder inside it, so a file that lands
// beside work instead of under it can be seen. SetUp must have run before the helpers are used, as
// it sets the root they build on, and TearDown removes the whole tree, including the folders the
// runners were started in.
struct AtFilesTest : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        // The removal that follows clears what an earlier run with the same id may have left.
        root = fs::temp_directory_path() / ("at_files_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "work");
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path Work() const { return root / "work"; }
    void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(AtFilesTest, NamesSpellTheirFoldersAndOnlySafeOnesMove)
{
    Write(Work() / "a@b@c", "abc");
    Write(Work() / "top@x", "x");
    fs::create_directory(Work() / "top");  // an existing folder is used as it is
    Write(Work() / "plain", "p");
    fs::create_directory(Work() / "dir@y");
    // Split at '@', each of these has a part that is empty, "." or "..": "a@@b" gives "a", "" and
    // "b", and "up@..@out" would climb back out of up.
    const char* refused[] = {"..@escape", ".@z", "@lead", "trail@", "a@@b", "up@..@out"};
    for (const char* name : refused) Write(Work() / name, "r");

    // Two moves are counted, a@b@c and top@x. The name without '@', the folder and the six refused
    // names add nothing.
    EXPECT_EQ(OS_MoveAtFiles(Work().c_str()), 2);
    EXPECT_EQ(Read(Work() / "a" / "b" / "c"), "abc");
    EXPECT_EQ(Read(Work() / "top" / "x"), "x");
    EXPECT_FALSE(fs::exists(Work() / "a@b@c"));
    EXPECT_TRUE(fs::exists(Work() / "plain"));
    EXPECT_TRUE(fs::is_directory(Work() / "dir@y"));  // folders stay
    for (const char* name : refused) EXPECT_TRUE(fs::exists(Work() / name)) << name;
    // "..@escape" read as a path is work/../escape, which is this file.
    EXPECT_FALSE(fs::exists(root / "escape"));
}

TEST_F(AtFilesTest, NeverOverwritesNorFollowsLinksOut)
{
    fs::create_directory(Work() / "d");
    Write(Work() / "d" / "f", "old");
    Write(Work() / "d@f", "new");
    fs::create_directory(root / "outside");
    // The link sits inside work but leads out of it, so following it for link@g would write
    // outside/g.
    fs::create_directory_symlink(root / "outside", Work() / "link");
    Write(Work() / "link@g", "g");
    // Here the '@' entry is itself a link, and its target is a regular file.
    fs::create_symlink(Work() / "d" / "f", Work() / "sym@h");

    EXPECT_EQ(OS_MoveAtFiles(Work().c_str()), 0);
    EXPECT_EQ(Read(Work() / "d" / "f"), "old");
    EXPECT_EQ(Read(Work() / "d@f"), "new");
    EXPECT_FALSE(fs::exists(root / "outside" / "g"));
    EXPECT_TRUE(fs::is_symlink(Work() / "sym@h"));
    // A folder that does not exist counts as no moves.
    EXPECT_EQ(OS_MoveAtFiles((root / "missing").c_str()), 0);
}

// The runner moves the '@' files of the game's own folder only: started
// there with a game it accepts. Any other start (the help, a game elsewhere,
// missing or refused) leaves the working folder as it is: it is often the
// user's home, where "icon@2x.png" is a file of its own.
TEST_F(AtFilesTest, OnlyAStartInTheGamesOwnFolderMovesItsFiles)
{
    const std::vector<uint8_t> bytes = BuildDataFile(
        R"({"header": {"name": "at_files", "room_order": [0]}, "objects": [{"name": "obj"}],
            "rooms": [{"name": "room_only", "instances": [{"object": "obj", "x": 8, "y": 8}]}]})",
        root.string(), "", nullptr);
    auto game_in = [&](const fs::path& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / "game.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (folder / "game.win").string();
    };
    const std::string elsewhere = game_in(root / "elsewhere");
    // The second case ends with status 0 and still moves nothing, so a run that succeeds is not
    // enough: the game must also be in the working folder.
    const struct {
        const char* what;
        std::vector<std::string> options;
        int status;
        bool moved;
    } cases[] = {
        {"the help", {"--help"}, 1, false},
        {"a game elsewhere", {"-headless", "-game", elsewhere}, 0, false},
        {"a missing game", {"-headless", "-game", "missing.win"}, 1, false},
        {"a refused game", {"-headless", "-game", "notes.txt"}, 1, false},
        {"the game of this folder", {"-headless", "-game", "game.win"}, 0, true},
    };
    std::vector<std::unique_ptr<program_process::Program>> runners;
    // All runners are started before the first is awaited, so they run side by side, each in its
    // own numbered folder.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const fs::path folder = root / ("start" + std::to_string(i));
        game_in(folder);
        // Only the last case keeps a game in its working folder.
        if (!cases[i].moved) fs::remove(folder / "game.win");
        // The file has to exist, or this case would be the same as the missing game.
        if (std::string(cases[i].what) == "a refused game") Write(folder / "notes.txt", "not a game");
        Write(folder / "icon@2x.png", "icon");
        Write(folder / "me@example.com.txt", "me");
        std::vector<std::string> argv {RUNNER_PROGRAM};
        argv.insert(argv.end(), cases[i].options.begin(), cases[i].options.end());
        runners.push_back(std::make_unique<program_process::Program>(
            // No display: the help offers no file chooser to wait on.
            argv, std::vector<std::string> {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (root / "save").string(), "DISPLAY=",
                                            "WAYLAND_DISPLAY="},
            folder.string()));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path folder = root / ("start" + std::to_string(i));
        const program_process::Ended ended = runners[i]->Await();
        EXPECT_TRUE(ended.exited && ended.status == c.status) << runners[i]->text();
        EXPECT_EQ(fs::exists(folder / "icon@2x.png"), !c.moved);
        EXPECT_EQ(fs::exists(folder / "me@example.com.txt"), !c.moved);
        EXPECT_EQ(fs::exists(folder / "icon" / "2x.png"), c.moved);
        EXPECT_EQ(fs::exists(folder / "me" / "example.com.txt"), c.moved);
    }
}

}  // namespace
