/*
 * Narrows the menu's double coordinates, frames and colours to the types the GameDraw layer takes
 * and forwards each call.
 */
#include "game/menu/menu_draw.h"

#include <cmath>

#include "game/common/game_draw.h"

namespace menu {

void DrawText(CInstance*, double x, double y, const std::string& text)
{
    GameDraw_Text(float(x), float(y), text.c_str());
}

void DrawSprite(CInstance* self, int32_t sprite, double subimg, double x, double y)
{
    // A fractional frame is cut toward zero, so 2.9 draws frame 2.
    GameDraw_Sprite(self, sprite, int32_t(std::trunc(subimg)), float(x), float(y));
}

void DrawSpriteExt(CInstance* self, int32_t sprite, double subimg, double x, double y, double xscale, double yscale,
                   double angle, double colour, double alpha)
{
    // Going through int64_t keeps a negative colour's conversion to unsigned well defined.
    GameDraw_SpriteExt(self, sprite, int32_t(std::trunc(subimg)), float(x), float(y), float(xscale), float(yscale),
                       float(angle), uint32_t(int64_t(colour)), float(alpha));
}

}  // namespace menu
