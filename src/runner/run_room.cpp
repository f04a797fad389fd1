// Every instance that leaves the room also leaves the three change queues,
// so no queue ever points at a deleted instance.
#include "runner/run_room.h"

#include "runner/events.h"
#include "runner/event_type.h"
#include "runner/game_header.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/run_state.h"
#include "runner/runner_hooks.h"

namespace {

// Copied in whole by Run_SetRoomServices; a later call replaces all of it, and readers share this
// one copy by reference.
RoomServices g_services;

void LeaveQueues(CInstance* instance)
{
    RunState& run = Run_State();
    PointerList_Remove(run.object_changes, instance);
    PointerList_Remove(run.depth_changes, instance);
    PointerList_Remove(run.activation_changes, instance);
}

// Walks the whole list in the worst case, so RemoveInstance only asks it about instances already
// flagged deactivated.
bool OnList(const RoomInstanceList& list, const CInstance* instance)
{
    for (const CInstance* i = list.head; i != nullptr; i = i->next)
        if (i == instance) return true;
    return false;
}

// Depth must be final before this call, because it decides the position in the list. The collision
// hook is optional and runs last, once the instance is on the list and in the map.
void Place(RunRoom* room, CInstance* instance)
{
    instance->CreatePhysicsFixture(room);
    InstanceList_InsertByDepth(room->instances, instance);
    Instance_MapInsert(instance);
    if (Runner_Hooks().collision_add) Runner_Hooks().collision_add(instance);
}

}  // namespace

RunRoom::~RunRoom()
{
    RemoveAllInstances();
    RemoveDeactivatedInstances();
}

// Increments first and answers the new value: a counter at 100 gives 101. The counter lives in the
// header settings, not in the room, so rooms draw from one sequence.
int32_t Room_NextInstanceId()
{
    HeaderSettings& header = Header_Settings();
    return int32_t(++header.instance_id_counter);
}

CInstance* RunRoom::AddInstance(float x, float y, int32_t object_index)
{
    CInstance* instance = new CInstance(x, y, Room_NextInstanceId(), object_index, true);
    Place(this, instance);
    return instance;
}

CInstance* RunRoom::AddInstanceAtDepth(float x, float y, float depth, int32_t object_index)
{
    CInstance* instance = new CInstance(x, y, Room_NextInstanceId(), object_index, true);
    // Set before Place, which sorts by depth; set afterwards, the instance would stay where its
    // earlier depth had put it.
    instance->depth = depth;
    Place(this, instance);
    return instance;
}

// Takes the instance out of the map, its list and the queues before deleting it, so the caller's
// pointer is dead on return.
void RunRoom::RemoveInstance(CInstance* instance)
{
    Instance_MapRemove(instance);
    // The flag changes at once, the list only at the next activation update.
    bool parked = instance->deactivated && OnList(deactivated, instance);
    InstanceList_Remove(parked ? deactivated : instances, instance);
    LeaveQueues(instance);
    delete instance;
}

void RunRoom::RemoveDestroyedInstances()
{
    for (CInstance* i = instances.head; i != nullptr;) {
        // Read before RemoveInstance, which deletes i.
        CInstance* next = i->next;
        if (i->destroyed) RemoveInstance(i);
        i = next;
    }
    destroyed_waiting = 0;
}

void RunRoom::RemoveAllInstances()
{
    // The head is read again on each turn, so the loop ends only because every turn unlinks it.
    while (CInstance* i = instances.head) {
        Instance_MapRemove(i);
        InstanceList_Remove(instances, i);
        LeaveQueues(i);
        delete i;
    }
}

void RunRoom::RemoveDeactivatedInstances()
{
    while (CInstance* i = deactivated.head) {
        Instance_MapRemove(i);
        InstanceList_Remove(deactivated, i);
        LeaveQueues(i);
        delete i;
    }
}

// Brings list membership in line with the deactivated flags. Instances returned by the first pass
// have a clear flag, so the second leaves them alone. Returning ones are sorted in by depth, while
// parked ones are simply appended.
void RunRoom::ApplyActivation()
{
    for (CInstance* i = deactivated.head; i != nullptr;) {
        // Saved first, since moving i to the other list changes its links.
        CInstance* next = i->next;
        if (!i->deactivated) {
            InstanceList_Remove(deactivated, i);
            InstanceList_InsertByDepth(instances, i);
            if (i->object != nullptr) i->object->AddInstance(i);
        }
        i = next;
    }
    for (CInstance* i = instances.head; i != nullptr;) {
        CInstance* next = i->next;
        if (i->deactivated) {
            InstanceList_Remove(instances, i);
            InstanceList_Append(deactivated, i);
            if (i->object != nullptr) i->object->RemoveInstance(i);
        }
        i = next;
    }
}

void RunRoom::CleanUpPersistentInstances()
{
    for (CInstance* i = instances.head; i != nullptr;) {
        CInstance* next = i->next;
        if (i->persistent) PerformEventOnInstance(i, i, EVENT_CLEANUP, 0);
        i = next;
    }
}

void Run_SetRoomServices(const RoomServices& services) { g_services = services; }
const RoomServices& Run_RoomServices() { return g_services; }
