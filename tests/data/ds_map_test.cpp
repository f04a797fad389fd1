// Maps: the key hash and iteration order, matching keys across kinds,
// set/replace/delete, walking the order, marks and copies.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/ds/ds_map.h"
#include "runner/base/async_requests.h"
#include "ds_test_support.h"
#include "../support/cpu_reference.h"

using namespace ds_test;

namespace {

class DsMapTest : public DsTest {};

Value Int32(int32_t i)
{
    Value v;
    v.v.kind = VALUE_INT32;
    v.v.v32 = i;
    return v;
}

Value Bool(bool b)
{
    Value v(b ? 1.0 : 0.0);
    v.v.kind = VALUE_BOOL;
    return v;
}

TEST_F(DsMapTest, KeyHashIsTheCrcRegister)
{
    struct Case {
        Value key;
        uint32_t hash;
    };
    const Case cases[] = {
        {S("abc"), 0xCADBBE3Du}, {S("a"), 0x174841BCu}, {S("b"), 0x8E411006u},
        {R(2.0), 0xEC016106u},   {S(""), 0xFFFFFFFFu},  {Value(), 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(CDS_Map::HashKey(&c.key.v), c.hash) << c.key.Text();
    EXPECT_EQ(CDS_Map::HashKey(Int32(2).p()), 0xEC016106u);
}

TEST_F(DsMapTest, IterationFollowsBuckets)
{
    CDS_Map map;
    map.Add(S("a").p(), R(1).p());  // bucket 188
    map.Add(S("b").p(), R(2).p());  // bucket 6
    map.Add(R(2.0).p(), R(3).p());  // bucket 6, after "b"
    EXPECT_STREQ(RValue_GetStringText(&map.FindFirstKey()->key), "b");
    EXPECT_EQ(map.FindNextKey(S("b").p())->key.val, 2.0);
    EXPECT_STREQ(RValue_GetStringText(&map.FindNextKey(R(2.0).p())->key), "a");
    EXPECT_STREQ(RValue_GetStringText(&map.FindLastKey()->key), "a");
    EXPECT_EQ(map.FindNextKey(S("a").p()), nullptr);
    EXPECT_EQ(map.FindPreviousKey(S("b").p()), nullptr);
    EXPECT_EQ(map.FindPreviousKey(S("a").p())->key.val, 2.0);
    EXPECT_EQ(map.FindNextKey(S("zz").p()), nullptr);
    EXPECT_EQ(map.FindPreviousKey(S("zz").p()), nullptr);

    CDS_Map small(4);
    for (int i = 0; i < 100; ++i) small.Add(R(i).p(), R(i).p());
    EXPECT_EQ(small.BucketCount(), 4);
    EXPECT_EQ(small.Size(), 100);
}

TEST_F(DsMapTest, NumbersOfEveryKindAreOneKey)
{
    CDS_Map map;
    EXPECT_TRUE(map.Add(R(1).p(), S("real").p()));
    EXPECT_FALSE(map.Add(Int32(1).p(), S("int").p()));
    EXPECT_FALSE(map.Add(Bool(true).p(), S("bool").p()));
    EXPECT_EQ(map.Size(), 1);
    // -0.0 and 0.0 have different bits, so different keys.
    EXPECT_TRUE(map.Add(R(0.0).p(), R(0).p()));
    EXPECT_TRUE(map.Add(R(-0.0).p(), R(0).p()));
    EXPECT_EQ(map.Size(), 3);
}

TEST_F(DsMapTest, SetReplacesKeyAndValue)
{
    CDS_Map map;
    map.Add(R(7.0).p(), S("old").p());
    Value out;
    map.Set(Int32(7).p(), S("new").p(), &out.v);
    EXPECT_TRUE(out.IsString("old"));
    EXPECT_EQ(map.FindFirstKey()->key.kind, VALUE_INT32);
    map.Set(S("absent").p(), R(5).p(), &out.v);
    EXPECT_TRUE(out.IsReal(5));
    EXPECT_TRUE(map.Replace(S("absent").p(), R(6).p()));
    EXPECT_FALSE(map.Replace(S("other").p(), R(6).p()));
    EXPECT_EQ(map.Size(), 3);
}

TEST_F(DsMapTest, DeleteComparesTheKeyNotJustTheHash)
{
    // Two texts with the same hash: deleting the absent one keeps the other.
    ASSERT_EQ(CDS_Map::HashKey(S("uejgtcuo").p()), CDS_Map::HashKey(S("iiwucoup").p()));
    CDS_Map map;
    map.Add(S("uejgtcuo").p(), R(1).p());
    EXPECT_FALSE(map.Delete(S("iiwucoup").p()));
    EXPECT_TRUE(map.Exists(S("uejgtcuo").p()));
    map.Add(S("iiwucoup").p(), R(2).p());
    EXPECT_EQ(map.Size(), 2);
    EXPECT_TRUE(map.Delete(S("iiwucoup").p()));
    EXPECT_EQ(map.Find(S("uejgtcuo").p())->value.val, 1.0);
    EXPECT_FALSE(map.Delete(S("absent").p()));
}

TEST_F(DsMapTest, ClearDestroysMarkedStructuresDeleteDoesNot)
{
    const DsIndex list = DS_List_CreateNew();
    const DsIndex inner = DS_Map_CreateNew(256);
    const DsIndex map = DS_Map_CreateNew(256);
    RValue l = RValue_MakeReal(list);
    l.kind = ListMark;
    RValue m = RValue_MakeReal(inner);
    m.kind = MapMark;
    DS_Map_Get(map)->Add(S("l").p(), &l);
    DS_Map_Get(map)->Add(S("m").p(), &m);
    DS_Map_Get(map)->Delete(S("l").p());
    DS_Map_Get(map)->Clear();
    EXPECT_TRUE(DS_Exists(list, DS_TYPE_LIST));
    EXPECT_FALSE(DS_Exists(inner, DS_TYPE_MAP));
}

TEST_F(DsMapTest, MapsOwningThemselvesAreFreedOnce)
{
    const DsIndex a = DS_Map_CreateNew(256);
    const DsIndex b = DS_Map_CreateNew(256);
    RValue toA = RValue_MakeReal(a);
    toA.kind = MapMark;
    RValue toB = RValue_MakeReal(b);
    toB.kind = MapMark;
    DS_Map_Get(a)->Add(S("self").p(), &toA);
    DS_Map_Get(a)->Add(S("b").p(), &toB);
    DS_Map_Get(b)->Add(S("a").p(), &toA);
    DS_Map_Get(a)->Clear();
    EXPECT_TRUE(DS_Exists(a, DS_TYPE_MAP));
    EXPECT_FALSE(DS_Exists(b, DS_TYPE_MAP));
    DS_Map_Get(a)->Add(S("self").p(), &toA);
    EXPECT_TRUE(DS_Map_DestroyIndex(a));
    EXPECT_FALSE(DS_Exists(a, DS_TYPE_MAP));
}

TEST_F(DsMapTest, AssignCopiesInIterationOrder)
{
    CDS_Map source;
    for (const char* k : {"one", "two", "three", "four"}) source.Add(S(k).p(), S(k).p());
    CDS_Map copy;
    copy.Add(S("gone").p(), R(0).p());
    copy.Assign(&source);
    EXPECT_EQ(Owned(copy.WriteText()), Owned(source.WriteText()));
    copy.Assign(&copy);
    EXPECT_EQ(copy.Size(), 4);
}

// The order the map walks: buckets of the low hash bits rising, each in
// insertion order.
std::vector<std::string> BucketOrder(const std::vector<std::string>& keys, int buckets)
{
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return (CDS_Map::HashKey(S(keys[a].c_str()).p()) & uint32_t(buckets - 1)) <
               (CDS_Map::HashKey(S(keys[b].c_str()).p()) & uint32_t(buckets - 1));
    });
    std::vector<std::string> out;
    for (size_t i : order) out.push_back(keys[i]);
    return out;
}

std::vector<std::string> Walk(const CDS_Map& map)
{
    std::vector<std::string> out;
    for (MapEntry* e = map.FindFirstKey(); e != nullptr; e = map.FindNextKey(&e->key))
        out.push_back(RValue_GetStringText(&e->key));
    return out;
}

// Many more keys than buckets: look-ups go through the growing index, and
// every answer (found entry, walk order, deletes, copies, text records) is
// the fixed buckets' own, colliding hashes included.
TEST_F(DsMapTest, ManyKeysAreFoundQuicklyInTheBucketOrder)
{
    // "k97872" and "k15860000" share a hash.
    ASSERT_EQ(CDS_Map::HashKey(S("k97872").p()), CDS_Map::HashKey(S("k15860000").p()));
    std::vector<std::string> keys;
    for (int i = 0; i < 1500; ++i) keys.push_back("k" + std::to_string(i * 97));
    keys.push_back("k15860000");
    CDS_Map map;
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_TRUE(map.Add(S(keys[i].c_str()).p(), R(double(i)).p()));
    EXPECT_FALSE(map.Add(S("k97").p(), R(-1).p()));
    EXPECT_EQ(map.BucketCount(), 256);
    EXPECT_EQ(Walk(map), BucketOrder(keys, 256));
    for (size_t i = 0; i < keys.size(); ++i) {
        const MapEntry* e = map.Find(S(keys[i].c_str()).p());
        ASSERT_NE(e, nullptr) << keys[i];
        EXPECT_EQ(e->value.val, double(i)) << keys[i];
    }

    // Every third key goes, and the first of the colliding pair, not the second.
    std::vector<std::string> kept;
    for (size_t i = 0; i < keys.size(); ++i) {
        if ((i % 3 == 0 && keys[i] != "k15860000") || keys[i] == "k97872") EXPECT_TRUE(map.Delete(S(keys[i].c_str()).p())) << keys[i];
        else kept.push_back(keys[i]);
    }
    EXPECT_EQ(map.Size(), int32_t(kept.size()));
    EXPECT_EQ(map.Find(S("k97872").p()), nullptr);
    ASSERT_NE(map.Find(S("k15860000").p()), nullptr);
    EXPECT_EQ(map.Find(S("k15860000").p())->value.val, double(keys.size() - 1));
    EXPECT_EQ(Walk(map), BucketOrder(kept, 256));
    // A key added again goes to the end of its bucket.
    EXPECT_TRUE(map.Add(S("k0").p(), R(5).p()));
    kept.push_back("k0");
    EXPECT_EQ(Walk(map), BucketOrder(kept, 256));

    CDS_Map copy;
    copy.Assign(&map);
    CDS_Map read;
    read.Add(S("stale").p(), R(1).p());
    ASSERT_TRUE(read.ReadText(Owned(map.WriteText()).c_str()));
    for (const CDS_Map* m : {&copy, &read}) {
        EXPECT_EQ(Walk(*m), BucketOrder(kept, 256));
        EXPECT_EQ(m->Find(S("stale").p()), nullptr);
        for (const std::string& k : kept) EXPECT_NE(m->Find(S(k.c_str()).p()), nullptr) << k;
    }
    map.Clear();
    EXPECT_EQ(map.Find(S("k15860000").p()), nullptr);
    EXPECT_TRUE(map.Add(S("k15860000").p(), R(1).p()));
    EXPECT_EQ(map.Find(S("k15860000").p())->value.val, 1.0);
}

// A text of prefix and four more bytes whose key hash is target: the CRC
// register is run back from the target to find the table entry each byte
// must pick. Empty when one of the four bytes would be zero.
std::string Forge(const std::string& prefix, uint32_t target)
{
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t pick[4];
    uint32_t crc = target;
    for (int i = 3; i >= 0; --i) {
        pick[i] = 0;
        while ((table[pick[i]] >> 24) != (crc >> 24)) ++pick[i];
        crc = (crc ^ table[pick[i]]) << 8;
    }
    uint32_t reg = 0xFFFFFFFFu;
    for (unsigned char c : prefix) reg = table[(reg ^ c) & 0xFF] ^ (reg >> 8);
    std::string out = prefix;
    for (uint32_t p : pick) {
        const auto byte = static_cast<unsigned char>(p ^ (reg & 0xFF));
        if (byte == 0) return "";
        out += static_cast<char>(byte);
        reg = table[p] ^ (reg >> 8);
    }
    return out;
}

uint32_t Hash(const std::string& key) { return CDS_Map::HashKey(S(key.c_str()).p()); }

// Live keys in insertion order with their values: the walk must be their
// bucket order, each must be found with its value and no removed key found.
void ExpectMapHolds(const CDS_Map& map, const std::vector<std::pair<std::string, double>>& live,
                    const std::vector<std::string>& removed)
{
    std::vector<std::string> keys;
    for (const auto& [k, v] : live) keys.push_back(k);
    EXPECT_EQ(map.Size(), int32_t(live.size()));
    EXPECT_EQ(Walk(map), BucketOrder(keys, map.BucketCount()));
    for (const auto& [k, v] : live) {
        const MapEntry* e = map.Find(S(k.c_str()).p());
        ASSERT_NE(e, nullptr) << k;
        EXPECT_EQ(e->value.val, v) << k;
    }
    for (const std::string& k : removed) EXPECT_EQ(map.Find(S(k.c_str()).p()), nullptr) << k;
}

// Keys forged onto hashes whose low 16 bits are all ones (one bucket, one
// CRC each, though the index spreads them) among ordinary keys that make it
// grow; removals in the middle of
// the run and re-adds must leave every key found and the order intact.
TEST_F(DsMapTest, CollidingKeysStayFoundThroughGrowthAndRemoval)
{
    const uint32_t hashes[] = {0xFFFFFFFFu, 0x1234FFFFu, 0xABCDFFFFu};
    std::vector<std::string> forged;
    for (int i = 0; forged.size() < 90; ++i) {
        const std::string key = Forge("f" + std::to_string(i), hashes[forged.size() % 3]);
        if (key.empty()) continue;
        ASSERT_EQ(Hash(key), hashes[forged.size() % 3]);
        forged.push_back(key);
    }
    CDS_Map map;
    std::vector<std::pair<std::string, double>> live;
    std::vector<std::string> removed;
    auto add = [&](const std::string& k, double v) {
        EXPECT_TRUE(map.Add(S(k.c_str()).p(), R(v).p())) << k;
        live.emplace_back(k, v);
    };
    auto remove = [&](const std::string& k) {
        EXPECT_TRUE(map.Delete(S(k.c_str()).p())) << k;
        live.erase(std::find_if(live.begin(), live.end(), [&](const auto& e) { return e.first == k; }));
        removed.push_back(k);
    };
    for (int i = 0; i < 3000; ++i) {
        if (i % 33 == 0 && size_t(i / 33) < forged.size()) add(forged[i / 33], -i);
        add("n" + std::to_string(i), i);
    }
    ExpectMapHolds(map, live, removed);

    for (size_t i = 0; i < forged.size(); i += 2) remove(forged[i]);
    for (int i = 0; i < 3000; i += 5) remove("n" + std::to_string(i));
    ExpectMapHolds(map, live, removed);

    // Back at the end of their buckets, while the index grows once more.
    for (size_t i = 0; i < forged.size(); i += 2) {
        add(forged[i], double(i));
        removed.erase(std::find(removed.begin(), removed.end(), forged[i]));
    }
    for (int i = 3000; i < 6000; ++i) add("n" + std::to_string(i), i);
    ExpectMapHolds(map, live, removed);
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        out += digits;
    }
    return out;
}

