// Where the runner's lines land, in a headless run of the runner program:
// a layer's notice in the -output file, a full particle system's and the
// start-up announcements in the -debugoutput file, and on standard output
// only the version line. Without -debugoutput the announcements go nowhere.
// In a window: a game launched by another (kxg_player_run) and the way back
// write on in the files the command line named, traced as it asked, the
// display's refusal of a mode change for a window is a notice there too, and
// so is a stack overflow whose box ends the process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "manifest.h"
#include "../support/window_required.h"
#include "program_process.h"
#include "../support/child_process.h"
#include "../support/manifest_text.h"

namespace {

namespace fs = std::filesystem;

// One instance whose create event asks for a layer the room does not have
// and then fills a particle system past the bound of all systems.
std::string NoticeGame()
{
    const std::string create = R"(push.s "nowhere"
conv.s.v
call.i layer_get_depth 1
popz.v
call.i part_system_create 0
pop.v.v self.ps
call.i part_type_create 0
pop.v.v self.pt
push.d 1000001
conv.d.v
push.v self.pt
push.d 0
conv.d.v
push.d 0
conv.d.v
push.v self.ps
call.i part_particles_create 5
popz.v
)";
    return R"({"header": {"name": "notices", "room_order": [0]},
 "code": [{"name": "obj_create", "text": ")" + ManifestText(create) + R"("}],
 "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}]}],
 "rooms": [{"name": "room_only", "width": 64, "height": 64, "instances": [{"object": "obj", "x": 8, "y": 8}]}]})";
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Holds(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// An empty folder of that name (and this process's number) for a test's files.
fs::path FreshFolder(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / (name + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

size_t Count(const std::string& text, const std::string& line)
{
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST(LogFiles, EachLineReachesTheFileOfItsConsole)
{
    const fs::path dir = FreshFolder("log_files_");
    const std::vector<uint8_t> bytes = BuildDataFile(NoticeGame(), dir.string(), "", nullptr);
    const fs::path game = dir / "notices.win";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const std::string layer = "layer_get_depth() - layer not found in current room\n";
    const std::string full = "particle system 0 is full: new particles dropped (at most 1000000 in all systems)\n";
    const std::vector<std::string> announcements = {"Do The Work\n", "LoadGameData()\n", "Run_Start\n",
                                                    "Process Chunk: ROOM"};
    const std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()};
    const fs::path out = dir / "out.txt", debug = dir / "debug.txt", alone = dir / "alone.txt";
    // Both at once: neither waits on the other.
    program_process::Program both({RUNNER_PROGRAM, "-headless", "-game", game.string(), "-output", out.string(),
                                   "-debugoutput", debug.string()},
                                  env);
    program_process::Program output_only({RUNNER_PROGRAM, "-headless", "-game", game.string(), "-output", alone.string()},
                                         env);

    for (program_process::Program* run : {&both, &output_only}) {
        const program_process::Ended ended = run->Await();
        EXPECT_TRUE(ended.exited && ended.status == 0) << run->text();
        // Headless: the version line, and not one console line.
        for (const std::string& line : announcements) EXPECT_FALSE(Holds(run->text(), line)) << run->text();
        EXPECT_FALSE(Holds(run->text(), layer)) << run->text();
        EXPECT_FALSE(Holds(run->text(), full)) << run->text();
        EXPECT_TRUE(Holds(run->text(), "Vandu Games Runner v1.0(0)[r0]\n")) << run->text();
    }

    const std::string output = Read(out), debug_output = Read(debug), output_alone = Read(alone);
    EXPECT_TRUE(Holds(output, layer)) << output;
    EXPECT_TRUE(Holds(output, "Preparing 1 objects:\n\tObjects 0: obj\n")) << output;
    EXPECT_TRUE(Holds(debug_output, full)) << debug_output;
    for (const std::string& line : announcements) {
        EXPECT_TRUE(Holds(debug_output, line)) << line << debug_output;
        EXPECT_FALSE(Holds(output, line)) << line << output;
        EXPECT_FALSE(Holds(output_alone, line)) << line << output_alone;
    }
    // Each line in one file only.
    EXPECT_FALSE(Holds(debug_output, layer)) << debug_output;
    EXPECT_FALSE(Holds(output, full)) << output;
    EXPECT_TRUE(Holds(output_alone, layer)) << output_alone;
    fs::remove_all(dir);
}

// Writes the data file the manifest builds; its bytes.
std::vector<uint8_t> WriteManifestGame(const fs::path& file, const std::string& manifest)
{
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, file.parent_path().string(), "", nullptr);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// A headless run of `game` with both log files and standard error kept
// apart; its status.
struct HeadlessRun {
    int status = -1;
    std::string err, output, debug_output;
};
HeadlessRun RunHeadless(const fs::path& dir, const fs::path& game, const std::string& name)
{
    const fs::path out = dir / (name + ".out"), debug = dir / (name + ".debug"), err = dir / (name + ".err");
    const std::string command = "SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + (dir / "save").string() + "' '" +
                                std::string(RUNNER_PROGRAM) + "' -headless -game '" + game.string() + "' -output '" +
                                out.string() + "' -debugoutput '" + debug.string() + "' >/dev/null 2>'" + err.string() + "'";
    const int status = child_process::Run(command, 60);
    HeadlessRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = Read(err);
    run.output = Read(out);
    run.debug_output = Read(debug);
    return run;
}

// A game file that was read and refused is named as refused: the box (a
// headless run writes its text to the -output log) gives the reason, which
// standard error says once. "Unable to find game!!" is for a name where no
// byte could be read.
TEST(LogFiles, ARefusedGameIsNamedAsRefusedAndAMissingOneAsNotFound)
{
    const fs::path dir = FreshFolder("log_files_refused_");
    std::vector<uint8_t> good = WriteManifestGame(dir / "good.win", NoticeGame());
    // A chunk of a tag no reader knows, appended, the FORM length made to match.
    std::vector<uint8_t> unknown = good;
    for (const char c : std::string("ZZZZ\4\0\0\0abcd", 12)) unknown.push_back(uint8_t(c));
    const uint32_t form = uint32_t(unknown.size() - 8);
    std::memcpy(unknown.data() + 4, &form, 4);
    std::ofstream(dir / "unknown.win", std::ios::binary).write(reinterpret_cast<const char*>(unknown.data()),
                                                               std::streamsize(unknown.size()));
    // Bytes past the FORM's length.
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), 16, 0);
    std::ofstream(dir / "longer.win", std::ios::binary).write(reinterpret_cast<const char*>(longer.data()),
                                                              std::streamsize(longer.size()));
    std::ofstream(dir / "empty.win").close();
    const std::string not_found = "Unable to find game!!: ";
    const struct {
        const char* file;
        std::string said;    // in the box, so on standard error too
        std::string reason;  // on standard error besides, when the box does not give it
    } cases[] = {
        {"unknown.win", "Failed to load the game: unknown chunk tag ZZZZ", ""},
        {"longer.win",
         "Failed to load the game: FORM length " + std::to_string(good.size() - 8) + " does not match the file size " +
             std::to_string(longer.size()),
         ""},
        {"missing.win", not_found + (dir / "missing.win").string() + "\n", ""},
        {"empty.win", not_found + (dir / "empty.win").string() + "\n",
         "Failed to load the game: the file is 0 bytes, too short for a FORM header\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const HeadlessRun run = RunHeadless(dir, dir / c.file, c.file);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(Count(run.err, c.said), 1u) << run.err;
        EXPECT_EQ(Count(run.output, c.said), 1u) << run.output;
        if (!c.reason.empty()) EXPECT_EQ(Count(run.err, c.reason), 1u) << run.err;
        const bool refused = c.said.rfind(not_found, 0) != 0;
        EXPECT_EQ(Holds(run.err + run.output, not_found), !refused) << run.err << run.output;
        EXPECT_EQ(Count(run.err, "Failed to load the game"), refused || !c.reason.empty() ? 1u : 0u) << run.err;
        EXPECT_FALSE(Holds(run.err, "FATAL")) << run.err;
    }
    fs::remove_all(dir);
}

// What a headless run cannot show is written where it can be read: the
// texts of its questions, entries and messages in the -output log; the
// folder it works in (between two rows of '#') and the file it loaded
// before the container found in it, among the start-up announcements; and
// at its end, that no frame rate was measured, not the statistics' start
// values.
TEST(LogFiles, AHeadlessRunWritesWhatItCannotShow)
{
    const fs::path dir = FreshFolder("log_files_headless_");
    const std::string create = R"(push.s "Really quit?"
conv.s.v
call.i show_question 1
popz.v
push.s "Bob"
conv.s.v
push.s "Your name?"
conv.s.v
call.i get_string 2
popz.v
push.d 3
conv.d.v
push.s "How many rounds?"
conv.s.v
call.i get_integer 2
popz.v
push.s "Sure of it?"
conv.s.v
call.i action_if_question 1
popz.v
push.s "Saved."
conv.s.v
call.i action_message 1
popz.v
)";
    const fs::path game = dir / "dialogs.win";
    WriteManifestGame(game, R"({"header": {"name": "dialogs", "room_order": [0]},
 "code": [{"name": "obj_create", "text": ")" + ManifestText(create) + R"("}],
 "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}]}],
 "rooms": [{"name": "room_only", "width": 64, "height": 64, "instances": [{"object": "obj", "x": 8, "y": 8}]}]})");
    const HeadlessRun run = RunHeadless(dir, game, "dialogs");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Holds(run.err, "FATAL")) << run.err;
    for (const char* text : {"Really quit?\n", "Your name?\n", "How many rounds?\n", "Sure of it?\n", "Saved.\n"})
        EXPECT_EQ(Count(run.output, text), 1u) << text << run.output;

    const std::string row(73, '#');
    const std::string folder = row + "\n####!!!!$$$$$$ pwd - " + dir.string() + "/\n" + row + "\n";
    EXPECT_EQ(Count(run.debug_output, folder), 1u) << run.debug_output;
    EXPECT_LT(run.debug_output.find(folder), run.debug_output.find("KXG Game launching."));
    const size_t loaded = run.debug_output.find("Loaded File " + game.string() + "(");
    ASSERT_NE(loaded, std::string::npos) << run.debug_output;
    EXPECT_LT(loaded, run.debug_output.find("IFF wad found\n")) << run.debug_output;
    EXPECT_EQ(Count(run.debug_output, "IFF wad found\n"), 1u) << run.debug_output;

    EXPECT_TRUE(Holds(run.debug_output, "minFPS, maxFPS, avgFPS\nnot measured: 0 frames ran")) << run.debug_output;
    EXPECT_FALSE(Holds(run.debug_output, "2147483647")) << run.debug_output;
    fs::remove_all(dir);
}

