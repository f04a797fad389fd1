/*
 * Turns requests to create or destroy instances and to change rooms into events and marks on the
 * run state. Creation checks the object and the current room, has the room add the instance, then
 * runs its events. Room moves resolve a target through the room services and pass through
 * Command_GotoRoom, which stores the pending command and replaces it with a stop when the room is
 * missing.
 */
#include "runner/commands.h"

#include <cstdio>

#include "core/error.h"
#include "runner/events.h"
#include "runner/event_type.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/run_room.h"
#include "runner/run_state.h"

namespace {

char g_message[512];

CInstance* Created(CInstance* instance)
{
    // Pre-Create must run before Create, and created is set only after both, so code in these
    // events runs before the mark.
    PerformEventOnInstance(instance, instance, EVENT_PRECREATE, 0);
    PerformEventOnInstance(instance, instance, EVENT_CREATE, 0);
    instance->created = 1;
    return instance;
}

bool CanCreate(int32_t object_index)
{
    if (!Object_Exists(object_index)) {
        Error_ReportRuntime(Run_MessageWithNumber("Creating instance for non-existing object: ", object_index), false);
        return false;
    }
    // Having no current room is refused without a report, unlike a missing object.
    return Run_State().room != nullptr;
}

void Stop(const char* message)
{
    Error_ReportRuntime(message, true);
    Run_State().room_command = ROOM_COMMAND_STOP;
}

bool RoomExists(int32_t index)
{
    const RoomServices& rooms = Run_RoomServices();
    return rooms.exists != nullptr && rooms.exists(index);
}

}  // namespace

const char* Run_MessageWithNumber(const char* message, int32_t number)
{
    // Text past the 512-byte buffer, NUL included, is cut off.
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

void Command_DestroyInstance(CInstance* instance)
{
    if (instance == nullptr || instance->destroy_done) return;
    // Set before the events run, so a Destroy or Clean Up event that destroys its own instance
    // again returns at once instead of recursing.
    instance->destroy_done = 1;
    PerformEventOnInstance(instance, instance, EVENT_DESTROY, 0);
    PerformEventOnInstance(instance, instance, EVENT_CLEANUP, 0);
    instance->destroyed = 1;
    if (RunRoom* room = Run_State().room) ++room->destroyed_waiting;
}

bool Command_GotoRoom(int32_t room_index)
{
    RunState& run = Run_State();
    // Stored before the check; for a missing room Stop then overwrites it, so the bad index does
    // not stay pending.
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
    // The null tests come first because first() is called in the same condition. A missing service
    // is reported like being in the first room.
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

void Command_RestartRoom() { Command_GotoRoom(Run_State().room_index); }

void Command_EndGame() { Run_State().room_command = ROOM_COMMAND_END; }

void Command_RestartGame() { Run_State().room_command = ROOM_COMMAND_RESTART; }
