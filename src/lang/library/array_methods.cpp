/*
 * Implements the built-in methods of script arrays. They work in two ways: by property name
 * through get, has, put_element and remove, which also serves objects that are not arrays, or
 * straight on the element store, which needs a real one; pop and push try the store first and fall
 * back to names. Errors travel as a pending exception rather than a C++ one, so steps that can run
 * script are followed by a check of pending(). Values hold references that are released by hand,
 * so each copy taken is either freed or handed to the result.
 */
#include "lang/library/array_methods.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/size_limits.h"
#include "core/values/fetch.h"
#include "core/values/number_convert.h"
#include "core/values/value_predicates.h"
#include "lang/objects/array_objects.h"
#include "lang/library/array_sort.h"
#include "lang/library/library_support.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"

namespace {

// Null when there is no self; the methods that work by name then return with result untouched, and
// concat starts from its arguments alone.
KXObjectBase* this_object(CInstance* self) { return self != nullptr ? JS_SelfObject(self) : nullptr; }

// Wraps the pointer as it is and takes no reference, which is why walk and reduce never release
// the array argument built from it.
RValue object_value_of(KXObjectBase* object)
{
    RValue value = RValue_MakeUndefined();
    value.pObj = object;
    value.kind = VALUE_OBJECT;
    return value;
}

RValue unset_element()
{
    RValue value = RValue_MakeUndefined();
    value.kind = VALUE_UNSET;
    return value;
}

bool pending() { return JS_Exception().pending; }

bool is_callable(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT && value->pObj != nullptr && value->pObj->kind == OBJECT_KIND_FUNCTION;
}

// Takes over the reference held by value: callers pass their own copy and must not release it
// afterwards.
void set_result(RValue* result, RValue value)
{
    if (result->IsHeavy()) RValue_Free(result);
    *result = value;
}

void set_this(RValue* result, KXObjectBase* object)
{
    RValue_Free(result);
    *result = object_value_of(object);
}

// "%u" of an index.
struct IndexName {
    // A 64-bit index has at most 20 digits, so 24 bytes hold it with its terminator. Callers pass
    // the text of a temporary, which lives just until the end of the call expression, so the
    // pointer must not be kept.
    char text[24];
    explicit IndexName(uint64_t index) { std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(index)); }
};

// The element store of this, or null after throwing TypeError "NoMessage".
KXObjectBase* require_store(KXObjectBase* object)
{
    KXObjectBase* store = JS_ArrayElementStore(object);
    if (store == nullptr) JS_ThrowTypeError("NoMessage");
    return store;
}

// The methods that move a store's elements in place (sort, unshift) may do
// so on a guarded array only when no element refuses a write and, where an
// element moves into a hole or the array grows, the array is extensible and
// no element refuses a delete; otherwise TypeError "NoMessage" and nothing
// changes. False after that throw.
bool may_move_elements(KXObjectBase* array, KXObjectBase* store, bool grows)
{
    if (!JS_ArrayGuarded(array)) return true;
    // Growth makes the same demands as a hole, so a method that lengthens the array starts with
    // holes already true.
    bool holes = grows, read_only = false, permanent = false;
    for (int32_t i = 0; i < store->slotCount; ++i) {
        const RValue& element = store->slots[i];
        if (element.Kind() == VALUE_UNSET) {
            holes = true;
            continue;
        }
        read_only = read_only || (element.flags & FLAG_WRITABLE) == 0;
        permanent = permanent || (element.flags & FLAG_CONFIGURABLE) == 0;
    }
    // A guarded array with a hole and one element that is not configurable is refused; without the
    // hole the same array may be sorted, provided its elements are writable.
    const bool may = !read_only && (!holes || ((array->flags & OBJECT_EXTENSIBLE) != 0 && !permanent));
    if (!may) JS_ThrowTypeError("NoMessage");
    return may;
}

// An element read for a callback: a referenced copy, Unset for a hole or an
// index the array no longer reaches.
RValue element_copy(KXObjectBase* array, uint32_t index)
{
    RValue copy = unset_element();
    // The store is fetched anew at each read because a callback may have shortened the array since
    // the last one.
    KXObjectBase* store = JS_ArrayElementStore(array);
    if (store != nullptr && index < static_cast<uint32_t>(store->slotCount)) {
        copy.v64 = 0;
        copy.CopyFrom(store->slots[index]);
    }
    return copy;
}

// ---- The generic operations: [[Get]], [[Put]], delete by index name.

