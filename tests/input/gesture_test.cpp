// Gestures from scripted pointer devices and a hand-driven clock: touches
// and their sample rings, one-finger taps, double taps, drags and flicks,
// two-finger pinches and rotations, their maps, targets and settings.
#include "input_test_support.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/values/fetch.h"
#include "core/system/timing.h"
#include "input/gesture.h"
#include "runner/datafile/game_header.h"
#include "runner/variables/variables_runner.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Microseconds. Step moves this by hand, so a time limit runs out at an exact step and the tests
// can count steps.
int64_t g_gesture_now = 0;
int64_t ClockGesture() { return g_gesture_now; }

using Pairs = std::vector<std::pair<std::string, double>>;
// The live maps by id. create_map puts an entry here and destroy_map erases it, so whether an id
// is present tells whether its map still exists.
std::map<int32_t, Pairs>& Maps()
{
    static std::map<int32_t, Pairs> maps;
    return maps;
}
// Ids rise and are not reused within a test, so a destroyed map can't be mistaken for a newer one.
int32_t g_next_map = 0;

// An event copied out of the gesture code, with its pairs in the order they were added. The copy
// stays readable after the event's own map has been destroyed.
struct Seen {
    int32_t kind;
    Pairs map;
    std::vector<int32_t> targets;
    // Returns the first pair with this key. A missing key fails the test without stopping it, and
    // the NaN returned equals nothing, so an EXPECT_EQ on the result fails as well.
    double Get(const std::string& key) const
    {
        for (const auto& [k, v] : map)
            if (k == key) return v;
        ADD_FAILURE() << "no key " << key << " in an event of kind " << kind;
        return NAN;
    }
};

class Gestures : public InputWorld {
protected:
    void SetUp() override
    {
        InputWorld::SetUp();
        Header_ResetSettings();
        // Has to follow the settings reset. Without this flag no touch is tracked at all, as
        // FirstGenerationDataTracksNothing checks.
        Header_Settings().second_generation = true;
        g_gesture_now = 1000000;
        Timing_SetClock(ClockGesture);
        Maps().clear();
        g_next_map = 0;
        GestureServices& s = Gesture_Services();
        // At 100 DPI a pixel is 0.01 inch, so inches and speeds can be worked out by eye: x = 69
        // is 0.69 inch.
        s.dpi = [](double* x, double* y) { *x = *y = 100.0; };
        s.create_map = [] {
            // The entry is made even before a pair is added, so a map without pairs still counts
            // as live.
            Maps()[g_next_map] = {};
            return g_next_map++;
        };
        s.map_add_real = [](int32_t map, const char* key, double value) { Maps()[map].push_back({key, value}); };
        s.destroy_map = [](int32_t map) { Maps().erase(map); };
    }
    void TearDown() override
    {
        // Touches, clock, settings and event data belong to the whole process and would otherwise
        // reach the next test.
        Gesture_Reset();
        Timing_SetClock(nullptr);
        Header_ResetSettings();
        RunnerVariable_Reset();
        InputWorld::TearDown();
    }

    // Sets the button and the position together, so the next Step sees the touch begin at (x, y).
    static void Press(int32_t device, int32_t x, int32_t y)
    {
        IO_State().mouse.held[device][0] = 1;
        Move(device, x, y);
    }
    static void Move(int32_t device, int32_t x, int32_t y)
    {
        IO_State().mouse.device_x[device] = x;
        IO_State().mouse.device_y[device] = y;
    }
    // The position stays as it was, so the release is seen where the finger last stood.
    static void Release(int32_t device) { IO_State().mouse.held[device][0] = 0; }

    // One step 10 ms after the last; the events it queued, maps copied.
    std::vector<Seen> Step(int64_t microseconds = 10000)
    {
        // The clock moves before the update, so samples of successive steps are one full interval
        // apart.
        g_gesture_now += microseconds;
        Gesture_Update();
        std::vector<Seen> out;
        // The maps must be copied now, because the next update destroys them.
        for (const GestureEvent& e : Gesture_Events()) out.push_back({e.kind, Maps()[e.map], e.targets});
        all_.insert(all_.end(), out.begin(), out.end());
        return out;
    }
    static std::vector<int32_t> Kinds(const std::vector<Seen>& events)
    {
        std::vector<int32_t> kinds;
        for (const Seen& e : events) kinds.push_back(e.kind);
        return kinds;
    }
    // Events of the kinds 6..12 only.
    static std::vector<Seen> TwoFinger(const std::vector<Seen>& events)
    {
        // One-finger events of the same step are dropped, so tests with two fingers compare
        // pinches and rotations alone. Only the lower bound is checked, which relies on no
        // one-finger kind being numbered above it.
        std::vector<Seen> out;
        for (const Seen& e : events)
            if (e.kind >= GESTURE_PINCH_START) out.push_back(e);
        return out;
    }

