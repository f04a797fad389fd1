// The fighters' pixel art: every costume pose sprite (`spr_p<base>` with an
// optional `_<family>` suffix) and the severed-body sprites, drawn from a
// small skeleton per frame. Art_DrawFighterFrame (art.h) is the entry the
// generator uses; the rest is here for tests.
#pragma once

#include <string>

#include "art.h"

// The cloth colour the colour-replace shader matches within its tolerance
// (shaded variants keep its hue and saturation), and the two exact blade
// greys a kill swaps for blood.
constexpr Rgba kFighterCloth{79, 93, 125, 255};
constexpr Rgba kFighterBladeEdge{208, 205, 205, 255};
constexpr Rgba kFighterBladeBack{171, 168, 169, 255};

struct FighterCostume {
    enum Hair { kShort, kLong, kTopknot };
    Hair hair = kShort;
    bool hat = false, hak = false, robe = false;
};

// The costume a sprite family (0 to 15) stands for.
FighterCostume FighterArt_FamilyCostume(int family);

// True for the sprites this module draws.
bool FighterArt_Draws(const std::string& sprite_name);

// True when the frame shows the sword in the fighter's hands (not sheathed,
// not dropped at death).
bool FighterArt_HoldsSword(const SpriteJob& job, int32_t frame);

// Draws one frame with the sprite's top-left corner at (dx, dy) of a canvas
// of any size, so a test can see whether anything lands outside the sprite.
bool FighterArt_DrawAt(const SpriteJob& job, int32_t frame, Canvas& canvas, int dx, int dy);
