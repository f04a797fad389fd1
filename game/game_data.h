// The duel game layer's hand-over: Game_GetGameData fills the runner's
// GameDataDescriptor with the embedded data file, the slot counts, the
// variable and built-in reference tables, the name/function table of the
// game's 185 code entries and the head of the stack-trace chain.
// Game_Install wires it into the runner's loader (after Runner_InstallAll).
#pragma once

#include <cstdint>

#include "runner/datafile/game_data.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"

// One entry of the variable reference table: the name and the id the loader
// writes (before load: the slot of a game variable, -1 for a built-in one).
struct VariableRef {
    const char* name;
    int32_t id;
};

constexpr int32_t kGameGlobalCount = 8;
constexpr int32_t kGameInstanceCount = 358;
constexpr int32_t kGameSlotCount = kGameGlobalCount + kGameInstanceCount;
constexpr int32_t kGameBuiltinVariableCount = 41;
constexpr int32_t kGameBuiltinCount = 102;
constexpr int32_t kGameCodeEntryCount = 185;

GameDataDescriptor* Game_GetGameData(GameDataDescriptor* descriptor);

// The tables themselves (null-terminated pointer arrays; 185 rows).
VariableRef** Game_VariableRefs();
BuiltinRef** Game_BuiltinRefs();
const NativeCodeRow* Game_CodeTable();
CodeFrame** Game_FrameChainHead();

// The embedded stand-in data file (writable) and its size.
uint8_t* Game_EmbeddedData();
uint64_t Game_EmbeddedDataSize();

// Code ids of the entries whose logic is not written yet (do nothing), and
// whether an entry's name is still a stand-in the Parts have not fixed.
const int32_t* Game_UnbuiltEntries(int32_t* count);
bool Game_EntryNameProvisional(int32_t code_id);

// Sets the loader seams: the hand-over, the variable reference steps before
// the chunk pass and the look-ups after it (wrapping the hooks already set).
void Game_Install();
// Puts every reference record back to its before-load id.
void Game_ResetRefs();