// "length" as an unsigned 32-bit number; 0 when its read threw (a getter
// that failed, or one past the stack's room), whose exception the caller
// passes up instead of a second report about the value that never came.
// An array's "length" is configurable: one deleted, or never there, reads
// as 0, as undefined and null convert.
uint32_t length_of(KXObjectBase* object)
{
    RValue length = RValue_MakeUndefined();
    JS_Get(object, &length, "length");
    const uint32_t kind = length.Kind();
    const bool nothing = kind == VALUE_UNSET || kind == VALUE_UNDEFINED || kind == VALUE_NULL;
    const uint32_t n = pending() || nothing ? 0 : KXGetUint32(&length, 0);
    RValue_Free(&length);
    return n;
}

void put_length(KXObjectBase* object, uint64_t n)
{
    // A double holds the sums formed here exactly, such as 4294967295 + 1 after a push, where a
    // 32-bit length would wrap to 0.
    const RValue length = RValue_MakeReal(static_cast<double>(n));
    JS_Put(object, &length, "length", false);
}

// The caller releases out.
void get(KXObjectBase* object, uint64_t index, RValue* out) { JS_Get(object, out, IndexName(index).text); }

bool has(KXObjectBase* object, uint64_t index)
{
    // Starts as Unset, so the index counts as absent if the lookup puts nothing there; an element
    // holding undefined is present.
    RValue found = unset_element();
    JS_GetProperty(object, &found, IndexName(index).text);
    return found.Kind() != VALUE_UNSET;
}

void put_element(KXObjectBase* object, uint64_t index, const RValue* value) { JS_Put(object, value, IndexName(index).text, false); }

DeletePropertyHook effective_delete(KXObjectBase* object)
{
    // The nearest hook wins: the object's own first, then those up its prototype chain, and the
    // default delete when none is set.
    for (KXObjectBase* o = object; o != nullptr; o = o->prototype)
        if (o->deleteProperty != nullptr) return o->deleteProperty;
    return JS_DefaultDelete;
}

void remove(KXObjectBase* object, uint64_t index)
{
    const DeletePropertyHook hook = effective_delete(object);
    RValue out = RValue_MakeUndefined();
    hook(object, &out, IndexName(index).text, true);
    RValue_Free(&out);
}

// Moves element from to index to (put when present, else delete there).
void move_element(KXObjectBase* object, uint64_t from, uint64_t to)
{
    // Moving the absence matters as much as moving a value: without the delete, a hole moved onto
    // an old element would leave that element standing.
    if (has(object, from)) {
        RValue value = RValue_MakeUndefined();
        get(object, from, &value);
        put_element(object, to, &value);
        RValue_Free(&value);
    } else {
        remove(object, to);
    }
}

