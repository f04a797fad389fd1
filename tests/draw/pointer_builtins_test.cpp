// The pointer-device built-ins: button tests per device with the any and
// none buttons, raw window positions, positions through the view mapping,
// and window positions mapped into GUI space by the window-to-GUI transform.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "../support/builtin_call.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "draw/builtins/builtins_family.h"
#include "gfx/frame/window_map.h"
#include "input/gui_transform.h"
#include "input/input_setup.h"
#include "input/input_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

// The tests set the input state, the window map services or the GUI transform by hand, then call
// the built-ins by name as a script would. All of that is global, so it is reset both before and
// after each test.
class PointerBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        Builtin_FreeAll();
        // Must follow Builtin_FreeAll, which would otherwise drop these names again.
        GraphicsFamily_RegisterPointer();
        Input_Reset();
        WindowMap_Reset();
    }
    void TearDown() override
    {
        // Empty services replace a mouse_position function installed by a test, so it cannot
        // answer in a later one.
        WindowMap_SetServices(WindowMapServices{});
        WindowMap_Reset();
        Input_Reset();
        Builtin_FreeAll();
    }

    // The index goes straight into the arrays, so it must be a real device, 0 to 9.
    static void Place(int device, int x, int y)
    {
        IO_State().mouse.device_x[device] = x;
        IO_State().mouse.device_y[device] = y;
    }
    // The moves sit in the last row, so a point maps to x * scale_x + move_x and y * scale_y +
    // move_y.
    static void SetTransform(float scale_x, float scale_y, float move_x, float move_y)
    {
        float m[16] = {scale_x, 0, 0, 0, 0, scale_y, 0, 0, 0, 0, 1, 0, move_x, move_y, 0, 1};
        Gui_SetWindowTransform(m);
    }
};

