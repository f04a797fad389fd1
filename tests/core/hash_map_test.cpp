#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/memory/hash_map.h"
#include "core/memory/memory.h"
#include "core/memory/murmur_hash.h"
#include "core/memory/robin_hood_map.h"

namespace {

// ---------------------------------------------------------------- MurmurHash3

TEST(MurmurHash, PublishedVectors)
{
    struct Case {
        const char* text;
        size_t length;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"", 0, 1, 0x514E28B7},
        {"", 0, 0xFFFFFFFF, 0x81F16F39},
        {"\0\0\0\0", 4, 0, 0x2362F9DE},
        {"a", 1, 0x9747B28C, 0x7FA09EA6},
        {"ab", 2, 0x9747B28C, 0x74875592},
        {"abc", 3, 0x9747B28C, 0xC84A62DD},
        {"abcd", 4, 0x9747B28C, 0xF0478627},
        {"aaaa", 4, 0x9747B28C, 0x5A97808A},
        {"Hello, world!", 13, 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 43, 0x9747B28C, 0x2FA826CD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash3_x86_32(c.text, c.length, c.seed), c.hash) << '"' << c.text << "\" seed " << c.seed;
}

TEST(MurmurHash, TextHashIsSeedZeroOverTheBytesBeforeTheTerminator)
{
    EXPECT_EQ(Hash_String(""), 0u);
    EXPECT_EQ(Hash_String("abcd"), MurmurHash3_x86_32("abcd", 4, 0));
    // Blocks are read the same at any alignment.
    char buffer[16] = "xHello, world!";
    EXPECT_EQ(Hash_String(buffer + 1), MurmurHash3_x86_32("Hello, world!", 13, 0));
}

// ------------------------------------------------------------- CRobinHoodMap

using IntMap = CRobinHoodMap<int32_t, void*>;
using TextMap = CRobinHoodMap<const char*, void*>;

void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }

// Walks the slot array and checks what every lookup relies on: the count, a
// non-zero top-bit-clear hash in every occupied slot, and the robin-hood
// order (along a run the probe distance rises by at most one per slot, and a
// run starts at its entry's home slot).
template <typename Map>
void ExpectSound(const Map& map)
{
    int occupied = 0;
    for (uint32_t s = 0; s <= map.mask; ++s) {
        const uint32_t h = map.slots[s].hash;
        if (h == 0) continue;
        ++occupied;
        EXPECT_EQ(h & 0x80000000u, 0u) << "slot " << s;
        const uint32_t prev = (s + map.mask) & map.mask;
        const uint32_t d = map.ProbeDistance(h, s);
        if (map.slots[prev].hash == 0)
            EXPECT_EQ(d, 0u) << "slot " << s << " follows an empty slot";
        else
            EXPECT_LE(d, map.ProbeDistance(map.slots[prev].hash, prev) + 1) << "slot " << s;
    }
    EXPECT_EQ(occupied, map.count);
}

// The occupied slots in slot order, as every walk of a map visits them.
template <typename Map>
auto Occupied(Map& map)
{
    std::vector<decltype(&map.slots[0])> slots;
    for (int i = 0; i < map.capacity; ++i)
        if (map.slots[i].hash != 0) slots.push_back(&map.slots[i]);
    return slots;
}

TEST(RobinHoodMap, GrowThresholdIsSixTenthsInSinglePrecision)
{
    const std::pair<int, int> cases[] = {{8, 4}, {16, 9}, {32, 19}, {64, 38}, {128, 76}, {256, 153}, {1024, 614}};
    for (auto [capacity, threshold] : cases) {
        IntMap map(capacity);
        EXPECT_EQ(map.growThreshold, threshold) << "capacity " << capacity;
        EXPECT_EQ(map.mask, uint32_t(capacity - 1));
        EXPECT_EQ(map.count, 0);
    }
}

