#include "lang/objects/script_object.h"

#include <cstdlib>
#include <cstring>

#include "core/memory/bucket.h"
#include "core/memory/memory.h"
#include "core/values/shared_release.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/object_heap.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"

namespace {

constexpr int kMapStartCapacity = 8;
// The largest map a disposed "Locals" object keeps.
constexpr int kKeptMapCapacity = 64;

bool g_creation_trace = false;
void (*g_regex_free)(void* regex, void* study) = nullptr;
GCObjectTable g_table;

#if !RUNNER_PLAIN_MALLOC
// 65,535 cells of 16 bytes per 1 MB page, filled with 0x78 when carved.
CBucket<sizeof(RValue), 0x100000, false> g_slot_pool;
bool g_slot_pool_started = false;
#else
int32_t g_plain_cells = 0;
#endif

void start_slot_pool()
{
#if !RUNNER_PLAIN_MALLOC
    if (g_slot_pool_started) return;
    g_slot_pool.Init();
    g_slot_pool_started = true;
#endif
}

void set_kinds(RValue* values, int32_t from, int32_t to, uint32_t kind)
{
    if (kind == VALUE_UNDEFINED) return;
    for (int32_t i = from; i < to; ++i) values[i].kind = kind;
}

void release_cell(RValue* cell)
{
    RValue_Free(cell);
    RValue_SetUndefined(*cell);
    SlotPool_Free(cell);
}

}  // namespace

RValue* SlotPool_Alloc()
{
#if !RUNNER_PLAIN_MALLOC
    start_slot_pool();
    return static_cast<RValue*>(g_slot_pool.Alloc(false));
#else
    ++g_plain_cells;
    return static_cast<RValue*>(MM_ALLOC(sizeof(RValue)));
#endif
}

bool SlotPool_Free(RValue* cell)
{
    if (cell == nullptr) return false;
#if !RUNNER_PLAIN_MALLOC
    return g_slot_pool.FreeElement(cell);
#else
    --g_plain_cells;
    MM_FREE(cell);
    return true;
#endif
}

int32_t SlotPool_Used()
{
#if !RUNNER_PLAIN_MALLOC
    return g_slot_pool.used;
#else
    return g_plain_cells;
#endif
}

void ScriptObjects_SetCreationTrace(bool on) { g_creation_trace = on; }
void ScriptObjects_SetRegexFree(void (*free)(void* regex, void* study)) { g_regex_free = free; }
bool ScriptObjects_HasRegexFree() { return g_regex_free != nullptr; }

int32_t GCObjectTable::Add(KXObjectBase* object)
{
    if (entries == nullptr) {
        capacity = GC_OBJECT_TABLE_START;
        entries = static_cast<KXObjectBase**>(MM_ALLOC_CLEAR(sizeof(KXObjectBase*) * static_cast<size_t>(capacity)));
        generations = static_cast<uint32_t*>(MM_ALLOC_CLEAR(sizeof(uint32_t) * static_cast<size_t>(capacity)));
        used = 0;
        cursor = 0;
    }
    if (used >= capacity) {
        const int32_t grown = capacity * 3 / 2;
        entries = static_cast<KXObjectBase**>(MM_REALLOC(entries, sizeof(KXObjectBase*) * static_cast<size_t>(grown)));
        std::memset(entries + capacity, 0, sizeof(KXObjectBase*) * static_cast<size_t>(grown - capacity));
        generations = static_cast<uint32_t*>(MM_REALLOC(generations, sizeof(uint32_t) * static_cast<size_t>(grown)));
        std::memset(generations + capacity, 0, sizeof(uint32_t) * static_cast<size_t>(grown - capacity));
        capacity = grown;
    }
    int32_t index = cursor < capacity ? cursor : 0;
    while (entries[index] != nullptr) index = index + 1 < capacity ? index + 1 : 0;
    entries[index] = object;
    ++used;
    cursor = index;
    return index;
}

