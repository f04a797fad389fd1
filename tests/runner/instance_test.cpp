// Instances: construction from their object, the two motion forms kept in
// step, friction and gravity, the bounding box through the sprite seam, the
// depth-ordered room list, alarms, sprite changes and copies.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "object_fixture.h"
#include "runner/instances/event_type.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance_list.h"
#include "runner/base/runner_hooks.h"

using namespace objects_fixture;

namespace {

// Sprite 1: 16x16, box 0..15, origin 0. Sprite 2: 4 frames, 32x8, box 2..29 x 1..6, origin (16, 4).
bool FakeSpritesInstance(int32_t index, SpriteInfo* out)
{
    *out = SpriteInfo();
    if (index == 1) {
        out->frames = 1;
        out->width = out->height = 16;
        out->bbox_right = out->bbox_bottom = 15;
        return true;
    }
    if (index == 2) {
        out->frames = 4;
        out->width = 32;
        out->height = 8;
        out->xorigin = 16;
        out->yorigin = 4;
        out->bbox_left = 2;
        out->bbox_right = 29;
        out->bbox_top = 1;
        out->bbox_bottom = 6;
        out->precise = true;
        return true;
    }
    return false;
}

// Counts the calls of the collision hook. It lives outside the fixture because the hook's lambda
// captures nothing, and so each SetUp sets it back to 0.
int g_dirty_marks = 0;

}  // namespace

// Object 0 gets a sprite, a depth and the solid flag, so that a new instance can be seen to take
// them. Object 1 stays as Obj makes it and serves the tests that want an instance without a
// sprite.
struct InstanceTest : ObjectTest {
    void SetUp() override
    {
        ObjectTest::SetUp();
        SpriteSeam_SetLookup(FakeSpritesInstance);
        ObjectSpec a = Obj("a");
        a.sprite = 1;
        a.depth = 5;
        a.solid = true;
        ASSERT_TRUE(Load({a, Obj("bare")}));
        g_dirty_marks = 0;
        Runner_Hooks().collision_mark_dirty = [](CInstance*) { ++g_dirty_marks; };
    }
};

TEST_F(InstanceTest, ConstructionTakesTheObjectsSettings)
{
    CInstance* i = Room().AddInstance(3.5f, 4.0f, 0);
    EXPECT_EQ(i->sprite_index, 1);
    EXPECT_EQ(i->depth, 5.0f);
    EXPECT_TRUE(i->solid);
    EXPECT_TRUE(i->visible);
    EXPECT_EQ(i->x, 3.5f);
    EXPECT_EQ(i->xstart, 3.5f);
    EXPECT_EQ(i->yprevious, 4.0f);
    EXPECT_EQ(i->gravity_direction, 270.0f);
    EXPECT_EQ(i->GetAlarm(11), -1);
    EXPECT_EQ(i->id, 100001) << "one more than the header's counter";
    EXPECT_EQ(Instance_Find(i->id), i);
    EXPECT_EQ(Instance_Find(-5), nullptr);
    EXPECT_EQ(Object_Get(0)->instances.count, 1);
    EXPECT_EQ(i->kind, OBJECT_KIND_INSTANCE);
    EXPECT_GE(i->tableIndex, 0);
}

TEST_F(InstanceTest, HSpeedAndVSpeedGiveDirectionAndSpeed)
{
    struct Case {
        float h, v, direction, speed;
    };
    // Angles run counterclockwise while y grows downwards: (3, -4) points up and gives 53.13, (0,
    // 5) points down and gives 270. The cases share one instance, so (0, 0) starts from 270 and
    // must come back to 0.
    const Case cases[] = {
        {3, -4, 53.130100f, 5}, {0, 5, 270, 5}, {0, 0, 0, 0}, {-2, 0, 180, 2}, {1, 1, 315, std::sqrt(2.0f)},
    };
    CInstance* i = Room().AddInstance(0, 0, 1);
    for (const Case& c : cases) {
        i->SetHSpeed(c.h);
        i->SetVSpeed(c.v);
        EXPECT_NEAR(i->direction, c.direction, 1e-4) << c.h << "," << c.v;
        EXPECT_NEAR(i->speed, c.speed, 1e-5) << c.h << "," << c.v;
    }
}

