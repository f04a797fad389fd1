/*
 * Connects the object layer to the layers below it by filling their hook tables with functions
 * they can call for getters, setters, conversions and text. The small adapters at the top fit the
 * hooks' signatures to the JS_ routines. Runner_InstallAll runs the install and
 * Runner_ResetInstalled the reset; a change of game installs again in the same process, so each
 * install step must stay repeatable.
 */
#include "lang/runtime/object_runtime.h"

#include "core/values/number_convert.h"
#include "core/values/value_text.h"
#include "core/values/value_predicates.h"
#include "lang/objects/arguments_object.h"
#include "lang/library/builtin_objects.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/runtime/interpreter_ops.h"
#include "lang/objects/interpreter_seam.h"
#include "lang/objects/property_define.h"
#include "lang/library/regexp_objects.h"
#include "lang/objects/standard_object.h"
#include "lang/objects/wrapper_objects.h"
#include "lang/runtime/entry_points.h"
#include "lang/objects/exception_state.h"
#include "lang/gc/gc.h"
#include "lang/objects/script_object.h"
#include "script/code/script_object.h"

namespace {

bool is_method(const KXObjectBase* object) { return object->kind == OBJECT_KIND_FUNCTION; }

bool is_accessor_pair(const KXObjectBase* object) { return object->kind == OBJECT_KIND_ACCESSOR_PAIR; }

void new_builtin_ref(RValue* out, BuiltinRoutine routine)
{
    // The cast below relies on this call having made out->pObj a CScriptRef. Only routine is set
    // here.
    RValue_SetNewScriptRef(out);
    static_cast<CScriptRef*>(out->pObj)->routine = routine;
}

// Wraps a bare accessor pair as an object value, the form JS_CallGetter and JS_CallSetter take. No
// reference is added and the callers never free the value, so the pair must outlive the call.
RValue pair_value(KXObjectBase* pair)
{
    RValue value = RValue_MakeUndefined();
    value.pObj = pair;
    value.kind = VALUE_OBJECT;
    return value;
}

void call_getter(KXObjectBase* pair, CInstanceBase* owner, RValue* out)
{
    const RValue value = pair_value(pair);
    // The cast is unchecked: owner must really be a KXObjectBase.
    JS_CallGetter(static_cast<KXObjectBase*>(owner), out, &value);
}

void call_setter(KXObjectBase* pair, CInstanceBase* owner, RValue* assigned)
{
    const RValue value = pair_value(pair);
    JS_CallSetter(static_cast<KXObjectBase*>(owner), assigned, &value);
}

// Text of an object for the value printer: its toString when callable.
void call_to_string(KXObjectBase* object, RValue* result)
{
    RValue method = RValue_MakeUndefined();
    JS_Get(object, &method, "toString");
    // When toString is missing or not callable, result keeps whatever the caller put there.
    if (JS_IsCallable(&method)) {
        RValue_SetUndefined(*result);
        JS_CallFunction(object, result, method.pObj, 0, nullptr);
    }
    // Freed only after the call, which still uses method.pObj.
    RValue_Free(&method);
}

}  // namespace

void ScriptObjects_Install()
{
    RValue_SetIsMethodHook(is_method);
    ScriptObjectHooks hooks;
    hooks.pushContainer = GC_PushContainer;
    hooks.popContainer = GC_PopContainer;
    hooks.newBuiltinRef = new_builtin_ref;
    hooks.isAccessorPair = is_accessor_pair;
    hooks.callGetter = call_getter;
    hooks.callSetter = call_setter;
    hooks.enclosingArgument = JS_EnclosingArgument;
    ScriptObject_SetHooks(hooks);
    ValueTextHooks text;
    // Gives the address of the object's own mark, so the text layer can change it as well as read
    // it.
    text.visitMark = [](KXObjectBase* object) { return &object->visitMark; };
    text.callToString = call_to_string;
    ValueText_SetHooks(text);
    // Objects convert in the argument fetchers and operators.
    JSConversionHooks conversions;
    conversions.toPrimitive = F_JS_ToPrimitive;
    conversions.throwTypeError = JS_ThrowTypeError;
    JS_SetConversionHooks(conversions);
    // RegExp objects own their compiled pattern.
    ScriptObjects_SetRegexFree(JS_RegExpFree);
    // Script calls that use "arguments" get their arguments object.
    JS_SetArgumentsObjectMaker(JS_MakeArgumentsObject);
}

void ScriptObjects_Reset()
{
    // The global object is forgotten before GC_Reset disposes the objects, so its pointer is not
    // left pointing at freed memory.
    GlobalObject_Forget();
    GC_Reset();
    ScriptObjects_SetCreationTrace(false);
    JS_ExceptionReset();
    JS_ResetInterpreterLink();
    JS_BuiltinObjectsReset();
    JS_PrototypesReset();
    JS_WrapperObjectsReset();
    JS_ResetConversionHooks();
}
