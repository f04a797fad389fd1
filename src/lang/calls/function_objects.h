// The Function prototype (itself a function returning undefined) and the
// Function constructor, which compiles nothing: calling or constructing it
// leaves the result as the caller prepared it. Function.prototype.bind makes
// a bound function that runs its target with the bound self; its bound
// arguments live in "[[BoundArgs]]" for the interpreter's call.
#pragma once

#include "core/values/builtin_function.h"

void JS_InitFunctionObjects();
void JS_Function_bind(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
