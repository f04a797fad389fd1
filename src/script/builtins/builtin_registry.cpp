#include "script/builtins/builtin_registry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "script/code/code.h"
#include "script/code/script.h"

BuiltinFunction* g_builtin_records = nullptr;
int g_builtin_count = 0;

namespace {

constexpr int kGrowth = 500;
constexpr int kStackArguments = 8;

int g_capacity = 0;
BuiltinRef* const* g_ref_table = nullptr;

// Records by name: open addressing over record indexes (-1 empty), twice the
// capacity, so the ~2,700 registrations at start-up and every look-up by name
// do not scan the table. The first record of a name is the one found.
std::vector<int> g_by_name;

uint32_t name_hash(const char* name)
{
    uint32_t hash = 2166136261u;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c)
        hash = (hash ^ *c) * 16777619u;
    return hash;
}

void index_record(int index)
{
    const size_t mask = g_by_name.size() - 1;
    const char* name = g_builtin_records[index].name;
    for (size_t slot = name_hash(name) & mask;; slot = (slot + 1) & mask) {
        const int held = g_by_name[slot];
        if (held < 0) {
            g_by_name[slot] = index;
            return;
        }
        if (std::strcmp(g_builtin_records[held].name, name) == 0) return;
    }
}

// The index is made again only when it must grow: it holds record indexes,
// which a move of the records leaves right. It starts big enough for the
// start-up's registrations, so they never rebuild it.
constexpr size_t kFirstIndexSlots = 8192;

void reindex_records()
{
    const size_t slots = std::max(kFirstIndexSlots, size_t(1) << (32 - __builtin_clz(uint32_t(g_capacity) * 2u - 1u)));
    if (slots == g_by_name.size()) return;
    g_by_name.assign(slots, -1);
    for (int i = 0; i < g_builtin_count; ++i) index_record(i);
}
ExtensionFinder g_extension_finder = nullptr;
ExtensionCaller g_extension_caller = nullptr;

int find_record(const char* name)
{
    if (g_by_name.empty()) return -1;
    const size_t mask = g_by_name.size() - 1;
    for (size_t slot = name_hash(name) & mask;; slot = (slot + 1) & mask) {
        const int held = g_by_name[slot];
        if (held < 0) return -1;
        if (std::strcmp(g_builtin_records[held].name, name) == 0) return held;
    }
}

// Extension function ids reach the extension support through its caller.
// False when the id names none or no support is installed.
[[gnu::noinline]] bool call_extension(RValue* result, int argc, int id, RValue** args)
{
    const ExtensionCaller call = g_extension_caller;
    if (id < FUNCTION_ID_EXTENSION_BASE || call == nullptr) return false;
    std::vector<RValue> copies(size_t(argc > 0 ? argc : 0));
    for (size_t i = 0; i < copies.size(); ++i) std::memcpy(&copies[i], args[i], sizeof(RValue));
    if (result->IsHeavy()) RValue_Free(result);
    *result = RValue_MakeReal(0.0);
    const size_t scratch = Fetch_ScratchMark();
    call(id - FUNCTION_ID_EXTENSION_BASE, result, argc, copies.data());
    Fetch_ReleaseScratch(scratch);
    return true;
}

[[gnu::noinline]] void report_unknown_id(int id)
{
    // Name every reference-table entry that holds this id.
    std::string names;
    if (g_ref_table != nullptr) {
        for (BuiltinRef* const* entry = g_ref_table; *entry != nullptr; ++entry) {
            if ((*entry)->id != id) continue;
            if (!names.empty()) names += ", ";
            names += (*entry)->name != nullptr ? (*entry)->name : "";
        }
    }
    if (names.empty()) Error_Fatal("Unknown built-in function id %d", id);
    else Error_Fatal("Unknown built-in function %s (id %d)", names.c_str(), id);
}

}  // namespace

int Builtin_Register(const char* name, BuiltinRoutine routine, int argCount, int flag)
{
    if (g_builtin_count == g_capacity) {
        g_capacity += kGrowth;
        g_builtin_records = static_cast<BuiltinFunction*>(MM_REALLOC(g_builtin_records, sizeof(BuiltinFunction) * g_capacity));
        reindex_records();
    }
    BuiltinFunction& record = g_builtin_records[g_builtin_count++];
    std::memset(record.name, 0, sizeof record.name);
    if (name != nullptr) std::strncpy(record.name, name, sizeof record.name - 1);
    record.routine = routine;
    record.flag = static_cast<uint8_t>(flag);
    record.selfAsIs = 0;
    record.spare = -1;
    index_record(g_builtin_count - 1);
    if (argCount >= 0) {
        record.argCount = argCount;
        record.least = argCount;
        record.largest = BUILTIN_NO_LARGEST;
    } else {
        // BuiltinArgs(least, largest) packs both below -1.
        const int packed = -2 - argCount;
        record.argCount = -1;
        record.least = packed & 255;
        record.largest = packed / 256 - 1;
        if (argCount == -1) Error_Fatal("%s is registered without its least argument count", record.name);
    }
    return g_builtin_count;
}

void Builtin_SetSelfAsObject(const char* name)
{
    const int index = name != nullptr ? find_record(name) : -1;
    if (index >= 0) g_builtin_records[index].selfAsIs |= BUILTIN_SELF_ANY;
}

void Builtin_SetSelfUnread(int id)
{
    if (BuiltinFunction* const record = Builtin_Record(id)) record->selfAsIs |= BUILTIN_SELF_UNREAD;
}

