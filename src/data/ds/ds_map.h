// CDS_Map: the script map from key values to values over a chained hash map
// with a fixed bucket count (256 by default). Keys hash by a CRC-32 register
// of their bytes and match within DsEpsilon; iteration runs bucket by
// bucket, each in insertion order. Look-ups go through an index that grows
// with the map, so they stay short however many keys the fixed buckets hold;
// it places keys by a keyed hash of the same bytes (keys made to share one
// CRC still spread) and finds the entry the bucket walk would.
// Marked values (ListMark, MapMark) own nested structures that clearing or
// destroying the map destroys. Callers that may race with worker threads
// hold DsMutex.
#pragma once

#include <cstdint>

#include "data/ds/ds_value.h"

struct MapEntry {
    RValue key;
    RValue value;
};

struct MapElement;

// Elements live in segments of 16, 32, 64... that never move, and are named
// by their number in the bucket chains and the index.
inline constexpr uint32_t MAP_NONE = UINT32_MAX;
inline constexpr int MAP_SEGMENTS = 28;
struct MapStore {
    MapElement* segments[MAP_SEGMENTS] = {};
    uint32_t used = 0;          // numbers handed out
    uint32_t freed = MAP_NONE;  // removed elements to reuse, chained by next
};

// The fixed buckets: each a chain of element numbers in insertion order.
struct MapBucket {
    uint32_t first;
    uint32_t last;
};

// Open-addressing table of every element by its whole hash.
struct MapIndex {
    struct Slot {
        uint32_t hash;
        uint32_t element;  // number + 1; 0: empty
    };
    Slot* slots = nullptr;
    uint32_t mask = 0;
    int32_t count = 0;
};

class CDS_Map {
public:
    explicit CDS_Map(int bucketCount = 256);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    static uint32_t HashKey(const RValue* key);

    MapEntry* Find(const RValue* key) const;
    bool Exists(const RValue* key) const { return Find(key) != nullptr; }
    int32_t Size() const { return m_index.count; }
    bool IsEmpty() const { return m_index.count == 0; }
    int32_t BucketCount() const { return static_cast<int32_t>(m_bucketMask) + 1; }

    // Inserts copies when no key matches; false (nothing changed) otherwise.
    bool Add(const RValue* key, const RValue* value);
    // Overwrites a matching entry's key and value or adds the pair; out
    // (optional) receives the old value, or the new one when the key was new.
    void Set(const RValue* key, const RValue* value, RValue* out = nullptr);
    // Overwrites a matching entry's value (true) or adds the pair (false).
    bool Replace(const RValue* key, const RValue* value);
    // Add of a string key with a real value, or a string value when given.
    bool AddKey(const char* key, double real, const char* text = nullptr);
    // Removes the entry whose key matches; a nested structure it names stays.
    bool Delete(const RValue* key);

    MapEntry* FindFirstKey() const;
    MapEntry* FindLastKey() const;
    MapEntry* FindNextKey(const RValue* key) const;
    MapEntry* FindPreviousKey(const RValue* key) const;
    // The entry reached by stepping position times from the first one.
    MapEntry* EntryAt(int32_t position) const;
    // Every entry in iteration order until visit answers false.
    void VisitEntries(bool (*visit)(MapEntry* entry, void* context), void* context) const;

    void Clear();
    void Assign(const CDS_Map* source);
    void Mark(DsValueVisitor visit, void* context);

    char* WriteText() const;
    bool ReadText(const char* text);

    bool BeingCleared() const { return m_clearing; }
    // A record of the asynchronous list holds it (a posted event's map, a
    // request's header map) and destroys it: a library's post may not take it.
    bool HeldByRequest() const { return m_held_by_request; }
    void SetHeldByRequest() { m_held_by_request = true; }

private:
    struct KeyHashes {
        uint32_t crc;    // the bucket's, HashKey
        uint32_t index;  // the index's, keyed per process
    };
    static KeyHashes HashesOf(const RValue* key);
    static KeyHashes MakeHashes(const RValue* key);
    void InsertEntry(KeyHashes hash, const RValue* key, const RValue* value);
    template <typename F>
    void ForEach(F&& f) const;
    void FreeAll(bool destroyNested);
    bool ReadCharacterForm(const char* text);
    void TakeContents(CDS_Map& fresh);

    MapBucket* m_buckets;
    uint32_t m_bucketMask;
    MapIndex m_index;
    MapStore m_store;
    bool m_clearing = false;
    bool m_held_by_request = false;
};
