// Engine routines of the array built-ins: measure, read, write, compare,
// create and copy the two-dimensional arrays of core/rvalue_array.h. Writes
// change the record the value points at in place (no copy on write), so every
// holder sees them. An Array value without a record reads as an array with no
// rows. Indices are combined (row * 32000 + column).
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

// Element count of row 0 (of the row); 0 for a non-array or a missing row.
int32_t Array_Length1D(const RValue* array);
int32_t Array_Length2D(const RValue* array, int32_t row);
// Row count; 0 for a non-array.
int32_t Array_Height2D(const RValue* array);

// The combined index of row and column; false when it does not fit a 32-bit
// element index (such a place never exists).
bool Array_CombineIndex(int32_t row, int32_t column, int32_t* index);

// array_get: a copy of the element; outside the array the read is reported
// ("array_get :: Index [%d,%d] out of range [%d,%d]") and the result is the
// Real 0; a non-array leaves the result undefined.
void Array_Get(RValue* result, RValue* array, int32_t index);
// array_get_2D: the element, or the Real 0 outside the array; no report.
void Array_Get2D(RValue* result, RValue* array, int32_t row, int32_t column);

// Stores a copy of value at index of an array that has a record, growing it;
// a negative row or column stores nothing.
void Array_Store(RValue* array, int32_t index, RValue* value);

// array_equals: same shape and every element equal within the math epsilon.
bool Array_Equals(const RValue* first, const RValue* second);

// array_create: a new Array owned by the result holding size copies of value
// (Real zeros when value is null); size below 1 gives an empty array, and so
// does one past SIZE_MAX_ELEMENTS, with the runtime error "Illegal size". The
// fill stops early, its low elements left Real zero, when running code is
// to stop (core/system/code_stop.h).
void Array_Create(RValue* result, int32_t size, const RValue* value);

// array_copy: for k from length - 1 down to 0, the source element at
// sourceIndex + k, when it exists, is stored at destIndex + k. A destination
// without a record receives nothing, nor does one given a length past
// SIZE_MAX_ELEMENTS (the runtime error "Illegal length").
void Array_Copy(RValue* dest, int32_t destIndex, const RValue* source, int32_t sourceIndex, int32_t length);