void Builtin_Replace(const char* name, BuiltinRoutine routine)
{
    if (name == nullptr) return;
    const int index = find_record(name);
    if (index < 0) return;
    // The new routine may read self: only the mark of its kind stays.
    g_builtin_records[index].routine = routine;
    g_builtin_records[index].selfAsIs &= uint8_t(~BUILTIN_SELF_UNREAD);
}

void Builtin_RegisterOrReplace(const char* name, BuiltinRoutine routine, int argCount, int flag)
{
    int id = -1;
    if (Builtin_Find(name, &id) && id >= 0 && id < g_builtin_count)
        Builtin_Replace(name, routine);
    else
        Builtin_Register(name, routine, argCount, flag);
}

bool Builtin_Get(int id, const char** name, BuiltinRoutine* routine, int* argCount, int* flag)
{
    if (id < 0 || id >= g_builtin_count) return false;
    const BuiltinFunction& record = g_builtin_records[id];
    if (name) *name = record.name;
    if (routine) *routine = record.routine;
    if (argCount) *argCount = record.argCount;
    if (flag) *flag = record.flag;
    return true;
}

bool Builtin_GetCounts(int id, int* least, int* largest)
{
    if (id < 0 || id >= g_builtin_count) return false;
    if (least) *least = g_builtin_records[id].least;
    if (largest) *largest = g_builtin_records[id].largest;
    return true;
}

// In the form of the routines' own count errors ("array_copy :: takes 5 arguments").
void Builtin_ReportCount(const BuiltinFunction& record, int argc)
{
    const char* plural = record.least == 1 ? "" : "s";
    if (record.argCount >= 0)
        Error_Fatal("%s :: takes %d argument%s", record.name, record.least, plural);
    else if (record.largest == BUILTIN_NO_LARGEST)
        Error_Fatal("%s :: takes at least %d argument%s, given %d", record.name, record.least, plural, argc);
    else
        Error_Fatal("%s :: takes %d to %d arguments, given %d", record.name, record.least, record.largest, argc);
}

bool Builtin_Find(const char* name, int* id)
{
    *id = FUNCTION_ID_UNKNOWN;
    if (name == nullptr || *name == 0) return false;
    const int script = Script_Find(name);
    if (script >= 0) {
        *id = FUNCTION_ID_SCRIPT_BASE + script;
        return true;
    }
    const int extension = g_extension_finder ? g_extension_finder(name) : -1;
    if (extension >= 0) {
        *id = FUNCTION_ID_EXTENSION_BASE + extension;
        return true;
    }
    if (!NativeCodeGame && std::strcmp(name, "script_execute") == 0) {
        *id = FUNCTION_ID_SCRIPT_EXECUTE;
        return true;
    }
    const int index = find_record(name);
    if (index < 0) return false;
    *id = index;
    return true;
}

int Builtin_Count() { return g_builtin_count; }
int Builtin_Capacity() { return g_capacity; }

void Builtin_FreeAll()
{
    if (g_builtin_records != nullptr) MM_FREE(g_builtin_records);
    g_builtin_records = nullptr;
    g_builtin_count = 0;
    g_capacity = 0;
    g_by_name.clear();
    g_ref_table = nullptr;
}

void Builtin_ResolveRefs(BuiltinRef* const* table)
{
    g_ref_table = table;
    if (table == nullptr) return;
    for (BuiltinRef* const* entry = table; *entry != nullptr; ++entry) {
        int id;
        Builtin_Find((*entry)->name, &id);
        (*entry)->id = id;
    }
}

void Builtin_SetExtensionFinder(ExtensionFinder finder) { g_extension_finder = finder; }
ExtensionFinder Builtin_GetExtensionFinder() { return g_extension_finder; }
void Builtin_SetExtensionCaller(ExtensionCaller caller) { g_extension_caller = caller; }
ExtensionCaller Builtin_GetExtensionCaller() { return g_extension_caller; }

RValue* Code_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argc, int id, RValue** args)
{
    if (id < 0 || id >= g_builtin_count) [[unlikely]] {
        if (call_extension(result, argc, id, args)) return result;
        report_unknown_id(id);
        if (result->IsHeavy()) RValue_Free(result);
        RValue_SetUndefined(*result);
        return result;
    }
    BuiltinFunction* record = &g_builtin_records[id];
    // A fixed count is not refused here: its routines answer a short call
    // themselves ("Illegal argument count"), reading undefined for the rest.
    if (record->argCount < 0 && !Builtin_CountFits(*record, argc)) [[unlikely]] {
        Builtin_ReportCount(*record, argc);
        if (result->IsHeavy()) RValue_Free(result);
        RValue_SetUndefined(*result);
        return result;
    }

    // Bitwise copies: no reference changes, never released; the caller keeps
    // its values. Up to the fixed count or the stated largest the slots past
    // argc read as undefined, so an argument not given is never stale bytes.
    const int stated = record->argCount >= 0 ? record->argCount : record->largest;
    const int slots = stated > argc ? stated : argc;
    RValue local[kStackArguments];
    RValue* copies = local;
    if (slots > kStackArguments) copies = static_cast<RValue*>(__builtin_alloca(sizeof(RValue) * static_cast<size_t>(slots)));
    for (int i = 0; i < argc; ++i) std::memcpy(&copies[i], args[i], sizeof(RValue));
    for (int i = argc; i < slots; ++i) RValue_SetUndefined(copies[i]);

    if (result->IsHeavy()) RValue_Free(result);
    RValue_SetUndefined(*result);

    const size_t scratch = Fetch_ScratchMark();
    BuiltinFunction* saved = CurrentBuiltin;
    CurrentBuiltin = record;
    record->routine(result, Builtin_Self(record, self), Builtin_Self(record, other), argc, copies);
    CurrentBuiltin = saved;
    Fetch_ReleaseScratch(scratch);
    return result;
}
