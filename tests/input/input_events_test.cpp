// The keyboard stage and HandleMouse through the runner's event dispatch.
#include "input_test_support.h"

namespace {

using Events = std::vector<EventRecord>;

// Feeds keyboard and mouse input to a small world one step at a time and compares the exact
// sequence of events its instances receive. The window-side calls such as IO_KeyDown queue input;
// Step merges it, dispatches the keyboard events and then runs HandleMouse. A bound event runs the
// recorder, which appends instance id, type and number to EventLog. In the expected logs, types 5,
// 9 and 10 are keyboard, key press and key release, and 6 is mouse. The log grows across steps, so
// a test clears it where earlier steps may have logged something.
class KeyboardEvents : public InputWorld {};

TEST_F(KeyboardEvents, QuietStepRunsTheNoKeyEventsOnly)
{
    const int32_t obj = MakeObject({{EVENT_KEYBOARD, 0}, {EVENT_KEYPRESS, 0}, {EVENT_KEYRELEASE, 0},
                                    {EVENT_KEYBOARD, 1}, {EVENT_KEYPRESS, 1}, {EVENT_KEYRELEASE, 1}});
    CInstance* a = MakeInstance(obj);
    Step();
    // With no key active, number 0 runs for all three types and the number 1 bindings stay silent.
    EXPECT_EQ(EventLog(), (Events{{a->id, 5, 0}, {a->id, 9, 0}, {a->id, 10, 0}}));
}

TEST_F(KeyboardEvents, PressAndReleaseBetweenStepsRaiseAllThreeInKeyOrder)
{
    const int32_t obj = MakeObject({{EVENT_KEYBOARD, 65}, {EVENT_KEYPRESS, 65}, {EVENT_KEYRELEASE, 65},
                                    {EVENT_KEYBOARD, 200}, {EVENT_KEYPRESS, 200}, {EVENT_KEYBOARD, 1},
                                    {EVENT_KEYPRESS, 1}, {EVENT_KEYRELEASE, 1}});
    CInstance* a = MakeInstance(obj);
    Step();  // the first merge drops nothing pending
    EventLog().clear();
    IO_KeyDown(200, 0, false);  // a code above 128 still raises its key-press event
    IO_KeyDown(65, 0, false);
    IO_KeyUp(65, 0);
    Step();
    // The order follows key codes, not arrival: 200 went down first, yet 65 comes before it, and
    // number 1 closes the list. Each key finishes its three types before the next key starts. Key
    // 65 gets its keyboard event although it is already up again.
    EXPECT_EQ(EventLog(), (Events{{a->id, 5, 65}, {a->id, 9, 65}, {a->id, 10, 65}, {a->id, 5, 200},
                                  {a->id, 9, 200}, {a->id, 5, 1}, {a->id, 9, 1}, {a->id, 10, 1}}));
    EventLog().clear();
    Step();  // 200 is still held: keyboard events only
    EXPECT_EQ(EventLog(), (Events{{a->id, 5, 200}, {a->id, 5, 1}}));
}

TEST_F(KeyboardEvents, CodesBelowEightNeverRaiseEventsNorCountAsAny)
{
    const int32_t obj = MakeObject({{EVENT_KEYBOARD, 3}, {EVENT_KEYBOARD, 0}, {EVENT_KEYBOARD, 1}});
    CInstance* a = MakeInstance(obj);
    Step();
    EventLog().clear();
    IO_KeyDown(3, 0, false);
    Step();
    // Key 3 is down, but the step still counts as having no key: number 0 runs, and neither 3 nor
    // 1 does.
    EXPECT_EQ(EventLog(), (Events{{a->id, 5, 0}}));
}

TEST_F(KeyboardEvents, InstancesRunInObjectListOrder)
{
    const int32_t first = MakeObject({{EVENT_KEYPRESS, 32}});
    const int32_t second = MakeObject({{EVENT_KEYPRESS, 32}});
    CInstance* b = MakeInstance(second);
    CInstance* a1 = MakeInstance(first);
    CInstance* a2 = MakeInstance(first);
    Step();
    IO_KeyDown(32, 0, false);
    Step();
    // b was created first but belongs to the object added second, so it runs last. Within one
    // object, creation order holds.
    EXPECT_EQ(EventLog(), (Events{{a1->id, 9, 32}, {a2->id, 9, 32}, {b->id, 9, 32}}));
}

class MouseEvents : public InputWorld {};

TEST_F(MouseEvents, HeldPressedReleasedOverTheInstance)
{
    const int32_t obj = MakeObject({{EVENT_MOUSE, 0}, {EVENT_MOUSE, 3}, {EVENT_MOUSE, 4}, {EVENT_MOUSE, 7},
                                    {EVENT_MOUSE, 12}, {EVENT_MOUSE, 13}, {EVENT_MOUSE, 50}, {EVENT_MOUSE, 53},
                                    {EVENT_MOUSE, 56}});
    CInstance* a = MakeInstance(obj, 10, 10);
    // The instance's box spans 10 to 19 on both axes, so 15, 15 is inside. A position set before
    // the first merge still counts, unlike keys pressed before it.
    IO_MouseMove(15, 15);
    Step();
    EXPECT_EQ(EventLog(), (Events{{a->id, 6, 3}}));

    EventLog().clear();
    IO_MouseDown(1, 15, 15);
    Step();
    // The press step runs the held numbers 0 and 50 as well as the press numbers 4, 12 and 53.
    // Number 3, which ran with no button down, is gone.
    EXPECT_EQ(EventLog(), (Events{{a->id, 6, 0}, {a->id, 6, 50}, {a->id, 6, 4}, {a->id, 6, 12}, {a->id, 6, 53}}));

    // Two rounds show that 0 and 50 repeat while the button stays down, and that the press numbers
    // do not.
    for (int held = 0; held < 2; ++held) {
        EventLog().clear();
        Step();
        EXPECT_EQ(EventLog(), (Events{{a->id, 6, 0}, {a->id, 6, 50}}));
    }

    EventLog().clear();
    IO_MouseUp(1, 15, 15);
    Step();
    // In the release step the button no longer counts as held: 3 is back, ahead of the release
    // numbers 7, 13 and 56.
    EXPECT_EQ(EventLog(), (Events{{a->id, 6, 3}, {a->id, 6, 7}, {a->id, 6, 13}, {a->id, 6, 56}}));
}

TEST_F(MouseEvents, ClickBetweenStepsShowsAsReleaseOnly)
{
    const int32_t obj = MakeObject({{EVENT_MOUSE, 53}, {EVENT_MOUSE, 56}});
    CInstance* a = MakeInstance(obj);
    Step();
    IO_MouseDown(1, 0, 0);
    IO_MouseUp(1, 0, 0);
    Step();
    // The press number 53 is lost when both edges fall before one merge. A key in the same
    // situation reports both.
    EXPECT_EQ(EventLog(), (Events{{a->id, 6, 56}}));
}

TEST_F(MouseEvents, PointerEventsNeedThePointerInside)
{
    const int32_t obj = MakeObject({{EVENT_MOUSE, 4}, {EVENT_MOUSE, 53}});
    MakeInstance(obj, 100, 100);
    CInstance* near = MakeInstance(obj, 0, 0);
    Step();
    IO_MouseMove(5, 5);
    IO_MouseDown(1, 5, 5);
    Step();
    // The global press reaches both instances; the press under the pointer one.
    ASSERT_EQ(EventLog().size(), 3u);
    // The three records are one 4 for the near instance, whose box is 0 to 9, and a 53 for each
    // instance. The order of the two 53 records is left open.
    EXPECT_EQ(EventLog()[0], (EventRecord{near->id, 6, 4}));
}

TEST_F(MouseEvents, EnterAndLeaveFollowThePointer)
{
    const int32_t obj = MakeObject({{EVENT_MOUSE, 10}, {EVENT_MOUSE, 11}});
    CInstance* a = MakeInstance(obj, 10, 10);
    IO_MouseMove(0, 0);
    Step();
    EXPECT_TRUE(EventLog().empty()) << "a new instance away from the pointer gets no leave event";
    IO_MouseMove(12, 12);
    Step();
    EXPECT_EQ(EventLog(), (Events{{a->id, 6, 10}}));
    EventLog().clear();
    // The pointer is still inside, but entering is an edge, so number 10 does not run again.
    Step();
    EXPECT_TRUE(EventLog().empty());
    IO_MouseMove(50, 50);
    Step();
    EXPECT_EQ(EventLog(), (Events{{a->id, 6, 11}}));
}

TEST_F(MouseEvents, WheelAndHiddenWindow)
{
    const int32_t obj = MakeObject({{EVENT_MOUSE, 60}, {EVENT_MOUSE, 61}, {EVENT_MOUSE, 3}});
    // Far from the pointer, the instance still gets the wheel numbers, while number 3 stays silent
    // because it needs the pointer inside.
    CInstance* a = MakeInstance(obj, 500, 500);
    Step();
    EventLog().clear();
    // Both directions in one step are kept apart and do not cancel out.
    IO_MouseWheelUp();
    IO_MouseWheelDown();
    Step();
    EXPECT_EQ(EventLog(), (Events{{a->id, 6, 60}, {a->id, 6, 61}}));

    static bool visible = false;
    IO_EventHooks().window_visible = [] { return visible; };
    EventLog().clear();
    IO_MouseWheelUp();
    Step();
    EXPECT_TRUE(EventLog().empty());
}

TEST_F(MouseEvents, InstanceMadeDuringAPassIsNotACandidate)
{
    const int32_t obj = MakeObject({{EVENT_MOUSE, 53}});
    MakeInstance(obj);
    // The side effect is a plain function pointer and cannot capture, so the counter is static and
    // is reset here in case the test is repeated in one process.
    static int made = 0;
    made = 0;
    EventSideEffect() = [](CInstance* self) {
        if (made++ == 0) InputWorld::Current()->MakeInstance(self->object_index);
    };
    Step();
    IO_MouseDown(1, 0, 0);
    Step();
    // Two instances exist but only one event ran: the new one waits for a later pass.
    EXPECT_EQ(EventLog().size(), 1u);
    EXPECT_EQ(instances_.size(), 2u);
}

}  // namespace
