// Element access without a call, for the interpreter's fast forms: each
// answers the element only where the full access (RValue_ArrayGet,
// RValue_ArraySet) would do nothing beyond reaching it, and null wherever
// that access has more to do (claim a record, copy one on write, grow,
// report an index): the caller then takes the full access.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/values/rvalue.h"

// The element a read of `variable` at `index` copies: a record with an owner
// (a read claims an unowned one) and an element inside it.
inline const RValue* ArrayElement_ForRead(const RValue& variable, int32_t index)
{
    if (variable.Kind() != VALUE_ARRAY || index < 0) return nullptr;
    const RValueArray* record = variable.pArray;
    if (record == nullptr || record->owner == nullptr) return nullptr;
    const uint32_t row = uint32_t(index) / ARRAY_ROW_STRIDE, column = uint32_t(index) % ARRAY_ROW_STRIDE;
    if (row >= uint32_t(record->rowCount)) return nullptr;
    const RValueArrayRow& at = record->rows[row];
    return column < uint32_t(at.count) ? at.elements + column : nullptr;
}

// The element a write of `variable` at `index` stores into: the variable's
// own record (it is the owner, or the record's only holder) and a column in
// its row's room. A column past the count grows the row to it, as the full
// write would: the elements before it come into being as Real 0, and the
// element itself is `*fresh`, its bytes not yet in being: the caller writes
// it whole (it then holds nothing to release).
inline RValue* ArrayElement_ForWrite(RValue& variable, int32_t index, bool* fresh)
{
    if (variable.Kind() != VALUE_ARRAY || index < 0) return nullptr;
    RValueArray* record = variable.pArray;
    if (record == nullptr || record->owner == nullptr) return nullptr;
    if (record->refCount != 1 && !RValueArray_IsOwner(record, &variable)) return nullptr;
    const uint32_t row = uint32_t(index) / ARRAY_ROW_STRIDE, column = uint32_t(index) % ARRAY_ROW_STRIDE;
    if (row >= uint32_t(record->rowCount)) return nullptr;
    RValueArrayRow& at = record->rows[row];
    const uint32_t count = uint32_t(at.count);
    *fresh = false;
    if (__builtin_expect(column < count, 1)) return at.elements + column;
    if (column >= uint32_t(at.capacity)) return nullptr;
    if (column > count) std::memset(static_cast<void*>(at.elements + count), 0, size_t(column - count) * sizeof(RValue));
    at.count = int32_t(column) + 1;
    *fresh = true;
    return at.elements + column;
}
