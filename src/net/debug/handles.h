// The identities of arrays, objects and pointers in the debugger's value
// records: opaque 64-bit handles, never addresses. An object is named by its
// object-table entry and that entry's generation; an array or a pointer gets
// a slot here the first time it is written. Only a live object or array
// resolves: a handle whose thing has gone (or that was never handed out)
// names nothing. 0 names nothing as well (a null payload).
#pragma once

#include <cstdint>

struct KXObjectBase;
struct RValueArray;

uint64_t DebugHandle_OfObject(const KXObjectBase* object);
uint64_t DebugHandle_OfArray(const RValueArray* record);
uint64_t DebugHandle_OfPointer(const void* pointer);

// Null unless the handle names a live object (array record).
KXObjectBase* DebugHandle_Object(uint64_t handle);
RValueArray* DebugHandle_Array(uint64_t handle);

// Forgets every array and pointer slot and stops watching array releases.
void DebugHandles_Reset();  // [for tests]
