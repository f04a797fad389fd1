// The collector's interfaces. Script objects are reclaimed by a mark-and-sweep
// pass that runs once per game step, only with the object runtime on; with
// it off (this game) a pass does nothing. The collection number, the
// container stack of the write barrier, disposal and the free list the pass
// works with belong to the object heap (lang/objects/object_heap.h).
//
// Roots: the object layer marks the global object, the prototypes and the
// thrown value itself; the layers above register root sources (the current
// room's instances, the data structures) that mark what they hold.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"
#include "lang/objects/object_heap.h"

// One pass; false at once with the object runtime off. With a null argument
// the pass sweeps every unreachable object (instances excepted: the runner
// owns them) and answers false; with an object it sweeps nothing and answers
// whether that object was found unreachable. "dispose" methods of the
// unreachable plain objects all run before anything is disposed.
bool GC_Collect(KXObjectBase* object);

// Marking as root sources see it: an object and what it reaches, or every
// object a value holds (objects, accessors, the elements of engine arrays).
struct GCMarker;
void GC_MarkObject(GCMarker* marker, KXObjectBase* object);
void GC_MarkValue(GCMarker* marker, const RValue* value);
using GCRootSource = void (*)(GCMarker* marker, void* context);
// Adding a source already registered with the same context changes nothing,
// so a start-up that runs again does not mark twice.
void GC_AddRootSource(GCRootSource source, void* context);
void GC_RemoveRootSource(GCRootSource source, void* context);
bool GC_HasRootSource(GCRootSource source, void* context);
void GC_ClearRootSources();  // [for tests]

// Disposes every registered object, empties the free list, and starts a new
// table, collection number 0, an empty container stack and the first-mark
// switch set. Root sources stay registered.
void GC_Reset();
