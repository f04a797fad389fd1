// The value record: kind names, release, copy by kind and String values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory/bucket.h"
#include "core/memory/memory.h"
#include "core/text/rvalue_string.h"
#include "core/values/rvalue.h"
#include "rvalue_test_support.h"

namespace {

using RValueRecord = ValueTest;

// Counts its destructor runs in a static, so a test can see whether a release deleted the pointee.
// The count outlives a test, so tests that read it set it back to 0 first.
struct CountedPointee : OwnedPointee {
    static int deleted;
    ~CountedPointee() override { ++deleted; }
};
int CountedPointee::deleted = 0;

// The caller holds the pointee through FLAG_OWNED_PTR: with the flag, RValue_Free or
// RValue_SetString on the value deletes it. A VALUE_PTR without the flag leaves its pointee alone.
RValue make_owned_ptr()
{
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_PTR;
    v.flags = FLAG_OWNED_PTR;
    v.pOwned = new CountedPointee;
    return v;
}

TEST_F(RValueRecord, KindNamesByMaskedKind)
{
    struct Case {
        uint32_t kind;
        const char* name;
    };
    const Case cases[] = {
        {0, "number"}, {1, "string"}, {2, "array"}, {3, "ptr"}, {4, "vec3"},
        {5, "undefined"}, {6, "object"}, {7, "int32"}, {8, "vec4"}, {9, "vec44"},
        {10, "int64"}, {11, "accessor"}, {12, "null"}, {13, "bool"}, {14, "iterator"},
        {15, "unknown"}, {0x123456, "unknown"}, {VALUE_UNSET, "unknown"},
        // The high byte of the kind word is ignored.
        {0xAB000000u | VALUE_STRING, "string"},
    };
    for (const Case& c : cases) {
        RValue v = RValue_MakeUndefined();
        v.kind = c.kind;
        // The name of an object can depend on its pointer, as the next test shows, so the payload
        // is set to null instead of being left to chance.
        v.pObj = nullptr;
        EXPECT_STREQ(RValue_KindName(&v), c.name) << "kind " << c.kind;
    }
}

TEST_F(RValueRecord, ObjectKindNameAsksTheMethodHook)
{
    // Only the addresses of these two ints matter. Cast to KXObjectBase*, they act as two distinct
    // identities, which the hook compares without reading through them.
    static int method_object;
    static int plain_object;
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_OBJECT;
    v.pObj = reinterpret_cast<KXObjectBase*>(&method_object);
    EXPECT_STREQ(RValue_KindName(&v), "object");  // no hook registered
    RValue_SetIsMethodHook([](const KXObjectBase* o) { return o == reinterpret_cast<KXObjectBase*>(&method_object); });
    EXPECT_STREQ(RValue_KindName(&v), "method");
    // Same kind and same hook, but another address: the answer follows the object, not the mere
    // presence of a hook.
    v.pObj = reinterpret_cast<KXObjectBase*>(&plain_object);
    EXPECT_STREQ(RValue_KindName(&v), "object");
}

TEST_F(RValueRecord, HeavyKindsAreOneToFour)
{
    // Holds both neighbours of the heavy range, 0 and 5, so a range that is off by one at either
    // end fails here.
    for (uint32_t kind : {0u, 5u, 6u, 7u, 13u, 14u, uint32_t{VALUE_UNSET}}) {
        RValue v = RValue_MakeUndefined();
        v.kind = kind;
        EXPECT_FALSE(v.IsHeavy()) << kind;
    }
    for (uint32_t kind : {1u, 2u, 3u, 4u}) {
        RValue v = RValue_MakeUndefined();
        v.kind = kind;
        EXPECT_TRUE(v.IsHeavy()) << kind;
    }
}

TEST_F(RValueRecord, CopyTakesPayloadByKind)
{
    // A pointer with high bits set shows the copy keeps all 8 bytes.
    const uint64_t wide = 0x7FFF1234ABCD5678ull;
    // Put in the target before the copy, so that bytes the copy leaves alone can be told from
    // bytes it writes.
    const uint64_t old_payload = 0x1111111122222222ull;
    struct Case {
        uint32_t kind;
        uint64_t expected;  // payload bytes of the destination after the copy
    };
    // A 32-bit copy replaces only the low half: 0x1111111122222222 becomes 0x11111111ABCD5678.
    // This relies on the int32 member overlaying the low four bytes of v64, as on a little-endian
    // machine.
    const uint64_t low_copied = (old_payload & 0xFFFFFFFF00000000ull) | (wide & 0xFFFFFFFFull);
    // VALUE_STRING and VALUE_ARRAY have no row here: copying them raises a reference count inside
    // the record, so they need a real record and not a made-up address. Later tests cover them.
    const Case cases[] = {
        {VALUE_REAL, wide},   {VALUE_INT64, wide},       {VALUE_BOOL, wide},
        {VALUE_PTR, wide},    {VALUE_OBJECT, wide},      {VALUE_ITERATOR, wide},
        {VALUE_INT32, low_copied},
        {VALUE_VEC3, old_payload},   {VALUE_UNDEFINED, old_payload}, {VALUE_VEC4, old_payload},
        {VALUE_VEC44, old_payload},  {VALUE_ACCESSOR, old_payload},  {VALUE_NULL, old_payload},
        {VALUE_UNSET, old_payload},
    };
    for (const Case& c : cases) {
        RValue source = RValue_MakeUndefined();
        source.kind = c.kind;
        source.flags = FLAG_ENUMERABLE | FLAG_WRITABLE;
        source.v64 = static_cast<int64_t>(wide);
        RValue target = RValue_MakeUndefined();
        target.v64 = static_cast<int64_t>(old_payload);
        // Kind and flags are taken over for all the kinds listed, even where the payload stays as
        // it was.
        target.CopyFrom(source);
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.flags, FLAG_ENUMERABLE | FLAG_WRITABLE) << "kind " << c.kind;
        EXPECT_EQ(static_cast<uint64_t>(target.v64), c.expected) << "kind " << c.kind;
    }
}