TEST_F(InstanceTest, DirectionAndSpeedGiveHSpeedAndVSpeed)
{
    CInstance* i = Room().AddInstance(0, 0, 1);
    i->SetDirection(90);
    i->SetSpeed(2);
    EXPECT_EQ(i->hspeed, 0.0f) << "a tiny cosine snaps to 0";
    EXPECT_EQ(i->vspeed, -2.0f);
    struct Case {
        float in, out;
    };
    // A full turn folds to 0, not 360; 725 loses two turns and leaves 5.
    for (const Case& c : {Case{-90, 270}, Case{720, 0}, Case{360, 0}, Case{725, 5}}) {
        i->SetDirection(c.in);
        EXPECT_EQ(i->direction, c.out) << c.in;
    }
    // Far-out and infinite directions end too.
    i->SetDirection(1e30f);
    // Taking 360 off 1e30 changes nothing at that size, so a plain subtracting loop would never
    // end.
    EXPECT_GE(i->direction, 0.0f);
    EXPECT_LT(i->direction, 360.0f);
    i->SetDirection(INFINITY);
    EXPECT_TRUE(std::isnan(i->direction));
    // Bit for bit what stepping by whole turns gives, zeros' signs and the
    // rounding of a tiny negative's turn up included.
    auto stepped = [](float d) {
        double value = d;
        // Past a loop's reach, the turns stepping would take off, at once
        // (exactly; a whole number of them leaves +0, as stepping does).
        if (std::fabs(value) > 1.0e7) {
            // fmod keeps the sign of its first operand: -3.6e7 is 100000 whole turns and leaves
            // -0, where adding 360 again and again would end at +0. The next line evens that out.
            value = std::fmod(value, 360.0);
            if (value == 0.0) value = 0.0;
        }
        while (value < 0.0) value += 360.0;
        while (value > 360.0) value -= 360.0;
        // 720 steps down to 360 and stops, as the loop takes only values above 360; this fmod then
        // makes it 0. -1e-5 becomes 359.99999, which the conversion to float rounds up to 360.
        return float(std::fmod(value, 360.0));
    };
    // An ordinary comparison takes -0 and +0 as equal; their bit patterns differ.
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    std::vector<float> ins = {-0.0f,     0.0f,        -360.0f,    -720.0f,       360.0f,       -1e-20f,
                              -1e-5f,    -720.00001f, 359.99997f, -359.99997f,   999999.94f,   -999999.94f,
                              1.0e6f,    -1.0e6f,     1.5e6f,     -1.5e6f,       16777216.0f,  -16777216.0f,
                              3.6e7f,    -3.6e7f,     0.1f,       -0.1f,         1e-45f,       -1e-45f,
                              1e12f,     -1e12f,      1e20f,      -1e20f,        3e38f,        -3e38f,
                              1e-38f,    -1e-38f};
    uint32_t seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a float from 0 to just below 1 without rounding. The next
        // line spreads it over -1e6..1e6 for odd n and -2000..2000 for even n.
        const float unit = float(seed >> 8) / 16777216.0f;
        ins.push_back((unit - 0.5f) * (n % 2 != 0 ? 2.0e6f : 4000.0f));
    }
    for (const float in : ins) {
        i->SetDirection(in);
        EXPECT_EQ(bits(i->direction), bits(stepped(in))) << in;
    }
}