// Position argument `index` (0 or 1; a missing one reads as undefined) by
// the int32 fetcher, whose report names it by its number; false after that
// fatal report.
bool fetch_int32(int argc, const RValue* args, int index, int32_t* out)
{
    const RValue missing[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    // The fetcher hands back a number even after a bad argument, so failure shows only as a rise
    // in the count of fatal reports.
    const uint32_t reports = Error_State().fatalCalls;
    *out = KXGetInt32(index < argc ? args : missing, index);
    return Error_State().fatalCalls == reports;
}

// A relative position: from the end when negative, clamped to 0 .. length.
uint32_t relative(int32_t position, uint32_t length)
{
    if (position < 0) {
        // Sixty-four bits keep the sum signed: length 5 with position -2 gives 3, and with -9
        // gives -4 and so 0. A position past the end, such as 7, gives 5.
        const int64_t from_end = static_cast<int64_t>(length) + position;
        return from_end > 0 ? static_cast<uint32_t>(from_end) : 0;
    }
    return static_cast<uint32_t>(position) < length ? static_cast<uint32_t>(position) : length;
}

// Text of a value appended to out: 0 done, else a conversion code.
int append_text(std::string* out, const RValue* value)
{
    RValue text = unset_element();
    const int code = JS_ToString(&text, value);
    if (code == CONVERT_OK) {
        const char* chars = RValue_GetStringText(&text);
        if (chars != nullptr) *out += chars;
    }
    RValue_Free(&text);
    return code;
}

bool undefined_or_null(const RValue* value) { return value->Kind() == VALUE_UNDEFINED || value->Kind() == VALUE_NULL; }

// False, after throwing the RangeError of the text bound, once a joined text
// has grown past it.
bool text_fits(const std::string& out)
{
    // Callers test after appending an element, so the text can pass the bound by one separator and
    // one element before the join gives up. A text exactly at the bound fits.
    if (out.size() <= size_t(SIZE_MAX_TEXT_BYTES)) return true;
    JS_ThrowRangeError(JS_TOO_LONG);
    return false;
}

// Marks an object as being joined for as long as it lives; `again` when it
// was already (a cycle: the caller writes the empty text).
struct JoinMark {
    KXObjectBase* object;
    bool again;
    explicit JoinMark(KXObjectBase* o) : object(o), again((o->flags & OBJECT_BEING_JOINED) != 0)
    {
        object->flags |= OBJECT_BEING_JOINED;
    }
    ~JoinMark()
    {
        // Only the mark that set the flag clears it. An inner join of the same object finds again
        // true and must leave the flag to the outer one, which is still at work.
        if (!again) object->flags &= ~OBJECT_BEING_JOINED;
    }
    JoinMark(const JoinMark&) = delete;
    JoinMark& operator=(const JoinMark&) = delete;
};

// ---- Callback walks.

enum class Walk { Every, Some, ForEach, Map, Filter };

// Indexed by the value of Walk, so the two lists must keep the same order.
const char* const kWalkNames[] = {"every", "some", "forEach", "map", "filter"};

std::string message(const char* prefix, const char* name) { return std::string(prefix) + name; }

// Calls the callback with (element, index, array); CALL_OK, or after a
// throw (pending, or TypeError for a call that could not be made) another code.
int call_back(const RValue* callback, KXObjectBase* self, RValue* out, RValue* args, int argc, const char* name)
{
    const int code = is_callable(callback) ? JS_CallFunction(self, out, callback->pObj, argc, args) : CALL_NOT_A_FUNCTION;
    if (code == CALL_OK && !pending()) return CALL_OK;
    // An exception already pending is the callback's own and is kept; only a call that failed
    // without one gets this TypeError.
    if (!pending()) JS_ThrowTypeError(message("Type error occurred in function called by Array.prototype.", name).c_str());
    // CALL_OK with an exception pending must not look like success to walk and reduce, which test
    // only the code.
    return code == CALL_OK ? CALL_UNWINDING : code;
}

// Shared by five methods. The result gets its starting value before the first call, the callback's
// answers then change or extend it, and the walk ends early on a throw, a failed store, or an
// answer that settles every or some.
void walk(RValue* result, CInstance* self, int argc, RValue* args, Walk kind)
{
    const char* name = kWalkNames[static_cast<int>(kind)];
    KXObjectBase* array = this_object(self);
    KXObjectBase* store = require_store(array);
    if (store == nullptr) return;
    // map and filter ask the strict predicate: an engine array there is a
    // fatal error, not a plain refusal.
    const bool strict = kind == Walk::Map || kind == Walk::Filter;
    if (argc < 1 || !(strict ? JS_IsCallable(&args[0]) : is_callable(&args[0]))) {
        JS_ThrowTypeError(message("Could not call comparison function from Array.prototype.", name).c_str());
        return;
    }
    // Only an object is passed on as this; for any other second argument the callback is called
    // with null.
    KXObjectBase* thisArg = argc > 1 && args[1].Kind() == VALUE_OBJECT ? args[1].pObj : nullptr;
    KXObjectBase* out = nullptr;
    if (kind == Walk::Map || kind == Walk::Filter) {
        RValue_Free(result);
        out = JS_ArrayCreate(result, 0);
    } else if (kind == Walk::ForEach) {
        set_result(result, RValue_MakeUndefined());
    } else {
        // False holds for some until an answer is true, and for every until the whole walk is
        // done. An empty array thus gives false for some and true for every.
        JS_SetResultBool(result, false);
    }
    // Fixed before the first call: elements a callback appends are not visited, and those it
    // removes read as Unset and are skipped.
    const uint32_t count = static_cast<uint32_t>(store->slotCount);
    for (uint32_t i = 0; i < count; ++i) {
        RValue call_args[3] = {element_copy(array, i), RValue_MakeReal(i), object_value_of(array)};
        if (call_args[0].Kind() == VALUE_UNSET) {
            // map keeps a hole at its index, so for [1, hole, 3] the answer for 3 still lands at
            // index 2.
            if (kind == Walk::Map && !JS_ArrayStoreElement(JS_ArrayElementStore(out), i, &call_args[0])) return;
            continue;
        }
        RValue answer = RValue_MakeUndefined();
        const int code = call_back(&args[0], thisArg, &answer, call_args, 3, name);
        bool stop = code != CALL_OK;
        if (!stop) {
            switch (kind) {
            case Walk::Every:
                if (!JS_ToBoolean(&answer)) stop = true;
                break;
            case Walk::Some:
                if (JS_ToBoolean(&answer)) {
                    JS_SetResultBool(result, true);
                    stop = true;
                }
                break;
            case Walk::ForEach: break;
            case Walk::Map: stop = !JS_ArrayStoreElement(JS_ArrayElementStore(out), i, &answer); break;
            case Walk::Filter:
                if (JS_ToBoolean(&answer)) {
                    KXObjectBase* filtered = JS_ArrayElementStore(out);
                    // Appended at the current end, so the kept elements close up: keeping indexes
                    // 1 and 4 puts them at 0 and 1. The value stored is the copy read before the
                    // call, even if the callback has since changed the array.
                    stop = !JS_ArrayStoreElement(filtered, static_cast<uint32_t>(filtered->slotCount), &call_args[0]);
                }
                break;
            }
        }
        RValue_Free(&answer);
        // Only the element is a counted copy; the index and the array value have nothing to
        // release.
        RValue_Free(&call_args[0]);
        if (stop) return;
    }
    if (kind == Walk::Every) JS_SetResultBool(result, true);
}

// Runs both directions with one loop. With [1, 2, 3], no initial value and an adding callback, the
// accumulator starts as 1, the calls get (1, 2) and (3, 3), and the result is 6; from the right it
// starts as 3 and the calls get (3, 2) and (5, 1).
void reduce(RValue* result, CInstance* self, int argc, RValue* args, bool fromRight)
{
    const char* name = fromRight ? "reduceRight" : "reduce";
    KXObjectBase* array = this_object(self);
    KXObjectBase* store = require_store(array);
    if (store == nullptr) return;
    if (argc < 1 || !is_callable(&args[0])) {
        JS_ThrowTypeError(message("Could not call comparison function from Array.prototype.", name).c_str());
        return;
    }
    const int64_t count = store->slotCount;
    RValue accumulator = RValue_MakeUndefined();
    int64_t i = fromRight ? count - 1 : 0;
    if (argc >= 2) {
        accumulator.CopyFrom(args[1]);
    } else {
        // The first element as it is, even a hole.
        accumulator = count > 0 ? element_copy(array, static_cast<uint32_t>(i)) : unset_element();
        i += fromRight ? -1 : 1;
    }
    for (; fromRight ? i >= 0 : i < count; i += fromRight ? -1 : 1) {
        RValue element = element_copy(array, static_cast<uint32_t>(i));
        if (element.Kind() == VALUE_UNSET) continue;
        // Plain copies of accumulator and element: they share the references of the originals,
        // which must therefore stay held until the call returns.
        RValue call_args[4] = {accumulator, element, RValue_MakeReal(static_cast<double>(i)), object_value_of(array)};
        RValue answer = RValue_MakeUndefined();
        const int code = call_back(&args[0], nullptr, &answer, call_args, 4, name);
        RValue_Free(&element);
        RValue_Free(&accumulator);
        // The answer's reference passes to the accumulator, so it is not released separately, and
        // one running value is held between calls.
        accumulator = answer;
        if (code != CALL_OK) {
            RValue_Free(&accumulator);
            return;
        }
    }
    set_result(result, accumulator);
}

}  // namespace

