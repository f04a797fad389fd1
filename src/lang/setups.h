// Set-ups of the standard library's Array, String and RegExp objects, which
// the start-up calls as its steps 4, 5 and 11, and the maker of Array
// objects the library's other routines fill through the element store.
#pragma once

#include <cstdint>

#include "core/rvalue.h"

void JS_InitArray();
void JS_InitString();
void JS_InitRegExp();

// result becomes a new Array whose element store (member 1) has a slot
// array of the capacity and length 0; the caller sets the length.
void JS_ArrayCreate(RValue* result, int32_t capacity);
