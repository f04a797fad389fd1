// The legacy joysticks over SDL virtual joysticks: the joystick_ built-ins
// and the step's pass raising the joystick mouse events.
#include "input_test_support.h"

#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/values/rvalue.h"
#include "input/input_setup.h"
#include "input/legacy_joystick.h"
#include "os/desktop/input_devices.h"
#include "runner/base/command_line.h"
#include "runner/base/runner_hooks.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Calls a built-in and returns its result as text. A result with no text comes back as "(not a
// string)", so a test that expects an empty name fails on it instead of passing by accident.
std::string CallText(const char* name, std::initializer_list<double> args)
{
    RValue r = CallBuiltin(name, args);
    const char* t = RValue_GetStringText(&r);
    // The text is copied out before RValue_Free, since the pointer may belong to the value being
    // freed.
    std::string out = t != nullptr ? t : "(not a string)";
    RValue_Free(&r);
    return out;
}

class LegacyJoysticks : public InputWorld {
protected:
    // The setting is put back to false before Input_Start, and the SDL queue, which outlives a
    // single test, is emptied first so events left by an earlier test are not read here.
    void SetUp() override
    {
        InputWorld::SetUp();
        Builtin_FreeAll();
        Input_Install(nullptr);
        Input_RegisterFunctions(true);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Runner_Settings().no_direct_input = false;
        Input_Start();
        if (!OS_PadsStarted()) GTEST_SKIP() << "no SDL joystick subsystem";
    }
    // GoogleTest runs this after a skipped SetUp too; both lists are then empty and the loops do
    // nothing.
    void TearDown() override
    {
        for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
        for (int d : devices_) SDL_JoystickDetachVirtual(d);
        handles_.clear();
        devices_.clear();
        Input_End();
        Builtin_FreeAll();
        Runner_ResetHooks();
        Runner_Settings().no_direct_input = false;
        InputWorld::TearDown();
    }

    // A virtual joystick and the handle that drives it.
    SDL_Joystick* Attach(const char* name, int axes, int buttons, int hats)
    {
        SDL_VirtualJoystickDesc desc{};
        // SDL refuses a description whose version field does not match, so this must be set before
        // attaching.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.nhats = Uint16(hats);
        desc.name = name;
        // The result is a device index, which is what SDL_JoystickOpen takes, and is negative on
        // failure. EXPECT is used because the ASSERT macros cannot return from a function that has
        // a result.
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(device, 0) << SDL_GetError();
        devices_.push_back(device);
        SDL_Joystick* j = SDL_JoystickOpen(device);
        EXPECT_NE(j, nullptr);
        handles_.push_back(j);
        // Attaching queues a device event; pumping it here lets the caller's next built-in or pass
        // see the new joystick.
        OS_InputPumpEvents();
        return j;
    }

    std::vector<int> devices_;
    // Owned by the fixture: the pointers Attach returns are closed in TearDown, so a test must not
    // close them itself.
    std::vector<SDL_Joystick*> handles_;
};

// Direction 101 and hat -1 are also what a centred stick and hat answer, so of these calls it is
// joystick_exists that tells a missing device from an idle one. The name must be a real empty
// string.
TEST_F(LegacyJoysticks, WithoutADeviceEveryBuiltinKeepsItsDefault)
{
    EXPECT_EQ(Call("joystick_exists", {1}), 0.0);
    EXPECT_EQ(Call("joystick_direction", {1}), 101.0);
    EXPECT_EQ(CallText("joystick_name", {1}), "");
    EXPECT_EQ(Call("joystick_axes", {2}), 0.0);
    EXPECT_EQ(Call("joystick_has_pov", {1}), 0.0);
    EXPECT_EQ(Call("joystick_check_button", {1, 1}), 0.0);
    EXPECT_EQ(Call("joystick_xpos", {1}), 0.0);
    EXPECT_EQ(Call("joystick_pov", {1}), -1.0);
}

