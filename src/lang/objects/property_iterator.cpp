/*
 * Walks an object's properties one name at a time and keeps the name/value list used for defining
 * several properties. A script loop passes its iterator value to F_JS_ForInIteratorGetNext, which
 * finds the record and asks Next for a name. Next draws raw entries from Step, drops those that
 * may not be reported and, once its own object is done, drives a single child iterator along the
 * prototypes. Step moves through the states map, elements and done, with position counting afresh
 * in the second. Values seen on the way are bitwise views, while names are new strings that must
 * be released.
 */
#include "lang/objects/property_iterator.h"

#include <cstdio>
#include <cstring>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/script_object.h"
#include "lang/objects/wrapper_objects.h"
#include "script/variables/variables.h"

namespace {

// The element count the element walk covers: an array's element store, or
// a String wrapper's code units; 0 when the object has neither.
int32_t element_count(KXObjectBase* object, KXObjectBase** store)
{
    *store = nullptr;
    // A count of zero or more marks a String wrapper. The store stays null then, which tells Step
    // to read the characters through the lookup hook.
    const int32_t units = JS_StringWrapperLength(object);
    if (units >= 0) return units;
    if (object->slotCount < 2) return 0;
    RValue* member = nullptr;
    if (object->slots != nullptr) member = object->GetSlot(MEMBER_ELEMENT_STORE);
    else member = object->FindMember(MEMBER_ELEMENT_STORE);
    if (member == nullptr || member->Kind() != VALUE_OBJECT || member->pObj == nullptr || member->pObj->slotCount < 1) return 0;
    *store = member->pObj;
    return member->pObj->slotCount;
}

// A cell of kind Unset counts as well, which is how a deleted index is noticed.
bool has_own_member(KXObjectBase* object, const char* name)
{
    const int32_t id = Variable_FindSlot(object, name);
    return id >= 0 && object->FindMember(id) != nullptr;
}

}  // namespace

// Clears the filter settings too, so a caller sets walkPrototypes, includeInternal and
// everyElement after this call.
void PropertyIterator::Init(KXObjectBase* walked, uint32_t walkFlags)
{
    object = walked;
    position = 0;
    flags = walkFlags;
    walkPrototypes = 0;
    includeInternal = 0;
    everyElement = 0;
    steppedElement = 0;
    startObject = nullptr;
    delete prototypeIterator;
    prototypeIterator = nullptr;
    // An object without members starts as Done, but Next can still go on to its prototypes.
    state = walked != nullptr && walked->Members() != nullptr && walked->slotCount != 0 ? WalkingMap : Done;
}

