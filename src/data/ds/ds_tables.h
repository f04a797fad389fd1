// The six handle tables of the data structures, the shared ds lock and the
// routines other subsystems use on whole tables. A handle is a small integer
// into the table of one kind; freed slots are reused lowest first (found
// without a scan), the tables never shrink. DsMutex (re-entrant) guards the map table and every
// map; the other tables are main-thread only.
#pragma once

#include <cstdint>

#include "core/system/mutex.h"
#include "runner/base/async_requests.h"  // DsMutex, the async_load handle

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;
struct GCMarker;

using DsIndex = int32_t;

// Type numbers of ds_exists.
enum DsType : int {
    DS_TYPE_MAP = 1,
    DS_TYPE_LIST = 2,
    DS_TYPE_STACK = 3,
    DS_TYPE_QUEUE = 4,
    DS_TYPE_GRID = 5,
    DS_TYPE_PRIORITY = 6,
};

// The slots of a table and how many are in use: the map and list
// look-ups below are inline, since a built-in of either kind makes one a call.
template <typename T>
struct DsSlots {
    T** slots = nullptr;
    int32_t count = 0;
    T* Get(DsIndex handle) const { return static_cast<uint32_t>(handle) < static_cast<uint32_t>(count) ? slots[handle] : nullptr; }
};
extern DsSlots<CDS_Map> g_ds_map_slots;
extern DsSlots<CDS_List> g_ds_list_slots;

// Lookups: null unless 0 <= handle < count and the slot holds a structure.
CDS_Map* DS_Map_Get(DsIndex handle);  // takes DsMutex
// The caller holds DsMutex, or the tables are not shared yet (DsTablesHold).
inline CDS_Map* DS_Map_GetHeld(DsIndex handle) { return g_ds_map_slots.Get(handle); }
inline CDS_List* DS_List_Get(DsIndex handle) { return g_ds_list_slots.Get(handle); }
CDS_Stack* DS_Stack_Get(DsIndex handle);
CDS_Queue* DS_Queue_Get(DsIndex handle);
CDS_Grid* DS_Grid_Get(DsIndex handle);
CDS_Priority* DS_Priority_Get(DsIndex handle);

// Handle allocation: the lowest free slot, else a new one at the end (the
// table grows by 16). The caller stores the structure before allocating
// another handle of the same kind.
DsIndex DS_Map_AllocIndex();  // takes DsMutex
void DS_Map_Store(DsIndex handle, CDS_Map* map);
// Allocate and store in one step.
DsIndex DS_Map_CreateNew(int bucketCount);
DsIndex DS_List_CreateNew();
DsIndex DS_Stack_Create();
DsIndex DS_Queue_CreateNew();
DsIndex DS_Grid_Create(int32_t width, int32_t height);
DsIndex DS_Priority_CreateNew();

// Destroy by handle: the slot is emptied before the structure is destroyed,
// and a structure that is being cleared is left alone, so a structure that
// owns itself through a cycle is freed once. False when nothing was there.
// While a DsNestedRelease lives the destruction waits for it (below).
bool DS_Map_DestroyIndex(DsIndex handle);
bool DS_List_DestroyIndex(DsIndex handle);
bool DS_Stack_DestroyIndex(DsIndex handle);
bool DS_Queue_DestroyIndex(DsIndex handle);
bool DS_Grid_DestroyIndex(DsIndex handle);
bool DS_Priority_DestroyIndex(DsIndex handle);

// Held by a list or map clear that destroys the structures it owns (takes
// DsMutex): the owned lists and maps it destroys by handle leave their slots
// at once but are destroyed when the outermost release ends, one after the
// other, while the clearing structure still counts as being cleared. So
// structures nested to any depth are freed in a loop, never by recursion on
// the machine stack.
class DsNestedRelease {
public:
    DsNestedRelease();
    ~DsNestedRelease();
    DsNestedRelease(const DsNestedRelease&) = delete;
    DsNestedRelease& operator=(const DsNestedRelease&) = delete;
};

// Table access for other subsystems: the slot array, count through out.
CDS_Map** DS_Map_GetTable(int32_t* count);
CDS_List** DS_List_GetTable(int32_t* count);
CDS_Stack** DS_Stack_GetTable(int32_t* count);
CDS_Queue** DS_Queue_GetTable(int32_t* count);
CDS_Grid** DS_Grid_GetTable(int32_t* count);
CDS_Priority** DS_Priority_GetTable(int32_t* count);
int32_t DS_TableCapacity(DsType type);  // [for tests]

// A root source of the collector (context unused): every value held by a
// structure of the six tables, walked under DsMutex so a worker thread does
// not change a map meanwhile. The products' start-up registers it.
void DS_MarkCollectorRoots(GCMarker* marker, void* context);

// ds_exists: 1 when type is 1..6 and the handle is valid in that table.
bool DS_Exists(DsIndex handle, int type);

// The networking event map's handle; -1 when none.
extern DsIndex DsNetworkEventMap;

// End of the run: every structure destroyed (maps, lists, then the other
// kinds) under DsMutex; counts stay; the networking map and async_load
// handles become -1.
void DS_DestroyAll();
// Tests and restarts of the process state: destroys everything, empties and
// frees the tables, restores DsEpsilon and the runtime-checks flag.
void DS_Reset();  // [for tests]
