// The built-in functions that compiled script code calls for object
// operations ("@@This@@", "@@typeof@@", "@@try_hook@@" ...) and the test
// hooks "$PRINT" and "$ERROR" with its aliases.
// JS_RegisterEntryPoints registers the 26 names in their fixed order in every
// game, whether or not the object runtime is on.
#pragma once

#include <cstdint>

#include "core/values/builtin_function.h"
#include "core/values/rvalue.h"
#include "script/vm/vm_runtime.h"

// The try stack of the current call context of the running interpreter
// frame, or null outside one (native code). Unset: always null.
using TryStackSource = TryRecord** (*)();
void JS_SetTryStackSource(TryStackSource source);
TryStackSource JS_GetTryStackSource();  // [for tests]

void JS_RegisterEntryPoints();

// Names the kind of a value for "@@typeof@@".
const char* JS_TypeofName(const RValue* value);

void F_JS_This(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Other(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Null(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_GlobalScope(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_NewProperty(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_NewZKLArray(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_ForInIteratorDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Typeof(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryHook(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryUnhook(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishCatch(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Print(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Error(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