void GCObjectTable::Remove(int32_t index)
{
    if (entries == nullptr || index < 0 || index >= capacity || entries[index] == nullptr) return;
    entries[index] = nullptr;
    ++generations[index];
    --used;
    if (index < cursor) cursor = index;
}

GCObjectTable& GC_ObjectTable() { return g_table; }

uint32_t Object_NewSerial()
{
    static uint32_t last = 0;
    if (++last == 0) {
        // Round again: an object from the first round may still live, so
        // every registered object is numbered anew (no two share a serial)
        // and what instructions kept by serial is dropped (the names stamp).
        // Objects outside the table (a call's locals) are never kept by it.
        for (int32_t i = 0; i < g_table.capacity; ++i)
            if (KXObjectBase* const object = g_table.entries[i]) object->serial = ++last;
        ++last;
        ++g_variable_names_stamp;
    }
    return last;
}

KXObjectBase::KXObjectBase(int32_t count, uint32_t initialSlotKind)
    : capacity(count),
      markStamp(GC_CollectionNumber()),
      creationStamp(GC_CollectionNumber()),
      initialKind(initialSlotKind)
{
    slotCount = count;
    start_slot_pool();
    if (g_creation_trace) creationTrace = MemoryManager_DumpCallStack();
}

KXObjectBase::~KXObjectBase()
{
    // An object deleted while still registered must not stay in the table.
    if (tableIndex >= 0) g_table.Remove(tableIndex);
    tableIndex = -1;
    // A walk over a freed instance ends here.
    if (kind == OBJECT_KIND_INSTANCE || kind == OBJECT_KIND_GONE_INSTANCE) IteratorTable_ForgetObject(this);
    ReleaseMembers();
    delete spareMap;
    spareMap = nullptr;
    for (int32_t i = 0; i < cellRoom; ++i) SlotPool_Free(keptCells[i]);
    MM_FREE(cells);
    cells = nullptr;
    keptCells = nullptr;
    touchCells = nullptr;
    touchOrder = nullptr;
    touchEnd = nullptr;
    cellRoom = 0;
    prototype = nullptr;
    std::free(creationTrace);
    creationTrace = nullptr;
}

inline void KXObjectBase::ReleaseMapCells()
{
    // A cell an access kept for this object is no longer its member's.
    serial = Object_NewSerial();
    elementCell = nullptr;
    lengthCell = nullptr;
    // A released entry's cell stays with the object for the next first
    // touch of its id: only what it holds is released.
    if (map == nullptr) {
        ReleaseTableCells();
        return;
    }
    int32_t released = 0;
    for (int32_t i = 0; i < cellCount; ++i) {
        RValue* const cell = cells[i];
        if (cell == &kUntouchedCell) continue;
        if (cell->IsHeavy()) RValue_Free(cell);
        cells[i] = UntouchedCell();
        ++released;
    }
    if (map == nullptr || released == map->count) return;
    for (int i = 0; i < map->capacity; ++i) {
        const auto& slot = map->slots[i];
        if (slot.hash != 0 && uint32_t(slot.key) >= uint32_t(cellCount)) release_cell(slot.value);
    }
}

void KXObjectBase::ReleaseEveryMember()
{
    // The interpreter's global forms keep the global object's cells.
    if ((map != nullptr || slots != nullptr) && this == Variable_GlobalObject()) Variable_ForgetGlobalCells();
    ReleaseMapCells();
    if (map != nullptr) {
        // A call's locals are made and dropped at every call: their map's
        // storage stays, empty, for the next first touch (one as small as
        // locals keep).
        if (cellCount > 0 && spareMap == nullptr && map->capacity <= kKeptMapCapacity) {
            map->Clear();
            spareMap = map;
        } else {
            delete map;
        }
        map = nullptr;
        touchCells = keptCells;
    }
    cellCount = 0;
    if (slots != nullptr) {
        for (int32_t i = 0; i < capacity; ++i) RValue_Free(&slots[i]);
        MM_FREE(slots);
        slots = nullptr;
    }
    slotCount = 0;
    capacity = 0;
    slotRoom = 0;
    if ((regex != nullptr || regexStudy != nullptr) && g_regex_free != nullptr) g_regex_free(regex, regexStudy);
    regex = nullptr;
    regexStudy = nullptr;
}

