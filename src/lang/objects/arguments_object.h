// The arguments object of a script call: class "Arguments", "length" the
// count passed, and an element store without a slot array whose member i is
// element i (one per declared or passed argument, whichever is more; the
// missing ones undefined). Digit names reach the elements; "callee" names
// the function.
#pragma once

#include "core/values/builtin_function.h"
#include "lang/objects/script_object.h"

// result is overwritten without a release.
void JS_CreateArgumentsObject(RValue* result, KXObjectBase* function, int argc, RValue* args, bool noCallee);
// The maker the function calls use (callee included).
KXObjectBase* JS_MakeArgumentsObject(KXObjectBase* function, int argc, RValue* args);

// Digit names below the element count read elements; others are ordinary.
void JS_ArgumentsGetOwnProperty(KXObjectBase* arguments, RValue* out, const char* name);
// The define hook: a digit name below the element count defines that
// element by the attribute rules of any property (so freezing and sealing
// reach the elements); other names are ordinary.
int JS_Arguments_DefineOwnProperty(KXObjectBase* arguments, const char* name, RValue* descriptor, bool strict);
// [[Put]]'s writer: a digit name stores the element, any other is defined.
void JS_ArgumentsPut(KXObjectBase* arguments, const RValue* value, const char* name);

// The element `index` of the arguments object in slot 0 of the locals
// object `depth` scopes out from `locals` (a closure's enclosing function):
// false when that scope has none; *cell null past its elements.
bool JS_EnclosingArgument(CInstanceBase* locals, int32_t depth, int32_t index, RValue** cell);
