// Where names resolve: the save area for writing, the bundle for reading,
// refusals, whitelists, symbolic links and paths that are resolved already.
#include "data_test_support.h"
#include "os/files/folder_walk.h"

#include <algorithm>

namespace {

using SaveAreaTest = DataTest;

TEST_F(SaveAreaTest, SaveAreaIsTheGameNameInTheDataFolder)
{
    EXPECT_EQ(LoadSave_GetSaveArea(), SaveText());
    EXPECT_EQ(LoadSave_GetGameDirectory(), game.string() + "/");
    EXPECT_EQ(LoadSave_GetWorkingDirectory(), game.string() + "/");
    EXPECT_TRUE(log_console.Has("SavePrePend = " + SaveText() + "\n"));

    // Without XDG_DATA_HOME the folder is under ~/.local/share.
    unsetenv("XDG_DATA_HOME");
    LoadSave_SetGame((game / "data.win").c_str(), "duel");
    EXPECT_EQ(LoadSave_GetSaveArea(), (home / ".local/share/duel").string() + "/");
}

TEST_F(SaveAreaTest, NamesResolveFromTheGameFolder)
{
    const std::string s = SaveText(), g = game.string() + "/";
    struct Case {
        std::string name, save, bundle;
        bool refused;
    } cases[] = {
        {"scores.txt", s + "scores.txt", g + "scores.txt", false},
        {"sub/a.txt", s + "sub/a.txt", g + "sub/a.txt", false},
        {"./sub/../b.txt", s + "b.txt", g + "b.txt", false},
        {g + "level/c.dat", s + "level/c.dat", g + "level/c.dat", false},  // absolute inside the game folder
        {s + "d.txt", s + "d.txt", "", false},                              // resolved already: never nested
        {s + "deep/../e.txt", s + "e.txt", "", false},
        {"../outside.txt", "", "", true},                                   // climbs out of the game folder
        {"/etc/passwd", "", "", true},
        {(root / "gamex/f.txt").string(), "", "", true},                   // a sibling that shares the prefix
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        error_console.lines.clear();
        EXPECT_EQ(LoadSave_ResolveSavePath(c.name.c_str()), c.save) << c.name;
        EXPECT_EQ(LoadSave_ResolveBundlePath(c.name.c_str()), c.bundle) << c.name;
        EXPECT_EQ(error_console.lines.size(), c.refused ? 1u : 0u) << c.name;
    }
    EXPECT_EQ(LoadSave_ResolveSavePath(nullptr), "");
    error_console.lines.clear();
    LoadSave_ResolveSavePath("/etc/passwd");
    EXPECT_TRUE(error_console.Has("Error! not allowing save with filename '/etc/passwd'\n"));
}

TEST_F(SaveAreaTest, ResolvingTwiceGivesTheSamePath)
{
    for (const char* name : {"a.txt", "x/y/z.bin", "../game/q.txt"}) {
        const std::string once = LoadSave_ResolveSavePath(name);
        ASSERT_FALSE(once.empty()) << name;
        EXPECT_EQ(LoadSave_ResolveSavePath(once.c_str()), once) << name;
    }
}

TEST_F(SaveAreaTest, RunningFromHomeWhichHoldsTheSaveAreaLosesNothing)
{
    // The default data folder lies under HOME, and HOME is the current directory.
    unsetenv("XDG_DATA_HOME");
    LoadSave_SetGame((game / "data.win").c_str(), "duel");
    fs::current_path(home);
    const std::string area = LoadSave_GetSaveArea();
    ASSERT_EQ(area, (home / ".local/share/duel").string() + "/");

    EXPECT_EQ(LoadSave_ResolveSavePath("notes.txt"), area + "notes.txt");
    const std::string resolved = area + "notes.txt";
    EXPECT_EQ(LoadSave_ResolveSavePath(resolved.c_str()), resolved);
    EXPECT_EQ(LoadSave_ResolveBundlePath(resolved.c_str()), "");
    // A bundle path written back lands where its bare name would.
    EXPECT_EQ(LoadSave_ResolveSavePath((game / "level.dat").c_str()), area + "level.dat");

    ASSERT_TRUE(LoadSave_WriteSaveFile("notes.txt", "hello", 5));
    size_t size = 0;
    uint8_t* back = LoadSave_ReadSaveFile(resolved.c_str(), &size);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), size), "hello");
    MM_FREE(back);
}

