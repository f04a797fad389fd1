// Small helpers the standard library's set-ups and routines share: binding
// native methods, the constructor pattern, and writing results.
#pragma once

#include <cstdint>

#include "core/values/builtin_function.h"
#include "lang/objects/function_call.h"
#include "lang/objects/script_object.h"

// The attributes of a library method: writable and configurable, not enumerable.
constexpr uint32_t kMethodAttributes = FLAG_CONFIGURABLE | FLAG_WRITABLE;

// A native function object with its "length", added to target under name.
CScriptRef* JS_BindMethod(KXObjectBase* target, const char* name, BuiltinRoutine routine, int length,
                          uint32_t attributes);

// A new plain object with the standard set-up and the given prototype.
KXObjectBase* JS_NewPlainObject(KXObjectBase* prototype, const char* className);

// The constructor pattern's closing steps: prototype "constructor" (with its
// attributes), the constructor's member 0 (with its attributes), and the
// global name (attributes 0).
void JS_LinkConstructor(CScriptRef* constructor, KXObjectBase* prototype, uint32_t constructorAttributes,
                        uint32_t memberAttributes, const char* globalName);

// Construct hook that runs a built-in routine with the constructor as self;
// answers the new object's prototype.
template <BuiltinRoutine Routine>
KXObjectBase* JS_ConstructWith(RValue* result, KXObjectBase* function, void*, int argc, RValue* args)
{
    Routine(result, JS_AsSelf(function), nullptr, argc, args);
    return result->Kind() == VALUE_OBJECT && result->pObj != nullptr ? result->pObj->prototype : nullptr;
}

// Results: the old value is released first.
void JS_SetResultBool(RValue* result, bool flag);
void JS_SetResultReal(RValue* result, double number);
void JS_SetResultObject(RValue* result, KXObjectBase* object);
void JS_SetResultText(RValue* result, const char* text);

// Argument i when present, else undefined (a view: never released).
const RValue* JS_Argument(int argc, const RValue* args, int i);
// The object argument i holds, null when missing or no object.
KXObjectBase* JS_ObjectArgument(int argc, const RValue* args, int i);
