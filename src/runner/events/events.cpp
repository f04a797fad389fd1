// A pass walks, for each object listed for its event, that object's own
// instance list (the list rebuild lists every object that inherits the event),
// taking the next node before the event runs. Destroyed instances stay on
// their lists until the removal after the step, so the walk stays valid.
#include "runner/events/events.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/profiling/profiler.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "runner/base/async_requests.h"
#include "runner/instances/event_type.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/sprite_seam.h"
#include "runner/instances/walk_trail.h"
#include "script/code/code.h"

namespace {

constexpr int32_t kNestingLimit = 32;
int32_t g_depth = 0;

CObject* ParentOf(CObject* o)
{
    if (o->parent_index < 0 || o->parent_index >= OBJECT_INDEX_LIMIT) return nullptr;
    return Object_Get(o->parent_index);
}

CEvent* FindInChain(CObject* start, int32_t type, int32_t number, int32_t* defining)
{
    int32_t steps = Object_Count() + 1;
    for (CObject* o = start; o != nullptr && steps > 0; o = ParentOf(o), --steps) {
        if (CEvent* e = o->GetEvent(type, number)) {
            *defining = o->index;
            return e;
        }
        if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) return nullptr;
    }
    return nullptr;
}

// A pass over an object's own instance list reads the first line of each
// instance's walked fields; `extra` names one more field it reads.
template <typename Fn>
inline void WalkObject(CObject* o, size_t extra, Fn&& fn)
{
    Walk_List(o->instances, Walk_ObjectTrail(o->index), WALK_FIELDS_AT, extra, fn);
}

// Calls fn(instance) for every eligible instance of every object listed for
// (type, number), under one pass stamp.
template <typename Fn>
void ForEachListed(int32_t type, int32_t number, Fn&& fn)
{
    const uint64_t stamp = Instance_TakePassStamp();
    const ObjectEventList& list = Object_EventList(type, number);
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* o = Object_Get(list.items[k]);
        if (o == nullptr) continue;
        WalkObject(o, WALK_FIELDS_AT, [&](CInstance* instance) {
            if (Event_Eligible(instance, stamp)) fn(instance);
        });
    }
}

bool HasSpriteOrMask(const CInstance* i) { return SpriteSeam_Exists(i->sprite_index) || SpriteSeam_Exists(i->mask_index); }

void FreshBox(CInstance* i)
{
    if (i->bbox_dirty) Compute_BoundingBox(i, true);
}

// One view's rectangle in room coordinates.
struct ViewBox {
    double left = 0, top = 0, right = 0, bottom = 0;  // the axis-aligned box
    bool rotated = false;
    double cx[4] = {}, cy[4] = {};  // corners of a rotated view, in order round the rectangle
};

ViewBox ComputeViewBox(const RoomView& v, bool camera_views)
{
    ViewBox box;
    if (camera_views) {
        // The camera's rectangle, always taken as rotated; none: an empty box at 0.
        const auto corners = Run_RoomServices().view_camera_corners;
        if (corners == nullptr || !corners(v.camera_id, box.cx, box.cy)) return box;
        box.rotated = true;
        box.left = box.top = 1e300;
        box.right = box.bottom = -1e300;
        for (int k = 0; k < 4; ++k) {
            box.left = std::min(box.left, std::trunc(box.cx[k]));
            box.right = std::max(box.right, std::trunc(box.cx[k]));
            box.top = std::min(box.top, std::trunc(box.cy[k]));
            box.bottom = std::max(box.bottom, std::trunc(box.cy[k]));
        }
        return box;
    }
    if (v.angle <= 0.0001f) {
        box.left = std::nearbyint(double(v.view_x));
        box.top = std::nearbyint(double(v.view_y));
        box.right = std::nearbyint(double(v.view_x) + double(v.view_width));
        box.bottom = std::nearbyint(double(v.view_y) + double(v.view_height));
        return box;
    }
    box.rotated = true;
    const double cxm = double(v.view_x) + double(v.view_width) / 2, cym = double(v.view_y) + double(v.view_height) / 2;
    const double hw = double(v.view_width) / 2, hh = double(v.view_height) / 2;
    const double theta = -double(v.angle) * double(3.1415927f) / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    const double px[4] = {-hw, hw, hw, -hw}, py[4] = {-hh, -hh, hh, hh};
    box.left = box.top = 1e300;
    box.right = box.bottom = -1e300;
    for (int k = 0; k < 4; ++k) {
        box.cx[k] = cxm + px[k] * c - py[k] * s;
        box.cy[k] = cym + px[k] * s + py[k] * c;
        box.left = std::min(box.left, std::trunc(box.cx[k]));
        box.right = std::max(box.right, std::trunc(box.cx[k]));
        box.top = std::min(box.top, std::trunc(box.cy[k]));
        box.bottom = std::max(box.bottom, std::trunc(box.cy[k]));
    }
    return box;
}

