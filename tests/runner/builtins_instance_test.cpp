// The instance built-ins through the registry (result kinds, target rules,
// registration order), instance change and destroy with their events, and
// the geometry tests.
#include <gtest/gtest.h>

#include <tuple>

#include "motion_fixture.h"
#include "runner/events/actions.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/collision/collision_queries.h"
#include "runner/events/commands_change.h"
#include "runner/collision/geometry_tests.h"
#include "runner/instances/instance_iterator.h"
#include "script/builtins/builtin_registry.h"

using namespace motion_fixture;

namespace {

// Runs the instance built-ins in a small room and compares their results, the event codes they
// trigger and the errors they report. Routine finds a registered function by name, and Call wraps
// plain numbers as reals and runs it with a given self and other. Registration happens on the
// first call of Routine, so a test that asks the registry directly must go through Routine first.
// The fixture loads objects a and b, whose numbered event codes show up in g_ran in the order they
// ran. The geometry checks work on bare numbers and need no room.
BuiltinRoutine Routine(const char* name)
{
    static bool registered = false;
    if (!registered) {
        Instance_RegisterBuiltins();
        Action_RegisterBuiltins();
        registered = true;
    }
    int id = -1;
    // An unknown name gives a null pointer, which Call reports as a test failure instead of
    // calling it.
    if (!Builtin_Find(name, &id)) return nullptr;
    BuiltinRoutine routine = nullptr;
    // Only the routine is wanted; the outputs passed as null are skipped.
    Builtin_Get(id, nullptr, &routine, nullptr, nullptr);
    return routine;
}

RValue Call(const char* name, CInstance* self, std::vector<double> values, CInstance* other = nullptr)
{
    std::vector<RValue> args;
    for (double v : values) args.push_back(RValue_MakeReal(v));
    // Starts undefined, so a routine that writes no result can be told apart from one that answers
    // a number.
    RValue result = RValue_MakeUndefined();
    BuiltinRoutine routine = Routine(name);
    EXPECT_NE(routine, nullptr) << name;
    if (routine != nullptr) routine(&result, self, other, int(args.size()), args.data());
    return result;
}

struct Builtins : MotionTest {
    void SetUp() override
    {
        MotionTest::SetUp();
        // The code numbers run on across both objects, 0 and 1 for a and 2 to 4 for b, so a trace
        // in g_ran names one event without doubt.
        ObjectSpec a = Obj("a", -100, {Ev(EVENT_DESTROY, 0, 0), Ev(EVENT_CLEANUP, 0, 1)});
        ObjectSpec b = Obj("b", -100, {Ev(EVENT_PRECREATE, 0, 2), Ev(EVENT_CREATE, 0, 3), Ev(EVENT_CLEANUP, 0, 4)});
        a.sprite = b.sprite = 0;
        ASSERT_TRUE(Load({a, b}));
        UseTree(false);
    }
};

TEST_F(Builtins, NamesAreRegisteredInOrderWithTheirCounts)
{
    // This look-up also triggers the registration, so it has to come before the direct registry
    // calls below.
    ASSERT_NE(Routine("move_random"), nullptr);
    int first = -1, last = -1, count = 0;
    Builtin_Find("move_random", &first);
    Builtin_Find("rectangle_in_circle", &last);
    EXPECT_EQ(last - first + 1, 95) << "the whole group, in one run";
    // Offsets are counted from move_random, so the group may begin at any id.
    Builtin_Get(first + 60, nullptr, nullptr, &count, nullptr);
    const char* name = nullptr;
    Builtin_Get(first + 60, &name, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "instance_destroy");
    // -1 means the number of arguments is not fixed; instance_destroy is called further down with
    // none and with two.
    EXPECT_EQ(count, -1);
    // The planner and grid rows sit between path_end and collision_point.
    for (auto [offset, expected, args] : {std::tuple{22, "mp_linear_step", 4}, std::tuple{28, "mp_potential_path", 6},
                                          std::tuple{40, "mp_grid_path", 7}, std::tuple{42, "mp_grid_to_ds_grid", 2},
                                          std::tuple{43, "collision_point", 5}, std::tuple{57, "instance_create_layer", 4},
                                          std::tuple{82, "game_load", 1}, std::tuple{85, "game_load_buffer", 1}}) {
        Builtin_Get(first + offset, &name, nullptr, &count, nullptr);
        EXPECT_STREQ(name, expected);
        EXPECT_EQ(count, args) << expected;
    }
    EXPECT_NE(Routine("action_set_friction"), nullptr);
}

TEST_F(Builtins, PositionMeetingAnswersABoolValueAndOthersReals)
{
    // The third value is the target: an object index, an instance id, or -1 for self, -2 for
    // other, -3 for all and -4 for none.
    CInstance* self = At(0, 0, 0);
    // Unlike place_meeting, this test may find the calling instance itself.
    RValue meets = Call("position_meeting", self, {5, 5, -1});
    EXPECT_EQ(meets.Kind(), VALUE_BOOL);
    EXPECT_EQ(meets.val, 1.0);
    RValue misses = Call("position_meeting", self, {50, 5, -3});
    EXPECT_EQ(misses.Kind(), VALUE_BOOL);
    EXPECT_EQ(misses.val, 0.0);
    RValue place = Call("place_meeting", self, {0, 0, -1});
    EXPECT_EQ(place.Kind(), VALUE_REAL);
    EXPECT_EQ(place.val, 0.0);  // an instance never meets itself
    EXPECT_EQ(Call("place_meeting", self, {0, 0, -4}).val, 0.0);
    CInstance* other = At(5, 5, 1);
    // The target -2 resolves to the instance passed as other, whose box at 5, 5 overlaps self's.
    EXPECT_EQ(Call("place_meeting", self, {0, 0, -2}, other).val, 1.0);
    // -4 also serves as the answer when no instance is hit.
    EXPECT_EQ(Call("collision_point", self, {50, 50, -3, 0, 0}).val, -4.0);
    EXPECT_EQ(Call("instance_nearest", self, {7, 7, 1}).val, double(other->id));
    // The nearest search does not take an instance id as its target, although that instance
    // exists.
    EXPECT_EQ(Call("instance_nearest", self, {7, 7, double(other->id)}).val, -4.0);
}

TEST_F(Builtins, FindExistsNumberAndIdGet)
{
    EXPECT_EQ(Call("instance_find", nullptr, {1, 0}).val, -4.0);
    CInstance* a1 = At(0, 0, 0);
    CInstance* a2 = At(0, 0, 0);
    EXPECT_EQ(Call("instance_find", nullptr, {0, 1}).val, double(a2->id));
    // Sets the flag without a list update, so a1 is still in the lists. The search by object must
    // skip it by the flag, which moves a2 from place 1 to place 0.
    a1->deactivated = 1;
    EXPECT_EQ(Call("instance_find", nullptr, {0, 0}).val, double(a2->id));
    EXPECT_EQ(Call("instance_find", nullptr, {0, 1}).val, -4.0);
    EXPECT_EQ(Call("instance_exists", nullptr, {1}).val, 0.0);
    EXPECT_EQ(Call("instance_exists", nullptr, {0}).val, 1.0);
    // With -1 the count covers the caller alone, and it is 0 here because the caller is
    // deactivated.
    EXPECT_EQ(Call("instance_number", a1, {-1}).val, 0.0);
    EXPECT_EQ(Call("instance_number", a2, {-1}).val, 1.0);
    // This index runs over the room's list, where a1 still takes place 0, so a2 is at 1. Places
    // past the end or below zero answer -4.
    EXPECT_EQ(Call("instance_id_get", nullptr, {1}).val, double(a2->id));
    EXPECT_EQ(Call("instance_id_get", nullptr, {2}).val, -4.0);
    EXPECT_EQ(Call("instance_id_get", nullptr, {-1}).val, -4.0);
}

TEST_F(Builtins, ChangeRunsTheOldObjectsEndsThenTheNewObjectsStarts)
{
    CInstance* i = At(0, 0, 0);
    Command_ChangeInstance(i, 0, true);
    EXPECT_TRUE(g_ran.empty());  // its own object: nothing
    Command_ChangeInstance(i, 1, true);
    // First destroy and clean-up of the old object, then pre-create and create of the new one.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"code 0 of a", "code 1 of a", "code 2 of b", "code 3 of b"}));
    EXPECT_EQ(i->object_index, 1);
    EXPECT_EQ(Command_InstanceNumber(1), 1);  // counted before the list update
    // The objects' instance lists follow the change at this update, not at the change itself.
    UpdateActiveLists();
    EXPECT_EQ(Object_Get(1)->instances.count, 1);
    EXPECT_EQ(Object_Get(0)->instances.count, 0);
    g_ran.clear();
    // Passing false still makes the change but runs none of the events.
    Command_ChangeInstance(i, 0, false);
    EXPECT_TRUE(g_ran.empty());
    Command_ChangeInstance(i, 9, true);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Asking to change into non-existing object: 9");
    Command_SetSprite(i, 4);
    EXPECT_EQ(g_errors.back(), "Setting instance to non-existing sprite: 4");
}

TEST_F(Builtins, DestroyWithAndWithoutEvents)
{
    CInstance* self = At(0, 0, 1);
    CInstance* b2 = At(0, 0, 1);
    CInstance* a = At(0, 0, 0);
    Call("instance_destroy", a, {});
    EXPECT_TRUE(a->destroyed);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"code 0 of a", "code 1 of a"}));
    g_ran.clear();
    // The target is object 1, so both of its instances go, not just the caller. The 0 leaves out
    // the destroy event but not the clean-up, so code 4 runs once for each.
    Call("instance_destroy", self, {1, 0});
    EXPECT_TRUE(self->destroyed && b2->destroyed);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"code 4 of b", "code 4 of b"}));
    // Destroyed instances are marked and counted but stay in memory for now, which is why their
    // fields could be read above.
    EXPECT_EQ(Room().destroyed_waiting, 3);
}

