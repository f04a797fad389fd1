// Objects live in a 512-bucket map keyed by index. Parent walks are bounded
// by the object count, so a chain made into a loop at run time still ends.
#include "runner/instances/object.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/system/console.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "core/memory/hash_map.h"
#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_data_state.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"

uint64_t ObjectTablesVersion = 0;

namespace {

// Whether any object record carried the marker bit (bit 31 beside a sprite index).
bool g_any_marked = false;
// Filled by LoadEvents when the file gives one event number of a type more than once.
std::vector<RepeatedEvent> g_repeated;

// Null until Object_Init and again after Object_FreeAll. The map owns its objects.
CHashMap<int32_t, CObject*>* g_objects = nullptr;
// One past the highest index handed out, not the number of living objects: empty records and
// deletions leave gaps, so loops up to it must accept a null from Object_Get.
int32_t g_count = 0;

// Null gives an empty name.
char* CopyName(const char* text) { return Text_Copy(text ? text : ""); }

// The ancestor walk may take at most this many steps.
int32_t WalkLimit() { return g_count + 1; }

// Sets no upper limit on the number, since OwnEvent answers null for one past the end of the
// array. A bad argument is reported as a runtime error, which is why HasEvent makes its own silent
// test.
bool ValidEventArgument(int32_t type, int32_t number)
{
    if (number < 0 || type < 0 || type >= EVENT_TYPE_COUNT) {
        Error_ReportRuntime("Invalid event argument", true);
        return false;
    }
    return true;
}

// An event without code counts as absent, so a chain search goes on to the parent. The type must
// be in range and the number not negative.
CEvent* OwnEvent(CObject* o, int32_t type, int32_t number)
{
    const CObject::EventArray& a = o->events[type];
    if (number >= a.count) return nullptr;
    CEvent* e = a.events[number];
    return e != nullptr && e->code != nullptr ? e : nullptr;
}

// Goes by parent_index on each call rather than the linked parent pointer, so a changed index
// takes effect without Object_LinkParents.
CObject* ObjectParentOf(CObject* o)
{
    if (o->parent_index < 0 || o->parent_index >= OBJECT_INDEX_LIMIT) return nullptr;
    return Object_Get(o->parent_index);
}

// This object, then its ancestors through parent_index.
CEvent* FindEventInChain(CObject* o, int32_t type, int32_t number)
{
    for (int32_t steps = WalkLimit(); o != nullptr && steps > 0; --steps, o = ObjectParentOf(o)) {
        if (!ValidEventArgument(type, number)) return nullptr;
        if (CEvent* e = OwnEvent(o, type, number)) return e;
    }
    return nullptr;
}

// Each array is reset after it is freed, so a second call, as from Clear and then the destructor,
// finds nothing to delete.
void DeleteEvents(CObject* o)
{
    Object_TablesChanged();
    for (CObject::EventArray& a : o->events) {
        for (int32_t n = 0; n < a.count; ++n) delete a.events[n];
        if (a.events) MM_FREE(a.events);
        a = CObject::EventArray();
    }
}

// Word offsets inside one OBJT record, read with the chunk's reader so every
// read stays inside the chunk.
struct RecordReader {
    DataReader& r;
    uint64_t at;
    // A read past the end fails the reader and gives 0, and the offset advances all the same.
    // Callers can therefore read several words in a row and test r.ok() once.
    uint32_t Next()
    {
        uint32_t value = 0;
        if (at + 4 > r.end()) r.Fail(at, "object record runs past the end of OBJT");
        else value = r.U32(at);
        at += 4;
        return value;
    }
    float NextF32()
    {
        uint32_t bits = Next();
        float value;
        // The word holds the float's bit pattern, so the bits are copied, not converted.
        std::memcpy(&value, &bits, 4);
        return value;
    }
};

// A nested list inside the chunk: its count and count offsets must fit, and
// every offset must point inside the chunk.
bool ReadNestedList(DataReader& r, uint64_t at, const char* what, RecordList& out)
{
    if (at < r.begin() || at + 4 > r.end()) return r.Fail(at, "%s lies outside OBJT", what);
    out = r.List(at);
    if (!r.ok()) return false;
    // Each offset takes 4 bytes, so a count of 3 needs 12 bytes after the start of the entries.
    // The sum is made in 64 bits so that a huge count cannot wrap round.
    if (out.entries + uint64_t(out.count) * 4 > r.end()) return r.Fail(at, "%s runs past the end of OBJT", what);
    for (uint32_t i = 0; i < out.count; ++i) {
        uint32_t entry = r.U32(out.entries + uint64_t(i) * 4);
        if (entry < r.begin() || entry >= r.end())
            return r.Fail(out.entries + uint64_t(i) * 4, "%s entry %u points outside OBJT", what, i);
    }
    return true;
}

// Highest event number a type may carry in a file.
int64_t EventNumberLimit(int32_t type, int32_t object_count)
{
    // The limit is exclusive: a step event may be numbered 0 to 2. A collision event's number is
    // the index of the other object, hence the object count.
    switch (type) {
    case EVENT_ALARM: return ALARM_COUNT;
    case EVENT_STEP: return 3;
    case EVENT_COLLISION: return object_count;
    default: return EVENT_NUMBER_LIMIT;
    }
}

// Goes down three levels: the list of types, the events of each type, and the actions of each
// event. Only the first action is used, for its code id.
bool LoadEvents(DataReader& r, CObject* o, uint64_t at, int32_t object_count)
{
    RecordList types;
    if (!ReadNestedList(r, at, "event type list", types)) return false;
    // An entry's position in the list is its event type, and it indexes the object's events array,
    // so the count is bounded first.
    if (types.count > uint32_t(EVENT_TYPE_COUNT))
        return r.Fail(at, "object %s has %u event types; at most %d exist", o->name, types.count, EVENT_TYPE_COUNT);
    const int64_t code_count = GameData_CodeCount();
    for (uint32_t type = 0; type < types.count; ++type) {
        RecordList entries;
        uint64_t list_at = r.U32(types.entries + uint64_t(type) * 4);
        // Most types carry no events: an empty list inside the chunk needs no more checks.
        if (list_at >= r.begin() && list_at + 4 <= r.end() && r.U32(list_at) == 0) continue;
        if (!ReadNestedList(r, list_at, "event list", entries)) return false;
        // An event given three times is still said once.
        std::unordered_set<int32_t> repeated;
        for (uint32_t k = 0; k < entries.count; ++k) {
            uint64_t entry_at = r.U32(entries.entries + uint64_t(k) * 4);
            int32_t number = int32_t(r.U32(entry_at));
            int64_t limit = EventNumberLimit(int32_t(type), object_count);
            if (number < 0 || number >= limit)
                return r.Fail(entry_at, "object %s: event number %d of type %u is outside 0 to %lld", o->name, number,
                              type, (long long)limit - 1);
            RecordList actions;
            if (!ReadNestedList(r, entry_at + 4, "action list", actions)) return false;
            // Stays -1 for an event without actions; CEvent::Load then makes no code, and lookups
            // treat the event as absent.
            int32_t code_id = -1;
            if (actions.count > 0) {
                uint64_t action = r.U32(actions.entries);
                // The code id is the ninth word of the action, 32 bytes from its start.
                uint64_t word8 = action + 8 * 4;
                if (word8 + 4 > r.end()) return r.Fail(action, "action record runs past the end of OBJT");
                // The id is checked against the code count only when there is one; otherwise the
                // raw word is taken.
                code_id = code_count > 0 ? r.Index(word8, code_count, "event code id") : int32_t(r.U32(word8));
                if (!r.ok()) return false;
            }
            // The reference points into the type's array, which a later EventSlot call may move,
            // so it is used only within this pass.
            CEvent*& slot = o->EventSlot(int32_t(type), number);
            if (slot == nullptr) slot = new CEvent();
            else {
                if (repeated.insert(number).second) g_repeated.push_back(RepeatedEvent{o->index, int32_t(type), number});
                // The last entry in the file wins: the earlier code is dropped before the new id
                // is loaded.
                delete slot->code;
                slot->code = nullptr;
            }
            slot->Load(code_id);
        }
    }
    return true;
}

// Fills an object just made, so nothing needs clearing first.
bool LoadObject(DataReader& r, CObject* o, uint64_t record, int32_t object_count)
{
    // The words are read strictly in record order, as each read moves the offset for the next. On
    // failure the object stays half filled; Object_Load has already put it in the map, which frees
    // it later.
    RecordReader w{r, record};
    const char* name = r.Text(w.Next(), record);
    if (!r.ok()) return false;
    o->name = CopyName(name);
    uint32_t sprite = w.Next();
    // Only a value with bits 28 to 30 clear can carry the marker. 0x80000005 becomes sprite 5 and
    // sets the flag, while 0xFFFFFFFF has those bits set and stays -1.
    if (((sprite >> 28) & 7) == 0) {
        if (sprite & 0x80000000u) g_any_marked = true;
        sprite &= 0x7FFFFFFFu;
    }
    o->sprite = int32_t(sprite);
    auto set_flag = [o](int32_t bit, bool on) { o->flags = on ? (o->flags | bit) : (o->flags & ~bit); };
    set_flag(OBJECT_VISIBLE, w.Next() != 0);
    set_flag(OBJECT_SOLID, w.Next() != 0);
    o->depth = int32_t(w.Next());
    set_flag(OBJECT_PERSISTENT, w.Next() != 0);
    o->parent_index = int32_t(w.Next());
    o->mask = int32_t(w.Next());

    const int version = Header_Settings().bytecode_version;
    // Records of version 5 and below have no physics words; their event list follows the mask
    // directly.
    if (version > 5) {
        o->physics = w.Next() != 0;
        o->sensor = w.Next() != 0;
        o->shape = int32_t(w.Next());
        o->density = w.NextF32();
        o->restitution = w.NextF32();
        o->group = int32_t(w.Next());
        o->linear_damping = w.NextF32();
        o->angular_damping = w.NextF32();
        uint32_t points = w.Next();
        // These three words stand between the point count and the points, so they must be read
        // before the points even though the count is already known.
        if (version >= 9) {
            o->physics_friction = w.NextF32();
            o->awake = w.Next() != 0;
            o->kinematic = w.Next() != 0;
        }
        if (!r.ok()) return false;
        // A point is two floats, so 4 points need 32 bytes. Comparing with the bytes left keeps a
        // bad count from reaching the allocation.
        if (uint64_t(points) * 8 > r.end() - w.at)
            return r.Fail(w.at, "object %s: %u shape points run past the end of OBJT", o->name, points);
        if (points > 0) {
            o->points = static_cast<float*>(MM_ALLOC(size_t(points) * 8));
            for (uint32_t i = 0; i < points * 2; ++i) o->points[i] = w.NextF32();
            o->point_count = int32_t(points);
        }
    }
    if (!r.ok()) return false;
    // The event list begins right after the last word read, so the reads above must consume
    // exactly the words this version has.
    return LoadEvents(r, o, w.at, object_count);
}

// Every parent chain must end within the object count.
bool CheckParentChains(DataReader& r)
{
    // A chain without a loop cannot have more ancestors than there are objects. With 3 objects, a
    // fourth step up proves a loop; an object that is its own parent is caught the same way.
    for (int32_t i = 0; i < g_count; ++i) {
        CObject* start = Object_Get(i);
        if (start == nullptr) continue;
        CObject* o = start;
        int32_t steps = 0;
        while ((o = ObjectParentOf(o)) != nullptr) {
            if (++steps > g_count)
                return r.Fail(r.begin(), "object %d (%s): its parent chain loops", i, start->name);
        }
    }
    return true;
}

}  // namespace

