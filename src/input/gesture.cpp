// Recognisers are objects in one list, processed in creation order; a
// recogniser hands over to the one it spawns (unknown -> tap or drag, tap ->
// double tap or drag) by appending it, and the newcomer is processed in the
// same pass. Events keep a copy of their gesture's targets as they stood
// when queued.
#include "input/gesture.h"

#include <cmath>
#include <algorithm>
#include <memory>
#include <string>

#include "core/system/timing.h"
#include "input/gui_transform.h"
#include "input/input_events.h"
#include "input/input_state.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/variables/variables_runner.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Slightly below 180 / pi, so a half turn is reported as about 179.99999 degrees, not exactly 180.
constexpr double kRadiansToDegrees = 57.2957763671875;

enum class Kind { Unknown, Tap, DoubleTap, Drag, Pinch, Rotate };

GestureSettings g_gesture_settings;
GestureServices g_gesture_services;
std::vector<GestureTouch> g_touches;
// Holds the events of the latest pass. Their maps stay alive after dispatch and are destroyed at
// the start of the next update or by Gesture_Free.
std::vector<GestureEvent> g_events;
int32_t g_next_touch_id = 0;
// Each constructed gesture takes a number, so a tap and the double tap or drag it spawns report
// different "gesture" values.
int32_t g_next_gesture_id = 0;

bool Held(int32_t device) { return IO_MouseButtonHeld(1, device) != 0; }

void Dpi(double* x, double* y)
{
    *x = *y = 96.0;
    // 96 is kept when there is no service. The negated tests below also catch zero, negative and
    // NaN answers, so the divisions by these values elsewhere stay finite.
    if (g_gesture_services.dpi) g_gesture_services.dpi(x, y);
    if (!(*x > 0.0)) *x = 96.0;
    if (!(*y > 0.0)) *y = 96.0;
}

// The pointer leads into g_touches, so it must not be kept past the next TrackTouches, which
// erases and appends there. Null means the touch has already been dropped.
const GestureTouch* FindTouch(int32_t id)
{
    for (const GestureTouch& t : g_touches)
        if (t.id == id) return &t;
    return nullptr;
}

// Room and GUI positions of a window point, through the gesture's view.
struct Mapped {
    double room_x, room_y, gui_x, gui_y;
};

Mapped MapPoint(double x, double y, int32_t view)
{
    // Without a room service the room position is the window position cut to whole pixels. The GUI
    // position keeps the fraction, since it is computed from x and y directly.
    int32_t rx = int32_t(x), ry = int32_t(y);
    if (g_gesture_services.window_to_room) g_gesture_services.window_to_room(view, int32_t(x), int32_t(y), &rx, &ry);
    float gx = 0.0f, gy = 0.0f;
    Gui_TransformPoint(float(x), float(y), &gx, &gy);
    return {double(rx), double(ry), double(gx), double(gy)};
}

int32_t ViewAt(double x, double y)
{
    return g_gesture_services.view_at_point ? g_gesture_services.view_at_point(int32_t(x), int32_t(y)) : -1;
}

// A map filled pair by pair in the order given.
struct MapBuilder {
    // Constructing a builder creates the map, or leaves -1 without a service, in which case the
    // pairs are ignored. Copies share the same map and no destructor frees it: ownership passes to
    // the event, so each builder has to end in Queue or its map stays behind.
    int32_t map = g_gesture_services.create_map ? g_gesture_services.create_map() : -1;
    MapBuilder& operator()(const char* key, double value)
    {
        if (map >= 0 && g_gesture_services.map_add_real) g_gesture_services.map_add_real(map, key, value);
        return *this;
    }
};

void Queue(int32_t kind, int32_t map, const std::vector<int32_t>& targets) { g_events.push_back({kind, map, targets}); }

void FreeEvents()
{
    for (GestureEvent& e : g_events)
        if (e.map >= 0 && g_gesture_services.destroy_map) g_gesture_services.destroy_map(e.map);
    g_events.clear();
}

// The angle of (dx, dy) from +y towards +x, 0 to 2 pi.
float Angle(float dx, float dy)
{
    // The length must not be zero, or the divisions give no angle; callers first check that the
    // two points differ. For example (0, 1) gives 0, (1, 0) gives pi / 2, and (-1, 0) gives pi / 2
    // from acos, which the next test mirrors to 3 pi / 2.
    const float length = std::sqrt(dx * dx + dy * dy);
    float a = std::acos(dy / length);
    if (dx / length < 0.0f) a = float(2.0 * kPi) - a;
    return a;
}

// A change of angle folded into -pi .. pi: crossing 0 either way is a small turn.
float AngleChange(float from, float to)
{
    // One correction is enough because both angles lie in 0 to 2 pi. From 6.2 to 0.1 the raw
    // change is -6.1, and adding 2 pi makes it a turn of about 0.18.
    float change = to - from;
    if (change > float(kPi)) change -= float(2.0 * kPi);
    else if (change < -float(kPi)) change += float(2.0 * kPi);
    return change;
}

