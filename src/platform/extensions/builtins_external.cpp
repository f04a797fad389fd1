// In every defining built-in a kind equal to 1 means text and any other
// value a real.
#include "platform/extensions/builtins_external.h"

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "platform/extensions/external_functions.h"
#include "script/builtins/builtin_registry.h"

namespace {

int KindOf(const RValue* args, int index) { return KXGetInt32(args, index) == 1 ? kExternalString : kExternalReal; }

// Common end of the defining built-ins. Arguments 0 and 1 are the two names, and result_index
// tells which argument holds the result kind, since its place differs between the forms.
void Define(RValue* result, const RValue* args, int call_type, int count, const int* kinds, int result_index)
{
    const int index = DLL_Define(KXGetString(args, 0), KXGetString(args, 1), call_type, count, kinds,
                                 KXGetInt32(args, result_index) == 1);
    if (index < 0) Error_ReportRuntime("Error defining an external function.", false);
    // The index is the script's handle for later calls. It is stored even when negative, and
    // external_call answers -1 for such a handle.
    RValue_ReplaceReal(result, index);
}

void F_ExternalDefine(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first, so that each early return below leaves -1 as the answer.
    RValue_ReplaceReal(result, -1);
    // The values are two names, the call type, the result kind, the argument count and then one
    // kind per argument. For 2 arguments a script passes 7 values, and 7 - 5 must equal args[4].
    // The test for fewer than 5 comes first because args[4] may be read only when it exists.
    if (argc < 5 || argc - 5 != KXGetInt32(args, 4)) {
        Error_ReportRuntime("Wrong number of arguments to external_define()", false);
        return;
    }
    const int count = argc - 5;
    if (count > kExternalMaxArgs) {
        Error_ReportRuntime("DLL functions can have at most 16 arguments", false);
        return;
    }
    int kinds[kExternalMaxArgs + 1] = {};
    for (int i = 0; i < count; ++i) {
        // Up to four arguments may mix text and reals. From five on each kind must be exactly 0,
        // so a 2, which KindOf would take as a real, is refused as well.
        if (count > 4 && KXGetInt32(args, 5 + i) != 0) {
            Error_ReportRuntime("DLL functions with more than 4 arguments cannot have string arguments", false);
            return;
        }
        kinds[i] = KindOf(args, 5 + i);
    }
    Define(result, args, KXGetInt32(args, 2), count, kinds, 3);
}

// external_define0 .. external_define4: name, function, the kinds, result kind.
template <int N>
void F_ExternalDefineMixed(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    int kinds[kExternalMaxArgs + 1] = {};
    // For N = 2 the kinds are at 2 and 3 and the result kind at 4, which makes the five values of
    // the table row.
    for (int i = 0; i < N; ++i) kinds[i] = KindOf(args, 2 + i);
    Define(result, args, 0, N, kinds, 2 + N);
}

// external_define5 .. external_define8: name, function, result kind; all reals.
template <int N>
void F_ExternalDefineReals(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // No kinds are read from the script, so these forms take three values whatever N is.
    const int kinds[kExternalMaxArgs + 1] = {};
    Define(result, args, 0, N, kinds, 2);
}

template <int N>
void F_ExternalCallN(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Stepping past args[0] leaves just the N arguments for the library function.
    DLL_Call(KXGetInt32(args, 0), N, args + 1, result);
}

void F_ExternalCall(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without any argument there is no index to read, and the answer is 0; a negative index
    // answers -1.
    if (argc < 1) {
        RValue_ReplaceReal(result, 0);
        return;
    }
    const int index = KXGetInt32(args, 0);
    if (index < 0) {
        RValue_ReplaceReal(result, -1);
        return;
    }
    // A longer list than any definition takes matches none: DLL_Call answers 0.
    DLL_Call(index, argc - 1, args + 1, result);
}

void F_ExternalFree(RValue*, CInstance*, CInstance*, int, RValue* args) { DLL_Free(KXGetString(args, 0)); }

struct ExternalRow {
    const char* name;
    BuiltinRoutine routine;
    int arg_count;
};

// The two BuiltinArgs(0) rows take lists of varying length and look at argc themselves. A mixed
// define takes N + 3 values and a call N + 1, so external_define3 has 6 and external_call3 has 4.
const ExternalRow kExternalRows[] = {
    {"external_define", F_ExternalDefine, BuiltinArgs(0)},
    {"external_call", F_ExternalCall, BuiltinArgs(0)},
    {"external_free", F_ExternalFree, 1},
    {"external_define0", F_ExternalDefineMixed<0>, 3},
    {"external_call0", F_ExternalCallN<0>, 1},
    {"external_define1", F_ExternalDefineMixed<1>, 4},
    {"external_call1", F_ExternalCallN<1>, 2},
    {"external_define2", F_ExternalDefineMixed<2>, 5},
    {"external_call2", F_ExternalCallN<2>, 3},
    {"external_define3", F_ExternalDefineMixed<3>, 6},
    {"external_call3", F_ExternalCallN<3>, 4},
    {"external_define4", F_ExternalDefineMixed<4>, 7},
    {"external_call4", F_ExternalCallN<4>, 5},
    {"external_define5", F_ExternalDefineReals<5>, 3},
    {"external_call5", F_ExternalCallN<5>, 6},
    {"external_define6", F_ExternalDefineReals<6>, 3},
    {"external_call6", F_ExternalCallN<6>, 7},
    {"external_define7", F_ExternalDefineReals<7>, 3},
    {"external_call7", F_ExternalCallN<7>, 8},
    {"external_define8", F_ExternalDefineReals<8>, 3},
    {"external_call8", F_ExternalCallN<8>, 9},
};

}  // namespace

void External_RegisterBuiltins()
{
    for (const ExternalRow& row : kExternalRows) Builtin_Register(row.name, row.routine, row.arg_count, 1);
}
