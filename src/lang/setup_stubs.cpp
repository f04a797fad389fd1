// Stand-ins for the Array, String and RegExp set-ups and the Array maker,
// until the array and string support provides them: each constructor
// follows the start-up's pattern with its prototype and global name, and
// Arrays get their element store.
#include "lang/setups.h"

#include "lang/library_support.h"
#include "lang/regexp_objects.h"
#include "lang/standard_object.h"
#include "lang/string_methods.h"
#include "lang/wrapper_objects.h"
#include "script/variables.h"

namespace {

KXObjectBase* g_array_prototype = nullptr;

void array_call(RValue* result, CInstance*, CInstance*, int, RValue*) { JS_ArrayCreate(result, 0); }

}  // namespace

void JS_ArrayCreate(RValue* result, int32_t capacity)
{
    KXObjectBase* array = JS_NewPlainObject(g_array_prototype, "Array");
    KXObjectBase* store = KXObjectBase::Allocate(capacity, VALUE_UNSET, true);
    store->slotCount = 0;
    if (RValue* member = array->GetSlot(MEMBER_ELEMENT_STORE)) {
        member->v64 = 0;
        member->pObj = store;
        member->flags = 0;
        member->kind = VALUE_OBJECT;
    }
    JS_SetResultObject(result, array);
}

void JS_InitArray()
{
    g_array_prototype = JS_NewPlainObject(JS_Prototypes().object, "[[Array]]");
    CScriptRef* constructor = JS_NewFunction(array_call, 0, false);
    constructor->construct = JS_ConstructWith<array_call>;
    JS_LinkConstructor(constructor, g_array_prototype, 0, 0, "Array");
}

void JS_InitString()
{
    KXObjectBase* prototype = JS_NewPlainObject(JS_Prototypes().object, "[[String]]");
    JS_Prototypes().string = prototype;
    CScriptRef* constructor = JS_NewFunction(JS_String_call, 1, false);
    constructor->construct = JS_ConstructWith<JS_String_Construct>;
    JS_LinkConstructor(constructor, prototype, 0, 0, "String");
}

void JS_InitRegExp()
{
    KXObjectBase* prototype = JS_NewPlainObject(JS_Prototypes().object, "RegExp");
    JS_Prototypes().regexp = prototype;
    CScriptRef* constructor = JS_NewFunction(JS_RegExp_construct, 2, false);
    constructor->construct = JS_ConstructWith<JS_RegExp_construct>;
    JS_LinkConstructor(constructor, prototype, 0, FLAG_CONFIGURABLE | FLAG_WRITABLE, "RegExp");
}
