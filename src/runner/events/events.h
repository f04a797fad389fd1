// Event dispatch: finding an event's code through the parent chain, running
// it with the running-event context set and a nesting limit of 32, the
// filter that holds events back while a room change is pending, and the
// per-step passes (step kinds, alarms, outside room and views, asynchronous
// results). Every pass takes a stamp of the pass counter and skips instances
// made after it, and every pass skips destroyed and deactivated instances
// and instances without an object.
#pragma once

#include <cstdint>

struct CEvent;
struct CInstance;
struct CObject;

// The same from an object already looked up (null: none).
CEvent* Event_FindFrom(CObject* object, int32_t object_index, int32_t type, int32_t number, int32_t* defining);

void PerformEvent(CInstance* self, CInstance* other, int32_t object_index, int32_t type, int32_t number);
// Holds events back while a room change is pending: only Create, Destroy,
// Alarm, Other and Pre-Create of a persistent instance or in a persistent
// room run then.
void PerformEventGuarded(CInstance* self, CInstance* other, int32_t object_index, int32_t type, int32_t number);
// The instance's own object, through the filter; nothing for a null
// instance or one without an object.
void PerformEventOnInstance(CInstance* instance, CInstance* other, int32_t type, int32_t number);
// Every live instance of the current room as its own self and other;
// nothing while a room change is pending.
void PerformEventAll(int32_t type, int32_t number);
// Every eligible instance of the objects listed for (type, number), under
// one pass stamp, as its own self and other.
void PerformEventListed(int32_t type, int32_t number);

// The depth of nested events now running.
int32_t Event_NestingDepth();  // [for tests]
void Event_Reset();

// Passes of the step.
void HandleStep(int32_t kind);
void HandleAlarm();
void HandleOther();
void Event_HandleAsync();
void Event_DispatchAsync(int32_t number);
// The live instances of the current room whose creation stamp is not newer
// than `stamp`.
bool Event_Eligible(const CInstance* instance, uint64_t stamp);
