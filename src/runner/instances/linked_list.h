// SLinkedList: a doubly linked list of pointers whose nodes come from the
// memory manager: append at the tail, remove by item (found by walking from
// the head), walk from head to tail. Objects keep their instance lists in it.
// Freed nodes wait on a spare list shared by every list of the type, so
// instances moving between lists every step (deactivation) allocate nothing
// once the spare list has grown; the lists are used on the main thread only.
#pragma once

#include <cstdint>

#include "core/memory/memory.h"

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
    // A number taken afresh (unique among every list of the type) on each
    // link change; 0 until the first. Walk trails check it.
    uint64_t version = 0;

    SLinkedList() = default;
    ~SLinkedList() { Clear(); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    void Append(T* item)
    {
        Node* node = TakeNode();
        node->next = nullptr;
        node->prev = tail;
        node->item = item;
        if (tail != nullptr) tail->next = node;
        else head = node;
        tail = node;
        ++count;
        version = ++versions_;
    }

    // False when the item is not on the list.
    bool Remove(T* item)
    {
        for (Node* node = head; node != nullptr; node = node->next)
            if (node->item == item) {
                Unlink(node);
                return true;
            }
        return false;
    }

    // Takes a node of this list out (a walk keeps node->next beforehand).
    void Unlink(Node* node)
    {
        if (node->prev != nullptr) node->prev->next = node->next;
        else head = node->next;
        if (node->next != nullptr) node->next->prev = node->prev;
        else tail = node->prev;
        GiveNode(node);
        --count;
        version = ++versions_;
    }

    // Frees the nodes; the items belong to someone else.
    void Clear()
    {
        for (Node* node = head; node != nullptr;) {
            Node* next = node->next;
            GiveNode(node);
            node = next;
        }
        head = tail = nullptr;
        count = 0;
        version = ++versions_;
    }

    // The last version handed out: unchanged while no list of the type changes.
    static uint64_t Changes() { return versions_; }

    // Returns the spare nodes to the memory manager.
    static void FreeSpareNodes()
    {
        while (spare_ != nullptr) {
            Node* next = spare_->next;
            MM_FREE(spare_);
            spare_ = next;
        }
    }

private:
    static inline Node* spare_ = nullptr;
    static inline uint64_t versions_ = 0;

    static Node* TakeNode()
    {
        if (spare_ == nullptr) return static_cast<Node*>(MM_ALLOC(sizeof(Node)));
        Node* node = spare_;
        spare_ = node->next;
        return node;
    }
    static void GiveNode(Node* node)
    {
        node->next = spare_;
        spare_ = node;
    }
};