TEST_F(Builtins, CreateAndCopy)
{
    Room();
    // A missing object answers -1 here, not the -4 that the searches use.
    EXPECT_EQ(Call("instance_create", nullptr, {1, 2, 42}).val, -1.0);
    RValue made = Call("instance_create", nullptr, {10, 20, 1});
    CInstance* i = Instance_Find(int32_t(made.val));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"code 2 of b", "code 3 of b"}));
    i->SetSpeed(3);
    g_ran.clear();
    // The 1 asks for the creation events to run on the copy. It takes over position and speed but
    // gets an id of its own, so the original is still found under the old one.
    RValue copied = Call("instance_copy", i, {1});
    CInstance* copy = Instance_Find(int32_t(copied.val));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, i);
    EXPECT_NE(copy->id, i->id);
    EXPECT_FLOAT_EQ(copy->x, 10.0f);
    EXPECT_FLOAT_EQ(copy->speed, 3.0f);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"code 2 of b", "code 3 of b"}));
    EXPECT_EQ(Instance_Find(i->id), i);
    EXPECT_EQ(Call("transition_exists", nullptr, {3}).val, -1.0);
}

TEST_F(Builtins, FrictionHonoursTheRelativeFlag)
{
    CInstance* i = At(0, 0, 0);
    Call("action_set_friction", i, {0.5});
    EXPECT_FLOAT_EQ(i->friction, 0.5f);
    Run_State().argument_relative = true;
    Call("action_set_friction", i, {0.25});
    // With the flag set, 0.25 is added to the earlier 0.5.
    EXPECT_FLOAT_EQ(i->friction, 0.75f);
    // The flag is shared run state, so it is put back before another test can see it.
    Run_State().argument_relative = false;
}

