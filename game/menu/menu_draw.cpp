#include "game/menu/menu_draw.h"

#include "game/menu/menu_calls.h"

namespace menu {

void DrawText(CInstance* self, double x, double y, const std::string& text)
{
    const Arg ax(x), ay(y), t(text);
    CallVoid(self, "draw_text", {&ax, &ay, &t});
}

void DrawSprite(CInstance* self, int32_t sprite, double subimg, double x, double y)
{
    const Arg s(sprite), i(subimg), ax(x), ay(y);
    CallVoid(self, "draw_sprite", {&s, &i, &ax, &ay});
}

void DrawSpriteExt(CInstance* self, int32_t sprite, double subimg, double x, double y, double xscale, double yscale,
                   double angle, double colour, double alpha)
{
    const Arg s(sprite), i(subimg), ax(x), ay(y), sx(xscale), sy(yscale), a(angle), c(colour), al(alpha);
    CallVoid(self, "draw_sprite_ext", {&s, &i, &ax, &ay, &sx, &sy, &a, &c, &al});
}

}  // namespace menu
