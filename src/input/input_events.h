// The input stages of the step: the keyboard stage (keyboard, key-press and
// key-release events for codes 8..255 and the "any"/"no" sub-numbers) and
// HandleMouse (button events under the pointer, global button events, enter
// and leave, wheel). Each event runs as one candidate pass over the objects
// listed for it, skipping instances made during the pass.
#pragma once

#include <cstdint>

struct CInstance;

// What the mouse stage asks of the views, the window and the masks; null
// entries: the window counts as visible, the room position is the window
// position, an instance contains a point inside its bounding box.
struct InputEventHooks {
    bool (*window_visible)() = nullptr;
    void (*mouse_room_position)(int32_t window_x, int32_t window_y, int32_t* room_x, int32_t* room_y) = nullptr;
    bool (*instance_contains_point)(CInstance* instance, float x, float y) = nullptr;
    void (*gestures)() = nullptr;
};
InputEventHooks& IO_EventHooks();
void IO_ResetEventHooks();

void IO_DispatchKeyboardEvents();
void HandleMouse();

void IO_PerformKeyboardEvent(int32_t number);
void IO_PerformKeyPressEvent(int32_t number);
void IO_PerformKeyReleaseEvent(int32_t number);
void IO_PerformGlobalMouseEvent(int32_t number);
void IO_PerformMouseEventUnderPointer(int32_t number);
void IO_UpdateMouseEnterLeave();

// The mouse room position refreshed by the latest HandleMouse.
int32_t IO_MouseRoomX();  // [for tests]
int32_t IO_MouseRoomY();  // [for tests]
