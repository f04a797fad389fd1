// Where the runner's lines land, in a headless run of the runner program:
// a layer's notice in the -output file, a full particle system's and the
// start-up announcements in the -debugoutput file, and on standard output
// only the version line. Without -debugoutput the announcements go nowhere.
// In a window: a game launched by another (kxg_player_run) and the way back
// write on in the files the command line named, the display's refusal of a
// mode change for a window is a notice there too, and so is a stack overflow
// whose box ends the process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "manifest.h"
#include "../support/window_required.h"
#include "program_process.h"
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

TEST(LogFiles, EachLineReachesTheFileOfItsConsole)
{
    const fs::path dir = fs::temp_directory_path() / ("log_files_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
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

size_t Count(const std::string& text, const std::string& line)
{
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST(LogFiles, ALaunchedGameAndTheWayBackWriteInTheFilesTheCommandLineNamed)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    const fs::path dir = fs::temp_directory_path() / ("log_files_chain_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path launcher = dir / "launcher.win", second = dir / "second.win";
    for (const auto& [file, manifest] : {std::pair{launcher, ChainGame("launcher", "launcher runs", second.string())},
                                         std::pair{second, ChainGame("second", "second game runs", "")}}) {
        const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string(), "", nullptr);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const fs::path out = dir / "out.txt", debug = dir / "debug.txt";
    program_process::Program run({RUNNER_PROGRAM, "-game", launcher.string(), "-output", out.string(), "-debugoutput",
                                  debug.string()},
                                 {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()});
    const program_process::Ended ended = run.Await();
    ASSERT_TRUE(ended.exited && ended.status == 0) << run.text();
    ASSERT_EQ(Count(run.text(), "second game runs\n"), 1u) << run.text();

    const std::string output = Read(out), debug_output = Read(debug);
    EXPECT_EQ(Count(output, "launcher runs\n"), 2u) << output;
    EXPECT_EQ(Count(output, "second game runs\n"), 1u) << output;
    EXPECT_EQ(Count(output, "Preparing 1 objects:\n"), 3u) << output;
    EXPECT_EQ(Count(debug_output, "Run_Start\n"), 3u) << debug_output;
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
    const fs::path dir = fs::temp_directory_path() / ("log_files_overflow_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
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
