/*
 * Builds the RegExp prototype and constructor and links them under the name "RegExp". Calling
 * RegExp and constructing one both run JS_RegExp_construct; the construct hook differs only in
 * also returning the shared prototype to its caller.
 */
#include <iterator>

#include "lang/objects/function_call.h"
#include "lang/library/library_setups.h"
#include "lang/library/regexp_objects.h"
#include "lang/objects/standard_object.h"

namespace {

const JSMethodEntry kRegExpPrototypeMethods[] = {
    {"toString", JS_RegExp_toString, 0},
    {"exec", JS_RegExp_exec, 1},
    {"test", JS_RegExp_test, 1},
};

KXObjectBase* construct_regexp(RValue* result, KXObjectBase*, void*, int argc, RValue* args)
{
    JS_RegExp_construct(result, nullptr, nullptr, argc, args);
    return JS_Prototypes().regexp;
}

}  // namespace

void JS_InitRegExpObjects()
{
    KXObjectBase* prototype = JS_NewLibraryPrototype("RegExp");
    // Stored before the constructor exists, because construct_regexp reads this slot each time it
    // runs.
    JS_Prototypes().regexp = prototype;
    JS_AddMethodTable(prototype, kRegExpPrototypeMethods, static_cast<int>(std::size(kRegExpPrototypeMethods)),
                      FLAG_CONFIGURABLE | FLAG_WRITABLE);
    CScriptRef* constructor = JS_NewFunction(JS_RegExp_construct, 2, true);
    constructor->construct = construct_regexp;
    JS_LinkConstructor(constructor, prototype, 0, FLAG_CONFIGURABLE | FLAG_WRITABLE, "RegExp");
}
