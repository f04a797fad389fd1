/*
 * Converts arguments and receivers to text for built-ins, raising a TypeError where the conversion
 * fails.
 */
#include "lang/objects/converted_text.h"

#include "core/values/number_convert.h"
#include "lang/objects/conversions.h"
#include "lang/calls/exceptions.h"
#include "lang/calls/function_call.h"

int JS_ToText(ConvertedText* out, const RValue* value, const char* message)
{
    const int code = JS_ToString(&out->value, value);
    // Code 2 already has an exception pending, which a throw here would replace.
    if (code == CONVERT_FAILED) JS_ThrowTypeError(message);
    return code;
}

int JS_ReceiverText(ConvertedText* out, CInstance* self)
{
    KXObjectBase* object = self != nullptr ? JS_SelfObject(self) : nullptr;
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return CONVERT_FAILED;
    }
    // Borrows the receiver without taking a reference, so value is not freed.
    RValue value = RValue_MakeUndefined();
    value.pObj = object;
    value.kind = VALUE_OBJECT;
    return JS_ToText(out, &value, "NoMessage");
}