void* KXObjectBase::operator new(size_t size) { return MM_ALLOC(size); }
void KXObjectBase::operator delete(void* block) { MM_FREE(block); }

RValue* KXObjectBase::GetSlot(int32_t id)
{
    if (slots != nullptr) return id >= 0 && id < slotCount ? &slots[id] : nullptr;
    if (uint32_t(id) < uint32_t(cellCount)) {
        RValue* const cell = cells[id];
        return cell != &kUntouchedCell ? cell : TouchCell(id);
    }
    if (map != nullptr) {
        if (RValue** found = map->Find(id)) return *found;
    }
    return NewMember(id);
}

RValue* KXObjectBase::NewMember(int32_t id)
{
    // In the cell table too when its id has an entry, where the cell the id
    // had in an earlier call waits; without a map, there alone.
    const bool tabled = uint32_t(id) < uint32_t(cellCount);
    RValue* cell = tabled ? keptCells[id] : nullptr;
    if (cell == nullptr) {
        cell = SlotPool_Alloc();
        if (tabled) keptCells[id] = cell;
    }
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = initialKind;
    if (tabled) {
        cells[id] = cell;
        if (map == nullptr) {
            *touchEnd++ = id;
            return cell;
        }
    } else {
        // A new own member: what an access kept of this object (a member
        // it held no cell of) no longer holds.
        serial = Object_NewSerial();
        if (map == nullptr) MakeMap();
    }
    map->InsertAbsent(id, cell);
    return cell;
}

void KXObjectBase::ReleaseHeavyTableCells()
{
    for (const int32_t* order = touchOrder; order != touchEnd; ++order) {
        RValue* const cell = keptCells[*order];
        if (cell->IsHeavy() && !RValue_FreeShared(cell)) RValue_Free(cell);
    }
}

void KXObjectBase::MakeMap()
{
    map = spareMap != nullptr ? spareMap : new MemberMap(kMapStartCapacity);
    spareMap = nullptr;
    touchCells = nullptr;
    for (const int32_t* order = touchOrder; order != touchEnd; ++order) map->InsertAbsent(*order, cells[*order]);
    touchEnd = touchOrder;
}

