// The frame loop paces to the room speed unless the display's alternate sync
// keeps the pace: it follows the setting the game has now, whether the
// start-up chose it (-manualvsync) or display_set_windows_alternate_sync
// switched it while running. Presents seen returning without a wait for the
// refresh keep no pace: the frame loop then waits itself, and says so. The
// clock is driven by hand; one run in a window on a virtual display, whose
// presents do not wait, keeps the room speed in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "../support/manifest_text.h"
#include "../support/window_required.h"
#include "core/system/console.h"
#include "game_harness.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/window_map.h"
#include "installed_game.h"
#include "main/install.h"
#include "manifest.h"
#include "program_process.h"
#include "runner/base/command_line.h"
#include "runner/instances/run_state.h"

namespace {

using namespace harness;

constexpr int kFirstTimedStep = 2;  // the switch is made at step 0 and applied by step 1
constexpr int kTimedFrames = 60;

int64_t g_pacing_start = -1, g_pacing_end = -1;
double g_pacing_switch_to = 0;

struct FramePacing : InstalledGameTest {};

// One instance in a room of the speed, headless on the installed program,
// alternate sync on at the start or not; `end_frame` (when given) ends each
// frame in place of the harness's count.
Game OneRoomGame(int* obj, int speed, int frames, bool manual_vsync, void (*end_frame)(bool) = nullptr)
{
    Game game = InstalledGame(obj, 64, 64);
    const int room = game.AddRoom("room_paced");
    game.Room(room).speed = speed;
    game.Place(room, *obj);
    game.frame_limit = frames;
    game.configure = [manual_vsync, end_frame] {
        Runner_Settings().headless = true;
        Runner_Settings().manual_vsync = manual_vsync;
        Runner_InstallAll();
        Timing_SetMessagePump(harness::Pump);
        if (end_frame != nullptr) Runner_Hooks().end_frame = end_frame;
    };
    return game;
}

TEST_F(FramePacing, TheFrameLoopFollowsAlternateSyncSwitchedWhileRunning)
{
    const struct {
        bool at_start;       // -manualvsync
        double switched_to;  // display_set_windows_alternate_sync at the first step
        bool paced;          // 60 frames of a speed-30 room take 2 s
    } cases[] = {
        {true, 0, true},
        {false, 1, false},
        {true, 1, false},
        {false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("at start ") + (c.at_start ? "on" : "off") + ", switched " +
                     (c.switched_to != 0 ? "on" : "off"));
        int obj = 0;
        Game game = OneRoomGame(&obj, 30, kFirstTimedStep + kTimedFrames + 4, c.at_start);
        g_pacing_start = g_pacing_end = -1;
        g_pacing_switch_to = c.switched_to;
        game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
            const int64_t step = Run_State().step_count;
            if (step == 0) Call(self, "display_set_windows_alternate_sync", {g_pacing_switch_to});
            if (step == kFirstTimedStep) g_pacing_start = g_now;
            if (step == kFirstTimedStep + kTimedFrames) g_pacing_end = g_now;
        }));
        ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
        ASSERT_GE(g_pacing_start, 0);
        ASSERT_GE(g_pacing_end, g_pacing_start);
        const int64_t took = g_pacing_end - g_pacing_start;
        if (c.paced) {
            EXPECT_NEAR(double(took), 2000000.0, 20000.0) << "microseconds for 60 frames at speed 30";
        } else {
            EXPECT_LT(took, 100000) << "microseconds for 60 frames left to the presents";
        }
        Runner_ResetInstalled();
        ResetAll();
    }
}

// The frame's end as the installed program makes it (its present timed by
// the pacing watch), on a display whose present returns at the next refresh
// of 60 Hz, or at once.
constexpr int64_t kRefresh = 16667;
bool g_presents_wait = false;
void EndFrameOnTheDisplay(bool present)
{
    harness::CountFrame(present);
    if (g_presents_wait) g_now = (g_now / kRefresh + 1) * kRefresh;
    GR_D3D_SetPacingRate(Run_State().target_fps);
    End_Frame(present);
}

int64_t g_first_timed_step = 0;
bool g_resized = false;

