/*
 * Implements the Object constructor, the functions that hang on it and the methods of the
 * prototype that plain objects inherit. JS_InitObject creates the prototype and the constructor
 * and binds the native routines to them, and those routines then run on calls from script. The
 * functions on the constructor take their target from the arguments, while the prototype methods
 * take it from self. Work on whole sets of properties goes through the helpers at the top:
 * own_names lists the names first, and the other helpers then read or redefine the properties by
 * name.
 */
#include "lang/library/object_methods.h"

#include <string>
#include <vector>

#include "lang/objects/conversions.h"
#include "lang/objects/exceptions.h"
#include "lang/library/library_support.h"
#include "lang/objects/global_object.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_iterator.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/standard_object.h"

namespace {

// Null until JS_InitObject has run and again after JS_ObjectConstructorReset, which drops the
// pointer without releasing the object.
KXObjectBase* g_object_constructor = nullptr;

void type_error() { JS_ThrowTypeError("NoMessage"); }

// Own property names in walk order (internal "[[" names left out).
std::vector<std::string> own_names(KXObjectBase* object, bool enumerableOnly)
{
    // The names are copied into strings before anything is returned, so callers may redefine
    // properties while looping over the list without disturbing a walk in progress.
    std::vector<std::string> names;
    PropertyIterator walk;
    walk.Init(object, enumerableOnly ? 1 : 0);
    RValue name = RValue_MakeUndefined();
    while (walk.Next(&name)) {
        // A null text becomes the empty string, because a std::string must not be built from a
        // null pointer.
        const char* text = RValue_GetStringText(&name);
        names.emplace_back(text != nullptr ? text : "");
        // The text has been copied by now, so the name value is released before the next step
        // fills it again.
        RValue_Free(&name);
    }
    return names;
}

// The name a value converts to; false (exception pending or thrown) when it
// does not convert.
bool property_name(const RValue* value, std::string* name, const char* failure)
{
    RValue text = RValue_MakeUndefined();
    // Code 0 is success. Code 1 makes this function throw with the caller's message, while other
    // codes return false without a second throw, leaving the pending exception as it is.
    const int code = JS_ToString(&text, value);
    if (code == 0) {
        const char* chars = RValue_GetStringText(&text);
        *name = chars != nullptr ? chars : "";
    }
    RValue_Free(&text);
    if (code == 1) JS_ThrowTypeError(failure);
    return code == 0;
}

// A new array of the names, stored straight into its element store.
void names_array(RValue* result, const std::vector<std::string>& names)
{
    RValue array = RValue_MakeUndefined();
    const auto count = static_cast<int32_t>(names.size());
    JS_ArrayCreate(&array, count);
    // The elements are slots of a separate store object, so index i of the array is slot i there.
    // Two names, "a" and "b", set slotCount to 2 and fill slots 0 and 1.
    KXObjectBase* store = array.pObj->GetSlot(MEMBER_ELEMENT_STORE)->pObj;
    store->slotCount = count;
    for (int32_t i = 0; i < count; ++i) {
        RValue* element = store->GetSlot(i);
        RValue_CreateString(element, names[static_cast<size_t>(i)].c_str());
        // No define call runs for these elements, so their attributes have to be set by hand.
        element->flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    }
    JS_SetResultObject(result, array.pObj);
}

// Redefines every own property with the given attribute bits cleared, then
// makes the object non-extensible; false after a refusal (thrown).
bool restrict_properties(KXObjectBase* object, uint32_t cleared)
{
    // An array's or arguments object's elements live in its store: its own
    // define hook reaches them.
    const DefineOwnPropertyHook define =
        object->defineOwnProperty != nullptr ? object->defineOwnProperty : JS_DefaultDefineOwnProperty;
    JS_ArrayGuard(object);
    // Non-enumerable names are included, so hidden properties are restricted along with the
    // visible ones.
    for (const std::string& name : own_names(object, false)) {
        RValue current = RValue_MakeUndefined();
        JS_GetOwnProperty(object, &current, name.c_str());
        if (current.Kind() == VALUE_UNSET) continue;
        // The descriptor starts as a copy of the whole property, so the value and the other
        // attributes survive and just the cleared bits change. With all three attributes set,
        // clearing FLAG_CONFIGURABLE and FLAG_WRITABLE leaves FLAG_ENUMERABLE.
        RValue descriptor = current;
        descriptor.flags &= ~cleared;
        // A refusal ends the loop at once. Names handled earlier stay restricted, and the object
        // stays extensible because the flag below is not reached.
        if (define(object, name.c_str(), &descriptor, true) != DEFINE_DONE) {
            type_error();
            return false;
        }
    }
    object->flags &= ~OBJECT_EXTENSIBLE;
    return true;
}

// Defines the enumerable own properties of the properties argument on the
// object as descriptors; false after a throw.
bool define_properties(KXObjectBase* object, const RValue* properties)
{
    RValue holder = RValue_MakeUndefined();
    if (JS_ToObjectNoWrap(&holder, properties) != 0 || holder.pObj == nullptr) {
        type_error();
        return false;
    }
    KXObjectBase* source = holder.pObj;
    // The work takes two passes: every descriptor is read and converted before the first one is
    // defined. A bad descriptor in third place therefore leaves the target without the first two
    // as well.
    struct Entry {
        std::string name;
        RValue value;
        RValue descriptor;
    };
    std::vector<Entry> entries;
    bool ok = true;
    for (const std::string& name : own_names(source, true)) {
        Entry entry{name, RValue_MakeUndefined(), RValue_MakeUndefined()};
        JS_Get(source, &entry.value, name.c_str());
        if (entry.value.Kind() == VALUE_UNSET) continue;
        if (JS_ToPropertyDescriptor(&entry.descriptor, &entry.value) != 0) {
            // This entry has not joined the vector yet, so the clean-up loop at the end would miss
            // its value.
            RValue_Free(&entry.value);
            type_error();
            ok = false;
            break;
        }
        entries.push_back(entry);
    }
    for (Entry& entry : entries) {
        // After the first refusal ok stays false and the remaining entries are skipped.
        // Definitions already made are not undone.
        if (ok && JS_DefineOwnProperty(object, entry.name.c_str(), &entry.descriptor, true) != DEFINE_DONE) {
            type_error();
            ok = false;
        }
    }
    // Runs after success and failure alike, and only once the define loop no longer needs the
    // entries.
    for (Entry& entry : entries) RValue_Free(&entry.value);
    return ok;
}

// Takes the prototype from JS_Prototypes(), so JS_InitObject must have stored it there before the
// first call.
KXObjectBase* new_plain_object(RValue* result)
{
    KXObjectBase* object = JS_NewPlainObject(JS_Prototypes().object, "Object");
    JS_SetResultObject(result, object);
    return object;
}

// Shared opening step of the functions bound to the constructor. A null return means the TypeError
// has already been thrown, so callers just return.
KXObjectBase* object_argument(int argc, RValue* args)
{
    KXObjectBase* object = JS_ObjectArgument(argc, args, 0);
    if (object == nullptr) type_error();
    return object;
}

}  // namespace

