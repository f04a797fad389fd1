// Small kind predicates on values used across the script runtime.
#pragma once

#include "core/values/rvalue.h"

// An object value holding a function reference. Arrays, pointers, vectors,
// accessors and iterators are a fatal error ("unhandled type for
// JS_IsCallable %d") and answer false.
bool JS_IsCallable(const RValue* value);
// The object is a function reference.
bool JS_IsMethod(const KXObjectBase* object);
// Real, string, undefined, int32, int64, null and bool.
bool JS_IsPrimitive(const RValue* value);
// False when the kinds are equal or both numeric (real, int32, int64, bool).
bool JS_KindsDiffer(uint32_t a, uint32_t b);
