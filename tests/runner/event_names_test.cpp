// The texts that name events, keys and event numbers in error reports.
#include <gtest/gtest.h>

#include <string>

#include "runner/events/event_type.h"

// Runs a table of event type and number pairs through Event_Name and compares each returned text
// exactly, including fallbacks for unknown keys, numbers and types.
TEST(EventNames, OneTableOfTypesNumbersAndKeys)
{
    struct Case {
        // What the number means depends on the type: it is the alarm index for EVENT_ALARM, but a
        // key code for EVENT_KEYBOARD.
        int32_t type, number;
        const char* text;
    };
    // Some numbers are offset within a range: under EVENT_OTHER, 25 gives User Defined 15 (25 -
    // 10) and 47 gives Outside View 7 (47 - 40). The leading space in the step and collision texts
    // is part of the expected result.
    const Case cases[] = {
        {EVENT_CREATE, 0, "Create Event"},
        {EVENT_DESTROY, 0, "Destroy Event"},
        {EVENT_ALARM, 11, "Alarm Event for alarm 11"},
        {EVENT_STEP, 2, " Step Event2"},
        {EVENT_COLLISION, 0, " Step Event<undefined>"},
        {EVENT_KEYBOARD, 'A', "Keyboard Event for A-key Key"},
        {EVENT_KEYBOARD, 13, "Keyboard Event for <Enter> Key"},
        {EVENT_KEYPRESS, 98, "Key Press Event for Keypad-2 Key"},
        {EVENT_KEYRELEASE, 123, "Key Release Event for F12 Key"},
        {EVENT_KEYBOARD, 200, "Keyboard Event for <unknown> Key"},
        {EVENT_MOUSE, 23, "Mouse Event for Joystick 1 Button 3"},
        {EVENT_MOUSE, 43, "Mouse Event for Joystick 2 Button 8"},
        {EVENT_MOUSE, 61, "Mouse Event for Mouse Wheel Down"},
        {EVENT_MOUSE, 12, "Mouse Event for <unknown>"},
        {EVENT_OTHER, 7, "Other Event: Animation End"},
        {EVENT_OTHER, 25, "Other Event: User Defined 15"},
        {EVENT_OTHER, 47, "Other Event: Outside View 7"},
        {EVENT_OTHER, 50, "Other Event: Boundary View 0"},
        {EVENT_OTHER, 62, "Async Event: HTTP"},
        {EVENT_OTHER, 65, "Async Event: <unknown>"},
        {EVENT_DRAW, 64, "Draw Event"},
        {EVENT_PRECREATE, 0, "PreCreate Event"},
        {EVENT_UNNAMED, 0, "<Unknown Event>"},
        {EVENT_CLEANUP, 0, "<Unknown Event>"},
        {EVENT_GESTURE, 0, "<Unknown Event>"},
        {15, 0, "<Unknown Event>"},
    };
    // Wrapping the result in std::string compares characters, not addresses. EXPECT_EQ lets later
    // rows run after a mismatch, and the streamed pair identifies the failing row.
    for (const Case& c : cases) EXPECT_EQ(std::string(Event_Name(c.type, c.number)), c.text) << c.type << "," << c.number;
}
