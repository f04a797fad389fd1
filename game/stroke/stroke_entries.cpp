// The code entries this area writes.
#include "game/entry_binding.h"

EntryList Game_StrokeEntries() { return {nullptr, 0}; }
