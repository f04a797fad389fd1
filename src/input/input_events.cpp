/*
 * Turns the step's keyboard and mouse state into events on instances. The stages choose event
 * numbers and hand them to a shared pass, which walks the objects having that event and calls back
 * for their eligible instances; pointer events add a containment test. HandleMouse refreshes the
 * shared room position before the pointer tests read it. Enter and leave also depend on a state
 * kept on the instance from one update to the next.
 */
#include "input/input_events.h"

#include <unordered_set>
#include <vector>

#include "input/input_state.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"

namespace {

InputEventHooks g_hooks;
int32_t g_room_x = 0, g_room_y = 0;

// The runner's per-event lists stop at number 128; key codes above it find
// their objects by asking each object, in the same ascending order.
constexpr int32_t kListedNumbers = 128;

std::vector<int32_t> ObjectsWith(int32_t type, int32_t number)
{
    // The result is a copy, so a walk over it is unaffected if an event changes the runner's
    // lists. Key 65 takes the listed objects; key 200 scans them.
    std::vector<int32_t> out;
    if (number <= kListedNumbers) {
        const ObjectEventList& list = Object_EventList(type, number);
        out.assign(list.items, list.items + list.count);
        return out;
    }
    for (int32_t i = 0, n = Object_Count(); i < n; ++i)
        if (CObject* o = Object_Get(i); o != nullptr && o->FindEvent(type, number) != nullptr) out.push_back(i);
    return out;
}

template <typename Fn>
void CandidatePass(int32_t type, int32_t number, Fn&& fn)
{
    const uint64_t stamp = Instance_TakePassStamp();
    for (int32_t index : ObjectsWith(type, number)) {
        CObject* o = Object_Get(index);
        if (o == nullptr) continue;
        for (auto* node = o->instances.head; node != nullptr;) {
            CInstance* instance = node->item;
            // The successor is read before fn runs, so the walk does not need the current node to
            // stay linked afterwards.
            node = node->next;
            if (Event_Eligible(instance, stamp)) fn(instance, stamp);
        }
    }
}

void Perform(int32_t type, int32_t number)
{
    CandidatePass(type, number, [&](CInstance* i, uint64_t) { PerformEventOnInstance(i, i, type, number); });
}

bool ContainsPoint(CInstance* i, float x, float y)
{
    if (g_hooks.instance_contains_point) return g_hooks.instance_contains_point(i, x, y);
    if (i->bbox_dirty) Compute_BoundingBox(i, false);
    return x >= float(i->bbox_left) && x <= float(i->bbox_right) && y >= float(i->bbox_top) &&
           y <= float(i->bbox_bottom);
}

void ButtonHeldStage()
{
    bool any = false;
    for (int32_t b = 1; b <= 3; ++b) {
        // A press counts as held even if the button is already up again. Button 1 runs number 0
        // under the pointer and 50 globally; button 3 runs 2 and 52.
        if (IO_MouseButtonHeld(b, 0) || IO_MouseButtonPressed(b, 0)) {
            any = true;
            IO_PerformMouseEventUnderPointer(b - 1);
            IO_PerformGlobalMouseEvent(49 + b);
        }
    }
    if (!any) IO_PerformMouseEventUnderPointer(3);  // ev_no_button
}

}  // namespace

InputEventHooks& IO_EventHooks() { return g_hooks; }

void IO_ResetEventHooks()
{
    g_hooks = InputEventHooks{};
    g_room_x = g_room_y = 0;
}

int32_t IO_MouseRoomX() { return g_room_x; }
int32_t IO_MouseRoomY() { return g_room_y; }

void IO_PerformKeyboardEvent(int32_t number) { Perform(EVENT_KEYBOARD, number); }
void IO_PerformKeyPressEvent(int32_t number) { Perform(EVENT_KEYPRESS, number); }
void IO_PerformKeyReleaseEvent(int32_t number) { Perform(EVENT_KEYRELEASE, number); }
void IO_PerformGlobalMouseEvent(int32_t number) { Perform(EVENT_MOUSE, number); }

void IO_PerformMouseEventUnderPointer(int32_t number)
{
    const float x = float(g_room_x), y = float(g_room_y);
    CandidatePass(EVENT_MOUSE, number, [&](CInstance* i, uint64_t) {
        // The point is tested when the pass reaches the instance, so a move made by an earlier
        // instance's event can still count.
        if (ContainsPoint(i, x, y)) PerformEventOnInstance(i, i, EVENT_MOUSE, number);
    });
}

