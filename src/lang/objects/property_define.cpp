/*
 * Implements reading, deleting and defining an object's own properties, and turns script
 * descriptor objects into internal property values and back. A define goes to the first hook on
 * the prototype chain or to the default, which reads the current property, lets JS_DefineCheck
 * judge the change and stores through JS_StoreMember. The kind Unset carries absence through this
 * code: reads answer it, and a delete leaves it behind in the member's cell. Attributes travel in
 * the flags word next to the value, so code that builds a descriptor sets flags last. Accessor
 * pairs are two-slot objects recognised by their kind alone.
 */
#include "lang/objects/property_define.h"

#include <cstdlib>
#include <cstring>

#include "core/errors/error.h"
#include "core/values/value_predicates.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/objects/object_heap.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"
#include "script/variables/variables.h"

namespace {

constexpr uint32_t kArrayIndexLimit = 0x7FFFFFFF;

// Non-empty and all decimal digits: the index, else -1.
int64_t decimal_index(const char* name)
{
    if (name == nullptr || *name == 0) return -1;
    int64_t value = 0;
    for (const char* p = name; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return -1;
        // Growth stops once the value has passed the limit, so a digit string of any length cannot
        // overflow: the result stays above 0x7FFFFFFF and thus beyond any 32-bit slot count. The
        // remaining characters are still checked for being digits.
        if (value <= kArrayIndexLimit) value = value * 10 + (*p - '0');
    }
    return value;
}

bool class_is(const KXObjectBase* object, const char* name)
{
    return object->className != nullptr && std::strcmp(object->className, name) == 0;
}

}  // namespace

// The attributes come from the parameter, not from the descriptor's flags, so a caller can store a
// value under attributes it has worked out itself.
void JS_StoreMember(RValue* cell, const RValue* descriptor, uint32_t attributes)
{
    RValue_Free(cell);
    RValue_SetUndefined(*cell);
    cell->CopyFrom(*descriptor);
    // The barrier is given the top of the container stack, so the caller opens a ContainerScope
    // for the owning object before storing.
    if (cell->Kind() == VALUE_OBJECT && cell->pObj != nullptr) GC_WriteBarrier(GC_CurrentContainer(), cell->pObj);
    cell->flags = (cell->flags & FLAG_OWNER_TAG_MASK) | (attributes & ATTRIBUTE_MASK);
}

namespace {

KXObjectBase* new_pair()
{
    KXObjectBase* pair = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    pair->kind = OBJECT_KIND_ACCESSOR_PAIR;
    return pair;
}

// Overwrites the slot without releasing what it held, so it suits only a cell of a fresh pair. A
// null function is allowed: JS_AccessorFunction answers null for it, as it does for a cell left
// Unset.
void set_accessor(KXObjectBase* pair, int member, void* function)
{
    RValue* slot = pair->GetSlot(member);
    slot->ptr = function;
    slot->flags = 0;
    slot->kind = VALUE_ACCESSOR;
}

}  // namespace

void JS_DefaultGetOwnProperty(KXObjectBase* object, RValue* out, const char* name)
{
    // Set first, so an unknown name and a missing member both answer Unset. The old content of out
    // is not released.
    out->kind = VALUE_UNSET;
    const int32_t id = Variable_FindSlot(object, name);
    if (id < 0) return;
    if (RValue* cell = object->FindMember(id)) *out = *cell;
}

void JS_Get(KXObjectBase* receiver, RValue* out, const char* name)
{
    // A bitwise view of the member, so it is not released here; only the copy made into out
    // belongs to the caller.
    RValue found;
    JS_GetProperty(receiver, &found, name);
    if (JS_IsAccessorPair(&found)) {
        RValue_SetUndefined(*out);
        // A pair without a getter reads as undefined.
        if (JS_AccessorFunction(found.pObj, 0) == nullptr) return;
        JS_CallGetter(receiver, out, &found);
        return;
    }
    out->v64 = 0;
    out->kind = VALUE_UNDEFINED;
    out->CopyFrom(found);
}

