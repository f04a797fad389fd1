// The object runtime's start-up with the full built-in registry (it runs at
// every load of a game that turns the runtime on), and the accessor pairs
// every instance gets while it is on. The tear-down is not timed.
#include <benchmark/benchmark.h>

#include "data/async_results.h"
#include "data/file_system.h"
#include "lang/library/builtin_objects.h"
#include "lang/gc/gc.h"
#include "lang/calls/object_runtime.h"
#include "main/install.h"
#include "room/room_variables.h"
#include "runner/loop/command_line.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/builtin_variables.h"
#include "script/builtins/constants.h"
#include "script/code/script_object.h"
#include "script/code/variables.h"

namespace {

// The registry as a loaded game sees it: every built-in group, the named
// constants and the built-in variables with their accessor families.
void FullRegistry(benchmark::State& state)
{
    Runner_Settings().headless = true;
    Runner_InstallAll();
    Runner_RegisterAllBuiltins();
    Code_Constant_RegisterAll();
    Room_AddVariableFamilies();
    File_AddVariableFamily();
    Async_AddVariableFamily();
    Variable_BuiltIn_Init();
    ObjectRuntime_SetOn(true);
    Variable_InitNameTables(64, 64, 0);
    Variable_AddSlot(nullptr, "prototype");
    Variable_AddSlot(nullptr, "[[ElementStore]]");
    state.counters["builtins"] = Builtin_Count();
    state.counters["constants"] = Code_Constant_Count();
    state.counters["variables"] = Variable_BuiltinCount();
}

void Teardown()
{
    ScriptObjects_Reset();
    ObjectRuntime_SetOn(false);
    Runner_ResetInstalled();
    Builtin_FreeAll();
    Code_Constant_Free();
}

void BM_InitBuiltinObjects(benchmark::State& state)
{
    FullRegistry(state);
    for (auto _ : state) {
        state.PauseTiming();
        ScriptObjects_Reset();
        GlobalObject_Create(64);
        state.ResumeTiming();
        JS_InitBuiltinObjects();
        benchmark::DoNotOptimize(JS_ZkObject());
    }
    state.counters["objects"] = GC_ObjectTable().used;
    Teardown();
}
BENCHMARK(BM_InitBuiltinObjects)->Unit(benchmark::kMillisecond);

void BM_InstanceAccessors(benchmark::State& state)
{
    FullRegistry(state);
    GlobalObject_Create(64);
    JS_InitBuiltinObjects();
    int32_t before = GC_ObjectTable().used;
    int64_t instances = 0;
    for (auto _ : state) {
        KXObjectBase* instance = KXObjectBase::Allocate(64, VALUE_UNSET, false);
        JS_AddInstanceAccessors(instance);
        benchmark::DoNotOptimize(instance->map);
        ++instances;
        if (instances % 1000 == 0) {
            state.PauseTiming();
            state.counters["objects_per_instance"] = double(GC_ObjectTable().used - before) / double(instances);
            ScriptObjects_Reset();
            GlobalObject_Create(64);
            JS_InitBuiltinObjects();
            before = GC_ObjectTable().used;
            instances = 0;
            state.ResumeTiming();
        }
    }
    Teardown();
}
BENCHMARK(BM_InstanceAccessors)->Unit(benchmark::kMicrosecond);

}  // namespace
