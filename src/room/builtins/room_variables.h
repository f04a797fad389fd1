// The built-in variables of the current room's record: room_caption, the
// background colour and its switch, and the eight background slots
// (background_visible[n] ...). Room_AddVariableFamilies hands them, with the
// runner's instance and global families, to the registry; call it before
// Variable_BuiltIn_Init.
#pragma once

void Room_AddVariableFamilies();
