/*
 * Keeps instances linked through their own prev and next, and keeps growable arrays of pointers. A
 * depth insert records the instance both in the links and in by_depth, and a removal has to take
 * it out of both. Each insert, append and removal bumps the version, which voids the place
 * InstanceList_At remembers. Pointer lists own their array but not the items in it.
 */
#include "runner/instances/instance_list.h"

#include <cstdint>
#include <iterator>

#include "runner/instances/instance.h"

void InstanceList_InsertByDepth(RoomInstanceList& list, CInstance* instance)
{
    ++list.count;
    ++list.version;
    const float depth = instance->depth;
    instance->sort_depth = depth;
    instance->sort_seq = list.next_seq++;
    // The list's numbered depths run in the index's order, so the index's
    // last key at or below the depth is the list's last such instance.
    CInstance* p = nullptr;
    // False only for NaN, which gets no key and goes to the head.
    if (depth == depth) {
        // The largest sequence number puts the bound after every equal depth. With depths 0, 100,
        // 100, a new 100 goes last and a new 50 goes after the 0.
        const auto above = list.by_depth.upper_bound(DepthKey{depth, UINT64_MAX, nullptr});
        if (above != list.by_depth.begin()) p = std::prev(above)->instance;
        list.by_depth.insert(above, DepthKey{depth, instance->sort_seq, instance});
    }
    if (p == nullptr) {
        instance->prev = nullptr;
        instance->next = list.head;
        if (list.head != nullptr) list.head->prev = instance;
        else list.tail = instance;
        list.head = instance;
        return;
    }
    instance->prev = p;
    instance->next = p->next;
    if (p->next != nullptr) p->next->prev = instance;
    else list.tail = instance;
    p->next = instance;
}

// Makes no depth key and leaves sort_depth as it was.
void InstanceList_Append(RoomInstanceList& list, CInstance* instance)
{
    ++list.count;
    ++list.version;
    instance->next = nullptr;
    instance->prev = list.tail;
    if (list.tail != nullptr) list.tail->next = instance;
    else list.head = instance;
    list.tail = instance;
}

void InstanceList_Remove(RoomInstanceList& list, CInstance* instance)
{
    // Looks up sort_depth, not depth, since depth may have been changed after the insert. A list
    // filled by appends has an empty index and skips this.
    if (instance->sort_depth == instance->sort_depth && !list.by_depth.empty()) {
        const auto at = list.by_depth.find(DepthKey{instance->sort_depth, instance->sort_seq, nullptr});
        // The key compares depth and sequence alone, so the instance is checked before erasing.
        if (at != list.by_depth.end() && at->instance == instance) list.by_depth.erase(at);
    }
    ++list.version;
    list.Delete(instance, 0);
}

CInstance* InstanceList_At(const RoomInstanceList& list, int32_t n)
{
    if (n < 0 || n >= list.count) return nullptr;
    CInstance* i = list.head;
    int32_t at = 0;
    // With 10 instances and n = 8, the tail is 1 step away and the head 8, so the walk starts at
    // the tail.
    if (list.count - 1 - n < n) {
        i = list.tail;
        at = list.count - 1;
    }
    const bool known = list.at_version == list.version && list.at_instance != nullptr;
    const int32_t from_known = known ? (n > list.at_index ? n - list.at_index : list.at_index - n) : INT32_MAX;
    if (from_known < (n > at ? n - at : at - n)) {
        i = list.at_instance;
        at = list.at_index;
    }
    for (; at < n && i != nullptr; ++at) i = i->next;
    for (; at > n && i != nullptr; --at) i = i->prev;
    list.at_instance = i;
    list.at_index = n;
    list.at_version = list.version;
    return i;
}

// Frees the old array first, so the list must be empty or hold an array of its own.
void PointerList_Init(PointerList& list, int32_t capacity)
{
    PointerList_Free(list);
    list.items = static_cast<void**>(MM_ALLOC_CLEAR(sizeof(void*) * size_t(capacity)));
    list.capacity = capacity;
}

void PointerList_Free(PointerList& list)
{
    MM_FREE(list.items);
    list.items = nullptr;
    list.capacity = list.count = 0;
}

int32_t PointerList_Add(PointerList& list, void* item)
{
    if (list.count >= list.capacity) {
        int32_t capacity = list.capacity > 0 ? list.capacity * 2 : POINTER_LIST_START_CAPACITY;
        list.items = static_cast<void**>(MM_REALLOC(list.items, sizeof(void*) * size_t(capacity)));
        list.capacity = capacity;
    }
    list.items[list.count] = item;
    return list.count++;
}

// Closes the gaps in one pass: taking a out of a, b, a, c leaves b, c with a count of 2 and the
// same capacity.
void PointerList_Remove(PointerList& list, void* item)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.items[i] != item) list.items[kept++] = list.items[i];
    list.count = kept;
}
