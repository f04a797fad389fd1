/*
 * Reads, writes and deletes script globals held as slots of one global object, and keeps a
 * separate byte array of flags per global. The plain get and set touch that object alone, while
 * the scoped forms walk from it along ScopeNext and act on the first object where the variable is
 * not Unset; scoped get and set also run accessor pairs. A read that ends Unset may still yield a
 * reference to a built-in function of the same name. Variable_SetGlobalObject has to come first,
 * since without it there is no slot to read or write.
 */
#include "script/global_variables.h"

#include "core/memory.h"
#include "script/builtin_registry.h"
#include "script/script_object.h"
#include "script/variables.h"

namespace {

constexpr uint32_t kAttributeMask = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
// Guards against a scope chain that loops.
constexpr int kMaxScopeDepth = 1024;

CInstanceBase* g_global = nullptr;
uint8_t* g_flags = nullptr;
int32_t g_flag_count = 0;

// Null covers both a missing object and an id outside its slots, so callers need no range check of
// their own.
RValue* slot_in(CInstanceBase* object, int32_t id)
{
    const int32_t n = id - VARIABLE_SLOT_BASE;
    if (object == nullptr || n < 0 || n >= object->SlotCount()) return nullptr;
    return object->GetSlot(n);
}

// A function reference for an unassigned global that is named like a
// registered built-in function.
bool builtin_fallback(int32_t scope, int32_t id, RValue* out)
{
    const ScriptObjectHooks& hooks = ScriptObject_Hooks();
    if (hooks.newBuiltinRef == nullptr) return false;
    const char* name = Variable_GetName(nullptr, scope, id);
    int function = -1;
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
    // Taken before the write, which may replace the flags word. An Unset slot gets all three bits;
    // a slot that lacks FLAG_WRITABLE still lacks it afterwards.
    const uint32_t attributes = slot->Kind() == VALUE_UNSET ? kAttributeMask : slot->flags & kAttributeMask;
    RValue_ArraySet(slot, value, arrayIndex);
    slot->flags = (slot->flags & ~kAttributeMask) | attributes;
}

bool is_accessor_pair(const RValue* value)
{
    const ScriptObjectHooks& hooks = ScriptObject_Hooks();
    return value->Kind() == VALUE_OBJECT && value->pObj != nullptr && hooks.isAccessorPair != nullptr &&
           hooks.isAccessorPair(value->pObj);
}

}  // namespace

void Variable_SetGlobalObject(CInstanceBase* global) { g_global = global; }
CInstanceBase* Variable_GlobalObject() { return g_global; }

bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue* out)
{
    RValue* slot = slot_in(g_global, id);
    if (slot == nullptr) return false;
    const bool read = RValue_ArrayGet(out, slot, arrayIndex);
    // Tests the value and not `read`: a slot that exists but is Unset still goes to the fallback.
    if (out->Kind() == VALUE_UNSET && builtin_fallback(VARIABLE_SCOPE_GLOBAL, id, out)) return true;
    return read;
}

void Variable_SetGlobal(int32_t id, int32_t arrayIndex, RValue* value)
{
    RValue* slot = slot_in(g_global, id);
    if (slot != nullptr) assign_keeping_attributes(g_global, slot, arrayIndex, value);
}

