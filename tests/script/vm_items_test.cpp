// Stack items: their sizes by type and their conversion into values.
#include <gtest/gtest.h>

#include <cstring>

#include "script/code/bytecode.h"
#include "script/vm/vm_items.h"

namespace {

TEST(VMItems, ItemsBecomeValuesWithoutNewReferences)
{
    // The index is the type number. Types 7 to 15 take no bytes on the stack, and type 5, the
    // variable, is the one 16-byte item.
    const uint32_t sizes[16] = {8, 4, 4, 8, 4, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t t = 0; t < 16; ++t) EXPECT_EQ(VM_StackItemSize(t), sizes[t]) << t;

    // The buffer is reused without clearing, so bytes from an earlier item stay behind a shorter
    // one. After the double, the float fills bytes 0 to 3 only, and a read that is too wide picks
    // up the old tail.
    uint8_t item[16] = {};
    auto put = [&](const void* data, size_t n) { std::memcpy(item, data, n); };
    struct Case {
        uint32_t type;
        double value;
        uint32_t kind;
        size_t consumed;
    };
    const double d = -2.5;
    const float f = 0.5f;
    const int32_t i = -7, b = 1;
    // 2^40 has a zero low word, so a 32-bit read would give 0, while a double still holds it
    // exactly.
    const int64_t l = int64_t(1) << 40;
    const Case cases[] = {
        {VM_DOUBLE, -2.5, VALUE_REAL, 8}, {VM_FLOAT, 0.5, VALUE_REAL, 4},       {VM_INT32, -7, VALUE_REAL, 4},
        {VM_INT64, double(l), VALUE_REAL, 8}, {VM_BOOL, 1.0, VALUE_BOOL, 4},
    };
    const void* sources[] = {&d, &f, &i, &l, &b};
    const size_t sizes_of[] = {8, 4, 4, 8, 4};
    for (size_t k = 0; k < 5; ++k) {
        put(sources[k], sizes_of[k]);
        RValue out;
        const uint8_t* next = VM_ItemToValue(&out, cases[k].type, item);
        EXPECT_EQ(size_t(next - item), cases[k].consumed) << k;
        EXPECT_EQ(out.val, cases[k].value) << k;
        EXPECT_EQ(out.kind, cases[k].kind) << k;
    }
    // A string item is a whole pointer, shared without a new reference.
    RValueString* record = reinterpret_cast<RValueString*>(uintptr_t(0x123456789ABCull));
    // No object lives at this address, so a conversion that tried to raise a reference count would
    // touch memory that is not a string.
    put(&record, sizeof record);
    RValue s;
    EXPECT_EQ(VM_ItemToValue(&s, VM_STRING, item), item + 8);
    EXPECT_EQ(s.pString, record);
    EXPECT_EQ(s.kind, uint32_t(VALUE_STRING));
    // Undefined consumes nothing; other types leave the value as it was.
    RValue u = RValue_MakeReal(3);
    EXPECT_EQ(VM_ItemToValue(&u, VM_UNDEFINED, item), item);
    EXPECT_EQ(u.kind, uint32_t(VALUE_UNDEFINED));
    RValue unset;
    unset.kind = VALUE_UNSET;
    EXPECT_EQ(VM_ItemToValue(&unset, VM_NONE, item), item);
    EXPECT_EQ(unset.kind, uint32_t(VALUE_UNSET));
    // A variable item is copied as its 16 bytes.
    RValue v = RValue_MakeReal(9);
    // Nonzero flags let the byte comparison notice a copy that carries over just the value and
    // kind.
    v.flags = 6;
    RValue copy;
    EXPECT_EQ(VM_ItemToValue(&copy, VM_VARIABLE, reinterpret_cast<const uint8_t*>(&v)), reinterpret_cast<const uint8_t*>(&v) + 16);
    EXPECT_EQ(std::memcmp(&copy, &v, 16), 0);
}

}  // namespace
