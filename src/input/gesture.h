// Touch tracking and gesture recognition for second-generation games: the
// pointer devices 0 to 9 (held while button 1 is down) become tap, double
// tap, drag with flick, pinch and rotate gestures, delivered once per step
// from the mouse stage as gesture events (type 13) to the instances under
// the gesture's point and as global gesture events, each with a map of
// positions exposed through event_data. Distances are in inches, times in
// microseconds of the runner clock.
#pragma once

#include <cstdint>
#include <vector>

struct GestureSettings {
    float drag_distance = 0.1f;        // inches in one step
    int64_t drag_time = 160000;        // microseconds held
    float flick_speed = 2.0f;          // inches per second at release
    float double_tap_distance = 0.1f;
    int64_t double_tap_time = 100000;
    float pinch_distance = 0.1f;
    float pinch_angle_towards = 45.0f;  // degrees
    float pinch_angle_away = 45.0f;
    float pinch_opposing_angle = 45.0f;
    int64_t rotate_time = 160000;
    float rotate_angle = 5.0f;
    bool tap_count = true;  // report every tap with its running count
};
GestureSettings& Gesture_Settings();

// What gestures ask of the display, the views and the data structures.
// Null entries: 96 DPI, no view under any point, room = window position,
// and no maps (-1).
struct GestureServices {
    void (*dpi)(double* x, double* y) = nullptr;
    int32_t (*view_at_point)(int32_t x, int32_t y) = nullptr;
    // Through that view, or the topmost view under the point for -1.
    void (*window_to_room)(int32_t view, int32_t x, int32_t y, int32_t* room_x, int32_t* room_y) = nullptr;
    // Maps are made, filled and destroyed under the data structures' lock.
    int32_t (*create_map)() = nullptr;
    void (*map_add_real)(int32_t map, const char* key, double value) = nullptr;
    void (*destroy_map)(int32_t map) = nullptr;
};
GestureServices& Gesture_Services();

constexpr int32_t GESTURE_RING = 64;  // at most 63 valid samples

struct GestureSample {
    uint64_t time;
    int32_t x, y;    // window pixels
    float ix, iy;    // inches
    float vx, vy;    // inches per second against the previous sample
};

struct GestureTouch {
    int32_t device;
    int32_t id;
    GestureSample start;
    GestureSample ring[GESTURE_RING];
    int32_t head = 0, tail = 0;
    bool released = false;
    uint64_t release_time = ~uint64_t(0);

    int32_t Count() const { return (head - tail + GESTURE_RING) % GESTURE_RING; }
    // back 0 is the newest sample; back < Count().
    const GestureSample& Sample(int32_t back) const
    {
        return ring[(head - 1 - back + 2 * GESTURE_RING) % GESTURE_RING];
    }
};

enum GestureKind : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP,
    GESTURE_DRAG_START,
    GESTURE_DRAGGING,
    GESTURE_DRAG_END,
    GESTURE_FLICK,
    GESTURE_PINCH_START,
    GESTURE_PINCH_IN,
    GESTURE_PINCH_OUT,
    GESTURE_PINCH_END,
    GESTURE_ROTATE_START,
    GESTURE_ROTATING,
    GESTURE_ROTATE_END,
};
// The event number of a kind: the kind itself, or 64 + kind for the global one.
inline int32_t Gesture_EventNumber(int32_t kind, bool global) { return global ? 64 + kind : kind; }

struct GestureEvent {
    int32_t kind;
    int32_t map;
    std::vector<int32_t> targets;
};

// The step's work (from the mouse stage); nothing for first-generation data.
void Gesture_Update();
// Every gesture and queued event (with its map) goes.
void Gesture_Free();
// Gesture_Free, no touches, counters and settings back to their start.
void Gesture_Reset();

const std::vector<GestureTouch>& Gesture_Touches();  // [for tests]
// The events queued by the latest update (freed at the start of the next).
const std::vector<GestureEvent>& Gesture_Events();  // [for tests]

float Gesture_Distance(float dx, float dy);
// Appends (or, without append, replaces with) the ids of the instances whose
// object has gesture event `number` and whose mask holds the room point
// under the window point.
void Gesture_CollectTargets(int32_t number, int32_t x, int32_t y, std::vector<int32_t>* targets, bool append);
void Gesture_DispatchEvents();

// The settings built-ins (11 setters, then 11 getters).
void Gesture_RegisterFunctions();
