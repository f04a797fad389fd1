// The game's reference records and entry names (tables.cpp), for the
// hand-over code of this folder.
#pragma once

#include <cstdint>

#include "game/game_data.h"

VariableRef* Tables_GlobalVar(int32_t slot);    // 0..7
VariableRef* Tables_InstanceVar(int32_t slot);  // 8..365; 269 is the global `water` record
VariableRef* Tables_BuiltinVar(int32_t index);  // 0..40
BuiltinRef* Tables_Builtin(int32_t index);      // 0..101

extern const char* const kEntryNames[kGameCodeEntryCount];
extern const int32_t kProvisionalEntries[];
extern const int32_t kProvisionalEntryCount;
