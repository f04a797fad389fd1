/*
 * Resizes and frees tables of owned blocks through the memory manager, and links members into ring
 * lists.
 */
#include "core/memory/small_containers.h"

#include <cstring>

void* Code_Realloc(void* block, size_t size) { return MM_REALLOC(block, size); }
void Code_Free(void* block) { MM_FREE(block); }

void cARRAY_MEMORY::SetLength(int32_t n)
{
    if (n < 0) return;
    if (n == 0) {
        if (items != nullptr) {
            for (int32_t i = 0; i < count; ++i) {
                if (MemoryManager_IsAllocated(items[i])) MM_FREE(items[i]);
                items[i] = nullptr;
            }
            MM_FREE(items);
        }
        items = nullptr;
        count = 0;
        return;
    }
    items = static_cast<void**>(Code_Realloc(items, sizeof(void*) * static_cast<size_t>(n)));
    count = n;
}

RingLink* RingList::PushFront(RingLink* link)
{
    // Relinking the first link would make its next point at itself and cut off the rest. On an
    // empty list, first is the head, whose prev then becomes link.
    if (head.next == link) return link;
    RingLink* first = head.next;
    link->next = first;
    link->prev = &head;
    head.next = link;
    first->prev = link;
    link->list = this;
    return link;
}
