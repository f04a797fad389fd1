/*
 * Gives objects, arrays and bare pointers 64-bit handles, and turns object and array handles back
 * into what they name. Objects borrow the index and generation of their object-table entry, while
 * arrays and pointers are numbered in tables kept here under one mutex. When an array is released,
 * a hook frees its slot and moves the generation on, so handles given out before stop resolving.
 * Pointer handles serve as identities only and have no way back.
 */
#include "net/debug/handles.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/values/rvalue_array.h"
#include "lang/objects/script_object.h"

namespace {

// Top two bits: what the handle names; then a 30-bit generation; then the
// 32-bit index of the slot (object table or the array table here).
constexpr uint64_t kTagObject = uint64_t(1) << 62;
constexpr uint64_t kTagArray = uint64_t(2) << 62;
constexpr uint64_t kTagPointer = uint64_t(3) << 62;
constexpr uint64_t kTagMask = uint64_t(3) << 62;
// Generations are counted in 32 bits but a handle carries 30, so both sides of a comparison must
// be masked.
constexpr uint32_t kGenerationMask = (1u << 30) - 1;

// An array in slot 5 with generation 1 becomes 0x8000000100000005. The three tags are all
// non-zero, so no handle made here equals 0, the null payload.
uint64_t make(uint64_t tag, uint32_t generation, uint32_t index)
{
    return tag | uint64_t(generation & kGenerationMask) << 32 | index;
}
uint32_t index_of(uint64_t handle) { return uint32_t(handle); }
uint32_t generation_of(uint64_t handle) { return uint32_t(handle >> 32) & kGenerationMask; }

// A null record marks a free slot. The generation outlives the record and must not be reset when
// the slot is reused.
struct ArraySlot {
    const RValueArray* record = nullptr;
    uint32_t generation = 0;
};

// Array records may be released on a worker thread (asynchronous loads).
struct HandleTables {
    std::mutex lock;
    std::vector<ArraySlot> arrays;
    std::vector<uint32_t> freeArraySlots;
    std::unordered_map<const RValueArray*, uint32_t> arrayIndex;
    // Numbers are given in order of first sight and kept until the reset.
    std::unordered_map<const void*, uint32_t> pointers;
};

HandleTables& tables()
{
    static HandleTables t;
    return t;
}

void forget_array(const RValueArray* record)
{
    HandleTables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    auto found = t.arrayIndex.find(record);
    if (found == t.arrayIndex.end()) return;
    ArraySlot& slot = t.arrays[found->second];
    slot.record = nullptr;
    ++slot.generation;
    // The index must be read from found before erase makes the iterator invalid.
    t.freeArraySlots.push_back(found->second);
    t.arrayIndex.erase(found);
}

}  // namespace

uint64_t DebugHandle_OfObject(const KXObjectBase* object)
{
    if (object == nullptr) return 0;
    const GCObjectTable& table = GC_ObjectTable();
    const int32_t index = object->tableIndex;
    // An object that its table entry does not point back to still gets an identity, but as a
    // pointer, so DebugHandle_Object will not resolve it.
    if (index < 0 || index >= table.capacity || table.entries[index] != object) return DebugHandle_OfPointer(object);
    return make(kTagObject, table.generations[index], uint32_t(index));
}

uint64_t DebugHandle_OfArray(const RValueArray* record)
{
    if (record == nullptr) return 0;
    HandleTables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    auto found = t.arrayIndex.find(record);
    uint32_t index;
    if (found != t.arrayIndex.end()) {
        index = found->second;
    } else {
        // The table learns of every release from now on.
        RValueArray_SetFreedHook(forget_array);
        // Freed slots are used again first. Their generation was raised on release, so the new
        // handle differs from the old one for the same index.
        if (!t.freeArraySlots.empty()) {
            index = t.freeArraySlots.back();
            t.freeArraySlots.pop_back();
        } else {
            index = uint32_t(t.arrays.size());
            t.arrays.emplace_back();
        }
        t.arrays[index].record = record;
        t.arrayIndex.emplace(record, index);
    }
    return make(kTagArray, t.arrays[index].generation, index);
}

uint64_t DebugHandle_OfPointer(const void* pointer)
{
    if (pointer == nullptr) return 0;
    HandleTables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    // emplace leaves a known pointer's number alone; a new one gets the current size, so the first
    // is 0 and the next 1.
    auto found = t.pointers.emplace(pointer, uint32_t(t.pointers.size())).first;
    return make(kTagPointer, 0, found->second);
}

KXObjectBase* DebugHandle_Object(uint64_t handle)
{
    if ((handle & kTagMask) != kTagObject) return nullptr;
    const GCObjectTable& table = GC_ObjectTable();
    const uint32_t index = index_of(handle);
    // The range check must come before the generation is read, since the index comes straight from
    // the handle.
    if (table.entries == nullptr || index >= uint32_t(table.capacity)) return nullptr;
    if ((table.generations[index] & kGenerationMask) != generation_of(handle)) return nullptr;
    return table.entries[index];
}

RValueArray* DebugHandle_Array(uint64_t handle)
{
    if ((handle & kTagMask) != kTagArray) return nullptr;
    HandleTables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    const uint32_t index = index_of(handle);
    if (index >= t.arrays.size() || (t.arrays[index].generation & kGenerationMask) != generation_of(handle)) return nullptr;
    return const_cast<RValueArray*>(t.arrays[index].record);
}

// Numbers and generations start again from 0, so an array handle from before the reset could match
// a new record. Drop old handles first.
void DebugHandles_Reset()
{
    RValueArray_SetFreedHook(nullptr);
    HandleTables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.arrays.clear();
    t.freeArraySlots.clear();
    t.arrayIndex.clear();
    t.pointers.clear();
}
