// Script objects. Every object scripts can see is a KXObjectBase: plain
// objects, function references (CScriptRef), accessor pairs, the global
// object, the "Locals" object of a call, and every instance of the game
// (CInstance derives from it). An object keeps its members either in a slot
// array (member id n is element n) or in a name map from member id to a cell
// of the slot pool; member ids are the instance-variable id space of
// script/variables.h. Objects are registered in the object table, whose index
// is also their bit in the collector's mark set, and disposed objects are
// recycled through a free list (lang/objects/object_heap.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/values/builtin_function.h"
#include "core/memory/robin_hood_map.h"
#include "core/values/rvalue.h"
#include "script/code/script_object.h"

class CScript;
class CCode;

enum ObjectKind : int32_t {
    OBJECT_KIND_PLAIN = 0,
    OBJECT_KIND_INSTANCE = SCRIPT_OBJECT_INSTANCE,
    OBJECT_KIND_ACCESSOR_PAIR = 2,  // member 0 getter, member 1 setter, each of kind Accessor
    OBJECT_KIND_FUNCTION = 3,       // CScriptRef
    // An instance taken out of its room while a value may still hold it: its
    // variables stay readable, it is no instance to any built-in, and the
    // collector deletes it once nothing reaches it.
    OBJECT_KIND_GONE_INSTANCE = 4,
};

// Object flags.
constexpr uint32_t OBJECT_EXTENSIBLE = 1u << 0;
// join or toLocaleString is writing the object's elements: met again inside
// them, it is written as the empty text.
constexpr uint32_t OBJECT_BEING_JOINED = 1u << 2;
// An instance that byte code has held as an object value: taken out of its
// room, it waits for the collector instead of being freed at once.
constexpr uint32_t OBJECT_HELD_AS_VALUE = 1u << 3;
// A call's "Locals" object something kept (a function value made in the
// call captured it): the call's end leaves it to the collector instead of
// giving it back for the next call. Disposal clears it with the rest.
constexpr uint32_t OBJECT_LOCALS_KEPT = 1u << 4;
// An "Array" whose elements may refuse a write or a delete (see
// JS_ArrayGuarded in array_objects.h).
constexpr uint32_t OBJECT_ELEMENTS_GUARDED = 1u << 5;
// The accessor pair an "Array" was made with for its "length": while its
// "length" cell holds it, push may take the store's length as the length.
constexpr uint32_t OBJECT_ARRAY_LENGTH_PAIR = 1u << 6;

// Notes that a value now holds the object (see OBJECT_HELD_AS_VALUE).
inline void Object_NoteHeld(KXObjectBase* object);

// A number for an object (never 0) that no other object has taken since the
// variable names last changed: an access that keeps an object's member cell
// names the object by it, and checks the names stamp first. Each object
// takes one when made or reused and when its members' cells go back to the
// pool; the count wrapping round changes the names stamp.
uint32_t Object_NewSerial();

// Reserved member ids.
constexpr int32_t MEMBER_PROTOTYPE = 0;      // of a function object
constexpr int32_t MEMBER_ELEMENT_STORE = 1;  // of an "Array" or "Arguments" object

// Class hooks (property algorithms: read, delete, define).
using GetOwnPropertyHook = void (*)(KXObjectBase* object, RValue* out, const char* name);
using DeletePropertyHook = void (*)(KXObjectBase* object, RValue* out, const char* name, bool strict);
// 0 refused, 1 done, 2 refused in strict mode.
using DefineOwnPropertyHook = int (*)(KXObjectBase* object, const char* name, RValue* descriptor, bool strict);

struct KXObjectBase : CInstanceBase {
    // Does not register the object: Allocate and the CScriptRef and CInstance
    // constructors do.
    KXObjectBase(int32_t count, uint32_t initialKind);
    ~KXObjectBase() override;
    KXObjectBase(const KXObjectBase&) = delete;
    KXObjectBase& operator=(const KXObjectBase&) = delete;

