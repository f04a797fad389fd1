/*
 * Implements script arrays on top of an element store: creation, growth and shrinking, the
 * "length" accessor and the hooks that read and define elements by name. A name or key is turned
 * into an index, the store is fetched from the array, and the write ends in JS_ArrayStoreElement,
 * while length changes end in JS_ArrayResize or JS_ArrayCutLast. These share three numbers on the
 * store: slotCount is the length, capacity the slots in use as room, and slotRoom the size of a
 * larger block kept after a cut. The guarded flag on the array chooses between plain stores and
 * the full attribute checks.
 */
#include "lang/objects/array_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/number_convert.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/objects/object_heap.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"
#include "script/variables/variables.h"

static_assert(MEMBER_PROTOTYPE < VARIABLE_RESERVED_MEMBERS && MEMBER_ELEMENT_STORE < VARIABLE_RESERVED_MEMBERS,
              "the runtime's own members take ids no name of a game has");

namespace {

// A literal of 3 elements gets room for 8, so the first few pushes after it need no new block.
constexpr int32_t kLiteralCapacity = 8;

// Arrays made here share this text, so the class test is usually one compare.
constexpr const char* kArrayClass = ARRAY_CLASS_NAME;

// The pointer compare settles arrays made here; the text compare still finds one whose class name
// is stored at another address.
bool is_array(const KXObjectBase* object)
{
    if (object == nullptr || object->className == nullptr) return false;
    return object->className == kArrayClass || std::strcmp(object->className, kArrayClass) == 0;
}

// Gives the slot array n slots (at least one is kept allocated); new slots
// take the given kind. A block kept from a shorter length is used again
// without moving: its slots past the capacity were released then.
void reallocate(KXObjectBase* store, uint32_t n, uint32_t newKind)
{
    // After a cut from 10 slots to 9 the capacity is 9 and slotRoom 10, so the room is 10 and
    // growing back stays inside the block.
    const uint32_t room = uint32_t(std::max(store->capacity, store->slotRoom));
    if (store->slots == nullptr || n > room) {
        // At least one slot is allocated even for n of 0, because a store with a null slot array
        // is not taken for an array's store.
        const size_t bytes = sizeof(RValue) * (n > 0 ? n : 1);
        store->slots = static_cast<RValue*>(store->slots == nullptr ? MM_ALLOC(bytes) : MM_REALLOC(store->slots, bytes));
        // The fresh block is exactly as large as the new capacity, so no extra room is left to
        // remember.
        store->slotRoom = 0;
    } else {
        store->slotRoom = int32_t(room);
    }
    // Starts at the old capacity, so slots already in use keep their values. The slots from there
    // on hold nothing to release, which is why they are overwritten directly.
    for (uint32_t i = static_cast<uint32_t>(store->capacity); i < n; ++i) {
        store->slots[i].v64 = 0;
        store->slots[i].flags = 0;
        store->slots[i].kind = newKind;
    }
    store->capacity = static_cast<int32_t>(n);
}

// Expects an index within the capacity and a slot that was initialised, since its old value is
// examined and released. The attributes are written after the copy so that they replace any flags
// that came with the value, and the barrier reports an object the store now holds.
void store_copy(KXObjectBase* store, RValue* slot, const RValue* value, uint32_t attributes)
{
    if (slot->IsHeavy()) RValue_Free(slot);
    slot->v64 = 0;
    slot->CopyFrom(*value);
    slot->flags = attributes;
    if (slot->Kind() == VALUE_OBJECT && slot->pObj != nullptr) GC_WriteBarrier(store, slot->pObj);
}

// Puts the pointer straight into the member after releasing what it held. Zero flags leave the
// member without any attribute bits.
void set_object_member(KXObjectBase* owner, int32_t id, KXObjectBase* object)
{
    RValue* member = owner->GetSlot(id);
    RValue_Free(member);
    member->pObj = object;
    member->kind = VALUE_OBJECT;
    member->flags = 0;
}

bool whole_index(const RValue* key, double* index)
{
    switch (key->Kind()) {
    case VALUE_REAL: *index = key->val; break;
    case VALUE_INT32: *index = key->v32; break;
    case VALUE_INT64: *index = static_cast<double>(key->v64); break;
    default: return false;
    }
    // 2.5, -1 and NaN fail here, but positive infinity passes, so a caller must test the limit
    // before it casts the index to an integer.
    return *index >= 0 && std::floor(*index) == *index;
}

// The array's "length" cell: the one its creator kept, else by the name's id.
RValue* length_cell(KXObjectBase* array)
{
    // The kept cell saves a lookup by id. Without it the answer can be null, which callers must
    // allow for unless they checked the array before.
    if (array->lengthCell != nullptr) return array->lengthCell;
    const int32_t member = JS_LengthMember();
    return member >= 0 && array->slots == nullptr ? array->FindMember(member) : nullptr;
}

// A refused size: RangeError, nothing changed.
bool within_limit(uint64_t n)
{
    if (n <= ARRAY_LENGTH_LIMIT) return true;
    JS_ThrowRangeError("NoMessage");
    return false;
}

}  // namespace

