/*
 * Builds the function objects of a method table and the blank prototypes that library set-ups fill
 * in.
 */
#include "lang/library/library_setups.h"

#include "lang/calls/function_call.h"
#include "lang/calls/object_runtime.h"
#include "lang/objects/standard_object.h"

void JS_AddMethodTable(KXObjectBase* object, const JSMethodEntry* entries, int count, uint32_t attributes)
{
    for (int i = 0; i < count; ++i)
        object->AddObject(entries[i].name, JS_NewFunction(entries[i].routine, entries[i].length, false), attributes);
}

KXObjectBase* JS_NewLibraryPrototype(const char* className)
{
    RValue holder = RValue_MakeUndefined();
    KXObjectBase* prototype = JS_NewStandardObject(&holder, JS_Prototypes().object, "Object");
    // The pointer is stored, not copied, so the name must outlive the prototype.
    prototype->className = className;
    return prototype;
}

