/*
 * Recycles script objects through a linked free list, and keeps the collection number and a
 * growable stack of container pointers. Disposal takes an object out of the object table, then
 * deletes it or parks it, emptied, until GC_TakeFreeObject hands it out again or GC_PurgeFreeList
 * deletes it.
 */
#include "lang/objects/object_heap.h"

#include "core/memory/memory.h"
#include "lang/objects/script_object.h"

uint32_t g_gc_collection = 0;

namespace {

KXObjectBase* g_free_list = nullptr;
void** g_containers = nullptr;
int32_t g_container_count = 0;
int32_t g_container_capacity = 0;

}  // namespace

uint32_t GC_NextCollectionNumber() { return ++g_gc_collection; }

void GC_PushContainer(void* container)
{
    if (!ObjectRuntime_IsOn()) return;
    if (g_container_count == g_container_capacity) {
        // Capacity goes 1, 2, 4, 8, so repeated pushes seldom reallocate.
        g_container_capacity = g_container_capacity == 0 ? 1 : g_container_capacity * 2;
        g_containers = static_cast<void**>(MM_REALLOC(g_containers, sizeof(void*) * static_cast<size_t>(g_container_capacity)));
    }
    g_containers[g_container_count++] = container;
}

void GC_PopContainer()
{
    if (g_container_count > 0) --g_container_count;
}

void* GC_CurrentContainer() { return g_container_count > 0 ? g_containers[g_container_count - 1] : nullptr; }

int32_t GC_ContainerDepth() { return g_container_count; }

void GC_WriteBarrier(void*, KXObjectBase*) {}

void KXObjectBase_Dispose(KXObjectBase* object)
{
    if (object == nullptr) return;
    GCObjectTable& table = GC_ObjectTable();
    table.Remove(object->tableIndex);
    object->tableIndex = -1;
    // Objects of these two kinds are deleted at once and never reach the free list.
    if (object->kind == OBJECT_KIND_FUNCTION || object->kind == OBJECT_KIND_GONE_INSTANCE) {
        delete object;
        return;
    }
    object->className = nullptr;
    GC_EmptyObject(object);
    // The object disposed of last is the first to be reused.
    object->freeNext = g_free_list;
    g_free_list = object;
}

void GC_EmptyObject(KXObjectBase* object) { object->Empty(); }

KXObjectBase* GC_TakeFreeObject()
{
    KXObjectBase* object = g_free_list;
    if (object != nullptr) {
        g_free_list = object->freeNext;
        // Cut the link, so the object handed out no longer points into the list.
        object->freeNext = nullptr;
    }
    return object;
}

int32_t GC_FreeListLength()
{
    int32_t n = 0;
    for (KXObjectBase* object = g_free_list; object != nullptr; object = object->freeNext) ++n;
    return n;
}

void GC_PurgeFreeList()
{
    while (KXObjectBase* object = GC_TakeFreeObject()) delete object;
}

// Parked objects stay on the free list; only GC_PurgeFreeList deletes them.
void GC_ResetHeap()
{
    g_gc_collection = 0;
    MM_FREE(g_containers);
    g_containers = nullptr;
    g_container_count = 0;
    g_container_capacity = 0;
}
