// The record of one script-visible built-in function and the routine
// signature every built-in has. The registry of these records and the calls
// by id live in the script layer (script/builtin_registry.h); the record is
// here because the argument fetchers name the running built-in in their
// errors through CurrentBuiltin.
#pragma once

#include <cstdint>

struct RValue;
struct CInstance;

// (result, self, other, argument count, arguments). The result arrives
// released and undefined; the arguments are read, never released or kept.
using BuiltinRoutine = void (*)(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

constexpr int BUILTIN_NAME_SIZE = 64;

struct BuiltinFunction {
    char name[BUILTIN_NAME_SIZE];  // zero-terminated; first, so the record reads as its name
    BuiltinRoutine routine;
    int32_t argCount;  // -1: any number
    uint8_t flag;
    int32_t spare;     // -1 at registration
};

// The built-in being called (null outside any call); saved and restored
// around every call.
extern BuiltinFunction* CurrentBuiltin;
