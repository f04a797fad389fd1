// "savedata.ini": the options and both costumes, section "save1". Every access
// opens the file, reads or writes its fixed list of keys and closes it.
#pragma once

struct CInstance;

namespace menu {

// Create: the seven settings into the globals, the costumes into the menu.
void Settings_ReadAll(CInstance* self);
// Confirming a match mode: the fourteen costume keys, the colours defaulting
// to the values held now.
void Settings_ReadCostumes(CInstance* self);
// Leaving the set-up page either way: the fourteen costume keys.
void Settings_WriteCostumes(CInstance* self);
// Leaving the options page: the seven settings keys.
void Settings_WriteOptions(CInstance* self);

}  // namespace menu
