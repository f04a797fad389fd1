/*
 * Turns a structure's handle and a start position into one page of reply bytes.
 * Debug_WriteDSContents picks the writer by kind, and that writer looks the handle up before it
 * writes anything else. Lists, stacks and queues share write_page and differ only in the lambda
 * that maps a page position to an element. Priority queues write pairs, maps are walked through a
 * callback and grids are paged by column, so these three have loops of their own.
 */
#include "net/debug/ds_pages.h"

#include "core/system/console.h"
#include "core/system/notice_limit.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "data/ds/ds_debug.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "data/ds/ds_tables.h"
#include "net/debug/value_writer.h"

namespace {

constexpr uint32_t kMissing = 0xFFFFFFFFu;
constexpr int64_t kWholeGridLimit = 400;

// Counts columns, not cells, and stays put for a grid without rows, which shows that such a grid
// is not walked.
int64_t g_grid_columns_walked = 0;

// A priority as a number; kinds without one count as 0.
double number_of(const RValue* value)
{
    // Text is converted by KXGetReal. A 64-bit integer beyond 2^53 may lose its lowest digits as a
    // double.
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return value->val;
    case VALUE_INT32: return double(value->v32);
    case VALUE_INT64: return double(value->v64);
    case VALUE_STRING: return KXGetReal(value, 0);
    default: return 0.0;
    }
}

// The page's elements: element(i) for i from start on; a missing element
// (which a consistent structure never has) ends the page early.
template <typename Element>
void write_page(IBuffer* buffer, int32_t total, int32_t start, Element element)
{
    // start is passed by address, so the loop must use the value Debug_WriteRange leaves in it,
    // not the one the caller gave.
    const int32_t count = Debug_WriteRange(buffer, total, &start);
    for (int32_t i = 0; i < count; ++i) {
        const RValue* value = element(start + i);
        if (value == nullptr) return;
        Debug_WriteRValue(value, buffer);
    }
}

// The cursor handed through VisitEntries: how many entries are still to be passed over, then how
// many are still to be written.
struct MapPage {
    IBuffer* buffer;
    int32_t skip;
    int32_t left;
};

// Returns false once the page is full. With skip 2 and left 3, the first two calls only count
// down, the next two write an entry and return true, and the fifth writes the last one and returns
// false.
bool write_map_entry(MapEntry* entry, void* context)
{
    auto* page = static_cast<MapPage*>(context);
    if (page->skip > 0) {
        --page->skip;
        return true;
    }
    if (page->left <= 0) return false;
    Debug_WriteRValue(&entry->key, page->buffer);
    Debug_WriteRValue(&entry->value, page->buffer);
    return --page->left > 0;
}

}  // namespace

void Debug_WriteDSCounts(IBuffer* buffer)
{
    int32_t count = 0;
    // The order of these calls is the order on the wire. The six numbers carry no labels, so
    // swapping two calls would swap their meaning for the reader.
    DS_List_GetTable(&count);
    Debug_WriteU32(buffer, uint32_t(count));
    DS_Stack_GetTable(&count);
    Debug_WriteU32(buffer, uint32_t(count));
    DS_Map_GetTable(&count);
    Debug_WriteU32(buffer, uint32_t(count));
    DS_Queue_GetTable(&count);
    Debug_WriteU32(buffer, uint32_t(count));
    DS_Priority_GetTable(&count);
    Debug_WriteU32(buffer, uint32_t(count));
    DS_Grid_GetTable(&count);
    Debug_WriteU32(buffer, uint32_t(count));
}

void Debug_WriteDSList(IBuffer* buffer, int32_t index, int32_t start)
{
    CDS_List* list = DS_List_Get(index);
    if (list == nullptr) return Debug_WriteU32(buffer, kMissing);
    write_page(buffer, list->Size(), start, [list](int32_t i) { return list->GetElement(i); });
}

void Debug_WriteDSStack(IBuffer* buffer, int32_t index, int32_t start)
{
    CDS_Stack* stack = DS_Stack_Get(index);
    if (stack == nullptr) return Debug_WriteU32(buffer, kMissing);
    const int32_t size = stack->Size();
    // Slots count from the bottom, so the index is turned round: in a stack of 5, page position 0
    // reads slot 4, the top.
    write_page(buffer, size, start, [stack, size](int32_t i) { return stack->Slot(size - 1 - i); });
}