// A link to the game file put in place of the -output file's name as soon
// as the start has made the file (before its first line, or soon after): the
// run never writes into the game file, whatever the moment.
TEST(LogFiles, ALinkInPlaceOfALogsNameNeverLeadsTheRunIntoAnotherFile)
{
    const fs::path dir = FreshFolder("log_files_link_");
    const fs::path game = dir / "notices.win", late = dir / "late.txt", debug = dir / "debug.txt";
    const std::vector<uint8_t> bytes = WriteManifestGame(game, NoticeGame());
    for (const fs::path& log : {late, debug}) {
        SCOPED_TRACE(log.filename().string());
        fs::remove(late);
        fs::remove(debug);
        program_process::Program run({RUNNER_PROGRAM, "-headless", "-game", game.string(), "-output", late.string(),
                                      "-debugoutput", debug.string()},
                                     {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::error_code ec;
        while (!fs::exists(log, ec) && std::chrono::steady_clock::now() < until) usleep(50);
        ASSERT_TRUE(fs::exists(log, ec)) << "the start made the file";
        fs::create_symlink(game, dir / "link", ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::rename(dir / "link", log, ec);
        ASSERT_FALSE(ec) << ec.message();
        const program_process::Ended ended = run.Await();
        EXPECT_TRUE(ended.exited && ended.status == 0) << run.text();
        EXPECT_FALSE(Holds(run.text(), "FATAL")) << run.text();
        const std::string now = Read(game);
        EXPECT_EQ(now, std::string(bytes.begin(), bytes.end())) << "the game file grew to " << now.size();
    }
    fs::remove_all(dir);
}

// Past a file size limit (as on a full disk) the -debugoutput log's writes
// fail: the run says so once on standard error, ends as it would have, and
// tells at its end how many lines were lost.
TEST(LogFiles, AFailedLogWriteIsSaidAndTheLinesLostAreCounted)
{
    const fs::path dir = FreshFolder("log_files_full_");
    const fs::path game = dir / "notices.win", out = dir / "out.txt", debug = dir / "debug.txt", err = dir / "err.txt";
    WriteManifestGame(game, NoticeGame());
    // ulimit -f counts 512-byte blocks: 1024 bytes, which the announcements pass.
    const std::string command = "ulimit -f 2; SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + (dir / "save").string() + "' '" +
                                std::string(RUNNER_PROGRAM) + "' -headless -game '" + game.string() + "' -output '" +
                                out.string() + "' -debugoutput '" + debug.string() + "' >/dev/null 2>'" + err.string() + "'";
    const int status = child_process::Run(command, 60);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string said = Read(err);
    EXPECT_EQ(Count(said, "Cannot write the output file " + debug.string() + ": File too large"), 1u) << said;
    const std::string lost = " not written to the output file " + debug.string() + "\n";
    EXPECT_EQ(Count(said, lost), 1u) << said;
    EXPECT_LT(said.find("Cannot write"), said.find(lost)) << said;
    EXPECT_FALSE(Holds(said, "FATAL")) << said;
    EXPECT_LE(fs::file_size(debug), 1024u);
    EXPECT_TRUE(Holds(Read(out), "Preparing 1 objects:\n")) << "the other log is written";
    fs::remove_all(dir);
}

// A launcher that says so, asks for a display mode (refused: it is a window)
// and, unless it is the run that came back, launches `second`; each game
// ends at its first step.
std::string ChainGame(const std::string& name, const std::string& says, const std::string& launch)
{
    std::string create = "push.s \"" + says + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
    if (!launch.empty()) {
        create += R"(push.d 32
conv.d.v
push.d 60
conv.d.v
push.d 600
conv.d.v
push.d 800
conv.d.v
call.i display_set_all 4
popz.v
call.i kxg_player_restarted 0
conv.v.b
bt done
push.d 0
conv.d.v
push.d 0
conv.d.v
push.s "slot"
conv.s.v
push.s ")" + launch + R"("
conv.s.v
call.i kxg_player_run 4
popz.v
done:
)";
    }
    create += "exit.i\n";
    return R"({"header": {"name": ")" + name + R"(", "room_order": [0]},
 "code": [{"name": "obj_create", "text": ")" + ManifestText(create) + R"("},
          {"name": "obj_step", "text": "call.i game_end 0\npopz.v\nexit.i\n"}],
 "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}, {"type": "step", "code": "obj_step"}]}],
 "rooms": [{"name": "room_only", "width": 64, "height": 64, "instances": [{"object": "obj", "x": 8, "y": 8}]}]})";
}