KXObjectBase* JS_ObjectConstructor() { return g_object_constructor; }
void JS_ObjectConstructorReset() { g_object_constructor = nullptr; }

// Object.prototype gets no prototype of its own, so chains that reach it end there. It goes into
// JS_Prototypes() at once, since plain objects made later read it from that place.
void JS_InitObject()
{
    KXObjectBase* prototype = JS_NewPlainObject(nullptr, "[[Object]]");
    JS_Prototypes().object = prototype;
    CScriptRef* constructor = JS_NewFunction(JS_Object_call, 1, false);
    g_object_constructor = constructor;
    JS_BindMethod(prototype, "toString", JS_Object_toString, 0, kMethodAttributes);
    JS_BindMethod(prototype, "toLocaleString", JS_Object_toLocaleString, 0, kMethodAttributes);
    JS_BindMethod(prototype, "valueOf", JS_Object_valueOf, 0, kMethodAttributes);
    JS_BindMethod(prototype, "hasOwnProperty", JS_Object_hasOwnProperty, 1, kMethodAttributes);
    JS_BindMethod(prototype, "isPrototypeOf", JS_Object_isPrototypeOf, 1, kMethodAttributes);
    JS_BindMethod(prototype, "propertyIsEnumerable", JS_Object_propertyIsEnumerable, 1, kMethodAttributes);
    // Made before Object.prototype existed, these take it now.
    if (KXObjectBase* function = JS_Prototypes().function) function->prototype = prototype;
    if (KXObjectBase* global = GlobalObject_Get()) {
        global->prototype = prototype;
        // The global object's scope link, where there is one, needs the same prototype as the
        // global object itself.
        if (global->scopeLink != nullptr) global->scopeLink->prototype = prototype;
    }

    struct Static {
        const char* name;
        BuiltinRoutine routine;
        int length;
    };
    // Adding a row is enough for a new static function: the loop below binds each one to the
    // constructor, not to the prototype. The number is the length passed on to JS_BindMethod.
    static const Static kStatics[] = {
        {"getPrototypeOf", JS_Object_getPrototypeOf, 1},
        {"getOwnPropertyDescriptor", JS_Object_getOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", JS_Object_getOwnPropertyNames, 1},
        {"create", JS_Object_create, 2},
        {"defineProperty", JS_Object_defineProperty, 3},
        {"defineProperties", JS_Object_defineProperties, 2},
        {"seal", JS_Object_seal, 1},
        {"freeze", JS_Object_freeze, 1},
        {"preventExtensions", JS_Object_preventExtensions, 1},
        {"isSealed", JS_Object_isSealed, 1},
        {"isFrozen", JS_Object_isFrozen, 1},
        {"isExtensible", JS_Object_isExtensible, 1},
        {"keys", JS_Object_keys, 1},
    };
    for (const Static& s : kStatics) JS_BindMethod(constructor, s.name, s.routine, s.length, kMethodAttributes);
    // A plain call runs JS_Object_call, given to JS_NewFunction above, while construction goes
    // through this hook to JS_Object_construct.
    constructor->construct = JS_ConstructWith<JS_Object_construct>;
    JS_LinkConstructor(constructor, prototype, kMethodAttributes, kMethodAttributes, "Object");
}

// Object(x) called without new. A missing, undefined or null argument yields a fresh object, and
// other values go through conversion, which throws a TypeError when it fails.
void JS_Object_call(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0 && args[0].Kind() != VALUE_UNDEFINED && args[0].Kind() != VALUE_NULL) {
        RValue converted = RValue_MakeUndefined();
        if (JS_ToObjectFromArgument(&converted, argc, &args[0]) != 0) {
            type_error();
            return;
        }
        // The old result is released just before it is overwritten, and only after the conversion
        // has succeeded, so a failure leaves it untouched.
        RValue_Free(result);
        *result = converted;
        return;
    }
    new_plain_object(result);
}