struct Gesture {
    int32_t id = g_next_gesture_id++;
    std::vector<int32_t> targets;
    // -2 until Append sets 0, which means not yet processed. Higher values are steps of the
    // particular gesture, and -1 means finished: Gesture_Update then removes the object at the end
    // of the pass.
    int32_t state = -2;
    // Microseconds. While Process runs, last_time is still the time of the previous pass, because
    // Gesture_Update sets it afterwards.
    uint64_t start_time = 0, last_time = 0;

    virtual ~Gesture() = default;
    virtual Kind GetKind() const = 0;
    virtual void Process(uint64_t now) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool UsesTouch(int32_t touch) const = 0;
    virtual int32_t TouchCount() const = 0;
};

// Held through pointers because Process may append to this list while it runs. The vector may then
// move its elements, but the gesture being processed stays where it is.
std::vector<std::unique_ptr<Gesture>> g_gestures;

template <typename T>
T* Append(uint64_t now)
{
    auto g = std::make_unique<T>();
    g->state = 0;
    g->start_time = g->last_time = now;
    T* raw = g.get();
    g_gestures.push_back(std::move(g));
    return raw;
}

// x and y are the latest window position, px and py the one before, sx and sy the start, and dx
// and dy the last step. The base is shared by the gestures that follow one device.
struct SingleFinger : Gesture {
    int32_t device = -1, view = -1;
    int32_t x = 0, y = 0, px = 0, py = 0, sx = 0, sy = 0, dx = 0, dy = 0;

    bool UsesDevice(int32_t d) const override { return d == device; }
    bool UsesTouch(int32_t) const override { return false; }
    int32_t TouchCount() const override { return 1; }

    void Track()
    {
        // After a release nothing is updated, so the last held position and step remain for the
        // closing events. Drag needs them to work out its flick speed.
        if (!Held(device)) return;
        px = x;
        py = y;
        x = IO_GetRawMouseX(device);
        y = IO_GetRawMouseY(device);
        dx = x - px;
        dy = y - py;
        // The view is looked up until one is found and then kept, so a finger that crosses into
        // another view is still mapped through the first.
        if (view == -1) view = ViewAt(x, y);
    }

    // Maps the current, previous and start points through the same view and stores each in room,
    // window ("raw") and GUI coordinates. The differences are taken after mapping, so a scaled
    // view gives room differences unlike the raw ones.
    MapBuilder EventMap(int32_t cx, int32_t cy, int32_t cpx, int32_t cpy)
    {
        const Mapped at = MapPoint(cx, cy, view), before = MapPoint(cpx, cpy, view), start = MapPoint(sx, sy, view);
        MapBuilder m;
        m("gesture", id)("touch", device)("posX", at.room_x)("posY", at.room_y)("rawposX", cx)("rawposY", cy);
        m("guiposX", at.gui_x)("guiposY", at.gui_y)("diffX", at.room_x - before.room_x)("diffY", at.room_y - before.room_y);
        m("rawdiffX", cx - cpx)("rawdiffY", cy - cpy)("guidiffX", at.gui_x - before.gui_x)("guidiffY", at.gui_y - before.gui_y);
        m("rawstartposX", sx)("rawstartposY", sy)("guistartposX", start.gui_x)("guistartposY", start.gui_y);
        m("viewstartposX", start.room_x)("viewstartposY", start.room_y);
        return m;
    }

    // Measures the step made in the last pass, in inches, and not the way from the start. A finger
    // that creeps along therefore becomes a drag through HeldTooLong instead.
    bool MovedTooFar() const { return Gesture_Distance(float(dx), float(dy)) > g_gesture_settings.drag_distance; }
    bool HeldTooLong(uint64_t now) const { return int64_t(now - start_time) > g_gesture_settings.drag_time; }
    bool NearStart() const { return Gesture_Distance(float(x - sx), float(y - sy)) < g_gesture_settings.double_tap_distance; }

    // Starts the follow-up gesture on the same device with a new id, no targets and its clock at
    // now. It goes to the end of the list, where the loop in Gesture_Update reaches it in the same
    // pass. The caller sets its own state to -1 if it hands over completely.
    template <typename T>
    T* Spawn(uint64_t now, int32_t cx, int32_t cy, int32_t start_x, int32_t start_y)
    {
        T* g = Append<T>(now);
        g->device = device;
        g->x = cx;
        g->y = cy;
        g->sx = start_x;
        g->sy = start_y;
        return g;
    }

    // Collects the targets afresh at the tap position, so each tap of a series goes to the
    // instances under that tap.
    void QueueTap(int32_t cx, int32_t cy, int32_t cpx, int32_t cpy, int32_t count)
    {
        MapBuilder m = EventMap(cx, cy, cpx, cpy);
        m("tapcount", count);
        Gesture_CollectTargets(GESTURE_TAP, cx, cy, &targets, false);
        Queue(GESTURE_TAP, m.map, targets);
    }
};

