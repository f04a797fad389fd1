// The graphics group of script built-ins (drawing state and colours, sprite,
// background and text drawing, shapes and user primitives, surfaces,
// textures, display and window, GUI space) and the drawing routines the
// compiled game code calls directly, without the registry.
#pragma once

#include <cstdint>

struct CInstance;

// Registers every name of the group (once at start-up, after the math group).
void Graphics_RegisterFunctions();

int32_t Graphics_MakeColourRGB(int32_t red, int32_t green, int32_t blue);
void Graphics_DrawSetBlendMode(int32_t mode);
void Graphics_DrawSelf(CInstance* instance);
void Graphics_DrawSprite(CInstance* instance, int32_t sprite, int32_t subimg, float x, float y);
void Graphics_DrawSpriteExt(CInstance* instance, int32_t sprite, int32_t subimg, float x, float y, float xscale,
                            float yscale, float angle, uint32_t colour, float alpha);
bool Graphics_SurfaceSetTarget(int32_t id);
// Exchanges bytes 0 and 2 / sets byte 3 to 255 of width x rows four-byte pixels.
void Graphics_SwapRedBlue(uint8_t* pixels, int width, int rows);
void Graphics_SetOpaqueAlpha(uint8_t* pixels, int width, int rows);

// The group's own settings back to start-up values (tests).
void GraphicsBuiltins_Reset();  // [for tests]

// The 3D, GPU and matrix group by generation: first-generation data gets the
// legacy 3D and model built-ins and the old alpha-blend switch, every game the
// matrix built-ins and batch flushes, second-generation data the matrix stack,
// the gpu_ built-ins and the draw_ lights. Vertex formats and buffers are
// registered by their own call.
void Graphics3D_RegisterFunctions(bool second_generation);
void Vertex_RegisterFunctions();
// The vertex writers, submit and freeze: checked routines (the start-up
// choice), or the unchecked ones of release mode.
void Vertex_SetChecked(bool checked);
// Lets the binary-buffer conversions read vertex buffers (off: unset).
void Vertex_InstallBufferHooks(bool on);
