// The walk over the instances an InstanceTarget names: -1 self, -2 other,
// -3 every instance of the current room, an id from 100000 up, or an object
// index (its instances and its descendants' in the order they joined, then
// the instances changed to exactly that object, then those whose activation
// changed this step and whose object is exactly it). Callers skip destroyed
// and deactivated instances themselves.
#pragma once

#include <cstdint>

#include "runner/instances/linked_list.h"

struct CInstance;
struct CObject;

constexpr int32_t TARGET_SELF = -1, TARGET_OTHER = -2, TARGET_NOONE = -4;

class InstanceIterator {
public:
    InstanceIterator(int32_t target, CInstance* self, CInstance* other);
    CInstance* Current();
    void Next();

private:
    enum Phase : int32_t { kSingle = -1, kAll = -2, kObjectList = 0, kObjectChanges = 1, kActivations = 2, kDone = 3 };
    // Moves a pending-list phase to the first matching entry at or after index.
    void Settle();

    SLinkedList<CInstance>::Node* node_ = nullptr;
    CInstance* room_current_ = nullptr;
    CInstance* single_ = nullptr;
    int32_t target_ = 0;
    int32_t phase_ = kDone;
    int32_t index_ = 0;
};
