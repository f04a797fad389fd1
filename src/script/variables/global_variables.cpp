/*
 * Holds the game's global variables as slots of one object and reads, writes, deletes, saves and
 * restores them. The plain calls go straight to a slot of that object; the scoped ones first turn
 * a built-in's id into a member id, then walk the scope chain from the same object. Writes of both
 * kinds end in one helper that preserves slot attributes. A table of slot pointers serves repeated
 * lookups and has to be dropped whenever the object changes. Loading parses the whole section into
 * temporary arrays before it touches a slot or the flags.
 */
#include "script/variables/global_variables.h"

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/streams/ibuffer.h"
#include "core/memory/memory.h"
#include "core/streams/value_buffer.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"

namespace {

constexpr uint32_t kAttributeMask = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// Not owned: replacing it frees nothing. While it is null, reads answer false and writes are
// dropped.
CInstanceBase* g_global = nullptr;
// Changes together with g_flag_count: null goes with a count of 0.
uint8_t* g_flags = nullptr;
int32_t g_flag_count = 0;

// For an object with 3 slots, ids 100000 to 100002 give a slot and 100003 gives null. The lower
// bound is tested first, so the subtraction never sees a negative id.
RValue* slot_in(CInstanceBase* object, int32_t id)
{
    if (object == nullptr || id < VARIABLE_SLOT_BASE || id - VARIABLE_SLOT_BASE >= object->SlotCount()) return nullptr;
    return object->GetSlot(id - VARIABLE_SLOT_BASE);
}

// A slot of an object along the scope chain: any member id of an object
// that has slots (a map-backed object holds names beyond its slot count).
RValue* chain_slot_in(CInstanceBase* object, int32_t id)
{
    if (object == nullptr || id < VARIABLE_SLOT_BASE || object->SlotCount() <= 0) return nullptr;
    return object->GetSlot(id - VARIABLE_SLOT_BASE);
}

// A function reference for an unassigned global that is named like a
// registered built-in function.
bool builtin_fallback(int32_t scope, int32_t id, RValue* out)
{
    // Leaves out untouched when it answers false. The scope decides which name table the id is
    // looked up in, so it must match the way the id was made.
    const ScriptObjectHooks& hooks = ScriptObject_Hooks();
    if (hooks.newBuiltinRef == nullptr) return false;
    const char* name = Variable_GetName(nullptr, scope, id);
    int function = -1;
    // A gap in the name table gives a null name, hence the first test.
    if (name == nullptr || !Builtin_Find(name, &function) || function < 0 || function >= Builtin_Count()) return false;
    BuiltinRoutine routine = nullptr;
    Builtin_Get(function, nullptr, &routine, nullptr, nullptr);
    hooks.newBuiltinRef(out, routine);
    return true;
}

// Assignment that keeps the slot's attributes (7 for a slot that was Unset).
// Only the attribute bits are carried over: the rest of the flags word
// belongs to the new value (array owner tag, pointer ownership).
void assign_keeping_attributes(CInstanceBase* owner, RValue* slot, int32_t arrayIndex, RValue* value)
{
    ContainerScope scope(owner);
    // Taken before the store, which may replace the whole flags word. A slot with only the
    // enumerable bit ends up with only that bit, whatever attribute bits the value brought.
    const uint32_t attributes = slot->Kind() == VALUE_UNSET ? kAttributeMask : slot->flags & kAttributeMask;
    RValue_ArraySet(slot, value, arrayIndex);
    slot->flags = (slot->flags & ~kAttributeMask) | attributes;
}

// Moves a value read from a saved game into a slot: the slot keeps its
// attributes and becomes the owner of an array record.
void move_into(RValue* slot, RValue* loaded)
{
    // Saved before the slot is freed and reset. The loaded value is left undefined, so the later
    // free_values over the whole array does not release it twice.
    const uint32_t attributes = slot->flags & kAttributeMask;
    RValue_Free(slot);
    RValue_SetUndefined(*slot);
    slot->CopyFrom(*loaded);
    RValue_Free(loaded);
    RValue_SetUndefined(*loaded);
    if (slot->Kind() == VALUE_ARRAY && slot->pArray != nullptr) RValueArray_ClaimIfUnowned(slot->pArray, slot);
    slot->flags = (slot->flags & ~kAttributeMask) | attributes;
}

// Callers pass the full count even when reading stopped early: entries not reached are still
// zero-filled from the allocation.
void free_values(RValue* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) RValue_Free(&values[i]);
    MM_FREE(values);
}

