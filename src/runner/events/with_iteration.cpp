// Object targets gather into one process-wide ring list threaded through
// each instance's spare link, so an instance reached twice (its object's
// list and a pending queue) runs once, in the place of its last addition.
#include "runner/events/with_iteration.h"

#include <cstddef>
#include <cstring>
#include <utility>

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

// Target arrays are kept for the next statement rather than freed: a few
// blocks, each its capacity (in pointers) and then the array.
constexpr int kSpareBlocks = 4;
struct SpareBlocks {
    CInstance** blocks[kSpareBlocks] = {};
    int32_t count = 0;
};
SpareBlocks g_spare;

size_t Capacity(CInstance** block)
{
    size_t capacity = 0;
    std::memcpy(&capacity, block, sizeof capacity);
    return capacity;
}

// An array for count + 1 pointers (null, then all but the last): the
// smallest kept block that holds them, else a new one.
CInstance** NewTargets(int32_t count)
{
    static_assert(sizeof(size_t) == sizeof(CInstance*));
    const size_t wanted = size_t(count) + 1;
    int best = -1;
    for (int n = 0; n < g_spare.count; ++n)
        if (Capacity(g_spare.blocks[n]) >= wanted && (best < 0 || Capacity(g_spare.blocks[n]) < Capacity(g_spare.blocks[best])))
            best = n;
    CInstance** block;
    if (best >= 0) {
        block = g_spare.blocks[best];
        g_spare.blocks[best] = g_spare.blocks[--g_spare.count];
    } else {
        block = static_cast<CInstance**>(MM_ALLOC(sizeof(CInstance*) * (wanted + 1)));
        std::memcpy(block, &wanted, sizeof wanted);
    }
    return block + 1;
}

// Keeps the array's block for the next statement (in place of the smallest
// kept one when they are all taken).
void GiveTargets(CInstance** targets)
{
    if (targets == nullptr) return;
    CInstance** block = targets - 1;
    if (g_spare.count < kSpareBlocks) {
        g_spare.blocks[g_spare.count++] = block;
        return;
    }
    int smallest = 0;
    for (int n = 1; n < kSpareBlocks; ++n)
        if (Capacity(g_spare.blocks[n]) < Capacity(g_spare.blocks[smallest])) smallest = n;
    if (Capacity(g_spare.blocks[smallest]) < Capacity(block)) std::swap(g_spare.blocks[smallest], block);
    MM_FREE(block);
}

// One instance runs: no target array (nothing follows it).
int32_t Single(WithIterator* it, CInstance** self, CInstance** other, CInstance* target)
{
    if (target != nullptr) *self = target;
    *other = it->saved_self;
    return 1;
}

// Whether a pending queue holds a live instance of exactly the object.
bool AnyQueued(const PointerList& queue, int32_t object_index)
{
    for (int32_t k = 0; k < queue.count; ++k) {
        const CInstance* i = static_cast<const CInstance*>(queue.items[k]);
        if (i->object_index == object_index && Active(i)) return true;
    }
    return false;
}

// The object's live instances in list order, as the collection ring would
// give them when nothing is pending and no instance is listed twice (a
// parent loop): the array's count, or -1 when one is (the ring then
// decides where it runs). Each is marked in its spare link while it is read.
int32_t CollectListed(CObject* o, CInstance** targets)
{
    targets[0] = nullptr;
    CInstance** out = targets + 1;
    bool twice = false;
    for (auto* node = o->instances_all.head; node != nullptr && !twice; node = node->next) {
        CInstance* i = node->item;
        if (!Active(i)) continue;
        twice = i->spare_link.list != nullptr;
        if (!twice) {
            i->spare_link.list = &g_collection;
            *out++ = i;
        }
    }
    for (CInstance** at = targets + 1; at != out; ++at) (*at)->spare_link.list = nullptr;
    return twice ? -1 : int32_t(out - (targets + 1));
}

// The instances the ring gathered into a new target array: all but the last,
// which becomes self. Answers their count (the ring is left empty).
int32_t TakeCollection(WithIterator* it, CInstance** self, CInstance** other)
{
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

// Every live instance of the room (-3).
[[gnu::noinline]] int32_t BeginAll(WithIterator* it, CInstance** self, CInstance** other)
{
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

// The live instances of an object and its descendants, then the queued ones
// of exactly the object.
[[gnu::noinline]] int32_t BeginObject(WithIterator* it, CInstance** self, CInstance** other, int32_t target)
{
    CObject* o = Object_Get(target);
    if (o == nullptr) return 0;
    const RunState& run = Run_State();
    if (!AnyQueued(run.object_changes, target) && !AnyQueued(run.activation_changes, target)) {
        CInstance** targets = NewTargets(o->instances_all.count);
        const int32_t count = CollectListed(o, targets);
        if (count > 0) {
            // Run from the last: it is self now, the cursor stands on it.
            it->targets = targets;
            it->cursor = targets + count;
            *self = targets[count];
            *other = it->saved_self;
            return count;
        }
        GiveTargets(targets);
        if (count == 0) return 0;
    }
    ResetCollection();
    for (auto* node = o->instances_all.head; node != nullptr; node = node->next)
        if (Active(node->item)) AppendIteration(node->item);
    CollectQueued(run.object_changes, target);
    CollectQueued(run.activation_changes, target);
    return TakeCollection(it, self, other);
}

}  // namespace

int32_t VM_WithBegin(WithIterator* it, CInstance** self, CInstance** other, int32_t target)
{
    it->saved_self = *self;
    it->saved_other = *other;
    it->targets = it->cursor = nullptr;
    if (target >= OBJECT_INDEX_LIMIT) {
        CInstance* i = Instance_Find(target);
        if (i == nullptr || !Active(i)) return 0;
        return Single(it, self, other, i);
    }
    switch (target) {
    case -1:
    case -6: return Single(it, self, other, nullptr);
    case -2: {
        CInstance* saved_other = it->saved_other;
        Single(it, self, other, nullptr);
        *self = saved_other;
        return 1;
    }
    case -3: return BeginAll(it, self, other);
    case -4:
    case -5:
    case -7: return -1;
    default: break;
    }
    if (target < -7) return 0;
    return BeginObject(it, self, other, target);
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
    GiveTargets(it->targets);
    it->targets = it->cursor = nullptr;
    *self = it->saved_self;
    *other = it->saved_other;
}

void VM_WithFreeBuffers()
{
    while (g_spare.count > 0) MM_FREE(g_spare.blocks[--g_spare.count]);
}
