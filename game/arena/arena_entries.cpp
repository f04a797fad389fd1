// The code entries this area writes.
#include "game/entry_binding.h"

EntryList Game_ArenaEntries() { return {nullptr, 0}; }
