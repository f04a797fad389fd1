#include "core/builtins/array_builtins.h"

#include <algorithm>

#include "core/errors/error.h"
#include "core/maths/math_epsilon.h"
#include "core/system/code_stop.h"
#include "core/memory/size_limits.h"
#include "core/values/value_compare.h"

namespace {

const RValueArray* record_of(const RValue* value)
{
    return value->Kind() == VALUE_ARRAY ? value->pArray : nullptr;
}

int32_t row_count(const RValue* value)
{
    const RValueArray* record = record_of(value);
    return record != nullptr ? record->rowCount : 0;
}

// Judged by this read alone: the record describes the read that just failed.
void report_get_failure()
{
    Error_Fatal("array_get :: Index [%d,%d] out of range [%d,%d]", ArrayIndexError.row, ArrayIndexError.column,
                ArrayIndexError.rowCount, ArrayIndexError.rowLength);
}

// The whole-variable marker is no element: reading it through array_get
// fails like any other index outside the array.
void fill_marker_failure(const RValue* array)
{
    ArrayIndexError.failed = 1;
    ArrayIndexError.row = ARRAY_INDEX_NO_INDEX / ARRAY_ROW_STRIDE;
    ArrayIndexError.column = ARRAY_INDEX_NO_INDEX % ARRAY_ROW_STRIDE;
    ArrayIndexError.rowCount = row_count(array);
    ArrayIndexError.rowLength = -1;
}

}  // namespace

int32_t Array_Length1D(const RValue* array) { return Array_Length2D(array, 0); }

int32_t Array_Length2D(const RValue* array, int32_t row)
{
    const RValueArray* record = record_of(array);
    if (record == nullptr || row < 0 || row >= record->rowCount) return 0;
    return record->rows[row].count;
}

int32_t Array_Height2D(const RValue* array) { return row_count(array); }

bool Array_CombineIndex(int32_t row, int32_t column, int32_t* index)
{
    const int64_t combined = int64_t{row} * ARRAY_ROW_STRIDE + column;
    // Wrapping would reach an unrelated element; the marker is no element.
    if (combined <= INT32_MIN || combined > INT32_MAX) return false;
    *index = static_cast<int32_t>(combined);
    return true;
}

void Array_Get(RValue* result, RValue* array, int32_t index)
{
    if (array->Kind() != VALUE_ARRAY) return;
    if (index == ARRAY_INDEX_NO_INDEX) {
        fill_marker_failure(array);
        report_get_failure();
        if (result->IsHeavy()) RValue_Free(result);
        *result = RValue_MakeReal(0.0);
        return;
    }
    if (!RValue_ArrayGet(result, array, index)) report_get_failure();
}

void Array_Get2D(RValue* result, RValue* array, int32_t row, int32_t column)
{
    if (array->Kind() != VALUE_ARRAY) return;
    int32_t index = 0;
    if (!Array_CombineIndex(row, column, &index)) {
        if (result->IsHeavy()) RValue_Free(result);
        *result = RValue_MakeReal(0.0);
        return;
    }
    RValue_ArrayGet(result, array, index);
}

void Array_Store(RValue* array, int32_t index, RValue* value)
{
    if (record_of(array) == nullptr) return;
    RValue_ArraySetElement(array, value, index);
}

bool Array_Equals(const RValue* first, const RValue* second)
{
    const RValueArray* a = record_of(first);
    const RValueArray* b = record_of(second);
    const int32_t rows = row_count(first);
    if (rows != row_count(second)) return false;
    const double epsilon = Math_GetEpsilon();
    for (int32_t r = 0; r < rows; ++r) {
        const RValueArrayRow& ra = a->rows[r];
        const RValueArrayRow& rb = b->rows[r];
        if (ra.count != rb.count) return false;
        for (int32_t c = 0; c < ra.count; ++c) {
            if (RValue_Compare(&ra.elements[c], &rb.elements[c], epsilon) != 0) return false;
        }
    }
    return true;
}

void Array_Create(RValue* result, int32_t size, const RValue* value)
{
    if (result->IsHeavy()) RValue_Free(result);
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->pArray = RValueArray_Create(result);
    if (size < 1) return;
    if (size > SIZE_MAX_ELEMENTS) {
        Error_ReportRuntime("array_create :: Illegal size", false);
        return;
    }
    if (value == nullptr) {
        // Growth zero-fills: every element up to the last reads as Real 0.
        if (RValue* last = RValue_ArrayElementForWrite(result, size - 1)) *last = RValue_MakeReal(0.0);
        return;
    }
    // The store only reads its source (it pins a copy of it).
    auto* source = const_cast<RValue*>(value);
    for (int32_t i = size - 1; i >= 0; --i) {
        RValue_ArraySetElement(result, source, i);
        // A fill of billions must not hold a request to end the process; one
        // made after the request returns after its first (highest) element,
        // so the array has its length and a loop of them ends too.
        if (((size - 1 - i) & 0xFFFF) == 0 && Code_StopInLongStep()) return;
    }
}

void Array_Copy(RValue* dest, int32_t destIndex, const RValue* source, int32_t sourceIndex, int32_t length)
{
    if (record_of(dest) == nullptr) return;
    // Only the steps that can copy an element are taken, and only they are
    // bounded: none lies before index 0 or past the last element of the
    // last row, and none lands past the largest index.
    const RValueArray* from_record = record_of(source);
    const int32_t rows = row_count(source);
    const int64_t end = rows > 0 && from_record->rows != nullptr
                            ? int64_t{rows - 1} * ARRAY_ROW_STRIDE + from_record->rows[rows - 1].count
                            : 0;
    const int64_t first = std::max<int64_t>(0, -int64_t{sourceIndex});
    const int64_t last = std::min({int64_t{length}, end - sourceIndex, int64_t{INT32_MAX} - destIndex + 1});
    if (last - first > SIZE_MAX_ELEMENTS) {
        Error_ReportRuntime("array_copy :: Illegal length", false);
        return;
    }
    for (int64_t k = last - 1; k >= first; --k) {
        if (((last - 1 - k) & 0xFFFF) == 0 && Code_StopInLongStep()) return;
        const int64_t from = int64_t{sourceIndex} + k;
        const int64_t to = int64_t{destIndex} + k;
        if (from < 0 || from > INT32_MAX || to > INT32_MAX) continue;
        RValue* element = RValue_AsArrayElement(source, static_cast<int32_t>(from));
        // The element may live in the destination's own rows, which the store
        // can grow or overwrite: the store pins its source first.
        if (element != nullptr) RValue_ArraySetElement(dest, element, static_cast<int32_t>(to));
    }
}
