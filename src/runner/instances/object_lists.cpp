// The number ranges each type is listed for follow the event kinds: alarms
// 0-12, steps 0-16, keyboard, key press and release 0-255 (every key code),
// mouse, other and gestures 0-128, draw and pre-create only 0.
#include "runner/instances/object_lists.h"

#include "core/memory/memory.h"
#include "runner/events/event_type.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/object.h"

namespace {

// Turns the object table into flat arrays that event passes can read without searching parent
// chains. A rebuild asks FindEvent about each existing object, fills one index list per type and
// number, then derives the collision pairs. All of it lives in the file-level arrays here, and the
// accessors hand out views into them, so an items or pair pointer should not be kept across a
// rebuild or a free.
ObjectEventList g_lists[EVENT_TYPE_COUNT][EVENT_NUMBER_LIMIT];
const ObjectEventList g_empty;

CollisionPair* g_pairs = nullptr;
int32_t g_pair_count = 0, g_pair_capacity = 0;

void Append(ObjectEventList& list, int32_t index)
{
    if (list.count >= list.capacity) {
        list.capacity += 5;
        list.items = static_cast<int32_t*>(MM_REALLOC(list.items, sizeof(int32_t) * size_t(list.capacity)));
    }
    list.items[list.count++] = index;
}

// Resetting only the count keeps the allocated items for reuse by the next rebuild. Walking
// indices upwards is what makes each list ascending; deleted objects leave null entries and are
// skipped.
void Build(int32_t type, int32_t last_number)
{
    const int32_t count = Object_Count();
    for (int32_t n = 0; n <= last_number; ++n) {
        ObjectEventList& list = g_lists[type][n];
        list.count = 0;
        for (int32_t i = 0; i < count; ++i) {
            CObject* o = Object_Get(i);
            if (o != nullptr && o->FindEvent(type, n) != nullptr) Append(list, i);
        }
    }
}

void ClearCounts(int32_t type)
{
    for (ObjectEventList& list : g_lists[type]) list.count = 0;
}

void BuildCollisionPairs()
{
    MM_FREE(g_pairs);
    g_pairs = nullptr;
    g_pair_count = g_pair_capacity = 0;
    const int32_t count = Object_Count();
    bool any_without_physics = false;
    for (int32_t i = 0; i < count; ++i)
        if (CObject* o = Object_Get(i); o != nullptr && !o->physics) any_without_physics = true;
    // With the tree in use no pairs are recorded and the array stays empty, but the loop still
    // runs to set the objects' collision flags.
    const bool tree = any_without_physics && Options().Flag(option_bit::kFastCollision);
    for (int32_t i = 0; i < count; ++i) {
        CObject* a = Object_Get(i);
        if (a == nullptr) continue;
        for (int32_t j = 0; j < count; ++j) {
            CObject* b = Object_Get(j);
            // An event on either side is enough, since both (i, j) and (j, i) are visited.
            if (b == nullptr || a->FindEvent(EVENT_COLLISION, j) == nullptr) continue;
            if (!tree) {
                bool listed = false;
                // Pairs are unordered: if objects 2 and 5 each have an event for the other, (2, 5)
                // is stored at i = 2 and the reversed match drops (5, 2) later.
                for (int32_t k = 0; k < g_pair_count && !listed; ++k)
                    listed = (g_pairs[k].object_a == i && g_pairs[k].object_b == j) ||
                             (g_pairs[k].object_a == j && g_pairs[k].object_b == i);
                if (listed) continue;
                if (g_pair_count >= g_pair_capacity) {
                    g_pair_capacity += 5;
                    g_pairs = static_cast<CollisionPair*>(
                        MM_REALLOC(g_pairs, sizeof(CollisionPair) * size_t(g_pair_capacity)));
                }
                g_pairs[g_pair_count++] = {i, j, a, b, 1};
            }
            a->flags |= OBJECT_IN_COLLISION_PAIR;
            b->flags |= OBJECT_IN_COLLISION_PAIR;
        }
    }
}

}  // namespace

const ObjectEventList& Object_EventList(int32_t type, int32_t number)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0 || number >= EVENT_NUMBER_LIMIT) return g_empty;
    return g_lists[type][number];
}

void Object_RebuildEventLists()
{
    Object_TablesChanged();
    ClearCounts(EVENT_CREATE);
    Build(EVENT_CREATE, 0);
    ClearCounts(EVENT_DESTROY);
    Build(EVENT_DESTROY, 0);
    Build(EVENT_ALARM, 12);
    Build(EVENT_STEP, 16);
    // Collision lists stay empty; the pair array built last serves that event instead.
    ClearCounts(EVENT_COLLISION);
    Build(EVENT_KEYBOARD, 255);
    for (int32_t type : {EVENT_MOUSE, EVENT_OTHER}) Build(type, 128);
    Build(EVENT_DRAW, 0);
    for (int32_t type : {EVENT_KEYPRESS, EVENT_KEYRELEASE}) Build(type, 255);
    Build(EVENT_GESTURE, 128);
    Build(EVENT_PRECREATE, 0);
    BuildCollisionPairs();
}

void Object_FreeEventLists()
{
    for (auto& type : g_lists)
        for (ObjectEventList& list : type) {
            if (list.capacity > 0) MM_FREE(list.items);
            // Zero capacity makes the next Append allocate afresh instead of writing to freed
            // items.
            list = ObjectEventList();
        }
    MM_FREE(g_pairs);
    g_pairs = nullptr;
    g_pair_count = g_pair_capacity = 0;
}

const CollisionPair* Object_CollisionPairs(int32_t* count)
{
    *count = g_pair_count;
    return g_pairs;
}
