// The drawing helper scripts: outlined and shadowed text, outlined and
// shadow sprites, and one sprite frame stretched onto four corners. They draw
// at once through the drawing built-ins and leave the draw state their
// callers rely on (colour white after text, fog off after sprites).
#include "game/common/common_scripts.h"

#include "core/maths/geometry.h"
#include "core/builtins/math_builtins.h"
#include "draw/builtins/builtins_graphics.h"
#include "game/common/calls.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "gfx/shapes/primitive.h"

namespace {

constexpr double kDrawWhite = 16777215.0;
constexpr double kTriangleFan = 6.0;

void SetColour(CInstance* self, double colour) { Game_CallReal(builtin::draw_set_colour, self, {colour}); }

// The text stays an RValue from the script argument to the built-in, so a number passed as text
// isn't converted on the way.
void DrawText(CInstance* self, double x, double y, RValue* text)
{
    OwnedValue out;
    RValue vx = RValue_MakeReal(x), vy = RValue_MakeReal(y);
    Game_CallInto(builtin::draw_text, self, out.get(), {&vx, &vy, text});
}

// With fog on, the range 0 to 1 is used to paint a sprite's shape in one flat colour instead of
// its own pixels. The outline and shadow scripts rely on that, and must switch it off again before
// anything is drawn normally.
void SetFog(CInstance* self, bool on, double colour)
{
    Game_CallReal(builtin::d3d_set_fog, self, {on ? 1.0 : 0.0, colour, 0.0, on ? 1.0 : 0.0});
}

void DrawSpriteExt(CInstance* self, double sprite, double sub, double x, double y, double xscale, double yscale,
                   double angle, double colour, double alpha)
{
    // Sprite, frame and colour are converted by RValue_AsInt32 and not by a C++ cast, so a
    // fractional image_index follows the runner's own rule for integers.
    RValue s = RValue_MakeReal(sprite), f = RValue_MakeReal(sub), c = RValue_MakeReal(colour);
    Graphics_DrawSpriteExt(self, RValue_AsInt32(&s), RValue_AsInt32(&f), float(x), float(y), float(xscale),
                           float(yscale), float(angle), uint32_t(RValue_AsInt32(&c)), float(alpha));
}

// The four corners of a frame whose offsets from the calling instance's
// position (before turning) are given, turned by `angle` about it and drawn
// with draw_sprite_pos_color.
void DrawTurnedQuad(CInstance* self, RValue* sprite, RValue* sub, const double px[4], const double py[4], double angle,
                    RValue* colour, RValue* alpha)
{
    // The angle is negated because y grows downwards, so that a positive angle turns anticlockwise
    // on screen. At 90, c is 0 and s is -1, which takes the offset (10, 0) to (0, -10), straight
    // up.
    const double c = Math_SnapCos(float(Math_DegToRad(-angle)));
    const double s = Game_CallReal(builtin::sin, self, {Math_DegToRad(-angle)});
    const double ox = Game_GetReal(self, builtin_var::x), oy = Game_GetReal(self, builtin_var::y);
    RValue corner[8];
    // The call array only points at the corner values, so both must live until the script returns.
    // The order is sprite, frame, four x and y pairs, colour, alpha: twelve in all.
    RValue* call[12] = {sprite, sub};
    for (int i = 0; i < 4; ++i) {
        corner[2 * i] = RValue_MakeReal(ox + px[i] * c - py[i] * s);
        corner[2 * i + 1] = RValue_MakeReal(oy + px[i] * s + py[i] * c);
        call[2 + 2 * i] = &corner[2 * i];
        call[3 + 2 * i] = &corner[2 * i + 1];
    }
    call[10] = colour;
    call[11] = alpha;
    OwnedValue out;
    Game_CallScript(script_id::draw_sprite_pos_color, self, self, out.get(),
                    {call[0], call[1], call[2], call[3], call[4], call[5], call[6], call[7], call[8], call[9],
                     call[10], call[11]});
}

// Size and origin of a sprite. Here ox and oy are the origin inside the sprite, while in
// DrawTurnedQuad the same names hold the instance's position.
struct FrameBox {
    double w, h, ox, oy;
};

FrameBox SpriteBox(CInstance* self, double sprite)
{
    return {Game_CallReal(builtin::sprite_get_width, self, {sprite}), Game_CallReal(builtin::sprite_get_height, self, {sprite}),
            Game_CallReal(builtin::sprite_get_xoffset, self, {sprite}),
            Game_CallReal(builtin::sprite_get_yoffset, self, {sprite})};
}

}  // namespace

