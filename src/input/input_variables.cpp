#include "input/input_variables.h"

#include <iterator>

#include "core/values/fetch.h"
#include "core/text/utf8.h"
#include "core/values/rvalue.h"
#include "input/input_state.h"
#include "runner/variables/variables_convert.h"
#include "script/variables/builtin_variables.h"

namespace {

bool IsString(const RValue* v) { return v->Kind() == VALUE_STRING; }

// As every integer built-in variable takes a value: rounded, halves to even,
// held at the ends of 32 bits (NaN gives 0).
int32_t AsInt(RValue* v) { return Var_Rounded(v); }

bool GetKey(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(IO_GetCurrentKey());
    return true;
}
bool SetKey(CInstance*, int32_t, RValue* v)
{
    IO_SetCurrentKey(AsInt(v));
    return true;
}
bool GetLastKey(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(IO_GetLastKey());
    return true;
}
bool SetLastKey(CInstance*, int32_t, RValue* v)
{
    IO_SetLastKey(AsInt(v));
    return true;
}
bool GetLastChar(CInstance*, int32_t, RValue* out)
{
    char text[5] = {};
    char* end = text;
    UTF8_EncodeChar(end, IO_GetLastCharacter());
    RValue_CreateString(out, text);
    return true;
}
bool SetLastChar(CInstance*, int32_t, RValue* v)
{
    // Only a text with a character has one to give: its first, whole (not
    // the first byte of a longer one); one outside the basic plane does not
    // fit 16 bits and stands as U+FFFD.
    const char* text = IsString(v) ? RValue_GetStringText(v) : nullptr;
    if (text == nullptr || text[0] == '\0') return true;
    IO_SetLastChar(UTF8_Narrow(UTF8_DecodeChar(text)));
    return true;
}
bool GetStringVariable(CInstance*, int32_t, RValue* out)
{
    RValue_CreateString(out, IO_GetKeyboardString());
    return true;
}
bool SetString(CInstance*, int32_t, RValue* v)
{
    IO_SetKeyboardString(IsString(v) ? RValue_GetStringText(v) : nullptr);
    return true;
}
bool GetButton(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(IO_GetMouseButton(0));
    return true;
}
bool SetButton(CInstance*, int32_t, RValue* v)
{
    IO_SetMouseButton(AsInt(v), 0);
    return true;
}
bool GetLastButton(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(IO_GetLastMouseButton(0));
    return true;
}
bool SetLastButton(CInstance*, int32_t, RValue* v)
{
    IO_SetLastMouseButton(AsInt(v), 0);
    return true;
}

const BuiltinAccessor kInputVariableRows[] = {
    {"keyboard_key", GetKey, SetKey},           {"keyboard_lastkey", GetLastKey, SetLastKey},
    {"keyboard_lastchar", GetLastChar, SetLastChar}, {"keyboard_string", GetStringVariable, SetString},
    {"mouse_button", GetButton, SetButton},     {"mouse_lastbutton", GetLastButton, SetLastButton},
};

}  // namespace

void Input_AddVariableFamily() { Variable_AddAccessorFamily(kInputVariableRows, int(std::size(kInputVariableRows))); }