// The event owns its code object.
CEvent::~CEvent() { delete code; }

// May be called again on a loaded event, as the old code is deleted first. Code is made only for
// an id of 0 or more in a game with native code or a code chunk; otherwise the pointer stays null.
void CEvent::Load(int32_t code_id)
{
    name = "";
    Object_TablesChanged();
    delete code;
    code = nullptr;
    if (code_id >= 0 && (NativeCodeGame || Code_HasCodeChunk())) code = new CCode(code_id, 0);
}

CObject::CObject(int32_t object_index) : index(object_index) {}

// Does not touch the instances that point here. Object_Delete detaches them before it deletes an
// object.
CObject::~CObject()
{
    DeleteEvents(this);
    MM_FREE(name);
    MM_FREE(points);
}

// Puts settings back to their defaults and drops events, name and shape points. The index and both
// instance lists stay as they are.
void CObject::Clear()
{
    DeleteEvents(this);
    flags = OBJECT_VISIBLE | OBJECT_COLLISIONS;
    sprite = -1;
    depth = 0;
    parent_index = -1;
    mask = -1;
    MM_FREE(name);
    name = nullptr;
    physics = sensor = kinematic = false;
    awake = true;
    shape = group = 0;
    density = 0.5f;
    restitution = 0.1f;
    linear_damping = angular_damping = 0.1f;
    physics_friction = 0.2f;
    MM_FREE(points);
    points = nullptr;
    point_count = 0;
    parent = nullptr;
}

