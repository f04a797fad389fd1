// The script-visible data-structure built-ins (ds_*), registered in one
// family, and the switch between the checked and unchecked grid accessors.
#pragma once

// Registers every ds built-in in the registry's data-structure order.
void DS_RegisterBuiltins();
// Sets RuntimeChecksFlag and installs the checked (true) or unchecked grid
// accessors under "ds_grid_set" and "ds_grid_get".
void DS_SetGridAccessors(bool runtimeChecks);