struct Drag : SingleFinger {
    Kind GetKind() const override { return Kind::Drag; }
    void Process(uint64_t now) override
    {
        Track();
        if (state == 0) {
            // The start is reported at the point where the finger went down, with zero
            // differences, even if the finger has moved on since.
            const MapBuilder m = EventMap(sx, sy, sx, sy);
            Gesture_CollectTargets(GESTURE_DRAG_START, sx, sy, &targets, false);
            // One target list serves the whole drag, so it takes in the instances that listen to
            // any of the drag events. Gesture_DispatchEvents later skips those that have no
            // handler for the event at hand.
            for (int32_t n : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK})
                Gesture_CollectTargets(n, sx, sy, &targets, true);
            Queue(GESTURE_DRAG_START, m.map, targets);
            state = 1;
            return;
        }
        if (Held(device)) {
            if (x != px || y != py) Queue(GESTURE_DRAGGING, EventMap(x, y, px, py).map, targets);
            return;
        }
        // The speed is the last held step divided by the time since the previous pass. A step of
        // 48 pixels over 16 ms is 3000 pixels a second, or 31.25 inches a second at 96 dpi, and
        // that is compared with flick_speed. With no time elapsed the speed counts as zero.
        const double seconds = double(now - last_time) / 1000000.0;
        const float vx = seconds != 0.0 ? float(double(x - px) / seconds) : 0.0f;
        const float vy = seconds != 0.0 ? float(double(y - py) / seconds) : 0.0f;
        const bool flick = Gesture_Distance(vx, vy) > g_gesture_settings.flick_speed;
        MapBuilder m = EventMap(x, y, px, py);
        m("isflick", flick ? 1 : 0);
        Queue(GESTURE_DRAG_END, m.map, targets);
        if (flick) {
            // The instances under the release point join those from the start, so a flick can
            // reach both.
            Gesture_CollectTargets(GESTURE_FLICK, x, y, &targets, true);
            Queue(GESTURE_FLICK, EventMap(x, y, px, py).map, targets);
        }
        state = -1;
    }
};

struct DoubleTap;

// Entered when a finger is released early. The tap_count setting picks the mode: either each tap
// is reported at once with a running count, or a single tap is held back until it is clear that no
// double tap follows.
struct Tap : SingleFinger {
    int32_t tap_count = 0;
    Kind GetKind() const override { return Kind::Tap; }
    void Process(uint64_t now) override;
    void ProcessCounting(uint64_t now);
    void ProcessWaiting(uint64_t now);
};

// Follows the second press. It derives from Tap but replaces Process, so the counting and waiting
// steps of Tap do not run for it.
struct DoubleTap : Tap {
    Kind GetKind() const override { return Kind::DoubleTap; }
    void Process(uint64_t now) override
    {
        Track();
        if (Held(device)) {
            if (!HeldTooLong(now) && !MovedTooFar()) return;
            // The second press turned out to be a hold or a move. In waiting mode the first tap is
            // still unreported and its Tap object has ended, so this gesture queues that tap and
            // starts the drag. In counting mode the Tap is still alive and does both jobs itself.
            if (!g_gesture_settings.tap_count) {
                Spawn<Drag>(now, sx, sy, sx, sy);
                QueueTap(sx, sy, sx, sy, 1);
            }
            state = -1;
            return;
        }
        const MapBuilder m = EventMap(x, y, px, py);
        Gesture_CollectTargets(GESTURE_DOUBLE_TAP, x, y, &targets, false);
        Queue(GESTURE_DOUBLE_TAP, m.map, targets);
        state = -1;
    }
};

void Tap::Process(uint64_t now)
{
    Track();
    if (g_gesture_settings.tap_count) ProcessCounting(now);
    else ProcessWaiting(now);
}

// State 0 reports the first tap, state 1 waits for another press and state 2 waits for its
// release. Three quick taps give tap events with counts 1, 2 and 3, and a double tap event beside
// the second.
void Tap::ProcessCounting(uint64_t now)
{
    if (state == 0) {
        tap_count = 1;
        QueueTap(x, y, px, py, tap_count);
        start_time = now;
        state = 1;
    } else if (state == 1) {
        if (int64_t(now - start_time) > g_gesture_settings.double_tap_time) {
            state = -1;
        } else if (Held(device)) {
            if (NearStart()) {
                // The clock restarts at the press because HeldTooLong in state 2 has to measure
                // this press, not the pause before it.
                start_time = now;
                state = 2;
                // Only the second press of a series starts a double tap; later ones just raise the
                // count.
                if (tap_count == 1) Spawn<DoubleTap>(now, x, y, x, y);
            } else {
                // A press elsewhere ends the series. The gesture is removed before StartOneFinger
                // runs, so the same press begins a new gesture in this update.
                state = -1;
            }
        }
    } else if (state == 2) {
        if (Held(device)) {
            if (HeldTooLong(now) || MovedTooFar()) {
                Spawn<Drag>(now, sx, sy, sx, sy);
                state = -1;
            }
        } else {
            ++tap_count;
            QueueTap(x, y, px, py, tap_count);
            start_time = now;
            state = 1;
        }
    }
}

