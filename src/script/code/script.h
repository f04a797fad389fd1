// Scripts: the game's named functions. The SCPT chunk lists them by name and
// code id; the script table keeps them by index, Script_Prepare binds each to
// its code (a native table row, or a byte-code entry) and runs the global
// initialisation code, and Script_Perform runs one with arguments. Script
// names also take the function ids 100000 + index (script/builtin_registry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/values/rvalue.h"

struct CInstance;
class CCode;
struct CStream;
struct NativeCodeRow;

// The key a script's text stream is scrambled with (Stream_ScrambleTable).
constexpr uint32_t SCRIPT_TEXT_KEY = 0x4B7A61E3;

class CScript {
public:
    CScript() = default;
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Binds the script to its code: false when a byte-code game has no CODE chunk.
    bool Compile();
    CCode* GetCode() const { return code; }
    // The kept source text; else the text stream's text (a length-prefixed
    // text, scrambled with SCRIPT_TEXT_KEY; the stream itself is left as it
    // is); else "" (never the code id taken as a text, nor a length the
    // stream does not hold).
    std::string GetText() const;

    CCode* code = nullptr;                 // byte-code games
    const NativeCodeRow* native = nullptr; // native-code games
    int32_t codeId = -1;
    char* text = nullptr;                  // source copy of older games without code
    CStream* textStream = nullptr;         // scrambled source text; owned
    const char* name = nullptr;            // points into the data file
};

// The arguments handed to Script_Perform.
struct ScriptArguments {
    int count;
    RValue* values;
};

// The arguments of the running script (argument0.., argument_count). While
// byte code runs, `live` points at its running level's arguments, which a
// read copies in: calls and returns need not write the state.
struct ArgumentSource {
    RValue* const* values;
    const int32_t* count;
};
struct ArgumentState {
    RValue* values = nullptr;
    int count = 0;
    const ArgumentSource* live = nullptr;
};
ArgumentState& Script_Arguments();

// Reads an SCPT chunk held in the data file's bytes: u32 count, count u32
// entry offsets (0: empty slot); an entry is {u32 name offset, u32 code id or,
// without code, text offset}. Offsets count from the file's start. A chunk
// that does not fit the file changes nothing and answers false.
bool Script_Load(const uint8_t* chunk, size_t length, const uint8_t* file, size_t fileSize);
// Reads a GLOB chunk: u32 count, count u32 code ids of global initialisation.
bool Script_LoadGlobalInit(const uint8_t* chunk, size_t length);
// The object Script_Prepare runs global initialisation with (self and other).
void Script_SetGlobalObject(CInstance* global);

void Script_Free();
void Script_FreeAll();
int Script_GetCount();
bool Script_Exists(int index);
const char* Script_GetName(int index);  // "<undefined>" for an invalid or empty index
int Script_Find(const char* name);      // highest occupied index, -1 when none
// The table Script_Load fills; read inline by the interpreter, whose every
// script call looks its callee up.
struct ScriptTable {
    CScript** scripts = nullptr;
    int count = 0;
};
extern ScriptTable g_script_table;
inline CScript* Script_Get(int index)
{
    return uint32_t(index) < uint32_t(g_script_table.count) ? g_script_table.scripts[index] : nullptr;
}
// The name of the script whose code starts the block the named script's
// code lies in (functions declared inside a script); null when the name is
// unknown or no script starts that block.
const char* Script_FindOwner(const char* name);

// Runs script index with n arguments (args may be null) and consumes them:
// they are released and left undefined. False when index names no script.
bool Script_Perform(int index, CInstance* self, CInstance* other, int n, RValue* result, ScriptArguments* args);
// Compiles every script and runs the global initialisation code; false when a
// script cannot be bound.
bool Script_Prepare();
// Its first half: every script compiled (bound to its code), nothing run;
// false, after the compilation error's report, when one cannot be bound.
bool Script_CompileAll();
