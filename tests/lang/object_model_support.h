// Fixture of the object model's tests: name tables, the entry points, a
// global object, and stand-ins for the prototypes the standard library's
// start-up provides; helpers to build values, functions and read what a
// throw left behind.
#pragma once

#include <string>
#include <vector>

#include "lang/objects/conversions.h"
#include "lang/runtime/entry_points.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"
#include "lang/objects/wrapper_objects.h"
#include "lang_test_support.h"

// Gives each test a small working object runtime and helpers to put values in and read results
// out. The steps of SetUp depend on their order: the name tables come before the reserved members,
// and the Object prototype before the others, which inherit from it. The value helpers start from
// undefined and then set payload and kind. Errors are read from the shared exception state, so
// thrown_error reports the most recent throw.
class ObjectModelTest : public LangTest {
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        Variable_InitNameTables(4, 4, 0);
        JS_RegisterEntryPoints();
        // Member ids 0 and 1 are the runtime's, as the loader keeps them.
        Variable_ReserveMembers();
        GlobalObject_Create(4);
        JSPrototypes& prototypes = JS_Prototypes();
        // One holder serves all the calls; the pointers kept are the returned ones, stored in the
        // shared prototype table.
        RValue holder = RValue_MakeUndefined();
        prototypes.object = JS_NewStandardObject(&holder, nullptr, "Object");
        prototypes.function = JS_NewStandardObject(&holder, prototypes.object, "Function");
        prototypes.boolean = JS_NewStandardObject(&holder, prototypes.object, "Boolean");
        prototypes.number = JS_NewStandardObject(&holder, prototypes.object, "Number");
        prototypes.string = JS_NewStandardObject(&holder, prototypes.object, "[[String]]");
        for (auto& error : prototypes.error) error = JS_NewStandardObject(&holder, prototypes.object, "Error");
    }

    // Null selects the Object prototype, so an object without any prototype cannot be made through
    // this helper.
    static KXObjectBase* new_object(KXObjectBase* prototype = nullptr)
    {
        RValue holder = RValue_MakeUndefined();
        return JS_NewStandardObject(&holder, prototype != nullptr ? prototype : JS_Prototypes().object, "Object");
    }
    static RValue object_value(KXObjectBase* object)
    {
        RValue value = RValue_MakeUndefined();
        value.pObj = object;
        value.kind = VALUE_OBJECT;
        return value;
    }
    static RValue function_value(BuiltinRoutine routine, int length = 0)
    {
        return object_value(JS_NewFunction(routine, length, true));
    }
    static RValue string_value(const char* text)
    {
        RValue value = RValue_MakeUndefined();
        RValue_CreateString(&value, text);
        // Clears the flags after creation so that the string starts without property attributes.
        // The caller frees the value.
        value.flags = 0;
        return value;
    }
    // A String object of the text.
    static KXObjectBase* wrapper(const char* text)
    {
        RValue argument = string_value(text);
        RValue result = RValue_MakeUndefined();
        JS_String_Construct(&result, nullptr, nullptr, 1, &argument);
        // The argument is released only after the constructor has read its text.
        RValue_Free(&argument);
        return result.pObj;
    }
    static RValue bool_value(bool flag)
    {
        RValue value = RValue_MakeReal(flag ? 1.0 : 0.0);
        value.kind = VALUE_BOOL;
        return value;
    }
    static RValue int32_value(int32_t n)
    {
        RValue value = RValue_MakeUndefined();
        // The number goes into v32 and not into val, so the kind has to be checked before reading
        // it.
        value.v32 = n;
        value.kind = VALUE_INT32;
        return value;
    }
    static RValue unset_value()
    {
        RValue value = RValue_MakeUndefined();
        value.kind = VALUE_UNSET;
        return value;
    }
    static RValue null_value()
    {
        RValue value = RValue_MakeUndefined();
        value.kind = VALUE_NULL;
        return value;
    }
    // Defines a member with attributes (the default define path).
    static void define(KXObjectBase* object, const char* name, RValue value, uint32_t attributes)
    {
        // The value was passed by copy, so setting the attributes here leaves the caller's flags
        // alone.
        value.flags = attributes;
        ASSERT_EQ(JS_DefineOwnProperty(object, name, &value, false), DEFINE_DONE) << name;
    }
    // The text of a string member, "<none>" without one.
    static std::string member_text(KXObjectBase* object, const char* name)
    {
        RValue value = RValue_MakeUndefined();
        JS_Get(object, &value, name);
        const char* text = value.Kind() == VALUE_STRING ? RValue_GetStringText(&value) : nullptr;
        // The text is copied before the value is freed, because the pointer belongs to the string
        // that value holds.
        std::string result = text != nullptr ? text : "<none>";
        RValue_Free(&value);
        return result;
    }
    // "<kind name>: <message>" of the error object last thrown.
    static std::string thrown_error()
    {
        const RValue& thrown = JS_Exception().thrown;
        // An object value may hold a null pointer, so both kind and pointer are checked before the
        // members are read.
        if (thrown.Kind() != VALUE_OBJECT || thrown.pObj == nullptr) return "<not an object>";
        return member_text(thrown.pObj, "name") + ": " + member_text(thrown.pObj, "message");
    }
    static bool has_error(const std::string& prefix)
    {
        for (const std::string& e : lang_errors())
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    }
};
