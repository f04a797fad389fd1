/*
 * Sets up Boolean and the error types, and implements the methods their prototypes carry.
 * JS_InitBoolean builds one prototype and constructor by hand, while JS_InitErrors runs
 * JS_MakeErrorPrototype once per kind, with the base error's prototype as parent of the others.
 * Both need JS_Prototypes().object to be set beforehand. The methods check the class name of self
 * first and throw a TypeError on a mismatch, leaving result untouched.
 */
#include "lang/library/boolean_error.h"

#include <cstring>
#include <string>

#include "lang/objects/conversions.h"
#include "lang/objects/exceptions.h"
#include "lang/library/library_support.h"
#include "lang/objects/property_define.h"
#include "lang/objects/wrapper_objects.h"

namespace {

bool has_error_class(KXObjectBase* object, const char* className)
{
    return object != nullptr && object->className != nullptr && std::strcmp(object->className, className) == 0;
}

// The text of a member read with [[Get]] and converted; false when an
// exception is pending.
bool member_text_of(KXObjectBase* object, const char* name, std::string* text)
{
    RValue value = RValue_MakeUndefined();
    JS_Get(object, &value, name);
    RValue converted = RValue_MakeUndefined();
    const int code = JS_ToString(&converted, &value);
    RValue_Free(&value);
    // A failed conversion leaves chars null, and the text then becomes empty.
    const char* chars = code == 0 ? RValue_GetStringText(&converted) : nullptr;
    *text = chars != nullptr ? chars : "";
    RValue_Free(&converted);
    // Only code 2 stops the caller; after another nonzero code it carries on with an empty text.
    return code != 2;
}

// The error constructors run one routine both when called and when constructed.
KXObjectBase* construct_through_routine(RValue* result, KXObjectBase* function, void*, int argc, RValue* args)
{
    // Calling the routine stored in the function itself lets one helper serve all the error
    // constructors.
    static_cast<CScriptRef*>(function)->routine(result, JS_AsSelf(function), nullptr, argc, args);
    // The prototype is read from the object the routine just made; null means it made none.
    return result->Kind() == VALUE_OBJECT && result->pObj != nullptr ? result->pObj->prototype : nullptr;
}

}  // namespace

void JS_InitBoolean()
{
    KXObjectBase* prototype = JS_NewPlainObject(JS_Prototypes().object, "Boolean");
    JS_Prototypes().boolean = prototype;
    // The prototype holds a primitive value of its own, false, under the same name that toString
    // and valueOf look up on self.
    prototype->AddBool("[[PrimitiveValue]]", false, 0);
    JS_BindMethod(prototype, "toString", JS_Boolean_toString, 0, 0);
    JS_BindMethod(prototype, "valueOf", JS_Boolean_valueOf, 0, 0);
    CScriptRef* constructor = JS_NewFunction(JS_Boolean_call, 0, false);
    // Unlike the errors, Boolean has separate routines for a call and for construction.
    constructor->construct = JS_ConstructWith<JS_Boolean_construct>;
    JS_LinkConstructor(constructor, prototype, 0, kMethodAttributes, "Boolean");
}

void JS_MakeErrorPrototype(const char* name, BuiltinRoutine constructorRoutine, KXObjectBase** keep,
                           KXObjectBase* parent)
{
    KXObjectBase* prototype = JS_NewPlainObject(parent, "[[Error]]");
    *keep = prototype;
    // Name and message live on the prototype as defaults. The empty message is what lets toString
    // print the name alone when nothing else supplies one.
    prototype->AddString("name", name, kMethodAttributes);
    prototype->AddString("message", "", kMethodAttributes);
    JS_BindMethod(prototype, "toString", JS_Error_toString, 0, kMethodAttributes);
    CScriptRef* constructor = JS_NewFunction(constructorRoutine, 1, false);
    constructor->construct = construct_through_routine;
    JS_LinkConstructor(constructor, prototype, 0, kMethodAttributes, name);
}

void JS_InitErrors()
{
    JSPrototypes& prototypes = JS_Prototypes();
    // Indexed by JSErrorKind, so the entries must stay in the order of that enum; a swap would
    // bind a constructor under another kind's name.
    static const BuiltinRoutine kConstructors[JS_ERROR_KIND_COUNT] = {
        JS_Error_construct,     JS_EvalError_construct, JS_RangeError_construct, JS_ReferenceError_construct,
        JS_SyntaxError_construct, JS_TypeError_construct, JS_URIError_construct,
    };
    // JS_ERROR has to come first: the later kinds read its prototype from prototypes.error as
    // their parent, and the slot is filled only by its own pass.
    for (int kind = 0; kind < JS_ERROR_KIND_COUNT; ++kind) {
        KXObjectBase* parent = kind == JS_ERROR ? prototypes.object : prototypes.error[JS_ERROR];
        JS_MakeErrorPrototype(JS_ErrorKindName(static_cast<JSErrorKind>(kind)), kConstructors[kind],
                              &prototypes.error[kind], parent);
    }
}

void JS_Boolean_toString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = JS_SelfObject(self);
    if (!has_error_class(object, "Boolean")) {
        JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
        return;
    }
    RValue value = RValue_MakeUndefined();
    // The unset kind marks "not found". If it is still there after the lookup, self has no
    // primitive value and the text is "unknown-bool".
    value.kind = VALUE_UNSET;
    JS_DefaultGetOwnProperty(object, &value, "[[PrimitiveValue]]");
    if (value.Kind() == VALUE_UNSET) JS_SetResultText(result, "unknown-bool");
    else JS_SetResultText(result, value.val != 0.0 ? "true" : "false");
}

void JS_Boolean_valueOf(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = JS_SelfObject(self);
    if (!has_error_class(object, "Boolean")) {
        JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
        return;
    }
    RValue value = RValue_MakeUndefined();
    value.kind = VALUE_UNSET;
    JS_DefaultGetOwnProperty(object, &value, "[[PrimitiveValue]]");
    // Without a primitive value, result stays as the caller passed it.
    if (value.Kind() != VALUE_UNSET) JS_SetResultBool(result, value.v64 != 0);
}

void JS_Error_toString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = JS_SelfObject(self);
    if (!has_error_class(object, "Error")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    std::string name, message;
    // Name is read before message, and an exception while converting the name means message is
    // never read.
    if (!member_text_of(object, "name", &name) || !member_text_of(object, "message", &message)) return;
    // Name "TypeError" with message "bad" gives "TypeError: bad"; the separator appears only when
    // both are non-empty.
    if (name.empty()) JS_SetResultText(result, message.c_str());
    else if (!message.empty()) JS_SetResultText(result, (name + ": " + message).c_str());
    else JS_SetResultText(result, name.c_str());
}