TEST_F(LegacyJoysticks, BuiltinsReadTheFirstDeviceAndItsHat)
{
    SDL_Joystick* stick = Attach("Legacy Stick", 3, 12, 1);
    EXPECT_EQ(Call("joystick_exists", {1}), 1.0);
    EXPECT_EQ(Call("joystick_exists", {7}), 1.0) << "any value but 2 names the first";
    EXPECT_EQ(Call("joystick_exists", {2}), 0.0);
    EXPECT_EQ(CallText("joystick_name", {1}), "Legacy Stick");
    EXPECT_EQ(Call("joystick_axes", {1}), 3.0);
    EXPECT_EQ(Call("joystick_buttons", {1}), 12.0);
    EXPECT_EQ(Call("joystick_has_pov", {1}), 1.0);

    // The tolerance leaves room for the uneven raw range: one raw step is 1/32768, about 0.00003,
    // so neither the centre nor 32767 need land exactly on 0 or 1.
    EXPECT_NEAR(Call("joystick_xpos", {1}), 0.0, 1e-4) << "centred";
    EXPECT_EQ(Call("joystick_direction", {1}), 101.0);
    EXPECT_EQ(Call("joystick_pov", {1}), -1.0) << "centred hat";
    EXPECT_EQ(Call("joystick_rpos", {1}), 0.0) << "a missing axis reads centred";

    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    SDL_JoystickSetVirtualAxis(stick, 2, 32767);
    SDL_JoystickSetVirtualButton(stick, 2, 1);
    // Angles run clockwise in degrees from up. A diagonal is two SDL hat bits together, so left
    // with up gives 315. Nothing is pumped between the write and the read, so the built-in itself
    // has to pick up the new position.
    const struct {
        Uint8 hat;
        double angle;
    } hats[] = {{SDL_HAT_UP, 0}, {SDL_HAT_RIGHT, 90}, {SDL_HAT_DOWN, 180}, {SDL_HAT_LEFT, 270}, {SDL_HAT_LEFTUP, 315},
                {SDL_HAT_RIGHTDOWN, 135}};
    for (const auto& h : hats) {
        SDL_JoystickSetVirtualHat(stick, 0, h.hat);
        EXPECT_EQ(Call("joystick_pov", {1}), h.angle) << int(h.hat);
    }
    EXPECT_NEAR(Call("joystick_xpos", {1}), -1.0, 1e-4);
    EXPECT_NEAR(Call("joystick_ypos", {1}), -1.0, 1e-4);
    EXPECT_NEAR(Call("joystick_zpos", {1}), 1.0, 1e-4);
    // The expected directions fit 101 for the centre, 1 more for right or less for left, and 3
    // more for up or less for down: up-left is 101 - 1 + 3 = 103, down-right is 101 + 1 - 3 = 99.
    EXPECT_EQ(Call("joystick_direction", {1}), 103.0) << "up-left";
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    SDL_JoystickSetVirtualAxis(stick, 1, 32767);
    EXPECT_EQ(Call("joystick_direction", {1}), 99.0) << "down-right";
    // Scripts count buttons from 1 and SDL from 0, so SDL button 2 pressed above is button 3 here.
    // Numbers 0 and 33 lie outside the device's 12 buttons and answer 0.
    EXPECT_EQ(Call("joystick_check_button", {1, 3}), 1.0);
    EXPECT_EQ(Call("joystick_check_button", {1, 2}), 0.0);
    EXPECT_EQ(Call("joystick_check_button", {1, 0}), 0.0);
    EXPECT_EQ(Call("joystick_check_button", {1, 33}), 0.0);

    SDL_Joystick* second = Attach("Plain Pad", 2, 4, 0);
    EXPECT_EQ(Call("joystick_exists", {2}), 1.0);
    EXPECT_EQ(CallText("joystick_name", {2}), "Plain Pad");
    EXPECT_EQ(Call("joystick_has_pov", {2}), 0.0) << "two axes and no hat: no capabilities";
    // The first stick is still held down-right, so 102 shows that the second device's own axes are
    // read.
    SDL_JoystickSetVirtualAxis(second, 0, 32767);
    EXPECT_EQ(Call("joystick_direction", {2}), 102.0) << "right of centre";
}

