// The reader behind load_csv: a comma-separated text becomes a new grid with
// one column per field of the first line and one row per line, every field
// a string. Quotes follow the reader's own fixed rules; fields past the
// first line's count are dropped, missing ones stay real 0.
#pragma once

#include <cstdint>

#include "data/ds/ds_tables.h"

// Reads the file (save area first, then the bundle) a piece at a time; -1
// when it is missing, empty or past the read bound, or when its grid would
// pass the element bound ("load_csv: Illegal size") or a field the text
// bound (both refused with their runtime error as soon as the reading
// shows them).
DsIndex Csv_LoadGrid(const char* name);
// The same reader over a text in memory, in the same pieces.
DsIndex Csv_GridFromText(const char* text, int64_t size);  // [for tests]
