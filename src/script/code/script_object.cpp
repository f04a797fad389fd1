#include "script/code/script_object.h"

namespace {
bool g_object_runtime = false;
ScriptObjectHooks g_hooks;
}  // namespace

bool ObjectRuntime_IsOn() { return g_object_runtime; }
void ObjectRuntime_SetOn(bool on) { g_object_runtime = on; }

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
    g_object_runtime = false;
    g_hooks = ScriptObjectHooks();
}