    // Everything raised since the test began or last cleared it, for tests that care about the
    // sequence and not about the step.
    std::vector<Seen> all_;
};

// Seventy samples with x from 0 to 69 overfill the ring. Sample(0) is the newest, 69, and
// Sample(62) the oldest kept, 69 - 62 = 7. The start is held apart from the ring, so it still
// shows x = 0.
TEST_F(Gestures, ARingKeepsThe63NewestSamplesAndTheFirstAsStart)
{
    Press(0, 0, 0);
    for (int k = 0; k < 70; ++k) {
        Move(0, k, 0);
        Step();
    }
    ASSERT_EQ(Gesture_Touches().size(), 1u);
    const GestureTouch& t = Gesture_Touches()[0];
    EXPECT_EQ(t.Count(), 63);
    EXPECT_EQ(t.Sample(0).x, 69);
    EXPECT_EQ(t.Sample(62).x, 7);
    EXPECT_EQ(t.start.x, 0);
    EXPECT_FLOAT_EQ(t.Sample(0).ix, 0.69f);
    EXPECT_NEAR(t.Sample(0).vx, 1.0f, 1e-4f) << "1 pixel in 10 ms at 100 DPI";
    // The first sample has no earlier one to measure a speed against.
    EXPECT_EQ(t.start.vx, 0.0f);

    Release(0);
    Step();
    ASSERT_EQ(Gesture_Touches().size(), 1u) << "a released touch stays one step";
    EXPECT_TRUE(Gesture_Touches()[0].released);
    // The time is that of the step which saw the button up.
    EXPECT_EQ(Gesture_Touches()[0].release_time, uint64_t(g_gesture_now));
    Step();
    EXPECT_TRUE(Gesture_Touches().empty());
}

TEST_F(Gestures, FirstGenerationDataTracksNothing)
{
    Header_Settings().second_generation = false;
    Press(0, 5, 5);
    Step();
    Release(0);
    // These 200 ms outlast the default double tap time of 0.1 s, so a tap held back until then
    // would show up too.
    for (int k = 0; k < 20; ++k) EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(Gesture_Touches().empty());
}

// Step 1 sees the press, so step n comes (n - 1) * 10 ms after it. Step 17 is at exactly 0.16 s,
// which is not yet more than the drag time; step 18, at 0.17 s, starts the drag.
TEST_F(Gestures, APressHeldStillBecomesADragAtThePressPoint)
{
    Press(0, 50, 40);
    std::vector<Seen> events;
    int steps = 0;
    // The bound ends the loop if no event ever comes; the ASSERT after it then reports the empty
    // list.
    while (events.empty() && steps < 30) {
        events = Step();
        ++steps;
    }
    ASSERT_EQ(Kinds(events), std::vector<int32_t>{GESTURE_DRAG_START});
    EXPECT_EQ(steps, 18) << "the first step more than 0.16 s after the press was seen";
    EXPECT_EQ(events[0].Get("rawposX"), 50);
    EXPECT_EQ(events[0].Get("rawstartposY"), 40);
    EXPECT_TRUE(Step().empty()) << "a drag that does not move raises nothing";
    Move(0, 53, 40);
    const std::vector<Seen> moved = Step();
    ASSERT_EQ(Kinds(moved), std::vector<int32_t>{GESTURE_DRAGGING});
    // 53 - 50 = 3 pixels since the step before.
    EXPECT_EQ(moved[0].Get("rawdiffX"), 3);
}

