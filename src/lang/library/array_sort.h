// The sort behind Array.prototype.sort: an in-place quicksort of value slots
// with a comparator that may fail. Comparators answer negative, 0 or
// positive, or one of the error codes below, which end the sort at once.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

constexpr int SORT_EXCEPTION = -4;     // an exception is pending
constexpr int SORT_NOT_CONVERTED = -5; // a value did not convert or the comparator could not be called

using SortComparator = int (*)(void* context, const RValue* x, const RValue* y);

// Sorts slots first .. last (inclusive): middle element as pivot, equal
// elements in no set order. Recurses into the smaller part and loops on the
// larger, so the depth stays below log2 of the count. A range whose
// partitions have not halved it within 2 log2 n + 2 levels (many equal
// elements, a comparator that answers anything) is merge sorted instead, so
// the comparisons stay within n log n. Answers 0 or an error code.
int JS_ArraySort(RValue* slots, int32_t first, int32_t last, void* context, SortComparator compare);

// A conversion answer as a sort code: 1 gives -5, 2 gives -4, else 0.
int JS_SortErrorCode(int conversion);
// By UTF-8 text, bytewise; undefined after every value and holes (unset
// slots) after undefined. Context unused.
int JS_SortCompareDefault(void* context, const RValue* x, const RValue* y);
// Calls the function of the value in context (an RValue*) with no self and
// (x, y); its result's sign. Holes go last without a call.
int JS_SortCompareUser(void* context, const RValue* x, const RValue* y);