TEST_F(InstanceTest, HSpeedAndVSpeedAreTheSnappedProductsOfEveryDirectionBitForBit)
{
    // Directions come back in a shuffled order, many times over, so that
    // every direction meets the ones the motion computed before it.
    auto snapped = [](double value) {
        // A product within 0.0001 of a whole number becomes that number. std::round keeps the
        // sign, so a tiny negative product snaps to -0.
        const double whole = std::round(value);
        return float(std::fabs(value - whole) < 0.0001 ? whole : value);
    };
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    CInstance* i = Room().AddInstance(0, 0, 1);
    int mismatches = 0, negative_zeros = 0;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 3600; ++k) {
            // 7919 shares no factor with 3600, so each round meets every tenth of a degree from 0
            // to 359.9 once, in scattered order; round * 31 shifts the start.
            const float direction = float((k * 7919 + round * 31) % 3600) / 10.0f;
            const float speed = float(1 + (k + round) % 5) * (k % 2 == 0 ? 1.0f : -0.75f);
            i->SetDirection(direction);
            i->SetSpeed(speed);
            // The constant is the float pi widened to double. A more exact pi would shift theta
            // slightly, and the products could then differ in their last bits.
            const double theta = double(i->direction) * double(3.1415927f) / 180.0;
            mismatches += !same(i->hspeed, snapped(double(i->speed) * std::cos(theta)));
            mismatches += !same(i->vspeed, snapped(-double(i->speed) * std::sin(theta)));
            negative_zeros += same(i->hspeed, -0.0f) || same(i->vspeed, -0.0f);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Without at least one -0 among the results, the comparison of signs would have tested
    // nothing.
    EXPECT_GT(negative_zeros, 0) << "snaps to -0 keep the sign as the library's rounding does";
}

TEST_F(InstanceTest, FrictionStopsAtZeroAndGravityAddsMotion)
{
    CInstance* i = Room().AddInstance(0, 0, 1);
    i->friction = 0.5f;
    i->SetSpeed(0.3f);
    // Taking 0.5 from 0.3 would turn the motion round to -0.2; it has to stop at 0 instead.
    i->ApplyFrictionGravity();
    EXPECT_EQ(i->speed, 0.0f);
    i->ApplyFrictionGravity();
    EXPECT_EQ(i->speed, 0.0f) << "a speed of 0 is left alone";
    // Friction goes off so that it takes nothing from what gravity adds: two steps of 1 give
    // exactly 2.
    i->friction = 0.0f;
    i->gravity = 1.0f;
    i->ApplyFrictionGravity();
    i->ApplyFrictionGravity();
    EXPECT_EQ(i->vspeed, 2.0f) << "gravity pulls along 270 degrees (down)";
    EXPECT_EQ(i->direction, 270.0f);
}

TEST_F(InstanceTest, SettersOnlyDirtyTheBoxWhenTheValueChanges)
{
    CInstance* i = Room().AddInstance(0, 0, 1);
    // Brings the box up to date first, so that a flag or mark seen below comes from the setters
    // alone. The four calls that follow pass the values the instance already has.
    Compute_BoundingBox(i, false);
    g_dirty_marks = 0;
    i->SetPosition(0, 0);
    i->SetImageXScale(1);
    i->SetImageAngle(0);
    i->SetMaskIndex(-1);
    EXPECT_EQ(i->bbox_dirty, 0);
    EXPECT_EQ(g_dirty_marks, 0);
    i->SetPosition(1, 0);
    EXPECT_EQ(i->bbox_dirty, 1);
    EXPECT_EQ(g_dirty_marks, 1);
}