void JS_Object_construct(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // With no arguments the kind counts as undefined, so args[0] is not read.
    const uint32_t kind = argc > 0 ? args[0].Kind() : VALUE_UNDEFINED;
    switch (kind) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        // Primitives are converted to objects here, in contrast to objects, which pass through
        // below.
        RValue converted = RValue_MakeUndefined();
        if (F_JS_ToObject(&converted, &args[0]) != 0) {
            JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        }
        RValue_Free(result);
        *result = converted;
        return;
    }
    case VALUE_OBJECT:
        if (args[0].pObj != nullptr) {
            // An existing object is handed back itself, not copied, so new Object(o) and o are the
            // same object.
            JS_SetResultObject(result, args[0].pObj);
            return;
        }
        // An object value with a null pointer ends up with a fresh plain object, just as
        // undefined, null and the unlisted kinds do.
        break;
    default: break;
    }
    new_plain_object(result);
}

// Builds the text from the class name, so "Array" gives "[object Array]". A missing object or a
// null class name falls back to "Object".
void JS_Object_toString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = JS_SelfObject(self);
    const char* className = object != nullptr && object->className != nullptr ? object->className : "Object";
    JS_SetResultText(result, (std::string("[object ") + className + "]").c_str());
}

void JS_Object_toLocaleString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = JS_SelfObject(self);
    RValue method = RValue_MakeUndefined();
    // The method is looked up by name instead of calling JS_Object_toString directly, so an object
    // with its own toString gets that one. Without an object, method stays undefined and the check
    // below throws.
    if (object != nullptr) JS_GetProperty(object, &method, "toString");
    if (method.Kind() != VALUE_OBJECT || method.pObj == nullptr || method.pObj->kind != OBJECT_KIND_FUNCTION) {
        type_error();
        return;
    }
    RValue answer = RValue_MakeUndefined();
    // When the call does not finish normally, the partial answer is released and result keeps its
    // old value.
    if (JS_CallFunction(object, &answer, method.pObj, 0, nullptr) != CALL_OK) {
        RValue_Free(&answer);
        return;
    }
    RValue_Free(result);
    *result = answer;
}