TEST_F(SaveAreaTest, CurrentDirectoryAboveTheGameMapsRelativeNamesIntoTheGame)
{
    fs::current_path(root);
    EXPECT_EQ(LoadSave_ResolveSavePath("a.txt"), SaveText() + "a.txt");
    EXPECT_EQ(LoadSave_ResolveBundlePath("a.txt"), game.string() + "/a.txt");
    EXPECT_EQ(LoadSave_ResolveBundlePath((game / "a.txt").c_str()), game.string() + "/a.txt");
}

TEST_F(SaveAreaTest, TheStartingFolderDoesNotMoveTheSaves)
{
    // One game started from its folder, a subfolder, its parent and an
    // unrelated folder: a bare name and a name built from working_directory
    // each reach one save file, and the bundle's file is found every time.
    fs::create_directories(game / "sub");
    fs::create_directories(root / "elsewhere");
    WriteFile(game / "shipped.txt", "shipped");
    const std::string working = LoadSave_GetWorkingDirectory();
    int run = 0;
    for (const fs::path& start : {game, game / "sub", root, root / "elsewhere"}) {
        SCOPED_TRACE(start.string());
        fs::current_path(start);
        const std::string text = std::to_string(run++);
        ASSERT_TRUE(LoadSave_WriteSaveFile("slot.sav", text.data(), text.size()));
        ASSERT_TRUE(LoadSave_WriteSaveFile((working + "level.sav").c_str(), text.data(), text.size()));
        EXPECT_EQ(ReadFile(save / "slot.sav"), text);
        EXPECT_EQ(ReadFile(save / "level.sav"), text);
        EXPECT_EQ(LoadSave_ResolveBundlePath("shipped.txt"), (game / "shipped.txt").string());
        EXPECT_EQ(LoadSave_ResolveBundlePath((working + "shipped.txt").c_str()), (game / "shipped.txt").string());
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(save)) files.push_back(entry.path().lexically_relative(save));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> {"level.sav", "slot.sav"}));
}

// No save area: every save is refused, and the first refusal says why,
// once a game.
TEST_F(SaveAreaTest, AGameWithoutASaveAreaSavesNothingAndSaysWhyOnce)
{
    const struct {
        const char* name;
        bool environment;  // HOME and XDG_DATA_HOME set
        const char* why;
    } cases[] = {
        {"", true, "the game has no name"},
        {"..", true, "the game name '..' cannot name a folder"},
        {"../evil", true, "the game name '../evil' cannot name a folder"},
        {"a/b", true, "the game name 'a/b' cannot name a folder"},
        {"duel", false, "neither XDG_DATA_HOME nor HOME is set to an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.environment) {
            unsetenv("HOME");
            unsetenv("XDG_DATA_HOME");
        }
        LoadSave_SetGame((game / "data.win").c_str(), c.name);
        error_console.lines.clear();
        EXPECT_EQ(LoadSave_GetSaveArea(), "");
        EXPECT_EQ(LoadSave_ResolveSavePath("x.txt"), "");
        EXPECT_EQ(LoadSave_ResolveSavePath((root / "x.txt").c_str()), "");
        EXPECT_EQ(LoadSave_ResolveBundlePath("x.txt"), game.string() + "/x.txt");
        const std::string line = std::string("No save area: ") + c.why + ", so every save is refused\n";
        EXPECT_EQ(std::count(error_console.lines.begin(), error_console.lines.end(), line), 1);
        EXPECT_EQ(error_console.lines.size(), 3u);  // the reason and both refusals
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    }
}

TEST_F(SaveAreaTest, PathsBeyondTheSystemLimitAreRefused)
{
    const std::string longName(OS_PATH_MAX, 'a');
    EXPECT_EQ(LoadSave_ResolveSavePath(longName.c_str()), "");
    EXPECT_EQ(LoadSave_ResolveBundlePath(longName.c_str()), "");
}