std::string HexReal(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(bits));
    return digits;
}

// The character form keeps repeated keys as repeated entries. The empty key
// hashes to all ones, so its copies share the run that wraps at the end of
// the index with a forged key; after each number of growths the first copy
// still answers, and each removal uncovers the next one.
TEST_F(DsMapTest, ManyKeysForgedOntoOneHashStayQuick)
{
    // Placed in the index by the CRC, 40,000 such keys made one run that
    // every add walked to its end: seconds, growing with the square.
    std::vector<std::string> forged;
    for (int i = 0; forged.size() < 40000; ++i) {
        std::string key = Forge("g" + std::to_string(i), 0x5EEDF00Du);
        if (!key.empty()) forged.push_back(std::move(key));
    }
    ASSERT_EQ(Hash(forged.front()), Hash(forged.back()));
    std::vector<std::pair<std::string, double>> live;
    std::vector<std::string> removed;
    // Adds the keys, removes every other one and finds the rest; answers the
    // seconds. The measure is as many keys of hashes of their own, which no
    // run gathers.
    auto added_and_removed = [&](CDS_Map& map, const std::vector<std::string>& keys) {
        const size_t count = keys.size();
        live.clear();
        removed.clear();
        bool answered = true;
        const double start = ThreadCpuSeconds();
        for (size_t i = 0; i < count; ++i) answered &= map.Add(S(keys[i].c_str()).p(), R(double(i)).p());
        for (size_t i = 0; i < count; ++i) {
            if (i % 2 == 0) {
                answered &= map.Delete(S(keys[i].c_str()).p());
                removed.push_back(keys[i]);
            } else {
                live.emplace_back(keys[i], double(i));
            }
        }
        for (const auto& [k, v] : live) answered &= map.Find(S(k.c_str()).p()) != nullptr;
        const double seconds = ThreadCpuSeconds() - start;
        EXPECT_TRUE(answered) << "an add, a removal or a find of " << count << " keys failed";
        return seconds;
    };
    std::vector<std::string> ordinary;
    for (size_t i = 0; i < forged.size(); ++i) ordinary.push_back("o" + std::to_string(i));
    const double spread = LeastCpuSeconds(3, [&] {
        CDS_Map other;
        return added_and_removed(other, ordinary);
    });
    CDS_Map map;
    const double gathered = added_and_removed(map, forged);
    EXPECT_LT(gathered, 16 * spread + kCpuNoiseSeconds) << gathered << " s against " << spread << " s for ordinary keys";
    ExpectMapHolds(map, live, removed);
}