TEST_F(PointerBuiltins, ButtonTestsAnswerPerDeviceWithAnyAndNone)
{
    // The columns count from 0 but script buttons from 1, so [3][1] is button 2 on device 3 and
    // [0][2] is button 3 on device 0.
    MouseState& m = IO_State().mouse;
    m.held[3][1] = 1;      // device 3: right held
    m.pressed[3][1] = 1;
    m.released[0][2] = 1;  // device 0: middle released
    // Button -1 asks for any and 0 for none, so for a given device and state these two give
    // opposite answers. Device 10 answers like an idle device: 1 for none, 0 for any. The Vandu_
    // names must agree with the device_ ones.
    const struct {
        const char* name;
        int device, button;
        double want;
    } cases[] = {
        {"device_mouse_check_button", 0, 0, 1},  // nothing held on the mouse
        {"device_mouse_check_button", 0, -1, 0},
        {"device_mouse_check_button", 3, -1, 1},  // any of 1 to 3
        {"device_mouse_check_button", 3, 0, 0},
        {"device_mouse_check_button", 3, 2, 1},
        {"device_mouse_check_button", 3, 1, 0},
        {"device_mouse_check_button", 3, 4, 0},   // no such button
        {"device_mouse_check_button", 10, 0, 1},  // no such device: nothing held
        {"device_mouse_check_button", 10, -1, 0},
        {"device_mouse_check_button_pressed", 3, 2, 1},
        {"device_mouse_check_button_pressed", 3, -1, 1},
        {"device_mouse_check_button_pressed", 0, -1, 0},
        {"device_mouse_check_button_released", 0, 3, 1},
        {"device_mouse_check_button_released", 0, 0, 0},
        {"device_mouse_check_button_released", 3, 2, 0},
        {"Vandu_MouseCheckButton", 3, 2, 1},
        {"Vandu_MouseCheckButtonPressed", 3, 0, 0},
        {"Vandu_MouseCheckButtonReleased", 0, -1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Real(c.name, {double(c.device), double(c.button)}), c.want)
            << c.name << "(" << c.device << ", " << c.button << ")";
}

TEST_F(PointerBuiltins, RawPositionsAreTheInputStatesAndZeroOutsideTheDevices)
{
    // Devices 0 and 9 are the two ends of the range. The -5 shows that a position outside the
    // window is not clamped.
    Place(0, 30, 40);
    Place(9, -5, 700);
    EXPECT_EQ(Real("device_mouse_raw_x", {0}), 30);
    EXPECT_EQ(Real("device_mouse_raw_y", {0}), 40);
    EXPECT_EQ(Real("Vandu_MouseXRaw", {9}), -5);
    EXPECT_EQ(Real("Vandu_MouseYRaw", {9}), 700);
    for (double device : {10.0, -1.0}) {
        EXPECT_EQ(Real("device_mouse_raw_x", {device}), 0) << device;
        EXPECT_EQ(Real("device_mouse_raw_y", {device}), 0) << device;
        // The accessor is also called directly, to show that it too gives 0 outside the range.
        EXPECT_EQ(IO_GetRawMouseX(int32_t(device)), 0);
    }
}

TEST_F(PointerBuiltins, RoomPositionsComeThroughTheViewMappingPerDevice)
{
    WindowMapServices services;
    // The device number is part of the answer, so 104 and 204 prove that device 4 was the one
    // asked for.
    services.mouse_position = [](int device, int* x, int* y) {
        *x = 100 + device;
        *y = 200 + device;
    };
    WindowMap_SetServices(services);
    // No room: the window position itself.
    EXPECT_EQ(Real("device_mouse_x", {4}), 104);
    EXPECT_EQ(Real("Vandu_MouseY", {4}), 204);
    // An unknown device gives 0, not the 110 that the service function would have produced.
    EXPECT_EQ(Real("device_mouse_x", {10}), 0);
}

TEST_F(PointerBuiltins, GuiPositionsFollowTheWindowToGuiTransformRoundedDown)
{
    Place(0, 3, 7);
    Place(2, -3, 5);
    // Before any GUI stage the transform is the identity.
    EXPECT_EQ(Real("device_mouse_x_to_gui", {0}), 3);
    EXPECT_EQ(Real("device_mouse_y_to_gui", {0}), 7);
    SetTransform(0.5f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(Real("device_mouse_x_to_gui", {0}), 1);  // 1.5 rounded down
    EXPECT_EQ(Real("device_mouse_y_to_gui", {0}), 3);
    // A negative value tells rounding down from cutting off the fraction, which would give -1.
    EXPECT_EQ(Real("device_mouse_x_to_gui", {2}), -2);  // -1.5 rounded down
    SetTransform(2.0f, 4.0f, -0.25f, 10.0f);
    EXPECT_EQ(Real("device_mouse_x_to_gui", {0}), 5);  // 5.75
    // The scale comes before the move: 7 x 4 + 10 = 38. For x above, 3 x 2 - 0.25 = 5.75 becomes
    // 5.
    EXPECT_EQ(Real("device_mouse_y_to_gui", {0}), 38);
}

TEST_F(PointerBuiltins, GuiMappingOfAnUnknownDeviceLeavesTheResult)
{
    SetTransform(0.5f, 0.5f, 0.0f, 0.0f);
    // Unlike the raw positions, which give 0 here, these calls leave the result undefined, so a
    // script can tell the two apart.
    for (double device : {10.0, -1.0}) {
        EXPECT_EQ(CallBuiltin("device_mouse_x_to_gui", {device}).kind, uint32_t(VALUE_UNDEFINED)) << device;
        EXPECT_EQ(CallBuiltin("device_mouse_y_to_gui", {device}).kind, uint32_t(VALUE_UNDEFINED)) << device;
    }
}

TEST_F(PointerBuiltins, TransformPointKeepsTheFractionsAndTheResetGivesTheIdentity)
{
    SetTransform(0.5f, 0.25f, 1.0f, -2.0f);
    float x = 0, y = 0;
    Gui_TransformPoint(3.0f, 6.0f, &x, &y);
    // 3 x 0.5 + 1 = 2.5 and 6 x 0.25 - 2 = -0.5. The rounding down seen in the built-ins is not
    // part of the transform. These values are exact in binary, so plain equality works.
    EXPECT_EQ(x, 2.5f);
    EXPECT_EQ(y, -0.5f);
    Gui_ResetWindowTransform();
    Gui_TransformPoint(3.5f, 6.0f, &x, &y);
    EXPECT_EQ(x, 3.5f);
    EXPECT_EQ(y, 6.0f);
}

}  // namespace
