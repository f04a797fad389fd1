#include "script/variables/variables.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/memory/memory.h"
#include "core/memory/robin_hood_map.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"

uint64_t g_variable_names_stamp = 1;

namespace {

constexpr int32_t kGrowStep = 8;
constexpr int kMapCapacity = 128;
const char* const kUnknownVariable = "<unknown variable>";

char* copy_name(const char* text)
{
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MM_ALLOC(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

using NameMap = CRobinHoodMap<const char*, int32_t>;

// Growable table of names by index; an item may be null. The capacity is
// the size the table answers for (grown by the step: saved games count
// instance slots by it); the items array grows by doubling under it, so a
// game that makes names by the hundred thousand adds each in constant time.
struct NameTable {
    int32_t capacity = 0;
    int32_t count = 0;  // one past the highest index used
    int32_t growStep = kGrowStep;
    int32_t allocated = 0;  // length of items
    int32_t firstFree = 0;  // every item below it holds a name
    char** items = nullptr;
    // Name -> lowest index holding it, for a table searched by name; its
    // keys are the items' own texts.
    bool indexed = false;
    NameMap* index = nullptr;

    void Free()
    {
        for (int32_t i = 0; i < count; ++i) MM_FREE(items[i]);
        MM_FREE(items);
        items = nullptr;
        count = 0;
        capacity = 0;
        allocated = 0;
        firstFree = 0;
        delete index;
        index = nullptr;
    }

    // New items are null.
    void Reserve(int32_t wanted)
    {
        if (wanted <= capacity) return;
        if (wanted > allocated) {
            const int64_t doubled = int64_t{allocated} * 2;
            const int32_t grown = doubled > wanted ? int32_t(std::min<int64_t>(doubled, INT32_MAX)) : wanted;
            items = static_cast<char**>(MM_REALLOC(items, sizeof(char*) * static_cast<size_t>(grown)));
            std::memset(items + allocated, 0, sizeof(char*) * static_cast<size_t>(grown - allocated));
            allocated = grown;
        }
        capacity = wanted;
    }

    void Put(int32_t at, const char* name)
    {
        char* old = items[at];
        items[at] = copy_name(name);
        if (indexed) Reindex(at, old);
        MM_FREE(old);
        if (count < at + 1) count = at + 1;
    }

    // The first null item below the count, else the count.
    int32_t Add(const char* name)
    {
        int32_t at = firstFree;
        while (at < count && items[at] != nullptr) ++at;
        if (at >= capacity) Reserve(capacity + growStep);
        Put(at, name);
        firstFree = at + 1;
        return at;
    }

    // First index holding an equal name, or -1.
    int32_t Find(const char* name) const
    {
        if (indexed) {
            const int32_t* at = index != nullptr ? index->Find(name) : nullptr;
            return at != nullptr ? *at : -1;
        }
        for (int32_t i = 0; i < count; ++i)
            if (items[i] != nullptr && std::strcmp(items[i], name) == 0) return i;
        return -1;
    }

    // Item `at` now holds a new text in place of `old` (still readable).
    void Reindex(int32_t at, const char* old)
    {
        if (index == nullptr) index = new NameMap(kMapCapacity);
        if (old != nullptr) {
            const int slot = index->FindSlot(old);
            if (slot >= 0 && index->slots[slot].value == at) {
                // The next holder of the old name, if any, is its first now;
                // names are only written over while loading.
                index->RemoveAt(slot);
                for (int32_t i = at + 1; i < count; ++i)
                    if (items[i] != nullptr && std::strcmp(items[i], old) == 0) {
                        index->Insert(items[i], i);
                        break;
                    }
            }
        }
        const int32_t* first = index->Find(items[at]);
        if (first == nullptr || *first > at) index->Insert(items[at], at);
    }
};

struct LocalTable {
    char* codeName;
    int32_t count;
    char** names;
};

// Member id -> name, for the ids the variable-name map alone names (defined
// beyond the instance table); values are the map's key texts.
using IdNames = CRobinHoodMap<int32_t, const char*>;

NameTable g_globals{.indexed = true};
NameTable g_instances;
NameMap* g_map = nullptr;  // keys are own copies
IdNames* g_map_ids = nullptr;
char** g_list = nullptr;   // the name list
int32_t g_variable_list_count = 0;
int32_t g_list_allocated = 0;
NameMap* g_list_index = nullptr;  // name -> its list index; keys are the list's texts
LocalTable* g_locals = nullptr;
int32_t g_local_tables = 0;
bool g_old_layout = false;
// Ids 0 and 1 are the object runtime's (Variable_ReserveMembers).
bool g_members_reserved = false;
// The reserved ids' texts: only the first is a name scripts reach; the
// second is for messages and the debugger's tables.
const char* const kReservedMemberTexts[VARIABLE_RESERVED_MEMBERS] = {"prototype", "[[ElementStore]]"};
void names_changed() { ++g_variable_names_stamp; }

void free_map()
{
    if (g_map == nullptr) return;
    for (int i = 0; i < g_map->capacity; ++i)
        if (g_map->slots[i].hash != 0) MM_FREE(const_cast<char*>(g_map->slots[i].key));
    delete g_map;
    g_map = nullptr;
    delete g_map_ids;
    g_map_ids = nullptr;
}

NameMap& name_map()
{
    if (g_map == nullptr) g_map = new NameMap(kMapCapacity);
    return *g_map;
}

int32_t map_find(const char* name)
{
    if (g_map == nullptr) return -1;
    const int32_t* value = g_map->Find(name);
    return value != nullptr ? *value : -1;
}

// Keeps the first key copy when the name is already mapped; answers the
// map's key text and the id the name had before (-1 when new).
const char* map_put(const char* name, int32_t index, int32_t* before)
{
    NameMap& map = name_map();
    const int slot = map.FindSlot(name);
    if (slot >= 0) {
        *before = map.slots[slot].value;
        map.slots[slot].value = index;
        return map.slots[slot].key;
    }
    *before = -1;
    char* key = copy_name(name);
    map.Insert(key, index);
    return key;
}

// Remembers the name of an id no table item names.
void note_map_id(int32_t index, const char* key)
{
    if (g_map_ids == nullptr) g_map_ids = new IdNames(kMapCapacity);
    g_map_ids->Insert(index, key);
}

// The name no longer has the id it had.
void forget_map_id(int32_t index, const char* key)
{
    if (g_map_ids == nullptr) return;
    const int slot = g_map_ids->FindSlot(index);
    if (slot >= 0 && g_map_ids->slots[slot].value == key) g_map_ids->RemoveAt(slot);
}

void free_locals(LocalTable* tables, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t j = 0; j < tables[i].count; ++j) MM_FREE(tables[i].names[j]);
        MM_FREE(tables[i].names);
        MM_FREE(tables[i].codeName);
    }
    MM_FREE(tables);
}

const LocalTable* find_local_table(const char* codeName)
{
    if (codeName == nullptr) return nullptr;
    for (int32_t i = 0; i < g_local_tables; ++i)
        if (g_locals[i].codeName != nullptr && std::strcmp(g_locals[i].codeName, codeName) == 0) return &g_locals[i];
    return nullptr;
}

bool is_global_object(const CInstanceBase* object)
{
    return object != nullptr && object == Variable_GlobalObject() && !ObjectRuntime_IsOn();
}

// Bounds-checked reads of the locals section.
struct SectionReader {
    const uint8_t* data;
    size_t length;
    size_t at = 0;
    const uint8_t* file;
    size_t fileSize;
    bool failed = false;

