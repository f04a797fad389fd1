/*
 * Holds the single pointer to the global object and hands the object on to the variable and script
 * code. Creation sets it in all three places, and both endings clear all three; they differ in
 * whether the object itself is released.
 */
#include "lang/objects/global_object.h"

#include "lang/objects/object_heap.h"
#include "lang/objects/script_object.h"
#include "script/code/script.h"
#include "script/variables/global_variables.h"

namespace {

constexpr int32_t kGlobalObjectAge = 3;

KXObjectBase* g_global = nullptr;

}  // namespace

KXObjectBase* GlobalObject_Create(int32_t slotCount)
{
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
    Variable_SetGlobalObject(nullptr);
    Script_SetGlobalObject(nullptr);
    KXObjectBase_Dispose(g_global);
    // The dispose above may only park the object on the free list; the purge deletes whatever is
    // parked there.
    GC_PurgeFreeList();
    g_global = nullptr;
}

void GlobalObject_Forget()
{
    if (g_global == nullptr) return;
    Variable_SetGlobalObject(nullptr);
    Script_SetGlobalObject(nullptr);
    g_global = nullptr;
}