TEST_F(RValueRecord, StringsShareOneRecordUntilTheLastRelease)
{
    const char text[] = "hello";
    RValue a = make_string(text);
    ASSERT_EQ(a.Kind(), VALUE_STRING);
    ASSERT_NE(a.pString, nullptr);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(a.pString->refCount, 1);
    EXPECT_EQ(a.pString->length, 5);
    EXPECT_NE(RValue_GetStringText(&a), text);  // its own copy
    EXPECT_STREQ(RValue_GetStringText(&a), "hello");

    // The copy shares the record and raises its count from 1 to 2; no second text is made.
    RValue b = RValue_MakeUndefined();
    b.CopyFrom(a);
    EXPECT_EQ(b.pString, a.pString);
    EXPECT_EQ(a.pString->refCount, 2);

    // Giving up one of two holders lowers the count to 1 and nulls only this value's pointer, so b
    // can still read the text.
    RValue_Free(&a);
    EXPECT_EQ(a.pString, nullptr);
    EXPECT_EQ(a.Kind(), VALUE_STRING);  // release leaves the kind
    EXPECT_EQ(b.pString->refCount, 1);
    EXPECT_STREQ(RValue_GetStringText(&b), "hello");
    RValue_Free(&b);  // last holder: text and record go (the sanitizer build checks)
    EXPECT_EQ(b.pString, nullptr);
}

TEST_F(RValueRecord, NullTextMakesAnEmptyRecordAndNullRecordIsValid)
{
    RValue v = RValue_MakeReal(3);
    // A null text is accepted: the value still gets a record, with a null text and length 0. That
    // differs from a string value with no record at all, which is built by hand below.
    EXPECT_TRUE(RValue_SetString(&v, nullptr));
    ASSERT_EQ(v.Kind(), VALUE_STRING);
    ASSERT_NE(v.pString, nullptr);
    EXPECT_EQ(v.pString->text, nullptr);
    EXPECT_EQ(v.pString->length, 0);
    EXPECT_EQ(RValue_GetStringText(&v), nullptr);
    RValue_Free(&v);

    RValue none = RValue_MakeUndefined();
    none.kind = VALUE_STRING;
    none.pString = nullptr;
    EXPECT_EQ(RValue_GetStringText(&none), nullptr);
    // Copying and releasing a string value must both cope with a null record, since there is no
    // count to change.
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(none);
    EXPECT_EQ(copy.pString, nullptr);
    RValue_Free(&copy);
    EXPECT_EQ(RValueString_ReleaseRef(nullptr), nullptr);

    RValue real = RValue_MakeReal(1.5);
    // Asking a number for its text gives null; its payload is not taken for a string record.
    EXPECT_EQ(RValue_GetStringText(&real), nullptr);
}

