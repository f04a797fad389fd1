// Functions exported by shared libraries, defined once by library, exported
// name and signature, then called by table index with script values. Reals
// travel as doubles and texts as pointers to UTF-8; at most 16 arguments,
// and more than 4 only when all are reals. The table lives for the run.
#pragma once

#include <cstdint>

struct RValue;

constexpr int kExternalMaxArgs = 16;
// Argument and result kinds.
constexpr int kExternalReal = 0;
constexpr int kExternalString = 1;

// Defines a function; its table index, or -1 (nothing added). `kinds` holds
// at least `count` entries. The call type is accepted and unused.
int DLL_Define(const char* dll, const char* name, int call_type, int count, const int* kinds, bool result_is_string);
// Calls a defined function; the result is the real 0 when nothing was called
// (bad index, other argument count, unloaded library, calls turned off).
void DLL_Call(int index, int count, const RValue* args, RValue* result);
// Unloads the library whose resolved path equals `dll` and detaches its records.
void DLL_Free(const char* dll);
// Table capacity; 0 deletes every record (libraries stay loaded).
void DLL_ResizeTable(int capacity);

// What tests and the extension support read back about a record.
struct DllFunctionInfo {
    const char* dll;   // resolved path
    bool loaded;
    bool decorated;    // found only under "_name@bytes"
    int arg_count;
    int result_kind;
};
bool DLL_Info(int index, DllFunctionInfo* out);  // [for tests]
int DLL_Count();
