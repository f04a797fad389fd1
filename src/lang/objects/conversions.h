// Conversions of the object runtime: to a boolean, object (primitives are
// wrapped), primitive (the object's "valueOf" and "toString") and string,
// and strict equality. Result codes as core/number_convert.h: 0 done, 1 the
// conversion failed, 2 an exception is pending and is passed on.
#pragma once

#include "lang/objects/script_object.h"

constexpr int HINT_STRING = 1;
constexpr int HINT_NUMBER = 0;
constexpr int HINT_DEFAULT = -1;

bool JS_ToBoolean(const RValue* value);
// Undefined and null answer 1 with out untouched.
int F_JS_ToObject(RValue* out, const RValue* value);
// The Object constructor's form: the argument count reaches the wrapper.
int JS_ToObjectFromArgument(RValue* out, int argc, const RValue* value);
int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint);
int JS_Object_DefaultValue(KXObjectBase* object, RValue* out, int hint);
// out starts Unset and is the caller's to release.
int JS_ToString(RValue* out, const RValue* value);
bool JS_StrictEquals(const RValue* a, const RValue* b);