void JS_Array_toString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = this_object(self);
    if (object == nullptr) return;
    RValue join = RValue_MakeUndefined();
    JS_Get(object, &join, "join");
    RValue method = RValue_MakeUndefined();
    // Without a callable join: Object.prototype's toString.
    if (!is_callable(&join) && JS_Prototypes().object != nullptr) JS_Get(JS_Prototypes().object, &method, "toString");
    const RValue* callee = is_callable(&join) ? &join : &method;
    if (is_callable(callee)) {
        RValue answer = RValue_MakeUndefined();
        JS_CallFunction(object, &answer, callee->pObj, 0, nullptr);
        set_result(result, answer);
    }
    RValue_Free(&join);
    RValue_Free(&method);
}

void JS_Array_join(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = this_object(self);
    if (object == nullptr) return;
    // The mark lasts until the function returns, by whichever path. If converting an element of a
    // = [1, a] comes back here for a, the inner call yields the empty text and the outer one ends
    // as "1,".
    const JoinMark mark(object);
    if (mark.again) {
        RValue_SetString(result, "");
        return;
    }
    std::string separator = ",";
    if (argc > 0) {
        separator.clear();
        const int code = append_text(&separator, &args[0]);
        if (code == CONVERT_FAILED) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        if (code != CONVERT_OK) return;
    }
    const uint32_t length = length_of(object);
    if (pending()) return;
    std::string out;
    // A separator is written only after an element that was present: 1, null, 3 give "1,,3", while
    // 1, Unset, 3 give "1,3".
    bool previous = false;
    for (uint32_t i = 0; i < length; ++i) {
        if (i > 0 && previous) out += separator;
        RValue element = RValue_MakeUndefined();
        get(object, i, &element);
        previous = element.Kind() != VALUE_UNSET;
        int code = CONVERT_OK;
        if (previous && !undefined_or_null(&element)) code = append_text(&out, &element);
        RValue_Free(&element);
        if (code == CONVERT_FAILED) JS_ThrowTypeError("Array.join : toString on element caused exception");
        if (code != CONVERT_OK || !text_fits(out)) return;
    }
    RValue_SetString(result, out.c_str());
}