// With counting, each tap is raised and the second adds a double tap. Without it, the pair gives
// the double tap alone. The second press is seen 10 ms after the first release and one pixel away,
// well within the default limits.
TEST_F(Gestures, TwoQuickTapsByTapCountMode)
{
    struct Case {
        bool counting;
        std::vector<int32_t> want;
    };
    const Case cases[] = {
        {true, {GESTURE_TAP, GESTURE_TAP, GESTURE_DOUBLE_TAP}},
        {false, {GESTURE_DOUBLE_TAP}},
    };
    for (const Case& c : cases) {
        // Drops the touches and taps of the previous case, which could otherwise pair with the
        // first tap of this one.
        Gesture_Reset();
        all_.clear();
        Gesture_Settings().tap_count = c.counting;
        Press(0, 20, 20);
        Step();
        Release(0);
        Step();
        Press(0, 21, 20);
        Step();
        Release(0);
        Step();
        // 200 ms of quiet, longer than the double tap time, so a single tap raised late would end
        // up in all_ and break the comparison.
        for (int k = 0; k < 20; ++k) Step();
        EXPECT_EQ(Kinds(all_), c.want) << "counting " << c.counting;
        if (c.counting) {
            EXPECT_EQ(all_[0].Get("tapcount"), 1);
            EXPECT_EQ(all_[1].Get("tapcount"), 2);
        }
    }
}

// A lone tap can't be told from the first half of a double tap until the time is over. Ten steps
// after the release make exactly 0.1 s, which is not enough, so the tap comes at the eleventh,
// after 110000 microseconds.
TEST_F(Gestures, WithoutTapCountingASingleTapWaitsOutTheDoubleTapTime)
{
    Gesture_Settings().tap_count = false;
    Press(0, 20, 20);
    Step();
    Release(0);
    Step();
    const int64_t released_at = g_gesture_now;
    std::vector<Seen> events;
    while (events.empty() && g_gesture_now - released_at < 1000000) events = Step();
    ASSERT_EQ(Kinds(events), std::vector<int32_t>{GESTURE_TAP});
    EXPECT_EQ(g_gesture_now - released_at, 110000) << "the first step more than 0.1 s after the release";
    EXPECT_EQ(events[0].Get("tapcount"), 1);
}

// The default flick speed is 2 inches per second. Three pixels per 10 ms step are 0.03 inch in
// 0.01 s, or 3 inches per second, a flick; one pixel gives 1 and only ends the drag. The drag end
// comes first and already tells the outcome in its isflick.
TEST_F(Gestures, ReleaseSpeedDecidesTheFlick)
{
    struct Case {
        int32_t pixels_per_step;  // 10 ms steps at 100 DPI: 3 is 3 inches per second
        double isflick;
        std::vector<int32_t> want_at_release;
    };
    const Case cases[] = {
        {3, 1, {GESTURE_DRAG_END, GESTURE_FLICK}},
        {1, 0, {GESTURE_DRAG_END}},
    };
    for (const Case& c : cases) {
        Gesture_Reset();
        Press(0, 100, 100);
        for (int k = 0; k < 20; ++k) Step();  // a drag by holding
        int32_t x = 100;
        // The speed comes from these moving steps. Release keeps the position, so the step that
        // sees it adds no motion of its own.
        for (int k = 0; k < 3; ++k) {
            x += c.pixels_per_step;
            Move(0, x, 100);
            Step();
        }
        Release(0);
        const std::vector<Seen> events = Step();
        ASSERT_EQ(Kinds(events), c.want_at_release) << c.pixels_per_step;
        EXPECT_EQ(events[0].Get("isflick"), c.isflick);
    }
}

// Pairs are compared as a sequence, so adding, dropping or moving a key in the map fails here.
TEST_F(Gestures, OneFingerMapsCarryTheirPairsInOrder)
{
    Press(0, 20, 30);
    Step();
    Release(0);
    const std::vector<Seen> events = Step();
    ASSERT_EQ(Kinds(events), std::vector<int32_t>{GESTURE_TAP});
    std::vector<std::string> keys;
    for (const auto& [k, v] : events[0].map) keys.push_back(k);
    const std::vector<std::string> want = {
        "gesture", "touch", "posX", "posY", "rawposX", "rawposY", "guiposX", "guiposY", "diffX", "diffY",
        "rawdiffX", "rawdiffY", "guidiffX", "guidiffY", "rawstartposX", "rawstartposY", "guistartposX",
        "guistartposY", "viewstartposX", "viewstartposY", "tapcount"};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(events[0].Get("touch"), 0);
    EXPECT_EQ(events[0].Get("posX"), 20) << "no view service: room = window";
}