// Separating axes of an axis-aligned box and a rotated rectangle: whether
// they overlap, and whether the box lies wholly inside the rectangle.
void RotatedRelation(const ViewBox& v, double l, double t, double r, double b, bool* overlap, bool* inside)
{
    const double bx[4] = {l, r, r, l}, by[4] = {t, t, b, b};
    *overlap = !(r < v.left || l > v.right || b < v.top || t > v.bottom);
    *inside = true;
    for (int e = 0; e < 4; ++e) {
        const int f = (e + 1) % 4;
        // Outward normal of edge e (corners go round the rectangle).
        double nx = v.cy[f] - v.cy[e], ny = -(v.cx[f] - v.cx[e]);
        const int opposite = (e + 2) % 4;
        if ((v.cx[opposite] - v.cx[e]) * nx + (v.cy[opposite] - v.cy[e]) * ny > 0) {
            nx = -nx;
            ny = -ny;
        }
        double lowest = 1e300, highest = -1e300;
        for (int k = 0; k < 4; ++k) {
            double d = (bx[k] - v.cx[e]) * nx + (by[k] - v.cy[e]) * ny;
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
        if (lowest > 0) *overlap = false;  // wholly beyond this edge
        if (highest > 0) *inside = false;
    }
}

void HandleViews(RunRoom* room)
{
    if (!room->views_enabled) return;
    const bool camera_views = Header_Settings().second_generation;
    for (int n = 0; n < ROOM_VIEW_COUNT; ++n) {
        const RoomView& view = room->views[n];
        if (!view.visible) continue;
        const ViewBox v = ComputeViewBox(view, camera_views);
        ForEachListed(EVENT_OTHER, OTHER_OUTSIDE_VIEW0 + n, [&](CInstance* i) {
            bool outside;
            if (HasSpriteOrMask(i)) {
                FreshBox(i);
                bool overlap = i->bbox_right >= v.left && v.right >= i->bbox_left && i->bbox_bottom >= v.top &&
                               v.bottom >= i->bbox_top;
                if (overlap && v.rotated) {
                    bool inside;
                    RotatedRelation(v, i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom, &overlap, &inside);
                }
                outside = !overlap;
            } else if (v.rotated) {
                bool overlap, inside;
                RotatedRelation(v, i->x, i->y, i->x, i->y, &overlap, &inside);
                outside = !overlap;
            } else {
                outside = i->x < v.left || i->x > v.right || i->y < v.top || i->y > v.bottom;
            }
            if (outside) PerformEventOnInstance(i, i, EVENT_OTHER, OTHER_OUTSIDE_VIEW0 + n);
        });
        ForEachListed(EVENT_OTHER, OTHER_BOUNDARY_VIEW0 + n, [&](CInstance* i) {
            if (!HasSpriteOrMask(i)) return;
            FreshBox(i);
            bool overlap = i->bbox_right >= v.left && v.right >= i->bbox_left && i->bbox_bottom >= v.top &&
                           v.bottom >= i->bbox_top;
            if (!overlap) return;
            bool run;
            if (!v.rotated) {
                run = !(i->bbox_left > v.left && i->bbox_right < v.right && i->bbox_top > v.top &&
                        i->bbox_bottom < v.bottom);
            } else {
                bool inside;
                RotatedRelation(v, i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom, &overlap, &inside);
                run = overlap && !inside;
            }
            if (run) PerformEventOnInstance(i, i, EVENT_OTHER, OTHER_BOUNDARY_VIEW0 + n);
        });
    }
}

bool DispatchedAsync(int32_t number)
{
    return (number >= 60 && number <= 64) || number == 67 || (number >= 69 && number <= 75);
}

// Called under the walk's hold of DsMutex: the game's code runs without it
// (see AsyncWalk).
void RunAsyncEvent(int32_t number, int32_t map)
{
    MutexRelease release(DsMutex());
    int32_t& async_load = Async_Load();
    async_load = map;
    Event_DispatchAsync(number);
    async_load = -1;
    if (Async_MapServices().destroy_map) Async_MapServices().destroy_map(map);
}

}  // namespace

