// The installed runner answers the built-in variables and the sound engine's
// needs from the layers above it: a whole game run in-process, headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_services.h"
#include "data/buffer_table.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "draw/sprites/background.h"
#include "game_harness.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture_draw.h"
#include "input/input_events.h"
#include "main/install.h"
#include "room/scene/camera.h"
#include "room/scene/room_draw.h"
#include "runner/base/async_requests.h"
#include "runner/base/command_line.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"

namespace {

using namespace harness;

// Passed where no array slot is meant; being the lowest 32-bit integer, it cannot be mistaken for
// a slot number such as 0, 1 or 2.
constexpr int32_t kServicesNoIndex = int32_t(0x80000000);

// Looks the variable up by name and reads it with a null instance, so it suits built-ins that
// belong to no instance. A refused read is reported under the name and does not stop the handler;
// the value returned then is whatever the zeroed RValue holds.
double Read(const char* name, int32_t index = kServicesNoIndex)
{
    RValue out{};
    EXPECT_TRUE(Variable_GetValue(nullptr, Variable_FindBuiltin(name), index, &out)) << name;
    return out.val;
}

void Write(const char* name, int32_t index, double value)
{
    RValue in{};
    in.kind = VALUE_REAL;
    in.val = value;
    EXPECT_TRUE(Variable_SetValue(nullptr, Variable_FindBuiltin(name), index, &in)) << name;
}

// Runner_InstallAll sets process-wide hooks, so each test takes them back before the harness
// resets; otherwise they would reach into the next test.
struct ServicesTest : ::testing::Test {
    void TearDown() override
    {
        Runner_ResetInstalled();
        ResetAll();
    }
};

// One probe object in one room; the handlers run in its events.
Game ProbeGame(int* obj)
{
    Game game;
    game.header.window_width = 320;
    game.header.window_height = 200;
    *obj = game.AddObject("obj_probe");
    game.Place(game.AddRoom("room_start"), *obj);
    game.frame_limit = 3;
    // Kept for the run rather than called here. Headless is set before the install, and the
    // message pump after it, so that Pump stays in place whatever the install chose.
    game.configure = [] {
        Runner_Settings().headless = true;
        Runner_InstallAll();
        Timing_SetMessagePump(Pump);
    };
    return game;
}

TEST_F(ServicesTest, BuiltinVariablesReadTheMouseSurfaceViewAndBackgroundSizes)
{
    int obj = 0;
    Game game = ProbeGame(&obj);
    bool drew = false;
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance*, CInstance*) {
        const int index = Background_AddEmpty();
        ASSERT_GE(index, 0);
        Background_Get(index)->width = 48;
        Background_Get(index)->height = 20;
        // The sizes are read through the slot's background: slot 0 leads to the 48 by 20 one just
        // added, while -1 in slot 1 must give 0 rather than a failed read.
        Write("background_index", 0, index);
        Write("background_index", 1, -1);
        EXPECT_EQ(Read("background_width", 0), 48.0);
        EXPECT_EQ(Read("background_height", 0), 20.0);
        EXPECT_EQ(Read("background_width", 1), 0.0);  // a slot naming no background
        Write("background_index", 2, index + 100);    // nor one past the table
        EXPECT_EQ(Read("background_height", 2), 0.0);
    }));
    game.On(obj, EVENT_DRAW, 0, game.Code([&drew](CInstance*, CInstance*) {
        drew = true;
        // The application surface of this frame, not the "none" of an unwired runner.
        EXPECT_GE(Read("application_surface"), 0.0);
        EXPECT_EQ(Read("application_surface"), double(Surface_GetApplicationSurface()));
        EXPECT_EQ(Read("mouse_x"), double(IO_MouseRoomX()));
        EXPECT_EQ(Read("mouse_y"), double(IO_MouseRoomY()));
        EXPECT_EQ(Read("view_current"), double(RoomDraw_State().view_current));
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // The expectations in the draw handler prove nothing if it did not run, which this flag rules
    // out.
    EXPECT_TRUE(drew);
}

TEST_F(ServicesTest, SoundEventsArriveAsAsyncEventsAndSeeTheRoomSpeed)
{
    int obj = 0;
    Game game = ProbeGame(&obj);
    // Static because the create handler and the probes use them without capturing; cleared by hand
    // since statics outlive one run of the test.
    static int buffer = -1;
    static std::vector<std::string> seen;
    seen.clear();
    buffer = -1;
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance*, CInstance*) {
        const AudioServices& services = Audio_Services();
        ASSERT_NE(services.room_speed, nullptr);
        EXPECT_EQ(services.room_speed(), 60.0);
        ASSERT_NE(services.post_event, nullptr);
        const AudioMapField queue[] = {{"queue_id", 5, nullptr}, {"buffer_id", 7, nullptr}};
        // The first argument picks the handler: 74 reaches the EVENT_OTHER 74 code below. The last
        // is -1 since no buffer travels with this event.
        services.post_event(74, queue, 2, -1);
        uint8_t* data = nullptr;
        buffer = services.create_buffer(16, &data);
        ASSERT_GE(buffer, 0);
        const AudioMapField recorded[] = {{"buffer_id", double(buffer), nullptr}};
        // Passing the buffer as the last argument ties it to the event, which is why the test ends
        // by finding it gone.
        services.post_event(73, recorded, 1, buffer);
    }));
    // Builds a handler that copies tag and fields, as probe's own parameters are gone when the
    // event runs. A missing map returns before the push, so it also shows as a gap in seen.
    auto probe = [](const char* tag, int32_t fields) {
        return [tag, fields](CInstance*, CInstance*) {
            CDS_Map* map = DS_Map_Get(Async_Load());
            ASSERT_NE(map, nullptr) << tag;
            EXPECT_EQ(map->Size(), fields) << tag;
            seen.push_back(tag);
        };
    };
    game.On(obj, EVENT_OTHER, 74, game.Code(probe("queue", 2)));
    game.On(obj, EVENT_OTHER, 73, game.Code(probe("record", 1)));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(seen, (std::vector<std::string>{"queue", "record"}));
    EXPECT_EQ(Buffer_Get(buffer), nullptr);  // the event's buffer went with it
}

