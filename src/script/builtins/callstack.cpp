/*
 * Turns a snapshot of the running code levels into an array of strings that a script can read.
 */
#include "script/builtins/callstack.h"

#include "core/system/code_frame.h"
#include "core/values/rvalue.h"
#include "core/text/string_builder.h"
#include "script/builtins/builtin_registry.h"

void F_DebugGetCallstack(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    const std::vector<CodeLevel> levels = CodeFrame_Levels();
    const int count = int(levels.size());
    // One row of count + 1 Real 0 elements owned by the result.
    RValue_ArrayElementForWrite(result, count);
    // The write at index count has already sized the array, so these writes stay inside it.
    for (int i = 0; i < count; ++i) {
        const CodeLevel* frame = &levels[size_t(i)];
        StringBuilder text;
        text.Append(frame->name != nullptr ? frame->name : "");
        // Stored lines start at 0, so 0 prints as ":1"; a negative line adds nothing.
        if (frame->line >= 0) {
            text.Append(":");
            text.AppendInt(frame->line + 1);
        }
        RValue_SetString(RValue_ArrayElementForWrite(result, i), text.Text());
    }
}
