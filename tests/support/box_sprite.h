// A sprite lookup for collision tests that load no sprites: sprite 0 is
// 10 x 10, its box the whole frame, origin at the top left.
#pragma once

#include <cstdint>

#include "runner/instances/sprite_seam.h"

inline bool BoxSprite(int32_t index, SpriteInfo* out)
{
    if (index != 0) return false;
    SpriteInfo s;
    s.frames = 1;
    s.width = s.height = 10;
    s.bbox_right = s.bbox_bottom = 9;
    *out = s;
    return true;
}