void IO_UpdateMouseEnterLeave()
{
    constexpr int32_t kEnter = 10, kLeave = 11;
    const float x = float(g_room_x), y = float(g_room_y);
    // One stamp for both lists, so an instance with both events updates once.
    const uint64_t stamp = Instance_TakePassStamp();
    // A second update in the same call would compare the new state with itself and wipe the change
    // bits, so an instance found through both lists must be handled once.
    std::unordered_set<const CInstance*> seen;
    for (int32_t number : {kEnter, kLeave}) {
        const ObjectEventList& list = Object_EventList(EVENT_MOUSE, number);
        for (int32_t k = 0; k < list.count; ++k) {
            CObject* o = Object_Get(list.items[k]);
            if (o == nullptr) continue;
            for (auto* node = o->instances.head; node != nullptr; node = node->next) {
                CInstance* i = node->item;
                if (!Event_Eligible(i, stamp) || seen.count(i) != 0) continue;
                seen.insert(i);
                const int32_t current = ContainsPoint(i, x, y) ? 1 : 2;
                // Bits 0 and 1 hold the present side (1 inside, 2 outside), bits 2 and 3 what
                // changed. Moving in from 2 gives 3 << 2 | 1 = 13, and 13 & 5 = 5 runs enter;
                // staying inside gives 1, which runs nothing. Moving out gives 14, and 14 & 10 =
                // 10 runs leave.
                i->mouse_state = ((current ^ (i->mouse_state & 3)) << 2) | current;
            }
        }
    }
    // Events wait until the loop above has finished, so one that moves instances cannot affect
    // states still being computed.
    CandidatePass(EVENT_MOUSE, kEnter, [&](CInstance* i, uint64_t) {
        if ((i->mouse_state & 5) == 5) PerformEventOnInstance(i, i, EVENT_MOUSE, kEnter);
    });
    CandidatePass(EVENT_MOUSE, kLeave, [&](CInstance* i, uint64_t) {
        if ((i->mouse_state & 10) == 10) PerformEventOnInstance(i, i, EVENT_MOUSE, kLeave);
    });
}

void IO_DispatchKeyboardEvents()
{
    bool any_down = false, any_pressed = false, any_released = false;
    for (int32_t key = 8; key < IO_KEY_COUNT; ++key) {
        const bool pressed = IO_KeyPressed(key) != 0;
        // A key that was pressed but is no longer held still gets its keyboard event, ahead of its
        // key-press event.
        if (IO_KeyHeld(key) || pressed) {
            IO_PerformKeyboardEvent(key);
            any_down = true;
            if (pressed) {
                IO_PerformKeyPressEvent(key);
                any_pressed = true;
            }
        }
        if (IO_KeyReleased(key)) {
            IO_PerformKeyReleaseEvent(key);
            any_released = true;
        }
    }
    // Number 1 runs if some key qualified in the loop, otherwise 0, so one of the two runs for
    // each event type.
    IO_PerformKeyboardEvent(any_down ? 1 : 0);
    IO_PerformKeyPressEvent(any_pressed ? 1 : 0);
    IO_PerformKeyReleaseEvent(any_released ? 1 : 0);
}

void HandleMouse()
{
    if (g_hooks.window_visible && !g_hooks.window_visible()) return;
    // Runs before the room position is refreshed, so IO_MouseRoomX and IO_MouseRoomY still give
    // the previous values here.
    if (g_hooks.gestures) g_hooks.gestures();
    const int32_t wx = IO_GetRawMouseX(0), wy = IO_GetRawMouseY(0);
    if (g_hooks.mouse_room_position) {
        g_hooks.mouse_room_position(wx, wy, &g_room_x, &g_room_y);
    } else {
        g_room_x = wx;
        g_room_y = wy;
    }
    const bool second_generation = Header_Settings().second_generation;
    // First-generation order is held, pressed, released; second-generation order is pressed, held,
    // released.
    if (!second_generation) ButtonHeldStage();
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonPressed(b, 0)) continue;
        // Button 1 runs 4 under the pointer, then global 12, which the three buttons share, then
        // global 53.
        IO_PerformMouseEventUnderPointer(3 + b);
        IO_PerformGlobalMouseEvent(12);
        IO_PerformGlobalMouseEvent(52 + b);
    }
    if (second_generation) ButtonHeldStage();
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonReleased(b, 0)) continue;
        // Releases follow the same pattern: button 1 runs 7, then the shared 13, then 56.
        IO_PerformMouseEventUnderPointer(6 + b);
        IO_PerformGlobalMouseEvent(13);
        IO_PerformGlobalMouseEvent(55 + b);
    }
    IO_UpdateMouseEnterLeave();
    if (IO_WheelUp(0)) IO_PerformGlobalMouseEvent(60);
    if (IO_WheelDown(0)) IO_PerformGlobalMouseEvent(61);
}