void JS_DefaultDelete(KXObjectBase* object, RValue* out, const char* name, bool strict)
{
    out->kind = VALUE_BOOL;
    out->flags = 0;
    // The answer starts as true, and the early returns for a name the object does not have leave
    // it so.
    out->val = 1.0;
    const int64_t index = decimal_index(name);
    if (index >= 0 && (class_is(object, "Array") || class_is(object, "Arguments"))) {
        RValue* store = object->slotCount > MEMBER_ELEMENT_STORE ? object->GetSlot(MEMBER_ELEMENT_STORE) : nullptr;
        // Checking the index against the slot count here also makes the narrowing to 32 bits below
        // lossless.
        if (store == nullptr || store->Kind() != VALUE_OBJECT || store->pObj == nullptr || index >= store->pObj->slotCount) {
            out->val = 0.0;
            return;
        }
        RValue* element = store->pObj->GetSlot(static_cast<int32_t>(index));
        // Element attributes count only while the array is guarded and this store is the one it
        // uses; elements of other arrays are deleted without looking at their flags.
        const bool guarded = JS_ArrayGuarded(object) && JS_ArrayElementStore(object) == store->pObj;
        // An arguments object's elements always carry their attributes.
        const bool arguments = element != nullptr && element->Kind() != VALUE_UNDEFINED && class_is(object, "Arguments");
        if (element != nullptr && (guarded || arguments)) {
            // A hole stays one; an element that may not be deleted stays.
            if (element->Kind() == VALUE_UNSET) return;
            if ((element->flags & FLAG_CONFIGURABLE) == 0) {
                if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
                out->val = 0.0;
                return;
            }
        }
        if (element != nullptr) {
            RValue_Free(element);
            RValue_SetUndefined(*element);
            // What is left counts as an ordinary element, as in any array.
            if (guarded) element->flags = ELEMENT_ATTRIBUTES;
        }
        return;
    }
    const int32_t id = Variable_FindSlot(object, name);
    if (id < 0) return;
    RValue* cell = object->FindMember(id);
    if (cell == nullptr) return;
    // A member deleted before is absent already, so its leftover flags must not refuse the second
    // delete.
    if (cell->Kind() == VALUE_UNSET) return;
    if ((cell->flags & FLAG_CONFIGURABLE) == 0) {
        if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        out->val = 0.0;
        return;
    }
    RValue_Free(cell);
    RValue_SetUndefined(*cell);
    // The cell stays in the object and is only marked. Unset rather than undefined matters:
    // JS_GetProperty stops at an undefined member but passes an Unset one, so a prototype's
    // property of the same name shows again.
    cell->kind = VALUE_UNSET;
}

void F_JS_Delete(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    RValue_Free(&args[0]);
    RValue_SetUndefined(args[0]);
}

int JS_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool strict)
{
    for (KXObjectBase* o = object; o != nullptr; o = o->prototype)
        if (o->defineOwnProperty != nullptr) return o->defineOwnProperty(object, name, descriptor, strict);
    return JS_DefaultDefineOwnProperty(object, name, descriptor, strict);
}

int JS_DefaultDefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool strict)
{
    // Makes the object the current container for the write barrier in JS_StoreMember, on whichever
    // path the store happens.
    ContainerScope scope(object);
    const int refused = strict ? DEFINE_REFUSED_STRICT : DEFINE_REFUSED;
    RValue current = RValue_MakeUndefined();
    current.kind = VALUE_UNSET;
    // Goes through the object's own lookup hook, so current may describe a property that has no
    // member cell. It is a view and is not released.
    JS_GetOwnProperty(object, &current, name);
    const uint32_t wanted = descriptor->flags & ATTRIBUTE_MASK;

    // A member holding undefined is handled like an absent one: its old attributes are not
    // consulted, and the object must be extensible.
    if (current.Kind() == VALUE_UNDEFINED || current.Kind() == VALUE_UNSET) {
        if ((object->flags & OBJECT_EXTENSIBLE) == 0) return refused;
        JS_NoteMemberName(name);
        const int32_t id = Variable_AddSlot(object, name);
        if (id < 0) return DEFINE_DONE;
        if (RValue* cell = object->GetSlot(id)) JS_StoreMember(cell, descriptor, wanted);
        return DEFINE_DONE;
    }
    uint32_t attributes = 0;
    const int check = JS_DefineCheck(&current, descriptor, &attributes);
    if (check == DEFINE_CHECK_REFUSED) return refused;
    if (check == DEFINE_CHECK_UNCHANGED) return DEFINE_DONE;
    // Two accessor pairs: the new pair replaces the old one.
    const int32_t id = Variable_FindSlot(object, name);
    // The lookup reported a property but its name has no slot, so it is added as a new member with
    // the attributes the check settled on.
    if (id < 0) {
        object->AddValue(name, descriptor, attributes);
        return DEFINE_DONE;
    }
    if (RValue* cell = object->GetSlot(id)) JS_StoreMember(cell, descriptor, attributes);
    return DEFINE_DONE;
}