void JS_Array_toLocaleString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = this_object(self);
    if (object == nullptr) return;
    const JoinMark mark(object);
    if (mark.again) {
        RValue_SetString(result, "");
        return;
    }
    const uint32_t length = length_of(object);
    if (pending()) return;
    std::string out;
    bool previous = false;
    for (uint32_t i = 0; i < length; ++i) {
        if (i > 0 && previous) out += ',';
        RValue element = RValue_MakeUndefined();
        get(object, i, &element);
        previous = element.Kind() != VALUE_UNSET;
        if (!previous || undefined_or_null(&element)) {
            RValue_Free(&element);
            continue;
        }
        // The element is wrapped as an object so that a plain number or string also has something
        // to look the method up on.
        RValue wrapped = RValue_MakeUndefined();
        const int code = F_JS_ToObject(&wrapped, &element);
        RValue_Free(&element);
        if (code != CONVERT_OK || wrapped.Kind() != VALUE_OBJECT) {
            if (!pending()) JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            RValue_Free(&wrapped);
            return;
        }
        RValue method = RValue_MakeUndefined();
        JS_Get(wrapped.pObj, &method, "toLocaleString");
        int text = CONVERT_OK;
        // An object with no callable toLocaleString adds no text, but the separator after it is
        // still written.
        if (is_callable(&method)) {
            RValue answer = RValue_MakeUndefined();
            JS_CallFunction(wrapped.pObj, &answer, method.pObj, 0, nullptr);
            if (!pending()) text = append_text(&out, &answer);
            RValue_Free(&answer);
        }
        RValue_Free(&method);
        RValue_Free(&wrapped);
        if (pending() || text != CONVERT_OK || !text_fits(out)) return;
    }
    RValue_SetString(result, out.c_str());
}

void JS_Array_concat(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* receiver = this_object(self);
    RValue_Free(result);
    KXObjectBase* store = JS_ArrayElementStore(JS_ArrayCreate(result, 0));
    // Counts stored elements, not positions, so holes vanish: [1, hole, 3] with the argument [4]
    // gives [1, 3, 4].
    uint32_t n = 0;
    // Item -1 stands for the receiver, which is treated just like an argument and comes first.
    for (int item = receiver != nullptr ? -1 : 0; item < argc; ++item) {
        const RValue value = item < 0 ? object_value_of(receiver) : args[item];
        if (KXObjectBase* source = value.Kind() == VALUE_OBJECT ? JS_ArrayElementStore(value.pObj) : nullptr) {
            for (int32_t i = 0; i < source->slotCount; ++i) {
                const RValue element = source->slots[i];
                if (element.Kind() == VALUE_UNSET) continue;
                if (!JS_ArrayStoreElement(store, n++, &element)) return;
            }
            continue;
        }
        // A value with no element store goes in as its text: the number 5 is appended as the
        // string "5".
        RValue text = unset_element();
        const int code = JS_ToString(&text, &value);
        if (code == CONVERT_FAILED) JS_ThrowTypeError("Array.concat : toString on element caused exception");
        const bool stored = code == CONVERT_OK && JS_ArrayStoreElement(store, n++, &text);
        RValue_Free(&text);
        if (!stored) return;
    }
}

namespace {

// pop of an array whose length, last element and delete are its own plain
// ones: the steps by name (read "length", read and delete the last index,
// write "length") come to a copy of the element and a smaller store. False
// where they must run by name.
bool pop_in_place(KXObjectBase* object, RValue* result)
{
    KXObjectBase* store = JS_ArrayElementStore(object);
    if (store == nullptr || store->slotCount == 0 || JS_ArrayGuarded(object)) return false;
    // The pair the array was made with, tested as push does, is its own
    // length with no call; anything else is asked the long way.
    const RValue* const length_cell = object->lengthCell;
    const bool made_pair = object->getOwnProperty == JS_ArrayGetOwnProperty && object->slots == nullptr &&
                           length_cell != nullptr && length_cell->Kind() == VALUE_OBJECT && length_cell->pObj != nullptr &&
                           length_cell->pObj->kind == OBJECT_KIND_ACCESSOR_PAIR &&
                           (length_cell->pObj->flags & OBJECT_ARRAY_LENGTH_PAIR) != 0;
    if (!made_pair && !JS_ArrayLengthIsOwn(object)) return false;
    // A delete hook on the object or up its chain has to be called, which only the steps by name
    // do.
    if (effective_delete(object) != JS_DefaultDelete) return false;
    const uint32_t length = uint32_t(store->slotCount);
    RValue* last = &store->slots[length - 1];
    // A hole is read through the prototypes, a getter called.
    const uint32_t kind = last->Kind();
    if (kind == VALUE_UNSET || (kind == VALUE_OBJECT && JS_IsAccessorPair(last))) return false;
    RValue value = RValue_MakeUndefined();
    // Copied with its own reference before the cut, so the returned value does not depend on the
    // slot that goes away below.
    value.CopyFrom(*last);
    set_result(result, value);
    // The length setter's cut of the one slot below the capacity that holds
    // anything (those past the length are unset).
    JS_ArrayCutLast(store);
    return true;
}

}  // namespace

