// The fighter's draw event: a brief enlarged white silhouette while it
// flashes, then through the colour-replace shader its water reflection and
// its body, all shifted by the draw offset; then the blood on its body.
#include <cmath>

#include "draw/builtins/builtins_graphics.h"
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "game/script_ids.h"
#include "game/tables.h"

using namespace fighter;

namespace {

// Runs one draw event as a chain of passes over the same sprite, frame and angle, which DrawCopy
// reads from the instance while its caller picks place, scale, colour and opacity. UniformColour
// hands the shader the colours stored on the fighter, so it has to run between setting and
// resetting the shader. Fog and shader are drawing state that outlasts a single call, so each is
// switched off before the next drawing that must not have it.
void DrawCopy(CInstance* self, double x, double y, double xscale, double yscale, double colour, double alpha)
{
    const double sprite = Bi(self, builtin_var::sprite_index);
    const double frame = std::floor(Bi(self, builtin_var::image_index));
    RValue c = RValue_MakeReal(colour);
    Graphics_DrawSpriteExt(self, int32_t(sprite), int32_t(frame), float(x), float(y), float(xscale), float(yscale),
                           float(Bi(self, builtin_var::image_angle)), uint32_t(RValue_AsInt32(&c)), float(alpha));
}

void UniformColour(CInstance* self, int32_t handle, int32_t colour)
{
    RValue alpha = RValue_MakeReal(1);
    OwnedValue ignored;
    Game_CallScript(script_id::shader_set_uniform_color, self, self, ignored.get(),
                    {Game_Slot(self, handle), Game_Slot(self, colour), &alpha});
}

}  // namespace

RValue* Fighter_Draw(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::draw]);
    // The offset shifts the drawing alone: the instance keeps its own x, and an xoffs that holds
    // no number counts as 0.
    const double x = Bi(self, builtin_var::x) + Num(self, var::xoffs), y = Bi(self, builtin_var::y);
    const double xscale = Bi(self, builtin_var::image_xscale), yscale = Bi(self, builtin_var::image_yscale);
    const double blend = Bi(self, builtin_var::image_blend);
    frame.Line(1);
    if (Gt(self, var::flash, 0)) {
        Game_CallReal(builtin::d3d_set_fog, self, {1, 16777215, 1, 1});
        DrawCopy(self, x, y, xscale * 1.08, yscale * 1.08, blend, Num(self, var::flash) * 0.08);
        Game_CallReal(builtin::d3d_set_fog, self, {0, 16777215, 1, 1});
        // The fade counts draw events: a flash of 5 starts at opacity 5 * 0.08 = 0.4, and the
        // eighth draw takes the remaining 0.1 to -0.6, which the next line lifts to 0.
        Sub(self, var::flash, 0.7);
        if (!Gt(self, var::flash, 0)) Set(self, var::flash, 0);
    }
    frame.Line(2);
    Game_CallReal(builtin::shader_set, self, {double(asset::shColorReplaceBlend)});
    frame.Line(3);
    // Uniforms go to the shader that is currently set, so these calls cannot move above
    // shader_set.
    UniformColour(self, var::hnd_colorIn, var::colorIn);
    UniformColour(self, var::hnd_colorOut, var::colorOut);
    {
        OwnedValue ignored;
        RValue a = RValue_MakeReal(0.1), b = RValue_MakeReal(0.9), c = RValue_MakeReal(0.9), d = RValue_MakeReal(1);
        Game_CallInto(builtin::shader_set_uniform_f, self, ignored.get(), {Game_Slot(self, var::hnd_colorTolerance), &a, &b, &c, &d});
        RValue one = RValue_MakeReal(1);
        Game_CallInto(builtin::shader_set_uniform_f, self, ignored.get(), {Game_Slot(self, var::hnd_blend), &one});
    }
    UniformColour(self, var::hnd_colorIn1, var::colorIn1);
    UniformColour(self, var::hnd_colorOut1, var::colorOut1);
    UniformColour(self, var::hnd_colorIn2, var::colorIn2);
    UniformColour(self, var::hnd_colorOut2, var::colorOut2);
    frame.Line(4);
    // The negated yscale mirrors the sprite, and reflection is itself the opacity, so 0.3 draws at
    // 30 percent. Being drawn first, it lies under the body where the two overlap.
    if (Gt(self, var::reflection, 0))
        DrawCopy(self, x, y + 50, xscale, -yscale, Num(self, var::reflectcolour), Num(self, var::reflection));
    frame.Line(5);
    DrawCopy(self, x, y, xscale, yscale, blend, 1);
    frame.Line(6);
    Game_CallReal(builtin::shader_reset, self, {});
    frame.Line(7);
    OwnedValue ignored;
    Game_CallScript(script_id::scr_bloodsurface, self, self, ignored.get(), {});
    return result;
}

// The fighter's end of draw and its V key press do nothing.
RValue* Fighter_Draw73(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::draw_end]);
    return result;
}

// The entry table still binds this event, so it needs a body that hands the result back unwritten.
RValue* Fighter_KeyPress86(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::key_v]);
    return result;
}
