// The buffer form of values: round trips, the exact bytes, and short or
// corrupt input that must be refused without touching the target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/streams/value_buffer.h"
#include "core/values/value_text.h"
#include "rvalue_test_support.h"

namespace {

// A little-endian byte buffer with the typed reads and writes the value form uses.
struct TestBuffer : IBuffer {
    std::vector<uint8_t> bytes;
    size_t position = 0;

    template <typename T>
    void put(T n)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &n, sizeof(T));
        bytes.insert(bytes.begin() + static_cast<long>(position), raw, raw + sizeof(T));
        position += sizeof(T);
    }
    template <typename T>
    bool take(T* n)
    {
        if (bytes.size() - position < sizeof(T)) return false;
        std::memcpy(n, bytes.data() + position, sizeof(T));
        position += sizeof(T);
        return true;
    }

    bool Write(int type, RValue* value) override
    {
        switch (type) {
        case BUFFER_S32: put(static_cast<int32_t>(value->val)); return true;
        case BUFFER_F64: put(value->val); return true;
        case BUFFER_U64: put(value->v64); return true;
        case BUFFER_STRING: {
            const char* text = RValue_GetStringText(value);
            bytes.insert(bytes.begin() + static_cast<long>(position), text, text + std::strlen(text) + 1);
            position += std::strlen(text) + 1;
            return true;
        }
        default: return false;
        }
    }
    bool Read(int type, RValue* value) override
    {
        RValue_Free(value);
        *value = RValue_MakeUndefined();
        switch (type) {
        case BUFFER_S32: {
            int32_t n;
            if (!take(&n)) return false;
            *value = RValue_MakeReal(n);
            return true;
        }
        case BUFFER_F64: {
            double d;
            if (!take(&d)) return false;
            *value = RValue_MakeReal(d);
            return true;
        }
        case BUFFER_U64: {
            int64_t n;
            if (!take(&n)) return false;
            value->v64 = n;
            value->kind = VALUE_INT64;
            return true;
        }
        case BUFFER_STRING: {
            const void* end = std::memchr(bytes.data() + position, 0, bytes.size() - position);
            if (end == nullptr) return false;
            RValue_SetString(value, reinterpret_cast<const char*>(bytes.data() + position));
            position = static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes.data()) + 1;
            return true;
        }
        default: return false;
        }
    }
    int64_t BytesLeft() const override { return static_cast<int64_t>(bytes.size() - position); }
};

class ValueBufferTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        ValueText_Reset();
    }
};

std::string text_of(const RValue& value)
{
    char* text = Text_ValueToString(&value, 8, nullptr);
    std::string result = text;
    MM_FREE(text);
    return result;
}

std::vector<uint8_t> s32(int32_t n)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &n, 4);
    return b;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(ValueBufferTest, ScalarsWriteTheirKindAndPayload)
{
    TestBuffer buffer;
    RValue i = RValue_MakeUndefined();
    i.kind = VALUE_INT32;
    i.v32 = -5;
    EXPECT_TRUE(RValue_WriteToBuffer(&i, &buffer));
    EXPECT_EQ(buffer.bytes, cat({s32(7), s32(-5)}));

    buffer.bytes.clear();
    buffer.position = 0;
    RValue noText = make_string(nullptr);
    RValue_WriteToBuffer(&noText, &buffer);
    EXPECT_EQ(buffer.bytes, cat({s32(1), {4, 0}}));  // a null text is the text of code 4
    RValue_Free(&noText);
}

