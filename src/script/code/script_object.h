// What the script layer sees of script objects. Every object that carries
// script variables (instances, the global object, the objects of the object
// runtime) is a CInstanceBase; the object layer (lang/script_object.h)
// implements it. The object runtime's services that the variable code needs
// (collector container scopes, function references for built-ins, accessor
// pairs) come through ScriptObjectHooks, which the object layer installs at
// start-up and tests replace with fakes.
#pragma once

#include <cstdint>

#include "core/memory/robin_hood_map.h"
#include "core/values/builtin_function.h"
#include "core/values/rvalue.h"

struct CInstance;

// The kind of script object the runner's instances are (the object layer
// names the others: lang/objects/script_object.h).
constexpr int32_t SCRIPT_OBJECT_INSTANCE = 1;

// Member id -> the member's cell (a cell of the object layer's slot pool,
// which stays in place while the map grows).
using MemberMap = CRobinHoodMap<int32_t, RValue*>;

// The most objects a walk of a scope chain visits: a longer chain loops
// (every walk stops there; the interpreter's reports it).
constexpr int32_t SCOPE_CHAIN_BOUND = 1024;

struct CInstanceBase {
    virtual ~CInstanceBase() = default;
    // Address of member slot id; null when the object cannot hold it.
    virtual RValue* GetSlot(int32_t id) = 0;
    // Number of variable slots the object was made with.
    virtual int32_t SlotCount() const = 0;
    // The next object of a scope chain (the global object's scope link), or null.
    virtual CInstanceBase* ScopeNext() const = 0;
    // The member of an id whose table entry is the untouched cell, made (and
    // its entry filled) as GetSlot would make it.
    virtual RValue* TouchCell(int32_t id) { return GetSlot(id); }

    // What the object is; an instance only when SCRIPT_OBJECT_INSTANCE. Kept
    // here so the interpreter and the built-ins can tell without the layers above.
    int32_t kind = 0;
    // The object layer's map-backed objects (every one without a slot array:
    // instances, the global object) keep their members here, so running code
    // reaches a member that exists without a virtual call: the member count
    // (SlotCount) and the map of the cells made so far. Others leave them be.
    int32_t slotCount = 0;
    MemberMap* map = nullptr;
    // A call's locals object (members start Unset) lets running code make
    // the member of a table id itself while it has no map: the cell kept
    // for the id (null before its first touch) goes in the table, the id
    // at touchEnd, after the ids touched so far, from touchOrder on
    // (Object_TouchKept). touchCells is keptCells while the object has no
    // map, null otherwise: the one test a first touch makes. Null for every
    // other object.
    RValue** keptCells = nullptr;
    RValue** touchCells = nullptr;
    int32_t* touchOrder = nullptr;
    int32_t* touchEnd = nullptr;
    // The cells of ids below cellCount as a table that stays in place while
    // the object lives: entry id is the cell GetSlot(id) answers, or the
    // untouched cell (below) while the object has not made that member. A
    // count of 0 for objects that keep no table. The interpreter reaches
    // the locals of running code through it, with no call per access.
    RValue** cells = nullptr;
    int32_t cellCount = 0;
    // The table's room: entries past cellCount, up to it, are untouched.
    int32_t cellRoom = 0;
};

// The first touch of table id `id` (its entry the untouched cell) made
// without a call, as TouchCell would make it; null where the object decides.
inline RValue* Object_TouchKept(CInstanceBase* object, RValue** table, int32_t id);
// The same for a caller that writes a light value over the whole cell at
// once: the cell keeps what it held (light: its last value was released).
inline RValue* Object_TouchKeptForWrite(CInstanceBase* object, RValue** table, int32_t id)
{
    RValue* const* const kept = object->touchCells;
    if (kept == nullptr) return nullptr;
    RValue* const cell = kept[id];
    if (cell == nullptr) return nullptr;
    table[id] = cell;
    *object->touchEnd++ = id;
    return cell;
}
inline RValue* Object_TouchKept(CInstanceBase* object, RValue** table, int32_t id)
{
    RValue* const cell = Object_TouchKeptForWrite(object, table, id);
    if (cell == nullptr) return nullptr;
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = VALUE_UNSET;
    return cell;
}

// What a table of local cells holds for a member not made yet. Every fast
// path refuses it (no Real, and a kind that would need a release before a
// write), so the access goes where GetSlot makes the member, in the order
// the code touches them. Read-only: a stray write faults at once.
inline constexpr RValue kUntouchedCell = {0.0, 0u, VALUE_PTR};
inline RValue* UntouchedCell() { return const_cast<RValue*>(&kUntouchedCell); }