TEST_F(DsMapTest, RepeatedKeysAnswerInTheirOrder)
{
    std::string forged;
    for (int i = 0; forged.empty(); ++i) forged = Forge("r" + std::to_string(i), 0xFFFFFFFFu);
    ASSERT_EQ(Hash(""), 0xFFFFFFFFu);
    for (int others : {8, 20, 40, 80, 160, 320, 2000}) {
        std::string text = "1::" + HexReal(1) + ",1:" + Hex(forged) + ":" + HexReal(9) + ",1::" + HexReal(2) +
                           ",1::" + HexReal(3) + ",";
        for (int i = 0; i < others; ++i) text += "1:" + Hex("n" + std::to_string(i)) + ":" + HexReal(i) + ",";
        CDS_Map map;
        ASSERT_TRUE(map.ReadText(text.c_str()));
        ASSERT_EQ(map.Size(), others + 4);
        for (double expected : {1.0, 2.0, 3.0}) {
            const MapEntry* e = map.Find(S("").p());
            ASSERT_NE(e, nullptr) << others;
            EXPECT_EQ(e->value.val, expected) << others;
            EXPECT_EQ(map.Find(S(forged.c_str()).p())->value.val, 9.0) << others;
            EXPECT_TRUE(map.Delete(S("").p()));
        }
        EXPECT_EQ(map.Find(S("").p()), nullptr) << others;
        EXPECT_EQ(map.Size(), others + 1);
    }
}