TEST_F(InstanceTest, BoundingBoxesFollowSpriteScaleAngleAndTheRoundingOption)
{
    struct Case {
        const char* name;
        int32_t sprite;
        float x, y, xscale, angle;
        uint32_t option_flags;
        int32_t left, top, right, bottom;
    };
    const uint32_t fast = 1u << option_bit::kFastCollision;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const uint32_t rounded = fast | 1u << option_bit::kCompatibleBoxes;
    // Edges are inclusive pixels. At x 10.6 rounding gives 11..26, truncation 10..25. Sprite 2 at
    // 100, 50 runs from 100 - 16 + 2 = 86 to 100 - 16 + 29 = 113 across, and from 47 to 52 down.
    // Mirrored at 20, the 16 columns lie at 4..19. Without a sprite the box is the position cut
    // towards zero, so -3.5 gives -3.
    const Case cases[] = {
        {"rounding", 1, 10.6f, 0, 1, 0, 0, 11, 0, 26, 15},
        {"fast collision truncates", 1, 10.6f, 0, 1, 0, fast, 10, 0, 25, 15},
        {"fast collision keeping rounding", 1, 10.6f, 0, 1, 0, rounded, 11, 0, 26, 15},
        {"mirrored", 1, 20, 0, -1, 0, 0, 4, 0, 19, 15},
        {"origin and box", 2, 100, 50, 1, 0, 0, 86, 47, 113, 52},
        {"no sprite", 0, 7.9f, -3.5f, 1, 0, 0, 7, -3, 7, -3},
        {"quarter turn", 1, 0, 0, 1, 90, 0, 0, -16, 15, -1},
        // A position a script made absurd gives the 32-bit conversion's
        // INT32_MIN and wrapping edges, not undefined behaviour.
        {"no sprite at NaN", 0, kNaN, kNaN, 1, 0, 0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {"sprite at NaN", 1, kNaN, 0, 1, 0, 0, INT32_MIN, 0, INT32_MIN + 15, 15},
        {"sprite past the int range", 1, 1e20f, 0, 1, 0, 0, INT32_MIN, 0, INT32_MIN + 15, 15},
        {"turned sprite at NaN", 1, kNaN, 0, 1, 90, 0, INT32_MIN, -16, INT32_MAX, -1},
    };
    for (const Case& c : cases) {
        Options().flags = c.option_flags;
        // Sprite 0 in the table stands for none, which object 1 provides. A new instance for each
        // case keeps one case's scale and angle from reaching the next.
        CInstance* i = Room().AddInstance(c.x, c.y, c.sprite == 0 ? 1 : 0);
        if (c.sprite != 0) i->SetSpriteIndex(c.sprite);
        i->SetImageXScale(c.xscale);
        i->SetImageAngle(c.angle);
        Compute_BoundingBox(i, false);
        EXPECT_EQ(i->bbox_left, c.left) << c.name;
        EXPECT_EQ(i->bbox_top, c.top) << c.name;
        EXPECT_EQ(i->bbox_right, c.right) << c.name;
        EXPECT_EQ(i->bbox_bottom, c.bottom) << c.name;
        EXPECT_EQ(i->bbox_dirty, 0) << c.name;
        EXPECT_EQ(i->precise, c.sprite == 2 ? 1 : 0) << c.name;
    }
}

TEST_F(InstanceTest, TheRoomListKeepsDepthOrderEqualDepthsInArrivalOrder)
{
    CInstance* first5 = Room().AddInstanceAtDepth(0, 0, 5, 1);
    CInstance* second5 = Room().AddInstanceAtDepth(0, 0, 5, 1);
    CInstance* three = Room().AddInstanceAtDepth(0, 0, 3, 1);
    std::vector<CInstance*> order;
    for (CInstance* i = Room().instances.head; i != nullptr; i = i->next) order.push_back(i);
    EXPECT_EQ(order, (std::vector<CInstance*>{three, first5, second5}));
    EXPECT_EQ(Room().instances.tail, second5);
    EXPECT_EQ(Room().instances.count, 3);
    InstanceList_Remove(Room().instances, first5);
    EXPECT_EQ(three->next, second5);
    EXPECT_EQ(second5->prev, three);
    EXPECT_EQ(first5->next, nullptr);
    // Going back in counts as a new arrival: first5 now stands behind second5, at the tail.
    InstanceList_InsertByDepth(Room().instances, first5);
    EXPECT_EQ(Room().instances.tail, first5);
}

TEST_F(InstanceTest, AlarmsOutsideTheTwelveReadMinusOneAndIgnoreWrites)
{
    CInstance* i = Room().AddInstance(0, 0, 1);
    i->SetAlarm(3, 9);
    // 12 and -1 lie just past either end of the alarms 0..11.
    i->SetAlarm(12, 9);
    i->SetAlarm(-1, 9);
    EXPECT_EQ(i->GetAlarm(3), 9);
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(-1), -1);
}

