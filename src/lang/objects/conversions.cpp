/*
 * Turns script values into booleans, objects, primitives and strings, and compares two values
 * strictly. Each conversion switches on the value's kind. An object becomes text by way of its
 * primitive, which JS_Object_DefaultValue gets by calling the object's own methods, so a
 * conversion may run script code and come back with an exception pending. Wrapping and default
 * values are built in a local first and replace out only on success.
 */
#include "lang/objects/conversions.h"

#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/value_predicates.h"
#include "lang/objects/function_call.h"
#include "lang/objects/object_heap.h"
#include "lang/objects/number_text.h"
#include "lang/objects/property_define.h"
#include "lang/objects/wrapper_objects.h"

namespace {

// A bool also reads correctly here, because it keeps its 0 or 1 in val like a real; strict
// equality relies on that. A 64-bit integer beyond 2^53 is rounded to a nearby double.
double numeric(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_INT32: return value->v32;
    case VALUE_INT64: return static_cast<double>(value->v64);
    default: return value->val;
    }
}

// out is released before the copy, so value must not be out itself. The barrier tells the
// collector that the current container now refers to the object.
void take_object(RValue* out, const RValue* value)
{
    RValue_Free(out);
    out->CopyFrom(*value);
    if (out->pObj != nullptr) GC_WriteBarrier(GC_CurrentContainer(), out->pObj);
}

// Calls the wrapper's constructor routine into out.
int wrap(BuiltinRoutine construct, RValue* out, int argc, const RValue* value)
{
    RValue result = RValue_MakeUndefined();
    construct(&result, nullptr, nullptr, argc, const_cast<RValue*>(value));
    // A constructor that produced no object counts as a failed conversion, and out keeps what it
    // held.
    if (result.Kind() != VALUE_OBJECT) {
        RValue_Free(&result);
        return 1;
    }
    // The assignment hands the result's reference to out, so result must not be freed as well.
    RValue_Free(out);
    *out = result;
    return 0;
}

}  // namespace

bool JS_ToBoolean(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
        const double x = numeric(value);
        // NaN compares unequal to 0, so without its own test it would come out true.
        return x != 0.0 && !std::isnan(x);
    }
    case VALUE_STRING: {
        const char* text = RValue_GetStringText(value);
        // Looking at the first character is enough: the empty string is false, while "0" and
        // "false" are both true.
        return text != nullptr && *text != 0;
    }
    // The object is not asked for its value, so a wrapper around false is true as well.
    case VALUE_OBJECT: return true;
    case VALUE_BOOL: return value->val != 0.0;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return false;
    default: Error_Fatal("unhandled type (%d) for JS_ToBoolean", static_cast<int>(value->Kind())); return false;
    }
}

// Undefined and null give 1 without a throw, leaving the caller to choose between an error and a
// fallback; self_from in function_call.cpp takes the global object then.
int F_JS_ToObject(RValue* out, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: return wrap(JS_Number_Construct, out, 1, value);
    case VALUE_STRING: return wrap(JS_String_Construct, out, 1, value);
    case VALUE_BOOL: return wrap(JS_Boolean_construct, out, 1, value);
    // An object value that names no object (a saved game's struct read
    // back) is null.
    case VALUE_OBJECT:
        if (value->pObj == nullptr) return 1;
        take_object(out, value);
        return 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return 1;
    default: Error_Fatal("unhandled type (%d) for F_JS_ToObject", static_cast<int>(value->Kind())); return 1;
    }
}

int JS_ToObjectFromArgument(RValue* out, int argc, const RValue* value)
{
    switch (value->kind) {
    case VALUE_REAL:
    case VALUE_INT32: return wrap(JS_Number_Construct, out, argc, value);
    case VALUE_STRING: return wrap(JS_String_Construct, out, argc, value);
    case VALUE_UNDEFINED:
    case VALUE_NULL: return 1;
    case VALUE_OBJECT:
        if (value->pObj == nullptr) return 1;
        take_object(out, value);
        return 0;
    case VALUE_BOOL: return wrap(JS_Boolean_construct, out, 1, value);
    default: Error_Fatal("Calling ToObject on an unhandled type %d", static_cast<int>(value->kind)); return 0;
    }
}

// A primitive is copied as it is and the hint plays no part. For an object the code of
// JS_Object_DefaultValue is passed on, 2 for a pending exception included.
int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
        RValue_Free(out);
        out->CopyFrom(*value);
        return 0;
    case VALUE_OBJECT:
        if (value->pObj == nullptr) return 1;
        return JS_Object_DefaultValue(value->pObj, out, hint);
    default: Error_Fatal("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(value->Kind())); return 1;
    }
}

