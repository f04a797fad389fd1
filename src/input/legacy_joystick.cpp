/*
 * Turns polled joystick readings into events for objects and answers direct reads of a joystick.
 * HandleJoystick settles once whether an event list for these numbers is filled, probes both
 * devices when detection is due, then polls those that answered and raises events from each
 * reading. A detection request renews just the probe, while a reset also makes the next pass look
 * at the event lists again.
 */
#include "input/legacy_joystick.h"

#include "runner/base/command_line.h"
#include "runner/events/events.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"

namespace {

constexpr int32_t kMouseEvent = 6;
// Readings from 20000 to 44000, both ends included, count as centred.
constexpr uint32_t kLow = 20000, kHigh = 44000;
// Per joystick: left, right, up, down, then button 1.
constexpr int32_t kFirstEvent[2] = {16, 31};
constexpr int32_t kFirstButtonEvent[2] = {21, 36};

bool g_checked = false;  // the first pass looked for joystick events
bool g_any_events = false;
bool g_detect = true;
bool g_present[2] = {};

int32_t Index(int32_t joystick) { return joystick == 2 ? 1 : 0; }

bool HasJoystickEvents()
{
    for (int32_t j = 0; j < 2; ++j) {
        for (int32_t n = 0; n < 4; ++n)
            if (Object_EventList(kMouseEvent, kFirstEvent[j] + n).count > 0) return true;
        for (int32_t n = 0; n < 8; ++n)
            if (Object_EventList(kMouseEvent, kFirstButtonEvent[j] + n).count > 0) return true;
    }
    return false;
}

void PerformJoystick(int32_t number)
{
    if (Object_EventList(kMouseEvent, number).count > 0) PerformEventListed(kMouseEvent, number);
}

}  // namespace

bool LegacyJoystick_Read(int32_t joystick, OSLegacyJoystick* out) { return OS_LegacyJoystickRead(Index(joystick), out); }

int32_t LegacyJoystick_Direction(int32_t joystick)
{
    OSLegacyJoystick j;
    if (!LegacyJoystick_Read(joystick, &j)) return 101;
    const uint32_t x = j.axes[0], y = j.axes[1];
    // Columns add 0 to 2 and rows 0, 3 or 6: x 50000 with y 10000 gives 97 + 2 + 6 = 105, upper
    // right.
    const int32_t column = x < kLow ? 0 : x > kHigh ? 2 : 1;
    const int32_t row = y < kLow ? 6 : y > kHigh ? 0 : 3;
    return 97 + column + row;
}

void HandleJoystick()
{
    if (Runner_Settings().no_direct_input) return;
    if (!g_checked) {
        g_checked = true;
        g_any_events = HasJoystickEvents();
    }
    if (!g_any_events) return;
    if (g_detect) {
        g_detect = false;
        OSLegacyJoystick probe;
        for (int32_t j = 0; j < 2; ++j) g_present[j] = OS_LegacyJoystickRead(j, &probe);
    }
    for (int32_t j = 0; j < 2; ++j) {
        OSLegacyJoystick s;
        // A failed read skips this pass alone; a failed probe lasts until the next detection.
        if (!g_present[j] || !OS_LegacyJoystickRead(j, &s)) continue;
        if (s.axes[0] < kLow) PerformJoystick(kFirstEvent[j]);
        if (s.axes[0] > kHigh) PerformJoystick(kFirstEvent[j] + 1);
        if (s.axes[1] < kLow) PerformJoystick(kFirstEvent[j] + 2);
        if (s.axes[1] > kHigh) PerformJoystick(kFirstEvent[j] + 3);
        // Tests the level, not a change, so a held button raises its event again on each pass.
        for (int32_t n = 0; n < 8; ++n)
            if ((s.buttons & (1u << n)) != 0) PerformJoystick(kFirstButtonEvent[j] + n);
    }
}

void LegacyJoystick_RequestDetect() { g_detect = true; }

void LegacyJoystick_Reset()
{
    g_checked = false;
    g_any_events = false;
    g_detect = true;
    g_present[0] = g_present[1] = false;
}
