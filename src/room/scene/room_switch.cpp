/*
 * Starts and ends rooms, keeping a persistent room's state between visits and carrying live
 * persistent instances across. Run_EndRoom raises the ending events, copies those instances into
 * the run state, then parks the room or deletes it. Run_StartRoom resumes the kept room or builds
 * one from its template, takes the copies in and raises the starting events. The two share
 * g_states, which owns the rooms, and the run state's persistent_copies, so one room is ended
 * before the next is started.
 */
#include "room/scene/room_switch.h"

#include <vector>

#include "core/errors/error.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/system/current_event.h"
#include "draw/particles/particle_system.h"
#include "room/scene/camera.h"
#include "room/scene/layer.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "room/scene/room_views.h"
#include "runner/loop/collector_roots.h"
#include "runner/datafile/data_layout.h"
#include "runner/events/events.h"
#include "runner/instances/event_type.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/runner_main.h"
#include "script/code/code.h"
#include "script/variables/global_variables.h"
#include "script/code/script_object.h"

namespace {

// Indexed by room index and holding the running room too. A null slot means the next start builds
// that room afresh from its template.
std::vector<CRoom*> g_states;

void Call(void (*hook)())
{
    if (hook) hook();
}

bool SwitchSecondGeneration() { return Header_Settings().second_generation; }

CInstance* FindInRoom(CRoom* room, int32_t id)
{
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next)
        if (i->id == id) return i;
    return nullptr;
}

// Creation codes run outside the dispatcher, so they store the event they
// belong to themselves: otherwise a report (and event_type) would name
// whatever was stored last, even an event that has not run yet.
void RunCode(CInstance* instance, CCode* code, int32_t type, int32_t object_index)
{
    if (code == nullptr) return;
    // Saved and put back whole, so a code that runs inside another event leaves that event's
    // context as it was.
    const EventContext saved = CurrentEvent;
    CurrentEvent.type = type;
    CurrentEvent.number = 0;
    CurrentEvent.objectIndex = object_index;
    RValue result = RValue_MakeReal(0.0);
    Code_ExecuteChecked(instance, instance, code, &result, 1);
    RValue_Free(&result);
    CurrentEvent = saved;
}

// Persistent copies from the previous room join this one.
void TakePersistentCopies(CRoom* room)
{
    RunState& run = Run_State();
    for (int32_t k = 0; k < run.persistent_count; ++k) {
        CInstance* copy = run.persistent_copies[k];
        CInstance* i = FindInRoom(room, copy->id);
        // The room already holds an instance with this id, so it takes over the carried state
        // instead of a second one being added.
        if (i != nullptr) {
            const float depth = i->depth;
            i->CopyState(copy, true);
            // Without second-generation data the depth from before the copy is kept, so the
            // instance's place in the depth-ordered list still fits.
            if (!SwitchSecondGeneration()) i->depth = depth;
            i->RebuildPhysics(room);
            // Makes RunCreationEvents pass over the instance once: it had its Create event in an
            // earlier room and must not lose its carried state to another.
            i->creation_skip = 1;
        } else {
            i = new CInstance(copy->x, copy->y, copy->id, copy->object_index, false);
            const float depth = i->depth;
            i->CopyState(copy, true);
            if (!SwitchSecondGeneration()) i->depth = depth;
            i->RebuildPhysics(room);
            // The depth must be final by now, since it decides the place in the list.
            InstanceList_InsertByDepth(room->instances, i);
            Instance_MapInsert(i);
            if (Runner_Hooks().collision_add) Runner_Hooks().collision_add(i);
            i->creation_skip = 1;
        }
        delete copy;
    }
    MM_FREE(run.persistent_copies);
    run.persistent_copies = nullptr;
    run.persistent_capacity = run.persistent_count = 0;
}

void RunCreationEvents(CRoom* room)
{
    for (int32_t k = 0; k < room->created_count; ++k) {
        // Looked up by id on each pass, because the events of an earlier instance may have removed
        // this one.
        CInstance* i = Instance_Find(room->created_ids[k]);
        if (i == nullptr) continue;
        if (i->creation_skip) {
            i->creation_skip = 0;
            continue;
        }
        if (i->destroyed) continue;
        // The order is fixed: Pre-Create event, pre-creation code, Create event, creation code, so
        // the instance's own creation code can override what its object's Create set.
        PerformEventOnInstance(i, i, EVENT_PRECREATE, 0);
        RunCode(i, i->precreation_code, EVENT_PRECREATE, i->object_index);
        PerformEventOnInstance(i, i, EVENT_CREATE, 0);
        RunCode(i, i->creation_code, EVENT_CREATE, i->object_index);
        i->created = 1;
    }
    MM_FREE(room->created_ids);
    room->created_ids = nullptr;
    room->created_count = 0;
}