// Devices 0 and 1 at (cx -+ d, cy).
void PlacePair(int32_t cx, int32_t cy, int32_t d)
{
    IO_State().mouse.device_x[0] = cx - d;
    IO_State().mouse.device_x[1] = cx + d;
    IO_State().mouse.device_y[0] = IO_State().mouse.device_y[1] = cy;
}

TEST_F(Gestures, SpreadingFingersPinchOutToTwiceTheStartDistance)
{
    Press(0, 0, 0);
    Press(1, 0, 0);
    int32_t d = 50;
    // Replaces the pressed positions before the first step, so the shared point (0, 0) is never
    // sampled.
    PlacePair(300, 200, d);
    Step();
    std::vector<Seen> pinch;
    while (pinch.empty() && d < 100) {
        d += 5;
        PlacePair(300, 200, d);
        pinch = TwoFinger(Step());
    }
    ASSERT_FALSE(pinch.empty());
    ASSERT_EQ(pinch[0].kind, GESTURE_PINCH_START);
    EXPECT_EQ(pinch[0].Get("absolutescale"), 1);
    EXPECT_EQ(pinch[0].Get("midpointX"), 300);
    // Scale 1 belongs to the distance at the step that raised the start, not to the distance at
    // the press.
    const int32_t start = d;
    std::vector<Seen> last;
    // d grows by 5 from a multiple of 5, so it lands on 2 * start exactly and the last absolute
    // scale is 2.
    while (d < 2 * start) {
        d += 5;
        PlacePair(300, 200, d);
        last = TwoFinger(Step());
        ASSERT_EQ(Kinds(last), std::vector<int32_t>{GESTURE_PINCH_OUT}) << d;
        EXPECT_GT(last[0].Get("relativescale"), 1.0);
    }
    EXPECT_NEAR(last[0].Get("absolutescale"), 2.0, 1e-6);
    std::vector<std::string> keys;
    for (const auto& [k, v] : last[0].map) keys.push_back(k);
    const std::vector<std::string> want = {
        "gesture", "touch1", "touch2", "posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1", "posX2",
        "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2", "midpointX", "midpointY", "rawmidpointX",
        "rawmidpointY", "guimidpointX", "guimidpointY", "relativescale", "absolutescale"};
    EXPECT_EQ(keys, want);
    // Ten less than the last d: the fingers close in and the same pinch turns inward without
    // ending first.
    d -= 10;
    PlacePair(300, 200, d);
    EXPECT_EQ(Kinds(TwoFinger(Step())), std::vector<int32_t>{GESTURE_PINCH_IN});
    Release(1);
    const std::vector<Seen> end = TwoFinger(Step());
    ASSERT_EQ(Kinds(end), std::vector<int32_t>{GESTURE_PINCH_END});
    // The end carries neutral scales, not the last ones reached.
    EXPECT_EQ(end[0].Get("relativescale"), 1);
    EXPECT_EQ(end[0].Get("absolutescale"), 1);
}

// Both fingers move by (5, 2) each step, so the vector between them stays (100, 0) while each
// travels 100 pixels sideways. Long movement alone must not count as a pinch.
TEST_F(Gestures, TwoFingersMovingTogetherStartNoPinch)
{
    Press(0, 100, 100);
    Press(1, 200, 100);
    Step();
    for (int k = 1; k <= 20; ++k) {
        Move(0, 100 + 5 * k, 100 + 2 * k);
        Move(1, 200 + 5 * k, 100 + 2 * k);
        for (const Seen& e : Step()) EXPECT_TRUE(e.kind < GESTURE_PINCH_START || e.kind > GESTURE_PINCH_END) << k;
    }
}

// Devices 0 and 1 on a circle of radius 1000 around (2000, 2000), the
// vector from 0 to 1 at `angle` radians from +y towards +x.
void PlaceAtAngle(double angle)
{
    // The wide radius keeps the error of rounding to whole pixels small, at most about 0.04
    // degrees.
    IO_State().mouse.device_x[0] = IO_State().mouse.device_y[0] = 2000;
    IO_State().mouse.device_x[1] = 2000 + int32_t(std::lround(1000 * std::sin(angle)));
    IO_State().mouse.device_y[1] = 2000 + int32_t(std::lround(1000 * std::cos(angle)));
}