// Compiles the object's own events and stops at the first failure. CurrentEvent is set before each
// one so that it names the event being compiled; Object_Prepare sets the object index.
bool CObject::Prepare()
{
    for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
        for (int32_t n = 0; n < events[type].count; ++n) {
            CEvent* e = events[type].events[n];
            if (e == nullptr) continue;
            CurrentEvent.type = type;
            CurrentEvent.number = n;
            if (!e->Compile()) return false;
        }
    }
    return true;
}

// Grows the array to just number + 1: with a count of 2, asking for 5 sets slots 2 to 5 to null
// and the count to 6. The caller must pass a valid type and a number of 0 or more, and must not
// hold the reference across another call for the same type.
CEvent*& CObject::EventSlot(int32_t type, int32_t number)
{
    Object_TablesChanged();  // the caller writes the slot
    EventArray& a = events[type];
    if (number >= a.count) {
        a.events = static_cast<CEvent**>(MM_REALLOC(a.events, sizeof(CEvent*) * size_t(number + 1)));
        for (int32_t n = a.count; n <= number; ++n) a.events[n] = nullptr;
        a.count = number + 1;
    }
    return a.events[number];
}

// Looks at this object alone, with no ancestors.
CEvent* CObject::GetEvent(int32_t type, int32_t number)
{
    if (!ValidEventArgument(type, number)) return nullptr;
    return OwnEvent(this, type, number);
}