TEST_F(ServicesTest, TexturedDrawsAskTheActiveCamera)
{
    int obj = 0;
    Game game = ProbeGame(&obj);
    bool checked = false;
    game.On(obj, EVENT_CREATE, 0, game.Code([&checked](CInstance*, CInstance*) {
        GR_Graphics().second_generation = true;  // cameras are second-generation data
        CCamera* camera = Camera_Manager().CreateCamera();
        Camera_Manager().SetActiveCamera(camera->id);
        camera->is_2d = true;
        EXPECT_FALSE(GR_Texture_CameraIs3D());
        camera->is_2d = false;
        EXPECT_TRUE(GR_Texture_CameraIs3D());
        // The camera is still marked as not 2D at this point, so the false answer must come from
        // there being no active camera.
        Camera_Manager().SetActiveCamera(-1);
        EXPECT_FALSE(GR_Texture_CameraIs3D());
        GR_Graphics().second_generation = false;
        checked = true;
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_TRUE(checked);
}

}  // namespace

// draw_enable_drawevent switches the frame's draw pass, and so every draw event.
TEST_F(ServicesTest, DrawEnableDraweventSwitchesTheDrawPass)
{
    int obj = 0;
    Game game = ProbeGame(&obj);
    game.frame_limit = 4;
    static int draws, steps;
    draws = steps = 0;
    auto enable = [](CInstance* self, bool on) {
        int id = -1;
        ASSERT_TRUE(Builtin_Find("draw_enable_drawevent", &id));
        RValue arg = RValue_MakeReal(on ? 1.0 : 0.0), result{};
        RValue* args[] = {&arg};
        Code_CallBuiltin(self, self, &result, 1, id, args);
    };
    game.On(obj, EVENT_CREATE, 0, game.Code([enable](CInstance* self, CInstance*) { enable(self, false); }));
    game.On(obj, EVENT_STEP, 0, game.Code([enable](CInstance* self, CInstance*) {
        // The step event comes before the draw of its frame, so switching on in step 2 draws
        // frames 2, 3 and 4: 4 steps, 3 draws.
        if (++steps == 2) enable(self, true);
    }));
    game.On(obj, EVENT_DRAW, 0, game.Code([](CInstance*, CInstance*) { ++draws; }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(draws, 3) << "no draw in the first step, one in each step from the second on";
}