TEST_F(SaveAreaTest, WhitelistsOpenPathsThatTheUserPicked)
{
    const std::string picked = (root / "picked/save.txt").string();
    Whitelist_AddExact(WriteWhitelist, picked.c_str());
    EXPECT_EQ(LoadSave_ResolveSavePath(picked.c_str()), picked);
    // Exact entries ignore letter case.
    const std::string upper = (root / "picked/SAVE.TXT").string();
    EXPECT_EQ(LoadSave_ResolveSavePath(upper.c_str()), upper);

    const std::string folder = (root / "workshop").string();
    Whitelist_AddPrefix(WriteWhitelist, folder.c_str());
    EXPECT_TRUE(Whitelist_HasPrefixEntry(WriteWhitelist, (folder + "/item/a").c_str()));
    EXPECT_TRUE(Whitelist_Matches(WriteWhitelist, folder.c_str()));
    EXPECT_FALSE(Whitelist_Matches(WriteWhitelist, (folder + "2/a").c_str()));  // not a folder boundary

    const std::string opened = (root / "opened.txt").string();
    EXPECT_EQ(LoadSave_ResolveBundlePath(opened.c_str()), "");
    Whitelist_AddExact(ReadWhitelist, opened.c_str());
    EXPECT_EQ(LoadSave_ResolveBundlePath(opened.c_str()), opened);

    // A picked path inside the game folder is still redirected, with a warning.
    const std::string inside = (game / "p.txt").string();
    Whitelist_AddExact(WriteWhitelist, inside.c_str());
    error_console.lines.clear();
    EXPECT_EQ(LoadSave_ResolveSavePath(inside.c_str()), SaveText() + "p.txt");
    EXPECT_TRUE(error_console.Has("Warning! Save location - redirected to: '" + SaveText() + "p.txt'\n"));
}

TEST_F(SaveAreaTest, SymbolicLinksOutOfTheSaveAreaAreRefused)
{
    fs::create_directories(save / "inner");
    fs::create_directories(root / "outside");
    fs::create_directory_symlink(root / "outside", save / "out");
    fs::create_directory_symlink(save / "inner", save / "alias");
    EXPECT_EQ(LoadSave_ResolveSavePath("out/x.txt"), "");
    EXPECT_FALSE(LoadSave_WriteSaveFile("out/x.txt", "x", 1));
    EXPECT_FALSE(fs::exists(root / "outside/x.txt"));
    EXPECT_EQ(LoadSave_ResolveSavePath("alias/x.txt"), SaveText() + "alias/x.txt");

    // A save area reached through a link of its own still works.
    fs::create_directory_symlink(xdg, root / "xdglink");
    setenv("XDG_DATA_HOME", (root / "xdglink").c_str(), 1);
    LoadSave_SetGame((game / "data.win").c_str(), "duel");
    EXPECT_EQ(LoadSave_ResolveSavePath("y.txt"), (root / "xdglink/duel/y.txt").string());
}

