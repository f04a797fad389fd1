// The code entries this area writes.
#include "game/entry_binding.h"

EntryList Game_FighterEntries() { return {nullptr, 0}; }
