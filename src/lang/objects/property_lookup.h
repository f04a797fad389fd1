// Property lookup along prototype chains and assignment. An object without
// its own get-own-property (or define) hook uses the first one found along
// its prototype chain, applied to the object asked. Lookup results are
// bitwise copies of member cells (no reference taken): the caller must not
// release them. Attributes live in the value's flags word (1 enumerable,
// 2 configurable, 4 writable).
#pragma once

#include "lang/objects/script_object.h"

// Unset when no object on the chain has a hook.
void JS_GetOwnProperty(KXObjectBase* object, RValue* out, const char* name);
// The first result along the chain that is not Unset; Unset when none.
void JS_GetProperty(KXObjectBase* object, RValue* out, const char* name);
bool JS_CanPut(KXObjectBase* object, const char* name);
// [[Put]]: a refused assignment throws TypeError "NoMessage" with throwFlag.
void JS_Put(KXObjectBase* object, const RValue* value, const char* name, bool throwFlag);

// 0 and the object copied for an object value; 1 otherwise (primitives are
// not wrapped), out untouched.
int JS_ToObjectNoWrap(RValue* out, const RValue* value);
bool JS_IsDataProperty(const RValue* value);
// The value holds an accessor-pair object.
bool JS_IsAccessorPair(const RValue* value);
// The getter (member 0) or setter (1) of a pair, or null: byte code can
// write a pair's members, so a cell counts only while it holds a function.
KXObjectBase* JS_AccessorFunction(KXObjectBase* pair, int member);
// instanceof of function objects: 0 no, 1 yes, 2 the "prototype" member
// holds no object.
int JS_FunctionHasInstance(KXObjectBase* function, RValue* value);

// The text of a member id of the object (the global object's ids are global
// variable slots while the object runtime is off).
const char* JS_MemberName(const KXObjectBase* object, int32_t id);
