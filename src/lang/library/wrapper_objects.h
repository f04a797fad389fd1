// The wrapper objects ToObject makes of primitives: Boolean, Number and
// String objects, whose "[[PrimitiveValue]]" member (attributes 0) holds the
// wrapped value. A String wrapper answers its code units as the index
// properties "0", "1", ... (enumerable, read-only) through its own hook;
// they are supplied on lookup rather than stored as members, so reading an
// index never adds a name.
#pragma once

#include <cstdint>

#include "core/values/builtin_function.h"
#include "lang/objects/script_object.h"

void JS_Boolean_call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Boolean_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_Construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Code 2 from the conversion is passed on as a pending exception.
void JS_String_Construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_GetOwnProperty(KXObjectBase* object, RValue* out, const char* name);
void JS_String_Delete(KXObjectBase* object, RValue* out, const char* name, bool strict);

// UTF-16 code units of a UTF-8 text: the count, and the unit at an index (0
// out of range).
int32_t JS_CodeUnitCount(const char* text);
uint16_t JS_CodeUnitAt(const char* text, int64_t index);
// The code-unit count of a String wrapper, -1 for any other object.
int32_t JS_StringWrapperLength(KXObjectBase* object);
// Releases the one-unit strings index reads hand out.
void JS_WrapperObjectsReset();