bool g_index_members_made = false;

// The usual case is one pointer compare and the cell kept at creation; an array without that cell
// is searched through its member map. Either way the member must hold an object with a slot array,
// so callers may index the slots of a non-null answer after checking the range.
KXObjectBase* JS_ArrayElementStore(const KXObjectBase* object)
{
    const RValue* member = nullptr;
    if (object != nullptr && object->elementCell != nullptr && object->className == kArrayClass) {
        member = object->elementCell;
    } else {
        if (!is_array(object) || object->map == nullptr) return nullptr;
        RValue** found = object->map->Find(MEMBER_ELEMENT_STORE);
        if (found == nullptr) return nullptr;
        member = *found;
    }
    if (member->Kind() != VALUE_OBJECT || member->pObj == nullptr) return nullptr;
    KXObjectBase* store = member->pObj;
    return store->slots != nullptr ? store : nullptr;
}

void JS_ArrayGuard(KXObjectBase* array)
{
    KXObjectBase* store = JS_ArrayElementStore(array);
    // Guarding twice must do nothing: a second pass would hand the writable and configurable bits
    // back to elements that have since lost them.
    if (store == nullptr || JS_ArrayGuarded(array)) return;
    // As a prototype it may now refuse an index another array's hole takes.
    g_index_members_made = true;
    // The bits are set before the flag, because once the flag is up the other paths believe what
    // each element's flags say. Holes are skipped, having no attributes of their own.
    for (int32_t i = 0; i < store->slotCount; ++i)
        if (store->slots[i].Kind() != VALUE_UNSET) store->slots[i].flags |= FLAG_CONFIGURABLE | FLAG_WRITABLE;
    array->flags |= OBJECT_ELEMENTS_GUARDED;
}

RValue* JS_ArrayWritableElement(KXObjectBase* array, int64_t index)
{
    KXObjectBase* store = JS_ArrayElementStore(array);
    if (store == nullptr || index < 0 || index >= store->slotCount) return nullptr;
    RValue* slot = &store->slots[index];
    if (slot->Kind() == VALUE_UNSET) return nullptr;
    // Flags are consulted just for a guarded array; in a plain one a missing writable bit means
    // nothing.
    if (JS_ArrayGuarded(array) && (slot->flags & FLAG_WRITABLE) == 0) return nullptr;
    return slot;
}

