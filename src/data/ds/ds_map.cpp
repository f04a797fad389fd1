// Map entries in a fixed-size chained hash with a growing look-up index, the
// key hash, iteration order and the text records (hexadecimal and the older
// character form).
#include "data/ds/ds_map.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/streams/byte_stream.h"
#include "core/memory/memory.h"
#include "core/values/number_convert.h"
#include "data/ds/ds_tables.h"

namespace {

constexpr int32_t MAP_TAG = 402;
constexpr int32_t MAP_TAG_OLDER = 401;
constexpr int MAX_BUCKETS = 1 << 24;

using Element = CDS_Map::Hash::Element;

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

uint32_t hash_double(double d) { return crc_register(&d, sizeof d); }

int bucket_count_for(int requested)
{
    int n = 1;
    while (n < requested && n < MAX_BUCKETS) n <<= 1;
    return n;
}

// Unlinks one element (the hash's own removal goes by hash alone).
void unlink_element(CDS_Map::Hash* hash, Element* e)
{
    auto& bucket = hash->buckets[e->key & hash->mask];
    if (e->prev != nullptr)
        e->prev->next = e->next;
    else
        bucket.first = e->next;
    if (e->next != nullptr)
        e->next->prev = e->prev;
    else
        bucket.last = e->prev;
    MM_FREE(e);
    --hash->count;
}

void free_entry(MapEntry* entry)
{
    DsValue_Release(&entry->key);
    DsValue_Release(&entry->value);
    MM_FREE(entry);
}

// Walks entries in iteration order.
template <typename F>
void for_each_element(const CDS_Map::Hash* hash, F&& f)
{
    for (uint32_t b = 0; b <= hash->mask; ++b) {
        for (Element* e = hash->buckets[b].first; e != nullptr;) {
            Element* next = e->next;
            if (!f(e)) return;
            e = next;
        }
    }
}

}  // namespace

// The elements by their whole hash in chains that grow with the count (at
// most one element a slot on average). Elements of one hash keep their
// order of insertion, as in their fixed bucket, so the first match here is
// the first match of the bucket walk.
struct MapIndex {
    struct Node {
        Node* next;
        Element* element;
    };
    struct Slot {
        Node* first;
        Node* last;
    };
    Slot* slots = nullptr;
    uint32_t mask = 0;
    int32_t count = 0;
};

