// JSON text through JSON.parse of the object runtime's standard library;
// what it gives is written out again with JSON.stringify.
#include "core/values/rvalue.h"
#include "data/json.h"
#include "fuzz_support.h"
#include "lang/library/builtin_objects.h"
#include "lang/runtime/entry_points.h"
#include "lang/objects/exception_state.h"
#include "lang/gc/gc.h"
#include "lang/library/json_object.h"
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
    JS_SetJsonFromValue(Json_FromValue);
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
    RValue_Free(&written);
    RValue_Free(&parsed);
    RValue_Free(&text);
    // Collected at once, so every input frees what it made.
    GC_Collect(nullptr);
    return 0;
}
