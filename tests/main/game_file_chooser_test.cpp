// Without a game file the installed runner offers a file chooser through the
// dialogs: a stand-in "zenity" first on PATH answers with a file or cancels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_harness.h"
#include "input/desktop_dialogs.h"
#include "main/install.h"
#include "runner/loop/command_line.h"
#include "runner/datafile/game_data.h"
#include "runner/datafile/game_header.h"

namespace {

namespace fs = std::filesystem;
using namespace harness;

// Loads a game with none named and compares the outcome with what a scripted dialog replied. SetUp
// writes the script and puts its folder on PATH; before each load the test writes the reply and
// exit code into files beside the script, and Argv reads back the arguments it was given. PATH and
// the runner's state are shared by the whole process, so TearDown restores the one and resets the
// other.
struct GameFileChooser : ::testing::Test {
    fs::path folder;
    std::string saved_path;

    void SetUp() override
    {
        folder = fs::path(testing::TempDir()) / ("game_file_chooser_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "bin");
        const fs::path program = folder / "bin" / "zenity";
        // Arguments are stored with a NUL after each, so one holding spaces or newlines stays a
        // single word. The reply and code are read at run time, so a case changes them without
        // rewriting the script.
        std::ofstream(program) << "#!/bin/sh\n"
                                  "d=$(dirname \"$0\")\n"
                                  "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/argv\"\n"
                                  "cat \"$d/answer\"\n"
                                  "exit $(cat \"$d/code\")\n";
        // A newly written file has no execute permission, and without it the PATH search would not
        // run the script.
        fs::permissions(program, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        saved_path = path != nullptr ? path : "";
        // The old PATH stays behind the new folder because the script itself needs dirname and
        // cat.
        setenv("PATH", ((folder / "bin").string() + ":" + saved_path).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        Runner_ResetInstalled();
        ResetAll();
        DesktopDialogs_Reset();
        fs::remove_all(folder);
    }

    std::vector<std::string> Argv() const
    {
        std::ifstream in(folder / "bin" / "argv", std::ios::binary);
        std::vector<std::string> words;
        // The NUL ends each word, so "a\0b\0" gives two words and no empty third.
        for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
        return words;
    }
};

TEST_F(GameFileChooser, TheChosenFileIsLoadedAndCancelLeavesNoGame)
{
    HeaderSpec header;
    header.game_name = "picked";
    const std::vector<uint8_t> bytes = BuildPlainGame(header, OptionsSpec(), LanguageSpec());
    const fs::path game = folder / "picked.win";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const struct {
        const char* what;
        std::string answer;
        int code;
        bool loads;
    } cases[] = {
        {"chosen", game.string() + "\n", 0, true},
        {"cancelled", "", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Runner_ResetInstalled();
        ResetAll();
        // The temporary stream closes at the semicolon, so the reply is on disk before the load
        // starts the script.
        std::ofstream(folder / "bin" / "answer") << c.answer;
        std::ofstream(folder / "bin" / "code") << c.code;
        Runner_Settings().exe_path = (folder / "runner").string();  // nothing beside it
        Runner_InstallAll();
        EXPECT_EQ(DesktopDialogs_BoxProgram(), Runner_Settings().exe_path) << "the program shows its own boxes";

        EXPECT_EQ(RunnerLoadGame(), c.loads) << LoadError_Text(GameData_Error());
        EXPECT_EQ(Argv(), std::vector<std::string> {"--file-selection"});
        if (c.loads) {
            // The reply ended in a newline, which must not remain in the path.
            EXPECT_EQ(GameData_State().path, game.string());
            ASSERT_TRUE(GameData_ReadHeader());
            EXPECT_EQ(Header_Settings().game_name, "picked");
        } else {
            // Cancelling ends in the error for a missing -game option.
            EXPECT_NE(LoadError_Text(GameData_Error()).find("no -game option was given"), std::string::npos)
                << LoadError_Text(GameData_Error());
        }
    }
}

}  // namespace