bool Event_Eligible(const CInstance* i, uint64_t stamp)
{
    return !i->destroyed && !i->deactivated && i->object != nullptr && i->creation_stamp <= stamp;
}

namespace {

// The run and error states live as long as the program: a pass over many
// instances takes them once and hands them to every dispatch.
struct DispatchStates {
    RunState& run;
    ErrorState& errors;
};

inline DispatchStates CurrentStates() { return {Run_State(), Error_State()}; }

// CEvent::Execute, inlined into the dispatch.
[[gnu::always_inline]] inline bool RunEventCode(const DispatchStates& states, CCode* code, CInstance* self,
                                                CInstance* other)
{
    RunState& run = states.run;
    bool relative = run.argument_relative;
    run.argument_relative = false;
    // Native code run straight never sees the result, so it keeps no value
    // on the stack to clear and check afterwards.
    if (Code_RunsStraight(code)) {
        states.errors.raised = false;
        code->native->function(self, other, nullptr, 0, nullptr);
        run.argument_relative = relative;
        return true;
    }
    RValue result = RValue_MakeReal(0.0);
    bool ok = Code_ExecuteAny(self, other, code, &result, 1);
    if (result.Kind() != VALUE_REAL) RValue_Free(&result);
    run.argument_relative = relative;
    return ok;
}

}  // namespace

bool CEvent::Execute(CInstance* self, CInstance* other) { return RunEventCode(CurrentStates(), code, self, other); }

CEvent* Event_FindFrom(CObject* start, int32_t object_index, int32_t type, int32_t number, int32_t* defining)
{
    int32_t found = object_index;
    CEvent* e = FindInChain(start, type, number, &found);
    if (e == nullptr && type == EVENT_COLLISION) {
        CObject* other = Object_Get(number);
        int32_t steps = Object_Count() + 1;
        for (CObject* a = other ? ParentOf(other) : nullptr; a != nullptr && steps > 0 && e == nullptr;
             a = ParentOf(a), --steps)
            e = FindInChain(start, EVENT_COLLISION, a->index, &found);
    }
    if (defining) *defining = found;
    return e;
}

