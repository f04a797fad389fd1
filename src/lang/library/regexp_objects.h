// RegExp objects: construction (also the routine of RegExp called as a
// function), "toString" and "test", the search step that keeps "lastIndex",
// and the String methods "search" and "replace". The object owns its
// compiled pattern in its regex field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/values/builtin_function.h"
#include "lang/library/regex_engine.h"
#include "lang/objects/script_object.h"

void JS_RegExp_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_RegExp_toString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Searches from "lastIndex" when global, else from 0; never changes it.
void JS_RegExp_test(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_search(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// A global pattern replaces every match.
void JS_String_replace(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

bool JS_IsRegExp(const RValue* value);
// A flag of a RegExp ("global", "ignoreCase", "multiline"); an absent one is
// false. The RegExp prototype has the class but neither pattern nor flags:
// its calls answer as a search that found nothing, not as a wrong kind.
bool JS_RegExpFlag(KXObjectBase* regexp, const char* name);
// One search from start: the end of the match with "lastIndex" set to it,
// or -1 with "lastIndex" 0. A search error goes to the error console and
// counts as no match; so does one that ran past a limit on its work (the
// call's budget, shared by all the searches of one built-in call, which then
// end at once).
int64_t JS_RegExpSearch(KXObjectBase* regexp, const char* subject, size_t length, RegexMatch* match, int32_t* groups,
                        size_t start, RegexBudget* budget);
// One search with its errors written to the error console ("unkown error"
// for codes without a line of their own) as above: the group answer, 0 for
// none.
int JS_RegExpRun(KXObjectBase* regexp, const char* subject, size_t length, size_t start, RegexMatch* match,
                 RegexBudget* budget);

// "exec": one search from "lastIndex" (global) or 0; a match array with
// "index" and "input", or null.
void JS_RegExp_exec(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// String "match": exec's result, or for a global pattern the array of every
// whole match (null when none).
void JS_String_match(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// String "split" by a text (byte positions; an empty separator splits by
// character) or by a pattern, whose capture groups join the pieces.
void JS_String_split(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The pattern half of split: pieces of subject[0, length) appended to the
// array's store, at most limit of them.
void JS_SplitByRegExp(KXObjectBase* array, KXObjectBase* regexp, const char* subject, uint32_t limit, size_t length);

// Releases a RegExp's compiled pattern (the object runtime's regex hook).
void JS_RegExpFree(void* regex, void* study);