    size_t Remaining() const { return length - at; }

    uint32_t U32()
    {
        if (failed || Remaining() < 4) {
            failed = true;
            return 0;
        }
        const uint32_t v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                           uint32_t(data[at + 3]) << 24;
        at += 4;
        return v;
    }

    // A text offset: 0 is no text; otherwise the text must end inside the file.
    char* Text()
    {
        const uint32_t offset = U32();
        if (failed || offset == 0) return nullptr;
        if (file == nullptr || offset >= fileSize ||
            std::memchr(file + offset, 0, fileSize - offset) == nullptr) {
            failed = true;
            return nullptr;
        }
        return copy_name(reinterpret_cast<const char*>(file + offset));
    }
};

// The name list's index of a name, appended when new and `add`; else -1.
int32_t list_index(const char* name, bool add)
{
    if (g_list_index != nullptr)
        if (const int32_t* n = g_list_index->Find(name)) return *n;
    if (!add) return -1;
    names_changed();
    if (g_variable_list_count == g_list_allocated) {
        g_list_allocated = g_list_allocated > 0 ? g_list_allocated * 2 : kMapCapacity;
        g_list = static_cast<char**>(MM_REALLOC(g_list, sizeof(char*) * static_cast<size_t>(g_list_allocated)));
    }
    if (g_list_index == nullptr) g_list_index = new NameMap(kMapCapacity);
    char* copy = copy_name(name);
    g_list[g_variable_list_count] = copy;
    g_list_index->Insert(copy, g_variable_list_count);
    return g_variable_list_count++;
}

const char* instance_name(int32_t n)
{
    if (n < g_instances.count) return g_instances.items[n];
    if (g_map_ids != nullptr)
        if (const char* const* key = g_map_ids->Find(n)) return *key;
    return kUnknownVariable;
}

}  // namespace

