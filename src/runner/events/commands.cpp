/*
 * Creates and destroys instances and records which room or game change is wanted next. Each
 * creation command asks CanCreate first, adds the instance through the current room or the
 * installed layer functions, and hands it to Created, which runs its first events. Destruction
 * runs the closing events, then marks the instance and counts it on the room. Room and game
 * commands only write room_command in the shared run state, so a later command replaces an earlier
 * one that has not been acted on. Creating on a layer works only after the layer functions have
 * been installed.
 */
#include "runner/events/commands.h"

#include <cstdio>

#include "core/system/debug_capture.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "runner/events/events.h"
#include "runner/instances/event_type.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

namespace {

char g_message[512];
CommandLayerServices g_layers;

// Every creation path ends here with a non-null instance. The created mark is set only after both
// events have run, so code inside them runs before it.
CInstance* Created(CInstance* instance)
{
    PerformEventOnInstance(instance, instance, EVENT_PRECREATE, 0);
    PerformEventOnInstance(instance, instance, EVENT_CREATE, 0);
    instance->created = 1;
    return instance;
}

// A missing object is reported, but a missing current room is answered with a silent false. The
// callers use the room without another test.
bool CanCreate(int32_t object_index)
{
    if (!Object_Exists(object_index)) {
        Error_ReportRuntime(Run_MessageWithNumber("Creating instance for non-existing object: ", object_index), false);
        return false;
    }
    return Run_State().room != nullptr;
}

// The stop command is written after the report and replaces any room index already pending.
void Stop(const char* message)
{
    Error_ReportRuntime(message, true);
    Run_State().room_command = ROOM_COMMAND_STOP;
}

// When no exists function is installed, every room counts as missing.
bool RoomExists(int32_t index)
{
    const RoomServices& rooms = Run_RoomServices();
    return rooms.exists != nullptr && rooms.exists(index);
}

}  // namespace

const char* Run_MessageWithNumber(const char* message, int32_t number)
{
    // The text is cut to fit the buffer. A caller that wants to keep it past the next call must
    // copy it.
    std::snprintf(g_message, sizeof g_message, "%s%d", message, number);
    return g_message;
}

CInstance* Command_CreateInstance(int32_t object_index, float x, float y)
{
    if (!CanCreate(object_index)) return nullptr;
    return Created(Run_State().room->AddInstance(x, y, object_index));
}

CInstance* Command_CreateInstanceDepth(int32_t object_index, float x, float y, float depth)
{
    if (!CanCreate(object_index)) return nullptr;
    return Created(Run_State().room->AddInstanceAtDepth(x, y, depth, object_index));
}

CInstance* Command_CreateInstanceLayer(int32_t object_index, float x, float y, int32_t layer_id)
{
    if (!CanCreate(object_index)) return nullptr;
    RunRoom* room = Run_State().room;
    // If the lookup function is not installed, the layer stays null and the case is handled like
    // an unknown id.
    CLayer* layer = g_layers.get_by_id ? g_layers.get_by_id(room, layer_id) : nullptr;
    if (layer == nullptr || g_layers.add_instance == nullptr) {
        DebugConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    CInstance* instance = g_layers.add_instance(room, x, y, layer, object_index);
    return instance != nullptr ? Created(instance) : nullptr;
}

CInstance* Command_CreateInstanceLayerByName(int32_t object_index, float x, float y, const char* name)
{
    if (!CanCreate(object_index)) return nullptr;
    RunRoom* room = Run_State().room;
    // A null name is never passed to the lookup. It counts as a missing layer and is shown as an
    // empty name in the error.
    CLayer* layer = g_layers.get_by_name && name != nullptr ? g_layers.get_by_name(room, name) : nullptr;
    if (layer == nullptr || g_layers.add_instance == nullptr) {
        Error_Fatal("instance_create_layer :: specified layer \"%s\" does not exist", name != nullptr ? name : "");
        return nullptr;
    }
    CInstance* instance = g_layers.add_instance(room, x, y, layer, object_index);
    return instance != nullptr ? Created(instance) : nullptr;
}

void F_InstanceCreateLayer(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = KXGetFloat(args, 0), y = KXGetFloat(args, 1);
    const int32_t object_index = KXGetInt32(args, 3);
    // The kind of the third argument picks the lookup, and with it the outcome for a missing
    // layer: a string ends in a fatal error, anything else is read as an id and only logged.
    CInstance* instance = args[2].Kind() == VALUE_STRING
                              ? Command_CreateInstanceLayerByName(object_index, x, y, KXGetString(args, 2))
                              : Command_CreateInstanceLayer(object_index, x, y, KXGetInt32(args, 2));
    // With the object runtime on, the script gets a reference to the instance, which is noted as
    // held; otherwise it gets the id as a real. A failure gives -4 in both modes.
    if (instance != nullptr && Header_Settings().object_runtime) {
        result->pObj = instance;
        result->flags = 0;
        result->kind = VALUE_OBJECT;
        Object_NoteHeld(result->pObj);
        return;
    }
    *result = RValue_MakeReal(instance != nullptr ? double(instance->id) : -4.0);
}

CommandLayerServices& Command_LayerServices() { return g_layers; }
void Command_ResetLayerServices() { g_layers = CommandLayerServices(); }

void Command_DestroyInstance(CInstance* instance)
{
    if (instance == nullptr || instance->destroy_done) return;
    // This is set before the events run, so that a Destroy or Clean Up event that destroys its own
    // instance again returns at once instead of recursing.
    instance->destroy_done = 1;
    PerformEventOnInstance(instance, instance, EVENT_DESTROY, 0);
    PerformEventOnInstance(instance, instance, EVENT_CLEANUP, 0);
    instance->destroyed = 1;
    // The instance is still in place at this point; the room only counts how many marked ones are
    // waiting.
    if (RunRoom* room = Run_State().room) ++room->destroyed_waiting;
}

bool Command_GotoRoom(int32_t room_index)
{
    RunState& run = Run_State();
    // The index is stored before the check. If the room doesn't exist, Stop overwrites it, so a
    // bad index does not stay pending.
    run.room_command = room_index;
    run.transition_kind = 0;
    if (RoomExists(room_index)) return true;
    Stop(Run_MessageWithNumber("Unexisting room number: ", room_index));
    return false;
}

void Command_GotoPreviousRoom()
{
    const RoomServices& rooms = Run_RoomServices();
    const int32_t current = Run_State().room_index;
    // Without the room functions there is no way to find a neighbour, so that case stops the game
    // just as the first room does.
    if (rooms.first == nullptr || rooms.previous == nullptr || current == rooms.first()) {
        Stop("Moving to previous room before the first room.");
        return;
    }
    Command_GotoRoom(rooms.previous(current));
}

void Command_GotoNextRoom()
{
    const RoomServices& rooms = Run_RoomServices();
    const int32_t current = Run_State().room_index;
    if (rooms.last == nullptr || rooms.next == nullptr || current == rooms.last()) {
        Stop("Moving to next room after the last room.");
        return;
    }
    Command_GotoRoom(rooms.next(current));
}

// The current room takes the same path as any other, including the existence check.
void Command_RestartRoom() { Command_GotoRoom(Run_State().room_index); }

void Command_EndGame() { Run_State().room_command = ROOM_COMMAND_END; }

void Command_RestartGame()
{
    Run_State().room_command = ROOM_COMMAND_RESTART;
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_GAME_FLOW, "Game restarted");
}
