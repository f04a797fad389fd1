/*
 * Finds what a collection pass must keep by walking from the roots and setting one bit for each
 * object-table entry it traces. Values are sorted onto two shared stacks, one of objects and one
 * of engine arrays, and a loop empties both, pushing whatever the items refer to. A stamp with the
 * pass number stops an object from being traced twice, and a set of visited addresses does the
 * same for arrays. GCMark_Begin has to run first, since it sizes the bits and empties that set.
 */
#include "lang/gc/gc_mark.h"

#include <algorithm>

#include "lang/objects/exception_state.h"
#include "lang/objects/global_object.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/script_object.h"
#include "lang/objects/standard_object.h"
#include "script/variables/global_variables.h"

namespace {

constexpr int32_t kAgeLimit = 4;

struct RootSource {
    GCRootSource source;
    void* context;
};
std::vector<RootSource> g_sources;
// While true, the age test is skipped. trace clears it at the first object it lets through, so
// what that object refers to is tested by age again.
bool g_first_mark = true;

// Kept between passes so marking allocates nothing once grown.
std::vector<KXObjectBase*> g_object_stack;
std::vector<RValueArray*> g_array_stack;

// Engine arrays visited this pass: open addressing over a power-of-two table.
struct ArraySet {
    std::vector<RValueArray*> slots;
    size_t count = 0;

    void Clear()
    {
        if (count != 0) std::fill(slots.begin(), slots.end(), nullptr);
        count = 0;
    }
    // False when the array was already in the set.
    bool Insert(RValueArray* array)
    {
        // The table stays at most half full, so a probe always meets an empty slot and ends. With
        // 64 slots and 32 arrays held, (32 + 1) * 2 = 66 exceeds 64 and the table doubles to 128.
        if ((count + 1) * 2 > slots.size()) Grow();
        const size_t mask = slots.size() - 1;
        size_t i = (reinterpret_cast<uintptr_t>(array) >> 4) * 0x9E3779B97F4A7C15ull >> 20 & mask;
        while (slots[i] != nullptr) {
            if (slots[i] == array) return false;
            i = (i + 1) & mask;
        }
        slots[i] = array;
        ++count;
        return true;
    }
    void Grow()
    {
        std::vector<RValueArray*> old;
        old.swap(slots);
        slots.assign(old.empty() ? 64 : old.size() * 2, nullptr);
        count = 0;
        for (RValueArray* array : old)
            if (array != nullptr) Insert(array);
    }
};
ArraySet g_arrays;
// A copy of the marker's number for push_value, which has no marker at hand when it meets an
// iterator.
uint32_t g_pass_number = 0;

void push_object(KXObjectBase* object) { g_object_stack.push_back(object); }

void push_value(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
        // No duplicate check here: an object may be stacked several times, and trace drops the
        // repeats by their stamp.
        if (value.ptr != nullptr) g_object_stack.push_back(static_cast<KXObjectBase*>(value.ptr));
        break;
    case VALUE_ARRAY:
        if (value.pArray != nullptr && g_arrays.Insert(value.pArray)) g_array_stack.push_back(value.pArray);
        break;
    case VALUE_ITERATOR:
        // A live walk keeps what it walks.
        IteratorTable_Mark(&value, g_pass_number, push_object);
        break;
    default: break;
    }
}

void trace(GCMarker* marker, KXObjectBase* object)
{
    // An object of age 5 or more is passed over: no bit is set and nothing it refers to is pushed.
    if (object->age > kAgeLimit && !g_first_mark) return;
    g_first_mark = false;
    if (object->markStamp >= marker->number) return;
    // Stamped before its references are pushed, so a cycle leading back here stops at the test
    // above. That test relies on the collection number rising from pass to pass.
    object->markStamp = marker->number;
    if (object->kind == OBJECT_KIND_FUNCTION) {
        auto* function = static_cast<CScriptRef*>(object);
        push_value(function->capturedScope);
        push_value(function->boundThis);
    }
    const int32_t index = object->tableIndex;
    // Index 37 sets bit 5 of word 1. An object outside the table gets no bit, but its references
    // are still followed.
    if (index >= 0 && index < marker->capacity) marker->bits[static_cast<size_t>(index) >> 5] |= 1u << (index & 31);
    if (object->prototype != nullptr) g_object_stack.push_back(object->prototype);
    // A closure's outer scope is reached only through this link.
    if (object->scopeLink != nullptr) g_object_stack.push_back(object->scopeLink);
    if (MemberMap* map = object->Members()) {
        for (int i = 0; i < map->capacity; ++i)
            if (map->slots[i].hash != 0) push_value(*map->slots[i].value);
    }
    if (object->slots != nullptr)
        for (int32_t i = 0; i < object->slotCount; ++i) push_value(object->slots[i]);
}