TEST_F(ValueBufferTest, RoundTripsEveryKind)
{
    RValue array = RValue_MakeUndefined();
    set_real(array, 0, 1.5);
    RValue text = make_string("two");
    RValue_ArraySet(&array, &text, 1);
    RValue nested = RValue_MakeUndefined();
    set_real(nested, 0, 3);
    RValue_ArraySet(&array, &nested, 32000);
    RValue object = RValue_MakeUndefined();
    object.kind = VALUE_OBJECT;
    object.pObj = reinterpret_cast<KXObjectBase*>(&array);
    RValue_ArraySet(&array, &object, 32001);

    RValue values[6];
    for (RValue& v : values) v = RValue_MakeUndefined();
    values[0].CopyFrom(array);
    values[1] = RValue_MakeReal(-0.25);
    values[2].kind = VALUE_BOOL;
    values[2].val = 2;
    values[3].kind = VALUE_INT64;
    values[3].v64 = INT64_MIN + 3;
    values[4].kind = VALUE_PTR;
    values[4].ptr = reinterpret_cast<void*>(uintptr_t{0xFFFF800012345678});
    values[5].kind = VALUE_NULL;

    TestBuffer buffer;
    for (const RValue& v : values) EXPECT_TRUE(RValue_WriteToBuffer(&v, &buffer));
    buffer.position = 0;
    RValue back[6];
    for (RValue& v : back) {
        v = RValue_MakeUndefined();
        EXPECT_TRUE(RValue_ReadFromBuffer(&v, &buffer));
    }
    EXPECT_EQ(buffer.BytesLeft(), 0);

    ASSERT_EQ(back[0].Kind(), VALUE_ARRAY);
    EXPECT_NE(back[0].pArray, array.pArray);
    EXPECT_TRUE(RValueArray_IsOwner(back[0].pArray, &back[0]));
    EXPECT_EQ(text_of(back[0]), "{ { 1.50,two }, { { { 3 },  },null },  }");
    const RValue* readObject = RValue_AsArrayElement(&back[0], 32001);
    ASSERT_NE(readObject, nullptr);
    EXPECT_EQ(readObject->Kind(), VALUE_OBJECT);
    EXPECT_EQ(readObject->pObj, nullptr);
    const RValue* readNested = RValue_AsArrayElement(&back[0], 32000);
    EXPECT_TRUE(RValueArray_IsOwner(readNested->pArray, readNested));

    EXPECT_EQ(back[1].Kind(), VALUE_REAL);
    EXPECT_EQ(back[1].val, -0.25);
    EXPECT_EQ(back[2].Kind(), VALUE_BOOL);
    EXPECT_EQ(back[2].val, 2);
    EXPECT_EQ(back[3].v64, INT64_MIN + 3);
    EXPECT_EQ(back[4].Kind(), VALUE_PTR);
    EXPECT_EQ(back[4].ptr, values[4].ptr);  // pointers travel whole
    EXPECT_EQ(back[5].Kind(), VALUE_NULL);

    for (RValue& v : back) RValue_Free(&v);
    for (RValue& v : values) RValue_Free(&v);
    for (RValue* v : {&array, &text, &nested}) RValue_Free(v);
}

TEST_F(ValueBufferTest, AnArrayGrownInOrderWritesItsCountsNotItsRoom)
{
    RValue array = RValue_MakeUndefined();
    for (int32_t i = 0; i < 100; ++i) set_real(array, i, i);
    for (int32_t i = 0; i < 7; ++i) set_real(array, 32000 + i, -i);
    ASSERT_GT(RValueArray_RowRoom(array.pArray->rows[0]), 100);
    TestBuffer buffer;
    ASSERT_TRUE(RValue_WriteToBuffer(&array, &buffer));
    // The kind, the rows, then per row its count and each element (kind and f64).
    EXPECT_EQ(buffer.bytes.size(), size_t(4 + 4 + 4 + 100 * 12 + 4 + 7 * 12));
    buffer.position = 0;
    RValue back = RValue_MakeUndefined();
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    ASSERT_EQ(back.pArray->rowCount, 2);
    EXPECT_EQ(back.pArray->rows[0].count, 100);
    EXPECT_EQ(back.pArray->rows[1].count, 7);
    EXPECT_EQ(get_real(back, 99), 99.0);
    EXPECT_EQ(get_real(back, 32006), -6.0);
    RValue_Free(&back);
    RValue_Free(&array);
}

