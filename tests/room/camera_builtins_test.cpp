// The camera and view built-ins: every name registered with its argument
// count check, camera ids, following a target, matrices through arrays and
// the view ports of the current room.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "builtin_fixture.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "gfx/frame/frame.h"
#include "room/builtins/builtins_camera.h"
#include "room/scene/camera.h"
#include "room/scene/room.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Adds the camera manager and its built-ins to the shared room frame. The tests call the built-ins
// by name and then look at the camera, the room's views or the visible rectangle to see what the
// call did.
struct CameraBuiltinsTest : BuiltinRoomTest {
    void SetUp() override
    {
        // The base creates the room, so its size can only be set afterwards. It is large enough
        // that its edges do not hold a camera back unless a test narrows it.
        BuiltinRoomTest::SetUp();
        room->width = 100000;
        room->height = 100000;
    }
    void Prepare() override
    {
        // The base calls this after emptying the registry and before making the room. Clearing the
        // manager also starts the ids at 0 again, which the tests count on.
        Camera_Manager().Clear();
        Camera_RegisterFunctions();
    }
    void Release() override { Camera_Manager().Clear(); }
};

TEST_F(CameraBuiltinsTest, EveryNameChecksItsArgumentCount)
{
    size_t count = 0;
    const CameraBuiltinName* names = Camera_BuiltinNames(&count);
    ASSERT_EQ(count, 47u);
    // The registry was emptied before the registration, so the total is exactly the camera and
    // view names.
    EXPECT_EQ(Builtin_Count(), 47);
    int cameras = 0, views = 0;
    for (size_t k = 0; k < count; ++k) {
        const std::string name = names[k].name;
        cameras += name.rfind("camera_", 0) == 0;
        views += name.rfind("view_", 0) == 0;
        g_builtin_errors.clear();
        // One argument too many (create_view: one too few).
        const int wrong = name == "camera_create_view" ? 3 : names[k].argc + 1;
        // A refused call answers a real -1. Real would give -12345 for a result of another kind,
        // so the kind is checked as well.
        EXPECT_EQ(Real(names[k].name, std::vector<double>(size_t(wrong), 0.0)), -1.0) << name;
        std::string expected = name + "() - wrong number of arguments";
        if (name == "camera_create") expected = "camera_create() - doesn't take any arguments";
        if (name == "camera_create_view") expected = "camera_create_view() - must have at least 4 arguments";
        // This must stop the test when it fails, since the next line reads the first error.
        ASSERT_EQ(g_builtin_errors.size(), 1u) << name;
        EXPECT_NE(g_builtin_errors[0].find(expected), std::string::npos) << g_builtin_errors[0];
    }
    EXPECT_EQ(cameras, 33);
    EXPECT_EQ(views, 14);
    // Nothing was made by the wrong calls.
    EXPECT_EQ(Camera_Manager().count, 0);
}

TEST_F(CameraBuiltinsTest, IdsAreNotReusedAndUnknownCamerasAnswerMinusOne)
{
    EXPECT_EQ(Real("camera_create", {}), 0.0);
    EXPECT_EQ(Real("camera_create", {}), 1.0);
    EXPECT_EQ(Real("camera_create", {}), 2.0);
    // Destroying 1 leaves a gap that is not filled: the next camera gets 3, so a script still
    // holding 1 cannot reach a newer camera by mistake.
    Real("camera_destroy", {1});
    EXPECT_EQ(Real("camera_create", {}), 3.0);
    EXPECT_EQ(Real("camera_get_view_x", {1}), -1.0);
    EXPECT_EQ(Real("camera_get_view_target", {1}), -1.0);
    EXPECT_EQ(Real("camera_get_default", {}), -1.0);
    Real("camera_set_default", {2});
    EXPECT_EQ(Real("camera_get_default", {}), 2.0);
    Real("camera_set_default", {1});  // unknown: ignored
    EXPECT_EQ(Real("camera_get_default", {}), 2.0);
    // An unknown id is answered with -1 or ignored, and neither reports an error.
    EXPECT_TRUE(g_builtin_errors.empty());
}