void JS_Array_pop(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = this_object(self);
    if (object == nullptr || pop_in_place(object, result)) return;
    const uint32_t length = length_of(object);
    if (pending()) return;
    if (length == 0) {
        set_result(result, RValue_MakeUndefined());
        return;
    }
    RValue last = RValue_MakeUndefined();
    get(object, length - 1, &last);
    set_result(result, last);
    // The delete comes first and the length follows only if nothing was thrown, so after a throw
    // the length still covers the element.
    remove(object, length - 1);
    if (!pending()) put_length(object, length - 1);
}

void JS_Array_push(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = this_object(self);
    if (object == nullptr) return;
    KXObjectBase* store = JS_ArrayElementStore(object);
    // The length read and written by name is only the store's own while
    // "length" holds the accessor the array was made with (any define or
    // delete of it puts something else in the cell).
    const RValue* const length_cell = object->lengthCell;
    if (store != nullptr && argc == 1 && !JS_ArrayGuarded(object) && length_cell != nullptr &&
        length_cell->Kind() == VALUE_OBJECT && length_cell->pObj != nullptr &&
        (length_cell->pObj->flags & OBJECT_ARRAY_LENGTH_PAIR) != 0) {
        // The new length is read after the append; if the store refuses the element, result keeps
        // its old value.
        if (JS_ArrayStoreElement(store, static_cast<uint32_t>(store->slotCount), &args[0])) JS_SetResultReal(result, store->slotCount);
        return;
    }
    // Held in 64 bits so that indexes past 4294967295 go on as larger names instead of wrapping to
    // 0.
    const uint64_t length = length_of(object);
    if (pending()) return;
    for (int i = 0; i < argc; ++i) {
        put_element(object, length + static_cast<uint64_t>(i), &args[i]);
        if (pending()) return;
    }
    put_length(object, length + static_cast<uint64_t>(argc > 0 ? argc : 0));
    if (!pending()) JS_SetResultReal(result, static_cast<double>(length + static_cast<uint64_t>(argc > 0 ? argc : 0)));
}

// Swaps pairs from both ends inward, by name. With length 5, indexes 0 and 4 and then 1 and 3 are
// exchanged, and the middle one stays.
void JS_Array_reverse(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = this_object(self);
    if (object == nullptr) return;
    const uint32_t length = length_of(object);
    if (pending()) return;
    for (uint32_t lower = 0; length > 1 && lower < length / 2 && !pending(); ++lower) {
        const uint32_t upper = length - lower - 1;
        // Presence is asked separately from the reads, since an absent element and one holding
        // undefined must end differently: the absence is moved by a delete, so [a, hole] becomes
        // [hole, a].
        const bool lower_present = has(object, lower), upper_present = has(object, upper);
        RValue low = RValue_MakeUndefined(), high = RValue_MakeUndefined();
        get(object, lower, &low);
        get(object, upper, &high);
        if (lower_present && upper_present) {
            put_element(object, lower, &high);
            put_element(object, upper, &low);
        } else if (lower_present) {
            put_element(object, upper, &low);
            remove(object, lower);
        } else if (upper_present) {
            put_element(object, lower, &high);
            remove(object, upper);
        }
        RValue_Free(&low);
        RValue_Free(&high);
    }
    set_this(result, object);
}

void JS_Array_shift(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = this_object(self);
    if (object == nullptr) return;
    const uint32_t length = length_of(object);
    if (pending()) return;
    if (length == 0) {
        // The length is written even here, so an object that had none ends up with a length of 0.
        put_length(object, 0);
        set_result(result, RValue_MakeUndefined());
        return;
    }
    RValue first = RValue_MakeUndefined();
    get(object, 0, &first);
    set_result(result, first);
    // Going up, each element moves into a place already read: for [a, b, c], b goes to 0 and c to
    // 1. Index 2 still holds the old c, hence the delete before the length becomes 2.
    for (uint32_t k = 1; k < length && !pending(); ++k) move_element(object, k, k - 1);
    if (!pending()) remove(object, length - 1);
    if (!pending()) put_length(object, length - 1);
}