TEST(RobinHoodMap, DoublesOnlyWhenAnInsertionFindsTheCountAboveTheThreshold)
{
    IntMap map(8);
    for (int32_t k = 0; k < 5; ++k) map.Insert(k, P(k + 100));
    EXPECT_EQ(map.capacity, 8);  // the 5th insertion found count 4 == threshold
    EXPECT_EQ(map.count, 5);
    map.Insert(5, P(105));
    EXPECT_EQ(map.capacity, 16);
    EXPECT_EQ(map.growThreshold, 9);
    EXPECT_EQ(map.count, 6);
    for (int32_t k = 0; k < 6; ++k) {
        void** v = map.Find(k);
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(*v, P(k + 100));
    }
    ExpectSound(map);

    // Each capacity holds threshold + 1 entries; the step that passes it doubles.
    IntMap big(8);
    std::vector<std::pair<int, int>> doublings;  // (insertion number, new capacity)
    for (int32_t k = 0; k < 80; ++k) {
        const int before = big.capacity;
        big.Insert(k * 7, P(1));
        if (big.capacity != before) doublings.emplace_back(k + 1, big.capacity);
    }
    const std::vector<std::pair<int, int>> expected = {{6, 16}, {11, 32}, {21, 64}, {40, 128}, {78, 256}};
    EXPECT_EQ(doublings, expected);
    ExpectSound(big);
}

TEST(RobinHoodMap, ReplacingAPresentKeyKeepsTheCount)
{
    IntMap map(8);
    map.Insert(3, P(1));
    map.Insert(11, P(2));  // same home slot as 3
    map.Insert(3, P(3));
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*map.Find(3), P(3));
    EXPECT_EQ(*map.Find(11), P(2));

    // Growth is decided before the search, so even a replacement can double.
    IntMap full(8);
    for (int32_t k = 0; k < 5; ++k) full.Insert(k, P(k));
    full.Insert(2, P(42));
    EXPECT_EQ(full.capacity, 16);
    EXPECT_EQ(full.count, 5);
    EXPECT_EQ(*full.Find(2), P(42));
}

// Keys 0, 8 and 16 share home slot 1 in 8 slots, key 2 has home slot 3. When
// 2 comes first, 16 takes its slot and 2 is carried on to the next one.
TEST(RobinHoodMap, RicherEntriesGiveWayAlongTheRun)
{
    const std::vector<int32_t> expected = {-1, 0, 8, 16, 2, -1, -1, -1};  // key per slot, -1 empty
    for (const auto& order : {std::vector<int32_t>{0, 8, 16, 2}, std::vector<int32_t>{2, 0, 8, 16}}) {
        IntMap map(8);
        for (int32_t k : order) map.Insert(k, P(k + 1));
        std::vector<int32_t> layout;
        for (uint32_t s = 0; s < 8; ++s) layout.push_back(map.slots[s].hash ? map.slots[s].key : -1);
        EXPECT_EQ(layout, expected) << "first key " << order[0];
        for (int32_t k : order) EXPECT_EQ(*map.Find(k), P(k + 1));
        ExpectSound(map);
    }
}

TEST(RobinHoodMap, RemovalShiftsTheRestOfTheRunBack)
{
    IntMap map(8);
    for (int32_t k : {0, 8, 16, 2, 4}) map.Insert(k, P(k + 1));  // slots 1, 2, 3, 4, 5
    ASSERT_EQ(map.FindSlot(2), 4);
    ASSERT_EQ(map.FindSlot(4), 5);

    EXPECT_TRUE(map.Remove(8));
    EXPECT_EQ(map.count, 4);
    EXPECT_EQ(map.FindSlot(0), 1);
    EXPECT_EQ(map.FindSlot(16), 2);
    EXPECT_EQ(map.FindSlot(2), 3);  // back in its home slot
    EXPECT_EQ(map.slots[4].hash, 0u);
    EXPECT_EQ(map.FindSlot(4), 5);  // the shift stops at an entry in its home slot
    EXPECT_EQ(map.FindSlot(8), -1);
    EXPECT_FALSE(map.Remove(8));
    ExpectSound(map);

    // A run that wraps past the last slot: 6, 14, 22 all have home slot 7.
    IntMap wrap(8);
    for (int32_t k : {6, 14, 22}) wrap.Insert(k, P(k));
    EXPECT_EQ(wrap.FindSlot(22), 1);
    wrap.RemoveAt(wrap.FindSlot(6));
    EXPECT_EQ(wrap.FindSlot(14), 7);
    EXPECT_EQ(wrap.FindSlot(22), 0);
    EXPECT_EQ(wrap.slots[1].hash, 0u);
    EXPECT_EQ(*wrap.Find(22), P(22));
    ExpectSound(wrap);
}

