// The prototypes the standard library's start-up provides (null until it
// runs) and the set-up every script-visible object the runtime makes gets:
// a prototype, extensible, a class name and the default property hooks.
#pragma once

#include "lang/objects/script_object.h"

enum JSErrorKind : int {
    JS_ERROR = 0,
    JS_EVAL_ERROR,
    JS_RANGE_ERROR,
    JS_REFERENCE_ERROR,
    JS_SYNTAX_ERROR,
    JS_TYPE_ERROR,
    JS_URI_ERROR,
    JS_ERROR_KIND_COUNT,
};

struct JSPrototypes {
    KXObjectBase* object = nullptr;
    KXObjectBase* function = nullptr;
    KXObjectBase* array = nullptr;
    KXObjectBase* boolean = nullptr;
    KXObjectBase* number = nullptr;
    KXObjectBase* string = nullptr;
    KXObjectBase* regexp = nullptr;
    KXObjectBase* error[JS_ERROR_KIND_COUNT] = {};
};
JSPrototypes& JS_Prototypes();
void JS_PrototypesReset();

// Prototype, extensible, class name and the three default hooks.
void JS_StandardSetup(KXObjectBase* object, KXObjectBase* prototype, const char* className);
// A new plain object with the standard set-up; out is overwritten without a release.
KXObjectBase* JS_NewStandardObject(RValue* out, KXObjectBase* prototype, const char* className);
// Member 0 of function, wrapper and error objects: a new plain object whose
// "constructor" (attributes 6) is owner, prototype the object prototype.
void JS_AddConstructorPrototype(KXObjectBase* owner, const char* className);
