// Map entries in fixed bucket chains with a growing look-up index, the
// key hash, iteration order and the text records (hexadecimal and the older
// character form).
#include "data/ds/ds_map.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <utility>

#include "core/streams/byte_stream.h"
#include "core/memory/memory.h"
#include "core/values/number_convert.h"
#include "data/ds/ds_tables.h"
#include "os/system/prefault.h"

namespace {

constexpr int32_t MAP_TAG = 402;
constexpr int32_t MAP_TAG_OLDER = 401;
constexpr int MAX_BUCKETS = 1 << 24;

struct CrcTable {
    uint32_t entries[256];
    constexpr CrcTable() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};
constexpr CrcTable CRC_TABLE;

// The CRC-32 register with no final inversion.
uint32_t crc_register(const void* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) crc = CRC_TABLE.entries[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// SipHash-1-3 under a key drawn once a process: where a key falls in the
// index cannot be worked out ahead, so no set of keys crowds one run of it.
struct SipKey {
    uint64_t k0, k1;
};

const SipKey& sip_key()
{
    static const SipKey key = [] {
        std::random_device random;
        auto word = [&] { return (uint64_t{random()} << 32) | random(); };
        const uint64_t k0 = word();
        return SipKey{k0, word()};
    }();
    return key;
}

uint32_t keyed_hash(const void* bytes, size_t length)
{
    const SipKey& k = sip_key();
    uint64_t v0 = 0x736f6d6570736575ULL ^ k.k0, v1 = 0x646f72616e646f6dULL ^ k.k1;
    uint64_t v2 = 0x6c7967656e657261ULL ^ k.k0, v3 = 0x7465646279746573ULL ^ k.k1;
    auto round = [&] {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    };
    const auto* p = static_cast<const uint8_t*>(bytes);
    const size_t whole = length & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m;
        std::memcpy(&m, p + i, sizeof m);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    uint64_t last = uint64_t{length} << 56;
    for (size_t i = whole; i < length; ++i) last |= uint64_t{p[i]} << (8 * (i - whole));
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    const uint64_t h = v0 ^ v1 ^ v2 ^ v3;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// A key's bytes given to hash: a number's as a double, a text's characters,
// a reference's bits; undefined and a missing text have fixed hashes.
template <typename Hash>
uint32_t hash_key(const RValue* key, Hash hash)
{
    auto number = [&](double d) { return hash(&d, sizeof d); };
    switch (key->Kind()) {
    case VALUE_REAL: return number(key->val);
    case VALUE_STRING: {
        const char* text = RValue_GetStringText(key);
        return text != nullptr ? hash(text, std::strlen(text)) : 0xFFFFFFFFu;
    }
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR: return hash(&key->v64, sizeof key->v64);
    case VALUE_UNDEFINED:
    case VALUE_UNSET: return 0;
    case VALUE_INT32: return number(key->v32);
    case VALUE_INT64: return number(static_cast<double>(key->v64));
    case VALUE_BOOL: return number(key->val);
    default: return number(0.0);  // null, iterator: no number of their own
    }
}

int bucket_count_for(int requested)
{
    int n = 1;
    while (n < requested && n < MAX_BUCKETS) n <<= 1;
    return n;
}

// Large tables start on a 2 MB boundary and ask for 2 MB pages: probes and
// walks over millions of entries then need few address translations, and a
// fresh table faults once per 2 MB instead of once per 4 KB. The block's own
// address is kept just before the table.
constexpr size_t LARGE_PAGE = 2 * 1024 * 1024;

void* table_alloc(size_t bytes)
{
    const bool large = bytes >= LARGE_PAGE;
    const size_t whole = large ? bytes + LARGE_PAGE + sizeof(void*) : bytes;
    auto* block = static_cast<unsigned char*>(MM_ALLOC(whole));
    if (block == nullptr) MemoryManager_OutOfMemory(whole);
    if (!large) return block;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
    auto* table = block + sizeof(void*) + (LARGE_PAGE - at % LARGE_PAGE) % LARGE_PAGE;
    std::memcpy(table - sizeof(void*), &block, sizeof block);
    OS_AdviseLargePages(table, bytes);
    return table;
}

void table_free(void* table, size_t bytes)
{
    if (table == nullptr) return;
    if (bytes >= LARGE_PAGE) std::memcpy(&table, static_cast<unsigned char*>(table) - sizeof(void*), sizeof table);
    MM_FREE(table);
}

}  // namespace

struct MapElement {
    uint32_t prev;  // in the bucket, or MAP_NONE
    uint32_t next;  // in the bucket or the freed chain, or MAP_NONE
    uint32_t hash;
    uint32_t live;
    MapEntry entry;
};

namespace {

// Segment k holds 16 << k elements, numbers 16 * (2^k - 1) on.
constexpr uint32_t SEGMENT_SHIFT = 4;

size_t segment_bytes(int k) { return (size_t{1} << (SEGMENT_SHIFT + k)) * sizeof(MapElement); }

MapElement* element_at(const MapStore& store, uint32_t number)
{
    // x is never 0: its highest bit without the zero test of std::bit_width.
    const uint32_t x = number + (1u << SEGMENT_SHIFT);
    const int k = 31 - __builtin_clz(x) - int(SEGMENT_SHIFT);
    return store.segments[k] + (x - (1u << (SEGMENT_SHIFT + k)));
}

uint32_t store_take(MapStore* store)
{
    if (store->freed != MAP_NONE) {
        const uint32_t number = store->freed;
        store->freed = element_at(*store, number)->next;
        return number;
    }
    const uint32_t number = store->used++;
    const uint32_t x = number + (1u << SEGMENT_SHIFT);
    if ((x & (x - 1)) == 0) {
        const int k = std::bit_width(x) - 1 - int(SEGMENT_SHIFT);
        store->segments[k] = static_cast<MapElement*>(table_alloc(segment_bytes(k)));
    }
    return number;
}

void store_give_back(MapStore* store, uint32_t number, MapElement* e)
{
    e->live = 0;
    e->next = store->freed;
    store->freed = number;
}

// Every live element in number order, whatever its bucket.
template <typename F>
void store_walk(const MapStore& store, F&& f)
{
    uint32_t number = 0;
    for (int k = 0; k < MAP_SEGMENTS && number < store.used; ++k) {
        MapElement* segment = store.segments[k];
        const uint32_t count = 1u << (SEGMENT_SHIFT + k);
        for (uint32_t i = 0; i < count && number < store.used; ++i, ++number)
            if (segment[i].live) f(&segment[i]);
    }
}

void store_clear(MapStore* store)
{
    for (int k = 0; k < MAP_SEGMENTS; ++k) table_free(store->segments[k], segment_bytes(k));
    *store = MapStore();
}

// The index probes linearly from the slot of the hash's low bits and keeps
// a load of at most one half. A run of slots holds no gap between an
// element's home slot and its own, and elements of one hash stay in their
// order of insertion along the probe (insertion takes the first empty slot,
// removal shifts later ones back, growth re-inserts in probe order), as in
// their fixed bucket: so the first match here is the first match of the
// bucket walk.
constexpr uint32_t INDEX_MIN_SLOTS = 16;

using Slot = MapIndex::Slot;

void index_place(Slot* slots, uint32_t mask, Slot slot)
{
    uint32_t i = slot.hash & mask;
    while (slots[i].element != 0) i = (i + 1) & mask;
    slots[i] = slot;
}

void index_grow(MapIndex* index)
{
    const uint32_t size = index->slots == nullptr ? INDEX_MIN_SLOTS : (index->mask + 1) * 2;
    auto* grown = static_cast<Slot*>(table_alloc(sizeof(Slot) * size));
    std::memset(grown, 0, sizeof(Slot) * size);
    if (index->slots != nullptr) {
        // From an empty slot on, so that a run wrapping past the end is
        // re-inserted in its probe order too.
        uint32_t start = 0;
        while (index->slots[start].element != 0) ++start;
        for (uint32_t n = 0; n <= index->mask; ++n) {
            const Slot& slot = index->slots[(start + n) & index->mask];
            if (slot.element != 0) index_place(grown, size - 1, slot);
        }
        table_free(index->slots, sizeof(Slot) * (index->mask + 1));
    }
    index->slots = grown;
    index->mask = size - 1;
}

void index_insert(MapIndex* index, uint32_t hash, uint32_t number)
{
    if (index->slots == nullptr || 2 * (uint32_t(index->count) + 1) > index->mask + 1) index_grow(index);
    index_place(index->slots, index->mask, {hash, number + 1});
    ++index->count;
}

void index_remove(MapIndex* index, uint32_t hash, uint32_t number)
{
    Slot* slots = index->slots;
    const uint32_t mask = index->mask;
    uint32_t hole = hash & mask;
    while (slots[hole].element != number + 1) hole = (hole + 1) & mask;
    // A later element of the run moves into the hole unless that would put
    // it before its home slot.
    for (uint32_t j = (hole + 1) & mask; slots[j].element != 0; j = (j + 1) & mask) {
        const uint32_t home = slots[j].hash & mask;
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole] = {0, 0};
    --index->count;
}

// One text record on both sides is one key: its letters need no comparing.
inline bool same_text_record(const RValue& stored, const RValue* key)
{
    return stored.pString == key->pString && stored.Kind() == VALUE_STRING && key->Kind() == VALUE_STRING &&
           stored.pString != nullptr;
}

// index_walk's walk from slot `from` on, comparing keys by value.
__attribute__((noinline)) uint32_t index_find_from(const MapIndex& index, const MapStore& store, uint32_t crc, uint32_t hash,
                                                   const RValue* key, uint32_t from)
{
    for (uint32_t i = from;; i = (i + 1) & index.mask) {
        const Slot slot = index.slots[i];
        if (slot.element == 0) return MAP_NONE;
        if (slot.hash != hash) continue;
        const MapElement* e = element_at(store, slot.element - 1);
        if (e->hash != crc) continue;
        if (same_text_record(e->entry.key, key)) return slot.element - 1;
        if (Ds_Compare(&e->entry.key, key) == 0) return slot.element - 1;
    }
}

// The number of the first element of the hash whose key matches, or
// MAP_NONE. The walk up to the first key that is not the same text record
// calls nothing; from there index_find_from compares.
__attribute__((noinline)) uint32_t index_walk(const MapIndex& index, const MapStore& store, uint32_t crc, uint32_t hash,
                                              const RValue* key)
{
    if (index.slots == nullptr) return MAP_NONE;
    for (uint32_t i = hash & index.mask;; i = (i + 1) & index.mask) {
        const Slot slot = index.slots[i];
        if (slot.element == 0) return MAP_NONE;
        if (slot.hash != hash) continue;
        const MapElement* e = element_at(store, slot.element - 1);
        if (e->hash != crc) continue;
        if (same_text_record(e->entry.key, key)) return slot.element - 1;
        return index_find_from(index, store, crc, hash, key, i);
    }
}

// index_walk with its commonest answer in line, with no call: a key held
// in a variable or stored in the map, whose own record sits in its home
// slot (the first slot of the probe, so the first match). An empty slot's
// hash is 0, which no key's is.
[[gnu::always_inline]] inline uint32_t index_find(const MapIndex& index, const MapStore& store, uint32_t crc, uint32_t hash,
                                                  const RValue* key)
{
    if (index.slots != nullptr) {
        const Slot slot = index.slots[hash & index.mask];
        if (slot.hash == hash && slot.element != 0 && same_text_record(element_at(store, slot.element - 1)->entry.key, key))
            return slot.element - 1;
    }
    return index_walk(index, store, crc, hash, key);
}

void index_clear(MapIndex* index)
{
    table_free(index->slots, sizeof(Slot) * (index->mask + 1));
    *index = MapIndex();
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A real of the character form: the double's bytes, most significant first.
bool char_form_real(const char* digits, size_t length, RValue* out)
{
    if (length % 2 != 0 || length > 16) return false;
    uint64_t bits = 0;
    for (size_t i = 0; i < 16; ++i) {
        int d = 0;
        if (i < length) {
            d = hex_value(digits[i]);
            if (d < 0) return false;
        }
        bits = (bits << 4) | static_cast<uint64_t>(d);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    *out = RValue_MakeReal(d);
    return true;
}

// A string of the character form: two digits a byte; an odd last digit is dropped.
bool char_form_string(const char* digits, size_t length, RValue* out)
{
    const size_t count = length / 2;
    char* bytes = static_cast<char*>(MM_ALLOC(count + 1));
    for (size_t i = 0; i < count; ++i) {
        const int high = hex_value(digits[i * 2]);
        const int low = hex_value(digits[i * 2 + 1]);
        if (high < 0 || low < 0) {
            MM_FREE(bytes);
            return false;
        }
        bytes[i] = static_cast<char>((high << 4) | low);
    }
    if (length % 2 != 0 && hex_value(digits[length - 1]) < 0) {
        MM_FREE(bytes);
        return false;
    }
    out->flags = 0;
    out->kind = VALUE_STRING;
    out->pString = new RValueString(bytes, static_cast<int32_t>(count));
    MM_FREE(bytes);
    return true;
}

size_t run_length(const char* p)
{
    size_t n = 0;
    while (p[n] != 0 && p[n] != ',' && p[n] != ':') ++n;
    return n;
}

}  // namespace

CDS_Map::CDS_Map(int bucketCount)
{
    const int buckets = bucket_count_for(bucketCount);
    m_buckets = static_cast<MapBucket*>(MM_ALLOC(static_cast<size_t>(buckets) * sizeof(MapBucket)));
    std::fill_n(m_buckets, buckets, MapBucket{MAP_NONE, MAP_NONE});
    m_bucketMask = static_cast<uint32_t>(buckets) - 1;
}

CDS_Map::~CDS_Map()
{
    Clear();
    MM_FREE(m_buckets);
    index_clear(&m_index);
    store_clear(&m_store);
}

// Walks entries in iteration order: buckets rising, each first to last.
template <typename F>
void CDS_Map::ForEach(F&& f) const
{
    for (uint32_t b = 0; b <= m_bucketMask; ++b) {
        for (uint32_t n = m_buckets[b].first; n != MAP_NONE;) {
            MapElement* e = element_at(m_store, n);
            n = e->next;
            if (!f(e)) return;
        }
    }
}

uint32_t CDS_Map::HashKey(const RValue* key) { return hash_key(key, crc_register); }

// A text key's hashes are kept in its record: a key used again (a stored
// key, a text held in a variable) is not hashed again. The index hash is
// never 0, which marks a record whose hashes are not made yet.
inline CDS_Map::KeyHashes CDS_Map::HashesOf(const RValue* key)
{
    const RValueString* record = key->Kind() == VALUE_STRING ? key->pString : nullptr;
    if (record != nullptr && record->keptIndexHash != 0) return {record->keptBucketHash, record->keptIndexHash};
    return MakeHashes(key);
}

CDS_Map::KeyHashes CDS_Map::MakeHashes(const RValue* key)
{
    RValueString* record = key->Kind() == VALUE_STRING ? key->pString : nullptr;
    const uint32_t index = hash_key(key, keyed_hash);
    const KeyHashes hash{HashKey(key), index != 0 ? index : 1};
    if (record != nullptr && record->text != nullptr) {
        record->keptBucketHash = hash.crc;
        record->keptIndexHash = hash.index;
    }
    return hash;
}

MapEntry* CDS_Map::Find(const RValue* key) const
{
    const KeyHashes hash = HashesOf(key);
    const uint32_t n = index_find(m_index, m_store, hash.crc, hash.index, key);
    return n != MAP_NONE ? &element_at(m_store, n)->entry : nullptr;
}

void CDS_Map::InsertEntry(KeyHashes hash, const RValue* key, const RValue* value)
{
    const uint32_t n = store_take(&m_store);
    MapElement* e = element_at(m_store, n);
    MapBucket& bucket = m_buckets[hash.crc & m_bucketMask];
    e->prev = bucket.last;
    e->next = MAP_NONE;
    e->hash = hash.crc;
    e->live = 1;
    RValue_SetUndefined(e->entry.key);
    RValue_SetUndefined(e->entry.value);
    e->entry.key.CopyFrom(*key);
    e->entry.value.CopyFrom(*value);
    if (bucket.last != MAP_NONE) element_at(m_store, bucket.last)->next = n;
    else bucket.first = n;
    bucket.last = n;
    index_insert(&m_index, hash.index, n);
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    const KeyHashes hash = HashesOf(key);
    if (index_find(m_index, m_store, hash.crc, hash.index, key) != MAP_NONE) return false;
    InsertEntry(hash, key, value);
    return true;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out)
{
    const KeyHashes hash = HashesOf(key);
    const uint32_t n = index_find(m_index, m_store, hash.crc, hash.index, key);
    if (n == MAP_NONE) {
        if (out != nullptr) DsValue_Assign(out, value);
        InsertEntry(hash, key, value);
        return;
    }
    MapEntry& entry = element_at(m_store, n)->entry;
    if (out != nullptr) DsValue_Assign(out, &entry.value);
    DsValue_Assign(&entry.key, key);
    DsValue_Assign(&entry.value, value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    const KeyHashes hash = HashesOf(key);
    const uint32_t n = index_find(m_index, m_store, hash.crc, hash.index, key);
    if (n == MAP_NONE) {
        InsertEntry(hash, key, value);
        return false;
    }
    DsValue_Assign(&element_at(m_store, n)->entry.value, value);
    return true;
}

bool CDS_Map::AddKey(const char* key, double real, const char* text)
{
    RValue k = RValue_MakeUndefined();
    RValue v = RValue_MakeReal(real);
    RValue_CreateString(&k, key);
    if (text != nullptr) RValue_CreateString(&v, text);
    const bool added = Add(&k, &v);
    DsValue_Release(&k);
    DsValue_Release(&v);
    return added;
}

bool CDS_Map::Delete(const RValue* key)
{
    // Keys are compared too: a colliding hash must not delete another key.
    const KeyHashes hash = HashesOf(key);
    const uint32_t n = index_find(m_index, m_store, hash.crc, hash.index, key);
    if (n == MAP_NONE) return false;
    index_remove(&m_index, hash.index, n);
    MapElement* e = element_at(m_store, n);
    MapBucket& bucket = m_buckets[hash.crc & m_bucketMask];
    if (e->prev != MAP_NONE) element_at(m_store, e->prev)->next = e->next;
    else bucket.first = e->next;
    if (e->next != MAP_NONE) element_at(m_store, e->next)->prev = e->prev;
    else bucket.last = e->prev;
    DsValue_Release(&e->entry.key);
    DsValue_Release(&e->entry.value);
    store_give_back(&m_store, n, e);
    return true;
}

MapEntry* CDS_Map::FindFirstKey() const
{
    MapEntry* found = nullptr;
    ForEach([&](MapElement* e) { found = &e->entry; return false; });
    return found;
}

MapEntry* CDS_Map::FindLastKey() const
{
    MapEntry* found = nullptr;
    ForEach([&](MapElement* e) { found = &e->entry; return true; });
    return found;
}

MapEntry* CDS_Map::FindNextKey(const RValue* key) const
{
    MapEntry* found = nullptr;
    bool matched = false;
    ForEach([&](MapElement* e) {
        if (matched) {
            found = &e->entry;
            return false;
        }
        matched = Ds_Compare(key, &e->entry.key) == 0;
        return true;
    });
    return found;
}

MapEntry* CDS_Map::FindPreviousKey(const RValue* key) const
{
    MapEntry* previous = nullptr;
    MapEntry* found = nullptr;
    ForEach([&](MapElement* e) {
        if (Ds_Compare(key, &e->entry.key) == 0) {
            found = previous;
            return false;
        }
        previous = &e->entry;
        return true;
    });
    return found;
}

MapEntry* CDS_Map::EntryAt(int32_t position) const
{
    if (position < 0) return nullptr;
    MapEntry* found = nullptr;
    int32_t i = 0;
    ForEach([&](MapElement* e) {
        if (i++ == position) {
            found = &e->entry;
            return false;
        }
        return true;
    });
    return found;
}

void CDS_Map::VisitEntries(bool (*visit)(MapEntry* entry, void* context), void* context) const
{
    ForEach([&](MapElement* e) { return visit(&e->entry, context); });
}

void CDS_Map::FreeAll(bool destroyNested)
{
    // In storage order: a walk that the bucket chains would scatter.
    store_walk(m_store, [&](MapElement* e) {
        if (destroyNested) {
            const RValue& value = e->entry.value;
            if (Ds_IsMapMarked(value))
                DS_Map_DestroyIndex(Number_TruncInt32(value.val));
            else if (Ds_IsListMarked(value))
                DS_List_DestroyIndex(Number_TruncInt32(value.val));
        }
        DsValue_Release(&e->entry.key);
        DsValue_Release(&e->entry.value);
    });
    std::fill_n(m_buckets, m_bucketMask + 1, MapBucket{MAP_NONE, MAP_NONE});
    index_clear(&m_index);
    store_clear(&m_store);
}

void CDS_Map::TakeContents(CDS_Map& fresh)
{
    Clear();
    std::swap(m_buckets, fresh.m_buckets);
    std::swap(m_bucketMask, fresh.m_bucketMask);
    std::swap(m_index, fresh.m_index);
    std::swap(m_store, fresh.m_store);
}

void CDS_Map::Clear()
{
    if (m_clearing) return;
    MutexHold hold(DsMutex());
    m_clearing = true;
    {
        DsNestedRelease release;
        FreeAll(true);
    }
    m_clearing = false;
}

void CDS_Map::Assign(const CDS_Map* source)
{
    if (source == this) return;
    FreeAll(false);
    if (source == nullptr) return;
    source->ForEach([&](MapElement* e) {
        InsertEntry(HashesOf(&e->entry.key), &e->entry.key, &e->entry.value);
        return true;
    });
}

void CDS_Map::Mark(DsValueVisitor visit, void* context)
{
    ForEach([&](MapElement* e) {
        visit(&e->entry.key, context);
        visit(&e->entry.value, context);
        return true;
    });
}

char* CDS_Map::WriteText() const
{
    CStream stream;
    stream.WriteInt32(MAP_TAG);
    stream.WriteInt32(m_index.count);
    ForEach([&](MapElement* e) {
        WriteValue(&stream, &e->entry.key);
        WriteValue(&stream, &e->entry.value);
        return true;
    });
    return Ds_FinishText(&stream);
}

bool CDS_Map::ReadCharacterForm(const char* text)
{
    CDS_Map fresh(BucketCount());
    const char* p = text;
    while (*p != 0) {
        const char flag = *p++;
        if (*p++ == 0) return false;
        const size_t keyLength = run_length(p);
        const char* keyDigits = p;
        p += keyLength;
        if (*p++ == 0) return false;
        const size_t valueLength = run_length(p);
        const char* valueDigits = p;
        p += valueLength;
        if (*p != 0) ++p;
        RValue key = RValue_MakeUndefined();
        RValue value = RValue_MakeUndefined();
        const bool ok = ((flag & 1) ? char_form_string(keyDigits, keyLength, &key)
                                    : char_form_real(keyDigits, keyLength, &key)) &&
                        ((flag & 2) ? char_form_string(valueDigits, valueLength, &value)
                                    : char_form_real(valueDigits, valueLength, &value));
        // Straight into the hash: repeated keys give repeated entries.
        if (ok) fresh.InsertEntry(HashesOf(&key), &key, &value);
        DsValue_Release(&key);
        DsValue_Release(&value);
        if (!ok) return false;
    }
    TakeContents(fresh);
    return true;
}

bool CDS_Map::ReadText(const char* text)
{
    // The old contents go whatever the text holds: a bad text leaves the map empty.
    Clear();
    if (text == nullptr || text[0] == 0 || text[1] == 0) return false;
    if (text[1] == ':') return ReadCharacterForm(text);
    CStream stream;
    if (!Ds_DecodeText(&stream, text, MAP_TAG, MAP_TAG_OLDER)) return false;
    stream.ReadInt32();  // the tag, checked
    int32_t count = 0;
    if (!Ds_ReadCount(&stream, 2 * DS_MIN_VALUE_BYTES, &count)) return false;
    CDS_Map fresh(BucketCount());
    RValue key = RValue_MakeUndefined();
    RValue value = RValue_MakeUndefined();
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        ok = ReadValue(&key, &stream, DS_FORM_CURRENT) && ReadValue(&value, &stream, DS_FORM_CURRENT);
        if (ok) fresh.Add(&key, &value);
    }
    DsValue_Release(&key);
    DsValue_Release(&value);
    if (!ok) return false;
    TakeContents(fresh);
    return true;
}
