// The built-in variable registry: x, speed, room, view_xview, argument0 ...
// Each is a name bound to a getter and an optional setter, registered once at
// start-up in a fixed order (86 instance variables, then 124 global ones);
// its index is its variable id. Running code reads and writes every variable,
// built-in or slot, through Variable_GetValue / Variable_SetValue on one self,
// or through the target forms on an object's instances, one instance id, or
// all instances of the room (-3).
//
// The accessors live with the subsystems that own the state (instances,
// rooms, input...): each family hands its table of {name, getter, setter}
// rows to Variable_AddAccessorFamily before Variable_BuiltIn_Init, which
// binds every registered name to the row of that name. A name no family
// provides is registered read-only with a getter that answers false.
#pragma once

#include <cstdint>

#include "script/code/script_host.h"
#include "core/values/rvalue.h"
#include "script/code/script_object.h"

struct CInstance;

// (self, array index, out) and (self, array index, value): true on success.
// Setters read the value and never keep or release it.
using BuiltinGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* out);
using BuiltinSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

// A built-in whose getter does nothing but read one number field of self
// as a Real (and fails without a self): the field's byte offset in the
// instance and its type, so the interpreter reads it without the call.
// A settable one may say what its setter does with a Real, so the
// interpreter writes a Real without the setter's call on a value: `stores`,
// the setter only stores the Real narrowed to the Float field; else
// `setReal`, where set, does exactly what the setter does with that Real.
enum class BuiltinFieldType : uint8_t { None, Float, Int32 };
using BuiltinRealSetter = void (*)(CInstance* self, double value);
struct BuiltinField {
    int32_t offset = -1;
    BuiltinFieldType type = BuiltinFieldType::None;
    bool stores = false;
    BuiltinRealSetter setReal = nullptr;
};

struct BuiltinVariable {
    char* name;  // own copy
    BuiltinGetter getter;
    BuiltinSetter setter;  // null: read-only
    uint8_t canSet;
};

constexpr int32_t BUILTIN_VARIABLE_CAPACITY = 500;
constexpr int32_t INSTANCE_BUILTIN_COUNT = 86;
constexpr int32_t GLOBAL_BUILTIN_COUNT = 124;

// Targets of the target forms besides object indices (0..99999) and
// instance ids (100000 up).
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t INSTANCE_ID_BASE = 100000;

// The registration order: instance names, then global names.
extern const char* const BuiltinVariableNames[INSTANCE_BUILTIN_COUNT + GLOBAL_BUILTIN_COUNT];

struct BuiltinAccessor {
    const char* name;
    BuiltinGetter getter;
    BuiltinSetter setter;  // null: read-only
    BuiltinField field{};  // set only where the getter is that plain read
};
// Families are kept by address (the rows must outlive the registry) and
// searched in the order they were added; a family added twice counts once.
void Variable_AddAccessorFamily(const BuiltinAccessor* rows, int count);
void Variable_ClearAccessorFamilies();

// Fills the registry in the fixed order with a new name map.
void Variable_BuiltIn_Init();
// Appends one variable; at the capacity it shows "INTERNAL ERROR: Adding too
// many variables" and registers nothing.
void Variable_RegisterBuiltin(const char* name, BuiltinGetter getter, BuiltinSetter setter,
                              BuiltinField field = BuiltinField{});
// Index of the registered variable of that name, or -1.
int32_t Variable_FindBuiltin(const char* name);
// "<unknown built-in variable>" for an index outside the registry.
const char* Variable_GetBuiltinName(int32_t index);
int32_t Variable_BuiltinCount();
// Indices from it on are global variables.
int32_t Variable_FirstGlobalIndex();
const BuiltinVariable* Variable_GetBuiltin(int32_t index);

// The field of each registered built-in, by id (None past the registry).
// Answered in place: the interpreter reads one or two of its members.
extern BuiltinField Variable_BuiltinFields[BUILTIN_VARIABLE_CAPACITY];
inline constexpr BuiltinField kNoBuiltinField{};
inline const BuiltinField& Variable_BuiltinField(int32_t id)
{
    return uint32_t(id) < uint32_t(BUILTIN_VARIABLE_CAPACITY) ? Variable_BuiltinFields[id] : kNoBuiltinField;
}

// Read or write variable id of self: a registered built-in (0 <= id < count)
// through its accessors, or slot id - 100000 of self (0 <= slot < slot
// count). Any other id answers false. A read-only built-in answers false.
bool Variable_GetValue(CInstance* self, int32_t id, int32_t arrayIndex, RValue* out);
bool Variable_SetValue(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value);
// Slot n of an instance's own variables (id VARIABLE_SLOT_BASE + n), null
// when it has none: what the two above read and write for such ids. A cell
// the object's map holds is found without asking the object (which makes a
// member's cell when it is first touched). The commonest answer, a cell in
// its home slot, is found inline; the rest by Variable_ProbedSlot.
RValue* Variable_ProbedSlot(CInstance* self, int32_t slot);
inline RValue* Variable_InstanceSlot(CInstance* self, int32_t slot)
{
    if (self != nullptr)
        if (RValue* cell = Object_HomeCell(Instance_Object(self), slot)) return cell;
    return Variable_ProbedSlot(self, slot);
}

// The target forms (ids for the *BuiltinOf pair, 0-based slot numbers for
// the *Of pair). Reads clear and set the target-not-found flag; built-in
// writes that find no instance raise a fatal error.
bool Variable_GetBuiltinOf(int32_t target, int32_t id, int32_t arrayIndex, RValue* out);
bool Variable_SetBuiltinOf(int32_t target, int32_t id, int32_t arrayIndex, RValue* value);
// The live instance an id names, as those find it (a destroyed one is
// none); null for any other target.
CInstance* Variable_InstanceOfId(int32_t target);
// Its two steps: the host's answer for the id, and whether an instance is
// one a target's reads and writes find (not destroyed).
CInstance* Variable_FindInstance(int32_t id);
inline bool Variable_InstanceExists(CInstance* instance)
{
    const ScriptHost& host = Script_Host();
    if (instance == nullptr) return false;
    if (host.instanceDestroyedAt >= 0) return reinterpret_cast<const uint8_t*>(instance)[host.instanceDestroyedAt] == 0;
    return !(host.instanceDestroyed && host.instanceDestroyed(instance));
}
// The instance a read of an object index finds first when its own list
// holds a live one; null otherwise (a read then looks in the queues).
CInstance* Variable_FirstOfObject(int32_t object);
// The object name used in messages about a target.
const char* Variable_TargetObjectName(int32_t target);

// Set when the last built-in read on a target found no instance.
extern uint8_t Variable_TargetNotFound;

// Frees every record's name, empties the registry, clears the target flag and
// frees the global flags. The accessor families stay.
void Variable_BuiltIn_Free();
