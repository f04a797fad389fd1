// Key events are listed for every key code, not only the first 129: a game
// with events for high key codes (e.g. 200, 255) must find its objects.
#include <gtest/gtest.h>

#include <vector>

#include "game_harness.h"
#include "runner/instances/object_lists.h"

namespace {

using namespace harness;

TEST_F(GameTest, KeyEventListsCoverEveryKeyCode)
{
    Game game;
    const int obj = game.AddObject("obj_keys");
    struct Case {
        int32_t type, number;
    };
    const std::vector<Case> cases = {{EVENT_KEYBOARD, 200}, {EVENT_KEYBOARD, 255}, {EVENT_KEYPRESS, 129},
                                     {EVENT_KEYPRESS, 255}, {EVENT_KEYRELEASE, 254}};
    const int nothing = game.Code([](CInstance*, CInstance*) {});
    for (const Case& c : cases) game.On(obj, c.type, c.number, nothing);
    std::vector<int32_t> counts;
    game.On(obj, EVENT_CREATE, 0, game.Code([&](CInstance*, CInstance*) {
        for (const Case& c : cases) counts.push_back(Object_EventList(c.type, c.number).count);
        counts.push_back(Object_EventList(EVENT_KEYBOARD, 201).count);  // no event there
    }));
    game.Place(game.AddRoom("room_keys"), obj);
    game.frame_limit = 2;
    ASSERT_EQ(game.Run(), 0);
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 1, 1, 1, 1, 0}));
}

}  // namespace