// Adds one instance that listens for the joystick events, so a test can set the devices, run
// HandleJoystick and compare the event numbers raised.
class LegacyJoystickPass : public LegacyJoysticks {
protected:
    void SetUp() override
    {
        LegacyJoysticks::SetUp();
        // GTEST_SKIP leaves only the base SetUp; without this check the rest of this one would
        // still run.
        if (IsSkipped()) return;
        std::vector<std::pair<int32_t, int32_t>> events;
        // As the tests below show, 16 to 19 are the first joystick's directions and 21 to 28 its
        // buttons; the second joystick's numbers are 15 higher.
        for (int32_t n : {16, 17, 18, 19, 21, 22, 28, 31, 32, 33, 34, 36, 43}) events.push_back({6, n});
        instance_ = MakeInstance(MakeObject(events));
        EventLog().clear();
    }
    // Returns the event numbers in the order raised and empties the log, so each call covers just
    // the passes since the previous one. It also checks that the records are of type 6 and belong
    // to the test's instance.
    std::vector<int32_t> Numbers()
    {
        std::vector<int32_t> out;
        for (const EventRecord& r : EventLog()) {
            EXPECT_EQ(r.type, 6);
            EXPECT_EQ(r.id, instance_->id);
            out.push_back(r.number);
        }
        EventLog().clear();
        return out;
    }
    CInstance* instance_ = nullptr;
};

TEST_F(LegacyJoystickPass, DirectionsAndButtonsRaiseTheirEventsAtTheThresholds)
{
    SDL_Joystick* first = Attach("One", 2, 10, 0);
    SDL_Joystick* second = Attach("Two", 2, 10, 0);
    HandleJoystick();
    EXPECT_EQ(Numbers(), std::vector<int32_t> {}) << "centred sticks raise nothing";

    // Raw -32768..32767 reads as 0..65535: left below 20000, right above 44000.
    SDL_JoystickSetVirtualAxis(first, 0, 20000 - 32768 - 1);
    // 44000 - 32768 + 1 is raw 11233, which reads as 44001: one step past the limit, so down. The
    // line above gives 19999, one step inside left.
    SDL_JoystickSetVirtualAxis(first, 1, 44000 - 32768 + 1);
    SDL_JoystickSetVirtualButton(first, 0, 1);
    SDL_JoystickSetVirtualButton(first, 7, 1);
    SDL_JoystickSetVirtualButton(first, 8, 1);  // button 9 has no event
    SDL_JoystickSetVirtualAxis(second, 0, 44000 - 32768 + 1);
    SDL_JoystickSetVirtualAxis(second, 1, 0 - 32768);
    SDL_JoystickSetVirtualButton(second, 0, 1);
    HandleJoystick();
    // The first joystick comes before the second, and directions before buttons: left 16, down 19,
    // buttons 21 and 28, then right 32, up 33 and button 36.
    EXPECT_EQ(Numbers(), (std::vector<int32_t> {16, 19, 21, 28, 32, 33, 36}));

    // Raw -12768 reads as exactly 20000 and raw 11232 as exactly 44000. Both comparisons are
    // strict, so neither raises an event.
    SDL_JoystickSetVirtualAxis(first, 0, 20000 - 32768);
    SDL_JoystickSetVirtualAxis(first, 1, 44000 - 32768);
    SDL_JoystickSetVirtualButton(first, 0, 0);
    SDL_JoystickSetVirtualButton(first, 7, 0);
    SDL_JoystickSetVirtualAxis(second, 0, 0);
    SDL_JoystickSetVirtualAxis(second, 1, 0);
    SDL_JoystickSetVirtualButton(second, 0, 0);
    HandleJoystick();
    EXPECT_EQ(Numbers(), std::vector<int32_t> {}) << "exactly at the thresholds is centred";
}

// The first pass runs with no device, so the later one has to notice the arrival rather than rely
// on what it found before.
TEST_F(LegacyJoystickPass, AJoystickAttachedWhileRunningIsFound)
{
    HandleJoystick();
    EXPECT_EQ(Numbers(), std::vector<int32_t> {});
    SDL_Joystick* stick = Attach("Late", 2, 4, 0);  // the device change asks for a new probe
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    HandleJoystick();
    EXPECT_EQ(Numbers(), (std::vector<int32_t> {17}));
}

// The axis is pushed as far as in the test above, where it raises 17, so the silence here comes
// from the setting.
TEST_F(LegacyJoystickPass, NoEventsWithNoDirectInput)
{
    SDL_Joystick* stick = Attach("Off", 2, 4, 0);
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    Runner_Settings().no_direct_input = true;
    HandleJoystick();
    EXPECT_EQ(Numbers(), std::vector<int32_t> {});
}

// The other tests call HandleJoystick directly and would not notice if the step's hook were left
// unset.
TEST_F(LegacyJoystickPass, ThePassIsInstalledInTheStep)
{
    EXPECT_EQ(Runner_Hooks().handle_joystick, &HandleJoystick);
}

}  // namespace