// Each form of escape through a link, dangling or not, for writers and for
// the readers that look in the save area first; the links that stay inside
// keep working. Both the kernel's answer and the part-by-part walk are held
// to the same table.
TEST_F(SaveAreaTest, LinksOutOfTheSaveAreaAreRefusedWhetherTheirTargetsExistOrNot)
{
    fs::create_directories(save / "inner/deeper");
    fs::create_directories(root / "outside");
    WriteFile(root / "outside/secret.txt", "secret");
    const std::string out = (root / "outside").string();
    struct Case {
        const char* link;
        std::string target;
        const char* written;  // the name written through the link
        bool inside;
    } cases[] = {
        {"dangling", out + "/made.txt", "dangling", false},              // absolute, target missing
        {"dangling_rel", "../../outside/made.txt", "dangling_rel", false},  // relative, target missing
        {"dangling_dir", out + "/missing", "dangling_dir/made.txt", false},
        {"to_folder", out, "to_folder/made.txt", false},
        {"to_file", out + "/secret.txt", "to_file", false},
        {"climb", "inner/../..", "climb/made.txt", false},                 // ".." through a link
        {"climb_missing", "inner/deeper/../../../outside/made.txt", "climb_missing", false},
        {"loop", "loop", "loop/made.txt", false},
        {"alias", "inner", "alias/made.txt", true},
        {"abs_alias", (save / "inner").string(), "abs_alias/made.txt", true},
        {"fresh", "inner/fresh.txt", "fresh", true},                       // dangling, but inside
        {"down_up", "inner/deeper/../..", "down_up/made_top.txt", true},   // back to the save area itself
        {"chain", "alias/deeper", "chain/made.txt", true},
    };
    for (const Case& c : cases) fs::create_symlink(c.target, save / c.link);
    for (const Case& c : cases) {
        const std::string below = c.written;
        EXPECT_EQ(OS_StaysInFolder(save.string(), below), c.inside) << c.link;
        EXPECT_EQ(OS_StaysInFolderByParts(save.string(), below), c.inside) << c.link;
        error_console.lines.clear();
        EXPECT_EQ(LoadSave_ResolveSavePath(c.written).empty(), !c.inside) << c.link;
        EXPECT_EQ(error_console.lines.size(), c.inside ? 0u : 1u) << c.link;
        EXPECT_EQ(LoadSave_WriteSaveFile(c.written, "w", 1), c.inside) << c.link;
    }
    EXPECT_EQ(ReadFile(root / "outside/secret.txt"), "secret");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(xdg / "made.txt"));
    EXPECT_EQ(ReadFile(save / "inner/made.txt"), "w");
    EXPECT_EQ(ReadFile(save / "inner/fresh.txt"), "w");
    EXPECT_EQ(ReadFile(save / "inner/deeper/made.txt"), "w");
    EXPECT_EQ(ReadFile(save / "made_top.txt"), "w");

    // Readers: a file reached through a link out is not in the save area.
    size_t size = 0;
    EXPECT_FALSE(LoadSave_SaveFileExists("to_file"));
    EXPECT_EQ(LoadSave_ReadSaveFile("to_file", &size), nullptr);
    EXPECT_FALSE(LoadSave_SaveFileExists("to_folder/secret.txt"));
    EXPECT_TRUE(LoadSave_SaveFileExists("alias/made.txt"));
    // Deleting through a link out touches nothing there.
    EXPECT_FALSE(LoadSave_DeleteSaveFile("to_folder/secret.txt"));
    EXPECT_EQ(ReadFile(root / "outside/secret.txt"), "secret");
}

TEST_F(SaveAreaTest, TheWalkNeedsNoSaveAreaYet)
{
    // A save area not made yet holds no link to follow: the first write makes it.
    EXPECT_TRUE(OS_StaysInFolder(save.string(), "a/b.txt"));
    EXPECT_TRUE(OS_StaysInFolderByParts(save.string(), "a/b.txt"));
    ASSERT_TRUE(LoadSave_WriteSaveFile("a/b.txt", "x", 1));
    EXPECT_EQ(ReadFile(save / "a/b.txt"), "x");
}

TEST_F(SaveAreaTest, WholeFilesAndFolders)
{
    // Writing makes the folders; a folder never counts as a file.
    ASSERT_TRUE(LoadSave_WriteSaveFile("a/b/c.bin", "\x01\x02", 2));
    EXPECT_EQ(ReadFile(save / "a/b/c.bin"), std::string("\x01\x02"));
    EXPECT_TRUE(LoadSave_SaveFileExists("a/b/c.bin"));
    EXPECT_FALSE(LoadSave_SaveFileExists("a/b"));
    EXPECT_TRUE(File_DirectoryExists((save / "a/b").c_str()));

    WriteFile(game / "empty.dat", "");
    size_t size = 99;
    uint8_t* block = LoadSave_ReadBundleFile("empty.dat", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(block[0], 0);
    MM_FREE(block);
    EXPECT_EQ(LoadSave_ReadBundleFile("missing.dat", &size), nullptr);

    EXPECT_TRUE(LoadSave_DeleteSaveFile("a/b/c.bin"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile("a/b/c.bin"));
    EXPECT_FALSE(File_CreateDirectoryChain(""));
    EXPECT_TRUE(File_CreateDirectoryChain((save / "x/y/z/").c_str()));
    EXPECT_TRUE(fs::is_directory(save / "x/y/z"));
}

}  // namespace