void Tap::ProcessWaiting(uint64_t now)
{
    // Inside the time window an open finger keeps waiting, and a press near the start passes on to
    // DoubleTap without a tap event. Running out of time or pressing elsewhere falls through to
    // report the single tap.
    if (int64_t(now - start_time) <= g_gesture_settings.double_tap_time) {
        if (!Held(device)) return;
        if (NearStart()) {
            Spawn<DoubleTap>(now, x, y, x, y);
            state = -1;
            return;
        }
    }
    QueueTap(x, y, px, py, 1);
    state = -1;
}

// The first stage of each press: it queues no event itself and only decides what follows. A hold
// or a quick move becomes a drag, an earlier release becomes a tap.
struct Unknown : SingleFinger {
    Kind GetKind() const override { return Kind::Unknown; }
    void Process(uint64_t now) override
    {
        Track();
        if (Held(device)) {
            if (!HeldTooLong(now) && !MovedTooFar()) return;
            Spawn<Drag>(now, sx, sy, sx, sy);
        } else {
            Spawn<Tap>(now, x, y, sx, sy);
        }
        state = -1;
    }
};

struct TwoFinger : Gesture {
    // Touches are kept by id, since their addresses in g_touches change as others come and go. An
    // id is not handed out again before Gesture_Reset, so a new press cannot pass for an old
    // touch.
    int32_t touch1 = -1, touch2 = -1, view = -1;

    bool UsesDevice(int32_t d) const override
    {
        const GestureTouch* a = FindTouch(touch1);
        const GestureTouch* b = FindTouch(touch2);
        return (a != nullptr && a->device == d) || (b != nullptr && b->device == d);
    }
    bool UsesTouch(int32_t t) const override { return t == touch1 || t == touch2; }
    int32_t TouchCount() const override { return 2; }

    // Both touches, or false when either is gone; `ended` when either is released.
    bool Touches(const GestureTouch** a, const GestureTouch** b, bool* ended) const
    {
        *a = FindTouch(touch1);
        *b = FindTouch(touch2);
        // A released touch stays in the list for one pass, which is when `ended` reports it; from
        // the next pass on it is gone and this answers false.
        if (*a == nullptr || *b == nullptr) return false;
        *ended = (*a)->released || (*b)->released;
        return true;
    }

    // The shared head of both maps: the gesture, the devices, both touches' positions.
    MapBuilder EventMap(const GestureTouch& a, const GestureTouch& b) const
    {
        MapBuilder m;
        // "touch1" and "touch2" carry device numbers, not the touch ids the gesture keeps
        // internally.
        m("gesture", id)("touch1", a.device)("touch2", b.device);
        int n = 1;
        for (const GestureTouch* t : {&a, &b}) {
            const GestureSample& s = t->Sample(0);
            const Mapped p = MapPoint(s.x, s.y, view);
            const std::string k = std::to_string(n++);
            m(("posX" + k).c_str(), p.room_x)(("posY" + k).c_str(), p.room_y);
            m(("rawposX" + k).c_str(), s.x)(("rawposY" + k).c_str(), s.y);
            m(("guiposX" + k).c_str(), p.gui_x)(("guiposY" + k).c_str(), p.gui_y);
        }
        return m;
    }
    // Adds one named point to the shared head. The name "pivot" gives the keys pivotX, rawpivotX
    // and guipivotX, and the same with Y.
    MapBuilder PointMap(const GestureTouch& a, const GestureTouch& b, const char* name, float px, float py) const
    {
        MapBuilder m = EventMap(a, b);
        const Mapped p = MapPoint(px, py, view);
        const std::string n = name;
        m((n + "X").c_str(), p.room_x)((n + "Y").c_str(), p.room_y);
        m(("raw" + n + "X").c_str(), px)(("raw" + n + "Y").c_str(), py);
        m(("gui" + n + "X").c_str(), p.gui_x)(("gui" + n + "Y").c_str(), p.gui_y);
        return m;
    }
};

float TouchDistance(const GestureTouch& a, const GestureTouch& b)
{
    const GestureSample &s = a.Sample(0), &t = b.Sample(0);
    return Gesture_Distance(float(t.x - s.x), float(t.y - s.y));
}

bool Moved(const GestureTouch& t)
{
    // The first sample of a touch has nothing to be compared with, so it counts as no movement.
    if (t.Count() < 2) return false;
    return t.Sample(0).x != t.Sample(1).x || t.Sample(0).y != t.Sample(1).y;
}