TEST_F(ValueBufferTest, ReadingKeepsTheTargetFlagsButNeverOwnsAPointer)
{
    TestBuffer buffer;
    buffer.bytes = cat({s32(VALUE_PTR), std::vector<uint8_t>(8, 0x11)});
    RValue target = RValue_MakeUndefined();
    target.flags = FLAG_OWNED_PTR | FLAG_WRITABLE;
    ASSERT_TRUE(RValue_ReadFromBuffer(&target, &buffer));
    EXPECT_EQ(target.flags, FLAG_WRITABLE);
    RValue_Free(&target);  // must not delete the pointer read from outside
}

TEST_F(ValueBufferTest, ShortInputIsRefusedAndLeavesTheTarget)
{
    RValue array = RValue_MakeUndefined();
    set_real(array, 0, 1);
    RValue text = make_string("abc");
    RValue_ArraySet(&array, &text, 32001);
    TestBuffer full;
    RValue_WriteToBuffer(&array, &full);
    for (size_t cut = 0; cut < full.bytes.size(); ++cut) {
        TestBuffer shortBuffer;
        shortBuffer.bytes.assign(full.bytes.begin(), full.bytes.begin() + static_cast<long>(cut));
        RValue target = RValue_MakeReal(42);
        EXPECT_FALSE(RValue_ReadFromBuffer(&target, &shortBuffer)) << "cut at " << cut;
        EXPECT_EQ(target.Kind(), VALUE_REAL);
        EXPECT_EQ(target.val, 42);
    }
    RValue_Free(&array);
    RValue_Free(&text);
}

TEST_F(ValueBufferTest, CorruptCountsAreRefusedBeforeAllocating)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"huge row count", cat({s32(VALUE_ARRAY), s32(0x7FFFFFFF)})},
        {"negative row count", cat({s32(VALUE_ARRAY), s32(-1)})},
        {"row count beyond the bytes", cat({s32(VALUE_ARRAY), s32(3), s32(0), s32(0)})},
        {"huge element count", cat({s32(VALUE_ARRAY), s32(1), s32(0x40000000)})},
        {"negative element count", cat({s32(VALUE_ARRAY), s32(1), s32(-2), s32(0)})},
        {"string without terminator", cat({s32(VALUE_STRING), {'a', 'b'}})},
    };
    for (const Case& c : cases) {
        TestBuffer buffer;
        buffer.bytes = c.bytes;
        RValue target = RValue_MakeUndefined();
        EXPECT_FALSE(RValue_ReadFromBuffer(&target, &buffer)) << c.name;
        EXPECT_EQ(target.Kind(), VALUE_UNDEFINED) << c.name;
    }
}

// A kind word no variable holds: a data structure's marks (a value taking
// it would own the map or list whose handle it holds), kinds past the last.
TEST_F(ValueBufferTest, KindWordsNoVariableHoldsAreRefused)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"a real marked as a map", int32_t(0x80000000u)},
        {"a real marked as a list", 0x40000000},
        {"an array marked as a list", 0x40000000 | VALUE_ARRAY},
        {"the kind after the last", VALUE_ITERATOR + 1},
        {"a kind below the unset one", VALUE_UNSET - 1},
    };
    for (const auto& [name, kind] : cases) {
        TestBuffer buffer;
        buffer.bytes = cat({s32(kind), s32(0), s32(0)});
        RValue target = RValue_MakeReal(7);
        EXPECT_FALSE(RValue_ReadFromBuffer(&target, &buffer)) << name;
        EXPECT_EQ(target.kind, uint32_t(VALUE_REAL)) << name;
        EXPECT_EQ(target.val, 7) << name;
    }
    for (const int32_t kind : {int32_t(VALUE_UNSET), int32_t(VALUE_ITERATOR), int32_t(VALUE_VEC44)}) {
        TestBuffer buffer;
        buffer.bytes = s32(kind);
        RValue target = RValue_MakeUndefined();
        EXPECT_TRUE(RValue_ReadFromBuffer(&target, &buffer)) << kind;
        EXPECT_EQ(target.kind, uint32_t(kind));
    }
}

