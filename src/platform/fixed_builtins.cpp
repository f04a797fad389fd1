/*
 * Runs built-ins described entirely by a table row: the arguments to fetch, a line to print and a
 * fixed answer, in that order. A row is registered with its own routine or, when it has none, with
 * the shared one the caller passes.
 */
#include "platform/fixed_builtins.h"

#include "core/system/console.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "script/builtins/builtin_registry.h"

void FixedBuiltin_Run(const FixedBuiltin& row, RValue* result, int argc, RValue* args)
{
    // Pairs of a kind letter and one digit: "s0i2" fetches argument 0 as a string, then argument 2
    // as an int32, and drops both values.
    for (const char* r = row.reads; r[0] != 0 && r[1] != 0; r += 2) {
        const int index = r[1] - '0';
        if (r[0] == 's') (void)KXGetString(args, index);
        else if (r[0] == 'i') (void)KXGetInt32(args, index);
        else if (r[0] == 'b') (void)KXGetBool(args, index);
    }
    if (row.usage != nullptr && !(argc == 1 && args[0].Kind() == VALUE_STRING))
        ErrorConsole->Output("incorrect arguments to %s( %s )\n", row.name, row.usage);
    else if (row.notice != nullptr)
        ErrorConsole->Output("%s", row.notice);
    switch (row.answer) {
    case FixedAnswer::kNone: break;
    case FixedAnswer::kReal:
        RValue_Free(result);
        *result = RValue_MakeReal(row.real);
        break;
    case FixedAnswer::kText: RValue_SetString(result, row.text); break;
    case FixedAnswer::kMadeReal:
        // A real keeps its value; anything else would leave its payload read
        // as a number, so it becomes 0.
        if (result->Kind() != VALUE_REAL) {
            RValue_Free(result);
            *result = RValue_MakeReal(0);
        }
        break;
    }
}

void FixedBuiltin_RegisterRow(const FixedBuiltin& row, BuiltinRoutine fixed)
{
    Builtin_Register(row.name, row.routine != nullptr ? row.routine : fixed, row.arg_count, row.flag);
}
