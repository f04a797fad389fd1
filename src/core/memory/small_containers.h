// Small shared containers: memory entry points of the code runtime, counted
// arrays of owned pointers and of plain elements, the growable pointer list,
// the circular intrusive ring list and a room's instance list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory/memory.h"

void* Code_Realloc(void* block, size_t size);  // growth zero-filled
void Code_Free(void* block);

// A counted table of owned memory-manager blocks.
struct cARRAY_MEMORY {
    int32_t count = 0;
    void** items = nullptr;

    // 0 frees every element that is a live memory-manager block, then the
    // table; otherwise the table is resized to n (growth null, elements beyond
    // a smaller n not freed). Negative lengths are ignored.
    void SetLength(int32_t n);  // [for tests]
};

// A counted array of plain elements.
template <typename T>
struct cARRAY_STRUCTURE {
    int32_t count = 0;
    T* items = nullptr;

    // 0 frees the storage; otherwise it is resized to n elements (growth
    // zero-filled). Negative lengths are ignored.
    void SetLength(int32_t n)
    {
        if (n < 0) return;
        if (n == 0) {
            Clear();
            return;
        }
        items = static_cast<T*>(Code_Realloc(items, sizeof(T) * static_cast<size_t>(n)));
        count = n;
    }
    void Clear()
    {
        Code_Free(items);
        items = nullptr;
        count = 0;
    }
};

// A growable list of pointers.
struct PointerList {
    void** items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

    // Element index, or null when index is negative or not below count.
    void* Get(int32_t index) const { return index >= 0 && index < count ? items[index] : nullptr; }
};

struct RingList;

// A member's place on one family of ring lists; on no list it points at
// itself, so it is never copied (a copy would point at the original).
struct RingLink {
    RingLink() = default;
    RingLink(const RingLink&) = delete;
    RingLink& operator=(const RingLink&) = delete;

    RingLink* next = this;
    RingLink* prev = this;
    RingList* list = nullptr;
};

// A circular doubly linked list with a sentinel head, threaded through a
// RingLink that lies linkOffset bytes into each member.
struct RingList {
    RingLink head;  // next: the first link, prev: the last (the head when empty)
    size_t linkOffset;

    explicit RingList(size_t offset) : linkOffset(offset) {}
    RingList(const RingList&) = delete;
    RingList& operator=(const RingList&) = delete;

    bool Empty() const { return head.next == &head; }
    // Puts a link that is on no list at the front; a link already first stays.
    RingLink* PushFront(RingLink* link);
    template <typename T>
    T* MemberOf(RingLink* link) const
    {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(link) - linkOffset);
    }
};

// A room's list of instances, threaded through each instance's next and prev
// fields (null at the ends). Instance has a virtual destructor.
template <typename Instance>
struct InstanceList {
    Instance* head = nullptr;
    Instance* tail = nullptr;
    int32_t count = 0;

    // Takes an instance that is on this list off it, then by mode: 1 deletes
    // it, 2 frees its storage without a destructor, any other leaves it to the
    // caller. Answers true.
    bool Delete(Instance* instance, int mode)
    {
        if (instance->prev == nullptr) head = instance->next;
        else instance->prev->next = instance->next;
        if (instance->next == nullptr) tail = instance->prev;
        else instance->next->prev = instance->prev;
        instance->next = nullptr;
        instance->prev = nullptr;
        if (mode == 1) delete instance;
        else if (mode == 2) MemoryManager_Free(instance);
        --count;
        return true;
    }
};
