// Engine-side building of maps, lists and queues.
#include "data/ds/ds_engine.h"

#include "core/errors/error.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_queue.h"

namespace {

// Builds and fills maps, lists and queues by handle for engine code that has no script arguments.
// Map adds wrap the key in a temporary string value, look the map up and add under one hold of
// DsMutex, then release the key. List and queue calls look up their structure without taking the
// mutex here. Most failed lookups end in this one error report, but negative queue handles and the
// Locked adds stay silent.
void bad_handle() { Error_ReportRuntime("Data structure with index does not exist.", false); }

// Adds a string key and a value to a checked map under the lock.
bool add_to_map(DsIndex handle, const char* key, const RValue& value)
{
    // One hold covers both the lookup and the Add, so the map pointer is not used after the lock
    // is gone.
    MutexHold hold(DsMutex());
    CDS_Map* map = DS_Map_Get(handle);
    if (map == nullptr) {
        bad_handle();
        return false;
    }
    RValue k = RValue_MakeUndefined();
    RValue_CreateString(&k, key);
    const bool added = map->Add(&k, &value);
    // The temporary key is released whether or not Add accepted the entry, so a refused key does
    // not leak its string.
    DsValue_Release(&k);
    return added;
}

bool add_locked(DsIndex handle, const char* key, const RValue& value)
{
    MutexHold hold(DsMutex());
    CDS_Map* map = DS_Map_Get(handle);
    if (map == nullptr) return false;  // callers pass a live map; a dead one is not touched
    RValue k = RValue_MakeUndefined();
    RValue_CreateString(&k, key);
    const bool added = map->Add(&k, &value);
    DsValue_Release(&k);
    return added;
}

// The caller owns the returned string and must release it; both AddString routines do so once the
// map has had its chance to copy it.
RValue string_value(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_CreateString(&v, text);
    return v;
}

}  // namespace

DsIndex DS_Map_Create() { return DS_Map_CreateNew(256); }

void DS_Map_Clear(DsIndex handle)
{
    MutexHold hold(DsMutex());
    if (CDS_Map* map = DS_Map_Get(handle))
        map->Clear();
    else
        bad_handle();
}

void DS_Map_Destroy(DsIndex handle) { DS_Map_DestroyIndex(handle); }

bool DS_Map_AddReal(DsIndex map, const char* key, double value) { return add_to_map(map, key, RValue_MakeReal(value)); }

bool DS_Map_AddInt64(DsIndex map, const char* key, int64_t value)
{
    // The integer is stored directly in v64 because a double would lose digits above 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_INT64;
    v.v64 = value;
    return add_to_map(map, key, v);
}

bool DS_Map_AddString(DsIndex map, const char* key, const char* value)
{
    RValue v = string_value(value);
    const bool added = add_to_map(map, key, v);
    DsValue_Release(&v);
    return added;
}

bool DS_Map_AddList(DsIndex map, const char* key, DsIndex list)
{
    // Held over both checks and the add, so neither handle can change in between. add_to_map takes
    // the same mutex again, so DsMutex has to allow a second lock by its holder.
    MutexHold hold(DsMutex());
    if (DS_Map_Get(map) == nullptr) {
        bad_handle();
        return false;
    }
    if (DS_List_Get(list) == nullptr) {
        Error_ReportRuntime("Invalid list index for value", false);
        return false;
    }
    RValue v = RValue_MakeReal(list);
    v.kind = ListMark;
    return add_to_map(map, key, v);
}

bool DS_Map_AddRealLocked(DsIndex map, const char* key, double value) { return add_locked(map, key, RValue_MakeReal(value)); }

bool DS_Map_AddStringLocked(DsIndex map, const char* key, const char* value)
{
    RValue v = string_value(value);
    const bool added = add_locked(map, key, v);
    DsValue_Release(&v);
    return added;
}

DsIndex DS_Map_CreateFromPairs(int count, const DsMapPair* pairs)
{
    // No handle names the map yet, so the loop can fill it without the lock.
    auto* map = new CDS_Map();
    for (int i = 0; i < count; ++i) {
        if (pairs[i].shared == nullptr) {
            map->AddKey(pairs[i].key, pairs[i].real, pairs[i].text);
            continue;
        }
        RValue key = RValue_MakeUndefined();
        RValue_CreateString(&key, pairs[i].key);
        // The value borrows the shared string without counting a reference, so only the key is
        // released below. Releasing the value too would drop a reference that belongs to the
        // caller.
        RValue value = RValue_MakeUndefined();
        value.kind = VALUE_STRING;
        value.pString = pairs[i].shared;  // the map's copy takes its own reference
        map->Add(&key, &value);
        DsValue_Release(&key);
    }
    // Allocating the index and storing the map share one hold, so no other holder of the mutex
    // sees the index without its map.
    MutexHold hold(DsMutex());
    const DsIndex handle = DS_Map_AllocIndex();
    DS_Map_Store(handle, map);
    return handle;
}

bool DS_Map_TakeForRequest(DsIndex handle)
{
    // Test and mark happen under one hold, so of two requests racing for the same map only one
    // gets true.
    MutexHold hold(DsMutex());
    CDS_Map* map = DS_Map_Get(handle);
    if (map == nullptr || map->HeldByRequest()) return false;
    map->SetHeldByRequest();
    return true;
}

DsIndex DS_List_Create() { return DS_List_CreateNew(); }

void DS_List_Clear(DsIndex handle)
{
    if (CDS_List* list = DS_List_Get(handle))
        list->Clear();
    else
        bad_handle();
}

void DS_List_AddInt64(DsIndex handle, int64_t value)
{
    CDS_List* list = DS_List_Get(handle);
    if (list == nullptr) return bad_handle();
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_INT64;
    v.v64 = value;
    list->Add(&v);
}

void DS_List_AddMap(DsIndex handle, DsIndex map)
{
    CDS_List* list = DS_List_Get(handle);
    if (list == nullptr) return bad_handle();
    const RValue v = RValue_MakeReal(map);
    list->Add(&v);
    // The mark is set on the stored element, which the Add just placed last. From then on,
    // clearing the list also destroys the map it names.
    list->GetElement(list->Size() - 1)->kind |= MapMark;
}

DsIndex DS_Queue_Create() { return DS_Queue_CreateNew(); }

void DS_Queue_Dequeue(DsIndex handle, RValue* result)
{
    if (handle < 0) return;
    CDS_Queue* queue = DS_Queue_Get(handle);
    if (queue == nullptr) return bad_handle();
    // A null here means nothing was taken, and result is then released instead of keeping its old
    // value. For a bad handle result is left as it was.
    const RValue* taken = queue->Dequeue();
    if (taken != nullptr)
        DsValue_Assign(result, taken);
    else
        DsValue_Release(result);
}

int32_t DS_Queue_Size(DsIndex handle)
{
    if (handle < 0) return 0;
    CDS_Queue* queue = DS_Queue_Get(handle);
    if (queue == nullptr) {
        bad_handle();
        return 0;
    }
    return queue->Size();
}