TEST_F(RValueRecord, SetStringReleasesWhatTheValueHeld)
{
    RValue shared = make_string("kept");
    RValue v = RValue_MakeUndefined();
    v.CopyFrom(shared);
    // Set so that the reset to 0 can be seen: RValue_SetString clears the flags, while
    // RValue_CreateString keeps them.
    v.flags = FLAG_ENUMERABLE;
    RValue_SetString(&v, "new");
    // The record had two holders, shared and v. Giving v a new text drops the count from 2 to 1
    // and leaves the old text to shared.
    EXPECT_EQ(shared.pString->refCount, 1);
    EXPECT_EQ(v.flags, 0u);
    EXPECT_STREQ(RValue_GetStringText(&v), "new");

    CountedPointee::deleted = 0;
    RValue owned = make_owned_ptr();
    RValue_SetString(&owned, "x");
    EXPECT_EQ(CountedPointee::deleted, 1);

    RValue array = RValue_MakeUndefined();
    set_real(array, 3, 1.0);
    RValue_SetString(&array, "y");  // the array record is freed (sanitizer build)
    EXPECT_STREQ(RValue_GetStringText(&array), "y");

    for (RValue* r : {&shared, &v, &owned, &array}) RValue_Free(r);
}

TEST_F(RValueRecord, CreateStringKeepsFlags)
{
    RValue v;
    // Must be set before the call, since the test checks that creating the string leaves this flag
    // in place.
    v.flags = FLAG_CONFIGURABLE;
    RValue_CreateString(&v, "abc");
    EXPECT_EQ(v.flags, FLAG_CONFIGURABLE);
    EXPECT_STREQ(RValue_GetStringText(&v), "abc");
    RValue_Free(&v);
}

TEST_F(RValueRecord, OwnedPointerIsDeletedOnceAndCopiesDoNotOwnIt)
{
    CountedPointee::deleted = 0;
    RValue owner = make_owned_ptr();
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(owner);
    EXPECT_EQ(copy.ptr, owner.ptr);
    // The copy has the same address but loses the owner flag. If both carried it, releasing both
    // would delete the pointee twice.
    EXPECT_EQ(copy.flags & FLAG_OWNED_PTR, 0u);
    RValue_Free(&copy);
    EXPECT_EQ(CountedPointee::deleted, 0);
    RValue_Free(&owner);
    EXPECT_EQ(CountedPointee::deleted, 1);
    EXPECT_EQ(owner.kind, VALUE_PTR);
    EXPECT_EQ(owner.flags, FLAG_OWNED_PTR);  // release leaves kind and flags
    // Kind and flags still describe an owned pointer, so it is the payload dropped by the first
    // release that makes this second one harmless.
    RValue_Free(&owner);
    EXPECT_EQ(CountedPointee::deleted, 1);

    RValue foreign = RValue_MakeUndefined();
    foreign.kind = VALUE_PTR;
    // Static storage puts its own destructor at program exit, so the counter can move here only if
    // RValue_Free deletes it by mistake.
    static CountedPointee not_ours;
    foreign.pOwned = &not_ours;
    RValue_Free(&foreign);
    EXPECT_EQ(CountedPointee::deleted, 1);
}

TEST_F(RValueRecord, ArrayReleaseByTheOwnerClearsItAndTheNextCopierClaims)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 0, 1.0);
    RValueArray* record = a.pArray;
    ASSERT_TRUE(RValueArray_IsOwner(record, &a));
    RValue b = RValue_MakeUndefined();
    b.CopyFrom(a);
    EXPECT_EQ(record->refCount, 2);
    EXPECT_FALSE(RValueArray_IsOwner(record, &b));

    // The owner leaves while b still holds the record: the count goes from 2 to 1 and the owner
    // field becomes null, so it does not go on naming a value that has let go.
    RValue_Free(&a);
    EXPECT_EQ(a.pArray, record);  // not freed: the payload stays
    EXPECT_EQ(record->refCount, 1);
    EXPECT_EQ(record->owner, nullptr);

    RValue c = RValue_MakeUndefined();
    // With no owner recorded, the copy makes its destination the owner. Earlier, b did not become
    // one because a still was.
    c.CopyFrom(b);
    EXPECT_TRUE(RValueArray_IsOwner(record, &c));
    RValue_Free(&b);
    RValue_Free(&c);
    EXPECT_EQ(c.pArray, nullptr);
}

TEST_F(RValueRecord, ArrayCopyKeepsAttributeBitsButNotTheOwnerTag)
{
    RValue a = RValue_MakeUndefined();
    set_real(a, 0, 1.0);
    // Uses |= to keep the flags set_real left on a. The exact comparison on b then shows that
    // nothing beyond these three bits was copied.
    a.flags |= FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    RValue b = RValue_MakeUndefined();
    b.CopyFrom(a);
    EXPECT_EQ(b.flags, FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE);
    RValue_Free(&b);
    RValue_Free(&a);
}