// Calls the two conversion methods in the order the hint asks for and takes the first primitive. A
// missing method, a member that is no function and a method returning an object each lead on to
// the next name; when both are used up the answer is 1 and out is untouched.
int JS_Object_DefaultValue(KXObjectBase* object, RValue* out, int hint)
{
    // Under HINT_DEFAULT a Date tries "toString" first and other objects "valueOf". The integer
    // kinds are accepted as number hints too.
    bool string_first;
    if (hint == HINT_STRING) string_first = true;
    else if (hint == HINT_NUMBER || hint == VALUE_INT32 || hint == VALUE_INT64) string_first = false;
    else string_first = object->className != nullptr && std::strcmp(object->className, "Date") == 0;
    const char* order[2] = {string_first ? "toString" : "valueOf", string_first ? "valueOf" : "toString"};
    for (const char* name : order) {
        RValue method = RValue_MakeUndefined();
        JS_Get(object, &method, name);
        if (method.Kind() == VALUE_OBJECT && method.pObj != nullptr && method.pObj->kind == OBJECT_KIND_FUNCTION) {
            RValue result = RValue_MakeUndefined();
            const int code = JS_CallFunction(object, &result, method.pObj, 0, nullptr);
            RValue_Free(&method);
            // The exception is already on its way to a handler, so the second method must not run.
            if (code == CALL_UNWINDING) {
                RValue_Free(&result);
                return 2;
            }
            if (JS_IsPrimitive(&result)) {
                RValue_Free(out);
                *out = result;
                return 0;
            }
            RValue_Free(&result);
            continue;
        }
        RValue_Free(&method);
    }
    return 1;
}

int JS_ToString(RValue* out, const RValue* value)
{
    // The old content of out is overwritten without a release, so the caller must pass a value
    // that owns nothing. It stays Unset when the conversion fails.
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNSET;
    const char* text = nullptr;
    char buffer[256];
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
        const double x = numeric(value);
        // These cases are settled before the formatter is reached. Negative zero equals 0.0 and so
        // gives "0" without a sign.
        if (std::isnan(x)) text = "NaN";
        else if (std::isinf(x)) text = x > 0 ? "Infinity" : "-Infinity";
        else if (x == 0.0) text = "0";
        else text = JS_FormatDouble(buffer, &x, 0, sizeof buffer) != nullptr ? buffer : "NaN";
        break;
    }
    case VALUE_STRING:
        out->kind = VALUE_UNDEFINED;
        out->CopyFrom(*value);
        out->flags = 0;
        return 0;
    case VALUE_UNDEFINED: text = "undefined"; break;
    case VALUE_NULL: text = "null"; break;
    case VALUE_BOOL: text = value->val != 0.0 ? "true" : "false"; break;
    case VALUE_OBJECT: {
        RValue primitive = RValue_MakeUndefined();
        const int code = F_JS_ToPrimitive(&primitive, value, HINT_STRING);
        // JS_Object_DefaultValue leaves its out alone when it answers 2, so primitive holds
        // nothing to release.
        if (code == 2) return 2;
        if (code == 1) {
            RValue_Free(&primitive);
            return 1;
        }
        // The recursion is one level deep because an object is refused here. A toString that
        // returns the number 5 gives primitive 5, and the inner call makes "5" of it.
        const int inner = primitive.Kind() == VALUE_OBJECT ? 1 : JS_ToString(out, &primitive);
        RValue_Free(&primitive);
        return inner == 0 ? 0 : 1;
    }
    default: text = "[[unknown]]"; break;
    }
    RValue_CreateString(out, text);
    out->flags = 0;
    return 0;
}

bool JS_StrictEquals(const RValue* a, const RValue* b)
{
    // The switch below looks at a's kind alone, so it depends on mismatched kinds having been
    // turned away here.
    if (JS_KindsDiffer(a->Kind(), b->Kind())) return false;
    switch (a->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    // NaN equals nothing, itself included, and 0 equals negative zero.
    case VALUE_BOOL: return numeric(a) == numeric(b);
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_STRING: {
        const char* x = RValue_GetStringText(a);
        const char* y = RValue_GetStringText(b);
        // A string value without text compares as the empty string.
        return std::strcmp(x != nullptr ? x : "", y != nullptr ? y : "") == 0;
    }
    // Objects are equal by identity; two objects with the same members differ.
    case VALUE_OBJECT: return a->pObj == b->pObj;
    default: return false;
    }
}
