// Every instance that leaves the room also leaves the three change queues,
// so no queue ever points at a deleted instance.
#include "runner/instances/run_room.h"

#include <cstdint>
#include <vector>

#include "core/memory/memory.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/instances/linked_list.h"
#include "runner/instances/object.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"

namespace {

RoomServices g_room_services;

void LeaveLayer(RunRoom* room, CInstance* instance)
{
    if (g_room_services.instance_removed) g_room_services.instance_removed(room, instance);
}

void LeaveQueues(CInstance* instance)
{
    Run_UnqueueDepthChange(instance);
    if (instance->leaving_room) return;  // its batch took it out of the others
    Run_UnqueueObjectChange(instance);
    PointerList_Remove(Run_State().activation_changes, instance);
}

bool OnList(const RoomInstanceList& list, const CInstance* instance)
{
    for (const CInstance* i = list.head; i != nullptr; i = i->next)
        if (i == instance) return true;
    return false;
}

void Place(RunRoom* room, CInstance* instance)
{
    instance->CreatePhysicsFixture(room);
    InstanceList_InsertByDepth(room->instances, instance);
    Instance_MapInsert(instance);
    if (g_room_services.instance_added) g_room_services.instance_added(room, instance);
    if (Runner_Hooks().collision_add) Runner_Hooks().collision_add(instance);
}

// Taking instances off their objects' lists one at a time searches each list
// from its head, so a step that deactivates n instances would cost n squared.
// Instead every list involved is walked once and drops the nodes of the
// batch: per list, as many first occurrences of an instance as
// CObject::RemoveInstance would have removed (one from its object's own list,
// one from instances_all per visit of the parent walk). The scratch is kept
// between calls, so steady use allocates nothing.
struct BatchCount {
    const CObject* object = nullptr;  // of a moved instance, so the walks need not read it
    int32_t list = -1;                // the list `due` and `removed` count for
    int32_t due = 0;
    int32_t removed = 0;
};

struct BatchScratch {
    std::vector<ObjectLeave> moved;
    std::vector<CInstance*> gone;  // leaving the room together
    std::vector<CObject*> objects;
    // Open addressing, a power of two long: the moved instances and the
    // objects whose lists are walked. Keys apart from counts keep the probes
    // of the list walks dense.
    std::vector<const void*> keys;
    std::vector<BatchCount> counts;
    std::vector<size_t> used;  // the slots taken, emptied after each batch
    int shift = 64;
};

BatchScratch g_batch;

// The counts of key; a new entry when add, else null when absent.
BatchCount* Entry(BatchScratch& batch, const void* key, bool add)
{
    const size_t mask = batch.keys.size() - 1;
    size_t s = size_t((uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull) >> batch.shift);
    for (;; s = (s + 1) & mask) {
        const void* k = batch.keys[s];
        if (k == key) return &batch.counts[s];
        if (k == nullptr) {
            if (!add) return nullptr;
            batch.keys[s] = key;
            batch.used.push_back(s);
            return &batch.counts[s];
        }
    }
}

// How often the parent walk from `from` visits o (more than once only when
// the parents loop; the walk stops where CObject's own walks stop).
int32_t Visits(const CObject* from, const CObject* o)
{
    int32_t n = 0;
    int32_t steps = Object_Count() + 1;
    for (const CObject* p = from; p != nullptr && steps > 0; p = p->parent, --steps)
        if (p == o) ++n;
    return n;
}

void DropMoved(BatchScratch& batch, SLinkedList<CInstance>& list, const CObject* owner, bool own_list, int32_t tag)
{
    using Node = SLinkedList<CInstance>::Node;
    for (Node* node = list.head; node != nullptr;) {
        Node* next = node->next;
        BatchCount* e = Entry(batch, node->item, false);
        if (e != nullptr) {
            if (e->list != tag) {
                const CObject* from = e->object;
                e->list = tag;
                e->removed = 0;
                e->due = own_list ? int32_t(from == owner) : Visits(from, owner);
            }
            if (e->removed < e->due) {
                ++e->removed;
                list.Unlink(node);
            }
        }
        node = next;
    }
}

void LeaveObjectLists(BatchScratch& batch)
{
    const int32_t walk = Object_Count() + 1;
    size_t parents = 0;  // an upper bound on the objects whose lists are walked
    for (const ObjectLeave& m : batch.moved) {
        int32_t steps = walk;
        for (CObject* o = m.object; o != nullptr && steps > 0 && parents < size_t(walk); o = o->parent, --steps)
            ++parents;
    }
    const size_t needed = 2 * (batch.moved.size() + parents);
    if (batch.keys.size() < needed) {
        size_t size = 16;
        while (size < needed) size *= 2;
        batch.keys.assign(size, nullptr);
        batch.counts.assign(size, BatchCount());
        batch.shift = 64 - __builtin_ctzll(uint64_t(size));
    }
    batch.objects.clear();
    for (const ObjectLeave& m : batch.moved) {
        Entry(batch, m.instance, true)->object = m.object;
        int32_t steps = walk;
        for (CObject* o = m.object; o != nullptr && steps > 0; o = o->parent, --steps) {
            BatchCount* e = Entry(batch, o, true);
            if (e->due == 0) {
                e->due = 1;
                batch.objects.push_back(o);
            }
        }
    }
    for (size_t k = 0; k < batch.objects.size(); ++k) {
        CObject* o = batch.objects[k];
        DropMoved(batch, o->instances, o, true, int32_t(2 * k));
        DropMoved(batch, o->instances_all, o, false, int32_t(2 * k + 1));
    }
    // Only the used slots go back to empty, so a small batch after a large
    // one does not pay for the whole table.
    for (size_t slot : batch.used) {
        batch.keys[slot] = nullptr;
        batch.counts[slot] = BatchCount();
    }
    batch.used.clear();
    batch.moved.clear();
    batch.objects.clear();
}

// Takes the instances out of the room and deletes them, in order. Many
// leave their objects' lists in one walk of each list and the object and
// activation queues in one pass: one by one, each was a search (of its
// object's lists even when deactivated and on none), so a room that ended or
// dropped n instances cost n squared. A few go one by one (each search
// mostly ends near the head).
void DeleteTogether(RunRoom* room, RoomInstanceList& list, std::vector<CInstance*>& gone)
{
    if (gone.size() > kObjectListBatchAbove) {
        BatchScratch& batch = g_batch;
        batch.moved.clear();
        for (CInstance* i : gone) {
            CObject* o = i->previous_object != nullptr ? i->previous_object : i->object;
            if (o != nullptr) batch.moved.push_back(ObjectLeave{i, o});
            i->leaving_room = 1;
        }
        if (!batch.moved.empty()) LeaveObjectLists(batch);
        Run_UnqueueLeaving();
    }
    for (CInstance* i : gone) {
        LeaveLayer(room, i);
        Instance_MapRemove(i);
        InstanceList_Remove(list, i);
        LeaveQueues(i);
        Instance_Free(i);
    }
    gone.clear();
}

}  // namespace