// Writes *attributes only after the early answers, so callers may use it only on
// DEFINE_CHECK_STORE.
int JS_DefineCheck(const RValue* current, const RValue* descriptor, uint32_t* attributes)
{
    if (descriptor->Kind() == VALUE_UNSET) return DEFINE_CHECK_UNCHANGED;
    const uint32_t have = current->flags & ATTRIBUTE_MASK;
    const uint32_t wanted = descriptor->flags & ATTRIBUTE_MASK;
    if (JS_SameValue(current, descriptor) && have == wanted) return DEFINE_CHECK_UNCHANGED;

    const bool configurable = (have & FLAG_CONFIGURABLE) != 0;
    // A property that is not configurable can be made neither configurable nor enumerable again.
    if (!configurable) {
        if ((wanted & FLAG_CONFIGURABLE) != 0) return DEFINE_CHECK_REFUSED;
        if ((wanted & FLAG_ENUMERABLE) != 0 && (have & FLAG_ENUMERABLE) == 0) return DEFINE_CHECK_REFUSED;
    }
    *attributes = wanted;
    const bool data_wanted = JS_IsDataProperty(descriptor);
    const bool data_have = JS_IsDataProperty(current);
    // Turning a data property into an accessor, or back, needs a configurable one. The enumerable
    // and configurable bits then survive only where the old property had them too: configurable
    // before, and all three bits wanted, gives writable and configurable.
    if (data_wanted != data_have) {
        if (!configurable) return DEFINE_CHECK_REFUSED;
        *attributes &= ~(FLAG_ENUMERABLE | FLAG_CONFIGURABLE) | have;
    } else if (data_wanted) {
        // A locked read-only value can neither become writable nor change. While it is still
        // writable, a locked property may take a new value or be made read-only.
        if (!configurable && (have & FLAG_WRITABLE) == 0 &&
            ((*attributes & FLAG_WRITABLE) != 0 || !JS_SameValue(current, descriptor)))
            return DEFINE_CHECK_REFUSED;
    }
    return DEFINE_CHECK_STORE;
}