void JS_Array_slice(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = this_object(self);
    if (object == nullptr) return;
    RValue_Free(result);
    // Result is a new array from here on, so a throw or a bad argument below leaves it empty or
    // partly filled.
    KXObjectBase* store = JS_ArrayElementStore(JS_ArrayCreate(result, 0));
    const uint32_t length = length_of(object);
    if (pending()) return;
    int32_t start = 0, end = static_cast<int32_t>(length);
    if (argc >= 1 && !fetch_int32(argc, args, 0, &start)) return;
    if (argc >= 2 && !fetch_int32(argc, args, 1, &end)) return;
    const uint32_t from = relative(start, length);
    // With no end argument the unsigned length is used directly, as its int32 form turns negative
    // above 2147483647.
    const uint32_t to = argc >= 2 ? relative(end, length) : length;
    // n advances with k even over a hole, so elements keep their spacing. For length 5, slice(-3,
    // -1) gives from 2 and to 4, and indexes 2 and 3 are copied to 0 and 1. When from is not below
    // to, nothing is copied.
    for (uint32_t k = from, n = 0; k < to; ++k, ++n) {
        if (!has(object, k)) continue;
        RValue value = RValue_MakeUndefined();
        get(object, k, &value);
        const bool stored = JS_ArrayStoreElement(store, n, &value);
        RValue_Free(&value);
        if (!stored) return;
    }
}

// Works in three steps: copy out the elements to be removed, shift the tail to close or open the
// gap, then write the new items and the length. The copies come first because shifting and writing
// overwrite their places.
void JS_Array_splice(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = this_object(self);
    if (object == nullptr) return;
    RValue_Free(result);
    KXObjectBase* removed = JS_ArrayElementStore(JS_ArrayCreate(result, 0));
    const uint32_t length = length_of(object);
    if (pending()) return;
    int32_t start_arg = 0, delete_arg = 0;
    if (!fetch_int32(argc, args, 0, &start_arg) || !fetch_int32(argc, args, 1, &delete_arg)) return;
    const uint64_t start = relative(start_arg, length);
    // start is at most length, so length - start cannot wrap. A negative count deletes nothing,
    // and one too large stops at the end.
    const uint64_t delete_count = delete_arg < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(delete_arg), length - start);
    const uint64_t item_count = argc > 2 ? static_cast<uint64_t>(argc - 2) : 0;

    for (uint64_t k = 0; k < delete_count; ++k) {
        if (!has(object, start + k)) continue;
        RValue value = RValue_MakeUndefined();
        get(object, start + k, &value);
        const bool stored = JS_ArrayStoreElement(removed, static_cast<uint32_t>(k), &value);
        RValue_Free(&value);
        if (!stored) return;
    }
    // Closing the gap runs from low to high. Length 5 with splice(1, 2, x): 3 moves to 2, 4 moves
    // to 3, index 4 is deleted, x goes to 1 and the length becomes 4.
    if (item_count < delete_count) {
        for (uint64_t k = start; k < length - delete_count && !pending(); ++k)
            move_element(object, k + delete_count, k + item_count);
        for (uint64_t k = length; k > length - delete_count + item_count && !pending(); --k) remove(object, k - 1);
    } else if (item_count > delete_count) {
        // Opening a gap runs from high to low, or an element would overwrite one not yet moved.
        // Length 3 with splice(1, 0, x, y): 2 moves to 4, 1 moves to 3, x and y take 1 and 2, and
        // the length becomes 5.
        for (uint64_t k = length - delete_count; k > start && !pending(); --k)
            move_element(object, k + delete_count - 1, k + item_count - 1);
    }
    for (uint64_t j = 0; j < item_count && !pending(); ++j) put_element(object, start + j, &args[2 + j]);
    if (!pending()) put_length(object, length - delete_count + item_count);
}

