// The pad model: thresholds, edges, dead zones, axis buttons, connection
// events and the translation of gp_ constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/gamepad.h"
#include "input/input_setup.h"

namespace {

// One event as the hook received it. The comparison lets whole lists be checked, including their
// order and length.
struct Posted {
    std::string type;
    int32_t slot;
    bool operator==(const Posted& o) const { return type == o.type && slot == o.slot; }
};
std::vector<Posted> g_posted;

class Gamepads : public ::testing::Test {
protected:
    void SetUp() override
    {
        Input_Reset();
        g_posted.clear();
        // The posts are collected in a global, which the hook can reach without a capture.
        Gamepad_Hooks().post_system_event = [](const char* type, int32_t slot) { g_posted.push_back({type, slot}); };
    }
    void TearDown() override { Input_Reset(); }

    // A connected standard pad in slot 0 with these values.
    CGamepad* Pad(std::vector<float> buttons, std::vector<float> axes)
    {
        // The array is set up on the first call only, so later calls in the same test update the
        // same pad and keep its settings and previous values.
        if (Gamepad_Count() == 0) Gamepad_Init(false);
        CGamepad* pad = Gamepad_Get(0);
        pad->SetConnected(true);
        // Update gets bare pointers without lengths, so short lists are filled up with zeros to
        // the standard sizes first.
        buttons.resize(GAMEPAD_STANDARD_BUTTONS);
        axes.resize(GAMEPAD_STANDARD_AXES);
        pad->Update(buttons.data(), axes.data());
        return pad;
    }
};

TEST_F(Gamepads, FreshPadReadsNothing)
{
    // The constructor's sizes are the room for values. The counts stay 0 until the pad has been
    // given something, so even codes that would fit, such as 0 and 15, read nothing.
    CGamepad pad(16, 4);
    EXPECT_FALSE(pad.IsConnected());
    EXPECT_EQ(pad.GetButtonCount(), 0);
    EXPECT_EQ(pad.GetAxisCount(), 0);
    EXPECT_STREQ(pad.Description(), "");
    for (int32_t code : {-1, 0, 15, 16, 0x1000, 0x3001}) {
        EXPECT_FALSE(pad.ButtonDown(code)) << code;
        EXPECT_FALSE(pad.ButtonPressed(code)) << code;
        EXPECT_EQ(pad.ButtonValue(code), 0.0f) << code;
        EXPECT_EQ(pad.AxisValue(code), 0.0f) << code;
    }
}

TEST_F(Gamepads, ButtonAtTheThresholdIsDownAndPressedOnce)
{
    // The value equals the default threshold, so the comparison must include equality.
    CGamepad* pad = Pad({0.5f}, {});
    EXPECT_TRUE(pad->ButtonDown(0));
    EXPECT_TRUE(pad->ButtonPressed(0));
    float same[16] = {0.5f};
    // The same value again: the button stays down, but a press is a change between two updates, so
    // it is no longer reported. The null leaves the axes alone.
    pad->Update(same, nullptr);
    EXPECT_TRUE(pad->ButtonDown(0));
    EXPECT_FALSE(pad->ButtonPressed(0));
    float up[16] = {0.49f};
    pad->Update(up, nullptr);
    EXPECT_TRUE(pad->ButtonReleased(0));
    // The threshold is applied when the button is read, so no new update is needed. Button 5 is at
    // 0, which reaches a threshold of 0; code 16 lies outside the pad.
    pad->button_threshold = 0.0f;
    EXPECT_TRUE(pad->ButtonDown(5)) << "threshold 0: every in-range button is down";
    EXPECT_FALSE(pad->ButtonDown(16));
}

TEST_F(Gamepads, DeadZoneRescalesAxes)
{
    struct Case {
        float dz, raw;
        int32_t code;
        float want;
    };
    // Beyond the dead zone the rest is stretched back to the full range: (0.625 - 0.25) / (1 -
    // 0.25) = 0.5. The code bit 0x8000 flips the sign. A dead zone of 1 would divide by zero in
    // that formula, yet full deflection must still read as 1 or -1. Code 4 is outside the four
    // axes and reads 0.
    const Case cases[] = {
        {0.25f, 0.2f, 0, 0.0f},     {0.25f, 0.625f, 0, 0.5f},  {0.25f, -1.0f, 0, -1.0f},
        {0.25f, 0.625f, 0x8000, -0.5f}, {1.0f, 1.0f, 0, 1.0f}, {1.0f, -1.0f, 0, -1.0f},
        {1.0f, 0.9f, 0, 0.0f},      {0.0f, -0.3f, 0, -0.3f},   {0.0f, 0.3f, 4, 0.0f},
    };
    for (const Case& c : cases) {
        CGamepad* pad = Pad({}, {c.raw});
        // Set after the update, since the dead zone is applied at the time of reading.
        pad->axis_deadzone = c.dz;
        EXPECT_FLOAT_EQ(pad->AxisValue(c.code), c.want) << "dz " << c.dz << " raw " << c.raw << " code " << c.code;
    }
}

TEST_F(Gamepads, AxisReadAsButtonAndButtonReadAsAxis)
{
    // In a code, 0x1000 asks for the other kind, a button from an axis or the reverse, and 0x2000
    // picks the negative direction of an axis.
    CGamepad* pad = Pad({0.0f, 0.75f}, {-0.5f});
    pad->axis_deadzone = 0.1f;
    // The value is not stretched here: it stays 0.5, where AxisValue would give (0.5 - 0.1) / 0.9,
    // about 0.44.
    EXPECT_FLOAT_EQ(pad->ButtonValue(0x1000 | 0x2000), 0.5f);
    EXPECT_TRUE(pad->ButtonDown(0x1000 | 0x2000 | 0x4000));
    EXPECT_FLOAT_EQ(pad->ButtonValue(0x1000), 0.0f) << "positive direction of a negative axis";
    // Inside the dead zone of 0.1, so the direction reads 0 and counts as released after the 0.5
    // before.
    float axes[4] = {-0.05f};
    pad->Update(nullptr, axes);
    EXPECT_FLOAT_EQ(pad->ButtonValue(0x3000), 0.0f);
    EXPECT_TRUE(pad->ButtonReleased(0x3000));
    EXPECT_FLOAT_EQ(pad->AxisValue(0x1000 | 1), 0.75f) << "a button read as an axis; Update without buttons keeps them";
}

TEST_F(Gamepads, ConnectionChangesPostOneEventEach)
{
    Gamepad_Init(true);
    EXPECT_EQ(Gamepad_Count(), 12);
    CGamepad* pad = Gamepad_Get(5);
    pad->SetConnected(true);
    // A repeated state is not a change and posts nothing; the same holds for the second
    // disconnection below.
    pad->SetConnected(true);
    // Sized for the larger pads of the full array, as Update is given no length.
    float b[128] = {1.0f};
    pad->Update(b, nullptr);
    pad->SetConnected(false);
    pad->SetConnected(false);
    EXPECT_EQ(g_posted, (std::vector<Posted>{{"gamepad discovered", 5}, {"gamepad lost", 5}}));
    EXPECT_EQ(pad->ButtonValue(0), 0.0f) << "values cleared on disconnection";

    // This pad is not in the array, so its event has no slot to name and carries -1.
    CGamepad stray(16, 4);
    stray.SetConnected(true);
    EXPECT_EQ(g_posted.back(), (Posted{"gamepad discovered", -1}));

    g_posted.clear();
    Gamepad_Get(2)->SetConnected(true);
    g_posted.clear();
    // Posts again for the pads connected now. Slot 5 was lost before, so slot 2 is the one left,
    // and the stray pad is not among them.
    Gamepad_PostDiscoveredEvents();
    EXPECT_EQ(g_posted, (std::vector<Posted>{{"gamepad discovered", 2}}));
}

TEST_F(Gamepads, SetSizesKeepsValuesAndZeroesNewSlots)
{
    CGamepad pad(2, 1);
    pad.SetConnected(true);
    float b[2] = {1.0f, 1.0f}, a[1] = {0.5f};
    pad.Update(b, a);
    // Growing must not disturb the present values, and the added places must read 0 instead of
    // leftover memory.
    pad.SetSizes(4, 3);
    EXPECT_EQ(pad.GetButtonCount(), 4);
    EXPECT_EQ(pad.ButtonValue(1), 1.0f);
    EXPECT_EQ(pad.ButtonValue(3), 0.0f);
    EXPECT_EQ(pad.AxisValue(0), 0.5f);
    EXPECT_EQ(pad.AxisValue(2), 0.0f);
}

TEST_F(Gamepads, DescriptionIsCutTo511Characters)
{
    CGamepad pad(1, 1);
    pad.SetDescription(std::string(600, 'x').c_str());
    EXPECT_EQ(std::string(pad.Description()).size(), 511u);
    // A null description is ignored, so the earlier text is still there.
    pad.SetDescription(nullptr);
    EXPECT_EQ(std::string(pad.Description()).size(), 511u);
}

TEST_F(Gamepads, VibrationIsClamped)
{
    CGamepad pad(1, 1);
    // Both motors are limited to the range 0 to 1, one checked from below and the other from
    // above.
    pad.SetVibration(-1.0f, 2.0f);
    EXPECT_EQ(pad.LeftVibration(), 0.0f);
    EXPECT_EQ(pad.RightVibration(), 1.0f);
}

TEST_F(Gamepads, CodeTranslationPerBackEnd)
{
    struct Case {
        int32_t slot, code, button, axis;
    };
    // Slot 0 uses the standard layout and slots 4 and 11 the generic one, so gp_face1 is button 12
    // in the first and button 0 in the second. In slot 0 a constant of the wrong kind gives 0,
    // while the generic slots return it unchanged. Small plain numbers pass through in both. The
    // vertical axes of slot 0 carry 0x8000, the bit that flips the sign.
    const Case cases[] = {
        {0, gp_face1, 12, 0},     {0, gp_face4, 15, 0},       {0, gp_padu, 0, 0},
        {0, gp_shoulderlb, 10, 0}, {0, gp_shoulderrb, 11, 0}, {0, gp_select, 5, 0},
        {0, gp_axislh, 0, 0},     {0, gp_axislv, 0, 0x8001},  {0, gp_axisrh, 0, 2},
        {0, gp_axisrv, 0, 0x8003}, {0, 40000, 0, 0},          {0, 7, 7, 7},
        {4, gp_face1, 0, gp_face1}, {4, gp_padr, 15, gp_padr}, {4, gp_axislv, gp_axislv, 1},
        {4, gp_axisrv, gp_axisrv, 3}, {4, 40000, 40000, 40000}, {11, 3, 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gamepad_ButtonCode(c.slot, c.code), c.button) << c.slot << " " << c.code;
        EXPECT_EQ(Gamepad_AxisCode(c.slot, c.code), c.axis) << c.slot << " " << c.code;
    }
}

TEST_F(Gamepads, StandardOnlyArrayHasFourSlots)
{
    // The argument decides whether the generic slots exist: false gives 4 slots, true gives 12.
    Gamepad_Init(false);
    EXPECT_EQ(Gamepad_Count(), 4);
    EXPECT_EQ(Gamepad_Get(0)->RawButtonCount(), 16);
    // One past the last slot gives null, so a caller has to check the result before using it.
    EXPECT_EQ(Gamepad_Get(4), nullptr);
    Gamepad_End();
    EXPECT_EQ(Gamepad_Count(), 0);
}

}  // namespace
