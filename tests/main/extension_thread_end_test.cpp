// A native library whose own thread builds maps and posts them without pause
// from the game's start on, through game_end, a restart and a headless run's
// end, and on while the process ends (its finalisation function leaves the
// thread running). The runner is run as a program, several times, since what
// went wrong came in some runs only: each run must end with status 0 and
// without a report of the sanitizers the build has.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "manifest.h"
#include "program_process.h"
#include "../support/manifest_text.h"
#include "../support/window_required.h"

// Named: the unity build puts this file beside others with helpers of the
// same names.
namespace extension_thread_end {

namespace fs = std::filesystem;
using program_process::Ended;
using program_process::Program;

std::string ShowLine(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
}

const std::string kCreate = "push.d 0\nconv.d.v\npop.v.v self.n\npush.d 0\nconv.d.v\npop.v.v global.got\n";

// Counts the steps; a restart at step 10 of the first run when asked (the
// library counts its initialisations), game_end at step 30.
std::string Step(bool restart)
{
    std::string code = "push.v self.n\npush.d 1\nadd.d.v\npop.v.v self.n\n";
    if (restart)
        code += "push.v self.n\npush.d 10\nset.eq.d.v\nbf no_restart\ncall.i poster_starts 0\npush.d 1\nset.eq.d.v\n"
                "bf no_restart\n" + ShowLine("restarting") + "call.i game_restart 0\npopz.v\nno_restart:\n";
    return code + "push.v self.n\npush.d 30\nset.eq.d.v\nbf go_on\ncall.i game_end 0\npopz.v\ngo_on:\nexit.i\n";
}

// Each posted map is read by the event; the hundredth says so, then runs
// `then`.
std::string Async(const std::string& then)
{
    return "push.s \"text\"\nconv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\n"
           "push.s \"posted\"\nset.eq.s.v\nbf skip\npush.v global.got\npush.d 1\nadd.d.v\n"
           "pop.v.v global.got\npush.v global.got\npush.d 100\nset.eq.d.v\nbf skip\n" +
           ShowLine("events arrived") + then + "skip:\nexit.i\n";
}
const std::string kAsync = Async("");

std::string Manifest(const std::string& create, const std::string& step, const std::string& async = kAsync)
{
    auto code = [](const char* name, const std::string& text) {
        return std::string("{\"name\": \"") + name + "\", \"text\": \"" + ManifestText(text) + "\"}";
    };
    return std::string(R"({"header": {"name": "posting", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "extensions": [{"name": "poster", "files": [{"file": "libextposter.so", "init": "poster_start", "final": "poster_leave",
    "functions": [{"name": "poster_register", "external": "RegisterCallbacks", "id": 1},
                  {"name": "poster_start", "external": "poster_start", "id": 2},
                  {"name": "poster_leave", "external": "poster_leave", "id": 3},
                  {"name": "poster_wait", "external": "poster_wait", "id": 4, "args": ["real"]},
                  {"name": "poster_starts", "external": "poster_starts", "id": 5},
                  {"name": "poster_stop", "external": "poster_stop", "id": 6},
                  {"name": "poster_join_at_exit", "external": "poster_join_at_exit", "id": 7}]}]}],
  "code": [)") + code("obj_create", create) + ", " + code("obj_step", step) + ", " + code("obj_async", async) +
           R"(],
  "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}, {"type": "step", "code": "obj_step"},
                                         {"type": "other", "number": 75, "code": "obj_async"}]}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj", "x": 8, "y": 8}]}]})";
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ExtensionThreadEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("extension_thread_end_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(POSTING_THREAD_LIBRARY, dir_ / "libextposter.so");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::string& manifest)
    {
        const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir_.string());
        const fs::path game = dir_ / (name + ".win");
        std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return game;
    }

    // One run to its own end (killed past the deadline): that status, no
    // sanitizer's report, and the output for the caller's checks.
    std::string Run(const fs::path& game, bool headless, const std::string& what, int status = 0,
                    const std::vector<std::string>& options = {})
    {
        std::vector<std::string> argv = {RUNNER_PROGRAM, "-game", game.string()};
        if (headless) argv.push_back("-headless");
        argv.insert(argv.end(), options.begin(), options.end());
        Program runner(argv, {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir_ / "save").string()});
        const Ended ended = runner.Await();
        EXPECT_TRUE(ended.exited) << what << ": ended by signal " << -ended.status << "\n" << runner.text();
        EXPECT_EQ(ended.status, status) << what << "\n" << runner.text();
        EXPECT_EQ(runner.text().find("Sanitizer"), std::string::npos) << what << "\n" << runner.text();
        EXPECT_EQ(runner.text().find("runtime error"), std::string::npos) << what << "\n" << runner.text();
        return runner.text();
    }

    fs::path dir_;
};

