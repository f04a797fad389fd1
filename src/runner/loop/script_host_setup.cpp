/*
 * Answers the script layer's questions about rooms, objects, instances and option constants from
 * the runner's live state. Small adapter functions look the state up again on each call and keep
 * nothing between calls. Runner_InstallScriptHost places them in the host table, which takes
 * effect when it is set back.
 */
#include "runner/loop/script_host_setup.h"

#include <cstddef>

#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/paths/path.h"
#include "runner/events/timeline.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/script_host.h"

namespace {

CInstance* RoomFirst()
{
    RunRoom* room = Run_State().room;
    return room ? room->instances.head : nullptr;
}

CInstance* RoomNext(CInstance* instance) { return instance ? instance->next : nullptr; }

// An object's own list, in list order. The seam hands back instances, not
// list nodes, so the next one is found from the head.
CInstance* ObjectFirst(int32_t index)
{
    CObject* o = Object_Get(index);
    return o && o->instances.head ? o->instances.head->item : nullptr;
}

CInstance* ObjectNext(int32_t index, CInstance* instance)
{
    CObject* o = Object_Get(index);
    if (o == nullptr) return nullptr;
    // Costs a walk from the head for each step: in a list A, B, C the search passes A, matches B
    // and answers C. An instance that is no longer in the list ends the walk with null.
    for (auto* node = o->instances.head; node != nullptr; node = node->next)
        if (node->item == instance) return node->next ? node->next->item : nullptr;
    return nullptr;
}

const char* ObjectName(int32_t index)
{
    CObject* o = Object_Get(index);
    // Null means there is no such object; an object without a name gives empty text.
    return o ? (o->name ? o->name : "") : nullptr;
}

int32_t ObjectParent(int32_t index)
{
    CObject* o = Object_Get(index);
    if (o == nullptr || o->parent_index < 0 || o->parent_index >= OBJECT_INDEX_LIMIT) return -1;
    return o->parent_index;
}

InstanceQueue Queue(const PointerList& list)
{
    InstanceQueue q;
    // The array is not copied, so the queue holds only while the list's array and count stay
    // unchanged.
    q.items = reinterpret_cast<CInstance* const*>(list.items);
    q.count = list.count;
    return q;
}

InstanceQueue ObjectChanges() { return Queue(Run_State().object_changes); }
InstanceQueue Activations() { return Queue(Run_State().activation_changes); }
int32_t ObjectIndexOf(CInstance* i) { return i->object_index; }
bool Destroyed(CInstance* i) { return i->destroyed != 0; }
bool Deactivated(CInstance* i) { return i->deactivated != 0; }

int32_t OptionConstantCount() { return int32_t(Options().constants.size()); }
const char* OptionConstantName(int32_t index)
{
    const std::vector<OptionConstant>& constants = Options().constants;
    if (index < 0 || size_t(index) >= constants.size()) return "";
    return constants[size_t(index)].name.c_str();
}

}  // namespace

void Runner_InstallScriptHost()
{
    // Works on a copy of the current table, since a fresh one would drop the entries not set
    // below.
    ScriptHost host = Script_Host();
    host.roomFirst = RoomFirst;
    host.roomNext = RoomNext;
    host.objectFirst = ObjectFirst;
    host.objectNext = ObjectNext;
    host.objectName = ObjectName;
    host.objectParent = ObjectParent;
    host.objectChangeQueue = ObjectChanges;
    host.activationQueue = Activations;
    host.findInstance = Instance_Find;
    host.instanceObjectIndex = ObjectIndexOf;
    host.instanceDestroyed = Destroyed;
    // The offset follows a moved field by itself, but a change of the field's type would have to
    // be matched by whoever reads through it.
    host.instanceDestroyedAt = int32_t(offsetof(CInstance, destroyed));
    host.instanceDeactivated = Deactivated;
    host.optionConstantCount = OptionConstantCount;
    host.optionConstantName = OptionConstantName;
    host.findAsset[static_cast<int>(AssetKind::Object)] = Object_Find;
    host.findAsset[static_cast<int>(AssetKind::Path)] = Path_Find;
    host.findAsset[static_cast<int>(AssetKind::TimeLine)] = TimeLine_Find;
    Script_SetHost(host);
}