TEST_F(CameraBuiltinsTest, CreateViewPointsAtItsRectangle)
{
    const double id = Real("camera_create_view", {0, 0, 640, 360});
    EXPECT_EQ(Real("camera_get_view_x", {id}), 0.0);
    EXPECT_EQ(Real("camera_get_view_width", {id}), 640.0);
    EXPECT_EQ(Real("camera_get_view_speed_x", {id}), -1.0);
    EXPECT_EQ(Real("camera_get_view_target", {id}), -1.0);
    // The visible rectangle is taken from the applied camera: a 640 by 360 view centred on (320,
    // 180) spans 0 to 640 and 0 to 360.
    Real("camera_apply", {id});
    const VisibleRect& vis = GR_GetVisibleRect();
    EXPECT_EQ(vis.left, 0);
    EXPECT_EQ(vis.top, 0);
    EXPECT_EQ(vis.right, 640);
    EXPECT_EQ(vis.bottom, 360);
    EXPECT_TRUE(Camera_Manager().GetCamera(int32_t(id))->Is2D());
}

TEST_F(CameraBuiltinsTest, UpdateFollowsTheTargetWithBorderClampAndSpeed)
{
    CInstance* target = new CInstance(1000.7f, 10.0f, 100001, -1, false);
    // The camera is given only the id 100001, so the instance has to be in the map to be found.
    Instance_MapInsert(target);
    struct Case {
        const char* name;
        double view_x, width, border, speed;
        float target_x;
        double room_width, expected;
    };
    // First: half of 300 is 150, and 1000.7 - 150 loses its fraction, giving 850. Second: keeping
    // 600 at 32 from the right edge asks for 600 + 32 - 300 = 332, but a speed of 4 stops at 104.
    // Third: the right limit, 200 - 300 = -100, wins over the left edge at 0. A speed of -1 sets
    // no limit.
    const Case cases[] = {
        {"a border of half the view or more centres", 0, 300, 200, -1, 1000.7f, 100000, 850},
        {"speed limits the move", 100, 300, 32, 4, 600.0f, 2000, 104},
        {"a view wider than the room ends at room width - width", 0, 300, 32, -1, 10.0f, 200, -100},
    };
    for (const Case& c : cases) {
        room->width = int32_t(c.room_width);
        target->x = c.target_x;
        // Each case makes its own camera, so no position carries over from the case before.
        const double id = Real("camera_create_view", {c.view_x, 0, c.width, 200, 0, 100001, c.speed, -1, c.border, 0});
        Camera_Manager().GetCamera(int32_t(id))->Update();
        EXPECT_EQ(Real("camera_get_view_x", {id}), c.expected) << c.name;
    }
    // An update script replaces the following: the camera stays where it is.
    const double id = Real("camera_create_view", {0, 0, 300, 200, 0, 100001, -1, -1, 200, 0});
    // The last case left the room 200 wide and the target at 10, where following would move the
    // camera below 0. An x still at 0 therefore shows that it did not follow.
    Real("camera_set_update_script", {id, 12345});
    Camera_Manager().GetCamera(int32_t(id))->Update();
    EXPECT_EQ(Real("camera_get_view_x", {id}), 0.0);
    // The instance leaves the map before it is deleted, or the map would keep a pointer to freed
    // memory.
    Instance_MapRemove(target);
    delete target;
}

