// Engine routines of the type built-ins: kind tests and the text form of a
// value as a new text or a String (core/value_text.h renders it).
#pragma once

#include "core/values/rvalue.h"

// The value's masked kind is exactly kind (a Bool is not a Real, Unset is not
// Undefined).
inline bool Value_IsKind(const RValue* value, RValueKind kind) { return value->Kind() == kind; }

// The value's text form in a new text the caller owns (memory manager).
char* Value_ToNewText(const RValue* value);
// Releases the result and makes it a String of the value's text form.
void Value_ToString(RValue* result, const RValue* value);
