// The collector's interfaces. Script objects are reclaimed by a mark-and-sweep
// pass that runs once per game step, only with the object runtime on; with
// it off (this game) a pass does nothing. Alongside it: the collection number
// objects stamp themselves with, the container stack that names the object
// (or array record) being written for the write barrier, the disposal of an
// object and the free list that recycles disposed objects.
//
// Roots: the object layer marks the global object, the prototypes and the
// thrown value itself; the layers above register root sources (the current
// room's instances, the data structures) that mark what they hold.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

struct KXObjectBase;

// One pass; false at once with the object runtime off. With a null argument
// the pass sweeps every unreachable object (instances excepted: the runner
// owns them) and answers false; with an object it sweeps nothing and answers
// whether that object was found unreachable. "dispose" methods of the
// unreachable plain objects all run before anything is disposed.
bool GC_Collect(KXObjectBase* object);
uint32_t GC_CollectionNumber();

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
void GC_ClearRootSources();
// Whether "dispose" methods run (cleared while the runtime state is torn down).
void GC_SetDisposeMethods(bool on);

// Pushes only with the object runtime on.
void GC_PushContainer(void* container);
// Drops the top when there is one.
void GC_PopContainer();
void* GC_CurrentContainer();
int32_t GC_ContainerDepth();
// Called whenever an object reference is copied into a value; records nothing.
void GC_WriteBarrier(void* container, KXObjectBase* object);

// Disposes an object the collector found unmarked: function references are
// deleted; other objects leave the table, lose their members, become
// extensible again without class hooks and go on the free list.
void KXObjectBase_Dispose(KXObjectBase* object);
// The first object of the free list, taken off it; null when empty.
KXObjectBase* GC_TakeFreeObject();
int32_t GC_FreeListLength();
// Deletes every object of the free list.
void GC_PurgeFreeList();

// Disposes every registered object, empties the free list, and starts a new
// table, collection number 0, an empty container stack and the first-mark
// switch set. Root sources stay registered.
void GC_Reset();
