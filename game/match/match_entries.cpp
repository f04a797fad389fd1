// The code entries this area writes.
#include "game/entry_binding.h"

EntryList Game_MatchEntries() { return {nullptr, 0}; }