void Debug_WriteDSQueue(IBuffer* buffer, int32_t index, int32_t start)
{
    CDS_Queue* queue = DS_Queue_Get(index);
    if (queue == nullptr) return Debug_WriteU32(buffer, kMissing);
    write_page(buffer, queue->Size(), start, [queue](int32_t i) { return queue->At(i); });
}

void Debug_WriteDSPriority(IBuffer* buffer, int32_t index, int32_t start)
{
    CDS_Priority* priority = DS_Priority_Get(index);
    if (priority == nullptr) return Debug_WriteU32(buffer, kMissing);
    const int32_t count = Debug_WriteRange(buffer, priority->Size(), &start);
    for (int32_t i = 0; i < count; ++i) {
        const RValue* value = priority->ValueAt(start + i);
        const RValue* key = priority->PriorityAt(start + i);
        // Both halves are fetched before either is written, so a value does not go out without its
        // priority.
        if (value == nullptr || key == nullptr) return;
        Debug_WriteRValue(value, buffer);
        Debug_WriteF64(buffer, number_of(key));
    }
}

void Debug_WriteMap(IBuffer* buffer, int32_t index, int32_t start)
{
    // Taken before the lookup, so that the handle check, the size and the walk all happen under
    // one hold.
    MutexHold hold(DsMutex());
    CDS_Map* map = DS_Map_Get(index);
    if (map == nullptr) return Debug_WriteU32(buffer, kMissing);
    const int32_t size = map->Size();
    const int32_t count = Debug_WriteRange(buffer, size, &start);
    if (count <= 0) return;
    MapPage page{buffer, start, count};
    map->VisitEntries(write_map_entry, &page);
    // left now holds the entries the header promised but the walk did not reach: with a count of
    // 10 and 8 entries written, the notice is raised twice.
    for (int32_t missing = page.left; missing > 0; --missing)
        Notice_Limited(ErrorConsole, "GetDSMap ERROR", "GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size,
                       start, count);
}

void Debug_WriteDSGrid(IBuffer* buffer, int32_t index, int32_t startColumn)
{
    CDS_Grid* grid = DS_Grid_Get(index);
    if (grid == nullptr) return Debug_WriteU32(buffer, kMissing);
    const int32_t width = grid->Width();
    const int32_t height = grid->Height();
    int32_t columns;
    if (startColumn < 0) {
        startColumn = 0;
        // The product is taken in 64 bits because width times height can exceed 32. A 20 by 20
        // grid has 400 cells and is sent whole; 21 by 20 has 420 and gets 0 columns, but its size
        // is still written, so single columns can be asked for.
        columns = int64_t(width) * height <= kWholeGridLimit ? width : 0;
    } else {
        columns = startColumn < width ? 1 : 0;
    }
    Debug_WriteU32(buffer, uint32_t(width));
    Debug_WriteU32(buffer, uint32_t(height));
    Debug_WriteU32(buffer, uint32_t(columns));
    // A grid with no rows may still be 2^31 wide: no walk over its columns.
    if (height > 0)
        for (int32_t x = startColumn; x < startColumn + columns; ++x) {
            ++g_grid_columns_walked;
            for (int32_t y = 0; y < height; ++y) Debug_WriteRValue(grid->Cell(x, y), buffer);
        }
}

int64_t Debug_GridColumnsWalked() { return g_grid_columns_walked; }

// True says only that the kind is known: a handle that names nothing also returns true, with the
// missing value written.
bool Debug_WriteDSContents(IBuffer* buffer, int32_t kind, int32_t index, int32_t start)
{
    switch (kind) {
    case DS_DEBUG_LIST: Debug_WriteDSList(buffer, index, start); return true;
    case DS_DEBUG_MAP: Debug_WriteMap(buffer, index, start); return true;
    case DS_DEBUG_STACK: Debug_WriteDSStack(buffer, index, start); return true;
    case DS_DEBUG_QUEUE: Debug_WriteDSQueue(buffer, index, start); return true;
    case DS_DEBUG_PRIORITY: Debug_WriteDSPriority(buffer, index, start); return true;
    case DS_DEBUG_GRID: Debug_WriteDSGrid(buffer, index, start); return true;
    default: return false;
    }
}
