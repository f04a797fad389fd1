// The Object constructor, its static methods and the methods of
// Object.prototype. Misuse throws TypeError, mostly "NoMessage".
#pragma once

#include "core/values/builtin_function.h"
#include "lang/objects/script_object.h"

// Creates Object.prototype (which also becomes the prototype of the
// Function prototype, the global object and the zk object) and the Object
// constructor, and binds "Object" on the global object.
void JS_InitObject();

void JS_Object_call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

void JS_Object_toString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_toLocaleString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_valueOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_hasOwnProperty(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_isPrototypeOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_propertyIsEnumerable(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

void JS_Object_getPrototypeOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_getOwnPropertyDescriptor(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_getOwnPropertyNames(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_create(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_defineProperty(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_defineProperties(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_seal(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_freeze(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_preventExtensions(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_isSealed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_isFrozen(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_isExtensible(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_keys(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The Object constructor as a value (null before the start-up).
KXObjectBase* JS_ObjectConstructor();
void JS_ObjectConstructorReset();