// Assembles the array in three parts: the object with its hooks and "length" pair, a companion
// object whose "constructor" points back to the array, and the empty element store. The store
// comes last and its cell is kept on the array for the quick path of JS_ArrayElementStore.
KXObjectBase* JS_ArrayCreate(RValue* result, int32_t capacity)
{
    // Falls back to the plain object prototype while no array prototype is set.
    KXObjectBase* prototype = JS_Prototypes().array != nullptr ? JS_Prototypes().array : JS_Prototypes().object;
    KXObjectBase* array = JS_NewStandardObject(result, prototype, kArrayClass);
    // A reused object keeps its flags word until its creator sets it.
    array->flags &= ~OBJECT_ELEMENTS_GUARDED;
    array->getOwnProperty = JS_ArrayGetOwnProperty;
    array->defineOwnProperty = JS_Array_DefineOwnProperty;
    ContainerScope scope(array);
    KXObjectBase* const length = JS_NewAccessorPair(JS_ArrayLength, JS_ArraySetLength);
    // The mark lets JS_ArrayLengthIsOwn recognise this pair without comparing its functions.
    length->flags |= OBJECT_ARRAY_LENGTH_PAIR;
    array->AddObject("length", length, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    if (JS_LengthMember() >= 0) array->lengthCell = array->FindMember(JS_LengthMember());

    KXObjectBase* companion = KXObjectBase::Allocate(Variable_InstanceCount(), VALUE_UNSET, false);
    companion->prototype = JS_Prototypes().object;
    companion->AddObject("constructor", array, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    set_object_member(array, MEMBER_PROTOTYPE, companion);

    KXObjectBase* store = KXObjectBase::Allocate(capacity > 0 ? capacity : 0, VALUE_UNSET, true);
    store->prototype = nullptr;
    store->className = nullptr;
    // The slots just allocated are room and not elements, so a new array has length 0 whatever its
    // capacity.
    store->slotCount = 0;
    set_object_member(array, MEMBER_ELEMENT_STORE, store);
    array->elementCell = array->FindMember(MEMBER_ELEMENT_STORE);
    return array;
}

// Writes one element, through a short path for plain numbers and booleans and a general one for
// everything else. Both raise the length to index + 1 when the index lies at or past it, and leave
// slots skipped on the way as holes.
bool JS_ArrayStoreElement(KXObjectBase* store, uint32_t index, const RValue* value, uint32_t attributes)
{
    // The sum is taken in 64 bits, so an index of 4294967295 gives 4294967296 and is refused
    // instead of wrapping to 0.
    if (!within_limit(static_cast<uint64_t>(index) + 1)) return false;
    const uint32_t capacity = static_cast<uint32_t>(store->capacity);
    // A number into room the store has, over nothing to release: no
    // reference to take or to trace, so the store needs no shelter.
    const uint32_t kind = value->Kind();
    if (kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL) {
        // A push after a pop: the block kept from the longer length has the
        // room, so the growth moves no memory either. The next slot was
        // cleared at the cut and is written whole below: only the capacity moves.
        if (index >= capacity && index < uint32_t(store->slotRoom) && store->slots != nullptr) {
            // With capacity 9 and slotRoom 10, a push at index 9 just moves the capacity to 10. An
            // index further on goes through reallocate, which marks the slots in between as holes.
            if (index == capacity) store->capacity = int32_t(index + 1);
            else reallocate(store, index + 1, VALUE_UNSET);
        }
        // A heavy old value has to be released, and an index still past the capacity needs a
        // larger block, so both go on to the general path.
        if (index < uint32_t(store->capacity) && !store->slots[index].IsHeavy()) {
            RValue* const slot = &store->slots[index];
            if (index >= static_cast<uint32_t>(store->slotCount)) store->slotCount = static_cast<int32_t>(index + 1);
            slot->v64 = value->v64;
            slot->kind = value->kind;
            slot->flags = attributes;
            return true;
        }
    }
    ContainerScope scope(store);
    if (index >= uint32_t(store->capacity)) {
        // Capacity 8 and index 8 give 12 slots; index 20 would not fit in 12, so it gives 21. From
        // capacity 0 or 1 the half adds nothing, and index + 1 provides the growth.
        uint32_t grown = capacity * 3 / 2;
        if (index >= grown) grown = index + 1;
        // The clamp cannot cut off the element being stored, as index + 1 was found to be within
        // the limit above.
        if (grown > ARRAY_LENGTH_LIMIT) grown = ARRAY_LENGTH_LIMIT;
        reallocate(store, grown, VALUE_UNSET);
    }
    if (index >= static_cast<uint32_t>(store->slotCount)) store->slotCount = static_cast<int32_t>(index + 1);
    store_copy(store, &store->slots[index], value, attributes);
    return true;
}

// Sets the length to n, comparing n with the capacity and not with the old length. With length 3
// and capacity 8, a resize to 6 lowers the capacity to 6 and leaves elements 3 to 5 as holes,
// while a resize to 10 leaves 3 to 7 as holes and makes 8 and 9 undefined.
bool JS_ArrayResize(KXObjectBase* store, uint32_t n)
{
    if (!within_limit(n)) return false;
    const uint32_t capacity = static_cast<uint32_t>(store->capacity);
    if (n < capacity) {
        // Every slot given up is reset to unset as well as released, because a later growth inside
        // the kept block relies on finding nothing there to release.
        for (uint32_t i = n; i < capacity; ++i) {
            if (store->slots[i].IsHeavy()) RValue_Free(&store->slots[i]);
            store->slots[i].v64 = 0;
            store->slots[i].flags = 0;
            store->slots[i].kind = VALUE_UNSET;
        }
        // Shrinking never fails: the capacity is what counts, not the block
        // size. The block stays while the length keeps a quarter of it (a
        // stack's pop and push), as it always did at length 0.
        const uint32_t room = std::max(capacity, uint32_t(store->slotRoom));
        store->capacity = static_cast<int32_t>(n);
        // With room for 100 slots, a length of 25 keeps the block and 24 shrinks it to 24 slots.
        // Length 0 keeps it too, so the slot array stays non-null.
        if (n > 0 && n < room / 4) {
            store->slots = static_cast<RValue*>(MM_REALLOC(store->slots, sizeof(RValue) * n));
            store->slotRoom = 0;
        } else {
            store->slotRoom = int32_t(room);
        }
    } else if (n > capacity) {
        reallocate(store, n, VALUE_UNDEFINED);
    }
    store->slotCount = static_cast<int32_t>(n);
    return true;
}

// Needs a store with at least one element, as the last slot is addressed without a test.
void JS_ArrayCutLast(KXObjectBase* store)
{
    const uint32_t n = uint32_t(store->slotCount) - 1;
    // Below a quarter of the room the block itself should shrink, which JS_ArrayResize does by the
    // same rule.
    if (n > 0 && n < uint32_t(std::max(store->capacity, store->slotRoom)) / 4) {
        JS_ArrayResize(store, n);
        return;
    }
    RValue* const last = &store->slots[store->slotCount - 1];
    if (last->IsHeavy()) RValue_Free(last);
    last->v64 = 0;
    last->flags = 0;
    last->kind = VALUE_UNSET;
    // The room has to be saved before the capacity drops, or the size of the block would be
    // forgotten and the next push would reallocate.
    store->slotRoom = std::max(store->capacity, store->slotRoom);
    store->slotCount -= 1;
    // Lowering the capacity to the length releases nothing, since the slots in between are unset
    // already.
    store->capacity = store->slotCount;
}

void JS_ArraySetByKey(const RValue* target, const RValue* key, const RValue* value, uint32_t attributes)
{
    if (target->Kind() != VALUE_OBJECT || target->pObj == nullptr) return;
    KXObjectBase* object = target->pObj;
    double index = 0;
    KXObjectBase* store = JS_ArrayElementStore(object);
    if (store != nullptr && whole_index(key, &index)) {
        // Tested on the double, before the cast below, so that infinity and huge keys end in a
        // RangeError.
        if (index >= ARRAY_LENGTH_LIMIT) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        // A guarded array falls through to the define by name, where the element's attributes and
        // the array's extensibility are checked.
        if (!JS_ArrayGuarded(object)) {
            JS_ArrayStoreElement(store, static_cast<uint32_t>(index), value, attributes);
            return;
        }
    }
    RValue name = RValue_MakeUndefined();
    name.kind = VALUE_UNSET;
    // A key that cannot be converted stores nothing, and the name is released in either case. A
    // key such as 2.5 ends up as the property "2.5".
    if (JS_ToString(&name, key) == CONVERT_OK) {
        RValue descriptor = *value;
        descriptor.flags = attributes;
        const char* text = RValue_GetStringText(&name);
        JS_DefineOwnProperty(object, text != nullptr ? text : "", &descriptor, false);
    }
    RValue_Free(&name);
}

int64_t JS_ArrayIndexOfName(const char* name)
{
    if (name == nullptr) return -1;
    int64_t index = 0;
    for (const char* p = name; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return -1;
        // Stops adding digits once the limit is reached, so a long name cannot overflow, but the
        // loop runs on because a later non-digit still makes the name an ordinary one.
        if (index < ARRAY_LENGTH_LIMIT) index = index * 10 + (*p - '0');
    }
    return index < ARRAY_LENGTH_LIMIT ? index : ARRAY_LENGTH_LIMIT;
}

void JS_ArrayLength(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    // Without a self, or with one that is no array, the length reads as 0.
    KXObjectBase* store = self != nullptr ? JS_ArrayElementStore(JS_SelfObject(self)) : nullptr;
    RValue_Free(result);
    *result = RValue_MakeReal(store != nullptr ? store->slotCount : 0);
}

namespace {

// A length that refuses writes (a frozen array's, or one defined read-only).
bool length_read_only(KXObjectBase* array)
{
    const RValue* cell = length_cell(array);
    return cell != nullptr && (cell->flags & FLAG_WRITABLE) == 0;
}

// The length a guarded array may take when n is asked: a length that refuses
// writes (a frozen array's) keeps it, and shrinking stops above the last
// element that may not be deleted.
uint32_t guarded_length(KXObjectBase* array, KXObjectBase* store, uint32_t n)
{
    const uint32_t length = static_cast<uint32_t>(store->slotCount);
    if (length_read_only(array)) return length;
    // With length 5, a request for 1 and a permanent element 2, the scan passes 5 and 4 and
    // answers 3, so elements 0 to 2 stay. A request above the length skips the loop and is granted
    // as it is.
    for (uint32_t i = length; i > n; --i) {
        const RValue& element = store->slots[i - 1];
        if (element.Kind() != VALUE_UNSET && (element.flags & FLAG_CONFIGURABLE) == 0) return i;
    }
    return n;
}

}  // namespace

// Serves both as the script-visible setter and as the writer that define_length calls. A plain
// array is resized directly; a guarded one first has its request adjusted by guarded_length, and
// the slots it gains are then fixed up.
void JS_ArraySetLength(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* array = self != nullptr ? JS_SelfObject(self) : nullptr;
    KXObjectBase* store = JS_ArrayElementStore(array);
    if (store == nullptr) return;
    const RValue undefined = RValue_MakeUndefined();
    const RValue* length = argc > 0 ? &args[0] : &undefined;
    // Read wide first so that 2^32 and more are refused rather than wrapped.
    const int64_t wide = KXGetInt64(length, 0);
    if (wide < 0 || wide > ARRAY_LENGTH_LIMIT) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    if (!JS_ArrayGuarded(array)) {
        JS_ArrayResize(store, static_cast<uint32_t>(wide));
        return;
    }
    // Read before the resize, which overwrites it; the loop below needs it to find the added
    // slots.
    const uint32_t before = static_cast<uint32_t>(store->slotCount);
    const uint32_t n = guarded_length(array, store, static_cast<uint32_t>(wide));
    if (!JS_ArrayResize(store, n)) return;
    // Growing adds no element to an array that may not gain any, and the
    // ones it adds elsewhere may be written and deleted.
    const bool extensible = (array->flags & OBJECT_EXTENSIBLE) != 0;
    for (uint32_t i = before; i < n; ++i) {
        RValue& slot = store->slots[i];
        // Slots that came from room already allocated are holes and need no attributes; the ones
        // added beyond the old capacity arrive as undefined.
        if (slot.Kind() == VALUE_UNSET) continue;
        if (extensible) {
            // The fill leaves the flags at 0, which a guarded array would take as read-only and
            // permanent.
            slot.flags = (slot.flags & ~ATTRIBUTE_MASK) | ELEMENT_ATTRIBUTES;
        } else {
            // Turned back into a hole: the length grows, but no element appears.
            RValue_Free(&slot);
            RValue_SetUndefined(slot);
            slot.kind = VALUE_UNSET;
        }
    }
}

// Asks first whether the array still has its own read hook and a "length" that is an accessor
// pair. A pair without the creation mark is accepted too, provided its getter and setter run the
// two length routines here and carry no script code.
bool JS_ArrayLengthIsOwn(KXObjectBase* array)
{
    if (array->getOwnProperty != JS_ArrayGetOwnProperty || array->slots != nullptr) return false;
    const RValue* cell = length_cell(array);
    if (cell == nullptr || !JS_IsAccessorPair(cell)) return false;
    // The pair the array was made with: its accessors never change.
    if ((cell->pObj->flags & OBJECT_ARRAY_LENGTH_PAIR) != 0) return true;
    const auto* getter = static_cast<const CScriptRef*>(JS_AccessorFunction(cell->pObj, 0));
    const auto* setter = static_cast<const CScriptRef*>(JS_AccessorFunction(cell->pObj, 1));
    return getter != nullptr && setter != nullptr && getter->routine == JS_ArrayLength && getter->code == nullptr &&
           setter->routine == JS_ArraySetLength && setter->code == nullptr;
}

void JS_ArrayGetOwnProperty(KXObjectBase* array, RValue* out, const char* name)
{
    const int64_t index = JS_ArrayIndexOfName(name);
    if (index < 0) {
        JS_DefaultGetOwnProperty(array, out, name);
        return;
    }
    KXObjectBase* store = JS_ArrayElementStore(array);
    // Also covers digit names at or above the limit, because their index comes back as the limit
    // itself and no length exceeds that.
    if (store == nullptr || index >= store->slotCount) {
        out->kind = VALUE_UNSET;
        return;
    }
    *out = store->slots[index];
}

namespace {

// "length" defined with a value: the length takes it through its setter and
// stays the accessor, so the length and the elements never part. The
// accessor takes the descriptor's attributes by the rules of any property;
// one that withholds writable keeps the length as it is from then on.
int define_length(KXObjectBase* array, RValue* descriptor, bool strict)
{
    const int refused = strict ? DEFINE_REFUSED_STRICT : DEFINE_REFUSED;
    // The caller has already asked JS_ArrayLengthIsOwn, so the cell is present and holds the
    // accessor pair.
    RValue* cell = length_cell(array);
    const uint32_t have = cell->flags & ATTRIBUTE_MASK;
    const uint32_t wanted = descriptor->flags & ATTRIBUTE_MASK;
    // A permanent "length" cannot become configurable again, gain enumerable, or get writable back
    // once it is lost.
    if ((have & FLAG_CONFIGURABLE) == 0) {
        if ((wanted & FLAG_CONFIGURABLE) != 0 || (wanted & ~have & FLAG_ENUMERABLE) != 0) return refused;
        if ((have & FLAG_WRITABLE) == 0 && (wanted & FLAG_WRITABLE) != 0) return refused;
    }
    RValue length = RValue_MakeUndefined();
    JS_ArrayLength(&length, JS_AsSelf(array), nullptr, 0, nullptr);
    // Defining the value it already has is no write, so that passes even when the length is
    // read-only.
    if (descriptor->Kind() != VALUE_UNSET && !JS_SameValue(&length, descriptor)) {
        if ((have & FLAG_WRITABLE) == 0) return refused;
        RValue ignored = RValue_MakeUndefined();
        // Remembered so that an exception raised earlier is not mistaken for a RangeError from the
        // setter.
        const bool pending = JS_Exception().pending;
        JS_ArraySetLength(&ignored, JS_AsSelf(array), nullptr, 1, descriptor);
        if (!pending && JS_Exception().pending) return DEFINE_REFUSED;
    }
    // Guarding is what makes the setter and the define hook look at the length's writable bit at
    // all.
    if ((wanted & FLAG_WRITABLE) == 0) JS_ArrayGuard(array);
    // Comes after the new length was set: with writable already withdrawn, guarded_length would
    // have kept the old one.
    cell->flags = (cell->flags & ~ATTRIBUTE_MASK) | wanted;
    return DEFINE_DONE;
}

}  // namespace

// Sorts a define into four paths: "length" with a value, ordinary names, plain element stores, and
// element defines that need the attribute rules. The first define that withholds writable or
// configurable, or brings an accessor, guards the array and so moves its later defines to the last
// path.
int JS_Array_DefineOwnProperty(KXObjectBase* array, const char* name, RValue* descriptor, bool strict)
{
    const int64_t index = JS_ArrayIndexOfName(name);
    KXObjectBase* store = JS_ArrayElementStore(array);
    if (index < 0 && store != nullptr && !JS_IsAccessorPair(descriptor) && std::strcmp(name, "length") == 0 &&
        JS_ArrayLengthIsOwn(array))
        return define_length(array, descriptor, strict);
    if (index < 0 || store == nullptr) return JS_DefaultDefineOwnProperty(array, name, descriptor, strict);
    if (index >= ARRAY_LENGTH_LIMIT) {
        JS_ThrowRangeError("NoMessage");
        return DEFINE_REFUSED;
    }
    const uint32_t wanted = descriptor->flags & ATTRIBUTE_MASK;
    const bool restricting = (wanted & ELEMENT_ATTRIBUTES) != ELEMENT_ATTRIBUTES || JS_IsAccessorPair(descriptor);
    if (!restricting && !JS_ArrayGuarded(array))
        return JS_ArrayStoreElement(store, static_cast<uint32_t>(index), descriptor) ? DEFINE_DONE : DEFINE_REFUSED;

    // The element by the rules of any property (an undefined one counts as
    // absent, as there).
    JS_ArrayGuard(array);
    const int refused = strict ? DEFINE_REFUSED_STRICT : DEFINE_REFUSED;
    // Looked up after the guard, so that the check below sees the writable and configurable bits
    // the element counted as having. Null means an index past the length.
    const RValue* current = index < store->slotCount ? &store->slots[index] : nullptr;
    uint32_t attributes = restricting ? wanted : ELEMENT_ATTRIBUTES;
    if (current == nullptr || current->Kind() == VALUE_UNSET || current->Kind() == VALUE_UNDEFINED) {
        // A non-extensible array gains no elements, not even in place of a hole.
        if ((array->flags & OBJECT_EXTENSIBLE) == 0) return refused;
        // A read-only length is not moved by a new element either.
        if (current == nullptr && length_read_only(array)) return refused;
    } else {
        const int check = JS_DefineCheck(current, descriptor, &attributes);
        if (check == DEFINE_CHECK_REFUSED) return refused;
        if (check == DEFINE_CHECK_UNCHANGED) return DEFINE_DONE;
    }
    return JS_ArrayStoreElement(store, static_cast<uint32_t>(index), descriptor, attributes) ? DEFINE_DONE : DEFINE_REFUSED;
}

void JS_Array_DefineByName(KXObjectBase* array, const RValue* value, const char* name)
{
    const int64_t index = JS_ArrayIndexOfName(name);
    KXObjectBase* store = JS_ArrayElementStore(array);
    if (index >= 0 && store != nullptr) {
        // A guarded array's element keeps the attributes the value carries
        // (the element's own, from the assignment).
        const uint32_t attributes = JS_ArrayGuarded(array) ? value->flags & ATTRIBUTE_MASK : ELEMENT_ATTRIBUTES;
        // Tested here because the index is cast to 32 bits for the store.
        if (index >= ARRAY_LENGTH_LIMIT) JS_ThrowRangeError("NoMessage");
        else JS_ArrayStoreElement(store, static_cast<uint32_t>(index), value, attributes);
        return;
    }
    RValue descriptor = *value;
    JS_DefineOwnProperty(array, name, &descriptor, false);
}

void F_JS_NewArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Released here because JS_ArrayCreate overwrites the result without doing so.
    RValue_Free(result);
    const int32_t count = argc > 0 ? argc : 0;
    KXObjectBase* array = JS_ArrayCreate(result, count > kLiteralCapacity ? count : kLiteralCapacity);
    KXObjectBase* store = JS_ArrayElementStore(array);
    // Covers the copies below and must be paired with the pop after the loop. The length is set
    // ahead of them, which is fine because slots not yet filled are holes.
    GC_PushContainer(store);
    store->slotCount = count;
    for (int32_t i = 0; i < count; ++i) store_copy(store, &store->slots[i], &args[i], LITERAL_ELEMENT_ATTRIBUTES);
    GC_PopContainer();
}

void JS_Array_Construct(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A single number is a length and anything else is a list of elements: 3 gives three holes,
    // while the text "3" gives one element.
    if (argc == 1 && (args[0].Kind() == VALUE_REAL || args[0].Kind() == VALUE_INT32 || args[0].Kind() == VALUE_INT64)) {
        int64_t length = 0;
        if (args[0].Kind() == VALUE_REAL) {
            const double n = KXGetReal(args, 0);
            // NaN is refused by the last test, being unequal to itself. What passes fits in 32
            // bits but may still exceed the array limit, which is tested below.
            if (n < 0 || n > 4294967295.0 || std::floor(n) != n) {
                JS_ThrowRangeError("NoMessage");
                return;
            }
            length = static_cast<int64_t>(n);
        } else {
            length = KXGetInt64(args, 0);
            if (length < 0 || length > 4294967295LL) {
                JS_ThrowRangeError("NoMessage");
                return;
            }
        }
        // The result is released after this test, so a refused length leaves it as it was.
        if (!within_limit(static_cast<uint64_t>(length))) return;
        RValue_Free(result);
        KXObjectBase* store = JS_ArrayElementStore(JS_ArrayCreate(result, static_cast<int32_t>(length)));
        store->slotCount = static_cast<int32_t>(length);
        return;
    }
    RValue_Free(result);
    KXObjectBase* store = JS_ArrayElementStore(JS_ArrayCreate(result, argc));
    // A single element keeps the attributes its argument carries, unlike the list below, whose
    // elements get the plain ones.
    if (argc == 1) {
        JS_ArrayStoreElement(store, 0, &args[0], args[0].flags & ATTRIBUTE_MASK);
        return;
    }
    GC_PushContainer(store);
    store->slotCount = argc;
    for (int32_t i = 0; i < argc; ++i) store_copy(store, &store->slots[i], &args[i], ELEMENT_ATTRIBUTES);
    GC_PopContainer();
}

void JS_Array_isArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Decided before the result is released, so the answer holds even if the result shares its
    // storage with the argument.
    const bool array = argc > 0 && args[0].Kind() == VALUE_OBJECT && is_array(args[0].pObj);
    RValue_Free(result);
    *result = RValue_MakeReal(array ? 1.0 : 0.0);
    // The truth value stays stored as the real 1.0 or 0.0; only the kind changes.
    result->kind = VALUE_BOOL;
}