struct Pinch : TwoFinger {
    // The midpoint is fixed when the pinch starts and reported unchanged until it ends; the
    // distances are in inches.
    float mid_x = 0, mid_y = 0, start_distance = 0, last_distance = 0;

    Kind GetKind() const override { return Kind::Pinch; }
    void QueueScaled(int32_t kind, const GestureTouch& a, const GestureTouch& b, double relative, double absolute)
    {
        MapBuilder m = PointMap(a, b, "midpoint", mid_x, mid_y);
        m("relativescale", relative)("absolutescale", absolute);
        Queue(kind, m.map, targets);
    }
    void Process(uint64_t) override
    {
        const GestureTouch *a, *b;
        bool ended = false;
        // Reached in state 1 when a finger lifted in the very pass that sent the start event:
        // state 0 returns before looking at `ended`, and one pass later the touch is gone. The end
        // is still sent, with an empty map, because no positions are left to report.
        if (!Touches(&a, &b, &ended)) {
            if (state == 1) Queue(GESTURE_PINCH_END, MapBuilder().map, targets);
            state = -1;
            return;
        }
        if (state == 0) {
            mid_x = float(a->Sample(0).x + b->Sample(0).x) / 2.0f;
            mid_y = float(a->Sample(0).y + b->Sample(0).y) / 2.0f;
            Gesture_CollectTargets(GESTURE_PINCH_IN, int32_t(mid_x), int32_t(mid_y), &targets, false);
            for (int32_t n : {GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END})
                Gesture_CollectTargets(n, int32_t(mid_x), int32_t(mid_y), &targets, true);
            start_distance = last_distance = TouchDistance(*a, *b);
            view = ViewAt(mid_x, mid_y);
            QueueScaled(GESTURE_PINCH_START, *a, *b, 1, 1);
            state = 1;
            return;
        }
        if (ended) {
            QueueScaled(GESTURE_PINCH_END, *a, *b, 1, 1);
            state = -1;
            return;
        }
        if (!Moved(*a) && !Moved(*b)) return;
        const float d = TouchDistance(*a, *b);
        // Absolute compares with the start and relative with the last distance used. Starting at 2
        // inches, with 2.5 last and 3 now, absolute is 1.5 and relative is 1.2. Fingers that
        // started on one spot have no ratio, so 1 is used.
        const float absolute = start_distance != 0.0f ? d / start_distance : 1.0f;
        if (!(last_distance > 0.0f)) return;
        const float relative = d / last_distance;
        last_distance = d;
        // Fingers that moved without changing their distance, as in a pure rotation, give exactly
        // 1 and no event.
        if (relative > 1.0f) QueueScaled(GESTURE_PINCH_OUT, *a, *b, relative, absolute);
        else if (relative < 1.0f) QueueScaled(GESTURE_PINCH_IN, *a, *b, relative, absolute);
    }
};

bool Coincide(const GestureTouch& a, const GestureTouch& b)
{
    // Two touches on one spot have no direction between them, and Angle would divide by zero, so
    // callers test this first.
    return a.Sample(0).ix == b.Sample(0).ix && a.Sample(0).iy == b.Sample(0).iy;
}

float PairAngle(const GestureSample& a, const GestureSample& b) { return Angle(b.ix - a.ix, b.iy - a.iy); }

struct Rotate : TwoFinger {
    float pivot_x = 0, pivot_y = 0, start_angle = 0, last_angle = 0, total = 0;

    Kind GetKind() const override { return Kind::Rotate; }
    void QueueTurn(int32_t kind, const GestureTouch& a, const GestureTouch& b, double relative, double absolute)
    {
        MapBuilder m = PointMap(a, b, "pivot", pivot_x, pivot_y);
        m("relativeangle", relative)("absoluteangle", absolute);
        Queue(kind, m.map, targets);
    }
    void Process(uint64_t) override
    {
        const GestureTouch *a, *b;
        bool ended = false;
        if (!Touches(&a, &b, &ended)) {
            if (state == 1) Queue(GESTURE_ROTATE_END, MapBuilder().map, targets);
            state = -1;
            return;
        }
        if (state == 0) {
            pivot_x = float(a->Sample(0).x + b->Sample(0).x) / 2.0f;
            pivot_y = float(a->Sample(0).y + b->Sample(0).y) / 2.0f;
            Gesture_CollectTargets(GESTURE_ROTATING, int32_t(pivot_x), int32_t(pivot_y), &targets, false);
            for (int32_t n : {GESTURE_ROTATE_START, GESTURE_ROTATE_END})
                Gesture_CollectTargets(n, int32_t(pivot_x), int32_t(pivot_y), &targets, true);
            if (!Coincide(*a, *b)) start_angle = last_angle = PairAngle(a->Sample(0), b->Sample(0));
            view = ViewAt(pivot_x, pivot_y);
            QueueTurn(GESTURE_ROTATE_START, *a, *b, 0, 0);
            state = 1;
            return;
        }
        if (ended) {
            QueueTurn(GESTURE_ROTATE_END, *a, *b, 0, double(total) * kRadiansToDegrees);
            state = -1;
            return;
        }
        if (Coincide(*a, *b)) return;
        const float angle = PairAngle(a->Sample(0), b->Sample(0));
        if (angle == last_angle) return;
        const float change = AngleChange(last_angle, angle);
        // Summing the folded changes lets the total run past a full circle: one and a half turns
        // report 540 degrees, not 180.
        total += change;
        last_angle = angle;
        QueueTurn(GESTURE_ROTATING, *a, *b, double(change) * kRadiansToDegrees, double(total) * kRadiansToDegrees);
    }
};

