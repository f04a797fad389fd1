// Instances of a skeleton sprite that reads, in a whole installed game: the
// collision built-ins find them by their bounding-box polygons as posed,
// not by their boxes, through the tests the program's start-up installs.
#include <gtest/gtest.h>

#include <vector>

#include "core/memory/memory.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"
#include "gfx/images/image_codecs.h"
#include "installed_game.h"
#include "skeleton_game_support.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"

namespace {

using namespace harness;

using skeleton_game::DiamondSprite;

// Walked instance by instance, and searched through the collision tree
// (whose entries follow the poses, never changed during a search).
class SkeletonGameCollision : public InstalledGameTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SkeletonGameCollision, TheCollisionBuiltInsFindItByItsPolygons)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    if (GetParam()) game.options.flags |= 1u << option_bit::kFastCollision;
    game.frame_limit = 4;
    const int room = game.AddRoom("room_start");
    // Their boxes overlap; the diamonds are 10 apart.
    game.Place(room, obj, 100, 100);
    game.Place(room, obj, 115, 115);
    static std::vector<double> answers;
    answers.clear();
    static int sprite = -1;
    static double other = -1;
    sprite = -1;
    other = -1;
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        if (sprite < 0) sprite = DiamondSprite();
        self->SetSpriteIndex(sprite);
        if (self->x == 115) other = self->id;
    }));
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        if (Run_State().step_count != 1 || self->x != 100) return;
        const double o = double(self->object_index);
        answers = {
            Call(self, "place_meeting", {100, 100, o}),
            Call(self, "place_meeting", {108, 108, o}),
            Call(self, "collision_point", {115, 115, o, 1, 1}),
            Call(self, "collision_point", {108, 108, o, 1, 1}),
            Call(self, "collision_point", {108, 108, o, 0, 1}),
            Call(self, "collision_ellipse", {111, 111, 119, 119, o, 1, 1}),
            Call(self, "collision_ellipse", {104, 104, 109, 109, o, 1, 1}),
            Call(self, "collision_line", {100, 130, 130, 100, o, 1, 1}),
            Call(self, "collision_rectangle", {120, 112, 130, 118, o, 1, 1}),
        };
    }));
    ASSERT_EQ(game.Run(), 0);
    ASSERT_GE(other, 100000);
    const std::vector<double> expected = {
        0,      // the diamonds do not meet where they are
        1,      // moved to 108, 108 the first reaches into the second
        other,  // the second's root
        -4,     // in the second's box, outside its diamond
        other,  // ... which is enough when not precise
        other,  // an ellipse round the second's root
        -4,     // one in its box's corner
        other,  // a line across it
        other,  // a rectangle over its right tip
    };
    EXPECT_EQ(answers, expected);
}

INSTANTIATE_TEST_SUITE_P(WalkedAndTree, SkeletonGameCollision, ::testing::Bool());

}  // namespace
