// Typed items of the interpreter's stack: their sizes by type code and
// their conversion into values. Items are unaligned: they are moved with
// memcpy. A string item holds the whole 8-byte pointer to its record.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/values/rvalue.h"

// Bytes of a stack item: double and int64 8, float, int32 and bool 4,
// variable 16, string 8; every other type 0. One table serves every size
// computation of the interpreter.
extern const uint32_t VM_StackItemSizes[16];
inline uint32_t VM_StackItemSize(uint32_t type) { return VM_StackItemSizes[type & 15]; }

// Converts the item at `item` of `type` into `out` without taking new
// references; answers the pointer just past the item. Numbers become Real
// (Bool for a bool item), a variable is copied as its 16 bytes, a string
// becomes String sharing the record, type 9 (undefined) becomes Undefined
// and consumes nothing; any other type consumes nothing and leaves `out`.
const uint8_t* VM_ItemToValue(RValue* out, uint32_t type, const uint8_t* item);

// Moves a 16-byte item (a value) as two 8-byte words. Items are often read
// right after they were written in narrower parts (payload, then flags and
// kind), and one 16-byte load over such stores waits for them to drain;
// the empty asm keeps the compiler from joining the halves again.
inline void VM_MoveItem16(void* to, const void* from)
{
    uint64_t low, high;
    std::memcpy(&low, from, 8);
    std::memcpy(&high, static_cast<const uint8_t*>(from) + 8, 8);
    __asm__("" : "+r"(low), "+r"(high));
    std::memcpy(to, &low, 8);
    std::memcpy(static_cast<uint8_t*>(to) + 8, &high, 8);
}

// The item a read of `source` pushes (a copy, as RValue::CopyFrom makes
// it), made inline for the kinds that need no call: numbers, an object (its
// pointer: a method's receiver, a function value), a text (a reference
// more) and an array that has an owner already (a reference more;
// a copy never carries the owner's tag, and nothing is claimed). False for
// every other kind, which the full read copies. Whole variables and
// elements alike: a read of either copies what it finds.
inline bool VM_PushCopy(uint8_t* at, const RValue& source)
{
    // Two words, as VM_MoveItem16 moves them; the high one is flags and kind.
    uint64_t low, high;
    std::memcpy(&low, &source, 8);
    std::memcpy(&high, &source.flags, 8);
    const uint32_t kind = uint32_t(high >> 32) & KIND_MASK;
    // A Real (the commonest element and local) first, with one test.
    if (kind == VALUE_REAL) {
    } else if (kind == VALUE_STRING) {
        if (source.pString != nullptr) ++source.pString->refCount;
    } else if (kind == VALUE_ARRAY) {
        if (source.pArray == nullptr || source.pArray->owner == nullptr) return false;
        ++source.pArray->refCount;
    } else if (kind == VALUE_INT32) {
        low = uint32_t(low);
    } else if (kind != VALUE_INT64 && kind != VALUE_BOOL && kind != VALUE_OBJECT) {
        return false;
    }
    high &= ~uint64_t{FLAG_OWNER_TAG_MASK};
    std::memcpy(at, &low, 8);
    std::memcpy(at + 8, &high, 8);
    return true;
}

// Whether the value item at `at` moves into a variable holding nothing to
// release as a whole-variable write would store it: a number or a text
// (their reference moves in), or a copy of an array that has an owner (its
// reference moves in: the write would take one, the item's release give
// one back, and nothing is claimed).
inline bool VM_MovesIntoLocal(const uint8_t* at)
{
    RValue v;
    std::memcpy(&v, at, 16);
    if (v.Kind() != VALUE_ARRAY) return v.Kind() <= VALUE_STRING;
    return v.pArray != nullptr && v.pArray->owner != nullptr && (v.flags & FLAG_OWNER_TAG_MASK) == 0;
}

// The stack's items are 4-byte ones, so n values at `at` may lie 4 bytes off
// the 8 a value needs; code that reads them as values (a built-in's
// arguments) gets them moved down into line (a level always has room below
// its deepest point). Answers where they lie now.
[[gnu::always_inline]] inline uint8_t* VM_AlignArguments(uint8_t* at, int32_t n)
{
    const uintptr_t off = reinterpret_cast<uintptr_t>(at) & 7;
    if (off == 0) return at;
    std::memmove(at - off, at, size_t(n) * 16);
    return at - off;
}
