/*
 * Forwards sprite queries by index to one installed lookup function; with none installed, or for a
 * negative index, queries answer false.
 */
#include "runner/instances/sprite_seam.h"

namespace {
SpriteLookup g_lookup = nullptr;
}

void SpriteSeam_SetLookup(SpriteLookup lookup) { g_lookup = lookup; }
SpriteLookup SpriteSeam_GetLookup() { return g_lookup; }

bool SpriteSeam_Exists(int32_t index)
{
    SpriteInfo info;
    return SpriteSeam_Get(index, &info);
}

bool SpriteSeam_Get(int32_t index, SpriteInfo* out)
{
    if (g_lookup == nullptr || index < 0) return false;
    return g_lookup(index, out);
}
