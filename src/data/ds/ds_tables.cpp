// The handle tables (lowest free slot, growth by 16, never shrinking), the
// ds lock, destruction by handle with the cycle guard and without recursion,
// and teardown.
#include "data/ds/ds_tables.h"

#include <vector>

#include "core/memory/free_slots.h"
#include "core/memory/memory.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "lang/gc/gc.h"

DsIndex DsNetworkEventMap = -1;
DsSlots<CDS_Map> g_ds_map_slots;
DsSlots<CDS_List> g_ds_list_slots;

namespace {

// One table per structure type, where a handle is simply a slot number. count is the number of
// slots ever handed out, not of live structures: slots below it may be null, and those from count
// to capacity are null until used.
template <typename T>
struct DsTable {
    T**& slots;
    int32_t& count;
    int32_t capacity = 0;
    FreeSlots free;

    // Binds to the outer DsSlots rather than copying it, so code reading that object sees the
    // array and count change as the table grows.
    explicit DsTable(DsSlots<T>& kept) : slots(kept.slots), count(kept.count) {}
    T* Get(DsIndex handle) const { return handle >= 0 && handle < count ? slots[handle] : nullptr; }

    DsIndex Alloc()
    {
        // The test looks at the slot itself because DS_Map_Store writes slots without telling the
        // free list.
        const int64_t slot = free.Take([&](int64_t i) { return slots[i] == nullptr; });
        // A number below count is a hole to reuse; otherwise the table is extended at its end.
        if (slot < count) return static_cast<DsIndex>(slot);
        if (count >= capacity) {
            const size_t bytes = (static_cast<size_t>(count) + 16) * sizeof(T*);
            // The array may move here, so a pointer obtained from a DS_*_GetTable function must be
            // fetched again after a create.
            slots = static_cast<T**>(MM_REALLOC(slots, bytes));
            if (slots == nullptr) MemoryManager_OutOfMemory(bytes);
            // With 16 of 16 slots used, slots 16 to 31 are nulled and handle 16 is returned. A
            // handle allocated but not yet stored thus reads as null.
            for (int32_t i = capacity; i < count + 16; ++i) slots[i] = nullptr;
            capacity = count + 16;
        }
        return count++;
    }

    // The handle must be in range, as it is not checked here. Clearing the slot and adding it to
    // the free list belong together, or the number would not be offered again.
    void Empty(DsIndex handle)
    {
        slots[handle] = nullptr;
        free.Add(handle);
    }

    // Takes the structure out of its slot; the caller destroys it.
    T* Take(DsIndex handle)
    {
        T* s = Get(handle);
        if (s != nullptr) Empty(handle);
        return s;
    }

    // Releases only the array of pointers; the structures must have been destroyed before, as
    // DS_Reset does.
    void Free()
    {
        MM_FREE(slots);
        slots = nullptr;
        capacity = 0;
        count = 0;
        free.Clear();
    }
};

DsSlots<CDS_Stack> g_stack_slots;
DsSlots<CDS_Queue> g_queue_slots;
DsSlots<CDS_Grid> g_grid_slots;
DsSlots<CDS_Priority> g_priority_slots;

DsTable<CDS_Map> g_maps(g_ds_map_slots);
DsTable<CDS_List> g_lists(g_ds_list_slots);
DsTable<CDS_Stack> g_stacks(g_stack_slots);
DsTable<CDS_Queue> g_queues(g_queue_slots);
DsTable<CDS_Grid> g_grids(g_grid_slots);
DsTable<CDS_Priority> g_priorities(g_priority_slots);

template <typename T>
DsIndex store_new(DsTable<T>& table, T* structure)
{
    const DsIndex handle = table.Alloc();
    table.slots[handle] = structure;
    return handle;
}

// Take empties the slot before the delete. An unknown handle gives null, for which delete does
// nothing and the answer is false.
template <typename T>
bool destroy_plain(DsTable<T>& table, DsIndex handle)
{
    T* s = table.Take(handle);
    delete s;
    return s != nullptr;
}

// Owned structures whose destruction waits for the outermost clear (all
// under DsMutex).
struct Doomed {
    // Selects the type to cast back to, since deleting through void* would run no destructor.
    bool isMap;
    void* structure;
};
std::vector<Doomed> g_doomed;
// Number of live DsNestedRelease objects; above zero, destroy_owner queues instead of deleting.
int g_release_depth = 0;

void destroy_now(const Doomed& d)
{
    if (d.isMap) delete static_cast<CDS_Map*>(d.structure);
    else delete static_cast<CDS_List*>(d.structure);
}

// Nested owners: a structure being cleared is an owner further up the
// current clear, so it stays; the slot is emptied at once so a cycle finds
// it gone. Inside a clear the destruction waits its turn.
template <typename T>
bool destroy_owner(DsTable<T>& table, DsIndex handle, bool isMap)
{
    T* s = table.Get(handle);
    if (s == nullptr || s->BeingCleared()) return false;
    // Emptying before the delete is what ends a cycle. If map 3 owns list 5 and list 5 owns map 3,
    // destroying the map empties slot 3 first; when the list is cleared in turn, its request for
    // map 3 finds null and returns false.
    table.Empty(handle);
    const Doomed doomed{isMap, s};
    if (g_release_depth > 0) g_doomed.push_back(doomed);
    else destroy_now(doomed);
    return true;
}

void mark_value(RValue* value, void* marker) { GC_MarkValue(static_cast<GCMarker*>(marker), value); }

template <typename T>
void mark_table(const DsTable<T>& table, GCMarker* marker)
{
    for (int32_t i = 0; i < table.count; ++i)
        if (T* structure = table.slots[i]) structure->Mark(mark_value, marker);
}

}  // namespace