// Faults came in some runs only (a few in six under the sanitizers, three
// in twenty-five without): every variant runs several times.
constexpr int kRounds = 3;

TEST_F(ExtensionThreadEnd, ALibraryThreadPostingAcrossGameEndAndRestartHarmsNoRun)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: a headless run ends before its first step";
    const fs::path ending = Write("ending", Manifest(kCreate, Step(false)));
    const fs::path restarting = Write("restarting", Manifest(kCreate, Step(true)));
    for (int round = 0; round < kRounds; ++round) {
        const std::string ended = Run(ending, false, "game_end, run " + std::to_string(round));
        EXPECT_NE(ended.find("events arrived"), std::string::npos) << ended;
        EXPECT_EQ(Count(ended, "poster final: thread left running"), 1u) << ended;

        // The first run's thread goes on posting into the restarted game.
        const std::string restarted = Run(restarting, false, "game_restart, run " + std::to_string(round));
        EXPECT_EQ(Count(restarted, "restarting"), 1u) << restarted;
        EXPECT_GE(Count(restarted, "events arrived"), 1u) << restarted;
        EXPECT_EQ(Count(restarted, "poster final: thread left running"), 2u) << restarted;
    }
}

// A headless run ends after its first room's creation: the library's
// finalisation runs there too, and its thread, posting since the start,
// goes on while the process ends. A fatal error ends the process from the
// middle of the game's code, without the final functions, the thread
// posting all the same.
TEST_F(ExtensionThreadEnd, AHeadlessOrFatalEndWhileTheThreadPostsHarmsNoRun)
{
    const std::string create = kCreate + "push.d 2000\nconv.d.v\ncall.i poster_wait 1\npopz.v\n";
    const fs::path ending = Write("headless", Manifest(create, "exit.i\n"));
    // The thread's first thousand maps destroyed first: the table keeps
    // free slots to hand out while the process ends.
    const std::string destroy = "push.d 0\nconv.d.v\npop.v.v self.i\nfree:\npush.v self.i\ncall.i ds_map_destroy 1\n"
                                "popz.v\npush.v self.i\npush.d 1\nadd.d.v\npop.v.v self.i\npush.v self.i\npush.d 1000\n"
                                "set.lt.d.v\nbt free\n";
    const fs::path fatal = Write("fatal", Manifest(create + destroy + "push.v self.never_set\npopz.v\n", "exit.i\n"));
    for (int round = 0; round < kRounds; ++round) {
        const std::string out = Run(ending, true, "headless, run " + std::to_string(round));
        EXPECT_EQ(Count(out, "poster final: thread left running"), 1u) << out;
        Run(fatal, true, "a fatal error, run " + std::to_string(round), ERROR_STATUS_RUNTIME);
    }
}

