/*
 * Creates the function prototype and constructor, and makes bound functions. JS_Function_bind does
 * not wrap its target: it copies it into a new function object that runs the same code, and stores
 * the self and the leading arguments with it. A function bound twice therefore carries one merged
 * argument list instead of a chain. JS_InitFunctionObjects takes the object prototype as already
 * made and records the function prototype, which JS_Function_bind later gives to bound functions.
 */
#include "lang/library/function_objects.h"

#include <algorithm>

#include "core/values/number_convert.h"
#include "core/values/value_predicates.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/library/library_support.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/standard_object.h"
#include "script/variables/global_variables.h"

namespace {

// Returning null means that constructing through Function yields no object.
KXObjectBase* construct_nothing(RValue*, KXObjectBase*, void*, int, RValue*) { return nullptr; }

KXObjectBase* global_scope() { return static_cast<KXObjectBase*>(Variable_GlobalObject()); }

// The self a bound function runs with: an object as it is, a primitive's
// wrapper, else the global scope object.
KXObjectBase* bound_self(int argc, RValue* args)
{
    // A null object pointer, a value that JS_IsPrimitive rejects and a failed wrapping all end at
    // the global scope object. A wrapper that is made is handed to the caller, so it is not freed
    // here.
    const RValue* value = JS_Argument(argc, args, 0);
    if (value->Kind() == VALUE_OBJECT) return value->pObj != nullptr ? value->pObj : global_scope();
    if (!JS_IsPrimitive(value)) return global_scope();
    RValue wrapper = RValue_MakeUndefined();
    if (F_JS_ToObject(&wrapper, value) == 0 && wrapper.Kind() == VALUE_OBJECT && wrapper.pObj != nullptr)
        return wrapper.pObj;
    return global_scope();
}

}  // namespace

void JS_EmptyRoutine(RValue*, CInstance*, CInstance*, int, RValue*) {}

void JS_ReturnUndefined(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Free(result);
    RValue_SetUndefined(*result);
}

void JS_InitFunctionObjects()
{
    RValue holder = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&holder);
    auto* prototype = static_cast<CScriptRef*>(holder.pObj);
    JS_StandardSetup(prototype, JS_Prototypes().object, "[[Function]]");
    JS_Prototypes().function = prototype;
    JS_BindMethod(prototype, "toString", JS_Function_toString, 0, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    JS_BindMethod(prototype, "apply", JS_Function_apply, 1, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    JS_BindMethod(prototype, "call", JS_Function_call, 1, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    JS_BindMethod(prototype, "bind", JS_Function_bind, 1, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    // The prototype is itself callable and answers undefined.
    prototype->routine = JS_ReturnUndefined;
    prototype->AddReal("length", 0, 0);

    CScriptRef* constructor = JS_NewFunction(JS_EmptyRoutine, 0, false);
    constructor->construct = construct_nothing;
    JS_LinkConstructor(constructor, prototype, 0, FLAG_CONFIGURABLE | FLAG_WRITABLE, "Function");
}

void JS_Function_bind(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* target = JS_SelfObject(self);
    if (target == nullptr || target->kind != OBJECT_KIND_FUNCTION) {
        JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
        return;
    }
    auto* from = static_cast<CScriptRef*>(target);
    RValue holder = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&holder);
    auto* bound = static_cast<CScriptRef*>(holder.pObj);
    // The copy comes first so that the settings below replace what came from the target.
    bound->CopyMembersFrom(from);
    JS_StandardSetup(bound, JS_Prototypes().function, "Function");
    bound->script = from->script;
    bound->routine = from->routine;
    bound->code = from->code;
    bound->capturedScope = from->capturedScope;
    bound->hasInstance = JS_FunctionHasInstance;

    KXObjectBase* thrower = JS_NewAccessorPair(JS_ThrowTypeErrorRoutine, JS_ThrowTypeErrorRoutine);
    bound->AddObject("caller", thrower, 0);
    thrower = JS_NewAccessorPair(JS_ThrowTypeErrorRoutine, JS_ThrowTypeErrorRoutine);
    bound->AddObject("arguments", thrower, 0);

    if (RValue* length = bound->FindSlot("length"); length != nullptr && length->Kind() != VALUE_UNSET) {
        RValue number = RValue_MakeReal(0.0);
        JS_ToNumber(&number, length);
        // argc counts the self too, so argc - 1 arguments are bound. With a length of 3,
        // bind(self, a) gives 3 + 1 - 2 = 2; binding more arguments than were declared stops at 0.
        // The sum is made in 64 bits so that the + 1 cannot overflow.
        const int64_t declared = Number_TruncInt32(number.val);
        const double adjusted = static_cast<double>(std::max<int64_t>(0, declared + 1 - argc));
        RValue_Free(length);
        length->v64 = 0;
        length->val = adjusted;
        length->kind = VALUE_REAL;
    }

    // Binding a bound function keeps what its target was bound to: its self,
    // and its arguments before the new ones.
    KXObjectBase* inner = JS_BoundArguments(from);
    const int inner_count = inner != nullptr ? inner->slotCount : 0;
    bound->boundThis.v64 = 0;
    bound->boundThis.pObj = from->boundThis.Kind() == VALUE_OBJECT ? from->boundThis.pObj : bound_self(argc, args);
    bound->boundThis.flags = 0;
    bound->boundThis.kind = VALUE_OBJECT;

    // For f.bind(a, 1).bind(b, 2, 3) inner_count is 1 and argc is 3, so count is 3 and the list
    // becomes 1, 2, 3.
    const int count = inner_count + (argc > 1 ? argc - 1 : 0);
    RValue list = RValue_MakeUndefined();
    JS_ArrayCreate(&list, count);
    KXObjectBase* store = list.pObj->GetSlot(MEMBER_ELEMENT_STORE)->pObj;
    // The elements are written straight into the store, so its slot count is set by hand.
    store->slotCount = count;
    for (int i = 0; i < count; ++i) {
        RValue* element = store->GetSlot(i);
        const RValue* from_inner = i < inner_count ? inner->GetSlot(i) : nullptr;
        if (i < inner_count) {
            if (from_inner != nullptr) element->CopyFrom(*from_inner);
        } else {
            // args[0] is the self, so the first new argument is args[1].
            element->CopyFrom(args[i - inner_count + 1]);
        }
        // Set after the copy, so these attributes hold whatever the copied value carried.
        element->flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    }
    bound->AddValue("[[BoundArgs]]", &list, 0);
    JS_SetResultObject(result, bound);
}
