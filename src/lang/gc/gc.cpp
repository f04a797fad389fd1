#include "lang/gc/gc.h"

#include <algorithm>

#include "core/memory/memory.h"
#include "lang/objects/function_call.h"
#include "lang/gc/gc_mark.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/script_object.h"
#include "script/variables/variables.h"

namespace {

int32_t g_sweep_cursor = 0;
int32_t g_sweep_end = 0;
int32_t g_sweep_window = 0;
GCMarker g_marker;

// An unreachable plain object's "dispose" method has been called; it is not
// called again should the method make the object reachable.
constexpr uint32_t OBJECT_DISPOSE_CALLED = 1u << 1;

// Objects made during the pass (by dispose methods) carry a creation stamp
// at or above its first number and survive it. An instance in its room is
// its room's to free; one taken out of it is the collector's.
bool swept(const KXObjectBase* object, uint32_t passStart)
{
    return object->kind != OBJECT_KIND_INSTANCE && object->creationStamp < passStart;
}

// Calls the "dispose" methods of the unreachable plain objects; true when one ran.
bool call_dispose_methods(const GCMarker& marker, uint32_t passStart)
{
    // No object can have a member no script has named.
    if (Variable_FindInstanceId("dispose") < 0) return false;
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

bool GC_Collect(KXObjectBase* object)
{
    if (!ObjectRuntime_IsOn()) return false;
    // Objects kept for calls are in the table, reached by nothing: they go first.
    VM_DropSpareLocals();
    const uint32_t pass_start = GC_CollectionNumber() + 1;
    for (;;) {
        g_marker.number = GC_NextCollectionNumber();
        GCMark_Begin(&g_marker);
        GCMark_Roots(&g_marker);
        if (object != nullptr) return !g_marker.IsMarked(object->tableIndex);
        // Methods run while every object is still whole; what they make
        // reachable again is found by marking once more.
        if (!call_dispose_methods(g_marker, pass_start)) break;
    }
    // Walks no value reaches any more go now (the runner collects between
    // steps, when no code holds one on its stack).
    IteratorTable_Sweep(pass_start);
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

void GC_Reset()
{
    VM_DropSpareLocals();
    GCObjectTable& table = GC_ObjectTable();
    for (int32_t i = 0; i < table.capacity; ++i) {
        if (KXObjectBase* object = table.entries[i]) {
            object->tableIndex = i;  // whatever the object believes, this entry goes
            KXObjectBase_Dispose(object);
        }
    }
    GC_PurgeFreeList();
    IteratorTable_Reset();
    MM_FREE(table.entries);
    MM_FREE(table.generations);
    table = GCObjectTable();
    GC_ResetHeap();
    g_sweep_cursor = g_sweep_end = g_sweep_window = 0;
    GCMark_SetFirstMark(true);
}