void JS_Object_valueOf(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    JS_SetResultObject(result, JS_SelfObject(self));
}

void JS_Object_hasOwnProperty(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    std::string name;
    if (!property_name(JS_Argument(argc, args, 0), &name, "NoMessage")) return;
    RValue found = RValue_MakeUndefined();
    // Starting from VALUE_UNSET makes a missing self object answer false. A property that exists
    // but holds undefined still counts as present, because the test is for unset alone.
    found.kind = VALUE_UNSET;
    if (KXObjectBase* object = JS_SelfObject(self)) JS_GetOwnProperty(object, &found, name.c_str());
    JS_SetResultBool(result, found.Kind() != VALUE_UNSET);
}

void JS_Object_isPrototypeOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = JS_SelfObject(self);
    KXObjectBase* value = JS_ObjectArgument(argc, args, 0);
    bool found = false;
    // The walk starts one step above the value, so an object is not its own prototype. If c
    // inherits from b and b from a, a is found on the second step. A null value skips the loop and
    // answers false without a throw.
    for (KXObjectBase* o = value != nullptr ? value->prototype : nullptr; o != nullptr && !found; o = o->prototype)
        found = o == object;
    JS_SetResultBool(result, found);
}

void JS_Object_propertyIsEnumerable(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    std::string name;
    if (!property_name(JS_Argument(argc, args, 0), &name, "NoMessage")) return;
    RValue found = RValue_MakeUndefined();
    found.kind = VALUE_UNSET;
    if (KXObjectBase* object = JS_SelfObject(self)) JS_GetOwnProperty(object, &found, name.c_str());
    const bool present = found.Kind() != VALUE_UNSET && found.Kind() != VALUE_UNDEFINED;
    JS_SetResultBool(result, present && (found.flags & FLAG_ENUMERABLE) != 0);
}

void JS_Object_getPrototypeOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KXObjectBase* object = object_argument(argc, args)) JS_SetResultObject(result, object->prototype);
}

void JS_Object_getOwnPropertyDescriptor(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = object_argument(argc, args);
    if (object == nullptr) return;
    std::string name;
    if (!property_name(JS_Argument(argc, args, 1), &name, "Could not convert property name to a string")) return;
    RValue property = RValue_MakeUndefined();
    property.kind = VALUE_UNSET;
    JS_GetOwnProperty(object, &property, name.c_str());
    RValue descriptor = RValue_MakeUndefined();
    JS_FromPropertyDescriptor(&descriptor, &property);
    // Result is written only when an object comes back; otherwise it keeps what it held on entry.
    if (descriptor.Kind() == VALUE_OBJECT) JS_SetResultObject(result, descriptor.pObj);
}

void JS_Object_getOwnPropertyNames(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KXObjectBase* object = object_argument(argc, args)) names_array(result, own_names(object, false));
}

// Differs from JS_Object_getOwnPropertyNames only in asking for the enumerable names.
void JS_Object_keys(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KXObjectBase* object = object_argument(argc, args)) names_array(result, own_names(object, true));
}

