// Slots of the game's own instance variables by name: var::hspd is the slot
// of `hspd` on every object (one slot per name), global_var:: the eight
// global ones. The names come from vars.def.
#pragma once

#include <cstdint>

#include "game/game_data.h"

namespace var_index {
enum : int32_t {
#define GAME_VAR(name) name,
#define GAME_VAR_AS(cpp, text) cpp,
#include "game/vars.def"
#undef GAME_VAR
#undef GAME_VAR_AS
    count
};
}  // namespace var_index

constexpr int32_t kWaterSlot = 269;

// The list fills slots from 8 upward around the global `water`'s slot.
constexpr int32_t Game_SlotOfVarIndex(int32_t index)
{
    const int32_t slot = kGameGlobalCount + index;
    return slot >= kWaterSlot ? slot + 1 : slot;
}

static_assert(var_index::count <= kGameInstanceCount - 1, "more game variables than instance slots");

namespace var {
#define GAME_VAR(name) inline constexpr int32_t name = Game_SlotOfVarIndex(var_index::name);
#define GAME_VAR_AS(cpp, text) inline constexpr int32_t cpp = Game_SlotOfVarIndex(var_index::cpp);
#include "game/vars.def"
#undef GAME_VAR
#undef GAME_VAR_AS
}  // namespace var

namespace global_var {
inline constexpr int32_t soundvolume = 0;
inline constexpr int32_t musicvolume = 1;
inline constexpr int32_t scoredisplay = 2;
inline constexpr int32_t cropped = 3;
inline constexpr int32_t water = 4;
inline constexpr int32_t fullscreen = 5;
inline constexpr int32_t subpixels = 6;
inline constexpr int32_t pause = 7;
}  // namespace global_var

// The text names of the listed variables in list order.
extern const char* const kGameVarNames[];
