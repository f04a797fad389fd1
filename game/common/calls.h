// Small helpers for the game's native code: a value that frees its payload,
// script arguments read safely, built-ins called through the reference
// tables answering a real, and built-in variables of an instance as reals.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "game/common/refs.h"
#include "game/native.h"

struct CInstance;

// Owns one value; the payload is released when it goes.
struct OwnedValue {
    RValue v = RValue_MakeUndefined();
    OwnedValue() = default;
    explicit OwnedValue(double d) : v(RValue_MakeReal(d)) {}
    ~OwnedValue() { RValue_Free(&v); }
    OwnedValue(const OwnedValue&) = delete;
    OwnedValue& operator=(const OwnedValue&) = delete;
    RValue* get() { return &v; }
};

// Argument i of a script as a real; a missing argument reads as 0.
double Game_ArgReal(int argc, RValue** args, int i);
// Argument i itself; a missing one is an undefined value.
RValue* Game_Arg(int argc, RValue** args, int i);

// Built-in `index` (builtin::) with real arguments; answers its result as a
// real (0 for a result that is not a number).
double Game_CallReal(int32_t index, CInstance* self, std::initializer_list<double> args);
// The same with any arguments; the result lands in `out`.
void Game_CallInto(int32_t index, CInstance* self, RValue* out, std::initializer_list<RValue*> args);

// Built-in variable `index` (builtin_var::) of an instance, as a real.
double Game_GetReal(CInstance* self, int32_t index, int32_t array_index = 0);
void Game_SetReal(CInstance* self, int32_t index, double value, int32_t array_index = 0);

// The script result made the real `value`.
void Game_ReturnReal(RValue* result, double value);
