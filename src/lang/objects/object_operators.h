// The entry points compiled code calls for `new`, `instanceof` and the start
// of a for-in loop.
#pragma once

#include "core/values/builtin_function.h"

// Argument 0 the constructor, then its arguments.
void F_JS_New(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Argument 0 the right-hand side (the constructor), 1 the left-hand side.
void F_JS_InstanceOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// An iterator value over the enumerable properties of argument 0 and its
// prototypes; undefined for undefined and null.
void F_JS_ForInIterator(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
