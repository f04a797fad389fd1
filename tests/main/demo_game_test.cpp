// The byte-code demo (assets/demo) played in-process by the runner as its
// main file installs it: the balls bounce inside the room, the arrow keys
// move the player (clamped by a script), Space turns every ball round
// through a with-statement, and E calls a script that calls one reading a
// variable never set, whose report names the code, its line and text and
// the calling levels innermost first.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/process_folder.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "game_harness.h"
#include "headless_start.h"
#include "input/input_state.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/base/command_line.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/loop/runner_main.h"
#include "script/variables/builtin_variables.h"
#include "script/code/script_host.h"
#include "../support/error_sink.h"

namespace {

// Passed as the array index when reading a plain, non-array variable. In decimal it is
// -2147483648, the second number in the error text the E test expects.
constexpr int32_t kNoIndex = int32_t(0x80000000);

// The before-frame hook that StartHeadless hands back. EachFrameDemoGame must keep calling it,
// since the test's own hook runs in its place.
void (*g_demo_game_installed_before_frame)() = nullptr;
int g_demo_game_frame = 0;
std::function<void(int)> g_on_frame;
int g_last_frame = 0;

// Runs the installed hook, then the test's callback with a frame number counted from 0, and only
// then counts the frame. With a limit of 260 the callback sees 0 to 259, and the room command that
// ends the game is set during call 259.
void EachFrameDemoGame()
{
    if (g_demo_game_installed_before_frame != nullptr) g_demo_game_installed_before_frame();
    if (g_on_frame) g_on_frame(g_demo_game_frame);
    if (++g_demo_game_frame >= g_last_frame) Run_State().room_command = ROOM_COMMAND_END;
}

// Reads a built-in variable by name through the script's variable table. It returns the numeric
// member of the result, so ask it only for variables that hold a real.
double Get(CInstance* instance, const char* name)
{
    RValue out{};
    Variable_GetValue(instance, Variable_FindBuiltin(name), kNoIndex, &out);
    return out.val;
}

// Instances of the room by object name.
std::vector<CInstance*> Instances(const char* object)
{
    // Found instances keep the order of the room's list. The result may be empty, so a caller that
    // takes front() relies on the object being in the room at that frame.
    std::vector<CInstance*> found;
    const ScriptHost& host = Script_Host();
    for (CInstance* i = host.roomFirst(); i != nullptr; i = host.roomNext(i))
        if (std::string(host.objectName(host.instanceObjectIndex(i))) == object) found.push_back(i);
    return found;
}

// The demo's data file and debug information, built from its manifest.
std::filesystem::path BuildDemoDemoGame()
{
    const std::filesystem::path manifest = DEMO_MANIFEST;
    std::vector<uint8_t> debug;
    const std::vector<uint8_t> bytes = BuildDataFileFromManifest(manifest.string(), "", &debug);
    // One folder per test process: ctest runs the tests side by side.
    const std::filesystem::path dir =
        test_support::ProcessFolder("demo_game_test");
    // Both streams are temporaries that close at the end of their statements, so the two files are
    // complete on disk before the path is returned.
    std::ofstream(dir / "demo.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(dir / "demo.kxdebug", std::ios::binary)
        .write(reinterpret_cast<const char*>(debug.data()), std::streamsize(debug.size()));
    return dir / "demo.win";
}

// Plays the demo for the given number of frames and returns the runner's status. The counter,
// limit and callback are set before the runner starts because EachFrameDemoGame reads them from
// its first call. An empty callback is allowed and is skipped.
int PlayDemo(const std::filesystem::path& path, int frames, std::function<void(int)> on_frame,
             const std::string& options = "")
{
    g_demo_game_frame = 0;
    g_last_frame = frames;
    g_on_frame = std::move(on_frame);
    g_demo_game_installed_before_frame = StartHeadless(path, EachFrameDemoGame);
    // The options are parsed after StartHeadless, with the game's path given again in front of
    // them.
    if (!options.empty()) Runner_ParseCommandLine(("-game " + path.string() + " " + options).c_str());
    return Runner_Main();
}

struct DemoGame : ::testing::Test {
    void SetUp() override
    {
        harness::ResetAll();
        error_sink::Install(harness::RecordError);
        harness::g_errors.clear();
    }
    void TearDown() override
    {
        // The callbacks capture locals of the test body by reference, and those are gone by now,
        // so the global must not keep them.
        g_on_frame = nullptr;
        Runner_ResetInstalled();
        harness::ResetAll();
    }
};

// One run scripted by frame number: right is held from frame 2 to 240, space from 240 to 242. At 4
// a step the player needs 76 steps from 320 to 624, so it has long been at the clamp when frame
// 240 reads it.
TEST_F(DemoGame, BallsBouncePlayerFollowsKeysSpaceTurnsTheBalls)
{
    const std::filesystem::path path = BuildDemoDemoGame();
    double player_start = 0, player_moved = 0, player_clamped = 0;
    std::vector<double> speeds_before, speeds_after;
    bool inside = true;
    int ball_count = 0;
    const int status = PlayDemo(path, 260, [&](int frame) {
        const std::vector<CInstance*> balls = Instances("obj_ball");
        ball_count = int(balls.size());
        CInstance* player = Instances("obj_player").front();
        // Once a ball has been outside, the flag stays false for the rest of the run.
        for (CInstance* b : balls)
            inside = inside && Get(b, "x") > -16 && Get(b, "x") < 656 && Get(b, "y") > -16 && Get(b, "y") < 376;
        if (frame == 2) {
            player_start = Get(player, "x");
            IO_KeyDown(39, 0, false);  // right
        }
        // The callback comes before the frame's step, so this reading follows the steps of frames
        // 2 to 11, ten in all: 320 + 10 * 4 = 360.
        if (frame == 12) player_moved = Get(player, "x");
        if (frame == 240) {
            player_clamped = Get(player, "x");
            IO_KeyUp(39, 0);
            // Speeds are taken before space goes down, and again two frames later in the same list
            // order, so equal indexes compare the same ball. Space is down for two frames, and a
            // second turn would restore the sign and fail the comparison.
            for (CInstance* b : balls) speeds_before.push_back(Get(b, "hspeed"));
            IO_KeyDown(32, 0, false);  // space
        }
        if (frame == 242) {
            IO_KeyUp(32, 0);
            for (CInstance* b : balls) speeds_after.push_back(Get(b, "hspeed"));
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(harness::g_errors.empty()) << harness::g_errors.front();
    EXPECT_EQ(ball_count, 5);
    EXPECT_TRUE(inside);
    EXPECT_EQ(player_start, 320.0);
    EXPECT_EQ(player_moved, 360.0);  // 4 a step for 10 steps
    EXPECT_EQ(player_clamped, 624.0);
    // These sizes are asserted, not just expected, because the loop below indexes five entries of
    // each.
    ASSERT_EQ(speeds_before.size(), 5u);
    ASSERT_EQ(speeds_after.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        // A ball with zero speed would pass the next check without turning, as -0.0 equals 0.0.
        EXPECT_NE(speeds_before[i], 0.0) << i;
        EXPECT_EQ(speeds_after[i], -speeds_before[i]) << i;
    }
}

TEST_F(DemoGame, TheWindmillTurnsItsSailAsItsImageAdvances)
{
    const std::filesystem::path path = BuildDemoDemoGame();
    // The sail's bounding box, read as the game reads bbox_*, each frame.
    std::vector<std::vector<double>> boxes;
    const int status = PlayDemo(path, 70, [&](int) {
        CInstance* windmill = Instances("obj_windmill").front();
        boxes.push_back({Get(windmill, "bbox_left"), Get(windmill, "bbox_top"), Get(windmill, "bbox_right"),
                         Get(windmill, "bbox_bottom"), Get(windmill, "image_index")});
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(harness::g_errors.empty()) << harness::g_errors.front();
    ASSERT_EQ(boxes.size(), 70u);
    // The sail (36 long from its hub, 32 above the windmill at 600, 340)
    // turns a quarter every half second (15 frames at the room's 30 a
    // second): right, up, left, down.
    struct Quarter {
        double image, left, top, right, bottom;
    };
    // The hub is at 600, 308 (340 - 32) and the sail is 8 thick. At image 15 it points up, so top
    // is 308 - 36 = 272 and the sides are 600 - 4 and 600 + 4. At image 30 it points left, from
    // 600 - 36 = 564 to 600.
    const Quarter quarters[] = {
        {15, 596, 272, 604, 308}, {30, 564, 304, 600, 312}, {45, 596, 308, 604, 344}, {60, 600, 304, 636, 312}};
    for (const Quarter& q : quarters) {
        SCOPED_TRACE(q.image);
        const std::vector<double>* at = nullptr;
        // The match is exact, so image_index has to land on whole numbers. If a value occurs
        // twice, the later frame is the one compared.
        for (const std::vector<double>& b : boxes)
            if (b[4] == q.image) at = &b;
        ASSERT_NE(at, nullptr);
        EXPECT_EQ((*at)[0], q.left);
        EXPECT_EQ((*at)[1], q.top);
        EXPECT_EQ((*at)[2], q.right);
        EXPECT_EQ((*at)[3], q.bottom);
    }
}

TEST_F(DemoGame, EReportsTheUnsetVariableWithItsLineAndLevels)
{
    const std::filesystem::path path = BuildDemoDemoGame();
    error_sink::ExpectFatal expect("Variable obj_player.never_set(100000, -2147483648) not set before reading it.");
    PlayDemo(path, 6, [](int frame) {
        if (frame == 2) IO_KeyDown(69, 0, false);
    });
    // E is never released in this run, yet exactly one error may be recorded.
    ASSERT_EQ(harness::g_errors.size(), 1u);
    EXPECT_NE(harness::g_errors[0].find("never_set"), std::string::npos) << harness::g_errors[0];
    const std::string report = Error_LastText();
    EXPECT_NE(report.find(" at scr_fail_inner (line 3) - return never_set;"), std::string::npos) << report;
    const size_t inner = report.find("called from - scr_fail_inner");
    const size_t outer = report.find("called from - scr_fail_outer");
    const size_t event = report.find("called from - obj_player_step");
    // A missing text gives npos, the largest size_t. A missing outer level therefore fails the
    // outer < event check, while a missing inner or event level needs its own npos check.
    EXPECT_NE(inner, std::string::npos) << report;
    EXPECT_LT(inner, outer) << report;
    EXPECT_LT(outer, event) << report;
    EXPECT_NE(event, std::string::npos) << report;
}

TEST_F(DemoGame, AProfileDumpLandsInTheSaveAreaAndNamesTheDemosCodeAndBuiltins)
{
    const std::filesystem::path path = BuildDemoDemoGame();
    const std::filesystem::path data_home = path.parent_path() / "data_home";
    // A dump left by an earlier run would otherwise be found and read as this run's.
    std::filesystem::remove_all(data_home);
    const char* old_home = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards old_home only tells
    // whether the variable was set, so that it is restored or unset to match.
    const std::string saved_home = old_home ? old_home : "";
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    const int status = PlayDemo(path, 30, nullptr, "-profiledump prof.txt 1");
    if (old_home) setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(status, 0);

    std::string dump;
    // The search goes through all subfolders, so the test does not depend on where under the data
    // home the save area lies.
    for (const auto& file : std::filesystem::recursive_directory_iterator(data_home))
        if (file.path().filename() == "prof.txt") {
            std::ifstream in(file.path());
            dump.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    ASSERT_FALSE(dump.empty());
    // The frame that ends the game ends no profiler frame.
    EXPECT_EQ(dump.rfind(path.string() + " (Linux)\nFrame Count:                   29\n", 0), 0u) << dump;
    for (const char* line : {"Average frame time(ms):", "Average step time(ms):", "CALL ", "[DoAStep]", "[HandleStep]",
                             "obj_ball_step", "scr_clamp", "keyboard_check"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    std::filesystem::remove_all(data_home);
}

TEST_F(DemoGame, WithoutAGameToReturnToTheReportEndsTheProcessWithTheRuntimeStatus)
{
    const std::filesystem::path path = BuildDemoDemoGame();
    // The statement runs in a child process, where the recording sink from SetUp is taken away.
    // The child has to exit by itself with the runtime status and print the calling level to
    // stderr; if PlayDemo returned, the test would fail.
    EXPECT_EXIT(
        {
            Error_SetSink(nullptr);
            PlayDemo(path, 6, [](int frame) {
                if (frame == 2) IO_KeyDown(69, 0, false);
            });
        },
        ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "called from - scr_fail_outer");
}

}  // namespace