// Equal keys read from a record answer in their order whatever record looks
// them up: the later ones' own records too, which a find may answer with no
// comparing only where it is the first of them.
TEST_F(DsMapTest, ALaterRepeatedKeysOwnRecordFindsTheFirst)
{
    for (int others : {0, 8, 200}) {
        std::string text = "1::" + HexReal(1) + ",1::" + HexReal(2) + ",1::" + HexReal(3) + ",";
        for (int i = 0; i < others; ++i) text += "1:" + Hex("n" + std::to_string(i)) + ":" + HexReal(i) + ",";
        CDS_Map map;
        ASSERT_TRUE(map.ReadText(text.c_str()));
        std::vector<const MapEntry*> repeated;
        map.VisitEntries(
            [](MapEntry* e, void* context) {
                if (e->key.Kind() == VALUE_STRING && RValue_GetStringText(&e->key)[0] == 0)
                    static_cast<std::vector<const MapEntry*>*>(context)->push_back(e);
                return true;
            },
            &repeated);
        ASSERT_EQ(repeated.size(), 3u) << others;
        for (const MapEntry* e : repeated) {
            const RValue key = e->key;  // the stored record, no reference taken
            EXPECT_EQ(map.Find(&key)->value.val, 1.0) << others << " " << e->value.val;
        }
        EXPECT_EQ(map.Find(&repeated[0]->key)->value.val, 1.0);
        Value third = S("");
        DsValue_Assign(&third.v, &repeated[2]->key);
        EXPECT_TRUE(map.Delete(S("").p()));
        EXPECT_EQ(map.Find(third.p())->value.val, 2.0) << others;
    }
}

