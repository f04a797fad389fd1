// The reader behind load_csv: a comma-separated text becomes a new grid with
// one column per field of the first line and one row per line, every field
// a string. Quotes follow the reader's own fixed rules; fields past the
// first line's count are dropped, missing ones stay real 0.
#pragma once

#include <cstdint>

#include "data/ds/ds_tables.h"

// A new grid handle, or -1 for an empty text or one whose grid would pass
// the element bound (core/size_limits.h; "load_csv: Illegal size").
DsIndex Csv_GridFromText(const char* text, int64_t size);
// Reads the file (save area first, then the bundle); -1 when it is missing
// or empty.
DsIndex Csv_LoadGrid(const char* name);
// Fields of a line by the counting rules (at least 1).
int32_t Csv_CountFields(const char* line, int64_t length);
