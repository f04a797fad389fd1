#include "script/code/script_object.h"

#include "core/system/code_epoch.h"

bool g_object_runtime_on = false;
CInstanceBase* g_ready_locals = nullptr;

namespace {
ScriptObjectHooks g_hooks;
}  // namespace

// Script calls resolved at their call sites take the mode into account
// (vm.cpp's resolve_callee): a change makes them resolve again.
void ObjectRuntime_SetOn(bool on)
{
    if (on != g_object_runtime_on) Code_NewEpoch();
    g_object_runtime_on = on;
}

void ScriptObject_SetHooks(const ScriptObjectHooks& hooks) { g_hooks = hooks; }
const ScriptObjectHooks& ScriptObject_Hooks() { return g_hooks; }

ContainerScope::ContainerScope(void* container)
{
    if (g_hooks.pushContainer) g_hooks.pushContainer(container);
}

ContainerScope::~ContainerScope()
{
    if (g_hooks.popContainer) g_hooks.popContainer();
}

void ScriptObject_Reset()
{
    ObjectRuntime_SetOn(false);
    g_hooks = ScriptObjectHooks();
}
