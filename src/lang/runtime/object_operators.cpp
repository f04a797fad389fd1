/*
 * Carries out construction, instanceof and the start of a for-in loop, each reading its operands
 * from args and writing its answer to result. The first two raise a reference error for a missing
 * or unset operand and a type error for one of the wrong kind, then work through the function's
 * own construct or hasInstance pointer. For-in answers undefined for unset, undefined and null,
 * and otherwise hands a PropertyIterator to the iterator table.
 */
#include "lang/runtime/object_operators.h"

#include "lang/objects/conversions.h"
#include "lang/objects/exceptions.h"
#include "lang/gc/gc.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/property_iterator.h"
#include "lang/objects/script_object.h"

void F_JS_New(RValue* result, CInstance*, CInstance* other, int argc, RValue* args)
{
    if (argc >= 1 && args[0].Kind() == VALUE_OBJECT) {
        KXObjectBase* function = args[0].pObj;
        if (function == nullptr || function->kind != OBJECT_KIND_FUNCTION) {
            JS_ThrowTypeError("Trying to construct something that isn't a function");
            return;
        }
        auto* ref = static_cast<CScriptRef*>(function);
        if (ref->construct == nullptr) {
            JS_ThrowTypeError("Trying to construct something that does not have a constructor");
            return;
        }
        GC_PushContainer(function);
        // args[0] is the function itself, so the constructor gets the rest: new F(1, 2) arrives
        // with argc 3 and calls construct with 2 arguments.
        ref->construct(result, function, other, argc - 1, args + 1);
        GC_PopContainer();
        return;
    }
    if (argc < 1 || args[0].Kind() == VALUE_UNSET) JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    else JS_ThrowTypeError("Trying to construct something which isn't an object");
}

void F_JS_InstanceOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue unset = RValue_MakeUndefined();
    unset.kind = VALUE_UNSET;
    // The right-hand side comes first, in args[0]. A missing operand points at the local unset
    // value, so a short call ends in a reference error instead of reading past args.
    RValue* constructor = argc > 0 ? &args[0] : &unset;
    RValue* value = argc > 1 ? &args[1] : &unset;
    if (value->Kind() == VALUE_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (constructor->Kind() == VALUE_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // False is stored before the remaining checks, so the return for a null function and a
    // hasInstance answer of 0 need no further write.
    RValue_Free(result);
    result->v64 = 0;
    result->val = 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
    if (constructor->Kind() != VALUE_OBJECT) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    KXObjectBase* function = constructor->pObj;
    if (function == nullptr) return;
    if (function->kind != OBJECT_KIND_FUNCTION) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* ref = static_cast<CScriptRef*>(function);
    if (ref->hasInstance == nullptr) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // An answer of 1 means true, 2 means the left side was no object, and 0 keeps the stored
    // false.
    const int answer = ref->hasInstance(function, value);
    if (answer == 2) JS_ThrowTypeError("Left-hand side of instanceof is not an object");
    else if (answer == 1) result->val = 1.0;
}

void F_JS_ForInIterator(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t kind = argc > 0 ? args[0].Kind() : VALUE_UNDEFINED;
    RValue_Free(result);
    RValue_SetUndefined(*result);
    if (kind == VALUE_UNDEFINED || kind == VALUE_NULL || kind == VALUE_UNSET) return;
    RValue object = RValue_MakeUndefined();
    if (F_JS_ToObject(&object, &args[0]) != 0 || object.Kind() != VALUE_OBJECT || object.pObj == nullptr) {
        RValue_Free(&object);
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    auto* iterator = new PropertyIterator();
    iterator->InitEnumerable(object.pObj);
    iterator->walkPrototypes = 1;
    RValue_Free(&object);
    IteratorTable_Add(result, iterator);
}
