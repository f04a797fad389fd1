// The entries each area of the game writes. An area lists its written code
// entries (code id and function); the code table takes them in place of the
// do-nothing stand-ins, and what no area lists stays unbuilt.
#pragma once

#include <cstdint>

#include "script/code/code.h"

struct EntryBinding {
    int32_t code_id;
    NativeCodeFunction function;
};

struct EntryList {
    const EntryBinding* rows;
    int32_t count;
};

template <int32_t N>
constexpr EntryList MakeEntryList(const EntryBinding (&rows)[N])
{
    return {rows, N};
}

EntryList Game_CommonEntries();   // game/common: the shared helper scripts
EntryList Game_FighterEntries();  // game/fighter: obj_player, obj_pspawner
EntryList Game_StrokeEntries();   // game/stroke: obj_slash
EntryList Game_EffectsEntries();  // game/effects: blood, droplets, pieces
EntryList Game_ArenaEntries();    // game/arena: weather, grass, wind, fog, wall, level
EntryList Game_AiEntries();       // game/ai: the computer opponent's scripts
EntryList Game_MatchEntries();    // game/match: controller, score, reflection, pause
EntryList Game_MenuEntries();     // game/menu: the menus
