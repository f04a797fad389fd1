/*
 * Builds the Array prototype and constructor and ties them together. JS_InitArrayObjects stores
 * the prototype in JS_Prototypes().array, fills it from a table of names and routines, then gives
 * the constructor its own table and links the two under the name Array. A plain call goes straight
 * to JS_Array_Construct, while construction reaches it through construct, which also hands back
 * the stored prototype.
 */
#include <iterator>

#include "lang/library/array_methods.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/function_call.h"
#include "lang/library/library_setups.h"
#include "lang/objects/standard_object.h"

namespace {

const JSMethodEntry kArrayPrototypeMethods[] = {
    {"toString", JS_Array_toString, 0},     {"toLocaleString", JS_Array_toLocaleString, 0},
    {"concat", JS_Array_concat, 1},         {"join", JS_Array_join, 0},
    {"pop", JS_Array_pop, 0},               {"push", JS_Array_push, 1},
    {"reverse", JS_Array_reverse, 0},       {"shift", JS_Array_shift, 0},
    {"slice", JS_Array_slice, 2},           {"sort", JS_Array_sort, 1},
    {"splice", JS_Array_splice, 2},         {"unshift", JS_Array_unshift, 1},
    {"indexOf", JS_Array_indexOf, 1},       {"lastIndexOf", JS_Array_lastIndexOf, 1},
    {"every", JS_Array_every, 1},           {"some", JS_Array_some, 1},
    {"forEach", JS_Array_forEach, 1},       {"map", JS_Array_map, 1},
    {"filter", JS_Array_filter, 1},         {"reduce", JS_Array_reduce, 1},
    {"reduceRight", JS_Array_reduceRight, 1},
};

const JSMethodEntry kArrayConstructorMethods[] = {{"isArray", JS_Array_isArray, 0}};

// Constructing runs the same routine as calling.
KXObjectBase* construct(RValue* result, KXObjectBase*, void*, int argc, RValue* args)
{
    JS_Array_Construct(result, nullptr, nullptr, argc, args);
    return JS_Prototypes().array;
}

}  // namespace

void JS_InitArrayObjects()
{
    KXObjectBase* prototype = JS_NewLibraryPrototype("[[Array]]");
    JS_Prototypes().array = prototype;
    // Prototype methods carry the configurable and writable flags, while isArray further down is
    // added with none.
    JS_AddMethodTable(prototype, kArrayPrototypeMethods, static_cast<int>(std::size(kArrayPrototypeMethods)),
                      FLAG_CONFIGURABLE | FLAG_WRITABLE);
    CScriptRef* constructor = JS_NewFunction(JS_Array_Construct, 0, true);
    constructor->construct = construct;
    // The count is written out as 1, so another entry in kArrayConstructorMethods needs it raised
    // as well.
    JS_AddMethodTable(constructor, kArrayConstructorMethods, 1, 0);
    JS_LinkConstructor(constructor, prototype, 0, 0, "Array");
}