TEST(LogFiles, ALaunchedGameAndTheWayBackWriteInTheFilesTheCommandLineNamed)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    const fs::path dir = FreshFolder("log_files_chain_");
    const fs::path launcher = dir / "launcher.win", second = dir / "second.win";
    for (const auto& [file, manifest] : {std::pair{launcher, ChainGame("launcher", "launcher runs", second.string())},
                                         std::pair{second, ChainGame("second", "second game runs", "")}}) {
        const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string(), "", nullptr);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const fs::path out = dir / "out.txt", debug = dir / "debug.txt";
    program_process::Program run({RUNNER_PROGRAM, "-trace", "-game", launcher.string(), "-output", out.string(),
                                  "-debugoutput", debug.string()},
                                 {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()});
    const program_process::Ended ended = run.Await();
    ASSERT_TRUE(ended.exited && ended.status == 0) << run.text();
    ASSERT_EQ(Count(run.text(), "second game runs\n"), 1u) << run.text();

    const std::string output = Read(out), debug_output = Read(debug);
    EXPECT_EQ(Count(output, "launcher runs\n"), 2u) << output;
    EXPECT_EQ(Count(output, "second game runs\n"), 1u) << output;
    EXPECT_EQ(Count(output, "Preparing 1 objects:\n"), 3u) << output;
    EXPECT_EQ(Count(debug_output, "Run_Start\n"), 3u) << debug_output;
    // -trace holds for every pass, the launched game's and the way back's.
    EXPECT_EQ(Count(debug_output, "script = obj_create\n"), 3u) << debug_output;
    EXPECT_TRUE(Holds(debug_output, "-game \"" + second.string() + "\" -exit \"" + launcher.string() + "\"\n"))
        << debug_output;
    const std::string refused = "The display mode is only changed for a fullscreen game; the request is refused\n";
    EXPECT_TRUE(Holds(debug_output, refused)) << debug_output;
    EXPECT_TRUE(Holds(run.text(), refused)) << run.text();
    fs::remove_all(dir);
}