DsNestedRelease::DsNestedRelease()
{
    // Held until the destructor ends, so the depth and the queue belong to one thread at a time.
    // Nested objects lock again on the same thread, so the mutex must allow that.
    DsMutex().Lock();
    ++g_release_depth;
}

DsNestedRelease::~DsNestedRelease()
{
    // The outermost release destroys what waits, one at a time; each
    // destruction's own clear queues what it owns behind the rest.
    if (g_release_depth == 1) {
        // The depth stays at 1 during this loop, so clears started by destroy_now queue their
        // nested structures instead of deleting them, and a long chain of owners does not deepen
        // the call stack.
        while (!g_doomed.empty()) {
            // Copied out and popped before the destruction, which may push to the vector and move
            // its storage. The newest entry goes first.
            const Doomed next = g_doomed.back();
            g_doomed.pop_back();
            destroy_now(next);
        }
    }
    --g_release_depth;
    DsMutex().Unlock();
}

// The lock covers only the look-up. A caller that may race with a destroy must hold DsMutex itself
// for as long as it uses the pointer.
CDS_Map* DS_Map_Get(DsIndex handle)
{
    MutexHold hold(DsMutex());
    return g_maps.Get(handle);
}
CDS_Stack* DS_Stack_Get(DsIndex handle) { return g_stacks.Get(handle); }
CDS_Queue* DS_Queue_Get(DsIndex handle) { return g_queues.Get(handle); }
CDS_Grid* DS_Grid_Get(DsIndex handle) { return g_grids.Get(handle); }
CDS_Priority* DS_Priority_Get(DsIndex handle) { return g_priorities.Get(handle); }

// Reserves a handle whose slot stays null, so DS_Map_Get answers null until DS_Map_Store fills it.
DsIndex DS_Map_AllocIndex()
{
    MutexHold hold(DsMutex());
    return g_maps.Alloc();
}
void DS_Map_Store(DsIndex handle, CDS_Map* map)
{
    MutexHold hold(DsMutex());
    // Overwrites the slot without deleting a map already there, and ignores a handle that was
    // never allocated.
    if (handle >= 0 && handle < g_maps.count) g_maps.slots[handle] = map;
}

DsIndex DS_Map_CreateNew(int bucketCount)
{
    MutexHold hold(DsMutex());
    return store_new(g_maps, new CDS_Map(bucketCount));
}
DsIndex DS_List_CreateNew() { return store_new(g_lists, new CDS_List()); }
DsIndex DS_Stack_Create() { return store_new(g_stacks, new CDS_Stack()); }
DsIndex DS_Queue_CreateNew() { return store_new(g_queues, new CDS_Queue()); }
DsIndex DS_Grid_Create(int32_t width, int32_t height) { return store_new(g_grids, new CDS_Grid(width, height)); }
DsIndex DS_Priority_CreateNew() { return store_new(g_priorities, new CDS_Priority()); }