bool Variable_GetGlobalScoped(int32_t id, int32_t arrayIndex, RValue* out)
{
    // Clears the result first, so that a walk that meets no slot leaves Unset, which the tests
    // below rely on. `out` must hold an initialised value on entry.
    RValue_Free(out);
    out->v64 = 0;
    out->kind = VALUE_UNSET;
    bool read = false;
    CInstanceBase* found = nullptr;
    CInstanceBase* object = g_global;
    for (int depth = 0; object != nullptr && depth < kMaxScopeDepth; ++depth, object = object->ScopeNext()) {
        RValue* slot = slot_in(object, id);
        if (slot == nullptr) continue;
        read = RValue_ArrayGet(out, slot, arrayIndex);
        if (out->Kind() != VALUE_UNSET) {
            found = object;
            read = true;
            break;
        }
    }
    // The getter is given the object in which the pair was found, not the global object. The pair
    // is kept in a local because `out` is also where the result goes.
    if (found != nullptr && is_accessor_pair(out)) {
        const ScriptObjectHooks& hooks = ScriptObject_Hooks();
        KXObjectBase* pair = out->pObj;
        if (hooks.callGetter != nullptr) hooks.callGetter(pair, found, out);
    }
    if (out->Kind() == VALUE_UNSET && builtin_fallback(VARIABLE_SCOPE_INSTANCE_11, id, out)) return true;
    return read;
}

void Variable_SetGlobalScoped(int32_t id, int32_t arrayIndex, RValue* value)
{
    CInstanceBase* owner = nullptr;
    RValue* target = nullptr;
    CInstanceBase* object = g_global;
    for (int depth = 0; object != nullptr && depth < kMaxScopeDepth; ++depth, object = object->ScopeNext()) {
        RValue* slot = slot_in(object, id);
        if (slot != nullptr && slot->Kind() != VALUE_UNSET) {
            owner = object;
            target = slot;
            break;
        }
    }
    // Nothing in the chain holds a value, so the variable is created in the global object itself;
    // an id without a slot there is dropped.
    if (target == nullptr) {
        owner = g_global;
        target = slot_in(g_global, id);
        if (target == nullptr) return;
    }
    if (is_accessor_pair(target)) {
        const ScriptObjectHooks& hooks = ScriptObject_Hooks();
        // The setter takes over the whole write: the slot is not assigned here, and arrayIndex is
        // not passed on.
        if (hooks.callSetter != nullptr) hooks.callSetter(target->pObj, owner, value);
        return;
    }
    assign_keeping_attributes(owner, target, arrayIndex, value);
}

// Answers true also when no object held the variable. False means that the first holder is not
// configurable; objects further along are then not tried.
bool Variable_DeleteGlobalScoped(int32_t id, int32_t arrayIndex)
{
    CInstanceBase* object = g_global;
    for (int depth = 0; object != nullptr && depth < kMaxScopeDepth; ++depth, object = object->ScopeNext()) {
        RValue* slot = slot_in(object, id);
        if (slot == nullptr) continue;
        RValue found = RValue_MakeUndefined();
        found.kind = VALUE_UNSET;
        RValue_ArrayGet(&found, slot, arrayIndex);
        const bool held = found.Kind() != VALUE_UNSET;
        const bool configurable = (found.flags & FLAG_CONFIGURABLE) != 0;
        RValue_Free(&found);
        if (!held) continue;
        if (!configurable) return false;
        ContainerScope scope(object);
        // The slot itself stays. Storing Unset makes the scoped lookups pass over it, so a value
        // under the same id further along the chain becomes visible again.
        RValue unset = RValue_MakeUndefined();
        unset.kind = VALUE_UNSET;
        RValue_ArraySet(slot, &unset, arrayIndex);
        return true;
    }
    return true;
}

uint8_t Variable_GetGlobalFlag(int32_t id)
{
    const int32_t n = id - VARIABLE_SLOT_BASE;
    if (g_flags == nullptr || n < 0 || n >= g_flag_count) return 0;
    return g_flags[n];
}

void Variable_InitGlobalFlags()
{
    Variable_FreeGlobalFlags();
    g_flags = static_cast<uint8_t*>(MM_ALLOC_CLEAR(GLOBAL_FLAG_COUNT));
    g_flag_count = GLOBAL_FLAG_COUNT;
}

void Variable_FreeGlobalFlags()
{
    // Pointer and count are reset together, so Variable_GetGlobalFlag answers 0 from here on until
    // the next Variable_InitGlobalFlags.
    MM_FREE(g_flags);
    g_flags = nullptr;
    g_flag_count = 0;
}
