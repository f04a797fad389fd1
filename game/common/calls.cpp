/*
 * Bridges plain doubles and the runner's values for native scripts. Arguments are read with bounds
 * and null checks, built-in calls wrap doubles in temporary values and turn the answer back into a
 * double, and instance variables go through the same conversion. Failed reads give 0 or undefined
 * instead of an error.
 */
#include "game/common/calls.h"

#include <vector>

#include "core/values/fetch.h"
#include "script/builtins/builtin_registry.h"

namespace {
// Shared by all missing arguments: two misses return the same pointer, so a value written through
// one shows through the other until the next miss resets it.
RValue g_missing = RValue_MakeUndefined();
}

double Game_ArgReal(int argc, RValue** args, int i)
{
    if (i >= argc || args == nullptr || args[i] == nullptr) return 0.0;
    return RValue_AsReal(args[i]);
}

RValue* Game_Arg(int argc, RValue** args, int i)
{
    if (i >= argc || args == nullptr || args[i] == nullptr) {
        RValue_SetUndefined(g_missing);
        return &g_missing;
    }
    return args[i];
}

double Game_CallReal(int32_t index, CInstance* self, std::initializer_list<double> args)
{
    RValue values[16];
    RValue* pointers[16];
    int n = 0;
    for (double a : args) {
        // Arguments after the sixteenth are dropped silently.
        if (n == 16) break;
        values[n] = RValue_MakeReal(a);
        pointers[n] = &values[n];
        ++n;
    }
    OwnedValue out;
    Code_CallBuiltin(self, self, out.get(), n, Game_Builtin(index).id, pointers);
    const RValueKind kind = out.v.Kind();
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) return RValue_AsReal(out.get());
    return 0.0;
}

void Game_CallInto(int32_t index, CInstance* self, RValue* out, std::initializer_list<RValue*> args)
{
    Game_Call(self, self, out, Game_Builtin(index), args);
}

double Game_GetReal(CInstance* self, int32_t index, int32_t array_index)
{
    OwnedValue out;
    if (!Game_GetVar(self, Game_BuiltinVar(index), out.get(), array_index)) return 0.0;
    return RValue_AsReal(out.get());
}

void Game_SetReal(CInstance* self, int32_t index, double value, int32_t array_index)
{
    RValue v = RValue_MakeReal(value);
    Game_SetVar(self, Game_BuiltinVar(index), &v, array_index);
}

void Game_ReturnReal(RValue* result, double value)
{
    RValue_Free(result);
    *result = RValue_MakeReal(value);
}
