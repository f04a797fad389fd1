// The Boolean constructor with its prototype, and the seven error types with
// their prototypes and the shared "toString".
#pragma once

#include "core/values/builtin_function.h"
#include "lang/objects/standard_object.h"

void JS_InitBoolean();
void JS_InitErrors();
// One error kind: its prototype (kept in the runtime's prototypes, with the
// given parent) and its constructor, bound on the global object.
void JS_MakeErrorPrototype(const char* name, BuiltinRoutine constructor, KXObjectBase** keep, KXObjectBase* parent);

void JS_Boolean_toString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Boolean_valueOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Error_toString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
