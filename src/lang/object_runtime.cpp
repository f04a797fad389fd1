/*
 * Connects the script object code to the collector, the value text code and the variable and
 * script layers, and owns the pointer to the global object. ScriptObjects_Install hands over the
 * hooks; GlobalObject_Create then publishes one object to both layers, and dispose or reset
 * withdraws it.
 */
#include "lang/object_runtime.h"

#include "core/value_text.h"
#include "lang/entry_points.h"
#include "lang/exception_state.h"
#include "lang/gc.h"
#include "lang/script_object.h"
#include "script/global_variables.h"
#include "script/script.h"
#include "script/script_object.h"

namespace {

constexpr int32_t kGlobalObjectAge = 3;

KXObjectBase* g_global = nullptr;

bool is_method(const KXObjectBase* object) { return object->kind == OBJECT_KIND_FUNCTION; }

bool is_accessor_pair(const KXObjectBase* object) { return object->kind == OBJECT_KIND_ACCESSOR_PAIR; }

void new_builtin_ref(RValue* out, BuiltinRoutine routine)
{
    RValue_SetNewScriptRef(out);
    static_cast<CScriptRef*>(out->pObj)->routine = routine;
}

}  // namespace

void ScriptObjects_Install()
{
    RValue_SetIsMethodHook(is_method);
    ScriptObjectHooks hooks;
    hooks.pushContainer = GC_PushContainer;
    hooks.popContainer = GC_PopContainer;
    hooks.newBuiltinRef = new_builtin_ref;
    hooks.isAccessorPair = is_accessor_pair;
    ScriptObject_SetHooks(hooks);
    // toString calls come with property lookup; the visit mark is ours now.
    ValueTextHooks text;
    // Hands out the address of the mark inside the object, so the text code can both test and
    // change it.
    text.visitMark = [](KXObjectBase* object) { return &object->visitMark; };
    ValueText_SetHooks(text);
}

KXObjectBase* GlobalObject_Create(int32_t slotCount)
{
    // Overwrites g_global without releasing an earlier object, so dispose or reset comes first.
    g_global = KXObjectBase::Allocate(slotCount, VALUE_UNSET, false);
    g_global->age = kGlobalObjectAge;
    g_global->scopeLink = nullptr;
    Variable_SetGlobalObject(g_global);
    Script_SetGlobalObject(Object_AsInstance(g_global));
    return g_global;
}

KXObjectBase* GlobalObject_Get() { return g_global; }

void GlobalObject_Dispose()
{
    if (g_global == nullptr) return;
    // Both layers lose their pointers before the object is disposed, so neither is left holding a
    // dead one.
    Variable_SetGlobalObject(nullptr);
    Script_SetGlobalObject(nullptr);
    KXObjectBase_Dispose(g_global);
    GC_PurgeFreeList();
    g_global = nullptr;
}

void ScriptObjects_Reset()
{
    // Unlike GlobalObject_Dispose, this only forgets the object, and does so before GC_Reset runs.
    if (g_global != nullptr) {
        Variable_SetGlobalObject(nullptr);
        Script_SetGlobalObject(nullptr);
        g_global = nullptr;
    }
    GC_Reset();
    ScriptObjects_SetCreationTrace(false);
    JS_ExceptionReset();
    JS_SetTryStackSource(nullptr);
}
