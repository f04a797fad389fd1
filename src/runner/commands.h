// Instance, room and game commands: the layer between the built-ins (and
// native game code) and the engine's records. Creation runs Pre-Create and
// Create; destruction runs Destroy and Clean Up once and only marks the
// instance (it is removed after the step); room and game commands only set
// the pending room command, which the frame loop acts on.
#pragma once

#include <cstdint>

struct CInstance;

// The message with the number appended, in a buffer the next call reuses.
const char* Run_MessageWithNumber(const char* message, int32_t number);

// A new instance of an object in the current room, or null (a missing
// object is reported).
CInstance* Command_CreateInstance(int32_t object_index, float x, float y);
CInstance* Command_CreateInstanceDepth(int32_t object_index, float x, float y, float depth);
void Command_DestroyInstance(CInstance* instance);

// True when the room exists; otherwise the fatal report and a stop.
bool Command_GotoRoom(int32_t room_index);
void Command_GotoPreviousRoom();
void Command_GotoNextRoom();
void Command_RestartRoom();
void Command_EndGame();
void Command_RestartGame();
