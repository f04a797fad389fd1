/*
 * Yields the instances a target names one at a time, as a small state machine over phase_. The
 * constructor picks the first phase, Current reads the present place and Next moves on; a null
 * from Current ends the walk. An object target passes from the object's own list to the two
 * pending queues, with Settle skipping entries of other objects. The queues are read afresh from
 * the run state on each call, so entries added during a walk can be met by it.
 */
#include "runner/instances/instance_iterator.h"

#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/loop/run_room.h"
#include "runner/loop/run_state.h"

// A target that fits no branch, or an index without an object, leaves phase_ at kDone, and the
// walk is empty.
InstanceIterator::InstanceIterator(int32_t target, CInstance* self, CInstance* other) : target_(target)
{
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        phase_ = kSingle;
        single_ = target == TARGET_SELF ? self : other;
    } else if (target == -3) {
        phase_ = kAll;
        RunRoom* room = Run_State().room;
        room_current_ = room ? room->instances.head : nullptr;
    } else if (target >= OBJECT_INDEX_LIMIT) {
        phase_ = kSingle;
        single_ = Instance_Find(target);
    } else if (CObject* o = target >= 0 ? Object_Get(target) : nullptr) {
        node_ = o->instances_all.head;
        phase_ = node_ != nullptr ? kObjectList : kObjectChanges;
        index_ = 0;
        Settle();
    }
}

void InstanceIterator::Settle()
{
    const RunState& run = Run_State();
    while (phase_ == kObjectChanges || phase_ == kActivations) {
        const PointerList& list = phase_ == kObjectChanges ? run.object_changes : run.activation_changes;
        for (; index_ < list.count; ++index_)
            if (static_cast<CInstance*>(list.items[index_])->object_index == target_) return;
        // Relies on the enum's numbering: kObjectChanges, kActivations and kDone follow one
        // another.
        ++phase_;
        index_ = 0;
    }
}

CInstance* InstanceIterator::Current()
{
    const RunState& run = Run_State();
    switch (phase_) {
    case kSingle: return single_;
    case kAll: return room_current_;
    case kObjectList: return node_ ? node_->item : nullptr;
    case kObjectChanges: return static_cast<CInstance*>(run.object_changes.items[index_]);
    case kActivations: return static_cast<CInstance*>(run.activation_changes.items[index_]);
    default: return nullptr;
    }
}

// Reads the link of the present node or instance, so that must still be on its list when this is
// called.
void InstanceIterator::Next()
{
    switch (phase_) {
    case kSingle: single_ = nullptr; break;
    case kAll: room_current_ = room_current_ ? room_current_->next : nullptr; break;
    case kObjectList:
        node_ = node_ ? node_->next : nullptr;
        if (node_ == nullptr) {
            phase_ = kObjectChanges;
            index_ = 0;
            Settle();
        }
        break;
    case kObjectChanges:
    case kActivations:
        ++index_;
        Settle();
        break;
    default: break;
    }
}