void JS_Object_create(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue* base = JS_Argument(argc, args, 0);
    // Null is the one non-object accepted as a base, and it gives an object without a prototype.
    // Undefined or a number throws.
    const bool isNull = base->Kind() == VALUE_NULL;
    if (!isNull && (base->Kind() != VALUE_OBJECT || base->pObj == nullptr)) {
        type_error();
        return;
    }
    KXObjectBase* object = JS_NewPlainObject(isNull ? nullptr : base->pObj, "Object");
    // Result takes the object before any property is defined, so it still holds the object if a
    // definition throws.
    JS_SetResultObject(result, object);
    if (argc > 1) define_properties(object, &args[1]);
}

// The target, the name and the descriptor are checked in that order before the define call, so a
// failure in any of them leaves the object unchanged. On success the target itself is returned,
// not a copy.
void JS_Object_defineProperty(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = object_argument(argc, args);
    if (object == nullptr) return;
    std::string name;
    if (!property_name(JS_Argument(argc, args, 1), &name, "NoMessage")) return;
    RValue descriptor = RValue_MakeUndefined();
    if (JS_ToPropertyDescriptor(&descriptor, JS_Argument(argc, args, 2)) != 0) {
        type_error();
        return;
    }
    if (JS_DefineOwnProperty(object, name.c_str(), &descriptor, true) != DEFINE_DONE) {
        type_error();
        return;
    }
    JS_SetResultObject(result, object);
}

void JS_Object_defineProperties(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = object_argument(argc, args);
    if (object == nullptr) return;
    if (define_properties(object, JS_Argument(argc, args, 1))) JS_SetResultObject(result, object);
}

// Clears only FLAG_CONFIGURABLE, so the values of writable properties can still be changed
// afterwards, which JS_Object_freeze rules out.
void JS_Object_seal(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = object_argument(argc, args);
    if (object != nullptr && restrict_properties(object, FLAG_CONFIGURABLE)) JS_SetResultObject(result, object);
}

void JS_Object_freeze(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = object_argument(argc, args);
    if (object != nullptr && restrict_properties(object, FLAG_CONFIGURABLE | FLAG_WRITABLE))
        JS_SetResultObject(result, object);
}

// Leaves the existing properties and their attributes alone, unlike seal and freeze, and only
// clears the flag that lets new ones be added.
void JS_Object_preventExtensions(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = object_argument(argc, args);
    if (object == nullptr) return;
    JS_ArrayGuard(object);
    object->flags &= ~OBJECT_EXTENSIBLE;
    JS_SetResultObject(result, object);
}

void JS_Object_isSealed(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = object_argument(argc, args);
    if (object == nullptr) return;
    // One configurable property settles the answer as false. With no properties at all, the
    // extensible flag alone decides.
    for (const std::string& name : own_names(object, false)) {
        RValue property = RValue_MakeUndefined();
        JS_GetOwnProperty(object, &property, name.c_str());
        if ((property.flags & FLAG_CONFIGURABLE) != 0) {
            JS_SetResultBool(result, false);
            return;
        }
    }
    JS_SetResultBool(result, (object->flags & OBJECT_EXTENSIBLE) == 0);
}

void JS_Object_isFrozen(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KXObjectBase* object = object_argument(argc, args);
    if (object == nullptr) return;
    for (const std::string& name : own_names(object, false)) {
        RValue property = RValue_MakeUndefined();
        property.kind = VALUE_UNSET;
        JS_GetOwnProperty(object, &property, name.c_str());
        // The writable bit counts only for data properties, so an accessor pair is judged by its
        // configurable bit alone. After a successful freeze both bits and the extensible flag are
        // clear, so the answer is true.
        const bool writableData = property.Kind() != VALUE_UNSET && !JS_IsAccessorPair(&property) &&
                                  (property.flags & FLAG_WRITABLE) != 0;
        if ((property.flags & FLAG_CONFIGURABLE) != 0 || writableData) {
            JS_SetResultBool(result, false);
            return;
        }
    }
    JS_SetResultBool(result, (object->flags & OBJECT_EXTENSIBLE) == 0);
}

void JS_Object_isExtensible(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KXObjectBase* object = object_argument(argc, args))
        JS_SetResultBool(result, (object->flags & OBJECT_EXTENSIBLE) != 0);
}
