// Object targets gather into one process-wide ring list threaded through
// each instance's spare link, so an instance reached twice (its object's
// list and a pending queue) runs once, in the place of its last addition.
#include "runner/events/with_iteration.h"

#include <cstddef>

#include "core/memory/memory.h"
#include "core/memory/small_containers.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
RingList g_collection(offsetof(CInstance, spare_link));
#pragma GCC diagnostic pop

bool Active(const CInstance* i) { return !i->destroyed && !i->deactivated; }

void ResetCollection() { g_collection.head.next = g_collection.head.prev = &g_collection.head; }

void UnlinkIteration(RingLink* link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link->prev = link;
    link->list = nullptr;
}

void AppendIteration(CInstance* instance)
{
    RingLink* link = &instance->spare_link;
    if (link->list != nullptr) UnlinkIteration(link);
    if (g_collection.head.prev == link) return;
    RingLink* last = g_collection.head.prev;
    link->prev = last;
    link->next = &g_collection.head;
    last->next = link;
    g_collection.head.prev = link;
    link->list = &g_collection;
}

void CollectQueued(const PointerList& queue, int32_t object_index)
{
    for (int32_t k = 0; k < queue.count; ++k) {
        CInstance* i = static_cast<CInstance*>(queue.items[k]);
        if (i->object_index == object_index && Active(i)) AppendIteration(i);
    }
}

// An array of count + 1 pointers: null, then all but the last.
CInstance** NewTargets(int32_t count)
{
    return static_cast<CInstance**>(MM_ALLOC(sizeof(CInstance*) * size_t(count + 1)));
}

int32_t Single(WithIterator* it, CInstance** self, CInstance** other, CInstance* target)
{
    it->targets = NewTargets(0);
    it->targets[0] = nullptr;
    it->cursor = it->targets + 1;
    if (target != nullptr) *self = target;
    *other = it->saved_self;
    return 1;
}

}  // namespace

int32_t VM_WithBegin(WithIterator* it, CInstance** self, CInstance** other, int32_t target)
{
    it->saved_self = *self;
    it->saved_other = *other;
    it->targets = it->cursor = nullptr;
    switch (target) {
    case -1:
    case -6: return Single(it, self, other, nullptr);
    case -2: {
        CInstance* saved_other = it->saved_other;
        Single(it, self, other, nullptr);
        *self = saved_other;
        return 1;
    }
    case -3: {
        RunRoom* room = Run_State().room;
        int32_t count = 0;
        CInstance* last = nullptr;
        for (CInstance* i = room ? room->instances.head : nullptr; i != nullptr; i = i->next)
            if (Active(i)) ++count, last = i;
        if (count == 0) return 0;
        it->targets = NewTargets(count);
        CInstance** out = it->targets;
        *out++ = nullptr;
        for (CInstance* i = room->instances.head; i != last; i = i->next)
            if (Active(i)) *out++ = i;
        it->cursor = out;
        *self = last;
        *other = it->saved_self;
        return count;
    }
    case -4:
    case -5:
    case -7: return -1;
    default: break;
    }
    if (target < -7) return 0;
    if (target >= OBJECT_INDEX_LIMIT) {
        CInstance* i = Instance_Find(target);
        if (i == nullptr || !Active(i)) return 0;
        return Single(it, self, other, i);
    }
    CObject* o = Object_Get(target);
    if (o == nullptr) return 0;
    ResetCollection();
    for (auto* node = o->instances_all.head; node != nullptr; node = node->next)
        if (Active(node->item)) AppendIteration(node->item);
    const RunState& run = Run_State();
    CollectQueued(run.object_changes, target);
    CollectQueued(run.activation_changes, target);
    int32_t count = 0;
    for (RingLink* l = g_collection.head.next; l != &g_collection.head; l = l->next) ++count;
    if (count == 0) return 0;
    it->targets = NewTargets(count);
    CInstance** out = it->targets;
    *out++ = nullptr;
    CInstance* last = nullptr;
    while (g_collection.head.next != &g_collection.head) {
        RingLink* link = g_collection.head.next;
        CInstance* i = g_collection.MemberOf<CInstance>(link);
        UnlinkIteration(link);
        if (last != nullptr) *out++ = last;
        last = i;
    }
    ResetCollection();
    it->cursor = out;
    *self = last;
    *other = it->saved_self;
    return count;
}

bool VM_WithNext(WithIterator* it, CInstance** self)
{
    if (it->targets == nullptr || it->cursor <= it->targets) return false;
    --it->cursor;
    CInstance* next = *it->cursor;
    if (next == nullptr) return false;
    *self = next;
    return true;
}

void VM_WithEnd(WithIterator* it, CInstance** self, CInstance** other)
{
    MM_FREE(it->targets);
    it->targets = it->cursor = nullptr;
    *self = it->saved_self;
    *other = it->saved_other;
}
