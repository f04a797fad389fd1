// Variable names and ids. Running code names variables by id only:
//   0 .. 9999      built-in variable (registry index, script/builtin_variables.h)
//   100000 + n     slot n of the object the reference's scope selects
// This keeps the names behind the ids: the global and instance name tables
// (index n = slot n), the variable-name map (instance name -> member id, also
// the member ids of every script object's properties), the name list of
// older data and of the compiled game's variable references, and the local
// names of each code entry. It resolves names to ids at load and ids back to
// names for messages. Nothing is ever removed until the tables are reset.
#pragma once

#include <cstddef>
#include <cstdint>

struct CInstanceBase;

constexpr int32_t VARIABLE_BUILTIN_LIMIT = 10000;  // ids below are built-ins
constexpr int32_t VARIABLE_SLOT_BASE = 100000;     // id of slot 0

// Scopes named by variable references.
constexpr int32_t VARIABLE_SCOPE_SELF = -1;
constexpr int32_t VARIABLE_SCOPE_GLOBAL = -5;
constexpr int32_t VARIABLE_SCOPE_OPEN = -6;  // self, or global when the global flag says so
constexpr int32_t VARIABLE_SCOPE_LOCAL = -7;
constexpr int32_t VARIABLE_SCOPE_INSTANCE_9 = -9;
constexpr int32_t VARIABLE_SCOPE_INSTANCE_11 = -11;
constexpr int32_t VARIABLE_SCOPE_LOCAL_12 = -12;

// Kinds of Variable_Find.
enum class VariableKind { Global = 0, Instance = 1, Local = 2, Any = 3 };

// Frees both name tables' items, sizes them for the given counts and starts
// a new variable-name map. The local count is not used.
void Variable_InitNameTables(int32_t globalCount, int32_t instanceCount, int32_t localCount);
// Records a name at a known index while loading; answers its id (see the .cpp).
int32_t Variable_Define(const char* name, int32_t scope, int32_t index);
// First global slot index holding an equal name, or -1.
int32_t Variable_FindGlobalIndex(const char* name);
// The variable-name map's member id for the name, or -1.
int32_t Variable_FindInstanceId(const char* name);
// Resolution of names in code the debugger sends: built-ins first.
int32_t Variable_Find(const char* name, VariableKind kind);
// Built-in index, else the name list id of the name (appended when new).
int32_t Variable_Lookup(const char* name);
// A game on the object runtime keeps ids below VARIABLE_RESERVED_MEMBERS for
// the runtime's own members: id 0 a function's prototype, id 1 an array's
// or arguments object's element store. "prototype" names id 0, the property
// scripts read a prototype by; no name ever gets id 1, nor any other name
// id 0. Made before the game's names, in either layout, once per tables.
constexpr int32_t VARIABLE_RESERVED_MEMBERS = 2;
void Variable_ReserveMembers();
// A name the loader must not define at this index of the scope (a reserved
// member's that the name is not); it defines it after the rest with an id of
// its own (Variable_AddSlot), so that it takes no index the game gives.
bool Variable_IndexReservedFrom(const char* name, int32_t scope, int32_t index);
// Reads the FUNC chunk's locals section (u32 words, text offsets from the
// file's start). A section that does not fit changes nothing: false.
bool Variable_LoadLocalNames(const uint8_t* section, size_t length, const uint8_t* file, size_t fileSize);
// Name of an id for messages; may be null for a slot that was never named.
const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id);
// Member id of a name on an object without adding it, or -1.
int32_t Variable_FindSlot(const CInstanceBase* object, const char* name);
// Member id of a name on an object, giving a new name one.
int32_t Variable_AddSlot(const CInstanceBase* object, const char* name);
// Changes whenever a name may come to have another id or an id at all
// (tables loaded or reset, a name defined or added, the layout switched):
// an id worked out from a name, or its absence, stays right while the
// stamp does.
extern uint64_t g_variable_names_stamp;
inline uint64_t Variable_NamesStamp() { return g_variable_names_stamp; }

// The layout switch: byte code of version 14 or below uses the name list alone.
void Variable_SetOldLayout(bool old);
// Number of global variables (the global table's count).
int32_t Variable_GlobalCount();
// Number of instance variables (the larger of the instance table's size and count).
int32_t Variable_InstanceCount();
// In the old layout both answer the name list's count, which locals of old
// code also take: every name there may be any of them.
int32_t Variable_NameListCount();

// The name tables for the debugger: slots of the global (else the instance)
// table, and a slot's name (null when the slot has none).
int32_t Variable_NameTableSize(bool global);
const char* Variable_NameTableItem(bool global, int32_t slot);
// The local-name tables, one per code entry with locals, in load order.
int32_t Variable_LocalTableCount();
const char* Variable_LocalTableName(int32_t table);
int32_t Variable_LocalTableSize(int32_t table);
const char* Variable_LocalTableItem(int32_t table, int32_t n);

// Frees every table, the map and the name list; the layout becomes the new
// one. Each game's load starts with it.
void Variable_ResetNames();