    // With a slot array, element id (null outside the slot count); without
    // one, the map cell for id, created with the initial slot kind.
    RValue* GetSlot(int32_t id) override;
    int32_t SlotCount() const override { return slotCount; }
    // A first touch of an id below the table's count while the object has
    // no map (a call's locals, until something asks for the map): the kept
    // cell goes in the table and the id in the touch order, nothing else.
    RValue* TouchCell(int32_t id) override
    {
        if (uint32_t(id) < uint32_t(cellCount) && cells[id] == &kUntouchedCell)
            if (RValue* cell = Object_TouchKept(this, cells, id)) return cell;
        return NewMember(id);
    }
    CInstanceBase* ScopeNext() const override { return scopeLink; }

    // Takes an object off the free list or makes one, gives it a slot array
    // when asked, registers it in the object table.
    static KXObjectBase* Allocate(int32_t count, uint32_t initialKind, bool withSlotArray);

    // The member cell of a name: null when the name has no member id.
    RValue* FindSlot(const char* name);
    // The same, giving a new name a member id.
    RValue* GetSlotByName(const char* name);
    // The object holds the name's member with a kind other than Unset.
    bool HasMember(const char* name);

    // The cell of member `id` when the object has made it, null otherwise
    // (nothing is made). Not for objects with a slot array.
    RValue* FindMember(int32_t id)
    {
        if (uint32_t(id) < uint32_t(cellCount)) {
            RValue* const cell = cells[id];
            return cell != &kUntouchedCell ? cell : nullptr;
        }
        if (map == nullptr) return nullptr;
        RValue** found = map->Find(id);
        return found != nullptr ? *found : nullptr;
    }
    // The name map of every member made so far, null when there is none.
    // A call's locals keep the members of their table's ids in the table
    // alone until something asks for the map: it is made here, filled in
    // the order the members were first touched, as the members' own map
    // would have been, and takes every later member.
    MemberMap* Members()
    {
        if (map == nullptr && touchEnd != touchOrder) MakeMap();
        return map;
    }

    // Named adders: nothing on an object that is not extensible; otherwise
    // the member's old value is released, the new one stored with the given
    // attribute bits (1 enumerable, 2 configurable, 4 writable).
    void AddObject(const char* name, KXObjectBase* object, uint32_t attributes);
    void AddBool(const char* name, bool flag, uint32_t attributes);
    void AddInt(const char* name, int64_t integer, uint32_t attributes);
    void AddReal(const char* name, double number, uint32_t attributes);
    void AddString(const char* name, const char* text, uint32_t attributes);
    void AddPointer(const char* name, void* pointer, uint32_t attributes);
    uint32_t AddValue(const char* name, const RValue* value, uint32_t attributes);

    // A new name map holding copies of every member of the other's map.
    void CopyMembersFrom(const KXObjectBase* other);

    // Releases every member (map cells back to the pool, slot array freed)
    // and the regular-expression data. A "Locals" object keeps its cell
    // table and its emptied map's storage for its next call. The common
    // case, a call's locals with every member in the table, inline.
    void ReleaseMembers()
    {
        if (!TableAlone()) {
            ReleaseEveryMember();
            return;
        }
        ReleaseTableCells();
        cellCount = 0;
        slotCount = 0;
        capacity = 0;
    }
    void ReleaseEveryMember();
    // No map, slot array or regular-expression data: the members (if any)
    // are the cell table's alone.
    bool TableAlone() const
    {
        return (reinterpret_cast<uintptr_t>(map) | reinterpret_cast<uintptr_t>(slots) | reinterpret_cast<uintptr_t>(regex) |
                reinterpret_cast<uintptr_t>(regexStudy)) == 0;
    }
    // What disposal does to an object besides its table entry and class
    // (GC_EmptyObject).
    void Empty()
    {
        EmptyFields();
        ReleaseMembers();
    }
    // Empty's part besides the members: a recycled object starts as a fresh
    // one would, its creator may not set these again.
    void EmptyFields()
    {
        age = 0;
        flags = OBJECT_EXTENSIBLE;
        getOwnProperty = nullptr;
        deleteProperty = nullptr;
        defineOwnProperty = nullptr;
        prototype = nullptr;
        scopeLink = nullptr;
        elementCell = nullptr;
        lengthCell = nullptr;
    }

