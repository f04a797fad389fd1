// Every load of game data sets the graphics device's second-generation flag
// from the header: a second-generation game gets its default camera and a
// camera behind each view; a first-generation game loaded after it clears
// the flag and has no cameras.
#include <gtest/gtest.h>

#include "game_harness.h"
#include "gfx/device/graphics_device.h"
#include "main/install.h"
#include "room/scene/camera.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

namespace {

using namespace harness;

struct SeenGenerationFlag {
    bool flag = false;
    bool default_camera = false;
    bool view_camera = false;
};

SeenGenerationFlag RunGame(uint32_t major)
{
    static SeenGenerationFlag seen;
    seen = SeenGenerationFlag();
    Game game;
    game.header.major = major;
    game.frame_limit = 1;
    int obj = game.AddObject("probe");
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance*, CInstance*) {
        seen.flag = GR_Graphics().second_generation;
        seen.default_camera = Camera_GetDefault() != nullptr;
        seen.view_camera = Camera_Manager().GetCamera(Run_State().room->views[0].camera_id) != nullptr;
    }));
    int room = game.AddRoom("room");
    game.Room(room).views_enabled = true;
    RoomSpec::View view;
    view.visible = true;
    game.Room(room).views.push_back(view);
    game.Place(room, obj);
    game.configure = [] {
        Runner_Settings().headless = true;
        Runner_InstallAll();
        Timing_SetMessagePump(Pump);
    };
    EXPECT_EQ(game.Run(), 0);
    return seen;
}

struct GenerationFlagTest : ::testing::Test {
    void TearDown() override
    {
        Runner_ResetInstalled();
        ResetAll();
    }
};

TEST_F(GenerationFlagTest, EachLoadSetsTheFlagFromTheHeader)
{
    const SeenGenerationFlag second = RunGame(2);
    EXPECT_TRUE(second.flag);
    EXPECT_TRUE(second.default_camera);
    EXPECT_TRUE(second.view_camera);
    Runner_ResetInstalled();
    ResetAll();
    const SeenGenerationFlag first = RunGame(1);
    EXPECT_FALSE(first.flag);
    EXPECT_FALSE(first.default_camera);
    EXPECT_FALSE(first.view_camera);
}

}  // namespace