void AddSample(GestureTouch& t, uint64_t now, int32_t x, int32_t y)
{
    double dpi_x, dpi_y;
    Dpi(&dpi_x, &dpi_y);
    GestureSample s{now, x, y, float(x / dpi_x), float(y / dpi_y), 0.0f, 0.0f};
    if (t.Count() > 0) {
        const GestureSample& p = t.Sample(0);
        if (now != p.time) {
            const float seconds = float(double(now - p.time) / 1000000.0);
            // Speed in inches per second since the previous sample. Two samples with the same time
            // keep zero speed instead of dividing by zero.
            s.vx = (s.ix - p.ix) / seconds;
            s.vy = (s.iy - p.iy) / seconds;
        }
    }
    t.ring[t.head] = s;
    t.head = (t.head + 1) % GESTURE_RING;
    // head is the next slot to write. When it catches up with tail the oldest sample is dropped,
    // so at most GESTURE_RING - 1 samples are kept.
    if (t.head == t.tail) t.tail = (t.tail + 1) % GESTURE_RING;
}

void TrackTouches(uint64_t now)
{
    // Touches released in the previous pass go first. Those released now are only marked below, so
    // that two-finger gestures see the release once with its last positions.
    std::erase_if(g_touches, [](const GestureTouch& t) { return t.released; });
    for (GestureTouch& t : g_touches) {
        if (Held(t.device)) {
            AddSample(t, now, IO_GetRawMouseX(t.device), IO_GetRawMouseY(t.device));
        } else {
            t.released = true;
            t.release_time = now;
        }
    }
    for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d) {
        if (!Held(d)) continue;
        bool tracked = false;
        for (const GestureTouch& t : g_touches) tracked = tracked || t.device == d;
        if (tracked) continue;
        GestureTouch t;
        t.device = d;
        t.id = g_next_touch_id++;
        AddSample(t, now, IO_GetRawMouseX(d), IO_GetRawMouseY(d));
        // Kept apart from the ring, which overwrites old samples; PinchStarts measures movement
        // from here.
        t.start = t.Sample(0);
        g_touches.push_back(t);
    }
}

void StartOneFinger(uint64_t now)
{
    for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d) {
        if (!Held(d)) continue;
        bool used = false;
        // Two-finger gestures count as well, so a finger in a pinch or rotation does not begin
        // another one-finger gesture. Finished gestures have been removed by now and do not block
        // the device.
        for (const auto& g : g_gestures) used = used || g->UsesDevice(d);
        if (used) continue;
        Unknown* g = Append<Unknown>(now);
        g->device = d;
        g->x = g->sx = IO_GetRawMouseX(d);
        g->y = g->sy = IO_GetRawMouseY(d);
    }
}

// Whether a pair may start a gesture of this kind: none of that kind on both
// touches, and no two-finger gesture on exactly one of them.
bool PairFree(const GestureTouch& a, const GestureTouch& b, Kind kind)
{
    for (const auto& g : g_gestures) {
        if (g->TouchCount() != 2) continue;
        const bool ua = g->UsesTouch(a.id), ub = g->UsesTouch(b.id);
        if (ua && ub && g->GetKind() == kind) return false;
        // With a pinch on touches 1 and 2, a rotation on the same pair may start, but nothing may
        // start on 1 and 3.
        if (ua != ub) return false;
    }
    return true;
}

struct Vec {
    float x, y;
    float Length() const { return std::sqrt(x * x + y * y); }
    Vec Unit() const
    {
        const float l = Length();
        // A zero vector stays zero, so its dot products are 0 and not NaN.
        return l > 0.0f ? Vec{x / l, y / l} : Vec{0.0f, 0.0f};
    }
    float Dot(Vec o) const { return x * o.x + y * o.y; }
};