namespace {

constexpr uint32_t INDEX_MIN_SLOTS = 16;

void index_append(MapIndex::Slot& slot, MapIndex::Node* node)
{
    node->next = nullptr;
    if (slot.last != nullptr) slot.last->next = node;
    else slot.first = node;
    slot.last = node;
}

void index_grow(MapIndex* index)
{
    const uint32_t slots = index->slots == nullptr ? INDEX_MIN_SLOTS : (index->mask + 1) * 2;
    auto* grown = static_cast<MapIndex::Slot*>(MM_ALLOC_CLEAR(sizeof(MapIndex::Slot) * slots));
    // Each old chain is walked in order, so nodes of one hash keep theirs.
    if (index->slots != nullptr) {
        for (uint32_t i = 0; i <= index->mask; ++i) {
            for (MapIndex::Node* node = index->slots[i].first; node != nullptr;) {
                MapIndex::Node* next = node->next;
                index_append(grown[node->element->key & (slots - 1)], node);
                node = next;
            }
        }
        MM_FREE(index->slots);
    }
    index->slots = grown;
    index->mask = slots - 1;
}

void index_insert(MapIndex* index, Element* element)
{
    if (index->slots == nullptr || uint32_t(index->count) > index->mask) index_grow(index);
    auto* node = static_cast<MapIndex::Node*>(MM_ALLOC(sizeof(MapIndex::Node)));
    node->element = element;
    index_append(index->slots[element->key & index->mask], node);
    ++index->count;
}

void index_remove(MapIndex* index, const Element* element)
{
    if (index->slots == nullptr) return;
    MapIndex::Slot& slot = index->slots[element->key & index->mask];
    MapIndex::Node* previous = nullptr;
    for (MapIndex::Node* node = slot.first; node != nullptr; previous = node, node = node->next) {
        if (node->element != element) continue;
        if (previous != nullptr) previous->next = node->next;
        else slot.first = node->next;
        if (slot.last == node) slot.last = previous;
        MM_FREE(node);
        --index->count;
        return;
    }
}

// The first element of the hash whose key matches, or null.
Element* index_find(const MapIndex* index, uint32_t hash, const RValue* key)
{
    if (index->slots == nullptr) return nullptr;
    for (const MapIndex::Node* node = index->slots[hash & index->mask].first; node != nullptr; node = node->next) {
        Element* e = node->element;
        if (e->key == hash && Ds_Compare(&e->value->key, key) == 0) return e;
    }
    return nullptr;
}

void index_clear(MapIndex* index)
{
    if (index->slots != nullptr) {
        for (uint32_t i = 0; i <= index->mask; ++i) {
            for (MapIndex::Node* node = index->slots[i].first; node != nullptr;) {
                MapIndex::Node* next = node->next;
                MM_FREE(node);
                node = next;
            }
        }
        MM_FREE(index->slots);
    }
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
    : m_hash(new (MM_ALLOC(sizeof(Hash))) Hash(bucket_count_for(bucketCount))),
      m_index(new (MM_ALLOC(sizeof(MapIndex))) MapIndex())
{
}

CDS_Map::~CDS_Map()
{
    Clear();
    m_hash->~Hash();
    MM_FREE(m_hash);
    index_clear(m_index);
    MM_FREE(m_index);
}

uint32_t CDS_Map::HashKey(const RValue* key)
{
    switch (key->Kind()) {
    case VALUE_REAL: return hash_double(key->val);
    case VALUE_STRING: {
        const char* text = RValue_GetStringText(key);
        return text != nullptr ? crc_register(text, std::strlen(text)) : 0xFFFFFFFFu;
    }
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR: return crc_register(&key->v64, sizeof key->v64);
    case VALUE_UNDEFINED:
    case VALUE_UNSET: return 0;
    case VALUE_INT32: return hash_double(key->v32);
    case VALUE_INT64: return hash_double(static_cast<double>(key->v64));
    case VALUE_BOOL: return hash_double(key->val);
    default: return hash_double(0.0);  // null, iterator: no number of their own
    }
}

MapEntry* CDS_Map::Find(const RValue* key) const
{
    Element* e = index_find(m_index, HashKey(key), key);
    return e != nullptr ? e->value : nullptr;
}

void CDS_Map::InsertEntry(uint32_t hash, const RValue* key, const RValue* value)
{
    auto* entry = static_cast<MapEntry*>(MM_ALLOC_CLEAR(sizeof(MapEntry)));
    RValue_SetUndefined(entry->key);
    RValue_SetUndefined(entry->value);
    DsValue_Assign(&entry->key, key);
    DsValue_Assign(&entry->value, value);
    index_insert(m_index, m_hash->Insert(hash, entry));
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    if (Find(key) != nullptr) return false;
    InsertEntry(HashKey(key), key, value);
    return true;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out)
{
    MapEntry* entry = Find(key);
    if (entry == nullptr) {
        if (out != nullptr) DsValue_Assign(out, value);
        InsertEntry(HashKey(key), key, value);
        return;
    }
    if (out != nullptr) DsValue_Assign(out, &entry->value);
    DsValue_Assign(&entry->key, key);
    DsValue_Assign(&entry->value, value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    MapEntry* entry = Find(key);
    if (entry == nullptr) {
        InsertEntry(HashKey(key), key, value);
        return false;
    }
    DsValue_Assign(&entry->value, value);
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
    Element* e = index_find(m_index, HashKey(key), key);
    if (e == nullptr) return false;
    MapEntry* entry = e->value;
    index_remove(m_index, e);
    unlink_element(m_hash, e);
    free_entry(entry);
    return true;
}

MapEntry* CDS_Map::FindFirstKey() const
{
    MapEntry* found = nullptr;
    for_each_element(m_hash, [&](Element* e) { found = e->value; return false; });
    return found;
}

MapEntry* CDS_Map::FindLastKey() const
{
    MapEntry* found = nullptr;
    for_each_element(m_hash, [&](Element* e) { found = e->value; return true; });
    return found;
}

MapEntry* CDS_Map::FindNextKey(const RValue* key) const
{
    MapEntry* found = nullptr;
    bool matched = false;
    for_each_element(m_hash, [&](Element* e) {
        if (matched) {
            found = e->value;
            return false;
        }
        matched = Ds_Compare(key, &e->value->key) == 0;
        return true;
    });
    return found;
}

MapEntry* CDS_Map::FindPreviousKey(const RValue* key) const
{
    MapEntry* previous = nullptr;
    MapEntry* found = nullptr;
    for_each_element(m_hash, [&](Element* e) {
        if (Ds_Compare(key, &e->value->key) == 0) {
            found = previous;
            return false;
        }
        previous = e->value;
        return true;
    });
    return found;
}

MapEntry* CDS_Map::EntryAt(int32_t position) const
{
    if (position < 0) return nullptr;
    MapEntry* found = nullptr;
    int32_t i = 0;
    for_each_element(m_hash, [&](Element* e) {
        if (i++ == position) {
            found = e->value;
            return false;
        }
        return true;
    });
    return found;
}

void CDS_Map::VisitEntries(bool (*visit)(MapEntry* entry, void* context), void* context) const
{
    for_each_element(m_hash, [&](Element* e) { return visit(e->value, context); });
}

void CDS_Map::FreeAll(bool destroyNested)
{
    for (uint32_t b = 0; b <= m_hash->mask; ++b) {
        auto& bucket = m_hash->buckets[b];
        Element* e = bucket.first;
        bucket.first = nullptr;
        bucket.last = nullptr;
        while (e != nullptr) {
            Element* next = e->next;
            MapEntry* entry = e->value;
            if (destroyNested) {
                if (Ds_IsMapMarked(entry->value))
                    DS_Map_DestroyIndex(Number_TruncInt32(entry->value.val));
                else if (Ds_IsListMarked(entry->value))
                    DS_List_DestroyIndex(Number_TruncInt32(entry->value.val));
            }
            free_entry(entry);
            MM_FREE(e);
            --m_hash->count;
            e = next;
        }
    }
    m_hash->count = 0;
    index_clear(m_index);
}

void CDS_Map::TakeContents(CDS_Map& fresh)
{
    Clear();
    std::swap(m_hash, fresh.m_hash);
    std::swap(m_index, fresh.m_index);
}

void CDS_Map::Clear()
{
    if (m_clearing) return;
    MutexHold hold(DsMutex());
    m_clearing = true;
    FreeAll(true);
    m_clearing = false;
}

void CDS_Map::Assign(const CDS_Map* source)
{
    if (source == this) return;
    FreeAll(false);
    if (source == nullptr) return;
    for_each_element(source->m_hash, [&](Element* e) {
        InsertEntry(HashKey(&e->value->key), &e->value->key, &e->value->value);
        return true;
    });
}

void CDS_Map::Mark(DsValueVisitor visit, void* context)
{
    for_each_element(m_hash, [&](Element* e) {
        visit(&e->value->key, context);
        visit(&e->value->value, context);
        return true;
    });
}

char* CDS_Map::WriteText() const
{
    CStream stream;
    stream.WriteInt32(MAP_TAG);
    stream.WriteInt32(m_hash->count);
    for_each_element(m_hash, [&](Element* e) {
        WriteValue(&stream, &e->value->key);
        WriteValue(&stream, &e->value->value);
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
        if (ok) fresh.InsertEntry(HashKey(&key), &key, &value);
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
    if (!Ds_DecodeText(&stream, text)) return false;
    const int32_t tag = stream.ReadInt32();
    if (tag != MAP_TAG && tag != MAP_TAG_OLDER) return false;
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
