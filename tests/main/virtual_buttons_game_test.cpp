// The installed program's virtual buttons: added by a game, gone after a
// room change.
#include <gtest/gtest.h>

#include "input/virtual_buttons.h"
#include "installed_game.h"

namespace {

using namespace harness;

// Plays a two-room game in which one object, placed in both rooms, adds and shows a key button in
// the first, asks for the next room, and there counts the entries whose flags are still nonzero.
// The event code captures nothing, so its findings reach the assertions through static variables.
struct VirtualButtonsGame : InstalledGameTest {};

TEST_F(VirtualButtonsGame, ARoomChangeRemovesEveryButton)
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
            // Leaving -1 marks the count as done; had the second room never run a step, -1 would
            // remain and the final check fail.
            left_in_second = 0;
            for (const VirtualButton& b : IO_VirtualButtons().entries) left_in_second += b.flags != 0;
        }
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(added, 1);
    EXPECT_EQ(left_in_second, 0);
}

}  // namespace
