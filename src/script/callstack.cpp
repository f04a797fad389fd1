/*
 * Answers debug_get_callstack by walking the chain of code frames twice, once to count them and
 * once to write their texts, and registers the function under its script name.
 */
#include "script/callstack.h"

#include "core/code_frame.h"
#include "core/rvalue.h"
#include "core/string_builder.h"
#include "script/builtin_registry.h"

void F_DebugGetCallstack(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    int count = 0;
    for (const CodeFrame* frame = CodeFrame_Innermost(); frame != nullptr; frame = frame->previous) ++count;
    // One row of count + 1 Real 0 elements owned by the result.
    RValue_ArrayElementForWrite(result, count);
    int i = 0;
    // The index advances together with the frame, so the innermost frame lands at 0.
    for (const CodeFrame* frame = CodeFrame_Innermost(); frame != nullptr; frame = frame->previous, ++i) {
        StringBuilder text;
        text.Append(frame->name != nullptr ? frame->name : "");
        if (frame->line >= 0) {
            text.Append(":");
            text.AppendInt(frame->line + 1);
        }
        RValue_SetString(RValue_ArrayElementForWrite(result, i), text.Text());
    }
}

void Callstack_RegisterBuiltins() { Builtin_Register("debug_get_callstack", F_DebugGetCallstack, 0, 0); }
