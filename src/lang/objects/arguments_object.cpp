/*
 * Builds the object through which a script function sees its arguments, and answers reads, defines
 * and writes on it. Creation copies the passed values into a separate element store and installs
 * two hooks on the object. After that a name is first tried as an index: one that yields an index
 * is looked up in the store, while other names take the ordinary property path. Defines on an
 * element check its attributes before writing. Closures reach an enclosing function's elements by
 * walking the scope chain instead of by name.
 */
#include "lang/objects/arguments_object.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/values/number_convert.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/conversions.h"
#include "lang/objects/object_heap.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"

namespace {

constexpr uint32_t kElementAttributes = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// A digit name's index (the empty name is 0); -1 for other names and for
// indices beyond the member id range, which stay ordinary names.
int32_t element_index(const char* name)
{
    // Kept in 64 bits and tested against the limit after each digit, so the multiplication cannot
    // overflow. "12" goes 1, then 12; "2147483646" is the highest index accepted.
    int64_t index = 0;
    for (const char* p = name; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return -1;
        index = index * 10 + (*p - '0');
        if (index >= INT32_MAX) return -1;
    }
    return static_cast<int32_t>(index);
}

// Null stands for a member that is missing or holds no object, so callers test the answer before
// they touch a slot.
KXObjectBase* element_store(KXObjectBase* arguments)
{
    RValue* member = arguments->GetSlot(MEMBER_ELEMENT_STORE);
    return member != nullptr && member->Kind() == VALUE_OBJECT ? member->pObj : nullptr;
}

// Replaces a cell: the old value is released before the new one is copied in, and the write
// barrier afterwards reports an object the store now holds. With keepFlags the cell keeps the
// flags the copy left; without it the element becomes enumerable, configurable and writable.
void store_element(KXObjectBase* store, int32_t index, const RValue* value, bool keepFlags)
{
    ContainerScope scope(store);
    RValue* cell = store->GetSlot(index);
    RValue_Free(cell);
    cell->v64 = 0;
    cell->CopyFrom(*value);
    if (!keepFlags) cell->flags = kElementAttributes;
    if (cell->Kind() == VALUE_OBJECT && cell->pObj != nullptr) GC_WriteBarrier(store, cell->pObj);
}

// Goes through the ordinary property read and number conversion, so the answer may be NaN or a
// fraction and the caller has to cope with both.
double declared_length(KXObjectBase* function)
{
    RValue length = RValue_MakeUndefined();
    JS_Get(function, &length, "length");
    RValue number = RValue_MakeReal(0.0);
    JS_ToNumber(&number, &length);
    RValue_Free(&length);
    return number.val;
}

}  // namespace

void JS_CreateArgumentsObject(RValue* result, KXObjectBase* function, int argc, RValue* args, bool noCallee)
{
    KXObjectBase* arguments = JS_NewStandardObject(result, JS_Prototypes().object, "Arguments");
    ContainerScope scope(arguments);
    arguments->getOwnProperty = JS_ArgumentsGetOwnProperty;
    arguments->defineOwnProperty = JS_Arguments_DefineOwnProperty;
    const int32_t count = argc > 0 ? argc : 0;
    arguments->AddInt("length", count, FLAG_CONFIGURABLE | FLAG_WRITABLE);

    // A function that declares 3 parameters and is called with 1 value gets 3 slots: element 0
    // holds the value, 1 and 2 stay undefined, and "length" remains 1. Without a function the
    // count alone decides.
    const double declared = function != nullptr ? declared_length(function) : 0.0;
    // NaN fails the comparison and keeps the count.
    const int32_t slots = declared > count ? static_cast<int32_t>(std::fmin(declared, 65535.0)) : count;
    KXObjectBase* store = KXObjectBase::Allocate(slots, VALUE_UNDEFINED, false);
    // The store is handed over by pointer rather than copied, so the cell's old content is
    // released first and its fields are set by hand.
    RValue* member = arguments->GetSlot(MEMBER_ELEMENT_STORE);
    RValue_Free(member);
    member->pObj = store;
    member->kind = VALUE_OBJECT;
    member->flags = 0;
    for (int32_t i = count - 1; i >= 0; --i) store_element(store, i, &args[i], false);

    // The define hook finds no index in "callee" and passes it on as an ordinary property, here
    // without the enumerable bit.
    if (!noCallee && function != nullptr) {
        RValue callee = RValue_MakeUndefined();
        callee.pObj = function;
        callee.kind = VALUE_OBJECT;
        callee.flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
        JS_DefineOwnProperty(arguments, "callee", &callee, false);
    }
}