// Arguments are x, y, text, text colour, outline colour. The outline is four copies of the text
// moved one pixel left, right, up and down; the text itself has to come last to cover their
// middle.
RValue* Common_DrawTextOutlined(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::draw_text_outlined]);
    Game_ScriptResultStart(result);
    const double x = Game_ArgReal(argc, args, 0), y = Game_ArgReal(argc, args, 1);
    RValue* text = Game_Arg(argc, args, 2);
    frame.Line(1);
    SetColour(self, Game_ArgReal(argc, args, 4));
    frame.Line(2);
    DrawText(self, x - 1, y, text);
    DrawText(self, x + 1, y, text);
    DrawText(self, x, y - 1, text);
    DrawText(self, x, y + 1, text);
    frame.Line(3);
    SetColour(self, Game_ArgReal(argc, args, 3));
    DrawText(self, x, y, text);
    frame.Line(4);
    // The colour is set to white, not put back to what the caller had, so a caller that needs
    // another colour must set it again.
    SetColour(self, kDrawWhite);
    return result;
}

namespace {
// Shared body of both shadow scripts, which differ only in the offset and in where the shadow
// alpha comes from. The shadow is drawn first so the text lies over it. The draw alpha ends at 1
// and the colour at white, whatever they were before.
void DrawTextShadowAt(CInstance* self, int argc, RValue** args, double dx, double dy, double shadow_alpha)
{
    const double x = Game_ArgReal(argc, args, 0), y = Game_ArgReal(argc, args, 1);
    RValue* text = Game_Arg(argc, args, 2);
    SetColour(self, Game_ArgReal(argc, args, 4));
    GR_Draw_SetAlpha(float(shadow_alpha));
    DrawText(self, x + dx, y + dy, text);
    SetColour(self, Game_ArgReal(argc, args, 3));
    GR_Draw_SetAlpha(1.0f);
    DrawText(self, x, y, text);
    SetColour(self, kDrawWhite);
}
}  // namespace

RValue* Common_DrawTextShadow(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::draw_text_shadow]);
    Game_ScriptResultStart(result);
    DrawTextShadowAt(self, argc, args, 0.0, 1.0, Game_ArgReal(argc, args, 5));
    return result;
}

// Direction and distance take arguments 5 and 6, which moves the shadow alpha to 7; in the plain
// version it is argument 5 and the offset is always one pixel down.
RValue* Common_DrawTextShadowExt(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::draw_text_shadow_ext]);
    Game_ScriptResultStart(result);
    const float direction = float(Game_ArgReal(argc, args, 5)), distance = float(Game_ArgReal(argc, args, 6));
    DrawTextShadowAt(self, argc, args, Math_LengthDirX(distance, direction), Math_LengthDirY(distance, direction),
                     Game_ArgReal(argc, args, 7));
    return result;
}

// Arguments are sprite, frame, x, y, both scales, angle, sprite colour and outline colour. The
// outline is the sprite's own silhouette drawn four times around its position.
RValue* Common_DrawSpriteOutlined(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::draw_sprite_outlined]);
    Game_ScriptResultStart(result);
    double a[9];
    for (int i = 0; i < 9; ++i) a[i] = Game_ArgReal(argc, args, i);
    const double sprite = a[0], sub = a[1], x = a[2], y = a[3], xs = a[4], ys = a[5], angle = a[6];
    frame.Line(1);
    SetFog(self, true, a[8]);
    frame.Line(2);
    // The offset is the scale, so the outline is as thick as one of the sprite's pixels: scale 3
    // moves the copies by 3. A mirrored sprite with a negative scale only swaps the two sides. The
    // offsets don't turn with the angle.
    DrawSpriteExt(self, sprite, sub, x - xs, y, xs, ys, angle, kDrawWhite, 1);
    DrawSpriteExt(self, sprite, sub, x + xs, y, xs, ys, angle, kDrawWhite, 1);
    DrawSpriteExt(self, sprite, sub, x, y - ys, xs, ys, angle, kDrawWhite, 1);
    DrawSpriteExt(self, sprite, sub, x, y + ys, xs, ys, angle, kDrawWhite, 1);
    frame.Line(3);
    // Fog must be off before the last draw, or the sprite itself would come out in the outline
    // colour too.
    SetFog(self, false, 0);
    frame.Line(4);
    DrawSpriteExt(self, sprite, sub, x, y, xs, ys, angle, a[7], 1);
    return result;
}

