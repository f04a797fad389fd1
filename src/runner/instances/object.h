// Objects: the assets instances are made from. The object table (keyed by
// object index), the OBJT chunk reader, CObject with its event table, parent
// and two instance lists, and CEvent, the code holder of one event that
// objects and time lines share. The per-event object lists that the passes
// walk are in runner/object_lists.h.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/instances/event_type.h"
#include "runner/instances/linked_list.h"

class CCode;
class DataReader;
struct CInstance;

// One event's (or one time line moment's) code.
struct CEvent {
    CEvent() = default;
    virtual ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Makes the code record for a code id (none without code in the game).
    void Load(int32_t code_id);
    // Runs the code for self and other with the actions' relative flag
    // cleared; answers the executor's result.
    bool Execute(CInstance* self, CInstance* other);
    bool Compile() { return true; }
    void Clear() {}

    CCode* code = nullptr;  // owned; null: nothing to run
    const char* name = "";
};

// Object flag bits.
constexpr int32_t OBJECT_SOLID = 1 << 0, OBJECT_VISIBLE = 1 << 1, OBJECT_PERSISTENT = 1 << 2;
constexpr int32_t OBJECT_IN_COLLISION_PAIR = 1 << 3, OBJECT_COLLISIONS = 1 << 4;

// Parent indices outside 0..99999 mean none.
constexpr int32_t OBJECT_INDEX_LIMIT = 100000;

// Changes with every change to an object's events or parent and every object
// added or deleted: an event a pass looked up for an object holds while the
// count stays the same.
extern uint64_t ObjectTablesVersion;
inline void Object_TablesChanged() { ++ObjectTablesVersion; }

struct CObject {
    explicit CObject(int32_t index);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Back to the defaults; events are deleted, instance lists kept.
    void Clear();
    bool Prepare();
    // This object's own event with code; a negative number or a type above
    // 14 is the fatal "Invalid event argument".
    CEvent* GetEvent(int32_t type, int32_t number);
    // The event of this object or its nearest ancestor; for collisions also
    // events written for an ancestor of the other object.
    CEvent* FindEvent(int32_t type, int32_t number);
    bool HasEvent(int32_t type, int32_t number);
    bool InheritsFrom(int32_t index);
    // Joins `instances` and the `instances_all` of this object and every ancestor.
    void AddInstance(CInstance* instance);
    bool RemoveInstance(CInstance* instance);
    // Grows the type's event array to hold `number` and answers its slot.
    CEvent*& EventSlot(int32_t type, int32_t number);

    int32_t flags = OBJECT_VISIBLE | OBJECT_COLLISIONS;
    int32_t sprite = -1;
    int32_t depth = 0;
    int32_t parent_index = -1;
    int32_t mask = -1;
    char* name = nullptr;  // owned
    int32_t index;
    bool physics = false;
    bool sensor = false;
    int32_t shape = 0;
    int32_t group = 0;
    float density = 0.5f;
    float restitution = 0.1f;
    float linear_damping = 0.1f;
    float angular_damping = 0.1f;
    float physics_friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    int32_t point_count = 0;
    float* points = nullptr;  // point_count (x, y) pairs, owned
    CObject* parent = nullptr;
    struct EventArray {
        int32_t count = 0;
        CEvent** events = nullptr;
    } events[EVENT_TYPE_COUNT];
    SLinkedList<CInstance> instances;      // instances of exactly this object
    SLinkedList<CInstance> instances_all;  // and of every descendant
};

// The table, created empty before the chunks are read.
void Object_Init();
// The OBJT reader. Refuses records that leave the chunk, event types and
// numbers outside their range and parent chains that loop.
bool Object_Load(DataReader& chunk);
// Prepares every object's events ("Preparing %d objects:"); false on the
// first failure.
bool Object_Prepare();
// A new empty object named "__newobject<index>"; answers its index.
int32_t Object_Add();
// Deletes an object; its instances are left without an object.
void Object_Delete(int32_t index);
bool Object_Exists(int32_t index);
CObject* Object_Get(int32_t index);
const char* Object_GetName(int32_t index);  // "<undefined>" when none
int32_t Object_Find(const char* name);      // -1 when none
// Number of indices handed out (the highest index + 1).
int32_t Object_Count();
void Object_LinkParents();
void Object_FreeAll();
// Whether any object record read carried the marker bit beside its sprite index.
bool Object_AnyMarked();
// An event an object record gives more than once: the load keeps the last.
struct RepeatedEvent {
    int32_t object;
    int32_t type;
    int32_t number;
};
const std::vector<RepeatedEvent>& Object_RepeatedEvents();