namespace {

// The start object's own event with code, as the chain walk would find it
// first; null sends the caller through the whole walk.
inline CEvent* OwnEventOf(CObject* start, int32_t type, int32_t number)
{
    if (start == nullptr || type < 0 || type >= EVENT_TYPE_COUNT || number < 0) return nullptr;
    const CObject::EventArray& a = start->events[type];
    if (number >= a.count) return nullptr;
    CEvent* e = a.events[number];
    return e != nullptr && e->code != nullptr ? e : nullptr;
}

// The event the dispatch runs from `start`, the object `object_index` names,
// and the object defining it.
[[gnu::always_inline]] inline CEvent* EventFrom(CObject* start, int32_t object_index, int32_t type, int32_t number,
                                                int32_t* defining)
{
    CEvent* e = OwnEventOf(start, type, number);
    if (e != nullptr) {
        *defining = start->index;
        return e;
    }
    *defining = object_index;
    return Event_FindFrom(start, object_index, type, number, defining);
}

// Runs an event found for self under the running-event context.
[[gnu::always_inline]] inline void RunFound(const DispatchStates& states, CEvent* e, int32_t defining,
                                            CInstance* self, CInstance* other, int32_t type, int32_t number)
{
    if (++g_depth > kNestingLimit) {
        Error_ReportRuntime("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting",
                            true);
        --g_depth;
        return;
    }
    // Saved and put back whole, padding included: a member-wise copy writes
    // overlapping pieces that the next dispatch's save reads back, which
    // stalls the store forwarding on every event.
    EventContext saved;
    std::memcpy(&saved, &CurrentEvent, sizeof saved);
    CurrentEvent.objectIndex = defining;
    CurrentEvent.type = type;
    CurrentEvent.number = number;
    RunEventCode(states, e->code, self, other);
    --g_depth;
    std::memcpy(&CurrentEvent, &saved, sizeof saved);
}

[[gnu::always_inline]] inline void DispatchFrom(const DispatchStates& states, CObject* start, CInstance* self,
                                                CInstance* other, int32_t object_index, int32_t type,
                                                int32_t number)
{
    int32_t defining;
    CEvent* e = EventFrom(start, object_index, type, number, &defining);
    if (e != nullptr) RunFound(states, e, defining, self, other, type, number);
}

// The instance's own object saves the table lookup on every dispatch.
inline CObject* StartOf(CInstance* self, int32_t object_index)
{
    return self != nullptr && self->object != nullptr && self->object_index == object_index ? self->object
                                                                                           : Object_Get(object_index);
}

inline void Dispatch(CInstance* self, CInstance* other, int32_t object_index, int32_t type, int32_t number)
{
    DispatchFrom(CurrentStates(), StartOf(self, object_index), self, other, object_index, type, number);
}

// The room-change filter of PerformEventGuarded.
inline bool HeldBack(const RunState& run, const CInstance* self, int32_t type)
{
    if (run.room_command == ROOM_COMMAND_NONE || type == EVENT_CLEANUP) return false;
    bool kept = (self != nullptr && self->persistent) || (run.room != nullptr && run.room->persistent);
    if (!kept) return true;
    return type != EVENT_CREATE && type != EVENT_DESTROY && type != EVENT_ALARM && type != EVENT_OTHER &&
           type != EVENT_PRECREATE;
}

}  // namespace

void PerformEvent(CInstance* self, CInstance* other, int32_t object_index, int32_t type, int32_t number)
{
    Dispatch(self, other, object_index, type, number);
}

void PerformEventGuarded(CInstance* self, CInstance* other, int32_t object_index, int32_t type, int32_t number)
{
    const DispatchStates states = CurrentStates();
    if (HeldBack(states.run, self, type)) return;
    DispatchFrom(states, StartOf(self, object_index), self, other, object_index, type, number);
}

void PerformEventOnInstance(CInstance* instance, CInstance* other, int32_t type, int32_t number)
{
    if (instance == nullptr || instance->object == nullptr) return;
    PerformEventGuarded(instance, other, instance->object_index, type, number);
}

void PerformEventAll(int32_t type, int32_t number)
{
    const RunState& run = Run_State();
    if (run.room_command != ROOM_COMMAND_NONE || run.room == nullptr) return;
    for (CInstance* i = run.room->instances.head; i != nullptr;) {
        CInstance* next = i->next;
        if (!i->destroyed && !i->deactivated) PerformEventOnInstance(i, i, type, number);
        i = next;
    }
}

int32_t Event_NestingDepth() { return g_depth; }
void Event_Reset()
{
    g_depth = 0;
    Walk_ResetTrails();
}

namespace {

// A pass runs the native events it may call straight one after another under
// one context: the first sets the running-event context, the nesting depth
// and the relative flag as RunFound does, and they stay set between the
// events that follow (the context is written afresh before each, as an event
// may change it). What was saved goes back before anything else may look:
// before another kind of dispatch, after an event that left the depth
// changed, at the end of the pass. Nothing puts it back when a native event
// unwinds, exactly as RunFound.
class StraightRun {
public:
    StraightRun(const DispatchStates& states, int32_t type, int32_t number)
        : relative_flag_(states.run.argument_relative), raised_(states.errors.raised)
    {
        running_.type = type;
        running_.number = number;
    }