TEST_F(RValueRecord, LastReleaseFreesNestedStringsAndArraysDepthFirst)
{
    RValue text = make_string("inside");
    RValue inner = RValue_MakeUndefined();
    RValue_ArraySet(&inner, &text, 2);
    RValue deepest = RValue_MakeUndefined();
    set_real(deepest, 0, 7.0);
    // The far index leaves a long gap after entry 2, so a release has to reach well past the first
    // entries to find this nested array.
    RValue_ArraySet(&inner, &deepest, 32000);

    RValue outer = RValue_MakeUndefined();
    RValue_ArraySet(&outer, &inner, 0);
    RValue_ArraySet(&outer, &text, 1);
    RValue_ArraySet(&outer, &inner, 64001);
    // Holders of text: the local value, inner[2] and outer[1], so 3. Holders of inner: the local
    // value, outer[0] and outer[64001], so 3. Holders of deepest: the local value and
    // inner[32000], so 2.
    EXPECT_EQ(text.pString->refCount, 3);
    EXPECT_EQ(inner.pArray->refCount, 3);
    EXPECT_EQ(deepest.pArray->refCount, 2);

    RValue_Free(&outer);
    EXPECT_EQ(outer.pArray, nullptr);
    // Freeing outer drops both of its references to inner, 3 to 1, and its one to text, 3 to 2.
    // Since inner survives, its own entries are not touched yet.
    EXPECT_EQ(inner.pArray->refCount, 1);
    EXPECT_EQ(text.pString->refCount, 2);
    // This is the last holder of inner, so its entries are released too: text goes from 2 to 1 and
    // deepest from 2 to 1.
    RValue_Free(&inner);
    EXPECT_EQ(text.pString->refCount, 1);
    EXPECT_EQ(deepest.pArray->refCount, 1);
    RValue_Free(&deepest);
    RValue_Free(&text);
}

// Two neighbouring blocks of the pool string records come from, freed so
// that the next two allocations take `first`, then the other; false where
// none were found.
bool NeighbouringBlocks(bool lowerFirst, char** first, char** second)
{
    // The stride is the record size rounded up to a power of two, taken as the distance between
    // blocks in the pool; a size of 24, say, would give 32.
    const size_t size = sizeof(RValueString), stride = std::bit_ceil(size);
    // A free list left by earlier tests hands blocks out in any order: take
    // blocks until two of them neighbour, wherever they came in the order.
    std::vector<char*> held;
    char* low = nullptr;
    char* high = nullptr;
    // Blocks stay held from round to round, so a pair can form between blocks of different rounds.
    // The search gives up after 16 rounds of 4096, or 65536 blocks.
    for (int round = 0; round < 16 && low == nullptr; ++round) {
        for (int i = 0; i < 4096; ++i) held.push_back(static_cast<char*>(MM_ALLOC(size)));
        std::vector<char*> sorted = held;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size() && low == nullptr; ++i) {
            if (sorted[i] == sorted[i - 1] + stride) {
                low = sorted[i - 1];
                high = sorted[i];
            }
        }
    }
    // The pair is kept out of the general freeing below, because it has to go back last to be on
    // top of the free list. If no pair was found, nothing matches and all blocks are returned.
    std::erase_if(held, [&](char* block) { return block == low || block == high; });
    for (void* block : held) MM_FREE(block);
    if (low == nullptr) return false;
    *first = lowerFirst ? low : high;
    *second = lowerFirst ? high : low;
    // The free list gives back the last freed first.
    MM_FREE(*second);
    MM_FREE(*first);
    return true;
}