void Variable_InitNameTables(int32_t globalCount, int32_t instanceCount, int32_t)
{
    names_changed();
    g_members_reserved = false;
    g_globals.Free();
    g_instances.Free();
    g_globals.Reserve(globalCount);
    g_instances.Reserve(instanceCount);
    free_map();
    name_map();
}

int32_t Variable_Define(const char* name, int32_t scope, int32_t index)
{
    // An index whose id would not fit names nothing.
    if (name == nullptr || index > INT32_MAX - VARIABLE_SLOT_BASE) return -1;
    switch (scope) {
    case VARIABLE_SCOPE_GLOBAL:
        if (index < 0) return -1;
        // The table grows to fit rather than writing past its end.
        g_globals.Reserve(index + 1);
        g_globals.Put(index, name);
        return index + VARIABLE_SLOT_BASE;
    case VARIABLE_SCOPE_SELF: {
        if (index < 0) return -1;
        if (g_members_reserved && std::strcmp(name, kReservedMemberTexts[0]) == 0) return VARIABLE_SLOT_BASE;
        // The loader gives such a name an id of its own instead.
        if (Variable_IndexReservedFrom(name, scope, index)) return -1;
        names_changed();
        if (index < g_instances.capacity) g_instances.Put(index, name);
        int32_t before = -1;
        const char* key = map_put(name, index, &before);
        if (before >= 0 && before != index) forget_map_id(before, key);
        if (index >= g_instances.capacity) note_map_id(index, key);
        return index + VARIABLE_SLOT_BASE;
    }
    case VARIABLE_SCOPE_OPEN: {
        const int32_t global = Variable_FindGlobalIndex(name);
        if (global >= 0) return global + VARIABLE_SLOT_BASE;
        const int32_t instance = map_find(name);
        if (instance >= 0) return instance + VARIABLE_SLOT_BASE;
        return Variable_FindBuiltin(name);
    }
    default:
        return index + VARIABLE_SLOT_BASE;
    }
}

void Variable_ReserveMembers()
{
    if (g_old_layout) {
        // Asked again: the flag may be the other layout's.
        if (g_variable_list_count >= VARIABLE_RESERVED_MEMBERS &&
            std::strcmp(g_list[0], kReservedMemberTexts[0]) == 0 &&
            std::strcmp(g_list[1], kReservedMemberTexts[1]) == 0) {
            g_members_reserved = true;
            return;
        }
        // Ids are list entries: only a list still empty can give the
        // reserved members its first two. The second is never found by name.
        if (g_variable_list_count != 0) return;
        g_members_reserved = true;
        for (const char* text : kReservedMemberTexts) list_index(text, true);
        g_list_index->Remove(g_list[1]);
        return;
    }
    if (g_members_reserved) return;
    // Nor can a table whose first ids names made before have taken (but
    // "prototype" at id 0).
    for (int32_t id = 0; id < VARIABLE_RESERVED_MEMBERS && id < g_instances.count; ++id) {
        const char* const item = g_instances.items[id];
        if (item != nullptr && (id != 0 || std::strcmp(item, kReservedMemberTexts[0]) != 0)) return;
    }
    names_changed();
    g_members_reserved = true;
    g_instances.Reserve(VARIABLE_RESERVED_MEMBERS);
    for (int32_t id = 0; id < VARIABLE_RESERVED_MEMBERS; ++id) g_instances.Put(id, kReservedMemberTexts[id]);
    int32_t before = -1;
    map_put(kReservedMemberTexts[0], 0, &before);
}

