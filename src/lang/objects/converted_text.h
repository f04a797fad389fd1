// A value converted to a string for a built-in's use, and the conversions
// the String and RegExp methods make of their arguments and receiver.
// Result codes as lang/conversions.h.
#pragma once

#include "core/values/builtin_function.h"
#include "core/values/rvalue.h"

// A string value released on scope exit.
struct ConvertedText {
    RValue value = RValue_MakeUndefined();
    ConvertedText() { value.kind = VALUE_UNSET; }
    ~ConvertedText() { RValue_Free(&value); }
    ConvertedText(const ConvertedText&) = delete;
    ConvertedText& operator=(const ConvertedText&) = delete;
    const char* c_str() const
    {
        const char* text = RValue_GetStringText(&value);
        return text != nullptr ? text : "";
    }
};

// 0 converted; 1 after throwing TypeError with the message; 2 pending.
int JS_ToText(ConvertedText* out, const RValue* value, const char* message);
// The receiver object as text; without one, TypeError "NoMessage" and 1.
int JS_ReceiverText(ConvertedText* out, CInstance* self);
