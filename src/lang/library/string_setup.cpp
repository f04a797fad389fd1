/*
 * Builds the String prototype and constructor and ties them together under the name "String". The
 * constructor has two routes: a plain call runs JS_String_call and yields text, while construction
 * goes through construct_string and yields a wrapper object. The prototype is stored in
 * JS_Prototypes first, where construct_string later finds it.
 */
#include <iterator>

#include "lang/library/date_object.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/library/library_setups.h"
#include "lang/library/regexp_objects.h"
#include "lang/objects/standard_object.h"
#include "lang/library/string_methods.h"
#include "lang/objects/wrapper_objects.h"

namespace {

// "toString" and "valueOf" share one routine, since both answer the primitive value of a String
// object.
const JSMethodEntry kStringPrototypeMethods[] = {
    {"toString", JS_String_toString, 0},   {"valueOf", JS_String_toString, 0},
    {"charAt", JS_String_charAt, 1},       {"charCodeAt", JS_String_charCodeAt, 1},
    {"concat", JS_String_concat, 1},       {"indexOf", JS_String_indexOf, 1},
    {"lastIndexOf", JS_String_lastIndexOf, 1}, {"localeCompare", JS_String_localeCompare, 1},
    {"match", JS_String_match, 1},         {"replace", JS_String_replace, 2},
    {"search", JS_String_search, 1},       {"slice", JS_String_slice, 2},
    {"split", JS_String_split, 2},         {"substring", JS_String_substring, 2},
    {"toLowerCase", JS_String_toLowerCase, 0}, {"toLocaleLowerCase", JS_Unimplemented, 0},
    {"toUpperCase", JS_String_toUpperCase, 0}, {"toLocaleUpperCase", JS_Unimplemented, 0},
    {"trim", JS_String_trim, 0},
};

const JSMethodEntry kStringConstructorMethods[] = {{"fromCharCode", JS_String_fromCharCode, 1}};

// JS_String_Construct fills result without a receiver; the return value is the prototype, not the
// new object.
KXObjectBase* construct_string(RValue* result, KXObjectBase*, void*, int argc, RValue* args)
{
    JS_String_Construct(result, nullptr, nullptr, argc, args);
    return JS_Prototypes().string;
}

}  // namespace

void JS_InitStringObjects()
{
    KXObjectBase* prototype = JS_NewLibraryPrototype("[[String]]");
    JS_Prototypes().string = prototype;
    // Attributes 0 leave out the writable and configurable flags that the methods below receive.
    prototype->AddReal("length", 0, 0);
    prototype->AddString("[[PrimitiveValue]]", "", 0);
    JS_AddMethodTable(prototype, kStringPrototypeMethods, static_cast<int>(std::size(kStringPrototypeMethods)),
                      FLAG_CONFIGURABLE | FLAG_WRITABLE);
    CScriptRef* constructor = JS_NewFunction(JS_String_call, 1, true);
    constructor->construct = construct_string;
    // The count is written out as 1, so it has to grow along with kStringConstructorMethods.
    JS_AddMethodTable(constructor, kStringConstructorMethods, 1, 0);
    JS_LinkConstructor(constructor, prototype, 0, 0, "String");
}
