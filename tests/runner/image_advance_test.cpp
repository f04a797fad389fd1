// The image advance of the step's update: without a sprite (a negative
// index, or one that names none) the index moves by the speed alone and
// Animation End runs for every number; with one it wraps at the image count.
#include "object_fixture.h"

#include <cmath>
#include <limits>

#include "runner/instances/event_type.h"
#include "runner/instances/object_lists.h"
#include "runner/loop/run_loop.h"
#include "runner/instances/walk_trail.h"

using namespace objects_fixture;

namespace {

ObjectSpec::Event EvAdvance(int32_t type, int32_t number, int32_t code) { return {type, number, code}; }

struct ImageAdvanceTest : ObjectTest {
    void SetUp() override
    {
        ObjectTest::SetUp();
        ASSERT_TRUE(Load({Obj("ender", -100, {EvAdvance(EVENT_OTHER, OTHER_ANIMATION_END, 0)})}));
        Object_RebuildEventLists();
        // Sprite 2 has 4 images; every other index but -1 names none. A
        // lookup that answers for -1 shows it is never asked.
        SpriteSeam_SetLookup([](int32_t index, SpriteInfo* out) {
            if (index != 2 && index != -1) return false;
            *out = SpriteInfo();
            out->frames = 4;
            return true;
        });
    }
};

TEST_F(ImageAdvanceTest, WithoutASpriteTheIndexMovesByTheSpeedAndEveryNumberEndsTheAnimation)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t sprite;
        float index, speed, after;
        bool ends;
    };
    const Case cases[] = {
        {-1, 0.5f, 1.0f, 1.5f, true},        {-1, -3.0f, 0.25f, -2.75f, true},
        {-1, 0.1f, 0.2f, 0.1f + 0.2f, true}, {-1, -0.0f, 0.0f, 0.0f, true},
        {-1, 1e30f, 1.0f, 1e30f, true},      {-1, -kInf, 1.0f, -kInf, true},
        {-1, kNaN, 1.0f, kNaN, false},       {-1, 0.0f, kNaN, kNaN, false},
        {-7, 2.5f, -1.0f, 1.5f, true},       {9, 3.5f, 1.0f, 4.5f, true},  // 9 names no sprite
        {2, 3.5f, 1.0f, 0.5f, true},         {2, 1.0f, 1.0f, 2.0f, false},
        {2, 0.5f, -1.0f, 3.5f, true},
    };
    CInstance* i = Room().AddInstance(0, 0, 0);
    for (const Case& c : cases) {
        g_ran.clear();
        i->sprite_index = c.sprite;
        i->image_index = c.index;
        i->image_speed = c.speed;
        Run_AdvanceImage(i);
        const std::string name = "sprite " + std::to_string(c.sprite) + ", index " + std::to_string(c.index) +
                                 ", speed " + std::to_string(c.speed);
        if (std::isnan(c.after)) {
            EXPECT_TRUE(std::isnan(i->image_index)) << name;
        } else {
            EXPECT_EQ(i->image_index, c.after) << name;
            EXPECT_EQ(std::signbit(i->image_index), std::signbit(c.after)) << name;
        }
        EXPECT_EQ(g_ran.size(), c.ends ? 1u : 0u) << name;
    }
    Room().RemoveInstance(i);
}

}  // namespace

namespace {

int g_ends = 0;

RValue* ForgetsTrails(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    if (++g_ends % 7 == 0) Walk_ResetTrails();
    return result;
}

const NativeCodeRow kForgettingRows[] = {{"forget", ForgetsTrails}};

GameDataDescriptor* DescribeForgetting(GameDataDescriptor* d)
{
    d->code_entry_count = 1;
    d->code_table = kForgettingRows;
    return d;
}

}  // namespace

// The update walk keeps its trail at hand between instances; an Animation
// End that forgets every trail mid-walk must not leave it writing into the
// forgotten one (the sanitizer run sees that), and every instance still
// advances once a step.
TEST_F(ObjectTest, TheUpdateWalkGoesOnWhenAnEventForgetsTheTrails)
{
    Code_SetNativeTable(kForgettingRows, 1);
    GameData_Hooks().get_game_data = DescribeForgetting;
    ASSERT_TRUE(Load({Obj("ender", -100, {EvAdvance(EVENT_OTHER, OTHER_ANIMATION_END, 0)})}));
    Object_RebuildEventLists();
    std::vector<CInstance*> made;
    for (int k = 0; k < 60; ++k) made.push_back(Room().AddInstance(float(k), 0, 0));
    g_ends = 0;
    for (int step = 1; step <= 3; ++step) {
        DoAStep();
        EXPECT_EQ(g_ends, 60 * step);
        for (CInstance* i : made) EXPECT_EQ(i->image_index, float(step)) << "step " << step;
    }
    for (CInstance* i : made) Room().RemoveInstance(i);
}
