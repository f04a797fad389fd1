// The record of a property walk (a for-in loop holds one in a value of kind
// Iterator): the object, where the walk stands, and the iterator of the next
// prototype level, which it owns.
#pragma once

#include <cstdint>

struct KXObjectBase;

struct PropertyIterator {
    enum State : int32_t { WalkingMap = 0, WalkingElements = 1, Done = 2 };

    KXObjectBase* object = nullptr;
    int32_t state = Done;
    int32_t position = 0;
    uint32_t flags = 0;  // bit 0: enumerable properties only
    uint8_t walkPrototypes = 0;
    uint8_t includeInternal = 0;
    KXObjectBase* startObject = nullptr;  // null on the first level
    PropertyIterator* prototypeIterator = nullptr;

    PropertyIterator() = default;
    ~PropertyIterator() { delete prototypeIterator; }
    PropertyIterator(const PropertyIterator&) = delete;
    PropertyIterator& operator=(const PropertyIterator&) = delete;
};