// The local result is not released, as its object is what the caller receives.
KXObjectBase* JS_MakeArgumentsObject(KXObjectBase* function, int argc, RValue* args)
{
    RValue result = RValue_MakeUndefined();
    JS_CreateArgumentsObject(&result, function, argc, args, false);
    return result.pObj;
}

bool JS_EnclosingArgument(CInstanceBase* locals, int32_t depth, int32_t index, RValue** cell)
{
    *cell = nullptr;
    CInstanceBase* scope = locals;
    // Depth 0 stays at locals and depth 2 takes two steps outward. A chain that ends early leaves
    // scope null, which ends in false below.
    for (int32_t d = 0; d < depth && scope != nullptr; ++d) scope = scope->ScopeNext();
    RValue* first = scope != nullptr ? scope->GetSlot(0) : nullptr;
    if (first == nullptr || first->Kind() != VALUE_OBJECT || first->pObj == nullptr) return false;
    KXObjectBase* arguments = first->pObj;
    if (arguments->className == nullptr || std::strcmp(arguments->className, "Arguments") != 0) return false;
    KXObjectBase* store = element_store(arguments);
    if (store == nullptr) return false;
    // An index outside the store still answers true with a null cell, so the caller can tell a
    // missing argument from a scope without an arguments object.
    if (index >= 0 && index < store->slotCount) *cell = store->GetSlot(index);
    return true;
}

void JS_ArgumentsGetOwnProperty(KXObjectBase* arguments, RValue* out, const char* name)
{
    ContainerScope scope(arguments);
    const int32_t index = element_index(name);
    KXObjectBase* store = index >= 0 ? element_store(arguments) : nullptr;
    // An index at or past the slot count falls through to the ordinary lookup, which is also where
    // the define hook puts such a name.
    if (store != nullptr && index < store->slotCount) {
        *out = *store->GetSlot(index);
        return;
    }
    JS_DefaultGetOwnProperty(arguments, out, name);
}

int JS_Arguments_DefineOwnProperty(KXObjectBase* arguments, const char* name, RValue* descriptor, bool strict)
{
    const int32_t index = *name != 0 ? element_index(name) : -1;
    KXObjectBase* store = index >= 0 ? element_store(arguments) : nullptr;
    if (store == nullptr || index >= store->slotCount) return JS_DefaultDefineOwnProperty(arguments, name, descriptor, strict);
    ContainerScope scope(arguments);
    // As a prototype it may now refuse an index an array's hole takes.
    g_index_members_made = true;
    // The element by the rules of any property (an undefined one counts as
    // absent, as there).
    const RValue* current = store->GetSlot(index);
    // Starts from the attributes asked for; JS_DefineCheck gets their address so that it can
    // settle them against an element already there.
    uint32_t attributes = descriptor->flags & ATTRIBUTE_MASK;
    if (current->Kind() == VALUE_UNSET || current->Kind() == VALUE_UNDEFINED) {
        // An absent element would be a new property, which a non-extensible object refuses.
        if ((arguments->flags & OBJECT_EXTENSIBLE) == 0) return strict ? DEFINE_REFUSED_STRICT : DEFINE_REFUSED;
    } else {
        const int check = JS_DefineCheck(current, descriptor, &attributes);
        if (check == DEFINE_CHECK_REFUSED) return strict ? DEFINE_REFUSED_STRICT : DEFINE_REFUSED;
        if (check == DEFINE_CHECK_UNCHANGED) return DEFINE_DONE;
    }
    store_element(store, index, descriptor, true);
    // Written last so that the settled attributes win over the flags the copy left in the cell.
    store->GetSlot(index)->flags = attributes;
    return DEFINE_DONE;
}

void JS_ArgumentsPut(KXObjectBase* arguments, const RValue* value, const char* name)
{
    ContainerScope scope(arguments);
    const int32_t index = element_index(name);
    KXObjectBase* store = index >= 0 ? element_store(arguments) : nullptr;
    if (store != nullptr) {
        store_element(store, index, value, true);
        return;
    }
    // The define call takes a descriptor it may change, so it gets a copy of the const value,
    // whose flags serve as the attributes.
    RValue descriptor = *value;
    JS_DefineOwnProperty(arguments, name, &descriptor, false);
}
