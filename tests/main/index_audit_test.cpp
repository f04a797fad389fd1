// Indices that name nothing and rooms that run slower than asked: the check
// of the data file refuses the first (naming the entry and the field) and
// warns about the second (naming the room); the runner keeps what it does
// with them and says so once on the debug console.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/line_console.h"
#include "game_harness.h"
#include "headless_start.h"
#include "main/game_check.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"

namespace {

const char* kDanglingManifest = R"({
  "header": {"name": "dangling", "room_order": [1, 0]},
  "objects": [{"name": "obj_ghost", "sprite": 99, "mask": 98}],
  "rooms": [{"name": "room_slow", "speed": 0},
            {"name": "room_first", "instances": [{"object": 99, "id": 100001}, {"object": "obj_ghost"}]}]
})";

const char* const kDangling[] = {
    "room 1 \"room_first\": instance 100001: object 99 names no object",
    "object 0 \"obj_ghost\": sprite 99 names no sprite",
    "object 0 \"obj_ghost\": mask 98 names no sprite",
};

void EndAtOnce() { Run_State().room_command = ROOM_COMMAND_END; }

TEST(IndexAudit, CheckRefusesIndicesNamingNothingAndWarnsOfASlowRoomTheRunnerSaysEachOnce)
{
    namespace fs = std::filesystem;
    harness::ResetAll();
    const fs::path dir = fs::temp_directory_path() / ("index_audit_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> bytes = BuildDataFile(kDanglingManifest, dir.string());
    const fs::path file = dir / "dangling.win";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const GameCheck check = Runner_CheckGameFile(file.string());
    EXPECT_TRUE(check.loaded);
    for (const char* line : kDangling)
        EXPECT_TRUE(std::any_of(check.refusals.begin(), check.refusals.end(),
                                [&](const RunnerRefusal& r) { return r.text == line; }))
            << "check does not refuse: " << line;
    ASSERT_EQ(check.warnings.size(), 1u);
    EXPECT_EQ(check.warnings[0], "room 0 \"room_slow\": speed 0 is below 1: the room runs at 1 step a second");

    LineConsole debug;
    tagIConsole* const saved = DebugConsole;
    StartHeadless(file, EndAtOnce);
    DebugConsole = &debug;
    EXPECT_EQ(Runner_Main(), 0) << "the runner keeps the game running";
    DebugConsole = saved;
    for (const char* line : kDangling)
        EXPECT_EQ(std::count(debug.lines.begin(), debug.lines.end(), std::string(line) + "\n"), 1) << line;
    Runner_ResetInstalled();
    harness::ResetAll();
    fs::remove_all(dir);
}

}  // namespace