// Every present is at a refresh under alternate sync, whatever the game's
// vsync: the frame sleeps to the blank that keeps the room speed, so a room
// slower than the refresh is not run at the refresh. A present that returns
// at once is paced by the same sleep; where the room is faster than the
// refresh and they do not wait, the frame loop waits itself, and says so.
TEST_F(FramePacing, PresentsThatDoNotWaitLeaveThePaceToTheFrameLoop)
{
    const struct {
        bool alternate_sync;
        bool presents_wait;
        int speed;
        int64_t first;  // the first timed step
        int64_t took;   // microseconds for 60 frames from there
        bool said;      // the line saying the frame loop keeps the pace
        bool resized = false;  // the window resized at the first timed step: a reset due 10 frames on
    } cases[] = {
        {true, false, 30, 20, 2000000, false},
        {true, true, 30, 20, 2000000, false},
        {false, false, 30, 20, 2000000, false},
        {false, true, 30, 20, 2000000, false},
        // The first frames, while the presents are judged, keep the pace.
        {true, false, 2, 1, 30000000, false},
        {true, true, 2, 1, 30000000, false},
        // Faster than the refresh: presents that wait hold it to the refresh.
        {true, false, 120, 20, 500000, true},
        {true, true, 120, 20, 60 * kRefresh, false},
        // The frames while a display reset is due keep the pace too.
        {true, false, 30, 20, 2000000, false, true},
        {true, true, 30, 20, 2000000, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("alternate sync ") + (c.alternate_sync ? "on" : "off") + ", presents " +
                     (c.presents_wait ? "wait" : "do not wait") + ", speed " + std::to_string(c.speed) +
                     (c.resized ? ", resized" : ""));
        int obj = 0;
        Game game = OneRoomGame(&obj, c.speed, int(c.first) + kTimedFrames + 4, c.alternate_sync, EndFrameOnTheDisplay);
        g_presents_wait = c.presents_wait;
        g_pacing_start = g_pacing_end = -1;
        g_first_timed_step = c.first;
        g_resized = c.resized;
        game.On(obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
            const int64_t step = Run_State().step_count;
            if (step == g_first_timed_step && g_resized) GR_Window_OnResized(100, 80);
            if (step == g_first_timed_step) g_pacing_start = g_now;
            if (step == g_first_timed_step + kTimedFrames) g_pacing_end = g_now;
        }));
        LineConsole log;
        tagIConsole* saved = ErrorConsole;
        ErrorConsole = &log;
        const int status = game.Run();
        ErrorConsole = saved;
        ASSERT_EQ(status, 0) << (g_errors.empty() ? "" : g_errors.front());
        ASSERT_GE(g_pacing_start, 0);
        ASSERT_GE(g_pacing_end, g_pacing_start);
        EXPECT_NEAR(double(g_pacing_end - g_pacing_start), double(c.took), 20000.0);
        const std::string said = "The display's presents do not wait for its refresh";
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [&said](const std::string& line) { return line.rfind(said, 0) == 0; }),
                  c.said ? 1 : 0);
        EXPECT_TRUE(g_errors.empty()) << g_errors.front();
        Runner_ResetInstalled();
        ResetAll();
    }
}

// In a window on a virtual display (its presents do not wait), -manualvsync:
// 3 s of steps take about 3 s, not a tenth of it, in a room slower than the
// refresh (the first frames too) and in one faster, where the frame loop
// waits itself and the -debugoutput log says why. The three run side by side.
TEST(FramePacingRun, ManualVsyncOnADisplayWhosePresentsDoNotWaitKeepsTheRoomSpeed)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("frame_pacing_run_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const struct {
        int speed;
        bool said;  // the line saying the frame loop keeps the pace
    } cases[] = {{2, false}, {30, false}, {120, true}};
    const program_process::Clock::time_point from = program_process::Clock::now();
    std::vector<std::unique_ptr<program_process::Program>> runs;
    for (const auto& c : cases) {
        // Ends the game at the step 3 s of the room speed make.
        const std::string step = R"(push.v global.steps
push.d 1
add.d.v
pop.v.v global.steps
push.v global.steps
push.d )" + std::to_string(3 * c.speed) + R"(
set.ge.d.v
bf done
call.i game_end 0
popz.v
done:
exit.i
)";
        const std::string name = "paced" + std::to_string(c.speed);
        const std::string manifest = R"({"header": {"name": ")" + name + R"(", "room_order": [0]},
 "code": [{"name": "obj_create", "text": "push.d 0
conv.d.v
pop.v.v global.steps
"},
          {"name": "obj_step", "text": ")" + ManifestText(step) + R"("}],
 "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}, {"type": "step", "code": "obj_step"}]}],
 "rooms": [{"name": "room_only", "width": 64, "height": 64, "speed": )" + std::to_string(c.speed) +
                                     R"(, "instances": [{"object": "obj", "x": 8, "y": 8}]}]})";
        const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string(), "", nullptr);
        const fs::path game = dir / (name + ".win"), debug = dir / (name + ".txt");
        std::ofstream(game, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        runs.push_back(std::make_unique<program_process::Program>(
            std::vector<std::string>{RUNNER_PROGRAM, "-manualvsync", "-game", game.string(), "-debugoutput",
                                     debug.string()},
            std::vector<std::string>{"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()}));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("speed " + std::to_string(cases[i].speed));
        program_process::Program& run = *runs[i];
        const program_process::Ended ended = run.Await(from);
        ASSERT_TRUE(ended.exited && ended.status == 0) << run.text();
        EXPECT_FALSE(run.text().find("FATAL") != std::string::npos) << run.text();
        // A tenth of it, or less, when the presents were left to keep the pace.
        EXPECT_GE(ended.took.count(), 2500) << "milliseconds for 3 s of steps";
        std::ifstream in(dir / ("paced" + std::to_string(cases[i].speed) + ".txt"));
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Presents are judged only where 5 frames of 6 in a row come within
        // 3/4 of a refresh (80 a second at the virtual display's 60 Hz): a
        // machine too slow for that (a sanitizer build under load) cannot
        // tell. An average rate near 80 still leaves too few fast frames in
        // a row (98 with a stalled second at 12 was seen), so the line is
        // expected only at twice that; an idle sanitizer build runs about 200.
        const size_t rates = log.find("minFPS, maxFPS, avgFPS\n");
        int min_fps = 0, max_fps = 0, avg_fps = 0;
        const bool slow = rates != std::string::npos &&
                          std::sscanf(log.c_str() + rates + 23, "%d, %d, %d", &min_fps, &max_fps, &avg_fps) == 3 &&
                          avg_fps < 160;
        if (cases[i].said && !slow) {
            EXPECT_NE(log.find("The display's presents do not wait for its refresh"), std::string::npos) << log;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
