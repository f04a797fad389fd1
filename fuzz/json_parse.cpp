// JSON text through JSON.parse of the object runtime's standard library;
// what it gives is written out again with JSON.stringify, and that text must
// parse back to the same value: the same texts, numbers the same in the
// text form they are written in, objects with the same names holding the
// same (in any order; an array is written as an object of its indices).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/values/rvalue.h"
#include "data/json.h"
#include "fuzz_support.h"
#include "lang/library/builtin_objects.h"
#include "lang/runtime/entry_points.h"
#include "lang/objects/exception_state.h"
#include "lang/gc/gc.h"
#include "lang/library/json_object.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/property_iterator.h"
#include "lang/runtime/object_runtime.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/constants.h"
#include "script/variables/variables.h"

namespace {

// The object runtime's standard library on a global object of its own, as a
// game with the runtime on starts it.
void StartLibrary()
{
    ScriptObjects_Install();
    ObjectRuntime_SetOn(true);
    Variable_InitNameTables(4, 4, 0);
    Variable_AddSlot(nullptr, "prototype");
    Variable_AddSlot(nullptr, "[[ElementStore]]");
    JS_RegisterEntryPoints();
    Code_Constant_RegisterAll();
    Variable_BuiltIn_Init();
    GlobalObject_Create(4);
    JS_InitBuiltinObjects();
    JS_SetJsonWriteValue(Json_WriteValue);
}

// A value as it compares across a write and a read: the text of a number
// as it is written, a string's text, or an object's members by name.
struct Tree {
    std::string text;
    bool object = false;
    std::map<std::string, Tree> members;
    bool operator==(const Tree& other) const
    {
        return text == other.text && object == other.object && members == other.members;
    }
};

// Deeper than this the values are not compared (the machine stack).
constexpr int kCompareDepth = 400;

void Describe(const RValue& value, Tree* out, int depth)
{
    switch (value.Kind()) {
    case VALUE_REAL: {
        // NaN and the infinities are written as json-c writes them and read back.
        if (std::isnan(value.val)) {
            out->text = "NaN";
            return;
        }
        char text[400];
        std::snprintf(text, sizeof text, "%lf", value.val);
        out->text = text;
        return;
    }
    case VALUE_STRING: {
        const char* text = RValue_GetStringText(&value);
        out->text = std::string("\"") + (text != nullptr ? text : "");
        return;
    }
    case VALUE_OBJECT: break;
    default: out->text = "null"; return;
    }
    out->object = true;
    if (value.pObj == nullptr || depth > kCompareDepth) return;
    if (KXObjectBase* store = JS_ArrayElementStore(value.pObj)) {
        for (int32_t i = 0; i < store->slotCount; ++i)
            Describe(store->slots[i], &out->members[std::to_string(i)], depth + 1);
        return;
    }
    // Every own member as stored, whatever its attributes; names the runtime
    // keeps for its internal properties ("[[" and more) are never written,
    // whoever made them, so they are not compared.
    PropertyIterator walk;
    walk.Init(value.pObj, 0);
    RValue name = RValue_MakeUndefined();
    RValue member = RValue_MakeUndefined();
    while (walk.Step(&name, &member)) {
        const char* text = RValue_GetStringText(&name);
        const bool internal = text != nullptr && std::strlen(text) > 2 && text[0] == '[' && text[1] == '[';
        if (member.Kind() != VALUE_UNSET && text != nullptr && !internal) Describe(member, &out->members[text], depth + 1);
        RValue_Free(&name);
        RValue_SetUndefined(name);
        member.kind = VALUE_UNSET;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    static const bool started = (StartLibrary(), true);
    (void)started;
    RValue text = Fuzz_Text(data, size);
    RValue parsed = RValue_MakeUndefined();
    JS_ExceptionReset();
    JS_JSON_parse(&parsed, nullptr, nullptr, 1, &text);
    JS_ExceptionReset();
    RValue written = RValue_MakeUndefined();
    JS_JSON_stringify(&written, nullptr, nullptr, 1, &parsed);
    JS_ExceptionReset();
    // A text that does not parse gives undefined, as does one that fails.
    if (written.Kind() == VALUE_STRING) {
        RValue again = RValue_MakeUndefined();
        JS_JSON_parse(&again, nullptr, nullptr, 1, &written);
        JS_ExceptionReset();
        Tree first, second;
        Describe(parsed, &first, 0);
        Describe(again, &second, 0);
        if (!(first == second)) {
            const char* text = RValue_GetStringText(&written);
            std::fprintf(stderr, "json_parse: the written text does not read back as the value parsed: %s\n",
                         text != nullptr ? text : "");
            std::abort();
        }
        RValue_Free(&again);
    }
    RValue_Free(&written);
    RValue_Free(&parsed);
    RValue_Free(&text);
    // Collected at once, so every input frees what it made.
    GC_Collect(nullptr);
    return 0;
}
