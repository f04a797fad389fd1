#include "lang/gc/gc.h"

#include <algorithm>

#include "core/memory/memory.h"
#include "lang/calls/function_call.h"
#include "lang/gc/gc_mark.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/script_object.h"
#include "script/code/variables.h"

namespace {

uint32_t g_collection = 0;
KXObjectBase* g_free_list = nullptr;
void** g_containers = nullptr;
int32_t g_container_count = 0;
int32_t g_container_capacity = 0;
bool g_dispose_methods = true;
int32_t g_sweep_cursor = 0;
int32_t g_sweep_end = 0;
int32_t g_sweep_window = 0;
GCMarker g_marker;

// An unreachable plain object's "dispose" method has been called; it is not
// called again should the method make the object reachable.
constexpr uint32_t OBJECT_DISPOSE_CALLED = 1u << 1;

// Objects made during the pass (by dispose methods) carry a creation stamp
// at or above its first number and survive it.
bool swept(const KXObjectBase* object, uint32_t passStart)
{
    return object->kind != OBJECT_KIND_INSTANCE && object->creationStamp < passStart;
}

// Calls the "dispose" methods of the unreachable plain objects; true when one ran.
bool call_dispose_methods(const GCMarker& marker, uint32_t passStart)
{
    // No object can have a member no script has named.
    if (!g_dispose_methods || Variable_FindInstanceId("dispose") < 0) return false;
    GCObjectTable& table = GC_ObjectTable();
    bool any = false;
    const int32_t capacity = marker.capacity < table.capacity ? marker.capacity : table.capacity;
    for (int32_t i = 0; i < capacity; ++i) {
        KXObjectBase* object = table.entries[i];
        if (object == nullptr || marker.IsMarked(i) || !swept(object, passStart)) continue;
        if (object->kind != OBJECT_KIND_PLAIN || object->slots != nullptr || (object->flags & OBJECT_DISPOSE_CALLED) != 0) continue;
        RValue method = RValue_MakeUndefined();
        JS_GetProperty(object, &method, "dispose");
        if (method.Kind() != VALUE_OBJECT || method.pObj == nullptr || method.pObj->kind != OBJECT_KIND_FUNCTION) continue;
        object->flags |= OBJECT_DISPOSE_CALLED;
        RValue result = RValue_MakeUndefined();
        JS_CallFunction(object, &result, method.pObj, 0, nullptr);
        RValue_Free(&result);
        any = true;
    }
    return any;
}

}  // namespace

void GC_SetDisposeMethods(bool on) { g_dispose_methods = on; }

bool GC_Collect(KXObjectBase* object)
{
    if (!ObjectRuntime_IsOn()) return false;
    const uint32_t pass_start = g_collection + 1;
    for (;;) {
        g_marker.number = ++g_collection;
        GCMark_Begin(&g_marker);
        GCMark_Roots(&g_marker);
        if (object != nullptr) return !g_marker.IsMarked(object->tableIndex);
        // Methods run while every object is still whole; what they make
        // reachable again is found by marking once more.
        if (!call_dispose_methods(g_marker, pass_start)) break;
    }
    GCObjectTable& table = GC_ObjectTable();
    GCMark_SealSpareBits(&g_marker);
    if (g_sweep_cursor == 0) g_sweep_end = g_sweep_window = g_marker.capacity;
    const int32_t stop = std::min({g_sweep_cursor + g_sweep_window, g_sweep_end, g_marker.capacity, table.capacity});
    int32_t i = g_sweep_cursor;
    for (; i < stop; ++i) {
        KXObjectBase* entry = table.entries[i];
        if (entry != nullptr && !g_marker.IsMarked(i) && swept(entry, pass_start)) KXObjectBase_Dispose(entry);
    }
    g_sweep_cursor = i >= g_sweep_end ? 0 : i;
    return false;
}

uint32_t GC_CollectionNumber() { return g_collection; }

void GC_PushContainer(void* container)
{
    if (!ObjectRuntime_IsOn()) return;
    if (g_container_count == g_container_capacity) {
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
    if (object->kind == OBJECT_KIND_FUNCTION) {
        delete object;
        return;
    }
    object->age = 0;
    // A recycled object starts as a fresh one would: its creator may not set
    // these again.
    object->flags = OBJECT_EXTENSIBLE;
    object->getOwnProperty = nullptr;
    object->deleteProperty = nullptr;
    object->defineOwnProperty = nullptr;
    object->className = nullptr;
    object->prototype = nullptr;
    object->ReleaseMembers();
    object->scopeLink = nullptr;
    object->freeNext = g_free_list;
    g_free_list = object;
}

KXObjectBase* GC_TakeFreeObject()
{
    KXObjectBase* object = g_free_list;
    if (object != nullptr) {
        g_free_list = object->freeNext;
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

void GC_Reset()
{
    GCObjectTable& table = GC_ObjectTable();
    for (int32_t i = 0; i < table.capacity; ++i) {
        if (KXObjectBase* object = table.entries[i]) {
            object->tableIndex = i;  // whatever the object believes, this entry goes
            KXObjectBase_Dispose(object);
        }
    }
    GC_PurgeFreeList();
    MM_FREE(table.entries);
    MM_FREE(table.generations);
    table = GCObjectTable();
    g_collection = 0;
    g_sweep_cursor = g_sweep_end = g_sweep_window = 0;
    GCMark_SetFirstMark(true);
    MM_FREE(g_containers);
    g_containers = nullptr;
    g_container_count = 0;
    g_container_capacity = 0;
}