// The thread posts faster than the game's code runs the events (each is made
// slower by a loop): its posts wait while the asynchronous pass runs, as they
// waited for the pass's lock before the pass let go of it during the events'
// code, so every pass takes about what came between passes. Taken as they
// came, each pass ran the events posted during the one before and took
// longer still: the sixtieth step never came.
TEST_F(ExtensionThreadEnd, StepsKeepTheirPaceWhileTheThreadPostsFasterThanTheEventsRun)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: a headless run ends before its first step";
    const std::string slow = "push.d 0\nconv.d.v\npop.v.v self.k\nslow:\npush.v self.k\npush.d 1\nadd.d.v\npop.v.v self.k\n"
                             "push.v self.k\npush.d 40\nset.lt.d.v\nbt slow\n";
    std::string step = Step(false);
    step.replace(step.find("push.d 30"), 9, "push.d 60");
    const fs::path game = Write("pace", Manifest(kCreate, step, slow + kAsync));
    const std::string out = Run(game, false, "sixty steps");
    EXPECT_EQ(Count(out, "events arrived"), 1u) << out;
}

// A change of game (kxg_player_run) and the return to the first: the thread
// the first game left running posts on through both ends and starts, and
// its posts reach the second game, which has no extension of its own. Its
// posts of maps made before an end (and of none, where the end refused to
// make one) are not taken: they reached the next game as handles naming no
// map, or a map of that game.
TEST_F(ExtensionThreadEnd, ALibraryThreadPostingAcrossAChangeOfGameHarmsNoRun)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: a headless run ends before its first step";
    const std::string step = "push.v self.n\npush.d 1\nadd.d.v\npop.v.v self.n\npush.v self.n\npush.d 10\nset.eq.d.v\n"
                             "bf go_on\ncall.i poster_starts 0\npush.d 1\nset.eq.d.v\nbf back\npush.d 0\nconv.d.v\n"
                             "push.d 0\nconv.d.v\npush.s \"\"\nconv.s.v\npush.s \"second.win\"\nconv.s.v\n"
                             "call.i kxg_player_run 4\npopz.v\nb go_on\nback:\ncall.i game_end 0\npopz.v\ngo_on:\nexit.i\n";
    const fs::path first = Write("first", Manifest(kCreate, step));
    std::string second = Manifest(kCreate, Step(false), Async(ShowLine("in the second game")));
    const size_t extensions = second.find("\"extensions\"");
    second.erase(extensions, second.find("\"code\"") - extensions);
    Write("second", second);
    for (int round = 0; round < kRounds; ++round) {
        const std::string out = Run(first, false, "a change of game, run " + std::to_string(round), 0, {"-noerrors"});
        EXPECT_EQ(Count(out, "in the second game"), 1u) << out;
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
        EXPECT_EQ(Count(out, "poster final: thread left running"), 2u) << out;
    }
}

// The game's code of an asynchronous event waits for the library's thread
// while that thread posts: a library function that stops and joins it, and
// a fatal error whose end runs the library's own end, which joins it. The
// asynchronous pass held the data structures' lock the thread waited for
// while the events ran, so neither game ever ended.
TEST_F(ExtensionThreadEnd, AnEventsCodeThatWaitsForThePostingThreadEnds)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: a headless run ends before its first step";
    const std::string create = kCreate + "push.d 200\nconv.d.v\ncall.i poster_wait 1\npopz.v\n";
    const fs::path stopping =
        Write("stopping", Manifest(create, "exit.i\n",
                                   Async("call.i poster_stop 0\npopz.v\n" + ShowLine("stopped in the event") +
                                         "call.i game_end 0\npopz.v\n")));
    const fs::path fatal = Write("fatal_event", Manifest("call.i poster_join_at_exit 0\npopz.v\n" + create, "exit.i\n",
                                                         Async("push.v self.never_set\npopz.v\n")));
    for (int round = 0; round < kRounds; ++round) {
        const std::string stopped = Run(stopping, false, "a stop in the event, run " + std::to_string(round));
        EXPECT_EQ(Count(stopped, "poster final: thread stopped"), 1u) << stopped;
        EXPECT_EQ(Count(stopped, "stopped in the event"), 1u) << stopped;
        const std::string ended = Run(fatal, false, "a fatal error in the event, run " + std::to_string(round),
                                      ERROR_STATUS_RUNTIME, {"-noerrors"});
        EXPECT_EQ(Count(ended, "poster final: thread stopped"), 1u) << ended;
    }
}

}  // namespace extension_thread_end
