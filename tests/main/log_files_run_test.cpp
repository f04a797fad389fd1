// Where the runner's lines land, in a headless run of the runner program:
// a layer's notice in the -output file, a full particle system's and the
// start-up announcements in the -debugoutput file, and on standard output
// only the version line. Without -debugoutput the announcements go nowhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "manifest.h"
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

}  // namespace