    // The cell of member `id`, which the map does not hold yet (a slot
    // pool cell, or the one the cell table kept for the id), made.
    __attribute__((noinline)) RValue* NewMember(int32_t id);

    // The members' cells released (the cell table's kept by the object, the
    // rest back to the pool), the table's entries untouched.
    inline void ReleaseMapCells();
    // The members held in the table alone (no map) released: their cells
    // stay kept, their entries untouched again.
    void ReleaseTableCells()
    {
        if (UntouchTable()) ReleaseHeavyTableCells();
        touchEnd = touchOrder;
    }
    // The table alone's entries untouched again, the touch order kept: true
    // when a cell may hold something to release (ReleaseHeavyTableCells).
    bool UntouchTable()
    {
        // A touched id's entry holds its kept cell. Cells of Reals alone
        // (the common locals) need no second look; any other kind gets one.
        RValue** const table = cells;
        const int32_t* const end = touchEnd;
        uint32_t kinds = 0;
        for (const int32_t* order = touchOrder; order != end; ++order) {
            RValue** const entry = table + *order;
            kinds |= (*entry)->kind;
            *entry = UntouchedCell();
        }
        static_assert(VALUE_REAL == 0);
        return __builtin_expect((kinds & KIND_MASK) != 0, 0);
    }
    // What the touched cells (the touch order's) hold released.
    __attribute__((noinline)) void ReleaseHeavyTableCells();
    void MakeMap();

    // Ids below `count` get a table of their cells (cells), filled as
    // GetSlot makes them; on an object without members.
    void UseCellTable(int32_t count)
    {
        if (count > cellRoom) GrowCellTable(count);
        cellCount = count;
    }
    void GrowCellTable(int32_t count);

    // Objects live on the memory manager's heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    RValue* slots = nullptr;
    KXObjectBase* freeNext = nullptr;   // free list of disposed objects
    KXObjectBase* scopeLink = nullptr;  // traced: a closure reaches its outer scopes only here
    char* creationTrace = nullptr;      // C heap, only with -vmtrace
    KXObjectBase* prototype = nullptr;
    void* regex = nullptr;              // owned by RegExp objects
    void* regexStudy = nullptr;
    uint32_t flags = OBJECT_EXTENSIBLE;
    int32_t capacity;
    // Values the slot array's block holds where more than the capacity (an
    // element store keeps its block when its length drops, so a pop then a
    // push move no memory); 0 otherwise.
    int32_t slotRoom = 0;
    uint32_t serial = Object_NewSerial();
    uint32_t markStamp;
    int32_t age = 0;
    uint32_t creationStamp;
    const char* className = nullptr;  // not owned
    int32_t tableIndex = -1;
    GetOwnPropertyHook getOwnProperty = nullptr;
    DeletePropertyHook deleteProperty = nullptr;
    DefineOwnPropertyHook defineOwnProperty = nullptr;
    uint32_t initialKind;
    // slotCount and map (member id -> slot pool cell, made on first need)
    // are CInstanceBase's. An object with a slot array has no map.
    uint32_t visitMark = 0;    // text conversion marks
    // The cell table of a "Locals" object (CInstanceBase's cells, entry id
    // the member's cell of id, or the untouched cell; cellCount entries in
    // use) has room for cellRoom, every entry past the count untouched.
    // Without a map the members are these cells alone; with one, the map
    // holds them too. In the same block, CInstanceBase's keptCells (per id,
    // the cell it has or had, kept for its next first touch) and touchOrder
    // (the ids of the members the table alone holds, in first-touch order).
    // The table's room is CInstanceBase's cellRoom.
    // The emptied map of a disposed "Locals" object: storage the next first
    // touch takes instead of a new map.
    MemberMap* spareMap = nullptr;
    // An "Array"'s member cell of its element store, kept by its creator
    // so that finding the store takes no look-up in the map; null once the
    // members' cells go back to the pool.
    RValue* elementCell = nullptr;
    // Its "length" member's cell, the same way: what the cell holds still
    // decides whether the length is the array's own.
    RValue* lengthCell = nullptr;
};