void Room_FreeActivationScratch() { g_batch = BatchScratch(); }

void Room_LeaveObjectLists(const ObjectLeave* leaving, size_t count)
{
    BatchScratch& batch = g_batch;
    batch.moved.assign(leaving, leaving + count);
    if (!batch.moved.empty()) LeaveObjectLists(batch);
}

RunRoom::~RunRoom()
{
    RemoveAllInstances();
    RemoveDeactivatedInstances();
    if (physics_world != nullptr && Runner_Hooks().physics_world_destroy) Runner_Hooks().physics_world_destroy(this);
}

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
    instance->depth = depth;
    Place(this, instance);
    return instance;
}

void RunRoom::RemoveInstance(CInstance* instance)
{
    LeaveLayer(this, instance);
    Instance_MapRemove(instance);
    // The flag changes at once, the list only at the next activation update.
    bool parked = instance->deactivated && OnList(deactivated, instance);
    InstanceList_Remove(parked ? deactivated : instances, instance);
    LeaveQueues(instance);
    Instance_Free(instance);
}

void RunRoom::RemoveDestroyedInstances()
{
    // Past this many, building the collision tree anew from the rest costs
    // less than taking each one out of it.
    constexpr int32_t kRebuildAbove = 250;
    const RunnerHooks& hooks = Runner_Hooks();
    const bool rebuild = destroyed_waiting > kRebuildAbove && Run_State().room == this &&
                         Options().Flag(option_bit::kFastCollision) && hooks.collision_drop_tree != nullptr &&
                         hooks.collision_build_tree != nullptr;
    if (rebuild) hooks.collision_drop_tree();
    std::vector<CInstance*>& gone = g_batch.gone;
    gone.clear();
    for (CInstance* i = instances.head; i != nullptr; i = i->next)
        if (i->destroyed) gone.push_back(i);
    DeleteTogether(this, instances, gone);
    if (rebuild) hooks.collision_build_tree();
    destroyed_waiting = 0;
}

void RunRoom::RemoveAllInstances()
{
    std::vector<CInstance*>& gone = g_batch.gone;
    gone.clear();
    for (CInstance* i = instances.head; i != nullptr; i = i->next) gone.push_back(i);
    DeleteTogether(this, instances, gone);
}

void RunRoom::RemoveDeactivatedInstances()
{
    std::vector<CInstance*>& gone = g_batch.gone;
    gone.clear();
    for (CInstance* i = deactivated.head; i != nullptr; i = i->next) gone.push_back(i);
    DeleteTogether(this, deactivated, gone);
}

void RunRoom::ApplyActivation()
{
    for (CInstance* i = deactivated.head; i != nullptr;) {
        CInstance* next = i->next;
        if (!i->deactivated) {
            InstanceList_Remove(deactivated, i);
            InstanceList_InsertByDepth(instances, i);
            // With an object change pending, ApplyObjectChange (run next) joins
            // the new object's lists and leaves the old one's.
            if (i->object != nullptr && i->previous_object == nullptr) i->object->AddInstance(i);
            if (g_room_services.instance_activation) g_room_services.instance_activation(this, i);
            // Instances that were put on the list without joining the
            // collision structures (a loaded game's, a room copy's) join now;
            // the others never left them.
            if (!i->collision_member && Runner_Hooks().collision_add) Runner_Hooks().collision_add(i);
        }
        i = next;
    }
    BatchScratch& batch = g_batch;
    batch.moved.clear();
    for (CInstance* i = instances.head; i != nullptr;) {
        CInstance* next = i->next;
        if (i->deactivated) {
            InstanceList_Remove(instances, i);
            InstanceList_Append(deactivated, i);
            if (i->object != nullptr) batch.moved.push_back(ObjectLeave{i, i->object});
            if (g_room_services.instance_activation) g_room_services.instance_activation(this, i);
        }
        i = next;
    }
    if (!batch.moved.empty()) LeaveObjectLists(batch);
}

void Run_SetRoomServices(const RoomServices& services) { g_room_services = services; }
const RoomServices& Run_RoomServices() { return g_room_services; }