TEST(RobinHoodMap, AWalkOfTheSlotsMeetsKeysInSlotOrder)
{
    IntMap map(8);
    for (int32_t k : {5, 0, 3}) map.Insert(k, P(k + 10));  // slots 6, 1, 4
    std::vector<int32_t> keys;
    for (auto* slot : Occupied(map)) {
        EXPECT_EQ(slot->value, P(slot->key + 10));
        keys.push_back(slot->key);
    }
    EXPECT_EQ(keys, (std::vector<int32_t>{0, 3, 5}));

    // The value in a slot is the map's: writing it changes the map.
    Occupied(map)[1]->value = P(77);
    EXPECT_EQ(*map.Find(3), P(77));
}

TEST(RobinHoodMap, KeysWithAZeroLowHashAreStoredLikeAnyOther)
{
    // -1 and INT32_MAX hash to 0 once the top bit is cleared; 0x7FFFFFFE
    // hashes to the value that stands in for 0.
    IntMap map(8);
    const int32_t keys[] = {-1, INT32_MAX, 0x7FFFFFFE, 0};
    for (int32_t k : keys) map.Insert(k, P(uint32_t(k) ^ 0x5A5A));
    EXPECT_EQ(map.count, 4);
    for (int32_t k : keys) {
        void** v = map.Find(k);
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(*v, P(uint32_t(k) ^ 0x5A5A)) << k;
    }
    EXPECT_EQ(Occupied(map).size(), 4u);
    ExpectSound(map);

    EXPECT_TRUE(map.Remove(-1));
    EXPECT_EQ(map.Find(-1), nullptr);
    EXPECT_EQ(*map.Find(INT32_MAX), P(uint32_t(INT32_MAX) ^ 0x5A5A));
    EXPECT_EQ(*map.Find(0x7FFFFFFE), P(0x7FFFFFFEu ^ 0x5A5A));
    ExpectSound(map);
}

TEST(RobinHoodMap, IntegerKeysWithEqualLowHashesStayDistinct)
{
    // 0 and INT32_MIN differ only in the bit the slot hash drops.
    IntMap map(8);
    map.Insert(0, P(1));
    map.Insert(INT32_MIN, P(2));
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*map.Find(0), P(1));
    EXPECT_EQ(*map.Find(INT32_MIN), P(2));
    map.Insert(INT32_MIN, P(3));
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*map.Find(0), P(1));
    EXPECT_TRUE(map.Remove(0));
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(*map.Find(INT32_MIN), P(3));
}

TEST(RobinHoodMap, ValuesKeepAllSixtyFourBits)
{
    CRobinHoodMap<uint32_t, void*> map(8);
    const uintptr_t high = uintptr_t(0xDEADBEEF12345678ull);
    for (uint32_t k = 0; k < 40; ++k) map.Insert(k, P(high + k));  // grows three times
    for (uint32_t k = 0; k < 40; ++k) EXPECT_EQ(*map.Find(k), P(high + k)) << k;
}

