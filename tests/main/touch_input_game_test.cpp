// The installed program's virtual buttons and gestures: buttons added by a
// game are gone after a room change; a click in a second-generation game
// raises a tap whose map is a real ds map.
#include <gtest/gtest.h>

#include <utility>

#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "input/gesture.h"
#include "input/input_state.h"
#include "input/virtual_buttons.h"
#include "runner/variables/variables_runner.h"
#include "installed_game.h"

namespace {

using namespace harness;

struct TouchInputGame : InstalledGameTest {};

TEST_F(TouchInputGame, ARoomChangeRemovesEveryButton)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    const int first = game.AddRoom("room_first");
    const int second = game.AddRoom("room_second");
    game.Place(first, obj);
    game.Place(second, obj);
    game.frame_limit = 3;
    static int added = 0, left_in_second = -1;
    added = 0;
    left_in_second = -1;
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        if (Run_State().room_index == 0) {
            added = int(Call(self, "virtual_key_add", {0, 0, 10, 10, 65}));
            Call(self, "virtual_key_show", {double(added)});
            Call(self, "room_goto_next");
        } else if (left_in_second < 0) {
            left_in_second = 0;
            for (const VirtualButton& b : IO_VirtualButtons().entries) left_in_second += b.flags != 0;
        }
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(added, 1);
    EXPECT_EQ(left_in_second, 0);
}

}  // namespace

namespace {

// A click in a second-generation game: the installed program raises a global
// tap whose event_data map is a real ds map holding the window position.
TEST_F(TouchInputGame, AClickRaisesAGlobalTapWithItsMap)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.header.major = 2;
    game.frame_limit = 5;
    game.Place(game.AddRoom("room_start"), obj);
    static int taps = 0;
    static double raw_x = -1, count = -1;
    taps = 0;
    raw_x = count = -1;
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
        if (Run_State().step_count == 0) {
            IO_MouseMove(40, 30);
            IO_MouseDown(1, 40, 30);
        } else if (Run_State().step_count == 1) {
            IO_MouseUp(1, 40, 30);
        }
    }));
    game.On(obj, EVENT_GESTURE, Gesture_EventNumber(GESTURE_TAP, true), game.Code([](CInstance*, CInstance*) {
        ++taps;
        CDS_Map* map = DS_Map_Get(RunnerVariable_EventData());
        ASSERT_NE(map, nullptr);
        for (auto [key, out] : {std::pair<const char*, double*>{"rawposX", &raw_x}, {"tapcount", &count}}) {
            RValue k = RValue_MakeUndefined();
            RValue_SetString(&k, key);
            const MapEntry* e = map->Find(&k);
            if (e != nullptr) *out = e->value.val;
            RValue_Free(&k);
        }
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(raw_x, 40);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(RunnerVariable_EventData(), -1);
}

}  // namespace
