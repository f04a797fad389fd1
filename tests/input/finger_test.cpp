// Several fingers on a touch screen, as SDL delivers them: the first drives
// the mouse through SDL's emulation (device 0), further ones become devices
// 1 to 9, reach virtual buttons, and make pinches in a second-generation game.
#include "input_test_support.h"

#include <SDL.h>

#include "core/system/timing.h"
#include "input/gesture.h"
#include "input/virtual_buttons.h"
#include "os/desktop/input_devices.h"
#include "runner/datafile/game_header.h"
#include "runner/base/runner_hooks.h"

namespace {

// The time the timing code sees. It moves only when Frame adds to it, so gesture timing does not
// depend on how fast the test runs.
int64_t g_now = 0;
int64_t Clock() { return g_now; }

// A finger event and, for the finger SDL's emulation follows, the mouse
// events SDL adds for it.
void PushFinger(Uint32 type, SDL_FingerID finger, float x, float y, bool emulated)
{
    // The event is zeroed first, so fields that are not set below have a fixed value.
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    if (!emulated) return;
    SDL_Event m{};
    // SDL gives finger positions as fractions of the window, from 0 to 1, but mouse positions in
    // pixels. The factors match the client size set by the fixture: 0.5, 0.5 becomes 320, 240.
    const int px = int(x * 640), py = int(y * 480);
    m.type = SDL_MOUSEMOTION;
    // Marks the mouse event as made from a touch, which lets the reader tell it from a real mouse.
    m.motion.which = SDL_TOUCH_MOUSEID;
    m.motion.x = px;
    m.motion.y = py;
    ASSERT_EQ(SDL_PushEvent(&m), 1);
    // Moving a finger changes no button, so the emulation adds just the motion.
    if (type == SDL_FINGERMOTION) return;
    SDL_Event b{};
    b.type = type == SDL_FINGERDOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.which = SDL_TOUCH_MOUSEID;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = type == SDL_FINGERDOWN ? SDL_PRESSED : SDL_RELEASED;
    b.button.x = px;
    b.button.y = py;
    ASSERT_EQ(SDL_PushEvent(&b), 1);
}

// Feeds finger events through the real SDL queue and the desktop input code, against a window size
// and a clock that the tests control.
class Fingers : public InputWorld {
protected:
    void SetUp() override
    {
        InputWorld::SetUp();
        Input_Install(nullptr);
        IO_Platform().shift_down = nullptr;
        // A fixed size, so that finger fractions turn into known pixels without a window.
        IO_Platform().client_size = [](int32_t* w, int32_t* h) {
            *w = 640;
            *h = 480;
        };
        OS_InputResetFingers();
        // The SDL queue belongs to the process, so events left by earlier tests are thrown away
        // before the first frame reads it.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Header_ResetSettings();
        Header_Settings().second_generation = true;
        g_now = 1000000;
        // Set before the first frame, so that no frame sees the real time.
        Timing_SetClock(Clock);
        Frame();
    }
    void TearDown() override
    {
        Input_End();
        Timing_SetClock(nullptr);
        Header_ResetSettings();
        Runner_ResetHooks();
        InputWorld::TearDown();
    }
    // One frame of the game as these tests need it. Time moves on first, so the step already sees
    // the new time, and the touch slots are copied before the step runs.
    void Frame()
    {
        g_now += 10000;
        IO_CopyTouchSlots();
        Step();
    }
};

// Device 0 belongs to the finger that comes with mouse events; the others take the lowest free
// device. Finger 11 at 0.25, 0.5 must read 160, 240 on device 1, and finger 12 at 0.75, 0.25 must
// read 480, 120 on device 2.
TEST_F(Fingers, FurtherFingersBecomeDevicesInArrivalOrder)
{
    PushFinger(SDL_FINGERDOWN, 10, 0.5f, 0.5f, true);
    PushFinger(SDL_FINGERDOWN, 11, 0.25f, 0.5f, false);
    PushFinger(SDL_FINGERDOWN, 12, 0.75f, 0.25f, false);
    Frame();
    EXPECT_EQ(IO_MouseButtonHeld(1, 0), 1);
    EXPECT_EQ(IO_GetRawMouseX(0), 320);
    EXPECT_EQ(IO_MouseButtonPressed(1, 1), 1);
    EXPECT_EQ(IO_MouseButtonHeld(1, 1), 1);
    EXPECT_EQ(IO_GetRawMouseX(1), 160);
    EXPECT_EQ(IO_GetRawMouseY(1), 240);
    EXPECT_EQ(IO_MouseButtonHeld(1, 2), 1);
    EXPECT_EQ(IO_GetRawMouseX(2), 480);
    EXPECT_EQ(IO_GetRawMouseY(2), 120);

    // The followed finger lifts: the mouse goes up, the others keep their devices.
    PushFinger(SDL_FINGERUP, 10, 0.5f, 0.5f, true);
    // This frees device 1 while device 2 is still in use. Finger 12 must not move down to the free
    // device, as a game follows a finger by its device number.
    PushFinger(SDL_FINGERUP, 11, 0.25f, 0.5f, false);
    Frame();
    EXPECT_EQ(IO_MouseButtonReleased(1, 0), 1);
    EXPECT_EQ(IO_MouseButtonReleased(1, 1), 1);
    EXPECT_EQ(IO_MouseButtonHeld(1, 1), 0);
    EXPECT_EQ(IO_MouseButtonHeld(1, 2), 1);
    // A new finger is followed by the emulation again; the next takes device 1.
    PushFinger(SDL_FINGERDOWN, 13, 0.1f, 0.1f, true);
    PushFinger(SDL_FINGERDOWN, 14, 0.9f, 0.9f, false);
    Frame();
    EXPECT_EQ(IO_MouseButtonHeld(1, 0), 1);
    EXPECT_EQ(IO_MouseButtonHeld(1, 1), 1);
    // 0.9 of 640 is 576, so device 1 reports the new finger and not the old position of finger 11.
    EXPECT_EQ(IO_GetRawMouseX(1), 576);
}

TEST_F(Fingers, EachFingerReachesTheVirtualButtons)
{
    // The first finger lands at 32, 24 inside the left button and the second at 576, 48 inside the
    // right one, which spans 500 to 640.
    IO_AddVirtualButton(0, 0, 100, 100, 'L');
    IO_AddVirtualButton(500, 0, 140, 100, 'R');
    PushFinger(SDL_FINGERDOWN, 1, 0.05f, 0.05f, true);
    PushFinger(SDL_FINGERDOWN, 2, 0.9f, 0.1f, false);
    Frame();
    EXPECT_EQ(IO_KeyPressed('L'), 1);
    EXPECT_EQ(IO_KeyPressed('R'), 1);
    // Lifting one finger releases the key of its own button; the other key stays held.
    PushFinger(SDL_FINGERUP, 2, 0.9f, 0.1f, false);
    Frame();
    EXPECT_EQ(IO_KeyHeld('L'), 1);
    EXPECT_EQ(IO_KeyReleased('R'), 1);
}

TEST_F(Fingers, TwoFingersSpreadingRaiseAPinch)
{
    const int32_t obj = MakeObject({{EVENT_GESTURE, GESTURE_PINCH_START},
                                    {EVENT_GESTURE, GESTURE_PINCH_OUT},
                                    {EVENT_GESTURE, GESTURE_PINCH_END}});
    // Both fingers stay level and equally far from the centre, so their midpoint remains at 320,
    // 240, inside this small box, through the whole gesture.
    CInstance* under = MakeInstance(obj, 315, 235);  // box 315..324 x 235..244 around the midpoint
    // Paired with the removal at the end of the test.
    Instance_MapInsert(under);
    // Half the distance between the fingers. They start at 288 and 352, 64 pixels apart, and each
    // round of the loop adds about 25.6 pixels, up to about 269.
    float spread = 0.05f;
    PushFinger(SDL_FINGERDOWN, 1, 0.5f - spread, 0.5f, true);
    PushFinger(SDL_FINGERDOWN, 2, 0.5f + spread, 0.5f, false);
    Frame();
    for (int k = 0; k < 8; ++k) {
        spread += 0.02f;
        // Both fingers move before the frame runs; otherwise the midpoint would shift from one
        // frame to the next.
        PushFinger(SDL_FINGERMOTION, 1, 0.5f - spread, 0.5f, true);
        PushFinger(SDL_FINGERMOTION, 2, 0.5f + spread, 0.5f, false);
        Frame();
    }
    PushFinger(SDL_FINGERUP, 2, 0.5f + spread, 0.5f, false);
    Frame();
    Frame();
    std::vector<int32_t> numbers;
    // Other events of the frames are in the log too, so just the gesture numbers are kept, in
    // order.
    for (const EventRecord& r : EventLog())
        if (r.type == EVENT_GESTURE) numbers.push_back(r.number);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.front(), GESTURE_PINCH_START);
    EXPECT_EQ(numbers.back(), GESTURE_PINCH_END);
    // The check asks for at least three of the eight moves, so it does not depend on the exact
    // distance at which the pinch begins.
    EXPECT_GE(std::count(numbers.begin(), numbers.end(), GESTURE_PINCH_OUT), 3);
    Instance_MapRemove(under);
}

}  // namespace