TEST_F(ValueBufferTest, NestingIsCapped)
{
    auto nested = [](int levels) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < levels; ++i) bytes = cat({bytes, s32(VALUE_ARRAY), s32(1), s32(1)});
        return cat({bytes, s32(VALUE_UNDEFINED)});
    };
    TestBuffer deep;
    deep.bytes = nested(VALUE_BUFFER_DEPTH_MAX + 1);
    RValue target = RValue_MakeUndefined();
    EXPECT_FALSE(RValue_ReadFromBuffer(&target, &deep));
    EXPECT_EQ(target.Kind(), VALUE_UNDEFINED);

    TestBuffer allowed;
    allowed.bytes = nested(VALUE_BUFFER_DEPTH_MAX);
    EXPECT_TRUE(RValue_ReadFromBuffer(&target, &allowed));
    EXPECT_EQ(target.Kind(), VALUE_ARRAY);
    RValue_Free(&target);
}

TEST_F(ValueBufferTest, ASelfContainingArrayWritesItsInnerOccurrenceAsUndefined)
{
    RValue array = RValue_MakeUndefined();
    set_real(array, 0, 5);
    RValue_ArraySet(&array, &array, 1);
    TestBuffer buffer;
    EXPECT_FALSE(RValue_WriteToBuffer(&array, &buffer));
    // kind, one row of two: Real 5, then the inner array as undefined.
    std::vector<uint8_t> five(8);
    const double d = 5;
    std::memcpy(five.data(), &d, 8);
    EXPECT_EQ(buffer.bytes, cat({s32(VALUE_ARRAY), s32(1), s32(2), s32(VALUE_REAL), five, s32(VALUE_UNDEFINED)}));
    set_real(array, 1, 0);
    RValue_Free(&array);
}

// An array holding the one below twice, levels deep over the leaf: 2^levels
// leaves from a few kilobytes.
RValue shared_levels(RValue leaf, int levels)
{
    RValue shared = leaf;
    for (int level = 0; level < levels; ++level) {
        RValue twice = RValue_MakeUndefined();
        RValue_ArraySet(&twice, &shared, 0);
        RValue_ArraySet(&twice, &shared, 1);
        RValue_Free(&shared);
        shared = twice;
    }
    return shared;
}

// A buffer that takes every write without keeping it (as a wrap buffer
// takes them), or refuses every write once it holds `capacity` bytes (as a
// full one does); it counts the writes refused.
struct CountingBuffer : IBuffer {
    int64_t capacity = INT64_MAX, held = 0, refused = 0, strings = 0;
    bool Write(int type, RValue* value) override
    {
        int64_t length = type == BUFFER_F64 || type == BUFFER_U64 ? 8 : 4;
        if (type == BUFFER_STRING) {
            ++strings;
            length = int64_t(std::strlen(RValue_GetStringText(value))) + 1;
        }
        if (held + length > capacity) {
            ++refused;
            return false;
        }
        held += length;
        return true;
    }
    bool Read(int, RValue*) override { return false; }
    int64_t BytesLeft() const override { return 0; }
};

// An array shared many times over is 2^40 values (with 1 MB texts, a
// mebibyte each): the walk went on for days. It ends at the first write the
// buffer refuses, and once it has written what the largest buffer holds,
// which a buffer that takes every write never stops it at.
TEST_F(ValueBufferTest, AnArraySharedManyTimesOverEndsTheWalkAtTheBuffersBound)
{
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, std::string(size_t(1) << 20, 't').c_str());
    RValue texts = shared_levels(text, 40);
    CountingBuffer sink;
    EXPECT_FALSE(RValue_WriteToBuffer(&texts, &sink));
    EXPECT_GT(sink.held, SIZE_MAX_BUFFER_BYTES);
    EXPECT_LE(sink.strings, SIZE_MAX_BUFFER_BYTES / (int64_t(1) << 20) + 1);
    RValue_Free(&texts);

    RValue reals = shared_levels(RValue_MakeReal(1), 40);
    CountingBuffer full;
    full.capacity = 1024;
    EXPECT_FALSE(RValue_WriteToBuffer(&reals, &full));
    EXPECT_EQ(full.refused, 1) << "writes tried after the first one refused";
    RValue_Free(&reals);
}

}  // namespace