TEST(RobinHoodMap, TextKeysCompareTheirTexts)
{
    TextMap map(8);
    std::string first = "image_index";
    std::string second = "image_index";  // same text, other storage
    map.Insert(first.c_str(), P(1));
    ASSERT_NE(map.Find(second.c_str()), nullptr);
    EXPECT_EQ(*map.Find(second.c_str()), P(1));

    map.Insert(second.c_str(), P(2));
    EXPECT_EQ(map.count, 1);
    EXPECT_EQ(*map.Find("image_index"), P(2));
    // The key now points at the text of the latest insertion.
    EXPECT_EQ(map.slots[map.FindSlot("image_index")].key, second.c_str());
    EXPECT_EQ(map.Find("image_indey"), nullptr);
}

TEST(RobinHoodMap, TextKeysWithEqualLowHashesStayDistinct)
{
    // Found by a search over five-letter texts; they differ in the top bit.
    const char* a = "virba";
    const char* b = "uigca";
    ASSERT_EQ(Hash_String(a) & 0x7FFFFFFF, Hash_String(b) & 0x7FFFFFFF);

    TextMap map(8);
    map.Insert(a, P(1));
    EXPECT_EQ(map.Find(b), nullptr);
    map.Insert(b, P(2));
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*map.Find(a), P(1));
    EXPECT_EQ(*map.Find(b), P(2));
    EXPECT_TRUE(map.Remove(a));
    EXPECT_EQ(map.Find(a), nullptr);
    EXPECT_EQ(*map.Find(b), P(2));

    // A text whose hash is 0x80000000: 0 once the top bit is cleared.
    const char* zero = "v153c019d";
    ASSERT_EQ(Hash_String(zero) & 0x7FFFFFFF, 0u);
    map.Insert(zero, P(3));
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*map.Find(zero), P(3));
    ExpectSound(map);
}

TEST(RobinHoodMap, TextKeysSurviveGrowth)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("var_" + std::to_string(i));
    CRobinHoodMap<const char*, int32_t> map(128);
    for (int i = 0; i < 300; ++i) map.Insert(names[i].c_str(), i);
    EXPECT_EQ(map.count, 300);
    EXPECT_EQ(map.capacity, 512);
    for (int i = 0; i < 300; ++i) {
        const std::string probe = names[i];  // other storage
        int32_t* v = map.Find(probe.c_str());
        ASSERT_NE(v, nullptr) << probe;
        EXPECT_EQ(*v, i);
    }
    ExpectSound(map);
}