// A text's record keeps the two hashes its first look-up made, so later
// look-ups with it skip hashing; an append in place changes the text and
// must drop them, or the longer text would be looked for as the shorter.
TEST_F(DsMapTest, TextRecordsKeepTheirHashesUntilAppendedTo)
{
    CDS_Map map;
    map.Add(S("ab").p(), R(1).p());
    map.Add(S("abc").p(), R(2).p());
    Value joined;
    joined.v.kind = VALUE_STRING;
    joined.v.pString = RValueString::Join("ab", 2, "", 0);
    RValueString* record = joined.v.pString;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->keptIndexHash, 0u);
    EXPECT_EQ(map.Find(joined.p())->value.val, 1.0);
    EXPECT_EQ(record->keptBucketHash, CDS_Map::HashKey(S("ab").p()));
    EXPECT_NE(record->keptIndexHash, 0u);
    EXPECT_EQ(map.Find(joined.p())->value.val, 1.0);  // by the kept hashes

    ASSERT_TRUE(record->AppendInPlace("c", 1));
    EXPECT_EQ(record->keptIndexHash, 0u);
    EXPECT_EQ(map.Find(joined.p())->value.val, 2.0);
    EXPECT_TRUE(map.Delete(joined.p()));
    EXPECT_FALSE(map.Exists(S("abc").p()));
    EXPECT_TRUE(map.Exists(S("ab").p()));

    // A key whose hashes were kept lands where a fresh one does: the order
    // of the buckets is the same.
    CDS_Map kept, fresh;
    Value a = S("a"), b = S("b");
    ASSERT_EQ(map.Find(a.p()), nullptr);
    ASSERT_EQ(map.Find(b.p()), nullptr);
    kept.Add(a.p(), R(1).p());
    kept.Add(b.p(), R(2).p());
    fresh.Add(S("a").p(), R(1).p());
    fresh.Add(S("b").p(), R(2).p());
    EXPECT_STREQ(RValue_GetStringText(&kept.FindFirstKey()->key), "b");
    EXPECT_STREQ(RValue_GetStringText(&fresh.FindFirstKey()->key), "b");
    EXPECT_TRUE(fresh.Exists(a.p()));
    EXPECT_TRUE(kept.Exists(S("a").p()));
}

