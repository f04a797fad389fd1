// The registry of built-in functions. Family registrars add records by name
// at start-up; the compiled game's reference table is resolved by name after
// loading; compiled code then calls built-ins by id through Code_CallBuiltin.
// Ids share one space with scripts and extension functions:
//   0 .. count-1   registry records
//   100000 + n     script n
//   499999         "script_execute" (byte-code games only)
//   500000 + n     extension function n
//   -1             unknown name
#pragma once

#include <cstdint>

#include "core/values/builtin_function.h"
#include "core/values/fetch.h"
#include "script/code/script_object.h"

constexpr int32_t FUNCTION_ID_UNKNOWN = -1;
constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_SCRIPT_EXECUTE = 499999;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;

// One entry of the compiled game's built-in reference table (an array of
// pointers ended by a null pointer).
struct BuiltinRef {
    const char* name;
    int32_t id;  // filled in at load; -1 when the name is unknown
};

// Appends a record and answers the new count. Names longer than 63 bytes are
// cut to fit the record. argCount is a fixed count or BuiltinArgs(least,
// largest) (core/values/builtin_function.h); a bare -1 is a fatal error.
int Builtin_Register(const char* name, BuiltinRoutine routine, int argCount, int flag);
// Replaces the routine of the first record with this name; nothing if none.
void Builtin_Replace(const char* name, BuiltinRoutine routine);
// Replaces the routine when the name finds a registered record (one a group
// registered earlier with a placeholder), else registers a record.
void Builtin_RegisterOrReplace(const char* name, BuiltinRoutine routine, int argCount, int flag);
// Hands back the fields of record id; outputs untouched (and false) for an id
// outside the registry. The name points into the record.
// argCount is the fixed count, or -1 for a varying one.
bool Builtin_Get(int id, const char** name, BuiltinRoutine* routine, int* argCount, int* flag);
// The least and largest count of record id (largest BUILTIN_NO_LARGEST when
// any number more is taken); false outside the registry.
bool Builtin_GetCounts(int id, int* least, int* largest);
// The self (or other) a record's routine is called with: as given when it
// takes any script object or never reads it, else only an instance
// (Instance_Checked).
inline CInstance* Builtin_Self(const BuiltinFunction* record, CInstance* self)
{
    return record == nullptr || record->selfAsIs != 0 ? self : Instance_Checked(self);
}
// Marks the record of that name as taking any script object as self.
void Builtin_SetSelfAsObject(const char* name);
// Marks record id as one whose routine never reads self or other, so a
// call passes them with no check; a later Builtin_Replace clears it.
void Builtin_SetSelfUnread(int id);
// Whether a call with argc arguments may run the record's routine: every
// argument it reads without looking at argc is there.
inline bool Builtin_CountFits(const BuiltinFunction& record, int argc)
{
    return argc >= record.least && (record.largest == BUILTIN_NO_LARGEST || argc <= record.largest);
}
// The fatal runtime error of a call whose count does not fit (calls that no
// verifier saw: native code, function values, script_execute).
void Builtin_ReportCount(const BuiltinFunction& record, int argc);
// Script, then extension function, then (byte-code games) "script_execute",
// then the registry. False and id -1 for an unknown, null or empty name.
bool Builtin_Find(const char* name, int* id);
int Builtin_Count();
// The registry's records and their count; read inline by every call.
extern BuiltinFunction* g_builtin_records;
extern int g_builtin_count;
// The record of id, null outside the registry (the interpreter's calls).
inline BuiltinFunction* Builtin_Record(int id)
{
    return uint32_t(id) < uint32_t(g_builtin_count) ? &g_builtin_records[id] : nullptr;
}
// Builtin_CountFits by id: true when the count fits or id is no registry
// record. In line, as every call of a native function value asks it.
inline bool Builtin_CheckCount(int id, int argc)
{
    const BuiltinFunction* const record = Builtin_Record(id);
    if (record == nullptr || Builtin_CountFits(*record, argc)) [[likely]]
        return true;
    Builtin_ReportCount(*record, argc);
    return false;
}
// A function value's routine run on its arguments, its record (null for
// the object runtime's own) found by the value's id: as a call of the
// built-in by id runs it, the running built-in (which argument errors name)
// is the record, and the texts its arguments were read into are freed when
// it returns.
inline void Builtin_RunRoutine(BuiltinRoutine routine, BuiltinFunction* record, RValue* result, CInstance* self,
                               CInstance* other, int argc, RValue* args)
{
    const size_t scratch = Fetch_ScratchMark();
    BuiltinFunction* const saved = CurrentBuiltin;
    if (record != nullptr) CurrentBuiltin = record;
    routine(result, Builtin_Self(record, self), Builtin_Self(record, other), argc, args);
    CurrentBuiltin = saved;
    Fetch_ReleaseScratch(scratch);
}
int Builtin_Capacity();  // [for tests]
// Frees the registry (count and capacity 0) and forgets the reference table.
void Builtin_FreeAll();

// Resolves every entry of a reference table by name and keeps the table, so
// a call through an unresolved entry can be named.
void Builtin_ResolveRefs(BuiltinRef* const* table);

// Extension functions by name (index or -1), and the call of extension
// function `index` for compiled code; installed by the extension support.
using ExtensionFinder = int (*)(const char* name);
void Builtin_SetExtensionFinder(ExtensionFinder finder);
ExtensionFinder Builtin_GetExtensionFinder();  // [for tests]
using ExtensionCaller = void (*)(int32_t index, RValue* result, int argc, RValue* args);
void Builtin_SetExtensionCaller(ExtensionCaller caller);
ExtensionCaller Builtin_GetExtensionCaller();  // [for tests]

// Calls built-in id for compiled code: copies the pointed-to arguments bitwise
// into a stack array, releases the result and makes it undefined, sets
// CurrentBuiltin around the routine and frees the texts the fetchers made.
// An extension function id (500000 + n) goes to the extension caller; any
// other id outside the registry is a fatal runtime error naming the
// reference.
// For a varying count, a count outside the record's least and largest is the
// fatal runtime error of Builtin_ReportCount and the routine does not run.
// Up to the fixed count or the stated largest, the slots past argc hold
// undefined (a fixed-count routine given fewer answers that itself). Answers
// result.
RValue* Code_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argc, int id, RValue** args);
