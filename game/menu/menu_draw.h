// The menu's drawing calls, in one place so they can move to the game's
// recordable drawing layer without touching the pages.
#pragma once

#include <cstdint>
#include <string>

struct CInstance;

namespace menu {

void DrawText(CInstance* self, double x, double y, const std::string& text);
void DrawSprite(CInstance* self, int32_t sprite, double subimg, double x, double y);
void DrawSpriteExt(CInstance* self, int32_t sprite, double subimg, double x, double y, double xscale, double yscale,
                   double angle, double colour, double alpha);

}  // namespace menu
