// The debugger's setters over the handle tables.
#include "data/ds/ds_debug.h"

#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

namespace {

// The setters for lists, maps, stacks, queues and priorities resolve a handle, look up a slot by
// position and store through here. A null slot becomes a false result instead of a write.
bool store_debug_value(RValue* slot, const RValue* value)
{
    if (slot == nullptr) return false;
    DsValue_Assign(slot, value);
    return true;
}

}  // namespace

bool Debug_SetListValue(DsIndex handle, int32_t position, const RValue* value)
{
    CDS_List* list = DS_List_Get(handle);
    return list != nullptr && store_debug_value(list->GetElement(position), value);
}

bool Debug_SetMapValue(DsIndex handle, int32_t position, const RValue* value)
{
    // Held until return, so the handle lookup, the entry search and the store all happen under one
    // lock.
    MutexHold hold(DsMutex());
    CDS_Map* map = DS_Map_Get(handle);
    if (map == nullptr) return false;
    MapEntry* entry = map->EntryAt(position);
    // Only the entry's value is overwritten; its key stays as it was.
    return entry != nullptr && store_debug_value(&entry->value, value);
}

bool Debug_SetStackValue(DsIndex handle, int32_t position, const RValue* value)
{
    CDS_Stack* stack = DS_Stack_Get(handle);
    // Positions count back from the last slot: with five elements, position 0 is slot 4 and
    // position 4 is slot 0.
    return stack != nullptr && store_debug_value(stack->Slot(stack->Size() - 1 - position), value);
}

bool Debug_SetQueueValue(DsIndex handle, int32_t position, const RValue* value)
{
    CDS_Queue* queue = DS_Queue_Get(handle);
    return queue != nullptr && store_debug_value(queue->At(position), value);
}

bool Debug_SetPriorityValue(DsIndex handle, int32_t position, const RValue* value)
{
    CDS_Priority* priority = DS_Priority_Get(handle);
    return priority != nullptr && store_debug_value(priority->ValueAt(position), value);
}

bool Debug_SetGridValue(DsIndex handle, int32_t x, int32_t y, const RValue* value)
{
    CDS_Grid* grid = DS_Grid_Get(handle);
    // Cells are written through SetCell, not a slot pointer, so the bounds test comes first to
    // report bad coordinates as false.
    if (grid == nullptr || !grid->Contains(x, y)) return false;
    grid->SetCell(x, y, value);
    return true;
}
