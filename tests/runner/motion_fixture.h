// A room of 10 x 10 box instances for the query, motion and activation
// tests, in list or tree mode.
#pragma once

#include "object_fixture.h"
#include "../support/box_sprite.h"
#include "runner/collision/collision_instance.h"
#include "runner/collision/collision_pass.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance_activation.h"
#include "runner/loop/run_loop.h"

namespace motion_fixture {

using namespace objects_fixture;

// Gives each test fresh collision and activation state and a box sprite for lookups. A test loads
// its objects, may pick list or tree mode with UseTree, then places instances with At, which
// computes the bounding box at once. The state is shared between tests, so it is reset both before
// and after each one.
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
        // The mode flag outlives the test, so tree mode chosen by one test would otherwise carry
        // over to the next.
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
