/*
 * Keeps one shared record of prototypes and readies objects for scripts: a new object is made in
 * the caller's value, then given its prototype, class name and default property hooks.
 */
#include "lang/objects/standard_object.h"

#include "lang/objects/property_define.h"
#include "script/code/variables.h"

namespace {
JSPrototypes g_prototypes;
}  // namespace

JSPrototypes& JS_Prototypes() { return g_prototypes; }
void JS_PrototypesReset() { g_prototypes = JSPrototypes(); }

void JS_StandardSetup(KXObjectBase* object, KXObjectBase* prototype, const char* className)
{
    object->prototype = prototype;
    object->flags |= OBJECT_EXTENSIBLE;
    object->className = className;
    object->getOwnProperty = JS_DefaultGetOwnProperty;
    object->deleteProperty = JS_DefaultDelete;
    object->defineOwnProperty = JS_DefaultDefineOwnProperty;
}

KXObjectBase* JS_NewStandardObject(RValue* out, KXObjectBase* prototype, const char* className)
{
    RValue_SetNewObject(out);
    // RValue_SetNewObject sets only the kind and payload, so attribute bits already in out would
    // otherwise survive.
    out->flags = 0;
    JS_StandardSetup(out->pObj, prototype, className);
    return out->pObj;
}

void JS_AddConstructorPrototype(KXObjectBase* owner, const char* className)
{
    KXObjectBase* holder = KXObjectBase::Allocate(Variable_InstanceCount(), VALUE_UNSET, false);
    holder->prototype = g_prototypes.object;
    holder->className = className;
    holder->AddObject("constructor", owner, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    RValue* member = owner->GetSlot(MEMBER_PROTOTYPE);
    // GetSlot answers null when the owner has a slot array without element 0; the holder is then
    // not attached.
    if (member == nullptr) return;
    // The old value must be released before its payload is overwritten.
    RValue_Free(member);
    member->pObj = holder;
    member->kind = VALUE_OBJECT;
    member->flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
}