void JS_Array_sort(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* array = this_object(self);
    KXObjectBase* store = require_store(array);
    if (store == nullptr) return;
    if (argc >= 1 && !is_callable(&args[0])) {
        JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
        return;
    }
    if (!may_move_elements(array, store, false)) return;
    const int32_t count = store->slotCount;
    // The sort works on copies holding their own references, so a comparer that shortens or
    // refills the array cannot pull values from under it.
    std::vector<RValue> sorted(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        sorted[static_cast<size_t>(i)].v64 = 0;
        sorted[static_cast<size_t>(i)].CopyFrom(store->slots[i]);
        // The flags are copied in a step of their own, so an element takes its attributes along to
        // its new place.
        sorted[static_cast<size_t>(i)].flags = store->slots[i].flags;
    }
    const int code = argc >= 1 ? JS_ArraySort(sorted.data(), 0, count - 1, &args[0], JS_SortCompareUser)
                               : JS_ArraySort(sorted.data(), 0, count - 1, nullptr, JS_SortCompareDefault);
    // Back into the store as it is now; what no longer fits is released.
    store = JS_ArrayElementStore(array);
    const int32_t fits = store == nullptr ? 0 : std::min(count, store->slotCount);
    for (int32_t i = 0; i < count; ++i) {
        RValue& value = sorted[static_cast<size_t>(i)];
        if (i < fits) {
            RValue_Free(&store->slots[i]);
            store->slots[i] = value;
        } else {
            RValue_Free(&value);
        }
    }
    // Checked only now, so that the copies are handed back or released even when the sort ended
    // with an exception; result is then left alone.
    if (code == SORT_EXCEPTION) return;
    if (code == SORT_NOT_CONVERTED) {
        if (!pending()) JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return;
    }
    set_this(result, array);
}

void JS_Array_unshift(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* store = require_store(this_object(self));
    if (store == nullptr) return;
    const uint32_t count = argc > 0 ? static_cast<uint32_t>(argc) : 0;
    const uint32_t length = static_cast<uint32_t>(store->slotCount);
    if (count > 0 && !may_move_elements(this_object(self), store, true)) return;
    if (count > 0) {
        // Checked before the resize, so a refused unshift changes nothing; the sum is taken in 64
        // bits so it cannot wrap.
        if (static_cast<uint64_t>(count) + length > ARRAY_LENGTH_LIMIT) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        ContainerScope scope(store);
        JS_ArrayResize(store, length + count);
        // The old elements move whole, keeping their references.
        std::memmove(static_cast<void*>(store->slots + count), store->slots, sizeof(RValue) * length);
        // These slots are overwritten without a release: what they still show may belong to the
        // elements moved up. Unshifting a and b onto [x, y, z] moves x to 2, then writes a at 0
        // and b at 1.
        for (uint32_t i = 0; i < count; ++i) {
            store->slots[i].v64 = 0;
            store->slots[i].CopyFrom(args[i]);
            store->slots[i].flags = ELEMENT_ATTRIBUTES;
        }
    }
    JS_SetResultReal(result, static_cast<double>(count) + length);
}

void JS_Array_indexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* store = require_store(this_object(self));
    if (store == nullptr) return;
    double found = -1;
    const uint32_t length = static_cast<uint32_t>(store->slotCount);
    // An empty array answers -1 before the start is fetched, so a bad start argument goes
    // unreported there.
    if (length > 0) {
        const RValue* search = JS_Argument(argc, args, 0);
        int32_t start = 0;
        if (argc >= 2 && !fetch_int32(argc, args, 1, &start)) return;
        for (uint32_t i = static_cast<uint32_t>(start); i < length; ++i)
            if (JS_StrictEquals(search, &store->slots[i])) {
                found = i;
                break;
            }
    }
    JS_SetResultReal(result, found);
}

void JS_Array_lastIndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* store = require_store(this_object(self));
    if (store == nullptr) return;
    double found = -1;
    const int64_t length = store->slotCount;
    if (length > 0) {
        const RValue* search = JS_Argument(argc, args, 0);
        int32_t start = static_cast<int32_t>(length - 1);
        if (argc >= 2 && !fetch_int32(argc, args, 1, &start)) return;
        // A start past the end is pulled back to the last index: 10 on a length of 3 begins at 2.
        // The signed index lets the loop end by passing below 0.
        for (int64_t i = std::min<int64_t>(start, length - 1); i >= 0; --i)
            if (JS_StrictEquals(search, &store->slots[i])) {
                found = static_cast<double>(i);
                break;
            }
    }
    JS_SetResultReal(result, found);
}

void JS_Array_every(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    walk(result, self, argc, args, Walk::Every);
}

void JS_Array_some(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    walk(result, self, argc, args, Walk::Some);
}

void JS_Array_forEach(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    walk(result, self, argc, args, Walk::ForEach);
}

void JS_Array_map(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    walk(result, self, argc, args, Walk::Map);
}

// Keeps the original elements; the callback's answers only decide which ones.
void JS_Array_filter(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    walk(result, self, argc, args, Walk::Filter);
}

void JS_Array_reduce(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    reduce(result, self, argc, args, false);
}

// Without an initial value the last element starts the accumulator and the walk begins one before
// it.
void JS_Array_reduceRight(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    reduce(result, self, argc, args, true);
}