// Every key in one probe run, so each find, insertion and removal meets the
// worst case of hash equality.
struct OneHashOps {
    static uint32_t Hash(int32_t) { return 5; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};
// Hashes whose low 31 bits are often 0 or equal.
struct CoarseHashOps {
    static uint32_t Hash(int32_t k) { return uint32_t(k) << 29; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

template <typename Map>
void RunAgainstModel(uint32_t seed)
{
    Map map(8);
    std::map<int32_t, int64_t> model;
    std::mt19937 rng(seed);
    const int32_t specials[] = {-1, 0, INT32_MIN, INT32_MAX, 0x7FFFFFFE};
    auto pick = [&]() -> int32_t {
        const uint32_t r = rng() % 70;
        return r < 5 ? specials[r] : int32_t(r) - 20;
    };
    for (int step = 0; step < 3000; ++step) {
        const int32_t key = pick();
        if (rng() % 3 != 0) {
            const int64_t value = int64_t(rng()) << 20 | step;
            map.Insert(key, value);
            model[key] = value;
        } else {
            EXPECT_EQ(map.Remove(key), model.erase(key) == 1) << "step " << step;
        }
        ASSERT_EQ(map.count, int(model.size())) << "step " << step;
        if (step % 50 == 0) ExpectSound(map);
    }
    ExpectSound(map);
    for (int32_t r = -25; r < 55; ++r) {
        const int64_t* v = map.Find(r);
        auto it = model.find(r);
        if (it == model.end()) {
            EXPECT_EQ(v, nullptr) << r;
        } else {
            ASSERT_NE(v, nullptr) << r;
            EXPECT_EQ(*v, it->second) << r;
        }
    }
    for (int32_t k : specials) EXPECT_EQ(map.Find(k) != nullptr, model.count(k) == 1) << k;
    std::map<int32_t, int64_t> walked;
    for (auto* slot : Occupied(map)) walked[slot->key] = slot->value;
    EXPECT_EQ(walked, model);
}

TEST(RobinHoodMap, MixedOperationsMatchAnOrderedMap)
{
    RunAgainstModel<CRobinHoodMap<int32_t, int64_t>>(1);
    RunAgainstModel<CRobinHoodMap<int32_t, int64_t, OneHashOps>>(2);
    RunAgainstModel<CRobinHoodMap<int32_t, int64_t, CoarseHashOps>>(3);
}

// ------------------------------------------------------------------ CHashMap

// Records destruction order; deleted through the base's virtual destructor.
std::vector<int> g_destroyed;
struct Tracked {
    explicit Tracked(int i) : id(i) {}
    virtual ~Tracked() { g_destroyed.push_back(id); }
    int id;
};
struct TrackedChild : Tracked {
    explicit TrackedChild(int i, int* flag) : Tracked(i), childFlag(flag) {}
    ~TrackedChild() override { *childFlag += 1; }
    int* childFlag;
};

Tracked* MakePooled(int id)
{
    return new (MM_ALLOC(sizeof(Tracked))) Tracked(id);
}

TEST(HashMap, BucketCountIsFixedAndElementsStayPut)
{
    for (int n : {128, 256, 512, 1024}) {
        CHashMap<int32_t, void*> map(n);
        EXPECT_EQ(map.mask, uint32_t(n - 1));
        auto* const buckets = map.buckets;
        std::vector<CHashMap<int32_t, void*>::Element*> elements;
        for (int32_t k = 0; k < 5000; ++k) elements.push_back(map.Insert(k, P(k + 1)));
        EXPECT_EQ(map.count, 5000);
        EXPECT_EQ(map.buckets, buckets) << n;
        EXPECT_EQ(map.mask, uint32_t(n - 1)) << n;
        for (int32_t k = 0; k < 5000; k += 97) {
            EXPECT_EQ(elements[k]->key, k);
            EXPECT_EQ(map.Find(k), P(k + 1));
        }
        // Chains are as long as the key spread makes them: bucket 0 holds
        // every multiple of n.
        int chain = 0;
        for (auto* e = map.buckets[0].first; e; e = e->next) ++chain;
        EXPECT_EQ(chain, (5000 + n - 1) / n) << n;
    }
}

TEST(HashMap, RepeatedKeysAddElementsAndTheOldestAnswers)
{
    CHashMap<int32_t, void*> map(128);
    map.Insert(7, P(1));
    map.Insert(135, P(9));  // same bucket
    map.Insert(7, P(2));
    EXPECT_EQ(map.count, 3);
    EXPECT_EQ(map.Find(7), P(1));
    EXPECT_TRUE(map.Delete(7, HASHMAP_KEEP_VALUE));
    EXPECT_EQ(map.Find(7), P(2));
    EXPECT_EQ(map.Find(135), P(9));
    EXPECT_TRUE(map.Remove(7));  // the bucket's tail
    EXPECT_EQ(map.Find(7), nullptr);
    EXPECT_FALSE(map.Remove(7));
    map.Insert(263, P(5));  // appended after 135, the bucket's new tail
    EXPECT_EQ(map.buckets[7].first->key, 135);
    EXPECT_EQ(map.buckets[7].first->next->key, 263);
    EXPECT_EQ(map.buckets[7].last->key, 263);
    EXPECT_TRUE(map.Remove(263));
    EXPECT_FALSE(map.Delete(7, HASHMAP_FREE_VALUE));
    EXPECT_EQ(map.count, 1);

    // Negative keys land in the bucket of their low bits.
    map.Insert(-1, P(3));
    EXPECT_EQ(map.buckets[127].first->key, -1);
    EXPECT_EQ(map.Find(-1), P(3));
}

TEST(HashMap, IteratorWalksBucketsUpAndEachFirstToLast)
{
    CHashMap<int32_t, void*> map(128);
    for (int32_t k : {130, 2, 127, 1, 129, 258}) map.Insert(k, P(k));
    std::vector<int32_t> walked;
    CHashMapIterator<int32_t, void*> it(&map);
    for (void* v = it.Next(); it.current != nullptr; v = it.Advance()) {
        EXPECT_EQ(v, P(it.current->key));
        walked.push_back(it.current->key);
    }
    EXPECT_EQ(walked, (std::vector<int32_t>{1, 129, 130, 2, 258, 127}));
    EXPECT_EQ(it.bucket, -1);
    EXPECT_EQ(it.Advance(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);  // a finished walk stays finished

    // Next does not move off a non-empty bucket at its index.
    CHashMapIterator<int32_t, void*> again(&map);
    EXPECT_EQ(again.Next(), P(1));
    EXPECT_EQ(again.Next(), P(1));
    EXPECT_EQ(again.bucket, 1);

    CHashMap<int32_t, void*> empty(256);
    CHashMapIterator<int32_t, void*> none(&empty);
    EXPECT_EQ(none.Next(), nullptr);
    EXPECT_EQ(none.bucket, -1);
    EXPECT_EQ(none.current, nullptr);
}

TEST(HashMap, DeleteDisposesOfTheValueByMode)
{
    g_destroyed.clear();
    CHashMap<int32_t, Tracked*> map(128);
    int childDestroyed = 0;
    Tracked kept(4);
    map.Insert(1, new TrackedChild(1, &childDestroyed));
    map.Insert(2, static_cast<Tracked*>(MM_ALLOC_CLEAR(sizeof(Tracked))));
    map.Insert(3, MakePooled(3));
    map.Insert(4, &kept);
    map.Insert(5, nullptr);

    EXPECT_TRUE(map.Delete(1, HASHMAP_DELETE_VALUE));
    EXPECT_EQ(childDestroyed, 1);  // the derived destructor ran
    EXPECT_EQ(g_destroyed, (std::vector<int>{1}));

    EXPECT_TRUE(map.Delete(2, HASHMAP_FREE_VALUE));  // freed without a destructor
    EXPECT_EQ(g_destroyed, (std::vector<int>{1}));

    EXPECT_TRUE(map.Delete(3, HASHMAP_DESTROY_AND_FREE_VALUE));
    EXPECT_EQ(g_destroyed, (std::vector<int>{1, 3}));

    EXPECT_TRUE(map.Delete(4, 7));  // unknown modes leave the value alone
    EXPECT_TRUE(map.Delete(5, HASHMAP_DESTROY_AND_FREE_VALUE));  // null is never touched
    EXPECT_EQ(g_destroyed, (std::vector<int>{1, 3}));
    EXPECT_EQ(map.count, 0);

    map.Insert(6, &kept);
    EXPECT_TRUE(map.Remove(6));
    EXPECT_EQ(g_destroyed, (std::vector<int>{1, 3}));
    g_destroyed.clear();
}

TEST(HashMap, ClearEmptiesBucketsFromTheLast)
{
    g_destroyed.clear();
    {
        CHashMap<int32_t, Tracked*> map(128);
        for (int32_t k : {1, 130, 129, 2, 127, 3}) map.Insert(k, MakePooled(k));
        map.Clear(HASHMAP_DESTROY_AND_FREE_VALUE);
        EXPECT_EQ(g_destroyed, (std::vector<int>{127, 3, 130, 2, 1, 129}));
        EXPECT_EQ(map.count, 0);
        for (uint32_t b = 0; b <= map.mask; ++b) EXPECT_EQ(map.buckets[b].first, nullptr);

        // Still usable, and its destructor leaves values to their owner.
        Tracked kept(50);
        map.Insert(2, &kept);
        EXPECT_EQ(map.Find(2), &kept);
        g_destroyed.clear();
    }
    EXPECT_EQ(g_destroyed, (std::vector<int>{50}));  // kept's own destructor only
    g_destroyed.clear();
}

}  // namespace
