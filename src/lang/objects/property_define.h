// The default own-property, delete and define hooks of standard objects,
// [[Get]], SameValue, descriptor conversions and accessor pairs. A data
// descriptor is a value whose flags word carries its attributes; an
// accessor descriptor is an accessor-pair object (member 0 getter, member 1
// setter, each of kind Accessor); an absent one has kind Unset.
#pragma once

#include "core/values/builtin_function.h"
#include "lang/objects/script_object.h"
#include "script/variables/builtin_variables.h"

// Define codes.
constexpr int DEFINE_REFUSED = 0;
constexpr int DEFINE_DONE = 1;
constexpr int DEFINE_REFUSED_STRICT = 2;

// A bitwise copy of the member (no reference taken), Unset when absent. A
// name that no object has ever defined is not added to the name table.
void JS_DefaultGetOwnProperty(KXObjectBase* object, RValue* out, const char* name);
// [[Get]] with getters called with the receiver as self. Unlike the lookups
// the result is always the caller's to release; out is overwritten.
void JS_Get(KXObjectBase* receiver, RValue* out, const char* name);
// out becomes a Bool; strict deletes of non-configurable members throw.
void JS_DefaultDelete(KXObjectBase* object, RValue* out, const char* name, bool strict);
// The define hook of the first object along the chain that has one, else the default.
int JS_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool strict);
// Never throws: callers throw on DEFINE_REFUSED_STRICT.
int JS_DefaultDefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool strict);
// The rules of redefining a present property (current) with a descriptor:
// refused, nothing to change, or store with *attributes.
constexpr int DEFINE_CHECK_REFUSED = 0;
constexpr int DEFINE_CHECK_STORE = 1;
constexpr int DEFINE_CHECK_UNCHANGED = 2;
int JS_DefineCheck(const RValue* current, const RValue* descriptor, uint32_t* attributes);
// Releases the cell's value and stores a copy of the descriptor with the
// attributes, keeping the cell's owner-tag bits.
void JS_StoreMember(RValue* cell, const RValue* descriptor, uint32_t attributes);
bool JS_SameValue(const RValue* a, const RValue* b);
// 0 valid, 1 invalid. The descriptor is a bitwise view (not referenced).
int JS_ToPropertyDescriptor(RValue* out, const RValue* value);
// A new descriptor object; out unchanged for an undefined or unset property.
void JS_FromPropertyDescriptor(RValue* out, const RValue* property);
KXObjectBase* JS_NewAccessorPair(BuiltinRoutine getter, BuiltinRoutine setter);
// Built-in variable accessors seen as properties; either may be null.
KXObjectBase* JS_NewAccessorPairCpp(BuiltinGetter getter, BuiltinSetter setter);

void F_JS_Delete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
