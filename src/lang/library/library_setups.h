// Set-up steps of the standard library that the object runtime's start-up
// runs in its fixed order: each builds a prototype with its methods and a
// constructor, keeps the prototype in JS_Prototypes() and adds the
// constructor to the global object under its name. The Object and Function
// prototypes must exist first.
#pragma once

#include "core/values/builtin_function.h"
#include "lang/library/library_support.h"
#include "lang/objects/script_object.h"

void JS_InitArrayObjects();
void JS_InitStringObjects();
void JS_InitRegExpObjects();

// A method table: each entry becomes a native function object with its
// "length", added in order with the attributes.
struct JSMethodEntry {
    const char* name;
    BuiltinRoutine routine;
    int length;
};
void JS_AddMethodTable(KXObjectBase* object, const JSMethodEntry* entries, int count, uint32_t attributes);

// A new prototype for a constructor: class "Object" first, as the steps
// require, then its own class name. JS_LinkConstructor (library_support.h)
// closes the pattern.
KXObjectBase* JS_NewLibraryPrototype(const char* className);
