// Options of the runner program that a headless run acts on: the profile
// dump is written at the end (a fatal runtime error's end too), and a game
// to return to that is no game file is refused before the game starts; and
// -noerrors, in a window.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "../support/window_required.h"
#include "core/errors/error.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

const char* const kOneRoom = R"({"header": {"name": "options", "room_order": [0]},
  "objects": [{"name": "obj_a"}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj_a", "x": 8, "y": 8}]}]})";

struct RunnerOptions : ProgramRunTest {
    fs::path game;
    void SetUp() override
    {
        ProgramRunTest::SetUp();
        std::ofstream(dir / "game.json") << kOneRoom;
        game = dir / "game.win";
        ASSERT_EQ(Run(DATAFILE_PROGRAM, "build " + Quote(dir / "game.json") + " -o " + Quote(game)).status, 0);
    }
};

TEST_F(RunnerOptions, AHeadlessRunWritesItsProfileDump)
{
    // A game whose create event ends the run with a fatal runtime error.
    std::ofstream(dir / "fatal.json") << R"({"header": {"name": "options", "room_order": [0]},
  "objects": [{"name": "obj_a", "events": [{"type": "create", "code": "a_create"}]}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj_a", "x": 8, "y": 8}]}],
  "code": [{"name": "a_create", "text": "push.v self.never_set\npopz.v\nexit.i\n"}]})";
    const fs::path fatal = dir / "fatal.win";
    ASSERT_EQ(Run(DATAFILE_PROGRAM, "build " + Quote(dir / "fatal.json") + " -o " + Quote(fatal)).status, 0);
    const std::pair<fs::path, int> runs[] = {{game, 0}, {fatal, ERROR_STATUS_RUNTIME}};
    for (const auto& [played, status] : runs) {
        const fs::path dump = dir / (played.stem().string() + "_prof.txt");
        const Result run = Run(RUNNER_PROGRAM, "-headless -game " + Quote(played) + " -profiledump " + Quote(dump) + " 0");
        EXPECT_EQ(run.status, status) << run.err;
        // It ends before its first frame.
        EXPECT_EQ(ReadAll(dump).rfind(fs::absolute(played).string() + " (Linux)\nFrame Count:                   0\n", 0), 0u)
            << played << ": " << ReadAll(dump);
    }
}

TEST_F(RunnerOptions, AGameToReturnToThatIsNoGameFileIsRefusedAtOnce)
{
    std::ofstream(dir / "notes.txt") << "not a game\n";
    struct Case {
        fs::path exit_game;
        std::string reason;
    };
    const Case cases[] = {
        {dir / "notes.txt", "the file does not begin with FORM"},
        {dir / "none.win", "is not a readable file"},
        {dir, "is not a readable file"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"-headless ", ""}) {
            const Result run = Run(RUNNER_PROGRAM, mode + std::string("-game ") + Quote(game) + " -exit " + Quote(c.exit_game));
            EXPECT_EQ(run.status, 1) << mode << c.exit_game;
            EXPECT_NE(run.err.find("Failed to load the game: -exit " + c.exit_game.string() + " is not a game data file: "),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            // The run ends there: the refused file is not run as the game
            // returned to (in a window that waited on a box).
            EXPECT_EQ(run.err.find("Unable to find game"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("Failed to load the game"), run.err.rfind("Failed to load the game")) << run.err;
        }
    }
    // A game file is taken.
    EXPECT_EQ(Run(RUNNER_PROGRAM, "-headless -game " + Quote(game) + " -exit " + Quote(game)).status, 0);
}

// A game name the system refuses (a link to itself, a path through it, a
// name part past 255 bytes) ends the start with status 1 and the reason, in
// a headless run, a windowed one and `datafile check` alike; nothing throws.
TEST_F(RunnerOptions, AGameNameTheSystemRefusesEndsTheStartWithItsReason)
{
    fs::create_symlink("loop", dir / "loop");
    const struct {
        fs::path game;
        const char* reason;
    } cases[] = {
        {dir / "loop", "Too many levels of symbolic links"},
        {dir / "loop" / "game.win", "Too many levels of symbolic links"},
        {dir / (std::string(300, 'a') + ".win"), "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game.string().substr(0, 80));
        const std::pair<const char*, std::string> starts[] = {
            {RUNNER_PROGRAM, "-headless -game "}, {RUNNER_PROGRAM, "-noerrors -game "}, {DATAFILE_PROGRAM, "check "}};
        for (const auto& [program, options] : starts) {
            const Result run = Run(program, options + Quote(c.game));
            EXPECT_EQ(run.status, 1) << options << "\n" << run.out << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << options << "\n" << run.err;
            EXPECT_EQ((run.out + run.err).find("Exception"), std::string::npos) << options;
            EXPECT_EQ((run.out + run.err).find("terminate called"), std::string::npos) << options;
        }
    }
}

// A windowed run with -noerrors puts the runner's own error boxes on stderr:
// an error of the load (a function the runner does not have) and a stack
// overflow end the run with their status, where a box would wait for a
// player who is not there.
TEST_F(RunnerOptions, NoErrorsEndsAWindowedRunWithoutAnErrorBox)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    }
    struct Case {
        const char* name;
        const char* code;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"unknown", "call.i no_such_function 0\npopz.v\nexit.i\n", ERROR_STATUS_NOT_STARTED,
         "Unable to find function no_such_function"},
        {"overflow", "call.i scr_again 0\npopz.v\nexit.i\n", ERROR_STATUS_RUNTIME, "Stack overflow"},
    };
    for (const Case& c : cases) {
        const fs::path manifest = dir / (std::string(c.name) + ".json"), played = dir / (std::string(c.name) + ".win");
        std::ofstream(manifest) << R"({"header": {"name": "noerrors", "room_order": [0]},
  "objects": [{"name": "obj_a", "events": [{"type": "create", "code": "a_create"}]}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj_a", "x": 8, "y": 8}]}],
  "scripts": [{"name": "scr_again", "code": "again"}],
  "code": [{"name": "a_create", "text": ")" + std::string(c.code) + R"("},
           {"name": "again", "text": "call.i scr_again 0\nret.v\n"}]})";
        ASSERT_EQ(Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " -o " + Quote(played)).status, 0) << c.name;
        const fs::path err = dir / "window_stderr.txt";
        // The display kept: the run has a window, and boxes could show.
        const int raw = child_process::Run("'" + std::string(RUNNER_PROGRAM) + "' -noerrors -game " + Quote(played) +
                                               " >/dev/null 2>" + Quote(err),
                                           60);
        EXPECT_TRUE(WIFEXITED(raw)) << c.name;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.name;
        EXPECT_NE(ReadAll(err).find(c.said), std::string::npos) << c.name << ": " << ReadAll(err);
    }
}

}  // namespace
