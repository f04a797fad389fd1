#include "runner/instances/instance_list.h"

#include "runner/instances/instance.h"

void InstanceList_InsertByDepth(RoomInstanceList& list, CInstance* instance)
{
    ++list.count;
    instance->sort_depth = instance->depth;
    CInstance* p = list.tail;
    while (p != nullptr && !(instance->depth >= p->sort_depth)) p = p->prev;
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

void InstanceList_InsertByDepthAfter(RoomInstanceList& list, CInstance* instance, CInstance* hint)
{
    ++list.count;
    instance->sort_depth = instance->depth;
    CInstance* p = hint;
    while (p->next != nullptr && instance->depth >= p->next->sort_depth) p = p->next;
    instance->prev = p;
    instance->next = p->next;
    if (p->next != nullptr) p->next->prev = instance;
    else list.tail = instance;
    p->next = instance;
}

bool InstanceList_Sorted(const RoomInstanceList& list)
{
    for (const CInstance* i = list.head; i != nullptr; i = i->next) {
        if (i->sort_depth != i->sort_depth) return false;
        if (i->next != nullptr && i->next->sort_depth < i->sort_depth) return false;
    }
    return true;
}

void InstanceList_Append(RoomInstanceList& list, CInstance* instance)
{
    ++list.count;
    instance->next = nullptr;
    instance->prev = list.tail;
    if (list.tail != nullptr) list.tail->next = instance;
    else list.head = instance;
    list.tail = instance;
}

void InstanceList_Remove(RoomInstanceList& list, CInstance* instance) { list.Delete(instance, 0); }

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

int32_t PointerList_AddUnique(PointerList& list, void* item)
{
    for (int32_t i = 0; i < list.count; ++i)
        if (list.items[i] == item) return i;
    return PointerList_Add(list, item);
}

void PointerList_Remove(PointerList& list, void* item)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.items[i] != item) list.items[kept++] = list.items[i];
    list.count = kept;
}
