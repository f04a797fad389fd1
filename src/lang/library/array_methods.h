// The Array prototype's methods. The generic ones (join, toLocaleString,
// pop, push with several items, reverse, shift, slice, splice) work on any
// object through [[Get]], [[Put]] and delete under "%u" index names and
// "length"; the others read this's element store directly and throw
// TypeError "NoMessage" unless this is an "Array" with one. A callback may
// change the array it walks: elements past the current length read as holes.
#pragma once

#include "core/values/builtin_function.h"

void JS_Array_toString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_toLocaleString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_concat(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_join(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_pop(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_push(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_reverse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_shift(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_slice(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Sorts a copy of the elements and stores it back, so a comparator that
// changes the array cannot pull the slots from under the sort.
void JS_Array_sort(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_splice(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_unshift(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_indexOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_lastIndexOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_every(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_some(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_forEach(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_map(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_filter(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_reduce(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_reduceRight(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
