/*
 * Owns the for-in walk records in a vector of reusable slots. A value names a slot by index and
 * generation; lookups go through entry_of, which checks both, and freeing goes through release,
 * which raises the generation so that older handles stop matching. The collector marks reachable
 * walks with its pass number and then sweeps those stamped lower.
 */
#include "lang/objects/iterator_table.h"

#include <vector>

#include "lang/objects/object_heap.h"
#include "lang/objects/property_iterator.h"
#include "lang/objects/script_object.h"

namespace {

struct Entry {
    PropertyIterator* walk = nullptr;
    uint32_t generation = 1;
    uint32_t stamp = 0;  // the last pass that marked it, or its creation's
    bool overInstance = false;  // an instance is freed when destroyed, not collected
};

// Growing the vector can move the entries, so an Entry pointer holds only until the next
// IteratorTable_Add.
std::vector<Entry> g_entries;
std::vector<uint32_t> g_free;
int32_t g_live = 0;
// Counts live entries with overInstance set, so IteratorTable_ForgetObject can return at once when
// there are none.
int32_t g_over_instances = 0;

// A payload of 0x0000000200000005 names slot 5 at generation 2; once that slot is released its
// generation is 3 and the same payload answers null.
Entry* entry_of(const RValue* value)
{
    if (value == nullptr || value->Kind() != VALUE_ITERATOR) return nullptr;
    const uint64_t handle = static_cast<uint64_t>(value->v64);
    const uint32_t index = static_cast<uint32_t>(handle);
    const uint32_t generation = static_cast<uint32_t>(handle >> 32);
    if (index >= g_entries.size()) return nullptr;
    Entry& entry = g_entries[index];
    if (entry.walk == nullptr || entry.generation != generation) return nullptr;
    return &entry;
}

// The entry must be an element of g_entries, as its index comes from its address, and must still
// hold a walk: a second release would list the slot as free twice and lower g_live twice.
void release(Entry& entry)
{
    delete entry.walk;
    entry.walk = nullptr;
    if (entry.overInstance) --g_over_instances;
    entry.overInstance = false;
    // Generation 0 is never handed out: a zero payload names nothing.
    if (++entry.generation == 0) entry.generation = 1;
    g_free.push_back(static_cast<uint32_t>(&entry - g_entries.data()));
    --g_live;
}

}  // namespace

void IteratorTable_Add(RValue* value, PropertyIterator* walk)
{
    uint32_t index;
    if (!g_free.empty()) {
        index = g_free.back();
        g_free.pop_back();
    } else {
        index = static_cast<uint32_t>(g_entries.size());
        g_entries.emplace_back();
    }
    Entry& entry = g_entries[index];
    entry.walk = walk;
    // A new walk counts as marked in the current pass, so a sweep starting at that number keeps
    // it.
    entry.stamp = GC_CollectionNumber();
    entry.overInstance = walk != nullptr && walk->object != nullptr && walk->object->kind == OBJECT_KIND_INSTANCE;
    if (entry.overInstance) ++g_over_instances;
    ++g_live;
    value->v64 = static_cast<int64_t>(static_cast<uint64_t>(entry.generation) << 32 | index);
    value->flags = 0;
    value->kind = VALUE_ITERATOR;
}

PropertyIterator* IteratorTable_Find(const RValue* value)
{
    Entry* entry = entry_of(value);
    return entry != nullptr ? entry->walk : nullptr;
}

bool IteratorTable_Delete(const RValue* value)
{
    Entry* entry = entry_of(value);
    if (entry == nullptr) return false;
    release(*entry);
    return true;
}

bool IteratorTable_Mark(const RValue* value, uint32_t number, void (*visit)(KXObjectBase* object))
{
    Entry* entry = entry_of(value);
    // With stamp 7, a second mark in pass 7 stops here and the objects are not visited again.
    if (entry == nullptr || entry->stamp >= number) return false;
    entry->stamp = number;
    for (const PropertyIterator* walk = entry->walk; walk != nullptr; walk = walk->prototypeIterator) {
        if (walk->object != nullptr) visit(walk->object);
        if (walk->startObject != nullptr) visit(walk->startObject);
    }
    return true;
}

void IteratorTable_Sweep(uint32_t passStart)
{
    for (Entry& entry : g_entries)
        if (entry.walk != nullptr && entry.stamp < passStart) release(entry);
}

void IteratorTable_ForgetObject(KXObjectBase* object)
{
    if (g_over_instances == 0 || object == nullptr) return;
    for (Entry& entry : g_entries) {
        if (!entry.overInstance || entry.walk == nullptr) continue;
        bool walks_it = false;
        for (const PropertyIterator* walk = entry.walk; walk != nullptr && !walks_it; walk = walk->prototypeIterator)
            walks_it = walk->object == object || walk->startObject == object;
        // The record stays in its slot and the handle still finds it; the slot is freed later by a
        // delete, a sweep or a reset.
        if (walks_it) entry.walk->Init(nullptr, entry.walk->flags);
    }
}

int32_t IteratorTable_LiveCount() { return g_live; }

void IteratorTable_Reset()
{
    for (Entry& entry : g_entries)
        if (entry.walk != nullptr) release(entry);
    // The releases above pushed their slots here, so the list is emptied before all slots are
    // listed once. The entries stay, because they hold the generations.
    g_free.clear();
    // Three entries give 2, 1, 0, and as slots are taken from the back, slot 0 is used first.
    for (uint32_t i = 0; i < g_entries.size(); ++i) g_free.push_back(static_cast<uint32_t>(g_entries.size()) - 1 - i);
}
