// SLinkedList: a doubly linked list of pointers whose nodes come from the
// memory manager: append at the tail, remove by item (found by walking from
// the head), walk from head to tail. Objects keep their instance lists in it.
#pragma once

#include <cstdint>

#include "core/memory.h"

template <typename T>
struct SLinkedList {
    struct Node {
        Node* next;
        Node* prev;
        T* item;
    };

    Node* head = nullptr;
    Node* tail = nullptr;
    int32_t count = 0;

    SLinkedList() = default;
    ~SLinkedList() { Clear(); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    void Append(T* item)
    {
        Node* node = static_cast<Node*>(MM_ALLOC(sizeof(Node)));
        node->next = nullptr;
        node->prev = tail;
        node->item = item;
        if (tail != nullptr) tail->next = node;
        else head = node;
        tail = node;
        ++count;
    }

    // False when the item is not on the list.
    bool Remove(T* item)
    {
        for (Node* node = head; node != nullptr; node = node->next) {
            if (node->item != item) continue;
            if (node->prev != nullptr) node->prev->next = node->next;
            else head = node->next;
            if (node->next != nullptr) node->next->prev = node->prev;
            else tail = node->prev;
            MM_FREE(node);
            --count;
            return true;
        }
        return false;
    }

    // Frees the nodes; the items belong to someone else.
    void Clear()
    {
        for (Node* node = head; node != nullptr;) {
            Node* next = node->next;
            MM_FREE(node);
            node = next;
        }
        head = tail = nullptr;
        count = 0;
    }
};