// The angle the rounded positions really make, folded into 0 to 2 pi. The rounding can exceed the
// 0.01 degrees the rotation test allows, so expected turns are computed from this and not from the
// angle asked for.
double PlacedAngle()
{
    const double dx = IO_State().mouse.device_x[1] - 2000, dy = IO_State().mouse.device_y[1] - 2000;
    // With dx given first the angle runs from +y towards +x, matching PlaceAtAngle. A result of
    // about -0.083 becomes 6.2.
    const double a = std::atan2(dx, dy);
    return a < 0 ? a + 2 * M_PI : a;
}

// Turning from 0.1 down to 6.2 radians passes zero. The plain difference is about +349.5 degrees,
// but the event must report the short way round, about -10.5.
TEST_F(Gestures, RotationsCrossingAngleZeroTurnALittle)
{
    Gesture_Settings().rotate_time = 0;  // one step of history is enough
    Press(0, 0, 0);
    Press(1, 0, 0);
    PlaceAtAngle(0.3);
    Step();
    PlaceAtAngle(0.1);
    Step();  // a turn of 11 degrees: the rotation starts
    const std::vector<Seen> start = TwoFinger(Step());
    ASSERT_EQ(Kinds(start), std::vector<int32_t>{GESTURE_ROTATE_START});
    const double before = PlacedAngle();
    PlaceAtAngle(6.2);
    std::vector<Seen> turn = TwoFinger(Step());
    ASSERT_EQ(Kinds(turn), std::vector<int32_t>{GESTURE_ROTATING});
    // Taking off a full turn gives 6.2 - 0.1 - 6.283 = -0.183 radians, about -10.5 degrees.
    const double down = (PlacedAngle() - before - 2 * M_PI) * 180 / M_PI;
    EXPECT_NEAR(turn[0].Get("relativeangle"), down, 0.01) << "about -10.5 degrees";
    PlaceAtAngle(0.1);
    turn = TwoFinger(Step());
    ASSERT_EQ(Kinds(turn), std::vector<int32_t>{GESTURE_ROTATING});
    EXPECT_NEAR(turn[0].Get("relativeangle"), -down, 0.01) << "the upward crossing: about +10.5 degrees";
    // The two turns cancel, so the pair is back at the angle where the rotation started.
    EXPECT_NEAR(turn[0].Get("absoluteangle"), 0.0, 0.01);
    Release(0);
    const std::vector<Seen> end = TwoFinger(Step());
    ASSERT_EQ(Kinds(end), std::vector<int32_t>{GESTURE_ROTATE_END});
    EXPECT_EQ(end[0].Get("relativeangle"), 0);
    EXPECT_EQ(end[0].map.size(), 23u);
}

// The first sample is taken in step 1, so step 17 is the first with a sample 16 * 10 ms = 0.16 s
// old. The pair has turned far more than 5 degrees by then, so the missing history is what holds
// the start back.
TEST_F(Gestures, ARotationNeedsHistoryReachingBackTheRotateTime)
{
    Press(0, 0, 0);
    Press(1, 0, 0);
    double angle = 1.0;
    PlaceAtAngle(angle);
    int steps = 0;
    std::vector<Seen> events;
    while (steps < 40) {
        ++steps;
        events = TwoFinger(Step());
        if (!events.empty()) break;
        angle += 0.05;  // about 3 degrees a step: 5 degrees within any 0.16 s
        PlaceAtAngle(angle);
    }
    ASSERT_EQ(Kinds(events), std::vector<int32_t>{GESTURE_ROTATE_START});
    EXPECT_EQ(steps, 18) << "started in step 17, the first whose histories reach back 0.16 s; raised a step later";
}