bool PropertyIterator::Step(RValue* name, RValue* value)
{
    // Taken from the state on entry, since the state may change to Done before the element is
    // handed back.
    steppedElement = state == WalkingElements;
    if (state == WalkingMap) {
        MemberMap* map = object->map;
        while (map != nullptr && position < map->capacity && map->slots[position].hash == 0) ++position;
        // The map is used up. Element positions start at 0, and the nested call goes no deeper
        // because the state has already changed.
        if (map == nullptr || position >= map->capacity) {
            position = 0;
            state = WalkingElements;
            return Step(name, value);
        }
        const auto& entry = map->slots[position++];
        const char* text = JS_MemberName(object, entry.key);
        RValue_CreateString(name, text != nullptr ? text : "");
        *value = *entry.value;
        return true;
    }
    if (state == WalkingElements) {
        KXObjectBase* store = nullptr;
        // Counted anew on each step, so a store that shrinks during the loop ends the walk early.
        const int32_t count = element_count(object, &store);
        if (position >= count) {
            state = Done;
            // Without elements the step still succeeds, with an empty name and the value
            // untouched. Next preset that value to Unset and therefore drops the entry.
            RValue_CreateString(name, "");
            return true;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%d", position);
        RValue_CreateString(name, text);
        if (store != nullptr) {
            RValue* element = store->GetSlot(position);
            if (element != nullptr) *value = *element;
        } else if (!has_own_member(object, text)) {
            // A String wrapper's index (an own member under the name was walked
            // with the map, or marks the index deleted).
            JS_GetOwnProperty(object, value, text);
        }
        // The last element ends the walk at once: with three elements, the step that gives "2"
        // already sets Done.
        if (++position >= count) state = Done;
        return true;
    }
    return false;
}

bool PropertyIterator::Next(RValue* name)
{
    while (state != Done) {
        RValue value = RValue_MakeUndefined();
        value.kind = VALUE_UNSET;
        // Overwritten without a release, so name must own nothing when Next is called.
        name->v64 = 0;
        name->flags = 0;
        name->kind = VALUE_UNDEFINED;
        if (!Step(name, &value)) break;
        bool report = name->Kind() == VALUE_STRING;
        const char* text = report ? RValue_GetStringText(name) : nullptr;
        if (text == nullptr) text = "";
        // Internal names are longer than the two brackets; a property named just "[[" is reported.
        if (report && includeInternal == 0 && std::strlen(text) > 2 && text[0] == '[' && text[1] == '[') report = false;
        // The walk flags serve as switch and mask: with bit 0 set, the value's own flags must
        // share a bit with them, unless elements are let through regardless. An Unset value is a
        // hole or a deleted member.
        if (report)
            report = value.Kind() != VALUE_UNSET &&
                     ((flags & 1) == 0 || (value.flags & flags) != 0 || (everyElement != 0 && steppedElement != 0));
        // On a prototype level, a name counts only if a lookup from the start object finds the
        // same thing as one from here. With x = 1 on the object and x = 2 on its prototype, the
        // prototype's x is dropped.
        if (report && startObject != nullptr) {
            RValue from_start = RValue_MakeUndefined(), from_here = RValue_MakeUndefined();
            JS_GetProperty(startObject, &from_start, text);
            JS_GetProperty(object, &from_here, text);
            report = from_start.Kind() == from_here.Kind() && from_start.v64 == from_here.v64;
        }
        if (report) return true;
        // A rejected name is released before the next step overwrites it.
        RValue_Free(name);
        RValue_SetUndefined(*name);
    }
    if (walkPrototypes == 0) return false;
    // One iterator walks the prototypes in turn, so a chain of any length
    // takes no deeper native recursion than one.
    for (;;) {
        if (prototypeIterator == nullptr) {
            if (object == nullptr || object->prototype == nullptr) return false;
            prototypeIterator = new PropertyIterator();
            prototypeIterator->Init(object->prototype, flags);
            // everyElement is not handed down, so elements of prototypes are still judged by their
            // attributes. walkPrototypes stays off as well, which keeps the child to one level at
            // a time.
            prototypeIterator->includeInternal = includeInternal;
            prototypeIterator->startObject = startObject != nullptr ? startObject : object;
        }
        if (prototypeIterator->Next(name)) return true;
        KXObjectBase* next = prototypeIterator->object != nullptr ? prototypeIterator->object->prototype : nullptr;
        if (next == nullptr) {
            delete prototypeIterator;
            prototypeIterator = nullptr;
            return false;
        }
        // Init clears the start object, so it is saved and put back; shadowing must be judged from
        // the object where the walk began.
        KXObjectBase* start = prototypeIterator->startObject;
        prototypeIterator->Init(next, flags);
        prototypeIterator->includeInternal = includeInternal;
        prototypeIterator->startObject = start;
    }
}

void F_JS_ForInIteratorGetNext(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || args[0].Kind() != VALUE_ITERATOR) {
        Error_Fatal("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
        return;
    }
    PropertyIterator* iterator = IteratorTable_Find(&args[0]);
    if (iterator == nullptr) {
        Error_Fatal("For-in loop iterator used after it was deleted");
        return;
    }
    RValue_Free(result);
    RValue name = RValue_MakeUndefined();
    // On success the string passes to the result bitwise, so name must not be released here.
    if (iterator->Next(&name)) {
        *result = name;
    } else {
        RValue_Free(&name);
        RValue_SetUndefined(*result);
    }
}

void PropertyPairList::Add(const RValue* pairName, const RValue* pairValue)
{
    auto* node = static_cast<PropertyPairNode*>(MM_ALLOC(sizeof(PropertyPairNode)));
    // The node is raw memory on which no constructor has run, so both values are made valid before
    // being copied into.
    RValue_SetUndefined(node->name);
    RValue_SetUndefined(node->value);
    node->name.CopyFrom(*pairName);
    node->value.CopyFrom(*pairValue);
    node->next = nullptr;
    if (tail != nullptr) tail->next = node;
    else head = node;
    tail = node;
    ++count;
}

// The list ends up empty whatever the mode. Mode 2 frees the nodes but leaves the values
// unreleased, for when their references have passed elsewhere. There is no destructor, so the
// owner has to call this.
void PropertyPairList::Clear(int32_t mode)
{
    PropertyPairNode* node = head;
    while (node != nullptr) {
        // Read before the node may be freed.
        PropertyPairNode* next = node->next;
        if ((mode & 1) != 0) {
            RValue_Free(&node->name);
            RValue_SetUndefined(node->name);
            RValue_Free(&node->value);
            RValue_SetUndefined(node->value);
        }
        if ((mode & 2) != 0) MM_FREE(node);
        node = next;
    }
    head = tail = nullptr;
    count = 0;
}