// For a collision, tries the other object itself first, then its ancestors from the nearest up,
// searching this object's whole chain each time. If A descends from B and C from D, A meeting C
// tries A with C, B with C, A with D, then B with D.
CEvent* CObject::FindEvent(int32_t type, int32_t number)
{
    if (CEvent* e = FindEventInChain(this, type, number)) return e;
    if (type != EVENT_COLLISION) return nullptr;
    CObject* other = Object_Get(number);
    if (other == nullptr) return nullptr;
    int32_t steps = WalkLimit();
    for (CObject* a = ObjectParentOf(other); a != nullptr && steps > 0; a = ObjectParentOf(a), --steps)
        if (CEvent* e = FindEventInChain(this, EVENT_COLLISION, a->index)) return e;
    return nullptr;
}

// Follows this object's chain only: for a collision it does not try the other object's ancestors,
// as FindEvent does.
bool CObject::HasEvent(int32_t type, int32_t number)
{
    if (number < 0 || type < 0 || type >= EVENT_TYPE_COUNT) return false;
    int32_t steps = WalkLimit();
    for (CObject* o = this; o != nullptr && steps > 0; o = ObjectParentOf(o), --steps)
        if (OwnEvent(o, type, number)) return true;
    return false;
}

// Starts at the parent, so in a chain without loops an object does not inherit from itself.
bool CObject::InheritsFrom(int32_t object_index)
{
    int32_t steps = WalkLimit();
    for (CObject* o = ObjectParentOf(this); o != nullptr && steps > 0; o = ObjectParentOf(o), --steps)
        if (o->index == object_index) return true;
    return false;
}

// Enters the instance in the object's own list and in instances_all of the object and each
// ancestor. It follows the linked parent pointers, not parent_index, so Object_LinkParents must
// have run first. RemoveInstance follows the same pointers.
void CObject::AddInstance(CInstance* instance)
{
    instances.Append(instance);
    int32_t steps = WalkLimit();
    for (CObject* o = this; o != nullptr && steps > 0; o = o->parent, --steps) o->instances_all.Append(instance);
}

bool CObject::RemoveInstance(CInstance* instance)
{
    bool found = instances.Remove(instance);
    int32_t steps = WalkLimit();
    for (CObject* o = this; o != nullptr && steps > 0; o = o->parent, --steps) found = o->instances_all.Remove(instance);
    return found;
}

// Drops whatever was loaded before and starts with an empty map, so it can be called again for
// another game.
void Object_Init()
{
    g_any_marked = false;
    g_repeated.clear();
    Object_FreeAll();
    g_objects = new CHashMap<int32_t, CObject*>(512);
    g_count = 0;
}

bool Object_Load(DataReader& r)
{
    if (g_objects == nullptr) Object_Init();
    RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    int32_t count = int32_t(list.count);
    // Set before the records are read, because the loops and walk limits used further down depend
    // on it.
    g_count = count;
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        uint32_t record = r.Entry(list, uint32_t(i));
        // A zero offset marks an unused index: no object is made, and Object_Get gives null for
        // it.
        if (record == 0) continue;
        if (record < r.begin() || record >= r.end())
            return r.Fail(list.entries + uint64_t(i) * 4, "object %d lies outside OBJT", i);
        CObject* o = new CObject(i);
        // Inserted before it is filled, so that Object_FreeAll also reaches an object whose
        // loading failed.
        g_objects->Insert(i, o);
        if (!LoadObject(r, o, record, count)) return false;
    }
    if (!r.ok()) return false;
    // Waits until all objects are read, since a parent may have a higher index than its child.
    Object_LinkParents();
    return CheckParentChains(r);
}

