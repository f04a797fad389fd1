// The instance and motion built-ins (the game group): moving and placing
// the caller, collision and instance queries, creating, copying, changing,
// destroying, deactivating and activating instances, room and game changes
// and the geometry tests; and the entry points that compiled game code calls
// directly. Instance_RegisterBuiltins registers the names in their fixed
// order (the action group is runner/actions.h).
#pragma once

#include <cstdint>

struct CInstance;
struct RValue;

void Instance_RegisterBuiltins();

bool Instance_Exists(CInstance* self, CInstance* other, int32_t target);
int32_t Instance_Number(CInstance* self, CInstance* other, int32_t target);
// The new instance's id, -1 on failure.
int32_t Instance_Create(float x, float y, int32_t object_index);
// [target = self], [perform events = true]; arguments converted leniently.
void Instance_Destroy(CInstance* self, CInstance* other, int argc, RValue* args);
// A copy of self at its position; answers the copy (null without a room).
CInstance* Instance_Copy(CInstance* self, bool perform);
int32_t Instance_IdGet(int32_t n);
void Room_GotoNextCall();
void Game_End();
void Game_Restart();
