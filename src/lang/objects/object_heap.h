// The object heap the collector works on: the collection number objects
// stamp themselves with, the container stack that names the object (or array
// record) being written for the write barrier, the disposal of an object and
// the free list that recycles disposed objects.
#pragma once

#include <cstdint>

struct KXObjectBase;

// Read inline: every call's locals object stamps itself with it.
extern uint32_t g_gc_collection;
inline uint32_t GC_CollectionNumber() { return g_gc_collection; }
// A collection pass starts: the number goes up by one and is answered.
uint32_t GC_NextCollectionNumber();

// Pushes only with the object runtime on.
void GC_PushContainer(void* container);
// Drops the top when there is one.
void GC_PopContainer();
void* GC_CurrentContainer();
int32_t GC_ContainerDepth();  // [for tests]
// Called whenever an object reference is copied into a value; records nothing.
void GC_WriteBarrier(void* container, KXObjectBase* object);

// Disposes an object the collector found unmarked: function references are
// deleted; other objects leave the table, lose their members, become
// extensible again without class hooks and go on the free list.
void KXObjectBase_Dispose(KXObjectBase* object);
// What disposal does to an object besides its table entry and class: its
// members released, extensible again, no class hooks, prototype or scope link.
void GC_EmptyObject(KXObjectBase* object);
// The first object of the free list, taken off it; null when empty.
KXObjectBase* GC_TakeFreeObject();
int32_t GC_FreeListLength();  // [for tests]
// Deletes every object of the free list.
void GC_PurgeFreeList();

// Collection number 0 and an empty container stack (its storage freed).
void GC_ResetHeap();