TEST_F(CameraBuiltinsTest, MatricesGoThroughSixteenEntryArrays)
{
    const double id = Real("camera_create", {});
    RValue got = Call("camera_get_view_mat", {RValue_MakeReal(id)});
    ASSERT_EQ(got.kind, VALUE_ARRAY);
    ASSERT_EQ(got.pArray->rows[0].count, 16);
    EXPECT_EQ(got.pArray->rows[0].elements[0].val, 1.0);  // identity
    // Array entry k is matrix entry m[k]. Entry 12 is 0 in the identity, so finding 55 there
    // afterwards proves that the array was read.
    got.pArray->rows[0].elements[12] = RValue_MakeReal(55.0);
    RValue given = RValue_MakeUndefined();
    given.CopyFrom(got);  // a call takes its arguments; the fixture keeps its result
    Call("camera_set_view_mat", {RValue_MakeReal(id), given});
    EXPECT_FLOAT_EQ(Camera_Manager().GetCamera(int32_t(id))->view.m[12], 55.0f);
    EXPECT_TRUE(g_builtin_errors.empty());

    // The camera is valid but the second argument is a number instead of an array, and that is
    // reported as an error, unlike an unknown camera.
    Call("camera_set_proj_mat", {RValue_MakeReal(id), RValue_MakeReal(3)});
    ASSERT_EQ(g_builtin_errors.size(), 1u);
    EXPECT_NE(g_builtin_errors[0].find("camera_set_proj_mat() - array invalid (has it been created properly?)"),
              std::string::npos);
    // For an unknown camera the result is a real -1 and not an array, so its kind has to be
    // checked before pArray is used.
    RValue small = Call("camera_get_view_mat", {RValue_MakeReal(-5)});
    EXPECT_EQ(small.kind, VALUE_REAL);
    EXPECT_EQ(small.val, -1.0);
}

TEST_F(CameraBuiltinsTest, ViewBuiltinsReadAndWriteTheCurrentRoomsViews)
{
    room->views[0].port_x = 33;
    room->views[3].port_x = 44;
    EXPECT_EQ(Real("view_get_xport", {9}), 33.0);  // outside 0..7: view 0
    EXPECT_EQ(Real("view_get_xport", {3}), 44.0);
    Real("view_set_wport", {2, 99.6});
    EXPECT_EQ(room->views[2].port_width, 100);
    // The value is rounded before it is tested: 0.6 becomes 1 and shows the view, 0.4 becomes 0
    // and hides it.
    Real("view_set_visible", {2, 0.6});
    EXPECT_TRUE(room->views[2].visible);
    Real("view_set_visible", {2, 0.4});
    EXPECT_FALSE(room->views[2].visible);
    // No camera 7 was made in this test; the view stores the id all the same and gives it back.
    Real("view_set_camera", {1, 7});
    EXPECT_EQ(Real("view_get_camera", {1}), 7.0);
}

// The setters store as the view variables do: halves to the even neighbour,
// and a value past int at that end of int (not wrapped to the other end).
TEST_F(CameraBuiltinsTest, ViewSettersRoundAsTheViewVariables)
{
    // The pair 2.5 and 3.5 tells rounding to even from rounding up, which would give 3 and 4.
    // 2147483648 is the first whole number past INT32_MAX, so it tests the limit at its edge.
    const struct {
        double value;
        int32_t stored;
    } cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {99.6, 100},
        {3e9, INT32_MAX}, {-3e9, INT32_MIN}, {2147483648.0, INT32_MAX}, {1e20, INT32_MAX}, {-3e38, INT32_MIN},
    };
    for (const auto& c : cases) {
        Real("view_set_xport", {1, c.value});
        Real("view_set_yport", {1, c.value});
        Real("view_set_wport", {1, c.value});
        Real("view_set_hport", {1, c.value});
        Real("view_set_surface_id", {1, c.value});
        Real("view_set_camera", {1, c.value});
        const RoomView& v = room->views[1];
        // All six setters were given the same value, so one expected number serves for every
        // field.
        for (int32_t field : {v.port_x, v.port_y, v.port_width, v.port_height, v.surface, v.camera_id})
            EXPECT_EQ(field, c.stored) << c.value;
    }
    Real("view_set_visible", {1, 0.5});
    EXPECT_FALSE(room->views[1].visible) << "0.5 rounds to 0";
    // 1.5 rounds to 2, so any value other than 0 counts as visible, not just 1.
    Real("view_set_visible", {1, 1.5});
    EXPECT_TRUE(room->views[1].visible);
}

}  // namespace
