// Fixture of the array, arguments and pattern-result tests: the object model
// with the Array set-up run, literals built through "@@NewArray@@", method
// calls on a receiver, and a compact text of an array's element store
// ("[1,_,'a',u]": _ a hole, u undefined, n null, strings quoted). Calls run
// inside a catch block, so a throw stays pending until a test takes it.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "lang/library/array_methods.h"
#include "lang/library/array_objects.h"
#include "lang/library/library_setups.h"
#include "fake_interpreter.h"
#include "object_model_support.h"

class ArrayTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        JS_InitArrayObjects();
        // A catch block around every call, so a throw is pending until taken.
        vm_.Install();
        vm_.Try(vm_.PushFrame(), 10, -1);
    }

    FakeInterpreter vm_;

    static RValue real(double d) { return RValue_MakeReal(d); }
    static RValue hole() { return unset_value(); }

    // A literal of the values (a hole where unset); the values are released.
    static KXObjectBase* literal(std::vector<RValue> values)
    {
        RValue result = RValue_MakeUndefined();
        F_JS_NewArray(&result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        for (RValue& v : values) RValue_Free(&v);
        return result.pObj;
    }
    static KXObjectBase* numbers(std::vector<double> values)
    {
        std::vector<RValue> items;
        for (double d : values) items.push_back(real(d));
        return literal(items);
    }
    static KXObjectBase* store(KXObjectBase* array) { return JS_ArrayElementStore(array); }

    // A method on a receiver; args are released (objects stay to the collector).
    static RValue call(BuiltinRoutine routine, KXObjectBase* self, std::vector<RValue> args = {})
    {
        RValue result = RValue_MakeUndefined();
        routine(&result, JS_AsSelf(self), JS_AsSelf(self), static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    }

    static std::string value_text(const RValue& v)
    {
        switch (v.Kind()) {
        case VALUE_UNSET: return "_";
        case VALUE_UNDEFINED: return "u";
        case VALUE_NULL: return "n";
        case VALUE_STRING: return "'" + std::string(RValue_GetStringText(&v) != nullptr ? RValue_GetStringText(&v) : "") + "'";
        case VALUE_REAL: {
            char text[32];
            std::snprintf(text, sizeof text, "%g", v.val);
            return text;
        }
        case VALUE_BOOL: return v.val != 0 ? "true" : "false";
        case VALUE_OBJECT: return v.pObj != nullptr && JS_ArrayElementStore(v.pObj) != nullptr ? dump(v.pObj) : "{}";
        default: return "?";
        }
    }
    // The elements below the length.
    static std::string dump(KXObjectBase* array)
    {
        KXObjectBase* s = JS_ArrayElementStore(array);
        if (s == nullptr) return "<not an array>";
        std::string out = "[";
        for (int32_t i = 0; i < s->slotCount; ++i) out += (i > 0 ? "," : "") + value_text(s->slots[i]);
        return out + "]";
    }
    // The text of a result value, released.
    static std::string text_of(RValue result)
    {
        std::string out = value_text(result);
        RValue_Free(&result);
        return out;
    }
    static double length_of(KXObjectBase* object)
    {
        RValue length = RValue_MakeUndefined();
        JS_Get(object, &length, "length");
        const double n = length.val;
        RValue_Free(&length);
        return n;
    }
    // The error last thrown, cleared for the next case.
    static std::string take_error()
    {
        if (!JS_Exception().pending) return "";
        std::string error = thrown_error();
        JS_ExceptionReset();
        return error;
    }
};
