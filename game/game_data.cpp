// The hand-over record and the loader steps for the game's reference tables.
#include "game/game_data.h"

#include <utility>

#include "core/system/code_frame.h"
#include "game/tables.h"
#include "lang/calls/object_runtime.h"
#include "runner/loop/command_line.h"
#include "script/builtins/builtin_variables.h"
#include "script/code/variables.h"

extern uint8_t g_duel_data[];
extern const uint64_t g_duel_data_size;

namespace {

// Slots 0..365, then the built-in variables, then the terminator.
constexpr int32_t kVariableTableSize = kGameSlotCount + kGameBuiltinVariableCount + 1;

VariableRef* g_variable_table[kVariableTableSize];
BuiltinRef* g_builtin_table[kGameBuiltinCount + 1];
CodeFrame* g_frame_head = nullptr;
GameDataHooks g_previous;  // the seams Game_Install wrapped

void BuildTables()
{
    if (g_variable_table[0] != nullptr) return;
    for (int32_t slot = 0; slot < kGameSlotCount; ++slot)
        g_variable_table[slot] = slot < kGameGlobalCount ? Tables_GlobalVar(slot) : Tables_InstanceVar(slot);
    for (int32_t i = 0; i < kGameBuiltinVariableCount; ++i) g_variable_table[kGameSlotCount + i] = Tables_BuiltinVar(i);
    g_variable_table[kVariableTableSize - 1] = nullptr;
    for (int32_t i = 0; i < kGameBuiltinCount; ++i) g_builtin_table[i] = Tables_Builtin(i);
    g_builtin_table[kGameBuiltinCount] = nullptr;
}

// Before any chunk is read: both name tables sized to the record's counts,
// every slot named from its record (a shared record names both its slots),
// the built-in variables given their registry index.
void BeforeChunks(const GameDataDescriptor* d)
{
    if (d != nullptr && d->variable_refs != nullptr) {
        // A global object made by an earlier load keeps its global count.
        const bool fresh = GlobalObject_Get() == nullptr;
        const int32_t globals = fresh && d->global_slot_count > 0 ? d->global_slot_count : Variable_GlobalCount();
        const int32_t instances = d->instance_slot_count > 0 ? d->instance_slot_count : Variable_InstanceCount();
        Variable_InitNameTables(globals, instances, 0);
        for (int32_t i = 0; i < instances && d->variable_refs[i] != nullptr; ++i)
            Variable_Define(d->variable_refs[i]->name, VARIABLE_SCOPE_SELF, i);
        for (int32_t i = 0; i < globals && d->variable_refs[i] != nullptr; ++i)
            Variable_Define(d->variable_refs[i]->name, VARIABLE_SCOPE_GLOBAL, i);
        for (VariableRef* const* ref = d->variable_refs; *ref != nullptr; ++ref)
            if ((*ref)->id == -1) (*ref)->id = Variable_FindBuiltin((*ref)->name);
    }
    if (g_previous.before_chunks) g_previous.before_chunks(d);
}

// After every chunk: each variable record takes its looked-up id, then the
// wrapped seam resolves the built-in references.
void AfterChunks(const GameDataDescriptor* d)
{
    if (d != nullptr && d->variable_refs != nullptr)
        for (VariableRef* const* ref = d->variable_refs; *ref != nullptr; ++ref)
            (*ref)->id = Variable_Lookup((*ref)->name);
    if (g_previous.after_chunks) g_previous.after_chunks(d);
}

GameDataDescriptor* HandOver(GameDataDescriptor* d) { return Game_GetGameData(d); }

}  // namespace

VariableRef** Game_VariableRefs()
{
    BuildTables();
    return g_variable_table;
}

BuiltinRef** Game_BuiltinRefs()
{
    BuildTables();
    return g_builtin_table;
}

CodeFrame** Game_FrameChainHead() { return &g_frame_head; }
uint8_t* Game_EmbeddedData() { return g_duel_data; }
uint64_t Game_EmbeddedDataSize() { return g_duel_data_size; }

GameDataDescriptor* Game_GetGameData(GameDataDescriptor* d)
{
    d->data = g_duel_data;
    d->data_size = g_duel_data_size;
    d->global_slot_count = kGameGlobalCount + kGameInstanceCount;
    d->instance_slot_count = kGameGlobalCount + kGameInstanceCount;
    d->code_entry_count = kGameCodeEntryCount;
    d->variable_refs = Game_VariableRefs();
    d->builtin_refs = Game_BuiltinRefs();
    d->code_table = Game_CodeTable();
    d->frame_chain_head = Game_FrameChainHead();
    return d;
}

void Game_Install()
{
    GameDataHooks& hooks = GameData_Hooks();
    // Installing twice must not wrap our own seams.
    if (hooks.before_chunks != BeforeChunks) g_previous.before_chunks = hooks.before_chunks;
    if (hooks.after_chunks != AfterChunks) g_previous.after_chunks = hooks.after_chunks;
    hooks.get_game_data = HandOver;
    hooks.before_chunks = BeforeChunks;
    hooks.after_chunks = AfterChunks;
    // The duel's options: texture pages are decoded when first drawn, so the
    // menu shows without decoding every arena's art first ("options.ini"
    // beside the program may still say otherwise).
    Runner_Settings().create_textures_on_demand = true;
}

void Game_ResetRefs()
{
    for (int32_t slot = 0; slot < kGameGlobalCount; ++slot) Tables_GlobalVar(slot)->id = slot;
    for (int32_t slot = kGameGlobalCount; slot < kGameSlotCount; ++slot)
        if (slot != 269) Tables_InstanceVar(slot)->id = slot;
    for (int32_t i = 0; i < kGameBuiltinVariableCount; ++i) Tables_BuiltinVar(i)->id = -1;
    for (int32_t i = 0; i < kGameBuiltinCount; ++i) Tables_Builtin(i)->id = 0;
    g_frame_head = nullptr;
    g_previous = GameDataHooks();
}
