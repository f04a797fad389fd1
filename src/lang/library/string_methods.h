// The String function called without new and the String prototype methods
// that work on texts and code units. The receiver is self taken as an object
// and converted to a string; a failed conversion throws TypeError
// "NoMessage", and a pending exception from a conversion is passed on with
// the result untouched. Positions count UTF-16 code units.
#pragma once

#include "core/values/builtin_function.h"
#include "lang/objects/script_object.h"

// No argument or an unset one: the empty string; else the argument's text.
void JS_String_call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// "toString" and "valueOf": the text of a "String" object's primitive value.
void JS_String_toString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_concat(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Bytewise, unsigned: -1, 0 or 1.
void JS_String_localeCompare(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_toLowerCase(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_toUpperCase(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Strips 9, 10, 12, 13, 32, 160, 8232 and 8233 at both ends (exactly these).
void JS_String_trim(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_charAt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Out of range gives 0.
void JS_String_charCodeAt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_indexOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_lastIndexOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_slice(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_substring(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Each argument as a code unit; pairs join; a unit 0 ends the text.
void JS_String_fromCharCode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
