// RegExp objects: construction (also the routine of RegExp called as a
// function), "toString" and "test", the search step that keeps "lastIndex",
// and the String methods "search" and "replace". The object owns its
// compiled pattern in its regex field.
#pragma once

#include <cstddef>

#include "core/builtin_function.h"
#include "lang/regex_engine.h"
#include "lang/script_object.h"

void JS_RegExp_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_RegExp_toString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Searches from "lastIndex" when global, else from 0; never changes it.
void JS_RegExp_test(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_search(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// A global pattern replaces every match.
void JS_String_replace(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

bool JS_IsRegExp(const RValue* value);
// One search from start: the end of the match with "lastIndex" set to it,
// or -1 with "lastIndex" 0. Search errors go to the error console.
int64_t JS_RegExpSearch(KXObjectBase* regexp, const char* subject, size_t length, RegexMatch* match, int32_t* groups,
                        size_t start);
// Releases a RegExp's compiled pattern (the object runtime's regex hook).
void JS_RegExpFree(void* regex, void* study);
