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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "../support/manifest_text.h"
#include "../support/window_required.h"
#include "core/system/console.h"
#include "game_harness.h"
#include "gfx/frame/frame.h"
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

// One instance in a room of speed 30, headless on the installed program,
// alternate sync on at the start or not; `end_frame` (when given) ends each
// frame in place of the harness's count.
Game SpeedThirtyGame(int* obj, int frames, bool manual_vsync, void (*end_frame)(bool) = nullptr)
{
    Game game = InstalledGame(obj, 64, 64);
    const int room = game.AddRoom("room_slow");
    game.Room(room).speed = 30;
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
        Game game = SpeedThirtyGame(&obj, kFirstTimedStep + kTimedFrames + 4, c.at_start);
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

TEST_F(FramePacing, PresentsThatDoNotWaitLeaveThePaceToTheFrameLoop)
{
    const struct {
        bool alternate_sync;
        bool presents_wait;
        int64_t took;  // microseconds for 60 frames of a speed-30 room
        bool said;     // the line saying the frame loop keeps the pace
    } cases[] = {
        {true, false, 2000000, true},
        {true, true, 60 * kRefresh, false},  // the presents' pace: the display's refresh
        {false, false, 2000000, false},
    };
    constexpr int kFirst = 20;  // the presents' first frames judged and past
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("alternate sync ") + (c.alternate_sync ? "on" : "off") + ", presents " +
                     (c.presents_wait ? "wait" : "do not wait"));
        int obj = 0;
        Game game = SpeedThirtyGame(&obj, kFirst + kTimedFrames + 4, c.alternate_sync, EndFrameOnTheDisplay);
        g_presents_wait = c.presents_wait;
        g_pacing_start = g_pacing_end = -1;
        game.On(obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
            const int64_t step = Run_State().step_count;
            if (step == kFirst) g_pacing_start = g_now;
            if (step == kFirst + kTimedFrames) g_pacing_end = g_now;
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
// 90 steps of a speed-30 room take about 3 s, not a tenth of it, and the
// -debugoutput log says why.
TEST(FramePacingRun, ManualVsyncOnADisplayWhosePresentsDoNotWaitKeepsTheRoomSpeed)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("frame_pacing_run_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Ends the game at its 90th step.
    const std::string step = R"(push.v global.steps
push.d 1
add.d.v
pop.v.v global.steps
push.v global.steps
push.d 90
set.ge.d.v
bf done
call.i game_end 0
popz.v
done:
exit.i
)";
    const std::string manifest = R"({"header": {"name": "paced", "room_order": [0]},
 "code": [{"name": "obj_create", "text": "push.d 0
conv.d.v
pop.v.v global.steps
"},
          {"name": "obj_step", "text": ")" + ManifestText(step) + R"("}],
 "objects": [{"name": "obj", "events": [{"type": "create", "code": "obj_create"}, {"type": "step", "code": "obj_step"}]}],
 "rooms": [{"name": "room_only", "width": 64, "height": 64, "speed": 30, "instances": [{"object": "obj", "x": 8, "y": 8}]}]})";
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string(), "", nullptr);
    const fs::path game = dir / "paced.win", debug = dir / "debug.txt";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    program_process::Program run({RUNNER_PROGRAM, "-manualvsync", "-game", game.string(), "-debugoutput", debug.string()},
                                 {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()});
    const program_process::Ended ended = run.Await();
    ASSERT_TRUE(ended.exited && ended.status == 0) << run.text();
    EXPECT_FALSE(run.text().find("FATAL") != std::string::npos) << run.text();
    // 3 s at the room speed (the first frames, judged, run at the display's
    // rate); 0.3 s when the presents keep the pace.
    EXPECT_GE(ended.took.count(), 2500) << "milliseconds for 90 steps at speed 30";
    std::ifstream in(debug);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("The display's presents do not wait for its refresh"), std::string::npos) << log;
    fs::remove_all(dir);
}

}  // namespace