// Setting a key again with the same record, as a loop over stored keys
// does, holds it once as the key and once as the value, however often.
TEST_F(DsMapTest, SetWithTheSameRecordsKeepsOneReferenceEach)
{
    Value key = S("key");
    RValueString* record = key.v.pString;
    {
        CDS_Map map;
        for (int i = 0; i < 3; ++i) map.Set(key.p(), key.p());
        EXPECT_EQ(map.Size(), 1);
        EXPECT_EQ(record->refCount, 3);
        map.Set(key.p(), R(4).p());
        EXPECT_EQ(record->refCount, 2);
        EXPECT_EQ(map.Find(S("key").p())->value.val, 4.0);
    }
    EXPECT_EQ(record->refCount, 1);
}

// While no other thread can reach the tables the map built-ins run without
// DsMutex; once one can, they wait for it. Another thread holds the lock
// until the call has answered (or a while has passed): the call answers
// first only when it took no lock.
TEST_F(DsMapTest, BuiltinsTakeTheLockOnlyOnceAnotherThreadCanReachTheMaps)
{
    using namespace std::chrono_literals;
    const Value map = Call("ds_map_create", {});
    // Whether the call waited for the holder to let go.
    auto call_waited = [&](const char* name, std::initializer_list<Value> args, std::chrono::milliseconds patience) {
        std::atomic<bool> holding {false}, called {false}, released {false};
        std::thread holder([&] {
            MutexHold hold(DsMutex());
            holding = true;
            for (auto until = std::chrono::steady_clock::now() + patience; !called && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(1ms);
            released = true;
        });
        while (!holding) std::this_thread::yield();
        Call(name, args);
        const bool waited = released;
        called = true;
        holder.join();
        return waited;
    };
    DsMutex_UnshareTables();
    EXPECT_FALSE(call_waited("ds_map_set", {map, S("k"), R(1)}, 10s));
    EXPECT_FALSE(call_waited("ds_map_find_value", {map, S("k")}, 10s));
    DsMutex_ShareTables();
    EXPECT_TRUE(call_waited("ds_map_set", {map, S("k"), R(2)}, 100ms));
    EXPECT_TRUE(call_waited("ds_map_find_value", {map, S("k")}, 100ms));
    EXPECT_TRUE(call_waited("ds_map_size", {map}, 100ms));
    EXPECT_TRUE(Call("ds_map_find_value", {map, S("k")}).IsReal(2.0));
    DsMutex_UnshareTables();
}

}  // namespace