// The cell of member `id` when the object's map already holds it, as GetSlot
// would answer it; null otherwise (no map, an id past the count, a member not
// yet touched), where GetSlot decides and makes the cell.
inline RValue* Object_MemberCell(const CInstanceBase* object, int32_t id)
{
    const MemberMap* map = object->map;
    if (map == nullptr || uint32_t(id) >= uint32_t(object->slotCount)) return nullptr;
    const int at = map->FindSlot(id);
    return at >= 0 ? map->slots[at].value : nullptr;
}

// The same where the member sits in its home slot, as most do (ids hash to
// themselves + 1, the map's slot hash of an id below the count); null
// otherwise, where Object_MemberCell probes on.
inline RValue* Object_HomeCell(const CInstanceBase* object, int32_t id)
{
    const MemberMap* map = object->map;
    if (map == nullptr || uint32_t(id) >= uint32_t(object->slotCount)) return nullptr;
    const uint32_t hash = uint32_t(id) + 1;
    const MemberMap::Slot& home = map->slots[hash & map->mask];
    return home.hash == hash && home.key == id ? home.value : nullptr;
}

// Self pointers travel as CInstance (instances) but may be any script object
// (the global object stands in for self when there is no instance). The
// object part is the first base of every such class, so the address is the
// object's.
inline CInstanceBase* Instance_Object(CInstance* self) { return reinterpret_cast<CInstanceBase*>(self); }
inline CInstance* Object_AsInstance(CInstanceBase* object) { return reinterpret_cast<CInstance*>(object); }
// Self as an instance: null when there is none or self is another script
// object (a plain object, the global object). Everything that reads self as
// an instance goes through it, so such a self answers as no instance.
inline CInstance* Instance_Checked(CInstance* self)
{
    return self != nullptr && Instance_Object(self)->kind == SCRIPT_OBJECT_INSTANCE ? self : nullptr;
}

// The object-runtime mode (game header flag 0x8000): off in this game.
// Read inline: every script call without locals asks.
extern bool g_object_runtime_on;
inline bool ObjectRuntime_IsOn() { return g_object_runtime_on; }
void ObjectRuntime_SetOn(bool on);

// A call's locals object the object layer's give-back left ready for the
// next call, emptied (every table entry untouched) and counted as made in
// the current collection: the interpreter takes it without a call, under
// a give-back hook (the plain one would not take it back). Null when there
// is none. The object layer sets it and disposes it with its other kept
// ones (before a collection or a reset walks its table).
extern CInstanceBase* g_ready_locals;
// Takes the ready object for a call with `count` locals, as the object
// layer's take would answer it: null when there is none, when its table has
// no room for the count, or with the object runtime on.
// The take where the runtime is known to be off: a call site resolved in
// the current epoch (every change of the runtime starts a new one).
inline CInstanceBase* Locals_TakeReadyRuntimeOff(int32_t count)
{
    CInstanceBase* const ready = g_ready_locals;
    if (ready == nullptr || uint32_t(count) > uint32_t(ready->cellRoom)) return nullptr;
    g_ready_locals = nullptr;
    ready->slotCount = count;
    ready->cellCount = count;
    return ready;
}
inline CInstanceBase* Locals_TakeReady(int32_t count) { return ObjectRuntime_IsOn() ? nullptr : Locals_TakeReadyRuntimeOff(count); }

struct ScriptObjectHooks {
    // Collector container scope: the object (or array record) being written.
    void (*pushContainer)(void* container) = nullptr;
    void (*popContainer)() = nullptr;
    // Makes out a new function reference that calls a built-in routine.
    void (*newBuiltinRef)(RValue* out, BuiltinRoutine routine) = nullptr;
    // Accessor pairs of the object runtime: the test, and the calls of the
    // pair's getter (result into out) and setter with `owner` as self.
    bool (*isAccessorPair)(const KXObjectBase* object) = nullptr;
    void (*callGetter)(KXObjectBase* pair, CInstanceBase* owner, RValue* out) = nullptr;
    void (*callSetter)(KXObjectBase* pair, CInstanceBase* owner, RValue* value) = nullptr;
    // The argument `index` of the function `depth` scopes out from a locals
    // object (closures read their enclosing functions' arguments): false
    // when that scope or its arguments object does not exist; *cell null
    // past its arguments.
    bool (*enclosingArgument)(CInstanceBase* locals, int32_t depth, int32_t index, RValue** cell) = nullptr;
};
void ScriptObject_SetHooks(const ScriptObjectHooks& hooks);
const ScriptObjectHooks& ScriptObject_Hooks();

// Opens a container scope on construction and closes it on destruction.
class ContainerScope {
public:
    explicit ContainerScope(void* container);
    ~ContainerScope();
    ContainerScope(const ContainerScope&) = delete;
    ContainerScope& operator=(const ContainerScope&) = delete;
};

// Hooks cleared and the mode off.
void ScriptObject_Reset();  // [for tests]