// On failure *n keeps its old value, so the result must be tested first. The buffer's own temp
// value is overwritten.
bool read_s32(IBuffer* buffer, int32_t* n)
{
    if (!buffer->Read(BUFFER_S32, &buffer->temp)) return false;
    *n = KXGetInt32(&buffer->temp, 0);
    return true;
}

// A count of items that each take at least four bytes of what is left.
bool plausible_count(IBuffer* buffer, int32_t count) { return count >= 0 && int64_t{count} <= buffer->BytesLeft() / 4; }

// Without the hook nothing counts as a pair, and such an object is read and written as an ordinary
// value.
bool is_accessor_pair(const RValue* value)
{
    const ScriptObjectHooks& hooks = ScriptObject_Hooks();
    return value->Kind() == VALUE_OBJECT && value->pObj != nullptr && hooks.isAccessorPair != nullptr &&
           hooks.isAccessorPair(value->pObj);
}

}  // namespace

GlobalCellTable Variable_GlobalCells;

void Variable_SetGlobalObject(CInstanceBase* global)
{
    // The cached pointers and the table's length both belong to the object being replaced.
    Variable_ForgetGlobalCells();
    g_global = global;
}
CInstanceBase* Variable_GlobalObject() { return g_global; }

RValue* Variable_FindGlobalCell(int32_t id)
{
    // An id without a slot returns here, before a table is made. On a fresh table for 5 slots, id
    // 100002 fills entry 2, which Variable_GlobalCell then answers inline.
    RValue* cell = slot_in(g_global, id);
    if (cell == nullptr) return nullptr;
    GlobalCellTable& table = Variable_GlobalCells;
    if (table.cells == nullptr) {
        table.count = g_global->SlotCount();
        table.cells = static_cast<RValue**>(MM_ALLOC_CLEAR(sizeof(RValue*) * static_cast<size_t>(table.count)));
    }
    table.cells[id - VARIABLE_SLOT_BASE] = cell;
    return cell;
}

void Variable_ForgetGlobalCells()
{
    MM_FREE(Variable_GlobalCells.cells);
    // With the count back at 0 the inline range test fails for every id, so each lookup comes back
    // through Variable_FindGlobalCell.
    Variable_GlobalCells = GlobalCellTable{};
}

bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue* out)
{
    RValue* slot = slot_in(g_global, id);
    // Here out is left as the caller passed it.
    if (slot == nullptr) return false;
    const bool read = RValue_ArrayGet(out, slot, arrayIndex);
    // A function reference counts as a successful read even if the array read itself answered
    // false.
    if (out->Kind() == VALUE_UNSET && builtin_fallback(VARIABLE_SCOPE_GLOBAL, id, out)) return true;
    return read;
}

void Variable_SetGlobal(int32_t id, int32_t arrayIndex, RValue* value)
{
    RValue* slot = slot_in(g_global, id);
    if (slot != nullptr) assign_keeping_attributes(g_global, slot, arrayIndex, value);
}

// If the built-in's name maps to member 7, the result is 100007. Variable_AddSlot adds a name it
// does not find, so even a scoped read or delete can extend the name table. An id that names no
// built-in comes back unchanged, and chain_slot_in refuses it when it is below the slot base.
int32_t Variable_GlobalScopedId(int32_t id)
{
    if (id >= VARIABLE_SLOT_BASE || id < 0) return id;
    const BuiltinVariable* variable = Variable_GetBuiltin(id);
    if (variable == nullptr || variable->name == nullptr) return id;
    const int32_t member = Variable_AddSlot(g_global, variable->name);
    return member >= 0 ? VARIABLE_SLOT_BASE + member : id;
}

