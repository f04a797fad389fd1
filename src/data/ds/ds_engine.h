// Engine-side routines that other subsystems (platform glue, networking,
// asynchronous results) call to build and fill data structures without
// going through script arguments. Each checks its handle like a built-in
// ("Data structure with index does not exist." for a bad one) unless it
// says otherwise.
#pragma once

#include <cstdint>

#include "data/ds/ds_tables.h"

struct RValue;
struct RValueString;

DsIndex DS_Map_Create();
void DS_Map_Clear(DsIndex map);
void DS_Map_Destroy(DsIndex map);
bool DS_Map_AddReal(DsIndex map, const char* key, double value);
bool DS_Map_AddInt64(DsIndex map, const char* key, int64_t value);
bool DS_Map_AddString(DsIndex map, const char* key, const char* value);
// The list is stored under ListMark; it must exist ("Invalid list index for value").
bool DS_Map_AddList(DsIndex map, const char* key, DsIndex list);
// Under DsMutex, no handle check: the caller passes a live map.
bool DS_Map_AddRealLocked(DsIndex map, const char* key, double value);
bool DS_Map_AddStringLocked(DsIndex map, const char* key, const char* value);
// A map of count (key, real, text or null) triples; a repeated key keeps
// its first value. A pair with a string record shares it (a reference of the
// map's own) instead of copying a text: a large text reaches the map without
// a copy.
struct DsMapPair {
    const char* key;
    double real;
    const char* text;
    RValueString* shared = nullptr;
};
DsIndex DS_Map_CreateFromPairs(int count, const DsMapPair* pairs);
// Under DsMutex: marks a map as a request's own (a library's post takes it
// for its event, a request makes it its header map); false, and nothing
// changed, when the handle names no map or a request holds it already.
bool DS_Map_TakeForRequest(DsIndex map);

DsIndex DS_List_Create();
void DS_List_Clear(DsIndex list);
void DS_List_AddInt64(DsIndex list, int64_t value);
// Appends the map handle and marks it with MapMark.
void DS_List_AddMap(DsIndex list, DsIndex map);

// Queue routines: a negative handle does nothing (size 0).
DsIndex DS_Queue_Create();  // [for tests]
void DS_Queue_Dequeue(DsIndex queue, RValue* result);
int32_t DS_Queue_Size(DsIndex queue);