// Two objects take the same tap by different event numbers, 0 for an instance under the finger and
// 64 for the global one. A touch at x = 2 hits both the box and the mask of the first instance. At
// x = 7 the mask refuses it, and only the global listener is called.
TEST_F(Gestures, InstanceEventsGoUnderThePointAndGlobalEventsEverywhere)
{
    const int32_t taps = MakeObject({{EVENT_GESTURE, GESTURE_TAP}});
    const int32_t global = MakeObject({{EVENT_GESTURE, Gesture_EventNumber(GESTURE_TAP, true)}});
    CInstance* under = MakeInstance(taps, 0, 0);
    CInstance* elsewhere = MakeInstance(taps, 100, 100);
    CInstance* listener = MakeInstance(global, 300, 300);
    for (CInstance* i : {under, elsewhere, listener}) Instance_MapInsert(i);
    // A precise mask: only the left half of each box counts.
    IO_EventHooks().instance_contains_point = [](CInstance* i, float x, float y) {
        return x >= float(i->bbox_left) && x < float(i->bbox_left) + 5 && y >= float(i->bbox_top) &&
               y <= float(i->bbox_bottom);
    };
    // Static, so the callback below can reach it without a capture; cleared because it outlives
    // the test.
    static std::vector<int32_t> data;
    data.clear();
    // Reads the event data while the event is running, the only time it names a map.
    EventSideEffect() = [](CInstance*) { data.push_back(RunnerVariable_EventData()); };
    for (int32_t x : {2, 7}) {
        Gesture_Reset();
        EventLog().clear();
        Press(0, x, 5);
        Step();
        Release(0);
        Step();
        const std::vector<EventRecord> want_left = {{under->id, EVENT_GESTURE, 0}, {listener->id, EVENT_GESTURE, 64}};
        const std::vector<EventRecord> want_right = {{listener->id, EVENT_GESTURE, 64}};
        EXPECT_EQ(EventLog(), x == 2 ? want_left : want_right) << x;
    }
    // The loop above uses EXPECT and not ASSERT, so this removal is reached even when a comparison
    // fails.
    for (CInstance* i : {under, elsewhere, listener}) Instance_MapRemove(i);
    ASSERT_FALSE(data.empty());
    // Map ids start at 0, so any id is valid here and -1 stands for no map.
    for (int32_t map : data) EXPECT_GE(map, 0);
    EXPECT_EQ(RunnerVariable_EventData(), -1) << "outside dispatch";
}

// A script may read a map until the next update, which destroys it. The second half checks that
// Gesture_Free also destroys maps still waiting for that update.
TEST_F(Gestures, EventMapsLiveUntilTheNextStep)
{
    Press(0, 20, 30);
    Step();
    Release(0);
    Step();
    ASSERT_EQ(Gesture_Events().size(), 1u);
    const int32_t map = Gesture_Events()[0].map;
    EXPECT_EQ(Maps().count(map), 1u);
    Step();
    EXPECT_EQ(Maps().count(map), 0u);
    Press(0, 20, 30);
    Step();
    Release(0);
    Step();
    Gesture_Free();
    EXPECT_TRUE(Maps().empty());
}

TEST_F(Gestures, SettingsBuiltinsReadAndWriteTheRecord)
{
    Builtin_FreeAll();
    Gesture_RegisterFunctions();
    // Distances are held as float, so they read back as double(0.1f), which differs from 0.1.
    // Times compare equal to the plain decimals.
    const struct {
        const char* getter;
        double want;
    } fresh[] = {
        {"gesture_get_drag_time", 0.16},       {"gesture_get_double_tap_time", 0.1},
        {"gesture_get_rotate_time", 0.16},     {"gesture_get_drag_distance", double(0.1f)},
        {"gesture_get_flick_speed", 2},        {"gesture_get_pinch_angle_towards", 45},
        {"gesture_get_pinch_angle_away", 45},  {"gesture_get_rotate_angle", 5},
        {"gesture_get_tap_count", 1},          {"gesture_get_double_tap_distance", double(0.1f)},
        {"gesture_get_pinch_distance", double(0.1f)},
    };
    for (const auto& f : fresh) EXPECT_EQ(Call(f.getter), f.want) << f.getter;
    Call("gesture_double_tap_time", {0.25});
    EXPECT_EQ(Call("gesture_get_double_tap_time"), 0.25);
    // Times are kept in whole microseconds: 1.5 is cut to 1 and reads back as 0.000001 seconds.
    Call("gesture_drag_time", {0.0000015});
    EXPECT_EQ(Gesture_Settings().drag_time, 1);
    EXPECT_EQ(Call("gesture_get_drag_time"), 0.000001);
    // A negative distance is stored unchanged. -0.5 is exact in float, so the comparison can be
    // exact.
    Call("gesture_pinch_distance", {-0.5});
    EXPECT_EQ(Call("gesture_get_pinch_distance"), -0.5);
    Call("gesture_tap_count", {0});
    EXPECT_EQ(Call("gesture_get_tap_count"), 0.0);
    Builtin_FreeAll();
}

}  // namespace