void KXObjectBase::GrowCellTable(int32_t count)
{
    // Every entry is untouched here; the kept cells move along.
    auto* grown = static_cast<RValue**>(
        MM_ALLOC((sizeof(RValue*) * 2 + sizeof(int32_t)) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i) {
        grown[i] = UntouchedCell();
        grown[count + i] = i < cellRoom ? keptCells[i] : nullptr;
    }
    MM_FREE(cells);
    cells = grown;
    keptCells = grown + count;
    touchCells = map == nullptr ? keptCells : nullptr;
    touchOrder = reinterpret_cast<int32_t*>(grown + 2 * count);
    touchEnd = touchOrder;
    cellRoom = count;
}

KXObjectBase* KXObjectBase::Allocate(int32_t count, uint32_t initialSlotKind, bool withSlotArray)
{
    if (count < 0) count = 0;
    KXObjectBase* object = GC_TakeFreeObject();
    if (object != nullptr) {
        if (object->capacity < count) {
            object->capacity = count;
            if (withSlotArray && object->slots != nullptr) {
                object->slots = static_cast<RValue*>(MM_REALLOC(object->slots, sizeof(RValue) * static_cast<size_t>(count)));
                object->slotRoom = 0;
            }
        }
        object->slotCount = count;
        object->serial = Object_NewSerial();
        object->initialKind = initialSlotKind;
        object->kind = OBJECT_KIND_PLAIN;
        if (object->slots != nullptr) set_kinds(object->slots, 0, count, initialSlotKind);
    } else {
        object = new KXObjectBase(count, initialSlotKind);
    }
    if (withSlotArray && object->slots == nullptr) {
        object->slots = static_cast<RValue*>(MM_ALLOC_CLEAR(sizeof(RValue) * static_cast<size_t>(count > 0 ? count : 1)));
        object->capacity = count;
        set_kinds(object->slots, 0, count, initialSlotKind);
    }
    object->tableIndex = g_table.Add(object);
    object->age = 0;
    object->creationStamp = GC_CollectionNumber();
    return object;
}

RValue* KXObjectBase::FindSlot(const char* name)
{
    const int32_t id = Variable_FindSlot(this, name);
    return id >= 0 ? GetSlot(id) : nullptr;
}

RValue* KXObjectBase::GetSlotByName(const char* name)
{
    JS_NoteMemberName(name);
    const int32_t id = Variable_AddSlot(this, name);
    return id >= 0 ? GetSlot(id) : nullptr;
}

bool KXObjectBase::HasMember(const char* name)
{
    if (map == nullptr && touchEnd == touchOrder) return false;
    const int32_t id = Variable_FindSlot(this, name);
    if (id < 0) return false;
    RValue* cell = FindMember(id);
    return cell != nullptr && cell->Kind() != VALUE_UNSET;
}

namespace {

// The member cell an adder writes, its old value released; null when the
// object takes no new members or cannot hold the name.
RValue* member_for_add(KXObjectBase* object, const char* name)
{
    if ((object->flags & OBJECT_EXTENSIBLE) == 0) return nullptr;
    RValue* slot = object->GetSlotByName(name);
    if (slot == nullptr) return nullptr;
    RValue_Free(slot);
    RValue_SetUndefined(*slot);
    return slot;
}

void set_attributes(RValue* slot, uint32_t attributes) { slot->flags = (slot->flags & FLAG_OWNER_TAG_MASK) | attributes; }

}  // namespace

void KXObjectBase::AddObject(const char* name, KXObjectBase* object, uint32_t attributes)
{
    if (RValue* slot = member_for_add(this, name)) {
        slot->pObj = object;
        slot->kind = VALUE_OBJECT;
        slot->flags = attributes;
    }
}

void KXObjectBase::AddBool(const char* name, bool flag, uint32_t attributes)
{
    if (RValue* slot = member_for_add(this, name)) {
        slot->val = flag ? 1.0 : 0.0;
        slot->kind = VALUE_BOOL;
        slot->flags = attributes;
    }
}

void KXObjectBase::AddInt(const char* name, int64_t integer, uint32_t attributes)
{
    AddReal(name, static_cast<double>(integer), attributes);
}

void KXObjectBase::AddReal(const char* name, double number, uint32_t attributes)
{
    if (RValue* slot = member_for_add(this, name)) {
        slot->val = number;
        slot->kind = VALUE_REAL;
        slot->flags = attributes;
    }
}

void KXObjectBase::AddString(const char* name, const char* text, uint32_t attributes)
{
    if (RValue* slot = member_for_add(this, name)) {
        RValue_CreateString(slot, text);
        slot->flags = attributes;
    }
}

void KXObjectBase::AddPointer(const char* name, void* pointer, uint32_t attributes)
{
    if (RValue* slot = member_for_add(this, name)) {
        slot->ptr = pointer;
        slot->kind = VALUE_PTR;
        slot->flags = attributes;  // never owned
    }
}

uint32_t KXObjectBase::AddValue(const char* name, const RValue* value, uint32_t attributes)
{
    ContainerScope scope(this);
    if (RValue* slot = member_for_add(this, name)) {
        slot->CopyFrom(*value);
        if (slot->Kind() == VALUE_OBJECT && slot->pObj != nullptr) GC_WriteBarrier(GC_CurrentContainer(), slot->pObj);
        set_attributes(slot, attributes);
    }
    return attributes;
}

void KXObjectBase::CopyMembersFrom(const KXObjectBase* other)
{
    if (other == nullptr || const_cast<KXObjectBase*>(other)->Members() == nullptr) return;
    if (map != nullptr && this == Variable_GlobalObject()) Variable_ForgetGlobalCells();
    ReleaseMapCells();
    cellCount = 0;  // the new cells go in the map alone
    delete map;
    map = new MemberMap(kMapStartCapacity);
    touchCells = nullptr;
    ContainerScope scope(this);
    for (int i = 0; i < other->map->capacity; ++i) {
        const auto& entry = other->map->slots[i];
        if (entry.hash == 0) continue;
        RValue* cell = SlotPool_Alloc();
        RValue_SetUndefined(*cell);
        // A copied Ptr never owns its pointee: only the original deletes it.
        cell->CopyFrom(*entry.value);
        if (cell->Kind() == VALUE_OBJECT && cell->pObj != nullptr) GC_WriteBarrier(GC_CurrentContainer(), cell->pObj);
        map->Insert(entry.key, cell);
    }
}

CScriptRef::CScriptRef(int32_t count, uint32_t initialSlotKind) : KXObjectBase(count, initialSlotKind)
{
    kind = OBJECT_KIND_FUNCTION;
    capturedScope = RValue_MakeUndefined();
    capturedScope.kind = VALUE_UNSET;
    boundThis = capturedScope;
    tableIndex = g_table.Add(this);
}

CScriptRef::~CScriptRef()
{
    RValue_Free(&capturedScope);
    RValue_Free(&boundThis);
}

void RValue_SetNewObject(RValue* value)
{
    value->pObj = KXObjectBase::Allocate(Variable_InstanceCount(), VALUE_UNSET, false);
    value->kind = VALUE_OBJECT;
}

void RValue_SetNewScriptRef(RValue* value)
{
    value->pObj = new CScriptRef(Variable_InstanceCount(), VALUE_UNSET);
    value->kind = VALUE_OBJECT;
}

namespace {

// "Locals" objects returned levels gave back (nothing kept them: a closure
// marks the one it captures kept): emptied, still in
// the object table, taken by the next call without the free list's and the
// table's round trip; a collection disposes them before it marks. Linked
// through freeNext.
KXObjectBase* g_spare_locals = nullptr;

}  // namespace

namespace {

__attribute__((noinline)) KXObjectBase* new_locals_object(int32_t count)
{
    if (g_ready_locals != nullptr || g_spare_locals != nullptr) {
        // The ready one first (its table too small for the count here).
        KXObjectBase* locals = static_cast<KXObjectBase*>(g_ready_locals);
        if (locals != nullptr) g_ready_locals = nullptr;
        else locals = g_spare_locals, g_spare_locals = locals->freeNext;
        locals->freeNext = nullptr;
        if (count < 0) count = 0;
        if (locals->capacity < count) locals->capacity = count;
        locals->slotCount = count;
        locals->creationStamp = GC_CollectionNumber();
        locals->UseCellTable(count);
        return locals;
    }
    KXObjectBase* locals = KXObjectBase::Allocate(count, VALUE_UNSET, false);
    locals->className = "Locals";
    locals->scopeLink = nullptr;
    locals->UseCellTable(count < 0 ? 0 : count);
    return locals;
}

}  // namespace

KXObjectBase* VM_NewLocalsObject(int32_t count)
{
    // The ready object first, as the interpreter takes it; stamped again
    // here, where a collection number may have moved since (in tests).
    if (CInstanceBase* const ready = Locals_TakeReadyRuntimeOff(count)) {
        auto* const locals = static_cast<KXObjectBase*>(ready);
        locals->creationStamp = GC_CollectionNumber();
        return locals;
    }
    // The common call: a spare object whose room holds the count, taken
    // with no saved registers; the rest out of line.
    KXObjectBase* const locals = g_spare_locals;
    if (locals != nullptr && count >= 0 && count <= locals->cellRoom) {
        g_spare_locals = locals->freeNext;
        locals->freeNext = nullptr;
        if (locals->capacity < count) locals->capacity = count;
        locals->slotCount = count;
        locals->creationStamp = GC_CollectionNumber();
        locals->cellCount = count;
        return locals;
    }
    return new_locals_object(count);
}

namespace {

// A given-back object made the ready one, with what a take from the spare
// list would set but the counts: no collection runs while the object
// runtime is off, and a collection disposes the ready object before its
// number moves.
inline void make_ready(KXObjectBase* locals)
{
    locals->capacity = locals->cellRoom;
    locals->creationStamp = GC_CollectionNumber();
    locals->freeNext = nullptr;
    g_ready_locals = locals;
}

// An emptied object kept for a later call: the ready one when there is
// none, else the first spare.
inline void keep_given_back(KXObjectBase* locals)
{
    if (__builtin_expect(g_ready_locals == nullptr, 1)) {
        make_ready(locals);
        return;
    }
    locals->freeNext = g_spare_locals;
    g_spare_locals = locals;
}

// The entry's generation moves on as a removal moves it: a handle to the
// finished call's object (the debugger's) finds nothing from here on.
inline void forget_handles(const KXObjectBase* locals)
{
    if (__builtin_expect(uint32_t(locals->tableIndex) < uint32_t(g_table.capacity), 1)) ++g_table.generations[locals->tableIndex];
}

__attribute__((noinline)) void give_back_locals(KXObjectBase* locals)
{
    // Whatever kept it reaches it still: never emptied for another call.
    if ((locals->flags & OBJECT_LOCALS_KEPT) != 0) return;
    // As KXObjectBase_Dispose leaves an object, but for the table entry and
    // the class, which the next call's object keeps.
    forget_handles(locals);
    locals->Empty();
    keep_given_back(locals);
}

// The rest of the common give-back once its table is untouched again.
inline void finish_give_back(KXObjectBase* locals)
{
    locals->touchEnd = locals->touchOrder;
    locals->cellCount = 0;
    locals->slotCount = 0;
    keep_given_back(locals);
}

__attribute__((noinline)) void finish_heavy_give_back(KXObjectBase* locals)
{
    locals->ReleaseHeavyTableCells();
    finish_give_back(locals);
}

}  // namespace

void VM_DisposeLocalsObject(CInstanceBase* object)
{
    KXObjectBase* const locals = static_cast<KXObjectBase*>(object);
    // The common give-back in line, with no call: the members in the
    // table alone, nothing kept it. What Empty does, its
    // members' release left to a call when one holds more than a Real.
    if (!locals->TableAlone() || (locals->flags & OBJECT_LOCALS_KEPT) != 0)
        return give_back_locals(locals);
    forget_handles(locals);
    locals->EmptyFields();
    if (locals->UntouchTable()) return finish_heavy_give_back(locals);
    finish_give_back(locals);
}

KXObjectBase* Locals_Keep(CInstanceBase* object)
{
    auto* const locals = static_cast<KXObjectBase*>(object);
    if (locals != nullptr) locals->flags |= OBJECT_LOCALS_KEPT;
    return locals;
}

void VM_DropSpareLocals()
{
    if (CInstanceBase* const ready = g_ready_locals) {
        g_ready_locals = nullptr;
        KXObjectBase_Dispose(static_cast<KXObjectBase*>(ready));
    }
    while (KXObjectBase* locals = g_spare_locals) {
        g_spare_locals = locals->freeNext;
        locals->freeNext = nullptr;
        KXObjectBase_Dispose(locals);
    }
}
