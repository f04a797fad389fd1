// The frame loop paces to the room speed unless the display's alternate sync
// keeps the pace: it follows the setting the game has now, whether the
// start-up chose it (-manualvsync) or display_set_windows_alternate_sync
// switched it while running. The clock is driven by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game_harness.h"
#include "installed_game.h"
#include "main/install.h"
#include "runner/base/command_line.h"
#include "runner/instances/run_state.h"

namespace {

using namespace harness;

constexpr int kFirstTimedStep = 2;  // the switch is made at step 0 and applied by step 1
constexpr int kTimedFrames = 60;

int64_t g_pacing_start = -1, g_pacing_end = -1;
double g_pacing_switch_to = 0;

struct FramePacing : InstalledGameTest {};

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
        Game game = InstalledGame(&obj, 64, 64);
        const int room = game.AddRoom("room_slow");
        game.Room(room).speed = 30;
        game.Place(room, obj);
        game.frame_limit = kFirstTimedStep + kTimedFrames + 4;
        const bool at_start = c.at_start;
        game.configure = [at_start] {
            Runner_Settings().headless = true;
            Runner_Settings().manual_vsync = at_start;
            Runner_InstallAll();
            Timing_SetMessagePump(harness::Pump);
        };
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

}  // namespace