    // Takes the event found for the object walked (null: none) and the
    // version of the object tables it was found in: every change of an
    // event, its code or a parent changes the version.
    void Aim(const CEvent* e, int32_t defining, uint64_t version)
    {
        Settle();
        CCode* code = e != nullptr ? e->code : nullptr;
        native_ = Code_IsNativeRun(code) ? code->native : nullptr;
        held_ = native_ == nullptr && Holdable(code) ? code : nullptr;
        hold_run_ = held_ != nullptr ? Code_GetByteCodeServices().holdRun : nullptr;
        running_.objectIndex = defining;
        version_ = version;
    }

    // Runs the aimed event's code for self when the tables are as it was
    // found in and the code runs straight (native code, or byte code in one
    // activation the interpreter holds for the run); false leaves self to
    // the caller. While the run is on, all that holds: only an event can
    // change it, so it is checked again after each.
    [[gnu::always_inline]] bool Run(CInstance* self)
    {
        if (!on_ && ((native_ == nullptr && held_ == nullptr) || !Begin())) return false;
        std::memcpy(&CurrentEvent, &running_, sizeof running_);
        relative_flag_ = false;
        raised_ = false;
        if (native_ != nullptr) native_->function(self, self, nullptr, 0, nullptr);
        else RunHeld(hold_run_, self);
        if (g_depth != depth_ || !Straight()) Settle();
        return true;
    }

    // Puts back what the run saved.
    [[gnu::always_inline]] void Settle()
    {
        if (on_) Restore();
    }

private:
    [[gnu::always_inline]] bool Straight() const
    {
        return ObjectTablesVersion == version_ && CodeExecutionEnabled && !Profiler_Active();
    }

    // Byte code the interpreter may hold: what Code_ExecuteAny would run
    // through the services' execute.
    static bool Holdable(const CCode* code)
    {
        const ByteCodeServices& services = Code_GetByteCodeServices();
        return code != nullptr && code->native == nullptr &&
               (code->kind == CODE_KIND_RUN || code->kind == CODE_KIND_RUN_FLAGGED) && services.execute != nullptr &&
               services.holdBegin != nullptr && services.holdRun != nullptr && services.holdEnd != nullptr &&
               Code_HasByteCode(code);
    }

    // RunEventCode's byte-code run, in the held activation.
    [[gnu::noinline]] static void RunHeld(void (*hold_run)(CInstance*, CInstance*, RValue*), CInstance* self)
    {
        RValue result = RValue_MakeReal(0.0);
        hold_run(self, self, &result);
        if (result.Kind() != VALUE_REAL) RValue_Free(&result);
    }

    [[gnu::noinline]] bool Begin()
    {
        if (!Straight()) return false;
        if (g_depth + 1 > kNestingLimit) return false;  // RunFound reports it
        if (held_ != nullptr && !Code_GetByteCodeServices().holdBegin(held_)) return false;
        depth_ = ++g_depth;
        std::memcpy(&saved_, &CurrentEvent, sizeof saved_);
        const int32_t type = running_.type, number = running_.number, defining = running_.objectIndex;
        std::memcpy(&running_, &saved_, sizeof running_);
        running_.type = type;
        running_.number = number;
        running_.objectIndex = defining;
        relative_ = relative_flag_;
        on_ = true;
        return true;
    }

    [[gnu::noinline]] void Restore()
    {
        if (held_ != nullptr) Code_GetByteCodeServices().holdEnd();
        --g_depth;
        std::memcpy(&CurrentEvent, &saved_, sizeof saved_);
        relative_flag_ = relative_;
        on_ = false;
    }