TEST_F(RValueRecord, ATextMadeApartFromItsRecordGoesWithItWhereverItLies)
{
#if RUNNER_PLAIN_MALLOC
    GTEST_SKIP() << "pools are off with RUNNER_PLAIN_MALLOC";
#endif
    MemoryManager_Init();
    // A text the size of a record comes from the records' own pool: it may
    // land in the block right after its record, where a joined text lies.
    const std::string letters(sizeof(RValueString) - 1, 'x');
    const char* text = letters.c_str();
    const size_t bytes = letters.size() + 1;
    // Both passes end in the same layout, the record in the lower block and its text right after
    // it. The copied case allocates the record first and so takes the low block first; the adopted
    // case allocates the text first and so takes the high one first.
    for (bool adopted : {false, true}) {
        char* first = nullptr;
        char* second = nullptr;
        // A copied text is allocated after its record, an adopted one before.
        ASSERT_TRUE(NeighbouringBlocks(!adopted, &first, &second));
        CBucketBase* pool = MemoryManager_FindPool(first);
        ASSERT_NE(pool, nullptr);
        // Read after the pair was freed, so it is the baseline: the record and its text add 2, and
        // the release must take both off. Were the text mistaken for a joined one, the count would
        // stay one too high.
        const int32_t used = pool->used;
        RValueString* record;
        if (adopted) {
            // The block comes from MM_ALLOC because the record takes it over and frees it on
            // release; the test must not free it as well.
            auto* block = static_cast<char*>(MM_ALLOC(bytes));
            std::memcpy(block, text, bytes);
            record = RValueString::Adopt(block, int32_t(bytes - 1));
        } else {
            record = new RValueString(text);
        }
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->text, text) << adopted;
        EXPECT_EQ(pool->used, used + 2) << adopted;
        record->Release();
        EXPECT_EQ(pool->used, used) << "the text is freed with its record; adopted " << adopted;
    }
}

TEST_F(RValueRecord, AJoinedTextGrowsInPlaceOnlyWithinItsOwnBlock)
{
    // Appends of `step` bytes to a joined text of `start` bytes: each one is
    // taken while the longer text, its record and terminator fit the block
    // the join made; the first that does not is refused and changes nothing.
    struct Case {
        int32_t start, step;
    };
    const Case cases[] = {{0, 1}, {13, 1}, {14, 1}, {15, 3}, {100, 1}, {110, 9}, {200, 20}, {237, 1}, {238, 1}, {239, 1}, {1000, 1}};
    for (const Case& c : cases) {
        const std::string what = "start " + std::to_string(c.start) + ", step " + std::to_string(c.step);
        std::string expected(size_t(c.start), 'a');
        RValueString* record = RValueString::Join(expected.data(), c.start, nullptr, 0);
        ASSERT_NE(record, nullptr) << what;
        const size_t block = RValueString::JoinedBlockSize(size_t(c.start));
        EXPECT_GE(block, sizeof(RValueString) + 2 + size_t(c.start)) << what;
        // Kept to show that growth happens in place: the text must still be at this address after
        // all the appends.
        const char* const text = record->text;
        // Bytes of every kind: a terminator inside, and no valid UTF-8.
        std::string more(size_t(c.step), '\0');
        // The pattern repeats 0, 0xFF, 'z', so a step of 1 appends only zero bytes. Lengths must
        // therefore come from the counts passed in, not from a search for the terminator.
        for (int32_t i = 0; i < c.step; ++i) more[size_t(i)] = char(i % 3 == 0 ? 0 : i % 3 == 1 ? 0xFF : 'z');
        int32_t taken = 0;
        while (record->AppendInPlace(more.data(), c.step)) {
            expected += more;
            ++taken;
            // Stops the loop should an append never be refused.
            ASSERT_LE(taken, 300) << what;
        }
        // Together the two bounds pin the stopping point: the final text fits and one more step
        // would not. If the record took 24 bytes and the block 128, start 100 with step 1 would
        // end at length 102, as 24 + 2 + 102 = 128.
        EXPECT_LE(sizeof(RValueString) + 2 + expected.size(), block) << what;
        EXPECT_GT(sizeof(RValueString) + 2 + expected.size() + size_t(c.step), block) << what;
        EXPECT_EQ(record->text, text) << what;
        ASSERT_EQ(record->length, int32_t(expected.size())) << what;
        // Compares by size, since the text holds zero bytes where a string compare would stop. The
        // extra byte checks that the terminator moved to the new end.
        EXPECT_EQ(std::memcmp(record->text, expected.c_str(), expected.size() + 1), 0) << what;
        record->Release();
    }
    // Records not made by a join never grow in place.
    RValueString* copied = new RValueString("abc");
    auto* block = static_cast<char*>(MM_ALLOC(4));
    std::memcpy(block, "abc", 4);
    // The length leaves out the terminator, so the block of 4 bytes is adopted with length 3.
    RValueString* adopted = RValueString::Adopt(block, 3);
    for (RValueString* record : {copied, adopted}) {
        // Even one byte is refused, and the text and length must stay as they were, so a caller
        // can fall back to building a new string.
        EXPECT_FALSE(record->AppendInPlace("d", 1));
        EXPECT_STREQ(record->text, "abc");
        EXPECT_EQ(record->length, 3);
        record->Release();
    }
}

}  // namespace
