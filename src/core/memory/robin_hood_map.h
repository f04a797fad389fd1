// CRobinHoodMap: an open-addressed map with robin-hood insertion and
// backward-shift removal over a power-of-two slot array, which doubles when an
// insertion finds the count above 0.6 of the capacity and never shrinks.
// Keys are 32-bit integers (hashed as key + 1) or zero-terminated texts
// (MurmurHash3, seed 0; the map keeps the pointer, its owner keeps the text
// alive). Equal hashes never make two keys one: a hit also compares the keys.
// Values are any plain type, pointers included. Slots come from the memory
// manager. No lock.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/memory/memory.h"
#include "core/memory/murmur_hash.h"

inline uint32_t Hash_IntKey(uint32_t key) { return key + 1; }

// Hash and equality of a key type; a map can be given its own.
template <typename K>
struct RobinHoodKeyOps;

template <>
struct RobinHoodKeyOps<int32_t> {
    static uint32_t Hash(int32_t key) { return Hash_IntKey(static_cast<uint32_t>(key)); }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

template <>
struct RobinHoodKeyOps<uint32_t> {
    static uint32_t Hash(uint32_t key) { return Hash_IntKey(key); }
    static bool Equal(uint32_t a, uint32_t b) { return a == b; }
};

template <>
struct RobinHoodKeyOps<const char*> {
    static uint32_t Hash(const char* key) { return Hash_String(key); }
    static bool Equal(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }
};

template <typename K, typename V, typename KeyOps = RobinHoodKeyOps<K>>
struct CRobinHoodMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "slots are zero-filled and moved bitwise");

    // hash is 0 in an empty slot; an occupied one holds the key's hash with
    // the top bit cleared (never 0, see SlotHash).
    struct Slot {
        K key;
        uint32_t hash;
        V value;
    };

    // Stands in for a key hash whose low 31 bits are 0, which would otherwise
    // read as an empty slot.
    static constexpr uint32_t kZeroHashStandIn = 0x7FFFFFFFu;

    int capacity;
    int count = 0;
    uint32_t mask = 0;
    int growThreshold = 0;
    Slot* slots = nullptr;

    // capacity must be a power of two.
    explicit CRobinHoodMap(int initialCapacity) : capacity(initialCapacity) { Init(); }
    ~CRobinHoodMap() { MM_FREE(slots); }
    CRobinHoodMap(const CRobinHoodMap&) = delete;
    CRobinHoodMap& operator=(const CRobinHoodMap&) = delete;

    static uint32_t SlotHash(uint32_t keyHash)
    {
        const uint32_t h = keyHash & 0x7FFFFFFFu;
        return h != 0 ? h : kZeroHashStandIn;
    }

    // capacity * 0.6 in single precision, widened and truncated, so that the
    // growth points match across builds (8 -> 4, 16 -> 9, 128 -> 76).
    static int GrowThreshold(int cap) { return static_cast<int>(static_cast<double>(static_cast<float>(cap)) * static_cast<double>(0.6f)); }

    uint32_t ProbeDistance(uint32_t hash, uint32_t slot) const { return (slot - (hash & mask)) & mask; }

    // Fresh, empty slot array of the current capacity.
    void Init()
    {
        slots = static_cast<Slot*>(MM_ALLOC_CLEAR(static_cast<size_t>(capacity) * sizeof(Slot)));
        mask = static_cast<uint32_t>(capacity) - 1;
        count = 0;
        growThreshold = GrowThreshold(capacity);
    }

    // Slot index of the key, or -1.
    int FindSlot(K key) const
    {
        const uint32_t h = SlotHash(KeyOps::Hash(key));
        uint32_t s = h & mask;
        for (uint32_t d = 0;; ++d) {
            const Slot& slot = slots[s];
            if (slot.hash == 0) return -1;
            if (slot.hash == h && KeyOps::Equal(slot.key, key)) return static_cast<int>(s);
            if (d > ProbeDistance(slot.hash, s)) return -1;
            s = (s + 1) & mask;
        }
    }

    // Address of the value stored for the key, or null.
    V* Find(K key)
    {
        const int s = FindSlot(key);
        return s < 0 ? nullptr : &slots[s].value;
    }

    // Inserts, or replaces the key and value of an equal key already present.
    __attribute__((noinline)) void Insert(K key, V value)
    {
        if (count > growThreshold) Grow();
        Place(key, value, SlotHash(KeyOps::Hash(key)));
    }

    // Inserts a key the map does not hold: straight into its home slot when
    // that is empty and no growth is due (where Insert would put it), else
    // as Insert does.
    void InsertAbsent(K key, V value)
    {
        const uint32_t h = SlotHash(KeyOps::Hash(key));
        Slot& home = slots[h & mask];
        if (count <= growThreshold && home.hash == 0) {
            home = Slot{key, h, value};
            ++count;
            return;
        }
        Insert(key, value);
    }

    // Backward-shift removal: the rest of the probe run moves back one slot,
    // so no tombstone is left. slot must be occupied.
    void RemoveAt(int slot)
    {
        uint32_t s = static_cast<uint32_t>(slot);
        for (;;) {
            const uint32_t n = (s + 1) & mask;
            if (slots[n].hash == 0 || ProbeDistance(slots[n].hash, n) == 0) break;
            slots[s] = slots[n];
            s = n;
        }
        slots[s] = Slot{};
        --count;
    }

    bool Remove(K key)
    {
        const int s = FindSlot(key);
        if (s < 0) return false;
        RemoveAt(s);
        return true;
    }

    // Every entry goes; the slot array stays, at its capacity. A slot is
    // empty by its hash alone: the walk stops at the last entry.
    void Clear()
    {
        for (int i = 0; count > 0 && i < capacity; ++i) {
            count -= slots[i].hash != 0;
            slots[i].hash = 0;
        }
        count = 0;
    }

private:
    void Place(K key, V value, uint32_t h)
    {
        ++count;
        Slot carried{key, h, value};
        uint32_t s = h & mask;
        uint32_t d = 0;
        while (slots[s].hash != 0) {
            Slot& slot = slots[s];
            const uint32_t e = ProbeDistance(slot.hash, s);
            if (e < d) {
                const Slot displaced = slot;
                slot = carried;
                carried = displaced;
                d = e;
            } else if (e == d && slot.hash == carried.hash && KeyOps::Equal(slot.key, carried.key)) {
                slot.key = carried.key;
                slot.value = carried.value;
                --count;
                return;
            }
            s = (s + 1) & mask;
            ++d;
        }
        slots[s] = carried;
    }

    // Doubles the slot array and re-places every entry in old slot order. The
    // stored hash is the key's hash, so it is reused rather than recomputed.
    void Grow()
    {
        Slot* old = slots;
        const int oldCapacity = capacity;
        capacity *= 2;
        Init();
        for (int i = 0; i < oldCapacity; ++i)
            if (old[i].hash != 0) Place(old[i].key, old[i].value, old[i].hash);
        MM_FREE(old);
    }
};