    bool& relative_flag_;  // the run state's
    bool& raised_;         // the error state's
    const NativeCodeRow* native_ = nullptr;  // set while the aimed code may run straight
    CCode* held_ = nullptr;                  // or this byte code, in a held activation
    void (*hold_run_)(CInstance*, CInstance*, RValue*) = nullptr;  // the services' holdRun for it
    uint64_t version_ = 0;
    EventContext running_;  // what each event runs under
    EventContext saved_;
    int32_t depth_ = 0;
    bool relative_ = false;
    bool on_ = false;
};

// One object's walk in PerformEventListed: the event found for the object,
// looked up again after the tables changed.
struct ListedWalk {
    const DispatchStates& states;
    StraightRun& straight;
    CObject* object;
    uint64_t stamp;
    int32_t type, number;
    uint64_t version = 0;
    CEvent* event = nullptr;
    int32_t defining = -1;

    void Find()
    {
        version = ObjectTablesVersion;
        event = EventFrom(object, object->index, type, number, &defining);
        straight.Aim(event, defining, version);
    }
};

// PerformEventOnInstance for an instance of the walk the straight run left.
[[gnu::noinline]] void RunListed(ListedWalk& walk, CInstance* i)
{
    const DispatchStates& states = walk.states;
    CObject* o = walk.object;
    if (!Event_Eligible(i, walk.stamp) || HeldBack(states.run, i, walk.type)) return;
    if (i->object != o || i->object_index != o->index) {
        walk.straight.Settle();
        DispatchFrom(states, StartOf(i, i->object_index), i, i, i->object_index, walk.type, walk.number);
        return;
    }
    if (walk.version != ObjectTablesVersion) walk.Find();
    if (walk.event == nullptr || walk.straight.Run(i)) return;
    walk.straight.Settle();
    RunFound(states, walk.event, walk.defining, i, i, walk.type, walk.number);
}

}  // namespace

void PerformEventListed(int32_t type, int32_t number)
{
    // PerformEventOnInstance for each eligible instance (which has its
    // object), with the run and error states looked up once. The event is
    // looked up once per object walk and again only for an instance of
    // another object or after an event changed any object's events or parent.
    const DispatchStates states = CurrentStates();
    const uint64_t stamp = Instance_TakePassStamp();
    const ObjectEventList& list = Object_EventList(type, number);
    StraightRun straight(states, type, number);
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* o = Object_Get(list.items[k]);
        if (o == nullptr) continue;
        ListedWalk walk{states, straight, o, stamp, type, number};
        walk.Find();
        const int32_t index = o->index;
        const RunState& run = states.run;
        WalkObject(o, WALK_FIELDS_AT, [&](CInstance* i) __attribute__((always_inline)) {
            // An eligible instance of the walked object, no room change pending.
            const bool plain = i->object == o && i->object_index == index && Event_Eligible(i, stamp) &&
                               run.room_command == ROOM_COMMAND_NONE;
            if (!plain || !straight.Run(i)) RunListed(walk, i);
        });
    }
    straight.Settle();
}

void HandleStep(int32_t kind)
{
    ProfileScope marker(STAGE_HANDLE_STEP);
    PerformEventListed(EVENT_STEP, kind);
}

void HandleAlarm()
{
    ProfileScope marker(STAGE_HANDLE_ALARM);
    // An alarm that goes off runs as PerformEventOnInstance would, straight
    // where it can as PerformEventListed runs its events.
    const DispatchStates states = CurrentStates();
    const uint64_t stamp = Instance_TakePassStamp();
    for (int32_t alarm = 0; alarm < ALARM_COUNT; ++alarm) {
        const ObjectEventList& list = Object_EventList(EVENT_ALARM, alarm);
        StraightRun straight(states, EVENT_ALARM, alarm);
        for (int32_t k = 0; k < list.count; ++k) {
            CObject* o = Object_Get(list.items[k]);
            if (o == nullptr) continue;
            ListedWalk walk{states, straight, o, stamp, EVENT_ALARM, alarm};
            walk.Find();
            const int32_t index = o->index;
            const RunState& run = states.run;
            WalkObject(o, WALK_ALARMS_AT + sizeof(int32_t) * size_t(alarm), [&](CInstance* i) {
                if (!Event_Eligible(i, stamp)) return;
                if (i->alarm[alarm] >= 0) --i->alarm[alarm];
                if (i->alarm[alarm] != 0) return;
                const bool plain = i->object == o && i->object_index == index && run.room_command == ROOM_COMMAND_NONE;
                if (!plain || !straight.Run(i)) RunListed(walk, i);
            });
        }
        straight.Settle();
    }
}