bool Variable_GetGlobalScoped(int32_t id, int32_t arrayIndex, RValue* out)
{
    id = Variable_GlobalScopedId(id);
    // The old content is released first, so out must hold a valid value on entry. Starting from
    // Unset lets the tests after the walk tell whether anything was found.
    RValue_Free(out);
    out->v64 = 0;
    out->kind = VALUE_UNSET;
    bool read = false;
    CInstanceBase* found = nullptr;
    CInstanceBase* object = g_global;
    // The depth bound ends the walk even if the links form a loop.
    for (int depth = 0; object != nullptr && depth < SCOPE_CHAIN_BOUND; ++depth, object = object->ScopeNext()) {
        RValue* slot = chain_slot_in(object, id);
        if (slot == nullptr) continue;
        // An Unset slot does not hold the name (and cannot be indexed).
        if (slot->Kind() == VALUE_UNSET) {
            // The name has a slot, so the read can succeed with out still Unset; a later object
            // may yet supply a value.
            read = true;
            continue;
        }
        read = RValue_ArrayGet(out, slot, arrayIndex);
        // An element that reads as Unset does not end the search: the next object is tried.
        if (out->Kind() != VALUE_UNSET) {
            found = object;
            read = true;
            break;
        }
    }
    if (found != nullptr && is_accessor_pair(out)) {
        const ScriptObjectHooks& hooks = ScriptObject_Hooks();
        // Kept aside because out is both the source of the pair and the place for the getter's
        // result. The getter gets the object that held the pair, not the head of the chain.
        KXObjectBase* pair = out->pObj;
        if (hooks.callGetter != nullptr) hooks.callGetter(pair, found, out);
    }
    if (out->Kind() == VALUE_UNSET && builtin_fallback(VARIABLE_SCOPE_INSTANCE_11, id, out)) return true;
    return read;
}

// The first object whose slot is not Unset takes the write, judged by the whole slot and not by
// the array element. If only the second object holds the name, the second is changed; if none
// does, the head's slot is filled and gets all three attributes.
void Variable_SetGlobalScoped(int32_t id, int32_t arrayIndex, RValue* value)
{
    id = Variable_GlobalScopedId(id);
    CInstanceBase* owner = nullptr;
    RValue* target = nullptr;
    CInstanceBase* object = g_global;
    for (int depth = 0; object != nullptr && depth < SCOPE_CHAIN_BOUND; ++depth, object = object->ScopeNext()) {
        RValue* slot = chain_slot_in(object, id);
        if (slot != nullptr && slot->Kind() != VALUE_UNSET) {
            owner = object;
            target = slot;
            break;
        }
    }
    if (target == nullptr) {
        owner = g_global;
        target = chain_slot_in(g_global, id);
        if (target == nullptr) return;
    }
    // The array index plays no part for a pair. Without a setter hook the value is dropped and the
    // pair stays in place.
    if (is_accessor_pair(target)) {
        const ScriptObjectHooks& hooks = ScriptObject_Hooks();
        if (hooks.callSetter != nullptr) hooks.callSetter(target->pObj, owner, value);
        return;
    }
    assign_keeping_attributes(owner, target, arrayIndex, value);
}

bool Variable_DeleteGlobalScoped(int32_t id, int32_t arrayIndex)
{
    id = Variable_GlobalScopedId(id);
    CInstanceBase* object = g_global;
    for (int depth = 0; object != nullptr && depth < SCOPE_CHAIN_BOUND; ++depth, object = object->ScopeNext()) {
        RValue* slot = chain_slot_in(object, id);
        if (slot == nullptr || slot->Kind() == VALUE_UNSET) continue;
        RValue found = RValue_MakeUndefined();
        found.kind = VALUE_UNSET;
        RValue_ArrayGet(&found, slot, arrayIndex);
        const bool held = found.Kind() != VALUE_UNSET;
        const bool configurable = (found.flags & FLAG_CONFIGURABLE) != 0;
        // Both answers are already taken from the copy, so it can be released once, ahead of every
        // way out.
        RValue_Free(&found);
        if (!held) continue;
        // A protected value ends the search: holders further along are not tried.
        if (!configurable) return false;
        ContainerScope scope(object);
        RValue unset = RValue_MakeUndefined();
        unset.kind = VALUE_UNSET;
        // The slot itself remains and only its content becomes Unset, so other slot numbers do not
        // shift. Only the first holder is cleared; the same name further along the chain becomes
        // visible to reads.
        RValue_ArraySet(slot, &unset, arrayIndex);
        return true;
    }
    return true;
}