void RunRoomCreationCode(CRoom* room)
{
    if (room->creation_code == nullptr) return;
    // The object runtime runs it on the global object, so what it sets on
    // self stays global; otherwise a stand-in instance is self and other.
    // It is part of the room's creation, after its instances' Create events
    // and before any Room Start, and belongs to no object.
    if (ObjectRuntime_IsOn() && Variable_GlobalObject() != nullptr) {
        RunCode(Object_AsInstance(Variable_GlobalObject()), room->creation_code, EVENT_CREATE, -1);
        return;
    }
    CInstance* stand_in = Instance_NewStandIn(0);
    RunCode(stand_in, room->creation_code, EVENT_CREATE, -1);
    // Its code may have kept self as a value.
    Instance_Free(stand_in);
}

void CopyOutPersistentInstances(CRoom* room)
{
    RunState& run = Run_State();
    Run_FreePersistentCopies();
    run.persistent_capacity = 10;
    run.persistent_count = 0;
    run.persistent_copies = static_cast<CInstance**>(MM_ALLOC(sizeof(CInstance*) * 10));
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
        if (!i->persistent || i->destroyed || i->deactivated) continue;
        // The copy keeps the id, which is how TakePersistentCopies matches it in the next room.
        CInstance* copy = new CInstance(i->x, i->y, i->id, i->object_index, false);
        copy->CopyState(i, false);
        if (run.persistent_count >= run.persistent_capacity) {
            // Grows by six when full: with 10 copies stored, the eleventh raises the capacity to
            // 16.
            run.persistent_capacity = run.persistent_count + 6;
            run.persistent_copies = static_cast<CInstance**>(
                MM_REALLOC(run.persistent_copies, sizeof(CInstance*) * size_t(run.persistent_capacity)));
        }
        run.persistent_copies[run.persistent_count++] = copy;
        // The original is flagged rather than unlinked here, so the walk can go on through its
        // next link; the call after the loop removes it.
        i->destroyed = 1;
        ++room->destroyed_waiting;
    }
    room->RemoveDestroyedInstances();
}

// Instances of a persistent room that is left stay in its saved state but
// leave their objects' lists, the id map and the collision tree (the next
// room's pass and queries search it) until the room is resumed.
void ParkInstances(CRoom* room)
{
    const RunnerHooks& hooks = Runner_Hooks();
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
        if (i->destroyed || i->deactivated || i->persistent) continue;
        if (i->object != nullptr) i->object->RemoveInstance(i);
        Instance_MapRemove(i);
        if (hooks.collision_remove) hooks.collision_remove(i);
    }
}

void ResumeInstances(CRoom* room)
{
    const RunnerHooks& hooks = Runner_Hooks();
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
        if (i->object != nullptr) i->object->AddInstance(i);
        // Inserted only when the map does not already give this very instance for the id, which
        // avoids a second entry.
        if (Instance_Find(i->id) != i) Instance_MapInsert(i);
        if (hooks.collision_add) hooks.collision_add(i);
    }
}

bool RoomReader(DataReader& chunk) { return Room_Load(chunk); }

void ScrollBackgrounds(RunRoom* room) { static_cast<CRoom*>(room)->ScrollBackgrounds(); }

}  // namespace

CRoom* Room_SavedState(int32_t index)
{
    // The sign is tested first, since a negative index cast to size_t would become a huge number.
    if (index < 0 || size_t(index) >= g_states.size()) return nullptr;
    return g_states[size_t(index)];
}

std::vector<CRoom*>& Room_States() { return g_states; }

// Goes through all the slots, so values held by instances of a parked room stay marked while
// another room runs.
void Room_MarkSavedStates(GCMarker* marker, void*)
{
    for (const CRoom* room : g_states) Run_MarkRoomInstances(marker, room);
}

