// The debugger's views of the data structures: the slot counts of the six
// handle tables, and one page of one structure. Each page writer checks the
// handle first and answers u32 0xFFFFFFFF alone when it names no structure
// of its kind; otherwise it writes the page header (Debug_WriteRange) and
// the elements in the structure's own order: lists and queues from the
// front, stacks from the top, priority queues by slot (each value followed
// by its priority as an f64), maps in iteration order (key, then value).
#pragma once

#include <cstdint>

struct IBuffer;

// Six u32: the slot counts of lists, stacks, maps, queues, priority queues
// and grids.
void Debug_WriteDSCounts(IBuffer* buffer);

void Debug_WriteDSList(IBuffer* buffer, int32_t index, int32_t start);
void Debug_WriteDSStack(IBuffer* buffer, int32_t index, int32_t start);
void Debug_WriteDSQueue(IBuffer* buffer, int32_t index, int32_t start);
void Debug_WriteDSPriority(IBuffer* buffer, int32_t index, int32_t start);
// Under the ds lock for the whole page.
void Debug_WriteMap(IBuffer* buffer, int32_t index, int32_t start);
// u32 width, u32 height, u32 column count, then the cells of each column
// from the start column, row 0 first. A negative start asks for the whole
// grid (column count the width when it holds at most 400 cells, else 0); a
// start of 0 or more sends that column, none when it is past the width.
void Debug_WriteDSGrid(IBuffer* buffer, int32_t index, int32_t startColumn);
// Grid columns the pages have stepped through so far (it only grows).
int64_t Debug_GridColumnsWalked();  // [for tests]

// The page of a structure named by the debugger's kind number (0 list,
// 1 map, 2 stack, 3 queue, 4 priority queue, 5 grid); false, and nothing
// written, for any other kind.
bool Debug_WriteDSContents(IBuffer* buffer, int32_t kind, int32_t index, int32_t start);
