// The first-generation render-state built-ins: legacy 3D switches and fog,
// the old alpha-blend switch, and the two batch flushes.
#include <cmath>

#include "core/fetch.h"
#include "draw/builtins_family.h"
#include "draw/builtins_graphics.h"
#include "gfx/batch.h"
#include "gfx/gpu_state.h"
#include "gfx/primitive.h"
#include "gfx/texture.h"
#include "gfx/transform.h"

namespace {

GRAPHICS_BUILTIN(f_d3d_start)
{
    GR_3D_SetMode(true);
    SetReal(result, 1);
}

GRAPHICS_BUILTIN(f_d3d_end)
{
    GR_3D_SetMode(false);
    SetReal(result, 1);
}

// The plain setters from here to f_d3d_set_zwriteenable leave result untouched; only the mode
// switches above and the flushes below write it.
GRAPHICS_BUILTIN(f_d3d_set_perspective) { GR_3D_SetPerspective(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_d3d_set_hidden) { GR_3D_SetHidden(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_d3d_set_depth) { GR_Draw_SetDepth(KXGetFloat(args, 0)); }
GRAPHICS_BUILTIN(f_d3d_set_lighting) { GR_3D_SetLighting(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_d3d_set_shading) { GR_3D_SetShading(KXGetBool(args, 0)); }

GRAPHICS_BUILTIN(f_d3d_set_fog)
{
    const bool enable = KXGetBool(args, 0);
    // The real is rounded to a whole number, then cut to its low 32 bits, so -1 becomes
    // 0xFFFFFFFF.
    const uint32_t colour = uint32_t(int64_t(std::lrint(KXGetReal(args, 1))));
    const int32_t start = KXGetInt32(args, 2);
    const int32_t end = KXGetInt32(args, 3);
    // The fog distances travel as 16-bit values, so they keep their value only from -32768 to
    // 32767.
    GR_3D_SetFog(enable, colour, int16_t(start), int16_t(end));
}

GRAPHICS_BUILTIN(f_d3d_set_culling) { GR_3D_SetCulling(KXGetBool(args, 0)); }
GRAPHICS_BUILTIN(f_d3d_set_zwriteenable) { GR_3D_SetZWriteEnable(KXGetBool(args, 0)); }

// The argument goes through as a whole number, not a bool, so the render state receives the value
// the game gave. Both alpha-blend names in the table below share this routine.
GRAPHICS_BUILTIN(f_draw_enable_alphablend)
{
    GPUState::SetRenderState(GPU_ALPHABLENDENABLE, uint32_t(KXGetInt32(args, 0)));
}

GRAPHICS_BUILTIN(f_draw_flush)
{
    SetReal(result, 0);
    GraphicsFlush();
}

GRAPHICS_BUILTIN(f_draw_texture_flush)
{
    SetReal(result, 0);
    // Flush the batch before the textures, so that drawing already queued goes out while the
    // textures it refers to are still there.
    GraphicsFlush();
    Texture_FlushAll();
}

// The third column matches the arguments a routine reads: f_d3d_set_fog fetches indexes 0 to 3 and
// lists 4. Change both together.
const GraphicsBuiltin kFirstGeneration[] = {
    {"d3d_start", f_d3d_start, 0, 0},
    {"d3d_end", f_d3d_end, 0, 0},
    {"d3d_set_perspective", f_d3d_set_perspective, 1, 0},
    {"d3d_set_hidden", f_d3d_set_hidden, 1, 0},
    {"d3d_set_depth", f_d3d_set_depth, 1, 0},
    {"d3d_set_lighting", f_d3d_set_lighting, 1, 0},
    {"d3d_set_shading", f_d3d_set_shading, 1, 0},
    {"d3d_set_fog", f_d3d_set_fog, 4, 0},
    {"d3d_set_culling", f_d3d_set_culling, 1, 0},
    {"d3d_set_zwriteenable", f_d3d_set_zwriteenable, 1, 0},
    {"Vandu_EnableAlphaBlend", f_draw_enable_alphablend, 1, 0},
    {"draw_enable_alphablend", f_draw_enable_alphablend, 1, 0},
};

const GraphicsBuiltin kAlways[] = {
    {"draw_texture_flush", f_draw_texture_flush, 0, 0},
    {"draw_flush", f_draw_flush, 0, 0},
};

}  // namespace

void Graphics3D_RegisterFunctions(bool second_generation)
{
    // Second-generation games never get these names registered here, while the two flushes are
    // registered for both generations.
    if (!second_generation) GraphicsFamily_Register(kFirstGeneration, GraphicsTableSize(kFirstGeneration));
    GraphicsFamily_Register(kAlways, GraphicsTableSize(kAlways));
    // Second-generation games start drawing in opaque white.
    if (second_generation) GR_Draw_SetColour(0xFFFFFF);
}