bool JS_SameValue(const RValue* a, const RValue* b)
{
    const uint32_t kind = a->Kind();
    // Kinds are not converted: a Real 1 and an Int32 1 differ.
    if (kind != b->Kind() || kind > VALUE_NULL) return false;
    switch (kind) {
    case VALUE_REAL: return a->val == b->val;
    case VALUE_INT32: return a->v32 == b->v32;
    case VALUE_INT64: return a->v64 == b->v64;
    case VALUE_STRING: {
        const char* x = RValue_GetStringText(a);
        const char* y = RValue_GetStringText(b);
        return std::strcmp(x != nullptr ? x : "", y != nullptr ? y : "") == 0;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    // Objects compare by identity, so two accessor pairs holding the same functions are still
    // different.
    case VALUE_OBJECT: return a->pObj == b->pObj;
    default: return false;
    }
}

// Fields are read through the prototype chain, so a descriptor may inherit them. An empty object
// gives undefined with no attributes, which is a data descriptor and not an absent one. After an
// answer of 1, out may already be partly filled.
int JS_ToPropertyDescriptor(RValue* out, const RValue* value)
{
    if (value->Kind() != VALUE_OBJECT || value->pObj == nullptr) return 1;
    KXObjectBase* object = value->pObj;
    RValue_SetUndefined(*out);
    bool data = false;
    uint32_t attributes = 0;
    RValue field;
    JS_GetProperty(object, &field, "value");
    // Presence decides, not content: a field "value" holding undefined still makes this a data
    // descriptor.
    if (field.Kind() != VALUE_UNSET) {
        *out = field;
        data = true;
    }
    const struct {
        const char* name;
        uint32_t bit;
    } flags[] = {{"enumerable", FLAG_ENUMERABLE}, {"configurable", FLAG_CONFIGURABLE}, {"writable", FLAG_WRITABLE}};
    for (const auto& flag : flags) {
        JS_GetProperty(object, &field, flag.name);
        if (field.Kind() == VALUE_UNSET) continue;
        if (JS_ToBoolean(&field)) attributes |= flag.bit;
        // Even a false "writable" marks a data descriptor and so rules out "get" and "set" below.
        if (flag.bit == FLAG_WRITABLE) data = true;
    }
    // Replaces the flags that came along with the copied "value" member. For value 5 with writable
    // true, out is 5 with only the writable bit.
    out->flags = attributes;
    const char* accessors[2] = {"get", "set"};
    for (int member = 0; member < 2; ++member) {
        JS_GetProperty(object, &field, accessors[member]);
        if (field.Kind() == VALUE_UNSET) continue;
        const bool callable = JS_IsCallable(&field);
        // An accessor must be callable or explicitly undefined, and may not be mixed with data
        // fields.
        if ((!callable && field.Kind() != VALUE_UNDEFINED) || data) return 1;
        // The first accessor found makes the pair, and the second one joins it. With only "get"
        // given, member 1 stays Unset.
        if (!JS_IsAccessorPair(out)) {
            out->pObj = new_pair();
            out->kind = VALUE_OBJECT;
            out->flags = attributes;
        }
        set_accessor(out->pObj, member, callable ? field.pObj : nullptr);
    }
    return 0;
}

void JS_FromPropertyDescriptor(RValue* out, const RValue* property)
{
    if (property->Kind() == VALUE_UNDEFINED || property->Kind() == VALUE_UNSET) return;
    KXObjectBase* object = JS_NewStandardObject(out, JS_Prototypes().object, "Object");
    // The define hook takes the attributes from the value's flags, so the full mask set on the
    // values below makes the fields of the new object writable, enumerable and configurable.
    auto define = [&](const char* name, RValue value) { JS_DefineOwnProperty(object, name, &value, false); };
    auto make_bool = [](bool flag) {
        RValue v = RValue_MakeReal(flag ? 1.0 : 0.0);
        v.kind = VALUE_BOOL;
        v.flags = ATTRIBUTE_MASK;
        return v;
    };
    if (JS_IsAccessorPair(property)) {
        for (int member = 0; member < 2; ++member) {
            // A cell without a function (none given, or overwritten by byte
            // code) is described as a null object, never as what it holds.
            RValue function = RValue_MakeUndefined();
            function.pObj = JS_AccessorFunction(property->pObj, member);
            function.kind = VALUE_OBJECT;
            function.flags = ATTRIBUTE_MASK;
            define(member == 0 ? "get" : "set", function);
        }
    } else {
        RValue value = *property;
        value.flags |= ATTRIBUTE_MASK;
        define("value", value);
        define("writable", make_bool((property->flags & FLAG_WRITABLE) != 0));
    }
    define("enumerable", make_bool((property->flags & FLAG_ENUMERABLE) != 0));
    define("configurable", make_bool((property->flags & FLAG_CONFIGURABLE) != 0));
}

KXObjectBase* JS_NewAccessorPair(BuiltinRoutine getter, BuiltinRoutine setter)
{
    KXObjectBase* pair = new_pair();
    set_accessor(pair, 0, JS_NewFunction(getter, 0, false));
    set_accessor(pair, 1, JS_NewFunction(setter, 0, false));
    return pair;
}

KXObjectBase* JS_NewAccessorPairCpp(BuiltinGetter getter, BuiltinSetter setter)
{
    KXObjectBase* pair = new_pair();
    // A null routine leaves its cell Unset. Without a setter, JS_CanPut then refuses assignments
    // to the property.
    if (getter != nullptr) set_accessor(pair, 0, JS_NewCppBuiltinFunction(reinterpret_cast<void*>(getter), 0));
    if (setter != nullptr) set_accessor(pair, 1, JS_NewCppBuiltinFunction(reinterpret_cast<void*>(setter), 1));
    return pair;
}