inline void Object_NoteHeld(KXObjectBase* object)
{
    if (object != nullptr && object->kind == OBJECT_KIND_INSTANCE) object->flags |= OBJECT_HELD_AS_VALUE;
}

// Has-instance hook: 0 no, 1 yes, 2 the function's prototype member is no object.
using HasInstanceHook = int (*)(KXObjectBase* function, RValue* value);
// Construct hook: makes the new object in result and answers its prototype.
using ConstructHook = KXObjectBase* (*)(RValue* result, KXObjectBase* function, void* unused, int argc, RValue* args);

struct CScriptRef : KXObjectBase {
    // Kind 3, both bound values Unset, registered in the object table.
    CScriptRef(int32_t count, uint32_t initialKind);
    ~CScriptRef() override;

    CScript* script = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t builtin = -1;  // the registry record of routine, -1 for the library's own
    RValue capturedScope;  // the creating call's "Locals" object, or Unset
    RValue boundThis;      // an object used as self, or Unset
    CCode* code = nullptr;
    HasInstanceHook hasInstance = nullptr;
    ConstructHook construct = nullptr;
    // The built-in variable accessor a native accessor function calls. Kept
    // here, not only in its member: byte code may write members, and a
    // pointer it wrote must never be called.
    void* nativeAccessor = nullptr;
};

// The table of every collectable object.
struct GCObjectTable {
    KXObjectBase** entries = nullptr;
    // Per entry, the number of objects that have left it: an index and its
    // generation name one object even after the entry is reused.
    uint32_t* generations = nullptr;
    int32_t capacity = 0;
    int32_t used = 0;
    int32_t cursor = 0;

    // The first empty entry from the cursor on (wrapping), growing the table
    // by half when it is full; answers the index.
    int32_t Add(KXObjectBase* object);
    // Clears the entry; the cursor moves down to a lower freed index.
    void Remove(int32_t index);
};
GCObjectTable& GC_ObjectTable();
constexpr int32_t GC_OBJECT_TABLE_START = 128;

// The value becomes an Object holding a new plain object (one slot per
// instance variable, Unset, no slot array) or a new function reference. Only
// the kind and payload are set; nothing is released.
void RValue_SetNewObject(RValue* value);
void RValue_SetNewScriptRef(RValue* value);
// A recycled or new object of class "Locals" for a call's local variables.
KXObjectBase* VM_NewLocalsObject(int32_t count);
// Gives back a call's "Locals" object when its call ends, whichever way the
// call ran (the interpreter's levels, built-ins' calls of script functions):
// one that something kept (OBJECT_LOCALS_KEPT) is left as it is, for the
// collector; any other is kept (emptied, in the object table) for the next
// VM_NewLocalsObject, the first such one as g_ready_locals, until a
// collection or a reset disposes it. It takes the interpreter's view of the object,
// so the interpreter's give-back hook is this function itself.
void VM_DisposeLocalsObject(CInstanceBase* locals);
// Marks a call's locals object kept (null stays null) and answers it.
KXObjectBase* Locals_Keep(CInstanceBase* locals);
// The kept "Locals" objects disposed (before the table is walked to free
// or sweep its objects).
void VM_DropSpareLocals();

// The slot pool behind map cells: 16-byte cells carved from 1 MB pages
// (from the C heap instead when the memory manager hands out plain blocks).
RValue* SlotPool_Alloc();
// False for a cell that no page of the pool holds; the cell is left alone.
bool SlotPool_Free(RValue* cell);
int32_t SlotPool_Used();  // [for tests]

// -vmtrace: objects keep the native call stack of their creation.
void ScriptObjects_SetCreationTrace(bool on);
// The regular-expression support's routine that frees an object's data.
void ScriptObjects_SetRegexFree(void (*free)(void* regex, void* study));
bool ScriptObjects_HasRegexFree();  // [for tests]
