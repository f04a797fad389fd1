// The record of a property walk (a for-in loop holds one in a value of kind
// Iterator): the members of the object's name map, then the elements of an
// array's element store (or a String wrapper's indices), then, when asked,
// each prototype's, skipping internal "[[" names, non-enumerable properties
// and names the start object shadows. Also the name/value pair list of
// Object.defineProperties.
#pragma once

#include <cstdint>

#include "core/values/builtin_function.h"
#include "core/values/rvalue.h"

struct KXObjectBase;

struct PropertyIterator {
    enum State : int32_t { WalkingMap = 0, WalkingElements = 1, Done = 2 };

    KXObjectBase* object = nullptr;
    int32_t state = Done;
    int32_t position = 0;
    uint32_t flags = 0;  // bit 0: enumerable properties only
    uint8_t walkPrototypes = 0;
    uint8_t includeInternal = 0;
    // Elements are reported whatever their attributes (only literals mark
    // theirs enumerable; a written text of the array must hold them all).
    uint8_t everyElement = 0;
    uint8_t steppedElement = 0;  // the last step gave an element
    KXObjectBase* startObject = nullptr;  // null on the first level
    PropertyIterator* prototypeIterator = nullptr;

    PropertyIterator() = default;
    ~PropertyIterator() { delete prototypeIterator; }
    PropertyIterator(const PropertyIterator&) = delete;
    PropertyIterator& operator=(const PropertyIterator&) = delete;

    void Init(KXObjectBase* walked, uint32_t walkFlags);
    void InitEnumerable(KXObjectBase* walked) { Init(walked, 1); }
    // One raw step: a name (a new string the caller releases, or the empty
    // text) and a bitwise view of the value; false once done.
    bool Step(RValue* name, RValue* value);
    // The next reportable name as a new string value; false when the walk is over.
    bool Next(RValue* name);
};

// Advances the iterator in argument 0 into the result (undefined at the end).
void F_JS_ForInIteratorGetNext(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Name/value pairs; clearing releases the values (mode bit 0) and frees the
// nodes (mode bit 1).
struct PropertyPairNode {
    RValue name;
    RValue value;
    PropertyPairNode* next;
};
struct PropertyPairList {
    PropertyPairNode* head = nullptr;
    PropertyPairNode* tail = nullptr;
    int32_t count = 0;
    int32_t releaseMode = 3;

    // Appends copies (strings shared by reference count).
    void Add(const RValue* pairName, const RValue* pairValue);
    void Clear(int32_t mode);
    void Clear() { Clear(releaseMode); }
};
