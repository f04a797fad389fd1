// Source positions of byte code: a code entry's line table maps code
// offsets to positions in its source text (pairs of u32 words sorted by
// offset). These turn an offset into a line number, a file name given by a
// "#line NAME N" directive, and the text of the line.
#pragma once

#include <cstdint>

struct VMBuffer;

// One line-table pair.
struct VMLineEntry {
    uint32_t offset;
    uint32_t position;
};

// The last entry whose offset is not above `offset`; null when the table is
// null or its first entry is already above.
const VMLineEntry* VM_FindLineEntry(const VMBuffer* lineTable, uint32_t offset);
// The line number of the entry's position, or -1. With a "#line " directive
// before it, the directive's number counts on; `name` (when given and a
// directive is met) receives a heap copy (MM_FREE) of its name.
int VM_SourceLine(const VMLineEntry* entry, const char* text, char** name);
// The text of the line holding the entry's position, cut to 255 bytes, in
// one process-wide buffer overwritten by each call; "<unknown source line>"
// for a null entry.
const char* VM_SourceLineText(const VMLineEntry* entry, const char* text);