bool Variable_IndexReservedFrom(const char* name, int32_t scope, int32_t index)
{
    if (!g_members_reserved || g_old_layout || scope != VARIABLE_SCOPE_SELF) return false;
    if (index == 0) return name == nullptr || std::strcmp(name, kReservedMemberTexts[0]) != 0;
    return index > 0 && index < VARIABLE_RESERVED_MEMBERS;
}

int32_t Variable_FindGlobalIndex(const char* name) { return name != nullptr ? g_globals.Find(name) : -1; }

int32_t Variable_FindInstanceId(const char* name) { return name != nullptr ? map_find(name) : -1; }

int32_t Variable_Find(const char* name, VariableKind kind)
{
    if (name == nullptr) return -1;
    const int32_t builtin = Variable_FindBuiltin(name);
    if (builtin >= 0) return builtin;
    if (kind == VariableKind::Instance || kind == VariableKind::Any) {
        const int32_t v = map_find(name);
        if (v >= 0) return v + VARIABLE_SLOT_BASE;
    }
    if (kind == VariableKind::Global || kind == VariableKind::Any) {
        const int32_t index = Variable_FindGlobalIndex(name);
        if (index >= 0) return index + VARIABLE_SLOT_BASE;
    }
    if (kind == VariableKind::Local || kind == VariableKind::Any) {
        const ScriptHost& host = Script_Host();
        const char* running = host.runningCodeName ? host.runningCodeName() : nullptr;
        if (const LocalTable* table = find_local_table(running)) {
            for (int32_t j = 0; j < table->count; ++j)
                if (table->names[j] != nullptr && std::strcmp(table->names[j], name) == 0) return j + VARIABLE_SLOT_BASE;
        }
    }
    return -1;
}

int32_t Variable_Lookup(const char* name)
{
    if (name == nullptr) return -1;
    const int32_t builtin = Variable_FindBuiltin(name);
    if (builtin >= 0) return builtin;
    return list_index(name, true) + VARIABLE_SLOT_BASE;
}

bool Variable_LoadLocalNames(const uint8_t* section, size_t length, const uint8_t* file, size_t fileSize)
{
    if (section == nullptr) return false;
    SectionReader reader{section, length, 0, file, fileSize};
    const uint32_t entries = reader.U32();
    // Every entry takes at least its two words.
    if (reader.failed || entries > reader.Remaining() / 8) return false;

    auto* tables = static_cast<LocalTable*>(MM_ALLOC_CLEAR(sizeof(LocalTable) * (entries > 0 ? entries : 1)));
    int32_t built = 0;
    for (uint32_t i = 0; i < entries && !reader.failed; ++i) {
        const uint32_t locals = reader.U32();
        LocalTable& table = tables[i];
        table.codeName = reader.Text();
        ++built;
        if (reader.failed || locals > reader.Remaining() / 8) {
            reader.failed = true;
            break;
        }
        table.names = static_cast<char**>(MM_ALLOC_CLEAR(sizeof(char*) * (locals > 0 ? locals : 1)));
        for (uint32_t j = 0; j < locals && !reader.failed; ++j) {
            reader.U32();  // the local's index word is not used
            table.names[j] = reader.Text();
            table.count = static_cast<int32_t>(j + 1);
        }
    }
    if (reader.failed) {
        free_locals(tables, built);
        return false;
    }
    free_locals(g_locals, g_local_tables);
    g_locals = tables;
    g_local_tables = static_cast<int32_t>(entries);
    return true;
}

