// Services of the layers above the script layer (the game loop with its
// instances and objects, the asset tables, the display, the interpreter's
// current frame) that the variable registry, the variable names and the named
// constants use. The runner installs them at start-up; tests install fakes.
// Every entry may be left null: the callers then act as if there were no
// instance, no asset and no frame.
#pragma once

#include <cstdint>

struct CInstance;

// An array of instance pointers with its count (the pending queues).
struct InstanceQueue {
    CInstance* const* items = nullptr;
    int32_t count = 0;
};

// Asset kinds searched by Code_Constant_Resolve, in its search order.
enum class AssetKind {
    Sprite,
    LegacySound,
    Object,
    Sound,
    Background,
    Path,
    Font,
    TimeLine,
    Script,
    Room,
    Shader,
    Count,
};

struct ScriptHost {
    // Display_MessageBox.
    void (*messageBox)(const char* text) = nullptr;

    // The current room's instance list, in list order (null at the end or
    // without a room).
    CInstance* (*roomFirst)() = nullptr;
    CInstance* (*roomNext)(CInstance* instance) = nullptr;
    // An object's own instance list, in list order.
    CInstance* (*objectFirst)(int32_t objectIndex) = nullptr;
    CInstance* (*objectNext)(int32_t objectIndex, CInstance* instance) = nullptr;
    // The object's name, null when no object has that index.
    const char* (*objectName)(int32_t objectIndex) = nullptr;
    // The object's parent index, -1 at the top or for a missing object.
    int32_t (*objectParent)(int32_t objectIndex) = nullptr;
    // Instances whose object changed this step, and instances activated this
    // step, until the next list update.
    InstanceQueue (*objectChangeQueue)() = nullptr;
    InstanceQueue (*activationQueue)() = nullptr;
    // Instance_Find: null for negative or unknown ids. Whoever changes what
    // it answers for an id counts the change (Script_InstanceIdsChanged).
    CInstance* (*findInstance)(int32_t id) = nullptr;
    int32_t (*instanceObjectIndex)(CInstance* instance) = nullptr;
    bool (*instanceDestroyed)(CInstance* instance) = nullptr;
    bool (*instanceDeactivated)(CInstance* instance) = nullptr;

    // Index of the asset of that name, -1 when none (Script is answered by
    // the script table when left null).
    int32_t (*findAsset[static_cast<int>(AssetKind::Count)])(const char* name) = {};
    // Names of the option constants kept from the options chunk.
    int32_t (*optionConstantCount)() = nullptr;
    const char* (*optionConstantName)(int32_t index) = nullptr;
    // The platform services' own constants (os, browser, device).
    void (*registerPlatformConstants)() = nullptr;

    // Name of the code entry the interpreter is running; null outside one.
    const char* (*runningCodeName)() = nullptr;
    // Name of the script that owns the script so named (Script_FindOwner);
    // null when there is none.
    const char* (*scriptOwnerName)(const char* scriptName) = nullptr;

    // Where an instance holds the byte instanceDestroyed reads (nonzero once
    // destroyed): code that reaches another instance at every access looks
    // there without a call. -1: ask instanceDestroyed.
    int32_t instanceDestroyedAt = -1;
};

// The changes of what findInstance answers (an id's instance in or out,
// every one gone, another host): an instance found for an id stays its
// answer while the count stays, so running code may keep it. The count
// stops at its highest, where nothing kept holds (a kept one never wraps
// back into date).
constexpr uint32_t SCRIPT_ID_CHANGES_SPENT = UINT32_MAX;
extern uint32_t Script_InstanceIdChanges;
inline void Script_InstanceIdsChanged()
{
    if (Script_InstanceIdChanges != SCRIPT_ID_CHANGES_SPENT) ++Script_InstanceIdChanges;
}

void Script_SetHost(const ScriptHost& host);
// Read inline: the interpreter asks at every access of another instance.
extern ScriptHost Script_HostRecord;
inline const ScriptHost& Script_Host() { return Script_HostRecord; }
void ScriptHost_Reset();  // [for tests]
