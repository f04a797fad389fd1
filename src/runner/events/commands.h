// Instance, room and game commands: the layer between the built-ins (and
// native game code) and the engine's records. Creation runs Pre-Create and
// Create; destruction runs Destroy and Clean Up once and only marks the
// instance (it is removed after the step); room and game commands only set
// the pending room command, which the frame loop acts on.
#pragma once

#include <cstdint>

struct CInstance;
struct CLayer;
struct RunRoom;
struct RValue;

// The message with the number appended, in a buffer the next call reuses.
const char* Run_MessageWithNumber(const char* message, int32_t number);

// A new instance of an object in the current room, or null (a missing
// object is reported).
CInstance* Command_CreateInstance(int32_t object_index, float x, float y);
CInstance* Command_CreateInstanceDepth(int32_t object_index, float x, float y, float depth);
// On a layer of the current room, at the layer's depth. A missing id is only
// logged; a missing name is a fatal error. Both answer null.
CInstance* Command_CreateInstanceLayer(int32_t object_index, float x, float y, int32_t layer_id);
CInstance* Command_CreateInstanceLayerByName(int32_t object_index, float x, float y, const char* name);
// instance_create_layer (x, y, layer name or id, object): the new id, -4 on failure.
void F_InstanceCreateLayer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Layers live above the runner: the room library installs these (null: no
// room has layers).
struct CommandLayerServices {
    CLayer* (*get_by_id)(RunRoom* room, int32_t id) = nullptr;
    CLayer* (*get_by_name)(RunRoom* room, const char* name) = nullptr;
    CInstance* (*add_instance)(RunRoom* room, float x, float y, CLayer* layer, int32_t object_index) = nullptr;
};
CommandLayerServices& Command_LayerServices();
void Command_ResetLayerServices();
void Command_DestroyInstance(CInstance* instance);

// True when the room exists; otherwise the fatal report and a stop.
bool Command_GotoRoom(int32_t room_index);
void Command_GotoPreviousRoom();
void Command_GotoNextRoom();
void Command_RestartRoom();
void Command_EndGame();
void Command_RestartGame();