TEST(Geometry, ContainmentTable)
{
    // The answer is 0 for apart, 1 for wholly inside and 2 for a partial overlap. The cross shows
    // that testing corners is not enough: neither rectangle has a corner in the other, yet they
    // overlap. Touching along an edge counts as overlap as well.
    struct Case {
        float s[4], d[4];
        int expected;
    } rects[] = {
        {{0, 0, 10, 10}, {-5, -5, 20, 20}, 1},
        {{0, 0, 10, 10}, {5, 5, 20, 20}, 2},
        {{0, 0, 10, 10}, {11, 0, 20, 10}, 0},
        {{10, 10, 0, 0}, {20, 20, -5, -5}, 1},  // corners in any order
        {{-5, 4, 15, 6}, {0, 0, 10, 10}, 2},     // a cross: no corner inside
        {{0, 0, 10, 10}, {10, 0, 20, 10}, 2},    // shared edge
    };
    for (const Case& c : rects)
        EXPECT_EQ(Geometry_RectangleInRectangle(c.s[0], c.s[1], c.s[2], c.s[3], c.d[0], c.d[1], c.d[2], c.d[3]),
                  c.expected)
            << c.s[0] << "," << c.s[1] << " in " << c.d[0] << "," << c.d[1];
    EXPECT_TRUE(Point_InTriangle(0, 0, 0, 0, 10, 0, 0, 10));   // a vertex
    // The point 5, 5 lies on the slanted side between 10, 0 and 0, 10. That edge is outside while
    // the vertex p1 is inside, so the border is not treated evenly.
    EXPECT_FALSE(Point_InTriangle(5, 5, 0, 0, 10, 0, 0, 10));  // the edge opposite p1
    EXPECT_EQ(Geometry_PointInRectangle(5, 5, 0, 0, 10, 10), 1);
    // The same point and box as above with the corners swapped, and now the answer is no; the
    // rectangle-in-rectangle test sorts its corners, this one does not.
    EXPECT_EQ(Geometry_PointInRectangle(5, 5, 10, 10, 0, 0), 0);  // not reordered
    // The distance is exactly 5, so the rim belongs to the circle. With 4.1 the squares add up to
    // 25.81, more than 25.
    EXPECT_EQ(Geometry_PointInCircle(3, 4, 0, 0, 5), 1);
    EXPECT_EQ(Geometry_PointInCircle(3, 4.1f, 0, 0, 5), 0);
    EXPECT_EQ(Geometry_RectangleInTriangle(1, 1, 2, 2, 0, 0, 10, 0, 0, 10), 1);
    // The corner 1, 1 is inside, but 8, 8 is beyond the slanted side, where x + y is 10.
    EXPECT_EQ(Geometry_RectangleInTriangle(1, 1, 8, 8, 0, 0, 10, 0, 0, 10), 2);
    // A rectangle that surrounds the whole triangle answers 0, not 2; none of its corners lies in
    // the triangle.
    EXPECT_EQ(Geometry_RectangleInTriangle(-10, -10, 30, 30, 0, 0, 10, 0, 0, 10), 0);
    EXPECT_EQ(Geometry_RectangleInCircle(-1, -1, 1, 1, 0, 0, 5), 1);
    // All four corners are outside the radius of 5, yet the bar passes through the centre and
    // counts as overlap.
    EXPECT_EQ(Geometry_RectangleInCircle(-10, -1, 10, 1, 0, 0, 5), 2);
    EXPECT_EQ(Geometry_RectangleInCircle(10, 10, 20, 20, 0, 0, 5), 0);
}

}  // namespace