const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id)
{
    if (id < VARIABLE_SLOT_BASE) return Variable_GetBuiltinName(id);
    const int32_t n = id - VARIABLE_SLOT_BASE;
    if (g_old_layout) return n < g_variable_list_count ? g_list[n] : kUnknownVariable;

    switch (scope) {
    case VARIABLE_SCOPE_GLOBAL:
        // The object runtime's global object names its members as every
        // script object does.
        if (ObjectRuntime_IsOn()) return instance_name(n);
        return n < g_globals.count ? g_globals.items[n] : kUnknownVariable;
    case VARIABLE_SCOPE_LOCAL:
    case VARIABLE_SCOPE_LOCAL_12: {
        const LocalTable* table = find_local_table(codeName);
        if (table == nullptr && ObjectRuntime_IsOn() && codeName != nullptr) {
            const ScriptHost& host = Script_Host();
            const char* owner = host.scriptOwnerName ? host.scriptOwnerName(codeName) : nullptr;
            if (owner != nullptr) {
                char name[256];
                std::snprintf(name, sizeof name, "zkl_Script_%s", owner);
                table = find_local_table(name);
            }
        }
        if (table == nullptr || n >= table->count) return kUnknownVariable;
        return table->names[n];
    }
    case VARIABLE_SCOPE_SELF:
    case VARIABLE_SCOPE_INSTANCE_9:
    case VARIABLE_SCOPE_INSTANCE_11:
        return instance_name(n);
    default:
        return scope > VARIABLE_SLOT_BASE ? instance_name(n) : kUnknownVariable;
    }
}

int32_t Variable_FindSlot(const CInstanceBase* object, const char* name)
{
    if (name == nullptr) return -1;
    if (g_old_layout) return list_index(name, false);
    if (is_global_object(object)) return Variable_FindGlobalIndex(name);
    return map_find(name);
}

int32_t Variable_AddSlot(const CInstanceBase* object, const char* name)
{
    if (name == nullptr) return -1;
    if (g_old_layout) return list_index(name, true);
    if (is_global_object(object)) {
        const int32_t index = Variable_FindGlobalIndex(name);
        if (index >= 0) return index;
        names_changed();
        return g_globals.Add(name);
    }
    const int32_t existing = map_find(name);
    if (existing >= 0) return existing;
    names_changed();
    const int32_t index = g_instances.Add(name);
    int32_t before = -1;
    map_put(name, index, &before);
    return index;
}

void Variable_SetOldLayout(bool old)
{
    names_changed();
    g_old_layout = old;
}


// In the old layout every id is a name of the list, and every object that
// holds variables has a slot for each.
int32_t Variable_GlobalCount() { return g_old_layout ? g_variable_list_count : g_globals.count; }

int32_t Variable_InstanceCount()
{
    if (g_old_layout) return g_variable_list_count;
    return g_instances.capacity > g_instances.count ? g_instances.capacity : g_instances.count;
}

int32_t Variable_NameListCount() { return g_variable_list_count; }

int32_t Variable_NameTableSize(bool global) { return global ? g_globals.count : g_instances.count; }

const char* Variable_NameTableItem(bool global, int32_t slot)
{
    const NameTable& table = global ? g_globals : g_instances;
    return slot >= 0 && slot < table.count ? table.items[slot] : nullptr;
}

int32_t Variable_LocalTableCount() { return g_local_tables; }

const char* Variable_LocalTableName(int32_t table)
{
    return table >= 0 && table < g_local_tables ? g_locals[table].codeName : nullptr;
}

int32_t Variable_LocalTableSize(int32_t table)
{
    return table >= 0 && table < g_local_tables ? g_locals[table].count : 0;
}

const char* Variable_LocalTableItem(int32_t table, int32_t n)
{
    if (table < 0 || table >= g_local_tables || n < 0 || n >= g_locals[table].count) return nullptr;
    return g_locals[table].names[n];
}

void Variable_ResetNames()
{
    names_changed();
    g_members_reserved = false;
    g_globals.Free();
    g_instances.Free();
    free_map();
    for (int32_t n = 0; n < g_variable_list_count; ++n) MM_FREE(g_list[n]);
    MM_FREE(g_list);
    g_list = nullptr;
    g_variable_list_count = 0;
    g_list_allocated = 0;
    delete g_list_index;
    g_list_index = nullptr;
    free_locals(g_locals, g_local_tables);
    g_locals = nullptr;
    g_local_tables = 0;
    g_old_layout = false;
}