// A script calling itself without end, in a window: the box (here, with
// -noerrors, standard error) is not all; the -output file keeps the report.
TEST(LogFiles, AWindowedStackOverflowIsReportedInTheOutputFile)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    const fs::path dir = FreshFolder("log_files_overflow_");
    const std::string manifest = R"({"header": {"name": "overflow", "room_order": [0]},
 "code": [{"name": "obj_create", "text": "call.i scr_deeper 0\npopz.v\nexit.i\n"},
          {"name": "scr_deeper", "text": "call.i scr_deeper 0\nret.v\n"}],
 "scripts": [{"name": "scr_deeper", "code": "scr_deeper"}],
 "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}]}],
 "rooms": [{"name": "room_only", "width": 64, "height": 64, "instances": [{"object": "obj", "x": 8, "y": 8}]}]})";
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string(), "", nullptr);
    const fs::path game = dir / "overflow.win", out = dir / "out.txt";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    program_process::Program run({RUNNER_PROGRAM, "-noerrors", "-game", game.string(), "-output", out.string()},
                                 {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()});
    const program_process::Ended ended = run.Await();
    EXPECT_TRUE(ended.exited && ended.status == 1) << run.text();
    EXPECT_TRUE(Holds(run.text(), "Stack overflow... scr_deeper\n")) << run.text();
    const std::string output = Read(out);
    EXPECT_TRUE(Holds(output, "ERROR!!! :: Stack overflow detected - scr_deeper\n")) << output;
    fs::remove_all(dir);
}

}  // namespace
