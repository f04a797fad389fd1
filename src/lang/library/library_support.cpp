/*
 * Ties native routines, prototypes and constructors together for the library's set-ups, and reads
 * arguments and writes results for its routines. A set-up fills a prototype through JS_BindMethod,
 * then JS_LinkConstructor joins it to its constructor in both directions.
 */
#include "lang/library/library_support.h"

#include "lang/objects/global_object.h"
#include "lang/objects/standard_object.h"

namespace {
// JS_Argument points at this one value for a missing argument, so the pointer stays valid after
// the call.
const RValue kUndefined = RValue_MakeUndefined();
}  // namespace

CScriptRef* JS_BindMethod(KXObjectBase* target, const char* name, BuiltinRoutine routine, int length,
                          uint32_t attributes)
{
    CScriptRef* function = JS_NewFunction(routine, length, false);
    target->AddObject(name, function, attributes);
    return function;
}

KXObjectBase* JS_NewPlainObject(KXObjectBase* prototype, const char* className)
{
    RValue holder = RValue_MakeUndefined();
    return JS_NewStandardObject(&holder, prototype, className);
}

void JS_LinkConstructor(CScriptRef* constructor, KXObjectBase* prototype, uint32_t constructorAttributes,
                        uint32_t memberAttributes, const char* globalName)
{
    prototype->AddObject("constructor", constructor, constructorAttributes);
    // The slot is filled in place, so its old value is released before the fields are overwritten.
    // Without a slot only the link from prototype to constructor is made.
    if (RValue* member = constructor->GetSlot(MEMBER_PROTOTYPE)) {
        RValue_Free(member);
        member->v64 = 0;
        member->pObj = prototype;
        member->kind = VALUE_OBJECT;
        member->flags = memberAttributes;
    }
    if (KXObjectBase* global = GlobalObject_Get()) global->AddObject(globalName, constructor, 0);
}

void JS_SetResultBool(RValue* result, bool flag)
{
    RValue_Free(result);
    result->v64 = 0;
    result->val = flag ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

void JS_SetResultReal(RValue* result, double number)
{
    if (result->IsHeavy()) RValue_Free(result);
    *result = RValue_MakeReal(number);
}

void JS_SetResultObject(RValue* result, KXObjectBase* object)
{
    RValue_Free(result);
    result->v64 = 0;
    result->pObj = object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

void JS_SetResultText(RValue* result, const char* text)
{
    RValue_SetString(result, text);
    result->flags = 0;
}

const RValue* JS_Argument(int argc, const RValue* args, int i) { return i < argc ? &args[i] : &kUndefined; }

KXObjectBase* JS_ObjectArgument(int argc, const RValue* args, int i)
{
    // The count is tested first, since args[i] may be read only below argc.
    if (i >= argc || args[i].Kind() != VALUE_OBJECT) return nullptr;
    return args[i].pObj;
}