void Run_StartRoom(int32_t index, bool first)
{
    RunState& run = Run_State();
    run.room_command = ROOM_COMMAND_NONE;
    if (first) Call(Runner_Hooks().io_clear);
    Call(Runner_Hooks().room_effects_clear);
    // A negative index still clears the pending command and the room effects, but leaves the
    // current room alone.
    if (index < 0) return;
    // Index 5 with three slots grows the table to six, the new ones null.
    if (size_t(index) >= g_states.size()) g_states.resize(size_t(index) + 1, nullptr);
    run.room_index = index;
    CRoom* room = g_states[size_t(index)];
    // Read before the slot is filled: it later decides whether creation events and the room's
    // creation code run, which a resumed room must not repeat.
    const bool made = room == nullptr;
    if (!made) {
        ResumeInstances(room);
    } else {
        room = new CRoom();
        g_states[size_t(index)] = room;
        const CRoom* source = Room_Get(index);
        room->CopyFrom(source, true);
        // The running room answers to its template's name.
        if (source != nullptr) room->SetName(source->name);
    }
    Run_SetCurrentRoom(room);
    // Comes before the creation events, so that creation_skip is set when they run and new
    // instances can find the carried ones.
    TakePersistentCopies(room);
    Layer_PrepareRoom(room);
    Particle_AddLayerElements();
    if (SwitchSecondGeneration()) Camera_Manager().CreatePlaceholder();
    Room_SetScreenSizeFromViews(room);
    if (made) RunCreationEvents(room);
    room->RemoveDestroyedInstances();
    if (first) {
        PerformEventAll(EVENT_OTHER, OTHER_GAME_START);
        room->RemoveDestroyedInstances();
    }
    if (made) {
        RunRoomCreationCode(room);
        if (Console_Settings().headless) Runner_EndHeadless();
    }
    PerformEventAll(EVENT_OTHER, OTHER_ROOM_START);
    room->RemoveDestroyedInstances();
    room->started = true;
}

void Run_EndRoom(bool ending_game)
{
    RunState& run = Run_State();
    CRoom* room = static_cast<CRoom*>(run.room);
    if (room == nullptr) return;
    room->RemoveDestroyedInstances();
    // The command that caused the ending is set aside while the events run, readable as
    // ending_command. Putting it back afterwards overwrites anything they wrote to room_command.
    const int32_t saved = run.room_command;
    run.room_command = ROOM_COMMAND_NONE;
    run.ending_command = saved;
    PerformEventAll(EVENT_OTHER, OTHER_ROOM_END);
    room->RemoveDestroyedInstances();
    if (ending_game) {
        room->CleanUpPersistentInstances();
        PerformEventAll(EVENT_OTHER, OTHER_GAME_END);
        room->RemoveDestroyedInstances();
    }
    run.room_command = saved;
    run.ending_command = ROOM_COMMAND_NONE;
    Call(Runner_Hooks().room_end_cleanup);
    // Must precede the parking or deletion below, which would otherwise act on instances meant for
    // the next room.
    CopyOutPersistentInstances(room);
    Layer_ReleaseRoom(room);
    if (SwitchSecondGeneration()) Camera_Manager().DeletePlaceholder();
    if (room->persistent) {
        // What its Room End queued (depth, object, activation) is taken up
        // now: the next room's update would move this room's instances on
        // and off its own lists.
        UpdateActiveLists();
        ParkInstances(room);
    } else {
        // The slot is cleared and the current room unset before the delete, so neither is left
        // pointing at freed memory.
        for (CRoom*& state : g_states)
            if (state == room) state = nullptr;
        Run_SetCurrentRoom(nullptr);
        delete room;
    }
    Run_SetCurrentRoom(nullptr);
    run.activation_pending = false;
}

void Room_BeginStates()
{
    // Frees the old states first, as assign would drop their pointers without deleting the rooms.
    Room_FreeStates();
    g_states.assign(size_t(Room_Count()), nullptr);
}

void Room_FreeStates()
{
    RunState& run = Run_State();
    for (CRoom* room : g_states) {
        if (room == nullptr) continue;
        // The running room is itself one of these states, so the run state must let go of it
        // before it is deleted.
        if (run.room == room) Run_SetCurrentRoom(nullptr);
        delete room;
    }
    g_states.clear();
}

void Room_InstallServices()
{
    RoomServices s;
    s.init = Room_Init;
    s.prepare = Room_Prepare;
    s.free_all = [] {
        Room_FreeStates();
        Room_FreeAll();
    };
    s.exists = Room_Exists;
    s.first = Room_First;
    s.last = Room_Last;
    s.previous = Room_Previous;
    s.next = Room_Next;
    s.name = Room_GetName;
    s.count = Room_Count;
    s.start_room = Run_StartRoom;
    s.end_room = Run_EndRoom;
    s.begin_states = Room_BeginStates;
    s.free_states = Room_FreeStates;
    s.scroll_backgrounds = ScrollBackgrounds;
    Layer_InstallServices(s);
    Run_SetRoomServices(s);
    GameData_SetChunkReader(tags::ROOM, RoomReader);
}