bool PinchStarts(const GestureTouch& a, const GestureTouch& b)
{
    const Vec m1{a.Sample(0).ix - a.start.ix, a.Sample(0).iy - a.start.iy};
    const Vec m2{b.Sample(0).ix - b.start.ix, b.Sample(0).iy - b.start.iy};
    const float l1 = m1.Length(), l2 = m2.Length();
    // Movement counts from where each touch began, in inches, and one finger going far enough will
    // do.
    if (!(l1 > g_gesture_settings.pinch_distance || l2 > g_gesture_settings.pinch_distance)) return false;
    const Vec u = Vec{b.Sample(0).ix - a.Sample(0).ix, b.Sample(0).iy - a.Sample(0).iy}.Unit();
    // u points from a to b. c1 is the cosine between the movement of a and that direction, and c2
    // is negated to match, so for either finger 1 means straight towards the other and -1 straight
    // away.
    const float c1 = m1.Unit().Dot(u), c2 = -m2.Unit().Dot(u);
    const float towards = float(std::cos(g_gesture_settings.pinch_angle_towards * kPi / 180.0));
    const float away = -float(std::cos(g_gesture_settings.pinch_angle_away * kPi / 180.0));
    const float opposing = -float(std::cos(g_gesture_settings.pinch_opposing_angle * kPi / 180.0));
    // With both angles at 45 degrees, for example, a finger fires above 0.707 or below -0.707,
    // that is within 45 degrees of the line between the fingers.
    auto fires = [&](float c) { return c > towards || c < away; };
    // A finger that has hardly moved has no useful direction, so the other one decides alone.
    if (l1 < 0.001f && l2 >= 0.001f) return fires(c2);
    if (l2 < 0.001f) return fires(c1);
    // When both move they must go in roughly opposite ways. Two fingers swiping side by side have
    // a product near 1 and are refused here.
    if (!(m1.Unit().Dot(m2.Unit()) < opposing)) return false;
    return fires(c1) || fires(c2);
}

bool RotationStarts(const GestureTouch& a, const GestureTouch& b, uint64_t now)
{
    // Signed, so that a window longer than the clock's present value gives a negative cutoff
    // instead of wrapping round.
    const int64_t cutoff = int64_t(now) - g_gesture_settings.rotate_time;
    int32_t i = 0, j = 0;
    bool first = true;
    float previous = 0.0f, total = 0.0f;
    // Walks back from the newest samples and adds up the turn between the fingers. The sum
    // therefore runs backwards in time, which does not matter as only its size is tested.
    for (;;) {
        const GestureSample &s = a.Sample(i), &t = b.Sample(j);
        // Pairs on the same spot have no angle; they are passed over and the previous angle is
        // kept.
        if (s.ix != t.ix || s.iy != t.iy) {
            const float angle = PairAngle(s, t);
            if (!first) {
                const float change = AngleChange(previous, angle);
                if (total != 0.0f && (total + change > 0.0f) != (total > 0.0f)) break;  // the turn reverses
                total += change;
            }
            first = false;
            previous = angle;
        }
        if (int64_t(s.time) < cutoff && int64_t(t.time) < cutoff) break;
        // The finger with the newer sample steps back, and both do on equal times. With times 300
        // and 200 only the first moves, which keeps the two histories side by side.
        const bool back_a = s.time >= t.time, back_b = t.time >= s.time;
        if ((back_a && i + 1 >= a.Count()) || (back_b && j + 1 >= b.Count())) break;
        i += back_a ? 1 : 0;
        j += back_b ? 1 : 0;
    }
    const GestureSample &s = a.Sample(i), &t = b.Sample(j);
    const int64_t older = int64_t(std::min(s.time, t.time));
    // The walk must have reached back to the cutoff. A reversal or a short history that stops it
    // earlier means no rotation, however large the turn so far.
    return older <= cutoff && std::fabs(total) > g_gesture_settings.rotate_angle * float(kPi / 180.0);
}

template <typename T>
void StartPairs(uint64_t now, Kind kind, bool (*starts)(const GestureTouch&, const GestureTouch&, uint64_t))
{
    for (size_t i = 0; i < g_touches.size(); ++i) {
        for (size_t j = i + 1; j < g_touches.size(); ++j) {
            const GestureTouch &a = g_touches[i], &b = g_touches[j];
            if (a.released || b.released || !PairFree(a, b, kind) || !starts(a, b, now)) continue;
            // Appending at once lets PairFree see this gesture for the remaining pairs, so with
            // three fingers down one finger cannot end up in two pinches.
            T* g = Append<T>(now);
            g->touch1 = a.id;
            g->touch2 = b.id;
        }
    }
}

bool PinchStartsAt(const GestureTouch& a, const GestureTouch& b, uint64_t) { return PinchStarts(a, b); }

}  // namespace

GestureSettings& Gesture_Settings() { return g_gesture_settings; }
GestureServices& Gesture_Services() { return g_gesture_services; }
const std::vector<GestureTouch>& Gesture_Touches() { return g_touches; }
const std::vector<GestureEvent>& Gesture_Events() { return g_events; }

float Gesture_Distance(float dx, float dy)
{
    double dpi_x, dpi_y;
    Dpi(&dpi_x, &dpi_y);
    // Each axis is scaled by its own dpi, so the result is in inches: 96 pixels at 96 dpi is 1.
    // Given pixels per second it yields inches per second, as the flick test uses it.
    const float ix = float(dx / dpi_x), iy = float(dy / dpi_y);
    return std::sqrt(ix * ix + iy * iy);
}

