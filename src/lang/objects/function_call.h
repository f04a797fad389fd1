// Function objects (CScriptRef, object kind 3) and their calls: script
// functions run through the registered interpreter with a fresh "Locals"
// object; native ones call their routine. Calls answer 0, or 2 while a
// thrown exception unwinds to its handler (the caller returns at once).
#pragma once

#include "core/values/builtin_function.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/script_object.h"
#include "script/variables/variables.h"

constexpr int CALL_OK = 0;
constexpr int CALL_NOT_A_FUNCTION = 1;
constexpr int CALL_UNWINDING = 2;

// A built-in method: function prototype, class "Function", "length".
CScriptRef* JS_NewFunction(BuiltinRoutine routine, int length, bool withConstruct);
// A built-in variable accessor as a function: the accessor in the member
// "[[Call_Cpp_Builtin]]", no standard set-up.
CScriptRef* JS_NewCppBuiltinFunction(void* accessor, int length);
// The construct hook of built-in constructors: a new standard object.
KXObjectBase* JS_DefaultConstruct(RValue* result, KXObjectBase* function, void* unused, int argc, RValue* args);
// The construct hook of script functions: the new object is the result
// whatever the function returns.
KXObjectBase* JS_ScriptConstruct(RValue* result, KXObjectBase* function, void* unused, int argc, RValue* args);

int JS_CallFunction(KXObjectBase* self, RValue* result, KXObjectBase* function, int argc, RValue* args);
// The arguments object of a call of a script function (the interpreter's
// call of a function value and JS_CallFunction both make it here): the
// `passed` values at args, not the undefined ones laid out after them up to
// the declared length. Null when the function's code does not use one.
KXObjectBase* JS_ArgumentsOfCall(CScriptRef* function, int passed, RValue* args);
// The bound arguments of a function made by bind (the element store of its
// "[[BoundArgs]]" array, slotCount of them), null for any other function.
// Every call of the function passes them before its own.
KXObjectBase* JS_BoundArguments(CScriptRef* function);
// The id of "[[BoundArgs]]" JS_BoundArguments keeps (-1 while no such
// member name exists).
extern MemberIdKept g_bound_arguments_id;
// True where the function surely has no bound arguments, answered with no
// call: it has no member map, or no member of that name exists yet at the
// stamp the id was read at. False: ask JS_BoundArguments.
inline bool JS_SurelyUnbound(const CScriptRef* function)
{
    return function->map == nullptr ||
           (g_bound_arguments_id.stamp == Variable_NamesStamp() && g_bound_arguments_id.member < 0);
}
// CALL_NOT_A_FUNCTION when the value holds no function object.
int JS_CallMethodValue(KXObjectBase* self, RValue* result, const RValue* value, int argc, RValue* args);
// Call the getter (no argument) or the setter (the value) of an accessor
// pair value with self; nothing for anything else.
void JS_CallGetter(KXObjectBase* self, RValue* result, const RValue* pair);
void JS_CallSetter(KXObjectBase* self, const RValue* value, const RValue* pair);

// The function prototype's "toString", "apply" and "call".
void JS_Function_toString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Function_apply(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Function_call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Entry points: a function object for a script id (100000 + index), and an
// object literal from name/value pairs.
void F_JS_ScriptRef(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_NewObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Self and object pointers travel as CInstance in routine calls.
inline KXObjectBase* JS_SelfObject(CInstance* self) { return static_cast<KXObjectBase*>(Instance_Object(self)); }
inline CInstance* JS_AsSelf(KXObjectBase* object) { return Object_AsInstance(object); }

