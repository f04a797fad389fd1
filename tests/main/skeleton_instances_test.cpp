// Instances of a skeleton sprite in a whole installed game: without a
// skeleton runtime they are created, drawn, collided with and destroyed
// without a fault, never collide, and the skeleton built-ins answer their
// defaults on them.
#include <gtest/gtest.h>

#include <vector>

#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"
#include "installed_game.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_state.h"

namespace {

using namespace harness;

struct SkeletonInstances : InstalledGameTest {};

TEST_F(SkeletonInstances, CreateDrawCollideAndDestroyRunWithoutAFault)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 6;
    const int room = game.AddRoom("room_start");
    game.Place(room, obj, 100, 100);
    game.Place(room, obj, 104, 102);
    static std::vector<double> answers;
    answers.clear();
    static int sprite = -1;
    sprite = -1;
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        if (sprite < 0) {
            auto* s = new CSprite;
            s->kind = kSpriteSkeleton;
            s->frame_count = kSkeletonFrameCount;
            // Left without json, atlas or a SpriteSkeleton_Build call, so there is nothing to
            // pose; the sizes below still give it an ordinary box.
            s->skeleton = new CSpriteSkeleton;
            s->width = 32;
            s->height = 48;
            // With the origin at 16, 24 the instance at 100, 100 covers 84 to 115 across and 76 to
            // 123 down, and the one at 104, 102 overlaps it, so a miss below cannot be put down to
            // boxes lying apart.
            s->box_right = 31;
            s->box_bottom = 47;
            s->origin_x = 16;
            s->origin_y = 24;
            sprite = Sprite_Append(s, "spr_skeleton");
        }
        self->SetSpriteIndex(sprite);
        self->image_speed = 1;
    }));
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        const int64_t step = Run_State().step_count;
        // Both instances pass here, each adding five answers in a fixed order that the checks
        // after the run index by; hence ten in all.
        if (step == 1) {
            answers.push_back(Call(self, "place_meeting", {self->x + 2, self->y + 1, double(self->object_index)}));
            // The point is the second instance's origin and lies in both boxes, so a box test
            // alone would answer an id.
            answers.push_back(Call(self, "collision_point", {104, 102, double(self->object_index), 1, 1}));
            answers.push_back(Call(self, "skeleton_animation_set", {0}));
            answers.push_back(Call(self, "skeleton_get_num_bounds"));
            answers.push_back(Call(self, "draw_skeleton", {double(sprite), 0, 0, 0, 50, 50, 1, 1, 0, 0xFFFFFF, 1}));
        }
        // Both instances go in step 3, before the limit of 6 frames, so the run also covers frames
        // with no skeleton left.
        if (step == 3) Call(self, "instance_destroy");
    }));
    ASSERT_EQ(game.Run(), 0);
    ASSERT_EQ(answers.size(), 10u);
    for (size_t i = 0; i < answers.size(); i += 5) {
        EXPECT_EQ(answers[i + 0], 0.0) << "place_meeting";
        EXPECT_EQ(answers[i + 1], -4.0) << "collision_point finds no one";
        EXPECT_EQ(answers[i + 2], 0.0) << "skeleton_animation_set";
        EXPECT_EQ(answers[i + 3], 0.0) << "skeleton_get_num_bounds";
        EXPECT_EQ(answers[i + 4], -1.0) << "draw_skeleton";
    }
}

}  // namespace
