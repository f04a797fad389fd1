// Per-event object lists: for every event type and number (0 to 255), the
// indices of the objects that have or inherit that event, in ascending
// index, so a pass walks only the objects that can answer it. And the
// collision pairs the collision pass tests.
#pragma once

#include <cstdint>

struct CObject;

struct ObjectEventList {
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* items = nullptr;
};

struct CollisionPair {
    int32_t object_a, object_b;
    CObject* a;
    CObject* b;
    uint8_t active;
};

// The list of (type, number); an empty list for numbers outside 0..255.
const ObjectEventList& Object_EventList(int32_t type, int32_t number);
// Rebuilds the lists and the collision pairs (game start, parent and event
// changes).
void Object_RebuildEventLists();
// Frees every list's items and the pair array.
void Object_FreeEventLists();

const CollisionPair* Object_CollisionPairs(int32_t* count);
