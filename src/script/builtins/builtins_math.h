// The "Math.." family of built-in functions: random numbers and math, type
// tests and conversions, strings, geometry and arrays. Each part walks its
// own table of {name, routine, argument count, flag} into the registry
// (script/builtin_registry.h); the routines only read their arguments, call
// the engine routine in core and set the result.
#pragma once

#include "core/values/builtin_function.h"
#include "core/values/rvalue.h"

struct BuiltinTableEntry {
    const char* name;
    BuiltinRoutine routine;
    int argCount;  // or BuiltinArgs(least, largest)
    int flag;
};

// The signature of a routine of the family, arguments possibly unused.
#define MATH_BUILTIN(name)                                                                      \
    void name([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)

// Registers every entry in order.
void MathFamily_RegisterTable(const BuiltinTableEntry* entries, int count);

template <int N>
void MathFamily_RegisterTable(const BuiltinTableEntry (&entries)[N])
{
    MathFamily_RegisterTable(entries, N);
}

// The parts, in the order the family registers them.
void MathFamily_RegisterTypes();
void MathFamily_RegisterMath();
void MathFamily_RegisterStrings();
void MathFamily_RegisterGeometry();
void MathFamily_RegisterArrays();

// The whole family.
void Math_RegisterBuiltins();