uint8_t Variable_GetGlobalFlag(int32_t id)
{
    // The limit is the current table's length, which a loaded game can change: with 3 loaded
    // flags, 100002 is the last id looked up.
    if (g_flags == nullptr || id < VARIABLE_SLOT_BASE || id - VARIABLE_SLOT_BASE >= g_flag_count) return 0;
    return g_flags[id - VARIABLE_SLOT_BASE];
}

void Variable_InitGlobalFlags()
{
    Variable_FreeGlobalFlags();
    g_flags = static_cast<uint8_t*>(MM_ALLOC_CLEAR(GLOBAL_FLAG_COUNT));
    g_flag_count = GLOBAL_FLAG_COUNT;
}

void Variable_FreeGlobalFlags()
{
    MM_FREE(g_flags);
    g_flags = nullptr;
    g_flag_count = 0;
}

void Variable_SaveGlobals(IBuffer* buffer)
{
    const int32_t count = Variable_GlobalCount();
    buffer->WriteInt32(count);
    for (int32_t n = 0; n < count; ++n) {
        const RValue* slot = slot_in(g_global, VARIABLE_SLOT_BASE + n);
        const RValue undefined = RValue_MakeUndefined();
        // A missing slot is written as undefined, so the number of values still matches the count
        // ahead of them.
        RValue_WriteToBuffer(slot != nullptr ? slot : &undefined, buffer);
    }
    buffer->WriteInt32(g_flag_count);
    // Each flag takes a whole 32-bit integer, the four bytes plausible_count relies on: 10000
    // flags fill 40000 bytes.
    for (int32_t n = 0; n < g_flag_count; ++n) buffer->WriteInt32(g_flags[n] != 0 ? 1 : 0);
}

bool Variable_LoadGlobals(IBuffer* buffer)
{
    const int32_t count = Variable_GlobalCount();
    int32_t saved = 0;
    if (!read_s32(buffer, &saved)) return false;
    if (saved != count) {
        Error_Fatal("Save game format has changed");
        return false;
    }
    if (!plausible_count(buffer, count)) return false;

    // Everything is read before anything changes.
    auto* values = static_cast<RValue*>(MM_ALLOC_CLEAR(sizeof(RValue) * static_cast<size_t>(count > 0 ? count : 1)));
    for (int32_t n = 0; n < count; ++n) {
        // Gives the entry a valid value to release should the read fail.
        RValue_SetUndefined(values[n]);
        if (!RValue_ReadFromBuffer(&values[n], buffer)) {
            free_values(values, count);
            return false;
        }
    }
    int32_t flagCount = 0;
    // This count comes from the data, so it is checked before it sizes an allocation: with 40
    // bytes left, at most 10 flags are accepted.
    if (!read_s32(buffer, &flagCount) || !plausible_count(buffer, flagCount)) {
        free_values(values, count);
        return false;
    }
    uint8_t* flags = flagCount > 0 ? static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<size_t>(flagCount))) : nullptr;
    for (int32_t n = 0; n < flagCount; ++n) {
        if (!buffer->Read(BUFFER_S32, &buffer->temp)) {
            MM_FREE(flags);
            free_values(values, count);
            return false;
        }
        flags[n] = KXGetBool(&buffer->temp, 0) ? 1 : 0;
    }

    // No step from here on can fail, so the globals are never left half replaced.
    for (int32_t n = 0; n < count; ++n) {
        RValue* slot = slot_in(g_global, VARIABLE_SLOT_BASE + n);
        if (slot != nullptr) move_into(slot, &values[n]);
    }
    // Values that found no slot are released here; the moved ones are undefined by now.
    free_values(values, count);
    Variable_FreeGlobalFlags();
    // Takes over the loaded array, which Variable_FreeGlobalFlags releases later.
    g_flags = flags;
    g_flag_count = flagCount;
    return true;
}
