// A small world for input tests: objects whose events run one native
// recorder, instances of them, and the log of (instance id, type, number)
// in the order the events ran. Every piece of input state starts clean.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/system/current_event.h"
#include "input/input_events.h"
#include "input/input_setup.h"
#include "input/input_state.h"
#include "runner/events/event_type.h"
#include "runner/events/events.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "script/code/code.h"

#include "../support/builtin_call.h"

struct EventRecord {
    int32_t id, type, number;
    bool operator==(const EventRecord& o) const { return id == o.id && type == o.type && number == o.number; }
};
inline std::ostream& operator<<(std::ostream& os, const EventRecord& r)
{
    return os << "{" << r.id << ", " << r.type << ", " << r.number << "}";
}

inline std::vector<EventRecord>& EventLog()
{
    static std::vector<EventRecord> log;
    return log;
}

// Optional extra work of the recorder (an event that makes instances...).
inline void (*&EventSideEffect())(CInstance* self)
{
    static void (*fn)(CInstance*) = nullptr;
    return fn;
}

inline RValue* RecordEvent(CInstance* self, CInstance*, RValue*, int, RValue**)
{
    EventLog().push_back({self->id, CurrentEvent.type, CurrentEvent.number});
    if (EventSideEffect()) EventSideEffect()(self);
    return nullptr;
}

class InputWorld : public ::testing::Test {
public:
    // The running fixture, for recorder side effects.
    static InputWorld*& Current()
    {
        static InputWorld* world = nullptr;
        return world;
    }

protected:
    void SetUp() override
    {
        Current() = this;
        Input_Reset();
        EventLog().clear();
        EventSideEffect() = nullptr;
        static const NativeCodeRow rows[] = {{"record", RecordEvent}};
        Code_SetNativeTable(rows, 1);
        Object_Init();
    }

    void TearDown() override
    {
        for (CInstance* i : instances_) delete i;
        instances_.clear();
        Object_FreeEventLists();
        Object_FreeAll();
        Code_Reset();
        Input_Reset();
    }

public:
    // A new object with the recorder on each (type, number).
    int32_t MakeObject(std::vector<std::pair<int32_t, int32_t>> events)
    {
        const int32_t index = Object_Add();
        CObject* o = Object_Get(index);
        for (auto [type, number] : events) {
            CEvent*& slot = o->EventSlot(type, number);
            slot = new CEvent;
            slot->code = new CCode(0, 0);
        }
        Object_RebuildEventLists();
        return index;
    }

    CInstance* MakeInstance(int32_t object, float x = 0, float y = 0)
    {
        CInstance* i = new CInstance(x, y, next_id_++, object, true);
        i->bbox_dirty = 0;
        i->bbox_left = int32_t(x);
        i->bbox_top = int32_t(y);
        i->bbox_right = int32_t(x) + 9;
        i->bbox_bottom = int32_t(y) + 9;
        instances_.push_back(i);
        return i;
    }

protected:
    // One step's input stages.
    void Step()
    {
        IO_Update();
        IO_DispatchKeyboardEvents();
        HandleMouse();
    }

    std::vector<CInstance*> instances_;
    int32_t next_id_ = 100000;
};

// Mouse events pushed into SDL's queue, as a window would send them.
inline void PushButton(uint8_t button, bool down, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

inline void PushMotion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// A registered built-in called by name with real arguments: its real result,
// NaN for any other kind.
inline double Call(const char* name, std::initializer_list<double> reals = {})
{
    RValue result = CallBuiltin(name, reals);
    const double out = result.Kind() == VALUE_REAL ? result.val : NAN;
    RValue_Free(&result);
    return out;
}
