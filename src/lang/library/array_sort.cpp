/*
 * Sorts value slots with a comparator that can fail, and supplies the two comparators.
 * JS_ArraySort works out a budget of partition levels and hands over to sort_range, which splits
 * with partition and turns to merge_range once the budget is spent. Order and error codes share
 * one int, so partition and merge_range look for the codes before they read the sign, and the
 * codes travel up unchanged. Both comparators therefore keep their ordinary answers to -1, 0 and
 * 1.
 */
#include "lang/library/array_sort.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/memory/stable_merge.h"
#include "core/values/number_convert.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/function_call.h"

namespace {

bool is_hole(const RValue* value) { return value->Kind() == VALUE_UNSET; }

// Holes after everything, undefined after every value; 0 when both rank alike.
int rank(const RValue* value) { return is_hole(value) ? 2 : value->Kind() == VALUE_UNDEFINED ? 1 : 0; }

int partition(RValue* v, int32_t left, int32_t right, void* context, SortComparator compare, int32_t* pivot)
{
    std::swap(v[left], v[left + (right - left) / 2]);
    int32_t last = left;
    // Slots left + 1 to last hold what compared below the pivot, slots last + 1 to i - 1 the rest.
    // With 5, 3, 4 the pivot 3 moves to the front, giving 3, 5, 4; nothing is below it, so last
    // stays 0 and 3 is already in place.
    for (int32_t i = left + 1; i <= right; ++i) {
        const int c = compare(context, &v[i], &v[left]);
        // Both codes are negative, so they must be caught before the next test reads them as
        // "less". Slots have only been swapped up to here, so an aborted partition loses and
        // doubles no value.
        if (c == SORT_EXCEPTION || c == SORT_NOT_CONVERTED) return c;
        if (c < 0) std::swap(v[++last], v[i]);
    }
    std::swap(v[left], v[last]);
    *pivot = last;
    return 0;
}

// A range the partitions have not halved in time (equal elements, a
// comparator that answers anything): a merge sort finishes it in n log n
// comparisons, x before y when the comparator answers below 0.
int merge_range(RValue* v, int32_t first, int32_t last, void* context, SortComparator compare)
{
    std::vector<RValue> items(v + first, v + last + 1);
    int error = 0;
    StableMergeSort(items, [&](const RValue& a, const RValue& b) {
        if (error != 0) return false;
        // The arguments are reversed: true means b has to go before a, and equal elements answer
        // false. Once error is set, the comparator is not called again.
        const int c = compare(context, &b, &a);
        if (c == SORT_EXCEPTION || c == SORT_NOT_CONVERTED) error = c;
        return error == 0 && c < 0;
    });
    std::copy(items.begin(), items.end(), v + first);
    return error;
}

int sort_range(RValue* v, int32_t first, int32_t last, void* context, SortComparator compare, int levels)
{
    while (first < last) {
        // Each partition uses up one level and the recursive calls get only what is left, so no
        // chain of splits can outrun the budget.
        if (levels-- == 0) return merge_range(v, first, last, context, compare);
        int32_t pivot = 0;
        const int code = partition(v, first, last, context, compare, &pivot);
        if (code != 0) return code;
        if (pivot - first < last - pivot) {
            if (const int inner = sort_range(v, first, pivot - 1, context, compare, levels)) return inner;
            first = pivot + 1;
        } else {
            if (const int inner = sort_range(v, pivot + 1, last, context, compare, levels)) return inner;
            last = pivot - 1;
        }
    }
    return 0;
}

}  // namespace

int JS_ArraySort(RValue* slots, int32_t first, int32_t last, void* context, SortComparator compare)
{
    // Partitions that halve their range reach the end within 2 log2 n
    // levels; a range still unsorted after that is merged instead.
    int levels = 2;
    // Eight slots give 2 + 3 * 2 = 8 levels. The count is taken in 64 bits so that the subtraction
    // cannot overflow; with last below first the loop is skipped and sort_range returns 0 at once.
    for (int64_t n = int64_t{last} - first + 1; n > 1; n /= 2) levels += 2;
    return sort_range(slots, first, last, context, compare, levels);
}

int JS_SortErrorCode(int conversion)
{
    if (conversion == CONVERT_FAILED) return SORT_NOT_CONVERTED;
    if (conversion == CONVERT_PENDING) return SORT_EXCEPTION;
    return 0;
}

int JS_SortCompareDefault(void*, const RValue* x, const RValue* y)
{
    const int rx = rank(x), ry = rank(y);
    if (rx != ry) return rx > ry ? 1 : -1;
    if (rx != 0) return 0;
    RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
    a.kind = b.kind = VALUE_UNSET;
    int code = JS_SortErrorCode(JS_ToString(&a, x));
    if (code == 0) code = JS_SortErrorCode(JS_ToString(&b, y));
    int order = 0;
    if (code == 0) {
        const char* ta = RValue_GetStringText(&a);
        const char* tb = RValue_GetStringText(&b);
        // Numbers are compared as text, so 10 comes before 9. A null text counts as empty.
        const int c = std::strcmp(ta != nullptr ? ta : "", tb != nullptr ? tb : "");
        // strcmp may answer any negative number, and a raw -4 or -5 would be taken for an error
        // code.
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    RValue_Free(&a);
    RValue_Free(&b);
    return code != 0 ? code : order;
}

int JS_SortCompareUser(void* context, const RValue* x, const RValue* y)
{
    const auto* function = static_cast<const RValue*>(context);
    // Tested on each comparison, so JS_ArraySort never reports a bad comparator for fewer than two
    // slots.
    if (function == nullptr || function->Kind() != VALUE_OBJECT || function->pObj == nullptr ||
        function->pObj->kind != OBJECT_KIND_FUNCTION)
        return SORT_NOT_CONVERTED;
    // Only holes are settled here; undefined is still handed to the function.
    if (is_hole(x) || is_hole(y)) return is_hole(x) == is_hole(y) ? 0 : is_hole(x) ? 1 : -1;
    RValue args[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    args[0].CopyFrom(*x);
    args[1].CopyFrom(*y);
    RValue result = RValue_MakeUndefined();
    const int call = JS_CallFunction(nullptr, &result, function->pObj, 2, args);
    RValue_Free(&args[0]);
    RValue_Free(&args[1]);
    // A pending exception ends the sort even when the call itself answered CALL_OK.
    if (call != CALL_OK || JS_Exception().pending) {
        RValue_Free(&result);
        return call == CALL_NOT_A_FUNCTION ? SORT_NOT_CONVERTED : SORT_EXCEPTION;
    }
    RValue number = RValue_MakeReal(0.0);
    const int converted = JS_ToNumber(&number, &result);
    RValue_Free(&result);
    if (converted != CONVERT_OK) return JS_SortErrorCode(converted);
    // Truncated towards zero: 0.5 counts as equal; NaN too.
    const double d = number.val;
    // A script result of -4 becomes -1 here and so cannot pass for SORT_EXCEPTION.
    return d <= -1.0 ? -1 : d >= 1.0 ? 1 : 0;
}