bool DS_Map_DestroyIndex(DsIndex handle)
{
    MutexHold hold(DsMutex());
    return destroy_owner(g_maps, handle, true);
}
bool DS_List_DestroyIndex(DsIndex handle)
{
    MutexHold hold(DsMutex());
    return destroy_owner(g_lists, handle, false);
}
bool DS_Stack_DestroyIndex(DsIndex handle) { return destroy_plain(g_stacks, handle); }
bool DS_Queue_DestroyIndex(DsIndex handle) { return destroy_plain(g_queues, handle); }
bool DS_Grid_DestroyIndex(DsIndex handle) { return destroy_plain(g_grids, handle); }
bool DS_Priority_DestroyIndex(DsIndex handle) { return destroy_plain(g_priorities, handle); }

// The count includes emptied slots, so callers must expect null entries.
CDS_Map** DS_Map_GetTable(int32_t* count)
{
    *count = g_maps.count;
    return g_maps.slots;
}
CDS_List** DS_List_GetTable(int32_t* count)
{
    *count = g_lists.count;
    return g_lists.slots;
}
CDS_Stack** DS_Stack_GetTable(int32_t* count)
{
    *count = g_stacks.count;
    return g_stacks.slots;
}
CDS_Queue** DS_Queue_GetTable(int32_t* count)
{
    *count = g_queues.count;
    return g_queues.slots;
}
CDS_Grid** DS_Grid_GetTable(int32_t* count)
{
    *count = g_grids.count;
    return g_grids.slots;
}
CDS_Priority** DS_Priority_GetTable(int32_t* count)
{
    *count = g_priorities.count;
    return g_priorities.slots;
}

void DS_MarkCollectorRoots(GCMarker* marker, void*)
{
    MutexHold hold(DsMutex());
    mark_table(g_maps, marker);
    mark_table(g_lists, marker);
    mark_table(g_stacks, marker);
    mark_table(g_queues, marker);
    mark_table(g_grids, marker);
    mark_table(g_priorities, marker);
}

int32_t DS_TableCapacity(DsType type)
{
    switch (type) {
    case DS_TYPE_MAP: return g_maps.capacity;
    case DS_TYPE_LIST: return g_lists.capacity;
    case DS_TYPE_STACK: return g_stacks.capacity;
    case DS_TYPE_QUEUE: return g_queues.capacity;
    case DS_TYPE_GRID: return g_grids.capacity;
    case DS_TYPE_PRIORITY: return g_priorities.capacity;
    default: return 0;
    }
}

bool DS_Exists(DsIndex handle, int type)
{
    MutexHold hold(DsMutex());
    switch (type) {
    case DS_TYPE_MAP: return g_maps.Get(handle) != nullptr;
    case DS_TYPE_LIST: return g_lists.Get(handle) != nullptr;
    case DS_TYPE_STACK: return g_stacks.Get(handle) != nullptr;
    case DS_TYPE_QUEUE: return g_queues.Get(handle) != nullptr;
    case DS_TYPE_GRID: return g_grids.Get(handle) != nullptr;
    case DS_TYPE_PRIORITY: return g_priorities.Get(handle) != nullptr;
    default: return false;
    }
}

void DS_DestroyAll()
{
    MutexHold hold(DsMutex());
    // Maps first: what they own through marks is gone before the list pass.
    for (DsIndex i = 0; i < g_maps.count; ++i) destroy_owner(g_maps, i, true);
    // Handles whose list went with its owning map are null by now, and destroy_owner passes over
    // them.
    for (DsIndex i = 0; i < g_lists.count; ++i) destroy_owner(g_lists, i, false);
    for (DsIndex i = 0; i < g_stacks.count; ++i) destroy_plain(g_stacks, i);
    for (DsIndex i = 0; i < g_queues.count; ++i) destroy_plain(g_queues, i);
    for (DsIndex i = 0; i < g_grids.count; ++i) destroy_plain(g_grids, i);
    for (DsIndex i = 0; i < g_priorities.count; ++i) destroy_plain(g_priorities, i);
    // Get rejects -1, whereas the old number could soon name an unrelated new map.
    DsNetworkEventMap = -1;
    Async_Load() = -1;
}

void DS_Reset()
{
    // Must come before the Free calls, which drop the pointers without deleting what they point
    // to. Afterwards handles start from 0 again.
    DS_DestroyAll();
    MutexHold hold(DsMutex());
    g_maps.Free();
    g_lists.Free();
    g_stacks.Free();
    g_queues.Free();
    g_grids.Free();
    g_priorities.Free();
    DsEpsilon = DS_EPSILON_DEFAULT;
    RuntimeChecksFlag = true;
}
