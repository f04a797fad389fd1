// Fixture of the standard library's tests: name tables, a few registered
// built-ins, the named constants and built-in variables, a global object and
// the library's start-up, with the object runtime on. Helpers read members,
// call methods as scripts would, and tell what a throw left behind.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/values/number_convert.h"
#include "lang/library/builtin_objects.h"
#include "lang/objects/conversions.h"
#include "lang/library/date_object.h"
#include "lang/runtime/entry_points.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/function_call.h"
#include "lang/library/library_support.h"
#include "lang/runtime/object_operators.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"
#include "lang_test_support.h"
#include "script/builtins/constants.h"

inline void library_draw_routine(RValue*, CInstance*, CInstance*, int, RValue*) {}

class LibraryTest : public LangTest {
protected:
    KXObjectBase* global = nullptr;

    void SetUp() override
    {
        LangTest::SetUp();
        ObjectRuntime_SetOn(true);
        Variable_InitNameTables(4, 4, 0);
        // Member ids 0 and 1 are the runtime's, as the loader keeps them.
        Variable_ReserveMembers();
        Builtin_Register("draw_sprite", library_draw_routine, 4, 0);
        Builtin_Register("show_message_any", library_draw_routine, BuiltinArgs(0), 0);
        JS_RegisterEntryPoints();
        Code_Constant_RegisterAll();
        Variable_BuiltIn_Init();
        global = GlobalObject_Create(4);
        JS_InitBuiltinObjects();
    }
    void TearDown() override
    {
        Code_Constant_Free();
        ObjectRuntime_SetOn(false);
        LangTest::TearDown();
    }

    static RValue object_value(KXObjectBase* object)
    {
        RValue value = RValue_MakeUndefined();
        value.pObj = object;
        value.kind = VALUE_OBJECT;
        return value;
    }
    static RValue text_value(const char* text)
    {
        RValue value = RValue_MakeUndefined();
        RValue_CreateString(&value, text);
        value.flags = 0;
        return value;
    }
    static RValue real(double d) { return RValue_MakeReal(d); }
    static RValue undefined() { return RValue_MakeUndefined(); }
    static RValue null_value()
    {
        RValue value = RValue_MakeUndefined();
        value.kind = VALUE_NULL;
        return value;
    }

    // A member through [[Get]] (the caller releases strings).
    static RValue get(KXObjectBase* object, const char* name)
    {
        RValue value = RValue_MakeUndefined();
        JS_Get(object, &value, name);
        return value;
    }
    KXObjectBase* global_object(const char* name) { return get(global, name).pObj; }

    // Calls holder's method with self (holder by default), as a script does.
    static RValue call_on(KXObjectBase* self, KXObjectBase* holder, const char* method, std::vector<RValue> args = {})
    {
        JS_ExceptionReset();
        RValue function = get(holder, method);
        RValue result = RValue_MakeUndefined();
        EXPECT_EQ(function.Kind(), VALUE_OBJECT) << method;
        if (function.Kind() == VALUE_OBJECT && function.pObj != nullptr)
            JS_CallFunction(self, &result, function.pObj, int(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    }
    static RValue call(KXObjectBase* holder, const char* method, std::vector<RValue> args = {})
    {
        return call_on(holder, holder, method, std::move(args));
    }
    // new Constructor(args) through the entry point.
    RValue construct(const char* constructor, std::vector<RValue> args = {})
    {
        JS_ExceptionReset();
        args.insert(args.begin(), object_value(global_object(constructor)));
        RValue result = RValue_MakeUndefined();
        F_JS_New(&result, nullptr, nullptr, int(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    }

    static std::string text(const RValue& value)
    {
        if (value.Kind() != VALUE_STRING) return std::string("<") + RValue_KindName(&value) + ">";
        const char* chars = RValue_GetStringText(&value);
        return chars != nullptr ? chars : "";
    }
    // The text and release of a string result.
    static std::string take_text(RValue value)
    {
        std::string result = text(value);
        RValue_Free(&value);
        return result;
    }
    static std::string member_text(KXObjectBase* object, const char* name) { return take_text(get(object, name)); }
    // "<kind name>: <message>" of the error last thrown, "" when none.
    static std::string thrown()
    {
        const RValue& value = JS_Exception().thrown;
        if (value.Kind() != VALUE_OBJECT || value.pObj == nullptr) return "";
        return member_text(value.pObj, "name") + ": " + member_text(value.pObj, "message");
    }
    static bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static double element(const RValue& array, int i)
    {
        return array.pObj->GetSlot(MEMBER_ELEMENT_STORE)->pObj->GetSlot(i)->val;
    }
    static int32_t length_of(const RValue& array) { return array.pObj->GetSlot(MEMBER_ELEMENT_STORE)->pObj->slotCount; }
    static std::string element_text(const RValue& array, int i)
    {
        return text(*array.pObj->GetSlot(MEMBER_ELEMENT_STORE)->pObj->GetSlot(i));
    }
};
