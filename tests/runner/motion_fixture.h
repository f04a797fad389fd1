// A room of 10 x 10 box instances for the query, motion and activation
// tests, in list or tree mode.
#pragma once

#include "object_fixture.h"
#include "runner/collision/collision_instance.h"
#include "runner/collision/collision_pass.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance_activation.h"
#include "runner/loop/run_loop.h"

namespace motion_fixture {

using namespace objects_fixture;

// Sprite 0: 10 x 10, box 0..9, origin at the top left.
inline bool BoxSprite(int32_t index, SpriteInfo* out)
{
    if (index != 0) return false;
    SpriteInfo s;
    s.frames = 1;
    s.width = s.height = 10;
    s.bbox_right = s.bbox_bottom = 9;
    *out = s;
    return true;
}

inline ObjectSpec::Event Ev(int32_t type, int32_t number, int32_t code) { return {type, number, code}; }

struct MotionTest : ObjectTest {
    void SetUp() override
    {
        ObjectTest::SetUp();
        Collision_Reset();
        Collision_ResetMaskTests();
        Activation_Reset();
        SpriteSeam_SetLookup(BoxSprite);
    }
    void TearDown() override
    {
        delete room;
        room = nullptr;
        Collision_Reset();
        Activation_Reset();
        Options().flags &= ~(1u << option_bit::kFastCollision);
        ObjectTest::TearDown();
    }
    void UseTree(bool on)
    {
        if (on) Options().flags |= 1u << option_bit::kFastCollision;
        else Options().flags &= ~(1u << option_bit::kFastCollision);
        Collision_InstallHooks();
    }
    CInstance* At(float x, float y, int32_t object = 0, bool solid = false)
    {
        CInstance* i = Room().AddInstance(x, y, object);
        i->solid = solid;
        Compute_BoundingBox(i, true);
        return i;
    }
};

}  // namespace motion_fixture