void drain(GCMarker* marker)
{
    // Explicit stacks replace recursion, so a long chain of objects cannot exhaust the call stack.
    // Arrays wait until no object is left.
    while (!g_object_stack.empty() || !g_array_stack.empty()) {
        if (!g_object_stack.empty()) {
            KXObjectBase* object = g_object_stack.back();
            g_object_stack.pop_back();
            trace(marker, object);
            continue;
        }
        RValueArray* array = g_array_stack.back();
        g_array_stack.pop_back();
        for (int32_t row = 0; row < array->rowCount; ++row) {
            const RValueArrayRow& r = array->rows[row];
            for (int32_t i = 0; i < r.count; ++i) push_value(r.elements[i]);
        }
    }
}

}  // namespace

void GC_MarkObject(GCMarker* marker, KXObjectBase* object)
{
    if (object == nullptr) return;
    g_object_stack.push_back(object);
    drain(marker);
}

void GC_MarkValue(GCMarker* marker, const RValue* value)
{
    if (value == nullptr) return;
    push_value(*value);
    drain(marker);
}

void GC_AddRootSource(GCRootSource source, void* context)
{
    if (!GC_HasRootSource(source, context)) g_sources.push_back({source, context});
}

bool GC_HasRootSource(GCRootSource source, void* context)
{
    return std::any_of(g_sources.begin(), g_sources.end(),
                       [&](const RootSource& s) { return s.source == source && s.context == context; });
}

void GC_RemoveRootSource(GCRootSource source, void* context)
{
    g_sources.erase(std::remove_if(g_sources.begin(), g_sources.end(),
                                   [&](const RootSource& s) { return s.source == source && s.context == context; }),
                    g_sources.end());
}

void GC_ClearRootSources() { g_sources.clear(); }

void GCMark_SetFirstMark(bool on) { g_first_mark = on; }

void GCMark_Begin(GCMarker* marker)
{
    marker->capacity = GC_ObjectTable().capacity;
    g_pass_number = marker->number;
    // Rounded up to whole words: 70 entries take (70 + 31) / 32 = 3 words, all clear.
    marker->bits.assign(static_cast<size_t>(marker->capacity + 31) / 32, 0u);
    g_arrays.Clear();
}

void GCMark_Roots(GCMarker* marker)
{
    GC_MarkObject(marker, static_cast<KXObjectBase*>(Variable_GlobalObject()));
    GC_MarkObject(marker, GlobalObject_Get());
    const JSPrototypes& prototypes = JS_Prototypes();
    for (KXObjectBase* prototype : {prototypes.object, prototypes.function, prototypes.array, prototypes.boolean, prototypes.number, prototypes.string,
                                   prototypes.regexp})
        GC_MarkObject(marker, prototype);
    for (KXObjectBase* prototype : prototypes.error) GC_MarkObject(marker, prototype);
    GC_MarkValue(marker, &JS_Exception().thrown);
    for (JSApartRun* run = JS_InnermostApartRun(); run != nullptr; run = run->outer) GC_MarkValue(marker, &run->interrupted.thrown);
    // A source may register or remove sources while it marks: walk a copy.
    const std::vector<RootSource> sources = g_sources;
    for (const RootSource& s : sources) s.source(marker, s.context);
}

void GCMark_SealSpareBits(GCMarker* marker)
{
    // With 70 entries the last word uses bits 0 to 5, and bits 6 to 31 are set here. The test for
    // zero also keeps back() away from an empty vector when the capacity is 0.
    const int32_t spare = marker->capacity & 31;
    if (spare != 0) marker->bits.back() |= ~0u << spare;
}
