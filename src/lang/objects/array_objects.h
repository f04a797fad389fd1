// Script Array objects. An "Array" keeps its elements in a second object,
// the element store, held in member 1: the store's slot array holds element
// i in slot i, its slot count is the array's length and its capacity the
// slots allocated; never-written slots are holes (kind Unset). "length" is an
// accessor pair over the store. Digit names ("0", "12"; the empty name counts
// as 0) reach the store through the array's own hooks.
//
// An array never grows beyond ARRAY_LENGTH_LIMIT elements: a length, index or
// constructor size above it throws RangeError "NoMessage" and changes nothing.
#pragma once

#include <cstdint>

#include "core/memory/size_limits.h"
#include "core/values/builtin_function.h"
#include "lang/objects/script_object.h"

// The elements the engine fills at once for any array.
constexpr uint32_t ARRAY_LENGTH_LIMIT = uint32_t(SIZE_MAX_ELEMENTS);
// Attribute bits of stored elements: plain stores, and those of literals and
// pattern results (also enumerable).
constexpr uint32_t ELEMENT_ATTRIBUTES = FLAG_CONFIGURABLE | FLAG_WRITABLE;
constexpr uint32_t LITERAL_ELEMENT_ATTRIBUTES = ELEMENT_ATTRIBUTES | FLAG_ENUMERABLE;

// The result becomes a new empty Array (overwritten without a release) whose
// store has room for capacity elements; answers the array.
KXObjectBase* JS_ArrayCreate(RValue* result, int32_t capacity);
// The element store of an "Array" object; null for anything else.
KXObjectBase* JS_ArrayElementStore(const KXObjectBase* object);

// An array is guarded once an element may refuse a write or a delete (one
// was defined read-only or permanent) or it stopped being extensible: its
// element paths then check each element's attributes and the array's
// extensibility. Until then every present element counts as writable and
// configurable whatever its flags say, so plain arrays pay one flag test.
inline bool JS_ArrayGuarded(const KXObjectBase* array) { return (array->flags & OBJECT_ELEMENTS_GUARDED) != 0; }
// Guards an array (nothing for other objects): its present elements first
// get the writable and configurable bits they counted as having.
void JS_ArrayGuard(KXObjectBase* array);
// An element an assignment may overwrite in place: present, and writable
// when the array is guarded; null for a hole, an index past the length or a
// read-only element (the assignment by name decides those).
RValue* JS_ArrayWritableElement(KXObjectBase* array, int64_t index);
// Stores a copy of the value as element index, growing the store by half (or
// to index + 1); slots between the old length and index stay holes. False,
// after throwing RangeError, for an index at or above the limit.
bool JS_ArrayStoreElement(KXObjectBase* store, uint32_t index, const RValue* value,
                          uint32_t attributes = ELEMENT_ATTRIBUTES);
// A whole non-negative real key of an Array stores an element; any other key
// names a property of the target object (set through its define hook). A
// target that is no object is ignored.
void JS_ArraySetByKey(const RValue* target, const RValue* key, const RValue* value,
                      uint32_t attributes = ELEMENT_ATTRIBUTES);
// The store's length becomes n: slots from n on are released, the block
// kept while n keeps a quarter of it; growing past the capacity fills with
// undefined. False,
// after throwing RangeError, above the limit.
bool JS_ArrayResize(KXObjectBase* store, uint32_t n);
// The class name arrays are made with, at one address in every file: a
// compare of the pointers finds an array before any compare of texts.
inline constexpr char ARRAY_CLASS_NAME[] = "Array";
// JS_ArrayResize to one less than a length above 0: the last element
// released, the slots past the length being unset already.
void JS_ArrayCutLast(KXObjectBase* store);

// "length" getter and setter (argument 0 read as uint32).
void JS_ArrayLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ArraySetLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The array's "length" is the accessor pair over its store it was made
// with, found as its own member: reading and writing it by name only reads
// and resizes the store.
bool JS_ArrayLengthIsOwn(KXObjectBase* array);

// The hooks of arrays: digit names read and define elements (a hole or an
// index past the length is absent); other names are ordinary properties.
// Defining an element follows the attribute rules of any property once the
// array is guarded or the descriptor withholds writable or configurable.
void JS_ArrayGetOwnProperty(KXObjectBase* array, RValue* out, const char* name);
int JS_Array_DefineOwnProperty(KXObjectBase* array, const char* name, RValue* descriptor, bool strict);
// [[Put]]'s writer for arrays: digit names store elements, other names go
// to the object's define hook.
void JS_Array_DefineByName(KXObjectBase* array, const RValue* value, const char* name);

// A digit name's index (the empty name is 0); -1 for any other name, and
// ARRAY_LENGTH_LIMIT for a digit name at or above the limit.
int64_t JS_ArrayIndexOfName(const char* name);

// Whether a member named by an index was ever made by name on any object
// (JS_NoteMemberName is told of every member so made). Until then no
// prototype answers for an array's hole, so a hole written by number is
// filled in place instead of by name.
extern bool g_index_members_made;
inline void JS_NoteMemberName(const char* name)
{
    if (!g_index_members_made && name != nullptr && (*name == 0 || (*name >= '0' && *name <= '9')))
        g_index_members_made = JS_ArrayIndexOfName(name) >= 0;
}

// Array literals: every argument an element, enumerable; room for at least 8.
void F_JS_NewArray(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The Array constructor, called or constructed.
void JS_Array_Construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_isArray(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