void Gesture_CollectTargets(int32_t number, int32_t x, int32_t y, std::vector<int32_t>* targets, bool append)
{
    if (!append) targets->clear();
    // Only ids from earlier calls are searched for duplicates, which is what the appending calls
    // for several event numbers need.
    const size_t before = targets->size();
    int32_t rx = x, ry = y;
    if (g_gesture_services.window_to_room) g_gesture_services.window_to_room(-1, x, y, &rx, &ry);
    const InputEventHooks& hooks = IO_EventHooks();
    const uint64_t stamp = Instance_TakePassStamp();
    const ObjectEventList& list = Object_EventList(EVENT_GESTURE, number);
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* o = Object_Get(list.items[k]);
        if (o == nullptr) continue;
        for (auto* node = o->instances.head; node != nullptr; node = node->next) {
            CInstance* i = node->item;
            if (!Event_Eligible(i, stamp)) continue;
            bool inside;
            if (hooks.instance_contains_point) {
                inside = hooks.instance_contains_point(i, float(rx), float(ry));
            } else {
                // The box may be out of date after an instance has changed, so it is refreshed
                // before the test, whose edges count as inside.
                if (i->bbox_dirty) Compute_BoundingBox(i, false);
                inside = rx >= i->bbox_left && rx <= i->bbox_right && ry >= i->bbox_top && ry <= i->bbox_bottom;
            }
            if (!inside) continue;
            bool known = false;
            for (size_t n = 0; n < before && !known; ++n) known = (*targets)[n] == i->id;
            if (!known) targets->push_back(i->id);
        }
    }
}

void Gesture_DispatchEvents()
{
    int32_t& event_data = RunnerVariable_EventData();
    for (const GestureEvent& e : g_events) {
        const uint64_t stamp = Instance_TakePassStamp();
        event_data = e.map;
        for (int32_t id : e.targets) {
            // Targets are ids because a drag or pinch can outlive an instance; one that no longer
            // exists is skipped.
            CInstance* i = Instance_Find(id);
            if (i == nullptr || !Event_Eligible(i, stamp)) continue;
            CObject* o = Object_Get(i->object_index);
            // The list was gathered for several event kinds, so the object must have a handler for
            // this one.
            if (o != nullptr && o->HasEvent(EVENT_GESTURE, e.kind)) PerformEventOnInstance(i, i, EVENT_GESTURE, e.kind);
        }
        const int32_t global = Gesture_EventNumber(e.kind, true);
        const ObjectEventList& list = Object_EventList(EVENT_GESTURE, global);
        // Works on a copy, as the handlers run below may change the event list while it is being
        // walked.
        const std::vector<int32_t> objects(list.items, list.items + list.count);
        for (int32_t index : objects) {
            CObject* o = Object_Get(index);
            if (o == nullptr) continue;
            for (auto* node = o->instances.head; node != nullptr;) {
                CInstance* i = node->item;
                // Advances before the event runs, because the handler may take the current
                // instance off this list.
                node = node->next;
                if (Event_Eligible(i, stamp)) PerformEventOnInstance(i, i, EVENT_GESTURE, global);
            }
        }
        event_data = -1;
    }
}

void Gesture_Update()
{
    if (!Header_Settings().second_generation) return;
    FreeEvents();
    const uint64_t now = uint64_t(Timing_GetMicroseconds());
    TrackTouches(now);
    // An index and a fresh size each round are needed because Process can append: spawned gestures
    // are reached in this pass, and iterators would not survive the growth.
    for (size_t k = 0; k < g_gestures.size(); ++k) {
        Gesture* g = g_gestures[k].get();
        g->Process(now);
        g->last_time = now;
    }
    Gesture_DispatchEvents();
    // Removal waits until the loop is over, so indices stay valid in it, and comes before the new
    // starts, so finished gestures do not block a device or pair. Gestures started below are first
    // processed in the next update.
    std::erase_if(g_gestures, [](const std::unique_ptr<Gesture>& g) { return g->state == -1; });
    StartOneFinger(now);
    StartPairs<Pinch>(now, Kind::Pinch, PinchStartsAt);
    StartPairs<Rotate>(now, Kind::Rotate, RotationStarts);
}

// Drops gestures and events with their maps, but keeps tracked touches, id counters and settings.
void Gesture_Free()
{
    g_gestures.clear();
    FreeEvents();
}

// Returns the settings to their defaults and the ids to 0; the services stay installed. Touches
// must go together with the counter, or a new touch could share the id of an old one.
void Gesture_Reset()
{
    Gesture_Free();
    g_touches.clear();
    g_next_touch_id = g_next_gesture_id = 0;
    g_gesture_settings = GestureSettings{};
}
