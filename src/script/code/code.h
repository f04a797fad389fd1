// Code entries: the runner's handle on one piece of game code (a script, an
// object event, a time line moment, creation code, global initialisation).
// In a native-code game an entry is bound to a row of the game's name/function
// table and running it calls that function; otherwise it wraps byte code that
// the byte-code services (the data-file reader and the interpreter) provide.
// Code_Execute is the one door through which entries run.
#pragma once

#include <cstdint>

#include "core/errors/error.h"
#include "core/profiling/profiler.h"
#include "core/values/rvalue.h"
#include "script/code/bytecode.h"

class CCode;
struct CInstance;

// A compiled script's or event's function. Events and creation code are
// called with self and other only (result null, no arguments).
using NativeCodeFunction = RValue* (*)(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);

struct NativeCodeRow {
    const char* name;
    NativeCodeFunction function;
};

// Set when the game hands over its native code table (Code_SetNativeTable).
extern bool NativeCodeGame;
// Cleared by -oldexec: Code_Execute then runs nothing.
extern bool CodeExecutionEnabled;

// Hands over the game's name/function table (null: a byte-code game).
void Code_SetNativeTable(const NativeCodeRow* rows, int count);
const NativeCodeRow* Code_NativeRow(int codeId);  // null outside the table

// What a byte-code game provides; unset while no CODE chunk is loaded.
struct ByteCodeServices {
    int (*entryCount)() = nullptr;                 // entries of the CODE chunk
    void (*build)(CCode* entry, int codeId) = nullptr;         // code, name, line table, offsets
    bool (*hasCode)(const VMBuffer* code) = nullptr;           // holds at least one byte
    void (*execute)(CInstance* self, CInstance* other, CCode* entry, RValue* result, int flag) = nullptr;
    // An event pass runs one entry for many instances: holdBegin keeps one
    // activation for the runs (false: it cannot, execute runs each),
    // holdRun is execute in it, holdEnd ends it.
    bool (*holdBegin)(CCode* entry) = nullptr;
    void (*holdRun)(CInstance* self, CInstance* other, RValue* result) = nullptr;
    void (*holdEnd)() = nullptr;
    // Entries may outlive the services (freed after a reset): buffers made
    // with VMBuffer_Create are freed without them.
    void (*freeBuffer)(VMBuffer* code) = VMBuffer_Free;
};
void Code_SetByteCodeServices(const ByteCodeServices& services);
const ByteCodeServices& Code_GetByteCodeServices();
bool Code_HasCodeChunk();

constexpr int32_t CODE_KIND_RUN = 1;
constexpr int32_t CODE_KIND_RUN_FLAGGED = 2;
constexpr int32_t CODE_KIND_CONSTANT = 3;

class CCode {
public:
    // Entries of code id 0 or more are put at the head of the list of entries.
    CCode(int codeId, int flag);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next = nullptr;
    int32_t kind = 0;
    uint8_t valid = 0;
    const char* sourceText = "";
    RValue constantValue;
    VMBuffer* code = nullptr;
    VMBuffer* lineTable = nullptr;
    const char* traceText = "";
    const char* name = nullptr;
    int32_t index = -1;
    const NativeCodeRow* native = nullptr;
    uint8_t detached = 0;
    int32_t codeOffset = 0;
    int32_t localsCount = 0;
    int32_t argCount = 0;
    int32_t argFlags = 0;
    // The entry's instruction index in the program of serial startSerial
    // (0: none yet), so a call of a function value finds it at once.
    uint32_t startSerial = 0;
    int32_t startIndex = 0;
};

// True when the entry holds byte code of at least one byte.
bool Code_HasByteCode(const CCode* entry);

CCode* Code_ListHead();
int Code_ListCount();

// The code table of room and room-instance creation code.
int CodeTable_Add(int codeId, int flag);
CCode* Code_GetByIndex(int index);
int CodeTable_Capacity();  // [for tests]

// Runs an entry; always answers true.
bool Code_ExecuteAny(CInstance* self, CInstance* other, CCode* entry, RValue* result, int flag);
// Native code that runs as a call of its function (not a constant); what an
// entry is never changes after it is made.
inline bool Code_IsNativeRun(const CCode* entry)
{
    return entry != nullptr && entry->native != nullptr &&
           (entry->kind == CODE_KIND_RUN || entry->kind == CODE_KIND_RUN_FLAGGED);
}
// The same; native code with the profiler off is called straight from here
// (every event of a native game takes this way).
inline bool Code_RunsStraight(const CCode* entry)
{
    return Code_IsNativeRun(entry) && CodeExecutionEnabled && !Profiler_Active();
}
inline bool Code_Execute(CInstance* self, CInstance* other, CCode* entry, RValue* result, int flag)
{
    if (Code_RunsStraight(entry)) {
        Error_State().raised = false;
        entry->native->function(self, other, nullptr, 0, nullptr);
        return true;
    }
    return Code_ExecuteAny(self, other, entry, result, flag);
}
// The forms events, timeline moments and creation code run by, and scripts.
inline bool Code_ExecuteChecked(CInstance* self, CInstance* other, CCode* entry, RValue* result, int flag)
{
    return Code_Execute(self, other, entry, result, flag);
}
inline bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* entry, RValue* result, int flag)
{
    return Code_Execute(self, other, entry, result, flag);
}

// The code's step of the shutdown, after the built-in registry is freed:
// nothing to free (the table goes with Code_Reset).
void Code_Shutdown();

// Deletes the code table's entries and the table, drops the native table and
// the byte-code services, and sets both switches back to their start values.
void Code_Reset();
