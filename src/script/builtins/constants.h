// Named constants: self, c_red, vk_left, ev_step, buffer_u8 ... in one table
// of names and values, filled at initialisation from a data table
// (script/builtin_constants.h), then by the platform services, the game's
// extensions and its option constants. A name may occur more than once; the
// newest entry wins. Find ignores letter case; Resolve (asset names first,
// then constants) does not.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

// Appends a copy of the name and of the value (strings and arrays shared).
void Code_Constant_Add(const char* name, const RValue* value);
void Code_Constant_AddReal(const char* name, double number);
// The value of the newest entry whose name equals ignoring letter case, or null.
RValue* Code_Constant_Find(const char* name);
// The index of the first asset of that name (sprite, legacy sound, object,
// sound, background, path, font, time line, script, room, shader), else the
// newest constant of exactly that name; out is the real -1 when neither.
bool Code_Constant_Resolve(const char* name, RValue* out);
// Not empty; a letter or "_", then letters, digits and "_".
bool Code_Constant_IsValidName(const char* text);
// Adds the trimmed name with the value 0; an invalid name shows "Constant name
// %s  is not valid." and answers false.
bool Code_Constant_AddExtension(const char* text);
// Adds every option constant; false at the first invalid name.
bool Code_Constant_Prepare();
// The built-in constants in their fixed order, then the platform's; the
// call-convention constants only when external functions are allowed.
void Code_Constant_RegisterAll(bool external_calls = true);
// Releases every name and value; the table becomes empty.
void Code_Constant_Free();

int32_t Code_Constant_Count();
const char* Code_Constant_NameAt(int32_t index);
const RValue* Code_Constant_ValueAt(int32_t index);
