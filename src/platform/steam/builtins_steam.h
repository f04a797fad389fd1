// The steam_* built-ins. Each answers its default at once, reading none of
// its arguments, while the glue is not initialised; rows whose service has
// not arrived yet answer their default always.
#pragma once

#include <cstddef>

#include "core/values/builtin_function.h"

// What a built-in answers without the glue.
enum class SteamDefault {
    kReal,   // the row's value
    kInt64,  // a 64-bit -1
    kText,   // an empty text
    kNone,   // the caller's result stays
};

struct SteamBuiltinRow {
    const char* name;
    int arg_count;
    SteamDefault fallback;
    double value;          // for kReal
    BuiltinRoutine live;   // while initialised; null: the default always
};

// Starts the glue, then registers every row (whether the glue started or not).
void InitSteamFunctions();
const SteamBuiltinRow* Steam_BuiltinRows(size_t* count);  // [for tests]