namespace {

// A key held in a variable (one text record) as games use it: stored twice,
// deleted and stored again, held while the map grows, beside a number of
// the same spelling, and the records of a map read back from its text.
// Each find answers the entry a find with a fresh record of the same text
// answers.
TEST_F(DsMapTest, AKeysOwnRecordFindsWhatItsTextFinds)
{
    Value key = S("key");
    CDS_Map map;
    EXPECT_TRUE(map.Add(key.p(), R(1).p()));
    EXPECT_FALSE(map.Add(key.p(), R(2).p()));
    EXPECT_EQ(map.Find(key.p())->value.val, 1.0);
    EXPECT_TRUE(map.Delete(key.p()));
    EXPECT_EQ(map.Find(key.p()), nullptr);
    EXPECT_EQ(map.Find(S("key").p()), nullptr);
    EXPECT_TRUE(map.Add(key.p(), R(3).p()));
    // Numbers and texts of one spelling are two keys.
    Value one = S("1");
    map.Add(R(1).p(), R(10).p());
    map.Add(one.p(), R(11).p());
    std::vector<Value> others;
    for (int i = 0; i < 300; ++i) {
        others.push_back(S(("k" + std::to_string(i)).c_str()));
        map.Add(others.back().p(), R(100 + i).p());
        ASSERT_NE(map.Find(key.p()), nullptr) << i;
        EXPECT_EQ(map.Find(key.p())->value.val, 3.0) << i;
    }
    EXPECT_EQ(map.Find(S("key").p())->value.val, 3.0);
    EXPECT_EQ(map.Find(one.p())->value.val, 11.0);
    EXPECT_EQ(map.Find(S("1").p())->value.val, 11.0);
    EXPECT_EQ(map.Find(R(1).p())->value.val, 10.0);
    // Half of them gone: the rest's records still find their own.
    for (int i = 0; i < 300; i += 2) EXPECT_TRUE(map.Delete(others[size_t(i)].p())) << i;
    for (int i = 0; i < 300; ++i) {
        const MapEntry* e = map.Find(others[size_t(i)].p());
        if (i % 2 == 0) {
            EXPECT_EQ(e, nullptr) << i;
        } else {
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(e->value.val, 100.0 + i) << i;
        }
    }
    // Read back from its text: every stored key's record finds its entry,
    // and a fresh record of its text the same one.
    char* text = map.WriteText();
    ASSERT_NE(text, nullptr);
    CDS_Map read;
    ASSERT_TRUE(read.ReadText(text));
    MM_FREE(text);
    EXPECT_EQ(read.Size(), map.Size());
    int walked = 0;
    for (MapEntry* e = read.FindFirstKey(); e != nullptr; e = read.FindNextKey(&e->key), ++walked) {
        const MapEntry* found = read.Find(&e->key);
        EXPECT_EQ(found, e);
        if (e->key.Kind() == VALUE_STRING) {
            EXPECT_EQ(read.Find(S(RValue_GetStringText(&e->key)).p()), e);
        }
    }
    EXPECT_EQ(walked, read.Size());
}

}  // namespace
