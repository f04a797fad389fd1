#include "input/input_variables.h"

#include <iterator>

#include "core/values/fetch.h"
#include "core/text/utf8.h"
#include "core/values/rvalue.h"
#include "input/input_state.h"
#include "script/variables/builtin_variables.h"

namespace {

bool IsString(const RValue* v) { return v->Kind() == VALUE_STRING; }

int32_t AsInt(RValue* v) { return RValue_AsInt32(v); }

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
    // Only a text with a first byte has a character to give.
    const char* text = IsString(v) ? RValue_GetStringText(v) : nullptr;
    if (text == nullptr || text[0] == '\0') return true;
    IO_SetLastChar(static_cast<unsigned char>(text[0]));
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
