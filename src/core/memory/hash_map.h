// CHashMap: a chained map of 32-bit keys to pointers over a power-of-two
// bucket array fixed at construction. It rehashes only when its owner asks
// (Rehash), so otherwise an element stays where it is until removed. Insert
// appends without looking for the key, so the oldest element of a key answers
// lookups and goes first on removal.
// Elements come from the memory manager. No lock.
// CHashMapIterator walks buckets in rising index order, each first to last.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "core/memory/memory.h"

// What Delete and Clear do with a (non-null) value.
enum HashMapDisposal : int {
    HASHMAP_KEEP_VALUE = 0,
    HASHMAP_DELETE_VALUE = 1,           // delete, through a virtual destructor
    HASHMAP_FREE_VALUE = 2,             // MemoryManager_Free
    HASHMAP_DESTROY_AND_FREE_VALUE = 3, // run the destructor, then MemoryManager_Free
};

template <typename K, typename V>
struct CHashMap {
    static_assert(std::is_integral_v<K> && sizeof(K) == 4, "keys are 32-bit integers");
    static_assert(std::is_pointer_v<V>, "values are pointers");

    struct Element {
        Element* prev;
        Element* next;
        K key;
        V value;
    };
    struct Bucket {
        Element* first;
        Element* last;
    };

    Bucket* buckets;
    uint32_t mask;
    int count = 0;

    // bucketCount must be a power of two.
    explicit CHashMap(int bucketCount)
        : buckets(static_cast<Bucket*>(MM_ALLOC_CLEAR(static_cast<size_t>(bucketCount) * sizeof(Bucket)))),
          mask(static_cast<uint32_t>(bucketCount) - 1)
    {
    }
    // Releases the elements but not the values: those belong to the owner.
    ~CHashMap()
    {
        Clear(HASHMAP_KEEP_VALUE);
        MM_FREE(buckets);
    }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    Element* Insert(K key, V value)
    {
        Bucket& b = buckets[BucketOf(key)];
        auto* e = new (MM_ALLOC(sizeof(Element))) Element{b.last, nullptr, key, value};
        if (b.last != nullptr)
            b.last->next = e;
        else
            b.first = e;
        b.last = e;
        ++count;
        return e;
    }

    // Value of the oldest element with the key, or null.
    V Find(K key) const
    {
        const Element* e = FindElement(key);
        return e != nullptr ? e->value : nullptr;
    }

    // Unlinks the oldest element with the key and disposes of its value by
    // mode (a HashMapDisposal); false when the key is absent.
    bool Delete(K key, int mode)
    {
        Element* e = FindElement(key);
        if (e == nullptr) return false;
        Unlink(e);
        DisposeValue(e->value, mode);
        MM_FREE(e);
        --count;
        return true;
    }

    bool Remove(K key) { return Delete(key, HASHMAP_KEEP_VALUE); }

    // Spreads the elements over bucketCount buckets (a power of two); the
    // elements of one key keep their order.
    void Rehash(int bucketCount)
    {
        Bucket* old = buckets;
        const uint32_t old_mask = mask;
        buckets = static_cast<Bucket*>(MM_ALLOC_CLEAR(static_cast<size_t>(bucketCount) * sizeof(Bucket)));
        mask = static_cast<uint32_t>(bucketCount) - 1;
        for (uint32_t i = 0; i <= old_mask; ++i) {
            for (Element* e = old[i].first; e != nullptr;) {
                Element* next = e->next;
                Bucket& b = buckets[BucketOf(e->key)];
                e->prev = b.last;
                e->next = nullptr;
                if (b.last != nullptr)
                    b.last->next = e;
                else
                    b.first = e;
                b.last = e;
                e = next;
            }
        }
        MM_FREE(old);
    }

    // Empties every bucket, last bucket first, each from its first element.
    void Clear(int mode)
    {
        for (int64_t i = mask; i >= 0; --i) {
            Bucket& b = buckets[i];
            Element* e = b.first;
            b.first = nullptr;
            b.last = nullptr;
            while (e != nullptr) {
                Element* next = e->next;
                DisposeValue(e->value, mode);
                MM_FREE(e);
                --count;
                e = next;
            }
        }
    }

private:
    uint32_t BucketOf(K key) const { return static_cast<uint32_t>(key) & mask; }

    Element* FindElement(K key) const
    {
        for (Element* e = buckets[BucketOf(key)].first; e != nullptr; e = e->next)
            if (e->key == key) return e;
        return nullptr;
    }

    void Unlink(Element* e)
    {
        Bucket& b = buckets[BucketOf(e->key)];
        if (e->prev != nullptr)
            e->prev->next = e->next;
        else
            b.first = e->next;
        if (e->next != nullptr)
            e->next->prev = e->prev;
        else
            b.last = e->prev;
    }

    static void DisposeValue(V value, int mode)
    {
        using T = std::remove_cv_t<std::remove_pointer_t<V>>;
        if (value == nullptr) return;
        void* block = const_cast<T*>(value);
        switch (mode) {
        case HASHMAP_DELETE_VALUE:
            // A void value names no object to destroy; it is left alone.
            if constexpr (!std::is_void_v<T>) delete value;
            break;
        case HASHMAP_FREE_VALUE:
            MemoryManager_Free(block);
            break;
        case HASHMAP_DESTROY_AND_FREE_VALUE:
            if constexpr (!std::is_void_v<T>) std::destroy_at(const_cast<T*>(value));
            MemoryManager_Free(block);
            break;
        default:
            break;
        }
    }
};

template <typename K, typename V>
struct CHashMapIterator {
    using Element = typename CHashMap<K, V>::Element;

    int bucket = 0;  // -1 once the walk is over
    Element* current = nullptr;
    CHashMap<K, V>* map;

    explicit CHashMapIterator(CHashMap<K, V>* m) : map(m) {}

    // Settles on the first element of the first non-empty bucket from the
    // current index on (the current bucket included) and answers its value;
    // null when none is left. A walk calls it once, then Advance.
    V Next()
    {
        if (bucket >= 0) {
            for (uint32_t i = static_cast<uint32_t>(bucket); i <= map->mask; ++i) {
                if (map->buckets[i].first != nullptr) {
                    bucket = static_cast<int>(i);
                    current = map->buckets[i].first;
                    return current->value;
                }
            }
        }
        bucket = -1;
        current = nullptr;
        return nullptr;
    }

    // Value of the element after the current one, crossing into later buckets.
    V Advance()
    {
        if (current == nullptr) return nullptr;
        current = current->next;
        if (current != nullptr) return current->value;
        ++bucket;
        return Next();
    }
};