void HandleOther()
{
    ProfileScope marker(STAGE_HANDLE_OTHER);
    RunRoom* room = Run_State().room;
    if (room == nullptr) return;
    const double w = room->width, h = room->height;
    ForEachListed(EVENT_OTHER, OTHER_OUTSIDE_ROOM, [&](CInstance* i) {
        bool inside;
        if (HasSpriteOrMask(i)) {
            FreshBox(i);
            inside = i->bbox_right >= 0 && i->bbox_left <= w && i->bbox_bottom >= 0 && i->bbox_top <= h;
        } else {
            inside = i->x >= 0 && i->x <= w && i->y >= 0 && i->y <= h;
        }
        if (inside) {
            i->outside_room = 0;
        } else {
            if (!i->outside_room) PerformEventOnInstance(i, i, EVENT_OTHER, OTHER_OUTSIDE_ROOM);
            i->outside_room = 1;
        }
    });
    ForEachListed(EVENT_OTHER, OTHER_INTERSECT_BOUNDARY, [&](CInstance* i) {
        bool within;
        if (HasSpriteOrMask(i)) {
            FreshBox(i);
            within = i->bbox_left >= 0 && i->bbox_right <= w && i->bbox_top >= 0 && i->bbox_bottom <= h;
        } else {
            within = i->x >= 0 && i->x <= w && i->y >= 0 && i->y <= h;
        }
        if (!within) PerformEventOnInstance(i, i, EVENT_OTHER, OTHER_INTERSECT_BOUNDARY);
    });
    HandleViews(room);
}

void Event_DispatchAsync(int32_t number)
{
    if (!DispatchedAsync(number)) return;
    ForEachListed(EVENT_OTHER, number,
                  [number](CInstance* i) { PerformEvent(i, i, i->object_index, EVENT_OTHER, number); });
}

void Event_HandleAsync()
{
    if (Runner_Hooks().async_pollers) Runner_Hooks().async_pollers();
    MutexHold hold(DsMutex());
    const AsyncWalk walk;
    const AsyncMapServices& maps = Async_MapServices();
    HTTP_REQ_CONTEXT* request = AsyncRequest_Head();
    while (request != nullptr) {
        HTTP_REQ_CONTEXT* next = request->next;
        if (!request->active || !walk.Takes(request)) {
            request = next;
            continue;
        }
        // The walk starts again from the head after each finished record: a
        // record's step and progress event run at its first visit alone,
        // while one finished meanwhile (a dialog opened by the last one's
        // end) is still taken.
        const bool first = walk.FirstVisit(request);
        if (first && request->per_frame) request->per_frame(request);
        if (request->status == REQUEST_IN_PROGRESS && request->result_handler && maps.progress_map) {
            if (first) RunAsyncEvent(OTHER_ASYNC_HTTP, maps.progress_map(request));
        } else if (request->status == REQUEST_FINISHED) {
            AsyncRequest_Unlink(request);
            int32_t map = -1;
            int32_t number = request->result_handler ? request->result_handler(request, request->user_data, &map) : -1;
            if (number >= OTHER_ASYNC_FIRST) {
                RunAsyncEvent(number, map);
            } else if (map >= 0 && maps.destroy_map) {
                maps.destroy_map(map);
            }
            if (request->cleanup) request->cleanup(request);
            delete request;
            request = AsyncRequest_Head();
            continue;
        }
        request = next;
    }
}

void RunRoom::CleanUpPersistentInstances()
{
    for (CInstance* i = instances.head; i != nullptr;) {
        CInstance* next = i->next;
        if (i->persistent) PerformEventOnInstance(i, i, EVENT_CLEANUP, 0);
        i = next;
    }
}
