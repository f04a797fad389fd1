// What the remote debugger may change in a paused game: one stored value of
// any structure, by handle and position in the structure's own order (stack
// from the top, queue from the head, map in iteration order). Each answers
// false and changes nothing for a bad handle or position.
#pragma once

#include <cstdint>

#include "data/ds/ds_tables.h"

struct RValue;

// Kind numbers the debugger uses.
enum DsDebugKind : int {
    DS_DEBUG_LIST = 0,
    DS_DEBUG_MAP = 1,
    DS_DEBUG_STACK = 2,
    DS_DEBUG_QUEUE = 3,
    DS_DEBUG_PRIORITY = 4,
    DS_DEBUG_GRID = 5,
};

bool Debug_SetListValue(DsIndex list, int32_t position, const RValue* value);
bool Debug_SetMapValue(DsIndex map, int32_t position, const RValue* value);  // under DsMutex
bool Debug_SetStackValue(DsIndex stack, int32_t position, const RValue* value);
bool Debug_SetQueueValue(DsIndex queue, int32_t position, const RValue* value);
bool Debug_SetPriorityValue(DsIndex priority, int32_t position, const RValue* value);
bool Debug_SetGridValue(DsIndex grid, int32_t x, int32_t y, const RValue* value);
