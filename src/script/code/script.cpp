/*
 * Loads the script table from the data file, binds its entries to code and runs them. Script_Load
 * fills parallel arrays of scripts and name copies; Script_LoadGlobalInit and
 * Script_SetGlobalObject leave the code ids and the self object that Script_Prepare uses, so they
 * come before it. Script_Perform swaps the shared argument state in around a run and puts the
 * former one back. Binding byte code and freeing the table both start a new code epoch, since code
 * resolved earlier may be gone.
 */
#include "script/code/script.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/streams/byte_stream.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "script/code/code.h"
#include "script/code/script_object.h"

ScriptTable g_script_table;

namespace {

// References into the exported table, so the loops here and the inline Script_Get see the same
// pointer and count.
CScript**& g_scripts = g_script_table.scripts;
char** g_script_names = nullptr;
int& g_script_count = g_script_table.count;

// Survives Script_Free, so loading another script table keeps these ids; Script_FreeAll clears
// them.
std::vector<int32_t> g_global_init;
CInstance* g_global_object = nullptr;
ArgumentState g_arguments;

char* copy_text(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MM_ALLOC(size));
    std::memcpy(copy, text, size);
    return copy;
}

uint32_t read_u32(const uint8_t* p)
{
    // Little-endian and byte by byte, so the address needs no alignment: the hex bytes 10 27 00 00
    // read as 10000.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A zero-terminated text at offset inside the file, or null.
const char* text_at(const uint8_t* file, size_t fileSize, uint32_t offset)
{
    if (offset >= fileSize) return nullptr;
    // Without a terminator before the file's end, the strlen in copy_text would read past it.
    if (std::memchr(file + offset, 0, fileSize - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(file + offset);
}

struct ParsedEntry {
    const char* name;
    uint32_t second;     // code id, or the text offset of older games
    const char* text;    // older games: the source text
};

bool scripts_have_code() { return NativeCodeGame || Code_HasCodeChunk(); }

}  // namespace

CScript::~CScript()
{
    delete code;
    delete textStream;
    if (text != nullptr) MM_FREE(text);
}

std::string CScript::GetText() const
{
    if (text != nullptr) return text;
    if (textStream == nullptr || textStream->GetBuffer() == nullptr || textStream->GetSize() <= 0) return std::string();
    // A copy is descrambled, so the kept stream stays as it was.
    CStream copy;
    copy.Write(textStream->GetBuffer(), textStream->GetSize());
    copy.Unscramble(SCRIPT_TEXT_KEY, 0, 0);
    copy.SetPosition(0);
    char* read = nullptr;
    if (!copy.ReadString(&read) || read == nullptr) return std::string();
    std::string answer(read);
    MM_FREE(read);
    return answer;
}

bool CScript::Compile()
{
    if (NativeCodeGame) {
        // Whatever row comes back counts as bound, null included; Script_Perform tests for null
        // before calling.
        native = Code_NativeRow(codeId);
        return true;
    }
    if (!Code_HasCodeChunk()) return false;
    delete code;
    code = new CCode(codeId, 0);
    Code_NewEpoch();
    return true;
}

ArgumentState& Script_Arguments()
{
    // While live is set, each call overwrites values and count from the running level, so what a
    // caller writes into them lasts only until the next call.
    if (g_arguments.live != nullptr) {
        g_arguments.values = *g_arguments.live->values;
        g_arguments.count = *g_arguments.live->count;
    }
    return g_arguments;
}

bool Script_Load(const uint8_t* chunk, size_t length, const uint8_t* file, size_t fileSize)
{
    // Everything is checked before the table changes.
    if (chunk == nullptr || length < 4) {
        ErrorConsole->Output("SCPT chunk too short (%zu bytes)\n", length);
        return false;
    }
    const uint32_t count = read_u32(chunk);
    // Dividing avoids the overflow that 4 * count could give: a 12-byte chunk has room for 2
    // offsets. The table's count is an int, hence the second bound.
    if (count > (length - 4) / 4 || count > INT32_MAX) {
        ErrorConsole->Output("SCPT chunk: %u scripts do not fit its %zu bytes\n", count, length);
        return false;
    }
    const bool with_code = scripts_have_code();
    std::vector<ParsedEntry> entries(count, ParsedEntry{nullptr, 0, nullptr});
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = read_u32(chunk + 4 + 4 * i);
        if (offset == 0) continue;
        // The first test keeps the subtraction from wrapping; the 8 bytes are the entry's two
        // words.
        if (offset > fileSize || fileSize - offset < 8) {
            ErrorConsole->Output("SCPT chunk: script %u lies outside the data file\n", i);
            return false;
        }
        ParsedEntry& entry = entries[i];
        entry.name = text_at(file, fileSize, read_u32(file + offset));
        entry.second = read_u32(file + offset + 4);
        if (!with_code) entry.text = text_at(file, fileSize, entry.second);
        if (entry.name == nullptr || (!with_code && entry.text == nullptr)) {
            ErrorConsole->Output("SCPT chunk: script %u names text outside the data file\n", i);
            return false;
        }
    }

    Script_Free();
    g_script_count = static_cast<int>(count);
    // Cleared memory makes unfilled slots read as null; a count of 0 still allocates one pointer.
    g_scripts = static_cast<CScript**>(MM_ALLOC_CLEAR(sizeof(CScript*) * (count ? count : 1)));
    g_script_names = static_cast<char**>(MM_ALLOC_CLEAR(sizeof(char*) * (count ? count : 1)));
    for (uint32_t i = 0; i < count; ++i) {
        const ParsedEntry& entry = entries[i];
        if (entry.name == nullptr) continue;
        auto* script = new CScript;
        // Points into the file's bytes, which must stay in memory while it is used; the lookups
        // here go by the copies in g_script_names.
        script->name = entry.name;
        if (with_code) script->codeId = static_cast<int32_t>(entry.second);
        else script->text = copy_text(entry.text);
        g_scripts[i] = script;
        g_script_names[i] = copy_text(entry.name);
    }
    return true;
}

bool Script_LoadGlobalInit(const uint8_t* chunk, size_t length)
{
    if (chunk == nullptr || length < 4) return false;
    const uint32_t count = read_u32(chunk);
    if (count > (length - 4) / 4) {
        ErrorConsole->Output("GLOB chunk: %u code ids do not fit its %zu bytes\n", count, length);
        return false;
    }
    // Reached only after the size check, so a rejected chunk leaves the former ids in place, while
    // a count of 0 empties the list.
    g_global_init.clear();
    for (uint32_t i = 0; i < count; ++i) g_global_init.push_back(static_cast<int32_t>(read_u32(chunk + 4 + 4 * i)));
    return true;
}

void Script_SetGlobalObject(CInstance* global) { g_global_object = global; }

void Script_Free()
{
    Code_NewEpoch();
    // Name copies go too: the table is rebuilt from the next file.
    for (int i = 0; i < g_script_count; ++i) {
        delete g_scripts[i];
        if (g_script_names[i] != nullptr) MM_FREE(g_script_names[i]);
    }
    if (g_scripts != nullptr) MM_FREE(g_scripts);
    if (g_script_names != nullptr) MM_FREE(g_script_names);
    g_scripts = nullptr;
    g_script_names = nullptr;
    g_script_count = 0;
}

void Script_FreeAll()
{
    Script_Free();
    g_global_init.clear();
    g_global_init.shrink_to_fit();
    g_global_object = nullptr;
    g_arguments = ArgumentState{};
}

int Script_GetCount() { return g_script_count; }

bool Script_Exists(int index) { return index >= 0 && index < g_script_count && g_scripts[index] != nullptr; }

const char* Script_GetName(int index)
{
    if (!Script_Exists(index) || g_script_names[index] == nullptr) return "<undefined>";
    return g_script_names[index];
}

int Script_Find(const char* name)
{
    if (name == nullptr) return -1;
    // Of two scripts with the same name the later one wins: at indexes 2 and 7 the answer is 7.
    for (int i = g_script_count - 1; i >= 0; --i)
        if (g_scripts[i] != nullptr && g_script_names[i] != nullptr && std::strcmp(g_script_names[i], name) == 0) return i;
    return -1;
}

const char* Script_FindOwner(const char* name)
{
    const int index = Script_Find(name);
    if (index < 0) return nullptr;
    const CCode* code = g_scripts[index]->code;
    if (code == nullptr || code->code == nullptr) return nullptr;
    for (int i = g_script_count - 1; i >= 0; --i) {
        const CCode* other = g_scripts[i] != nullptr ? g_scripts[i]->code : nullptr;
        // Offset 0 marks a script that starts its block, and the equal code pointer shows that
        // both lie in the same block. A script that starts its own block can thus be its own
        // owner.
        if (other != nullptr && other->codeOffset == 0 && other->code != nullptr && other->code->code == code->code->code)
            return g_script_names[i];
    }
    return nullptr;
}

bool Script_Perform(int index, CInstance* self, CInstance* other, int n, RValue* result, ScriptArguments* args)
{
    // A running script can perform another one, so the caller's arguments are kept here and put
    // back at the end.
    const ArgumentState saved = g_arguments;
    if (!Script_Exists(index)) return false;
    CScript* script = g_scripts[index];
    // Only values that are really there are passed and consumed.
    const int count = args != nullptr && args->values != nullptr ? (n < args->count ? n : args->count) : 0;
    RValue* values = count > 0 ? args->values : nullptr;

    if (script->code != nullptr) {
        if (!Code_HasByteCode(script->code)) return true;
        // The new state's live stays null, so Script_Arguments answers these values until a
        // running level is attached.
        g_arguments = ArgumentState{values, count};
        Code_ExecuteScript(self, other, script->code, result, self != nullptr ? 1 : 0);
    } else {
        g_arguments = ArgumentState{values, count};
        if (script->native != nullptr && script->native->function != nullptr) {
            RValue* local[8];
            RValue** pointers = local;
            // Up to 8 pointers fit the fixed array; 12 arguments take 12 pointers from the stack,
            // which last until this function returns.
            if (count > 8) pointers = static_cast<RValue**>(__builtin_alloca(sizeof(RValue*) * static_cast<size_t>(count)));
            for (int i = 0; i < count; ++i) pointers[i] = &values[i];
            script->native->function(self, other, result, count, pointers);
        }
    }
    for (int i = 0; i < count; ++i) {
        RValue_Free(&values[i]);
        RValue_SetUndefined(values[i]);
    }
    g_arguments = saved;
    return true;
}

bool Script_CompileAll()
{
    for (int i = 0; i < g_script_count; ++i) {
        // Empty slots are skipped; the first failure ends the loop, and the scripts before it stay
        // bound.
        if (g_scripts[i] == nullptr || g_scripts[i]->Compile()) continue;
        char message[2048];
        std::snprintf(message, sizeof message, "COMPILATION ERROR in Script: %s\n%s", Script_GetName(i), Error_LastText());
        Error_ShowMessage(message, true);
        return false;
    }
    return true;
}

bool Script_Prepare()
{
    // Every script is bound before anything runs, since initialisation code may call scripts of
    // whatever index.
    if (!Script_CompileAll()) return false;
    for (const int32_t id : g_global_init) {
        RValue result = RValue_MakeUndefined();
        CCode* entry = new CCode(id, 0);
        Code_ExecuteChecked(g_global_object, g_global_object, entry, &result, 1);
        delete entry;
        RValue_Free(&result);
    }
    // The object runtime defines the functions declared in scripts by
    // running every script that starts its code block once.
    if (ObjectRuntime_IsOn()) {
        for (int i = 0; i < g_script_count; ++i) {
            const CScript* script = g_scripts[i];
            // Passes over entries that lie inside a block, and native scripts, whose code is null.
            if (script == nullptr || script->code == nullptr || script->code->codeOffset != 0) continue;
            RValue result = RValue_MakeUndefined();
            Script_Perform(i, g_global_object, g_global_object, 0, &result, nullptr);
            RValue_Free(&result);
        }
    }
    return true;
}