bool Object_Prepare()
{
    DebugConsole->Output("Preparing %d objects:\n", g_count);
    for (int32_t i = 0; i < g_count; ++i) {
        CObject* o = Object_Get(i);
        if (o == nullptr) continue;
        DebugConsole->Output("\tObjects %d: %s\n", i, o->name ? o->name : "");
        CurrentEvent.objectIndex = i;
        if (!o->Prepare()) return false;
    }
    Object_LinkParents();
    return true;
}

// The new index is the current count, which deletion does not lower, so a deleted object's index
// is not given out again. With 7 indices in use the new object is number 7, named __newobject7.
int32_t Object_Add()
{
    if (g_objects == nullptr) Object_Init();
    int32_t index = g_count;
    CObject* o = new CObject(index);
    Object_TablesChanged();  // a parent index may name it
    char name[32];
    std::snprintf(name, sizeof name, "__newobject%d", index);
    o->name = CopyName(name);
    g_objects->Insert(index, o);
    ++g_count;
    return index;
}

void Object_Delete(int32_t index)
{
    CObject* gone = Object_Get(index);
    if (gone == nullptr) return;
    Object_TablesChanged();
    // Instances stay in their room without an object; no list or pending
    // object change may point here.
    while (gone->instances.head != nullptr) {
        // Taken before the removal, which puts the node on the spare list. Each pass removes the
        // head, so the loop ends.
        CInstance* instance = gone->instances.head->item;
        gone->RemoveInstance(instance);
        // When the previous object is this one, a change to another object is pending and
        // instance->object already names the new one, so it is kept.
        if (instance->previous_object == gone) instance->previous_object = nullptr;
        else instance->object = nullptr;
    }
    // An instance with a pending change to this object may not be on its list yet, so the queue is
    // searched as well.
    const PointerList& changes = Run_State().object_changes;
    for (int32_t k = 0; k < changes.count; ++k) {
        CInstance* instance = static_cast<CInstance*>(changes.items[k]);
        if (instance->object == gone) instance->object = nullptr;
        if (instance->previous_object == gone) instance->previous_object = nullptr;
    }
    // Children keep their parent_index, but Object_Get finds nothing for it, so walks by index end
    // there too.
    for (int32_t i = 0; i < g_count; ++i)
        if (CObject* o = Object_Get(i); o != nullptr && o->parent == gone) o->parent = nullptr;
    // The map is told to keep the value because the next line deletes it; otherwise it would be
    // freed twice.
    g_objects->Delete(index, HASHMAP_KEEP_VALUE);
    delete gone;
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

CObject* Object_Get(int32_t index)
{
    if (g_objects == nullptr) return nullptr;
    return g_objects->Find(index);
}

// The answer is not null, so it can go straight into a message.
const char* Object_GetName(int32_t index)
{
    CObject* o = Object_Get(index);
    return o != nullptr && o->name != nullptr ? o->name : "<undefined>";
}

// Searches bucket by bucket, so the cost grows with the number of objects, and among equal names
// the first in bucket order wins, not the lowest index. The mask is the last bucket's index, hence
// the <=.
int32_t Object_Find(const char* name)
{
    if (g_objects == nullptr || name == nullptr) return -1;
    for (uint32_t b = 0; b <= g_objects->mask; ++b)
        for (auto* e = g_objects->buckets[b].first; e != nullptr; e = e->next)
            if (e->value->name != nullptr && std::strcmp(e->value->name, name) == 0) return e->key;
    return -1;
}

int32_t Object_Count() { return g_count; }

// Only sets pointers: an object whose parent_index names no object keeps the pointer it had. It
// takes one step per object and follows no chain, so a loop does no harm here.
void Object_LinkParents()
{
    Object_TablesChanged();
    for (int32_t i = 0; i < g_count; ++i) {
        CObject* o = Object_Get(i);
        if (o == nullptr) continue;
        if (o->parent_index >= 0 && o->parent_index < OBJECT_INDEX_LIMIT)
            if (CObject* p = Object_Get(o->parent_index)) o->parent = p;
    }
}

bool Object_AnyMarked() { return g_any_marked; }
const std::vector<RepeatedEvent>& Object_RepeatedEvents() { return g_repeated; }

void Object_FreeAll()
{
    Object_TablesChanged();
    g_any_marked = false;
    g_repeated.clear();
    if (g_objects != nullptr) {
        // Deletes the objects along with the entries. Their destructors hand the nodes of their
        // instance lists to the shared spare list.
        g_objects->Clear(HASHMAP_DELETE_VALUE);
        delete g_objects;
    }
    g_objects = nullptr;
    g_count = 0;
    // Comes last, because the nodes given back by the deleted objects are on the spare list only
    // now.
    SLinkedList<CInstance>::FreeSpareNodes();
}
