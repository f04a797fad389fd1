// The instance commands beside creation and destruction: changing an
// instance into another object (Destroy and Clean Up as the old object,
// Pre-Create and Create as the new one, the list move queued until the next
// list update) and setting its sprite. Missing objects and sprites are
// reported, not fatal, and change nothing.
#pragma once

#include <cstdint>

struct CInstance;

// False (with the report) when the object does not exist.
bool Command_ChangeTargetExists(int32_t object_index);
void Command_ChangeInstance(CInstance* instance, int32_t object_index, bool perform);
void Command_SetSprite(CInstance* instance, int32_t sprite_index);
