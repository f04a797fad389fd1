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

// The argument counts a registration states. A count n >= 0 is fixed: the
// built-in reads n arguments (more are passed and ignored). A built-in that
// takes a varying number states its least and, where it has one, its largest
// through BuiltinArgs; -1 alone is refused, so every registration names the
// arguments its routine may read without looking at argc.
constexpr int BUILTIN_NO_LARGEST = -1;
constexpr int BUILTIN_MAX_STATED = 255;
// Counts that do not pack (a least past BUILTIN_MAX_STATED, a largest below
// the least) fail to compile.
consteval int BuiltinArgs(int least, int largest = BUILTIN_NO_LARGEST)
{
    if (least < 0 || least > BUILTIN_MAX_STATED) throw "a least count from 0 to BUILTIN_MAX_STATED";
    if (largest != BUILTIN_NO_LARGEST && largest < least) throw "a largest count at or above the least";
    return -2 - least - (largest + 1) * 256;
}

constexpr uint8_t BUILTIN_SELF_ANY = 1;
constexpr uint8_t BUILTIN_SELF_UNREAD = 2;

struct BuiltinFunction {
    char name[BUILTIN_NAME_SIZE];  // zero-terminated; first, so the record reads as its name
    BuiltinRoutine routine;
    int32_t argCount;  // -1: a varying number (least and largest below)
    uint8_t flag;
    // Non-zero: self and other are passed as they are, because the routine
    // takes any script object as them (BUILTIN_SELF_ANY, the object runtime's
    // entry points) or never reads them (BUILTIN_SELF_UNREAD); 0: only
    // instances, anything else is passed as none.
    uint8_t selfAsIs;
    int32_t spare;     // -1 at registration
    int32_t least;     // a call with fewer arguments is refused
    int32_t largest;   // BUILTIN_NO_LARGEST, or a call with more is refused
};

// The built-in being called (null outside any call); saved and restored
// around every call.
extern BuiltinFunction* CurrentBuiltin;
