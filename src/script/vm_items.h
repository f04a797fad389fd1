// Typed items of the interpreter's stack: their sizes by type code and
// their conversion into values. Items are unaligned: they are moved with
// memcpy. A string item holds the whole 8-byte pointer to its record.
#pragma once

#include <cstdint>

#include "core/rvalue.h"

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
