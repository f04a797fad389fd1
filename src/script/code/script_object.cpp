#include "script/code/script_object.h"

bool g_object_runtime_on = false;
CInstanceBase* g_ready_locals = nullptr;

namespace {
ScriptObjectHooks g_hooks;
}  // namespace

void ObjectRuntime_SetOn(bool on) { g_object_runtime_on = on; }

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
    g_object_runtime_on = false;
    g_hooks = ScriptObjectHooks();
}