TEST_F(InstanceTest, ASpriteWithFewerImagesResetsTheImageIndex)
{
    CInstance* i = Room().AddInstance(0, 0, 1);
    i->SetSpriteIndex(2);
    i->image_index = 3.5f;
    i->SetSpriteIndex(2);
    EXPECT_EQ(i->image_index, 3.5f);
    // Sprite 1 has one image, so 3.5 lies past its end and the index goes to 0.
    i->SetSpriteIndex(1);
    EXPECT_EQ(i->image_index, 0.0f);
    // 0.5 would fit even a sprite with one image, so only the lack of any image can reset it.
    i->image_index = 0.5f;
    i->SetSpriteIndex(99);
    EXPECT_EQ(i->image_index, 0.0f) << "a sprite that does not exist has no images";
    EXPECT_EQ(i->GetImageNumber(), 0);
}

TEST_F(InstanceTest, CopyStateTakesStateVariablesAndListsButNotTheStamp)
{
    CInstance* source = Room().AddInstance(12, 34, 0);
    source->SetHSpeed(3);
    source->SetAlarm(2, 7);
    *source->GetSlot(4) = RValue_MakeReal(99);
    // Id 5 and object 1 both differ from the source's, so equal values afterwards must come from
    // CopyState.
    CInstance* copy = new CInstance(0, 0, 5, 1, false);
    copy->CopyState(source, false);
    EXPECT_EQ(copy->id, source->id);
    EXPECT_EQ(copy->x, 12.0f);
    EXPECT_EQ(copy->hspeed, 3.0f);
    EXPECT_EQ(copy->GetAlarm(2), 7);
    EXPECT_EQ(copy->object_index, 0);
    EXPECT_EQ(copy->GetSlot(4)->val, 99.0);
    EXPECT_EQ(Object_Get(0)->instances.count, 1) << "not added to the object's lists";
    EXPECT_EQ(Object_Get(1)->instances.count, 0);
    // The room does not list the copy, so the test deletes it. It now carries the source's id and
    // object, yet deleting it must leave the source's own list entry in place.
    delete copy;
    EXPECT_EQ(Object_Get(0)->instances.count, 1);
}

TEST_F(InstanceTest, DeletedInstancesLeaveTheMapListsAndQueues)
{
    CInstance* a = Room().AddInstance(0, 0, 0);
    CInstance* b = Room().AddInstance(0, 0, 0);
    // Saved now, because a is gone by the time the lookup needs it.
    const int32_t id = a->id;
    a->ChangeObject(1);
    a->ChangeObject(1);
    EXPECT_EQ(Run_State().object_changes.count, 1) << "queued once";
    // Now a waits in both queues, and its removal has to clear each: an entry left behind would
    // point at a deleted instance.
    Run_QueueDepthChange(a);
    a->destroyed = 1;
    Room().RemoveDestroyedInstances();
    EXPECT_EQ(Instance_Find(id), nullptr);
    EXPECT_EQ(Run_State().object_changes.count, 0);
    EXPECT_EQ(Run_State().depth_changes.count, 0);
    EXPECT_EQ(Object_Get(0)->instances.count, 1) << "the pending change left it in the old object's lists";
    EXPECT_EQ(Object_Get(0)->instances.head->item, b);
    EXPECT_EQ(Room().instances.count, 1);
}