// Draws only the shadow of the calling instance, from its current sprite, frame and angle; the
// caller draws the sprite itself, afterwards if it is to lie on top. The scale argument is used
// for both axes in place of the instance's own scales.
RValue* Common_DrawSpriteShadow(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::draw_sprite_shadow]);
    Game_ScriptResultStart(result);
    const float direction = float(Game_ArgReal(argc, args, 0)), distance = float(Game_ArgReal(argc, args, 1));
    const double scale = Game_ArgReal(argc, args, 2);
    frame.Line(1);
    const double sx = Game_GetReal(self, builtin_var::x) + Math_LengthDirX(distance, direction);
    const double sy = Game_GetReal(self, builtin_var::y) + Math_LengthDirY(distance, direction);
    frame.Line(2);
    SetFog(self, true, Game_ArgReal(argc, args, 3));
    frame.Line(3);
    DrawSpriteExt(self, Game_GetReal(self, builtin_var::sprite_index), Game_GetReal(self, builtin_var::image_index), sx, sy,
                  scale, scale, Game_GetReal(self, builtin_var::image_angle), kDrawWhite, Game_ArgReal(argc, args, 4));
    frame.Line(4);
    SetFog(self, false, 0);
    return result;
}

// Takes sprite, frame, four corner positions, colour and alpha. The corners must go round the
// quad, top left, top right, bottom right, bottom left, to match the texture coordinates in kU and
// kV.
RValue* Common_DrawSpritePosColor(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::draw_sprite_pos_color]);
    Game_ScriptResultStart(result);
    frame.Line(1);
    OwnedValue texture;
    Game_CallInto(builtin::sprite_get_texture, self, texture.get(), {Game_Arg(argc, args, 0), Game_Arg(argc, args, 1)});
    frame.Line(2);
    RValue kind = RValue_MakeReal(kTriangleFan);
    OwnedValue out;
    Game_CallInto(builtin::draw_primitive_begin_texture, self, out.get(), {&kind, texture.get()});
    frame.Line(3);
    static const double kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    RValue* colour = Game_Arg(argc, args, 10);
    RValue* alpha = Game_Arg(argc, args, 11);
    // In a fan every triangle shares the first vertex, so these four vertices give the triangles
    // 0-1-2 and 0-2-3, which together fill the quad.
    for (int i = 0; i < 4; ++i) {
        RValue u = RValue_MakeReal(kU[i]), v = RValue_MakeReal(kV[i]);
        Game_CallInto(builtin::draw_vertex_texture_colour, self, out.get(),
                      {Game_Arg(argc, args, 2 + 2 * i), Game_Arg(argc, args, 3 + 2 * i), &u, &v, colour, alpha});
    }
    frame.Line(4);
    Game_CallInto(builtin::draw_primitive_end, self, out.get(), {});
    return result;
}

// Each side of the frame has its own scale, measured from the sprite's origin, and the position is
// that of the calling instance.
RValue* Common_DrawSpriteScaledRotated(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::draw_sprite_scaled_rotated]);
    Game_ScriptResultStart(result);
    const double left = Game_ArgReal(argc, args, 4), right = Game_ArgReal(argc, args, 5);
    const double top = Game_ArgReal(argc, args, 6), bottom = Game_ArgReal(argc, args, 7);
    frame.Line(2);
    const FrameBox b = SpriteBox(self, Game_ArgReal(argc, args, 0));
    frame.Line(3);
    // For a sprite 32 wide with its origin at 16, left 1 and right 2 give edges at -16 and 32: the
    // right half stretches while the left stays as it was.
    const double px[4] = {-b.ox * left, (b.w - b.ox) * right, (b.w - b.ox) * right, -b.ox * left};
    const double py[4] = {-b.oy * top, -b.oy * top, (b.h - b.oy) * bottom, (b.h - b.oy) * bottom};
    frame.Line(4);
    DrawTurnedQuad(self, Game_Arg(argc, args, 0), Game_Arg(argc, args, 1), px, py, Game_ArgReal(argc, args, 8),
                   Game_Arg(argc, args, 9), Game_Arg(argc, args, 10));
    return result;
}

// Like the scaled version, but each corner is moved by its own x and y offset, arguments 2 to 9 in
// the order top left, top right, bottom right, bottom left. The offsets are added before the turn,
// so the distortion rotates with the sprite.
RValue* Common_DrawSpritePosTransformRotate(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::draw_sprite_pos_transform_rotate]);
    Game_ScriptResultStart(result);
    double d[8];
    for (int i = 0; i < 8; ++i) d[i] = Game_ArgReal(argc, args, 2 + i);
    frame.Line(2);
    const FrameBox b = SpriteBox(self, Game_ArgReal(argc, args, 0));
    frame.Line(3);
    const double px[4] = {-b.ox + d[0], b.w - b.ox + d[2], b.w - b.ox + d[4], -b.ox + d[6]};
    const double py[4] = {-b.oy + d[1], -b.oy + d[3], b.h - b.oy + d[5], b.h - b.oy + d[7]};
    frame.Line(4);
    DrawTurnedQuad(self, Game_Arg(argc, args, 0), Game_Arg(argc, args, 1), px, py, Game_ArgReal(argc, args, 10),
                   Game_Arg(argc, args, 11), Game_Arg(argc, args, 12));
    return result;
}
